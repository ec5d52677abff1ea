// The debug-target controller with targets that stop at once or later, a simulation
// controller that records what it is asked, and the real watchdog thread.

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/zav/ZAVDebugTargetController.h"

#include "support/RecordingReports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using halvane_test::RecordingReports;
using halvane_test::Report;
using zav::DebugTargetController;

class Target : public zav::zav_debug_control_if
{
public:
    bool stopsLater = false;  // debug_stop() leaves the stop pending
    bool runs = true;
    bool debuggable = true;
    int runCalls = 0, stepCalls = 0, stopCalls = 0;
    unsigned lastStep = 0;

    bool debug_run() override
    {
        ++runCalls;
        return runs;
    }
    bool debug_step(unsigned count) override
    {
        ++stepCalls;
        lastStep = count;
        return runs;
    }
    bool debug_stop() override
    {
        ++stopCalls;
        return stopsLater;
    }
    bool is_debuggable() override { return debuggable; }
};

// Keeps the interface's own debug_stop().
class PlainTarget : public zav::zav_debug_control_if
{
public:
    bool debug_run() override { return true; }
    bool debug_step(unsigned) override { return true; }
    bool is_debuggable() override { return true; }
};

class RecordingControl : public zav::zav_simcontrol_if
{
public:
    std::atomic<int> runs{0}, stops{0};
    vadedi::CAInterface* get_scheduler() override { return nullptr; }
    zav::zav_report_handler_if* get_report_handler() override { return nullptr; }
    void run() override { ++runs; }
    void stop() override { ++stops; }
    bool is_running() override { return true; }
    void stop_acknowledge(fab::v1_scheduler::SchedulerRunnable*) override {}
    void process_debuggable() override {}
    void process_idle() override {}
    void shutdown() override {}
    void add_callback(zav::zav_simcallback_if*) override {}
    void remove_callback(zav::zav_simcallback_if*) override {}
};

class Engine : public DebugTargetController::Engine
{
public:
    RecordingControl control;
    bool subsystem = true;
    zav::zav_simcontrol_if* get_simcontrol() override { return &control; }
    bool has_exported_subsystem() override { return subsystem; }
};

class Environment
{
public:
    Environment(const char* name, const char* value) : name_(name)
    {
        if (value)
            fab::set_env_non_empty_value(name, value);
        else
            fab::unset_env(name);
    }
    ~Environment() { fab::unset_env(name_); }

private:
    const char* name_;
};

class DebugControl : public testing::Test
{
protected:
    DebugControl()
    {
        previous = zav::report_handler_ptr;
        zav::report_handler_ptr = &reports;
        reports.verbosity = 500;
    }
    ~DebugControl() override
    {
        if (controller)
            controller->cleanupStopTimeoutThread();
        zav::report_handler_ptr = previous;
    }
    DebugTargetController& make()
    {
        controller.reset(new DebugTargetController(engine));
        return *controller;
    }
    bool eventually(const std::function<bool()>& condition, int seconds = 5)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition())
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    RecordingReports reports;
    zav::zav_report_handler_if* previous;
    Engine engine;
    std::unique_ptr<DebugTargetController> controller;
};

TEST_F(DebugControl, WithoutTargetsRunAndStopGoStraightToTheSimulation)
{
    Environment timeout("QD_ZAV_STOP_TIMEOUT_SEC", nullptr);
    DebugTargetController& control = make();
    EXPECT_TRUE(control.controlRun());
    engine.subsystem = false;
    EXPECT_FALSE(control.controlRun());
    EXPECT_EQ(engine.control.runs, 2);
    EXPECT_TRUE(control.controlStop(nullptr));
    EXPECT_EQ(engine.control.stops, 1);
    EXPECT_TRUE(control.isControlTargetDebuggable(nullptr));
    EXPECT_TRUE(reports.contains({"info", "SimulationEngine", "Using stop_mode=ZAV_STOP_ALL_DEBUGGABLE."}));
}

TEST_F(DebugControl, RunStepsTheGivenTargetAndRunsTheOthers)
{
    Target a, b;
    DebugTargetController& control = make();
    control.registerControlTarget(&a, "cpu0");
    control.registerControlTarget(&b, "cpu1");
    EXPECT_TRUE(control.controlStep(&a, 7));
    EXPECT_EQ(a.stepCalls, 1);
    EXPECT_EQ(a.lastStep, 7u);
    EXPECT_EQ(b.runCalls, 1);
    EXPECT_EQ(engine.control.runs, 1);
    a.runs = b.runs = false;
    engine.subsystem = false;
    EXPECT_FALSE(control.controlRun());
}

TEST_F(DebugControl, RegistrationTwiceWarnsAndKeepsTheFirstName)
{
    Target a;
    DebugTargetController& control = make();
    control.registerControlTarget(nullptr, "none");
    control.registerControlTarget(&a, "cpu0");
    control.registerControlTarget(&a, "other");
    EXPECT_EQ(control.getCpuState(&a), DebugTargetController::CPU_RUNNING);
    EXPECT_TRUE(reports.contains({"warning", "other", "control target already registered"}));
    a.stopsLater = true;
    control.controlStop(nullptr);
    control.unregisterControlTarget(&a);
    EXPECT_EQ(control.getCpuState(&a), 0);
    EXPECT_TRUE(control.isControlTargetDebuggable(&a));
}

// One target stops later and never arrives: after the timeout the watchdog names it and
// stops the simulation.
TEST_F(DebugControl, WatchdogStopsAnywayNamingTheTargetsNotAtADebugPoint)
{
    Environment timeout("QD_ZAV_STOP_TIMEOUT_SEC", "0.5");
    Target fast, slow;
    slow.stopsLater = true;
    DebugTargetController& control = make();
    control.registerControlTarget(&fast, "cpu0");
    control.registerControlTarget(&slow, "cpu1");
    EXPECT_EQ(control.getTimeoutMs(), 1000u);
    EXPECT_TRUE(reports.contains({"info", "SimulationEngine",
                                  "initializeStopTimeoutThread():QD_ZAV_STOP_TIMEOUT_SEC=0.5 ignored.Minimum timeout=1"}));
    EXPECT_FALSE(control.controlStop(nullptr));
    EXPECT_EQ(engine.control.stops, 0);
    EXPECT_EQ(control.getCpuState(&fast), DebugTargetController::CPU_AT_DEBUG);
    control.controlTargetHalted(&slow, false);  // halted elsewhere: the period goes on
    ASSERT_TRUE(eventually([&] { return engine.control.stops == 1; }));
    EXPECT_TRUE(reports.contains({"warning", "stop at a debug point failed",
                                  "Simulation suspended before these target(s) could reach debug point: cpu1;"}));
}

TEST_F(DebugControl, RunWithinTheTimeoutEndsTheWatchdogPeriod)
{
    Environment timeout("QD_ZAV_STOP_TIMEOUT_SEC", "1");
    Target slow;
    slow.stopsLater = true;
    DebugTargetController& control = make();
    control.registerControlTarget(&slow, "cpu0");
    EXPECT_FALSE(control.controlStop(nullptr));
    control.controlRun();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(engine.control.stops, 0);
    for (const Report& report : reports.reports())
        EXPECT_NE(report.kind, "warning") << report.text;
}

TEST_F(DebugControl, StopOneModeAsksAllFirstThenOnlyTheGivenTarget)
{
    Environment one("QD_ZAV_DEBUG_ONE", "");
    Target a, b;
    DebugTargetController& control = make();
    EXPECT_EQ(control.getStopMode(), zav::ZAV_STOP_ONE_DEBUGGABLE);
    control.registerControlTarget(&a, "cpu0");
    control.registerControlTarget(&b, "cpu1");
    EXPECT_TRUE(control.controlStop(&a));
    EXPECT_EQ(a.stopCalls + b.stopCalls, 2);
    control.controlRun();
    EXPECT_TRUE(control.controlStop(&a));
    EXPECT_EQ(a.stopCalls, 2);
    EXPECT_EQ(b.stopCalls, 1);
    EXPECT_EQ(engine.control.stops, 2);
}

TEST_F(DebugControl, InterfaceDefaultStopCountsAsStoppedAtOnce)
{
    PlainTarget plain;
    DebugTargetController& control = make();
    control.registerControlTarget(&plain, "cpu0");
    EXPECT_TRUE(control.stopOneAtDebug(&plain));
    EXPECT_TRUE(control.stopOneAtDebug(nullptr));
    EXPECT_TRUE(control.isControlTargetDebuggable(&plain));
}

TEST_F(DebugControl, HaltThatDisagreesWithTheTargetIsReportedAndStands)
{
    Target a;
    a.debuggable = false;
    DebugTargetController& control = make();
    control.registerControlTarget(&a, "cpu0");
    control.controlTargetHalted(&a, true);
    EXPECT_EQ(control.getCpuState(&a), DebugTargetController::CPU_AT_DEBUG);
    EXPECT_TRUE(reports.contains({"info", "load application failed",
                                  "cpu0: controlTargetHalted(at_debug=true) does mot match is_debuggable(), could be "
                                  "a model state machine issue?"}));
    control.controlTargetHalted(nullptr, true);
}

TEST_F(DebugControl, StopTimeoutFromTheEnvironment)
{
    const struct
    {
        const char* value;
        unsigned ms;
    } cases[] = {{nullptr, 3000}, {"2.5", 2500}, {" 4s", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        Environment timeout("QD_ZAV_STOP_TIMEOUT_SEC", c.value);
        Target a;
        DebugTargetController& control = make();
        control.registerControlTarget(&a, "cpu0");
        EXPECT_EQ(control.getTimeoutMs(), c.ms);
        control.cleanupStopTimeoutThread();
    }
}

TEST_F(DebugControl, StopTimeoutThatIsNoNumberFailsTheRegistration)
{
    Target a;
    {
        Environment timeout("QD_ZAV_STOP_TIMEOUT_SEC", "soon");
        DebugTargetController& control = make();
        EXPECT_THROW(control.registerControlTarget(&a, "cpu0"), std::invalid_argument);
    }
    {
        Environment timeout("QD_ZAV_STOP_TIMEOUT_SEC", "1e999");
        DebugTargetController& control = make();
        EXPECT_THROW(control.registerControlTarget(&a, "cpu0"), std::out_of_range);
        control.cleanupStopTimeoutThread();  // nothing to join
    }
}

}  // namespace
