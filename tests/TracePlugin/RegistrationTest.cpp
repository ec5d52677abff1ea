// Registration with the simulation: selection of the cores, their labels and messages,
// failures, and what releasing leaves behind.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TraceRig.h"
#include "support/FakeDebugTarget.h"
#include "TracePlugin/Binding/PerComponent.h"

namespace {

using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;

TEST(KorrinTraceLabels, TailsAndDepthsTellPathsApart)
{
    struct Tail
    {
        const char* path;
        int n;
        const char* tail;
    };
    for (const Tail& t : {Tail{"sys.cluster0.cpu0", 1, "cpu0"}, Tail{"sys.cluster0.cpu0", 2, "cluster0.cpu0"},
                          Tail{"sys.cpu0", 3, "sys.cpu0"}, Tail{".cpu0", 1, ".cpu0"}, Tail{"cpu", 0, "cpu"},
                          Tail{"a..b", 2, ".b"}, Tail{"a.b", 2, "a.b"}})
        EXPECT_EQ(korrin::pathTail(t.path, t.n), t.tail) << t.path << " " << t.n;
    struct Depth
    {
        std::vector<std::string> paths;
        int depth;
    };
    for (const Depth& d : {Depth{{"sys.cluster0.cpu0", "sys.cluster0.cpu1"}, 1}, Depth{{"a.x.cpu", "b.x.cpu"}, 3},
                           Depth{{}, 1}, Depth{{"c0.cpu", "c1.cpu", "c1.gpu"}, 2}})
        EXPECT_EQ(korrin::labelDepth(d.paths, nullptr), d.depth) << d.paths.size();
    std::vector<std::string> warnings;
    EXPECT_EQ(korrin::labelDepth({"a.b", "a.b"}, [&](const std::string& text) { warnings.push_back(text); }), -1);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Need unique instance paths: 'a.b' is named twice"}));
}

TEST(KorrinTraceRegistration, AttachesToEveryCoreAndLabelsTheirRecords)
{
    TestCore cpu0, cpu1;
    fab::ComponentTrace cluster("Cluster", "1");
    TraceRig rig;
    rig.add("sys.cluster0", cluster);
    rig.add("sys.cluster0.cpu0", cpu0);
    rig.add("sys.cluster0.cpu1", cpu1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Attaching the Korrin trace to component sys.cluster0.cpu0.\n"
              "Attaching the Korrin trace to component sys.cluster0.cpu1.\n");
    cpu0.run(1);
    cpu1.run(1);
    EXPECT_EQ(rig.release(), "1 clk cpu0 IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"
                             "2 clk cpu1 IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n");
}

// The test cores have no register sources: the warning comes once, not once per core
// (a missing source that fails a binding is an error of each core).
TEST(KorrinTraceRegistration, ASourceThatSeveralCoresLackIsReportedOnce)
{
    TestCore cpu0, cpu1, cpu2;
    TraceRig rig;
    rig.add("sys.cpu0", cpu0);
    rig.add("sys.cpu1", cpu1);
    rig.add("sys.cpu2", cpu2);
    testing::internal::CaptureStderr();
    ASSERT_EQ(rig.start(Values().number(19, 1)), vadedi::VESK_STATUS_OK);
    const std::string errors = testing::internal::GetCapturedStderr();
    std::istringstream lines(errors);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 9, "Warning: ") == 0) {
            EXPECT_TRUE(seen.insert(line).second) << "repeated: " << line;
        }
    EXPECT_EQ(seen.count("Warning: Could not find CORE_REGS source"), 1u) << errors;
}

TEST(KorrinTraceRegistration, TheStemSelectsBySubstringAndQuietKeepsTheAttachMessageBack)
{
    TestCore one, ten, other;
    TraceRig rig;
    rig.add("sys.cluster1.cpu0", one);
    rig.add("sys.cluster10.cpu0", ten);
    rig.add("sys.cluster2.cpu0", other);
    Values values;
    values.text(2, "cluster1").number(19, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(rig.start(values), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(rig.instance->components.size(), 2u);
    EXPECT_EQ(rig.instance->components[0]->label, "cluster1.cpu0");
    EXPECT_EQ(rig.instance->components[1]->label, "cluster10.cpu0");
}

TEST(KorrinTraceRegistration, FollowsTheDebugTargetWithTheShortestPath)
{
    TestCore cpu, deep;
    fab::ComponentTrace top("Top", "1");
    halvane_test::FakeDebugTarget cpuTarget, deepTarget;
    cpu.trace.debugTarget = &cpuTarget;
    deep.trace.debugTarget = &deepTarget;
    TraceRig rig;
    // "top" offers no target; among those that do, the shortest path wins.
    rig.add("top", top);
    rig.add("top.cpu", cpu);
    rig.add("top.cluster.cpu", deep);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(rig.instance->debugTarget, &cpuTarget);
}

TEST(KorrinTraceRegistration, ReportsWhatItCannotTraceAndFails)
{
    struct Case
    {
        const char* what;
        const char* stem;
        bool withSystem;
        bool withPeriodic;
        const char* disass;
        vadedi::VESKReturn_t result;
        const char* stderrText;
        int64_t start = 0, end = 0;
    };
    const char* const window = "Error: end-instruction-count %s is not above start-instruction-count %s: give a "
                               "larger end, or 0 to trace to the end\n";
    const auto refused = [window](const char* end, const char* start) {
        char text[200];
        std::snprintf(text, sizeof text, window, end, start);
        return std::string(text);
    };
    const std::string equal = refused("100", "100"), below = refused("99", "100");
    const Case cases[] = {
        {"stem matches nothing", "zzz", true, true, nullptr, vadedi::VESK_STATUS_OK,
         "Warning: No components found below trace-inst-stem 'zzz'; the cores are top.cpu.\n"},
        {"no system trace", "", false, true, nullptr, vadedi::VESK_STATUS_OK,
         "Warning: No components found below trace-inst-stem ''; the platform has no core to trace.\n"},
        {"core without PERIODIC", "", true, false, nullptr, vadedi::VESK_STATUS_GeneralError,
         "Error: Could not find PERIODIC source\n"},
        {"end at the start", "", true, true, nullptr, vadedi::VESK_STATUS_IllegalArgument, equal.c_str(), 100, 100},
        {"end below the start", "", true, true, nullptr, vadedi::VESK_STATUS_IllegalArgument, below.c_str(), 100,
         99},
    };
    for (const Case& c : cases) {
        TestCore core;
        fab::ComponentTrace bare("Bare", "1");
        for (fab::EventSourceBase* source : {static_cast<fab::EventSourceBase*>(&core.coreInfo), &core.instStart,
                                             &core.inst, &core.instEnd, &core.condFail})
            bare.RegisterTraceSource(source);
        TraceRig rig;
        if (c.withPeriodic)
            rig.add("top.cpu", core);
        else
            rig.add("top.cpu", bare);
        // Only the instruction sources: no register, coprocessor, memory or event records.
        Values values;
        values.text(2, c.stem).number(19, 1).number(4, 0).number(7, 0).number(8, 0).number(11, 0);
        values.number(14, c.start).number(15, c.end);
        testing::internal::CaptureStderr();
        vadedi::VESKReturn_t result;
        if (c.withSystem) {
            result = rig.start(values);
        } else {
            values.text(0, rig.traceFile);
            rig.create(values);
            result = rig.instance->RegisterSimulation(&rig.simulation);
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText) << c.what;
    }
}

// What goes wrong before the registration (a trace file that does not open) is reported
// through the simulation's reports once it offers them, as errors; warnings as warnings.
TEST(KorrinTraceRegistration, ReportsMadeBeforeOrAtTheRegistrationGoThroughTheSimulation)
{
    TestCore core;
    TraceRig rig(core);
    halvane_test::PluginErrorReports reports;
    rig.offer(reports);
    Values values;
    values.text(0, "/nonexistent/y").text(2, "zzz").number(19, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.start(values, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0].rfind("korrin: Failed to open trace-file '/nonexistent/y'", 0), 0u) << reports.lines[0];
    EXPECT_EQ(reports.warnings, std::vector<std::string>{
                                    "korrin: No components found below trace-inst-stem 'zzz'; the cores are top.cpu."});
}

TEST(KorrinTraceRegistration, FailsWithoutItsSimulationServices)
{
    TraceRig rig;
    Values none;
    rig.create(none);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.instance->RegisterSimulation(nullptr), vadedi::VESK_STATUS_IllegalArgument);
    vadedi::CAInterfaceRegistry empty("empty", true);
    EXPECT_EQ(rig.instance->RegisterSimulation(&empty), vadedi::VESK_STATUS_GeneralError);
    fab::SimpleComponentRegistry withoutScheduler;
    vadedi::CAInterfaceRegistry simulation("simulation", true);
    simulation.RegisterInterface(fab::ComponentRegistry::IFNAME(), 0, &withoutScheduler);
    EXPECT_EQ(rig.instance->RegisterSimulation(&simulation), vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Trace plugin received CAInterface NULL pointer.\n"
              "Error: Couldn't find component registry\n"
              "Error: Unable to get scheduler interface for getCurrentSimulationTime()\n");
}

TEST(KorrinTraceRegistration, PublishesItsToggleUnitWhichSwitchesAllTracing)
{
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    vadedi::CAInterface* unit = rig.registry.lookupComponent("ToggleZIVOInterfaceKorrinTrace");
    ASSERT_NE(unit, nullptr);
    auto* toggle =
        static_cast<ToggleInterface::ToggleZIVOInterface*>(unit->ObtainInterface("ToggleZIVOInterface", 0, nullptr));
    ASSERT_NE(toggle, nullptr);
    core.run(1);
    toggle->turnOff();
    EXPECT_FALSE(core.inst.isActive());
    core.run(1);
    toggle->turnOn();
    core.run(1);
    // Switched on again, the counter restarts from the core's last periodic count.
    EXPECT_EQ(rig.release(), "1 clk IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"
                             "1 clk IT (2) 00008008 e3a00001 A svc_s : mov r0,#1\n");
}

TEST(KorrinTraceRegistration, ReleaseWritesThePendingRecordAndWithdrawsEverySubscription)
{
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    core.instStart.fireEvent();
    core.inst.fireEvent(uint64_t(0x8008), uint32_t(0xe3a00001), uint8_t(0x13), uint8_t(0), uint8_t(0), uint8_t(0),
                        uint64_t(0), "mov r0,#1", uint8_t(4), uint64_t(0x8008), false, uint64_t(0x8008), false);
    EXPECT_TRUE(core.periodic.isActive());
    // Release counts the instruction still open.
    EXPECT_EQ(rig.release(), "2 clk IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n");
    for (const fab::EventSourceBase* source : {&core.inst, &core.instStart, &core.instEnd, &core.condFail,
                                               &core.periodic})
        EXPECT_FALSE(source->isActive()) << source->GetName();
    core.run(1);
    core.tick();
}

TEST(KorrinTraceRegistration, AFailedGrowthReportsOnceAndSwitchesTracingOff)
{
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    testing::internal::CaptureStderr();
    rig.instance->tracingFailed("disassembly realloc failed");
    rig.instance->tracingFailed("disassembly realloc failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: disassembly realloc failed\n");
    EXPECT_FALSE(core.inst.isActive());
    core.tick();
    EXPECT_FALSE(core.inst.isActive());
}

// Buffered, records are printed into the instance's block; unbuffered, into the line buffer.
TEST(KorrinTraceRegistration, ABufferThatCouldNotGrowWritesNothingAndSwitchesTracingOff)
{
    for (const bool unbuffered : {false, true}) {
        TestCore core;
        TraceRig rig(core);
        Values values;
        values.number(20, unbuffered);
        ASSERT_EQ(rig.start(values), vadedi::VESK_STATUS_OK);
        korrin::PerComponent& component = *rig.instance->components.front();
        (unbuffered ? &component.lineBuffer : rig.instance->blockFor(component.output))->failed = true;
        core.run(2);
        EXPECT_FALSE(core.inst.isActive()) << unbuffered;
        EXPECT_EQ(rig.release(), "") << unbuffered;
    }
}

}  // namespace
