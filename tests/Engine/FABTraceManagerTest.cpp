// The system trace manager over real component traces and trace sources, and the
// debug target that presents a plug-in's run-time parameters.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Plugins/FABTraceManager.h"
#include "Plugins/ParameterIFtoVESK2Adapter.h"
#include "support/RecordingReports.h"

namespace {

struct CountingSource : fab::EventSourceBase
{
    explicit CountingSource(const char* name) : fab::EventSourceBase(name, "") {}
    void EndTrace() override
    {
        ++ends;
        fab::EventSourceBase::EndTrace();
    }
    int ends = 0;
};

// A target that offers a nested system trace interface.
struct NestedTarget : vadedi::CAInterface
{
    explicit NestedTarget(ZIVO::v1::SystemTraceInterface* nested) : nested(nested) {}
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t*) override
    {
        return std::string(name) == "SystemTraceInterface1" && revision == 0 ? nested : nullptr;
    }
    ZIVO::v1::SystemTraceInterface* nested;
};

std::vector<std::string> pathsOf(const FABTraceManager& manager)
{
    std::vector<std::string> paths;
    for (int index = 0; index < manager.GetNumOfTraceComponents(); ++index)
        paths.push_back(manager.GetComponentTracePath(index));
    return paths;
}

TEST(FABTraceManager, ComponentsAreListedByPathAndFoundByPath)
{
    fab::ComponentTrace board, uart, cpu;
    vadedi::CAInterfaceRegistry plain("no trace", true);
    const FABTraceManager manager({{"cpu", &cpu}, {"board.uart0", &uart}, {"board", &board}, {"rom", &plain}});
    EXPECT_EQ(pathsOf(manager), (std::vector<std::string>{"board", "board.uart0", "cpu"}));
    EXPECT_EQ(manager.GetComponentTrace("board.uart0"), &uart);
    EXPECT_EQ(manager.GetComponentTrace(1), &uart);
    for (int outside : {-1, 3}) {
        EXPECT_EQ(manager.GetComponentTracePath(outside), nullptr);
        EXPECT_EQ(manager.GetComponentTrace(outside), nullptr);
    }
    EXPECT_EQ(manager.GetComponentTrace("rom"), nullptr);
    EXPECT_EQ(manager.GetComponentTrace(static_cast<const char*>(nullptr)), nullptr);
}

TEST(FABTraceManager, ANestedSystemTraceInterfaceContributesItsComponentsUnderTheTargetsName)
{
    fab::ComponentTrace inner, self;
    FABTraceManager nested({{"a", &inner}});
    // An empty path stands for the target itself; a null interface is kept as given.
    struct WithEmptyPath : ZIVO::v1::SystemTraceInterface
    {
        vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
        int GetNumOfTraceComponents() const override { return 2; }
        const char* GetComponentTracePath(int index) const override { return index == 0 ? "" : "gone"; }
        ZIVO::v1::ComponentTraceInterface* GetComponentTrace(int index) const override
        {
            return index == 0 ? component : nullptr;
        }
        ZIVO::v1::ComponentTraceInterface* GetComponentTrace(const char*) const override { return nullptr; }
        ZIVO::v1::ComponentTraceInterface* component = nullptr;
    } withEmptyPath;
    withEmptyPath.component = &self;
    NestedTarget sub(&nested), other(&withEmptyPath);
    const FABTraceManager manager({{"sub", &sub}, {"other", &other}});
    EXPECT_EQ(pathsOf(manager), (std::vector<std::string>{"other", "other.gone", "sub.a"}));
    EXPECT_EQ(manager.GetComponentTrace("sub.a"), &inner);
    EXPECT_EQ(manager.GetComponentTrace("other"), &self);
    EXPECT_EQ(manager.GetComponentTrace("other.gone"), nullptr);
}

TEST(FABTraceManager, ItAnswersForItselfOrThroughTheFirstTopLevelRegistry)
{
    fab::ComponentTrace trace;
    {
        FABTraceManager alone({{"cpu", &trace}});
        uint32_t revision = 9;
        EXPECT_EQ(alone.ObtainInterface("SystemTraceInterface1", 0, &revision), &alone);
        EXPECT_EQ(revision, 0u);
        EXPECT_EQ(alone.ObtainInterface("vadedi.CAInterface", 0, nullptr), &alone);
        EXPECT_EQ(alone.ObtainInterface("ComponentTraceInterface1", 0, nullptr), nullptr);
        const halvane_test::InstalledReports reports;
        EXPECT_EQ(alone.ObtainInterface("SystemTraceInterface1", 1, &revision), nullptr);
        EXPECT_EQ(reports.lines(),
                  "Error: trace manager: Newer revision '1' of interface 'SystemTraceInterface1' requested than "
                  "available (0).\nYou need a newer release of the tool to work with this trace plugin.\n");
    }
    vadedi::CAInterfaceRegistry top("top", true), second("second", true), nestedRegistry("nested", true);
    top.RegisterInterface("vadedi.Extra", 0, &trace);
    FABTraceManager manager({{"top", &top}, {"top.child", &nestedRegistry}, {"z", &second}});
    EXPECT_EQ(top.ObtainInterface("SystemTraceInterface1", 0, nullptr), &manager);
    EXPECT_EQ(second.ObtainInterface("SystemTraceInterface1", 0, nullptr), &manager);
    EXPECT_EQ(nestedRegistry.ObtainInterface("SystemTraceInterface1", 0, nullptr), nullptr);
    EXPECT_EQ(manager.ObtainInterface("vadedi.Extra", 0, nullptr), &trace);
}

TEST(FABTraceManager, DestructionEndsEveryTraceSourceOnce)
{
    CountingSource first("first"), second("second"), third("third");
    fab::ComponentTrace one, two;
    one.RegisterTraceSource(&first);
    one.RegisterTraceSource(&second);
    two.RegisterTraceSource(&third);
    {
        const FABTraceManager manager({{"one", &one}, {"two", &two}});
    }
    for (const CountingSource* source : {&first, &second, &third})
        EXPECT_EQ(source->ends, 1) << source->GetName();
}

struct RecordingParameters : ZIVO::v0::ParameterInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    vadedi::VESKReturn_t GetParameters(uint32_t, uint32_t, uint32_t*, vadedi::VESKParameterInfo_t*) override
    {
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::VESKReturn_t GetParameterInfo(const char*, vadedi::VESKParameterInfo_t*) override
    {
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::VESKReturn_t GetParameterValues(uint32_t, uint32_t*, vadedi::VESKParameterValue_t*) override
    {
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::VESKReturn_t SetParameters(uint32_t, vadedi::VESKParameterValue_t*,
                                       vadedi::VESKFactoryErrorMessage_t* error) override
    {
        lastError = error;
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::VESKFactoryErrorMessage_t* lastError = nullptr;
};

TEST(ParameterIFtoVESK2Adapter, IsADebugTargetOfParametersOnly)
{
    RecordingParameters parameters;
    ParameterIFtoVESK2Adapter adapter(&parameters);
    uint32_t revision = 9;
    EXPECT_EQ(adapter.ObtainInterface("vadedi.VESK2", 0, &revision), &adapter);
    EXPECT_EQ(revision, 0u);
    vadedi::CAInterface* root = adapter.ObtainInterface("vadedi.CAInterface", 0, nullptr);
    EXPECT_NE(root, nullptr);
    EXPECT_NE(root, static_cast<vadedi::CAInterface*>(&adapter));
    EXPECT_EQ(adapter.ObtainInterface("", 0, nullptr), nullptr);
    const halvane_test::InstalledReports reports;
    EXPECT_EQ(adapter.ObtainInterface("vadedi.VESK2", 1, &revision), nullptr);
    EXPECT_EQ(reports.lines(), "Error: debug interface: Newer revision '1' of interface 'vadedi.VESK2' requested than "
                               "available (0).\n       You need a newer release of the model to work with this "
                               "plugin.\n");

    vadedi::VESKFactoryErrorMessage_t error{};
    adapter.VESKSetParameters(0, nullptr, &error);
    EXPECT_EQ(parameters.lastError, &error);

    vadedi::VESK& target = adapter;
    EXPECT_EQ(target.VESKGetTargetInfo(nullptr), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKExecStop(), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKMemGetSpaces(0, 1, nullptr, nullptr), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKRegRead(0, nullptr, nullptr, 0), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKBptClear(1), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKGetDisassembler(), nullptr);
    bool valid = true;
    EXPECT_EQ(target.VESKGetPC(&valid), 0u);
    EXPECT_TRUE(valid);
    const vadedi::VESKAddrComplete_t address{7, {3, 0x1000}};
    for (const vadedi::VESKAddrComplete_t& translated :
         {target.VirtualToPhysical(address), target.PhysicalToVirtual(address)}) {
        EXPECT_EQ(translated.overlay, 0u);
        EXPECT_EQ(translated.location.spaceId, 0u);
        EXPECT_EQ(translated.location.addr, 0u);
    }
}

}  // namespace
