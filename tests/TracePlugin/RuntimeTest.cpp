// What a debugger and the simulation see of a running instance: its parameters through
// the plug-in manager's adapter, and the simulation-state lines its callback object
// writes when the debug target stops.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Framework/Debug/VESKBase.h"
#include "Plugins/ParameterIFtoVESK2Adapter.h"
#include "TraceRig.h"

namespace {

using korrin_test::Inst;
using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;

// A started instance over one core, as a debugger reaches its parameters.
class RuntimeParameters : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(rig.start(Values().number(19, 1)), vadedi::VESK_STATUS_OK);
        auto* parameters = static_cast<ZIVO::v0::ParameterInterface*>(rig.instance->ObtainInterface(
            ZIVO::v0::ParameterInterface::IFNAME(), ZIVO::v0::ParameterInterface::IFREVISION(), nullptr));
        ASSERT_NE(parameters, nullptr);
        adapter.reset(new ParameterIFtoVESK2Adapter(parameters));
    }
    vadedi::VESKReturn_t set(Values values)
    {
        return adapter->VESKSetParameters(values.count(), values.data(), nullptr);
    }
    int64_t valueOf(uint32_t id)
    {
        vadedi::VESKParameterValue_t value{};
        value.parameterID = id;
        uint32_t read = 0;
        EXPECT_EQ(adapter->VESKGetParameterValues(1, &read, &value), vadedi::VESK_STATUS_OK);
        return value.intValue;
    }

    TestCore core;
    TraceRig rig{core};
    std::unique_ptr<ParameterIFtoVESK2Adapter> adapter;
};

TEST_F(RuntimeParameters, DescribeTheBaseRecordsOnly)
{
    vadedi::VESKParameterInfo_t infos[10] = {};
    uint32_t count = 99;
    EXPECT_EQ(adapter->VESKGetParameters(20, 10, &count, infos), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(infos[0].name, "unbuffered");
    EXPECT_EQ(infos[4].id, 24u);
    EXPECT_EQ(adapter->VESKGetParameters(25, 1, &count, infos), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(adapter->VESKGetParameters(0, 1, nullptr, infos), vadedi::VESK_STATUS_IllegalArgument);

    vadedi::VESKParameterInfo_t info{};
    EXPECT_EQ(adapter->VESKGetParameterInfo("quiet", &info), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(info.id, 19u);
    EXPECT_EQ(adapter->VESKGetParameterInfo("trace_mmu", &info), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(adapter->VESKGetParameterInfo("quiet", nullptr), vadedi::VESK_STATUS_IllegalArgument);
}

TEST_F(RuntimeParameters, ValuesStopAtTheFirstIdOutsideTheBase)
{
    vadedi::VESKParameterValue_t values[3] = {};
    values[0].parameterID = 19;
    values[1].parameterID = 101;
    values[2].parameterID = 3;
    values[2].intValue = 77;
    uint32_t read = 0;
    EXPECT_EQ(adapter->VESKGetParameterValues(3, &read, values), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(values[0].intValue, 1);
    EXPECT_EQ(values[2].intValue, 77) << "untouched";
    EXPECT_EQ(adapter->VESKGetParameterValues(1, &read, nullptr), vadedi::VESK_STATUS_IllegalArgument);
}

TEST_F(RuntimeParameters, TextsAreReadWithinTheirFieldTerminatedOrNot)
{
    vadedi::VESKParameterValue_t stem{};
    stem.parameterID = 2;
    std::memset(stem.stringValue, 'a', sizeof stem.stringValue);
    ASSERT_EQ(adapter->VESKSetParameters(1, &stem, nullptr), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(rig.instance->settings.traceInstStem, std::string(sizeof stem.stringValue, 'a'));
    vadedi::VESKParameterValue_t read{};
    read.parameterID = 2;
    std::memset(read.stringValue, 'x', sizeof read.stringValue);
    ASSERT_EQ(adapter->VESKGetParameterValues(1, nullptr, &read), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(std::string(read.stringValue), std::string(sizeof read.stringValue - 1, 'a'));
}

TEST_F(RuntimeParameters, SettingKeepsWhatTheRulesKeep)
{
    struct Case
    {
        const char* what;
        Values values;
        vadedi::VESKReturn_t result;
        uint32_t id;
        int64_t expected;
    };
    const Case cases[] = {
        {"quantum size", Values().number(16, 500), vadedi::VESK_STATUS_OK, 16, 500},
        {"10000 leaves it", Values().number(16, 10000), vadedi::VESK_STATUS_OK, 16, 500},
        {"start count", Values().number(14, 40), vadedi::VESK_STATUS_OK, 14, 40},
        {"0 leaves the start", Values().number(14, 0), vadedi::VESK_STATUS_OK, 14, 40},
        {"a negative end is ignored", Values().number(15, -5), vadedi::VESK_STATUS_OK, 15, 0},
        {"any base id while running", Values().number(6, 1), vadedi::VESK_STATUS_OK, 6, 1},
        {"other ids change nothing", Values().number(101, 0), vadedi::VESK_STATUS_OK, 6, 1},
        {"display width: its low 32 bits", Values().number(17, 0x100000010), vadedi::VESK_STATUS_OK, 17, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.values), c.result) << c.what;
        EXPECT_EQ(valueOf(c.id), c.expected) << c.what;
    }
    EXPECT_EQ(adapter->VESKSetParameters(1, nullptr, nullptr), vadedi::VESK_STATUS_IllegalArgument);
}

TEST_F(RuntimeParameters, AFileCannotBeChangedPerCoreAndStopsTheCall)
{
    rig.instance->settings.traceFilePerComp = true;
    EXPECT_EQ(set(Values().number(3, 0).text(0, "other.log")), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(valueOf(3), 0) << "applied before the file";
    EXPECT_EQ(set(Values().text(0, "other.log").number(3, 1)), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(valueOf(3), 0) << "not applied after it";
    EXPECT_EQ(rig.instance->settings.traceFile, rig.traceFile);
}

// An instance whose core's debug target reports its mode changes.
struct StateLineRig
{
    explicit StateLineRig(Values values = Values())
    {
        core.trace.debugTarget = &target;
        EXPECT_EQ(rig.start(values.number(19, 1)), vadedi::VESK_STATUS_OK);
    }
    void mode(uint32_t newMode) { target.getCallbackObj().modeChange(newMode, 0); }

    TestCore core;
    fab::VESKBase target{"cpu", nullptr};
    TraceRig rig{core};
};

TEST(KorrinStateLines, MarkStopsAfterMoreThanOneInstruction)
{
    StateLineRig s;
    s.core.run(2);
    s.mode(vadedi::VESK_EXECMODE_Stop);
    s.mode(vadedi::VESK_EXECMODE_Run);
    s.core.run(1);
    s.mode(vadedi::VESK_EXECMODE_Stop);  // a single step
    s.mode(vadedi::VESK_EXECMODE_Stop);  // no step
    s.core.run(3);
    s.mode(vadedi::VESK_EXECMODE_Bpt);
    s.mode(vadedi::VESK_EXECMODE_Error);
    s.core.run(2);
    s.mode(vadedi::VESK_EXECMODE_HighLevelStep);
    const std::string trace = s.rig.release();
    std::string states;
    for (size_t start = 0, end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1)
        if (trace.compare(start, end - start, "IT") != 0 && trace.find(" VESK ", start) < end)
            states += trace.substr(start, end - start + 1);
    EXPECT_EQ(states, "2 clk VESK E simulation_stopped\n6 clk VESK E simulation_breakpoint_hit\n") << trace;
    // Released, the instance has taken its callback object off the target.
    s.mode(vadedi::VESK_EXECMODE_Stop);
}

TEST(KorrinStateLines, PerCoreFilesCarryTheCoreLabel)
{
    TestCore first, second;
    TraceRig rig;
    fab::VESKBase target("cpu", nullptr);
    first.trace.debugTarget = &target;
    rig.add("top.cpu0", first);
    rig.add("top.cpu1", second);
    rig.traceFile = korrin_test::tempPath("core.log");
    testing::internal::CaptureStdout();
    ASSERT_EQ(rig.start(Values().number(1, 1).number(19, 1)), vadedi::VESK_STATUS_OK);
    testing::internal::GetCapturedStdout();
    first.run(2);
    target.getCallbackObj().modeChange(vadedi::VESK_EXECMODE_Stop, 0);
    rig.release();
    const std::string stem = korrin_test::tempPath("core");
    for (const char* label : {"cpu0", "cpu1"}) {
        const std::string trace = korrin_test::readFile(stem + "_" + label + ".log");
        EXPECT_NE(trace.find(std::string("2 clk ") + label + " E simulation_stopped\n"), std::string::npos)
            << label << ":\n"
            << trace;
    }
}

TEST(KorrinStateLines, TheBaseInstanceWritesNone)
{
    TestCore core;
    fab::VESKBase target("cpu", nullptr);
    core.trace.debugTarget = &target;
    TraceRig rig(core);
    Values values;
    values.text(0, rig.traceFile).number(19, 1);
    rig.manager.reset(new FABTraceManager(rig.targets));
    rig.simulation.RegisterInterface(ZIVO::v1::SystemTraceInterface::IFNAME(), 0, rig.manager.get());
    rig.instance = new korrin::KorrinTrace("base", values.count(), values.data());
    ASSERT_EQ(rig.instance->RegisterSimulation(&rig.simulation), vadedi::VESK_STATUS_OK);
    core.run(3);
    target.getCallbackObj().modeChange(vadedi::VESK_EXECMODE_Stop, 0);
    EXPECT_EQ(rig.release().find("simulation_stopped"), std::string::npos);
}

}  // namespace
