#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdapterTargetRig.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/VESKSimulation.h"
#include "Plugins/ZIVOPlugin.h"
#include "Quenta/Adapter/VESKQuentaAdapterManager.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The services a simulation offers the manager through its global interface: the
// component registry with "veskSimulation" and "zivoRegistry", and the debug-server
// connection. Targets and traced components are added by the test.
class ManagedSimulation : public fab::SimulationContext
{
public:
    void addTarget(const std::string& instanceName, bool executesSoftware = false)
    {
        targets_.emplace_back();
        vadedi::VESKTargetInfo_t info(uint32_t(infos_.size() + 5), "Type", instanceName.c_str(), "1.0", "", "", 0,
                                      executesSoftware, 0, "", 0, "", false);
        infos_.push_back(info);
    }
    void addTrace(const std::string& path, const char* type)
    {
        addTrace(path, std::unique_ptr<fab::ComponentTrace>(new fab::ComponentTrace(type, "3.1")));
    }
    void addTrace(const std::string& path, std::unique_ptr<fab::ComponentTrace> trace)
    {
        traces_.emplace_back(path, std::move(trace));
    }
    ScriptedDebugTarget& target(size_t i) { return targets_[i]; }
    int targetInfoCalls() const { return simulation_.calls; }
    QuentaGlobalInstance global;

    vadedi::CAInterface* getGlobalInterface() override { return &registry_; }

private:
    struct Quenta : fab::CAQuentaInterface
    {
        explicit Quenta(ManagedSimulation* owner) : owner(owner) {}
        vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
        QuentaConnectionInterface* getQuentaConnectionInterface() override { return &owner->global; }
        ManagedSimulation* owner;
    };
    struct Simulation : vadedi::VESKSimulation
    {
        explicit Simulation(ManagedSimulation* owner) : owner(owner) {}
        vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
        void Release(bool) override {}
        void AddCallbackObject(vadedi::VESKSimulationCallback*) override {}
        void RemoveCallbackObject(vadedi::VESKSimulationCallback*) override {}
        vadedi::VESKReturn_t GetTargetInfos(uint32_t start, uint32_t desired, vadedi::VESKTargetInfo_t* infos,
                                            uint32_t* actual) override
        {
            ++calls;
            *actual = 0;
            for (size_t i = start; i < owner->infos_.size() && *actual < desired; ++i)
                infos[(*actual)++] = owner->infos_[i];
            return vadedi::VESK_STATUS_OK;
        }
        vadedi::VESK* GetTarget(uint32_t id) override
        {
            for (size_t i = 0; i < owner->infos_.size(); ++i)
                if (owner->infos_[i].id == id)
                    return &owner->targets_[i];
            return nullptr;
        }
        ManagedSimulation* owner;
        int calls = 0;
    };
    struct Traces : ZIVO::v1::SystemTraceInterface
    {
        explicit Traces(ManagedSimulation* owner) : owner(owner) {}
        vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
        int GetNumOfTraceComponents() const override { return int(owner->traces_.size()); }
        const char* GetComponentTracePath(int i) const override { return owner->traces_[i].first.c_str(); }
        ZIVO::v1::ComponentTraceInterface* GetComponentTrace(int i) const override
        {
            return owner->traces_[i].second.get();
        }
        ZIVO::v1::ComponentTraceInterface* GetComponentTrace(const char*) const override { return nullptr; }
        ManagedSimulation* owner;
    };
    struct Registry : fab::ComponentRegistry
    {
        explicit Registry(ManagedSimulation* owner) : owner(owner) {}
        vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
        {
            const std::string wanted = name;
            if (wanted == fab::ComponentRegistry::IFNAME())
                return this;
            return wanted == fab::CAQuentaInterface::IFNAME() ? &owner->quenta_ : nullptr;
        }
        vadedi::CAInterface* lookupComponent(const char* name) const override
        {
            const std::string wanted = name ? name : "";
            if (wanted == "veskSimulation")
                return &owner->simulation_;
            return wanted == "zivoRegistry" ? &owner->traces_interface_ : nullptr;
        }
        ManagedSimulation* owner;
    };

    std::deque<ScriptedDebugTarget> targets_;
    std::vector<vadedi::VESKTargetInfo_t> infos_;
    std::vector<std::pair<std::string, std::unique_ptr<fab::ComponentTrace>>> traces_;
    Quenta quenta_{this};
    Simulation simulation_{this};
    Traces traces_interface_{this};
    Registry registry_{this};
};

// A component trace that counts the questions for its component's type.
struct TypeCountingTrace : fab::ComponentTrace
{
    TypeCountingTrace() : fab::ComponentTrace("LonelyType", "3.1") {}
    const char* GetComponentType() const override
    {
        ++typeAsked;
        return fab::ComponentTrace::GetComponentType();
    }
    mutable int typeAsked = 0;
};

std::vector<std::string> registeredNames(QuentaGlobalInstance& global)
{
    QuentaInstance client(&global, "test.lister");
    std::vector<InstanceInfo> list;
    client.getNonThrowingAdapter().instanceRegistry_getList(list, "", false);
    std::vector<std::string> names;
    for (const InstanceInfo& info : list)
        if (info.instName != "test.lister" && info.instName != "framework.GlobalInstance")
            names.push_back(info.instName);
    return names;
}

}  // namespace

TEST(AdapterManager, NamesTargetsUnderTheSingleTraceTopOnly)
{
    const struct
    {
        const char* title;
        std::vector<std::string> traces;
        std::vector<std::string> targets;
        std::vector<std::string> expected;
    } cases[] = {
        {"no traces", {}, {"cpu0", "Top.x"}, {"component.Top.x", "component.cpu0"}},
        {"two trace tops", {"A.t", "B.t"}, {"cpu0"}, {"component.A.t", "component.B.t", "component.cpu0"}},
        {"one top, targets under it",
         {"Top.t"},
         {"Top.cpu0", "Top"},
         {"component.Top", "component.Top.cpu0", "component.Top.t"}},
        {"targets named below the trace top without it",
         {"Top", "Top.board.kmi", "Top.lonely"},
         {"Top", "board.kmi"},
         {"component.Top", "component.Top.board.kmi", "component.Top.lonely"}},
        {"several target tops: the first target's whole name is the top",
         {"Top.t"},
         {"Top.a", "cpu0"},
         {"component.Top.a", "component.Top.a.cpu0", "component.Top.t"}},
        {"one target top of its own",
         {"Top.board.kmi"},
         {"board.kmi", "board.dram"},
         {"component.Top.board.kmi", "component.board.dram", "component.board.kmi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ManagedSimulation simulation;
        for (const std::string& path : c.traces)
            simulation.addTrace(path, "Traced");
        for (const std::string& name : c.targets)
            simulation.addTarget(name);
        fab::VESKQuentaAdapterManager manager(&simulation);
        std::vector<std::string> names = registeredNames(simulation.global);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected);
    }
}

TEST(AdapterManager, AFullBatchOfTargetsCostsOneMoreCall)
{
    for (int count : {99, 100, 200}) {
        ManagedSimulation simulation;
        for (int i = 0; i < count; ++i)
            simulation.addTarget("t" + std::to_string(i));
        fab::VESKQuentaAdapterManager manager(&simulation);
        EXPECT_EQ(simulation.targetInfoCalls(), count / 100 + 1) << count;
        EXPECT_EQ(manager.getEntries().size(), size_t(count));
    }
}

TEST(AdapterManager, AComponentsOwnInstanceGetsAnAdapterUnlessItRunsSoftware)
{
    ManagedSimulation simulation;
    simulation.addTarget("kmi");
    simulation.addTarget("cpu", true);
    simulation.addTarget("kmi");
    simulation.target(0).groups = {groupOf(0, "G")};
    simulation.target(0).registers[0] = {registerOf("STAT", 1, 8)};
    simulation.target(0).registerBytes[1] = {0x47};
    QuentaInstance kmi(&simulation.global, "component.kmi");
    QuentaInstance cpu(&simulation.global, "component.cpu");
    QuentaInstance client(&simulation.global, "test.client");
    {
        fab::VESKQuentaAdapterManager manager(&simulation);
        EXPECT_TRUE(manager.getEntries().empty());
        ASSERT_EQ(manager.getAttachedAdapters().size(), 1u);
        EXPECT_EQ(manager.getAttachedAdapters()[0].instName, "component.kmi");
        EXPECT_TRUE(kmi.hasAdapterMark());
        EXPECT_FALSE(cpu.hasAdapterMark());
        EXPECT_EQ(callOf(client, "resource_read", kmi.getInstId(), "{rscIds:[0]}"), (Answer{E_ok, "{\"data\":[71]}"}));
        EXPECT_EQ(simulation.target(2).registerReads.size(), 0u) << "the second target of the name gets nothing";
    }
    EXPECT_EQ(callOf(client, "resource_read", kmi.getInstId(), "{rscIds:[0]}"),
              (Answer{E_ok, "{\"data\":[0],\"error\":[0," + std::to_string(E_not_implemented) + "]}"}));
}

TEST(AdapterManager, TracedComponentsGetInstancesAndTheManagersOwnInstanceLeaves)
{
    ManagedSimulation simulation;
    simulation.addTrace("Top.widget", "WidgetType");
    simulation.addTarget("Top.widget");
    simulation.addTrace("Top.lonely", "LonelyType");
    std::unique_ptr<fab::VESKQuentaAdapterManager> manager(new fab::VESKQuentaAdapterManager(&simulation));
    ASSERT_EQ(manager->getEntries().size(), 2u);
    QuentaInstance& lonely = *manager->getEntries()[1].instance;
    EXPECT_EQ(lonely.getInstName(), "component.Top.lonely");
    EXPECT_EQ(lonely.properties().at("componentName"), QuentaValue("LonelyType"));
    EXPECT_EQ(lonely.properties().at("version"), QuentaValue("3.1"));
    EXPECT_EQ(lonely.properties().at("componentType"), QuentaValue(""));
    EXPECT_EQ(manager->getEntries()[0].instance->properties().at("componentName"), QuentaValue("Type"));
    EXPECT_EQ(registeredNames(simulation.global),
              (std::vector<std::string>{"component.Top.widget", "component.Top.lonely"}));
    manager.reset();
    EXPECT_TRUE(registeredNames(simulation.global).empty());
}

TEST(AdapterManager, WithoutServicesItMakesNothing)
{
    fab::SimulationContext none;
    fab::VESKQuentaAdapterManager manager(&none);
    EXPECT_TRUE(manager.getEntries().empty());
    EXPECT_TRUE(manager.getAttachedAdapters().empty());
}

TEST(AdapterManager, ATracedComponentsTypeIsAskedWhenItsPropertiesAreFirstRead)
{
    ManagedSimulation simulation;
    auto* trace = new TypeCountingTrace;
    simulation.addTrace("Top.lonely", std::unique_ptr<fab::ComponentTrace>(trace));
    fab::VESKQuentaAdapterManager manager(&simulation);
    ASSERT_EQ(manager.getEntries().size(), 1u);
    EXPECT_EQ(trace->typeAsked, 0);
    QuentaInstance client(&simulation.global, "test.client");
    const uint64_t lonely = manager.getEntries()[0].instance->getInstId();
    for (int read = 0; read < 2; ++read) {
        const Answer answer = callOf(client, "instance_getProperties", lonely);
        ASSERT_EQ(answer.code, E_ok);
        EXPECT_NE(answer.text.find("\"componentName\":\"LonelyType\""), std::string::npos) << answer.text;
        EXPECT_NE(answer.text.find("\"version\":\"3.1\""), std::string::npos) << answer.text;
        EXPECT_EQ(trace->typeAsked, 1);
    }
}
