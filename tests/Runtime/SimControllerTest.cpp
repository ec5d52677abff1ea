// The simulation controller on the SystemC kernel: stops asked for from host threads
// park the kernel, the parked loop serves debug work at once when it is announced, run
// requests resume and shutdowns end the kernel's run, all on the simulation thread.
// The kernel exists once per process: every kernel test case needs a process of its own.

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Threads/TxSpin.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Runtime/zav_simcontroller.h"

#include "support/KernelScheduler.h"
#include "support/RecordingReports.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <systemc>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using fab::v1_scheduler::Timer;
using fab::v1_scheduler::TimerCallback;
using halvane_test::KernelScheduler;
using halvane_test::RecordingReports;
using halvane_test::Report;
using Clock = std::chrono::steady_clock;

// Waits up to five seconds for `condition`; a hang fails instead of stalling the run.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        // The condition is tested before the clock, so one that turns true during the last sleep
        // still counts, and one that holds at the start succeeds without a wait.
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// What the engine is told, with the kernel time and delta of each notification.
class Notifications : public zav::zav_simcallback_if
{
public:
    struct Entry
    {
        std::string what;
        uint64_t time;
        uint64_t delta;
        std::thread::id thread;
    };

    // Both hooks are called unguarded on the notifying thread, so a test sets them before the
    // kernel runs. The empty defaults keep the call valid, since invoking an empty std::function
    // throws.
    std::function<void()> onDebuggable = [] {};
    std::function<void()> onIdle = [] {};

    void notify_running() override { add("running"); }
    void notify_stopped() override { add("stopped"); }
    void notify_debuggable() override
    {
        // The entry is recorded before the hook runs, so a host thread can see the count rise
        // while the hook is still at work. The mutex is free again by then, which lets a hook call
        // count() or entries() without deadlock.
        add("debuggable");
        onDebuggable();
    }
    void notify_idle() override
    {
        add("idle");
        onIdle();
    }

    std::vector<Entry> entries() const
    {
        // Returns a copy made under the lock, so callers can walk it while the simulation thread
        // goes on appending.
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    int count(const std::string& what) const
    {
        int n = 0;
        for (const Entry& entry : entries())
            n += entry.what == what;
        return n;
    }
    // The notifications other than idle, without repeats of the same one in a row.
    std::vector<std::string> sequence() const
    {
        // Idle entries are skipped before the comparison, so repeats separated only by idle
        // collapse too: stopped, debuggable, idle, debuggable, running gives stopped, debuggable,
        // running.
        std::vector<std::string> result;
        for (const Entry& entry : entries())
            if (entry.what != "idle" && (result.empty() || result.back() != entry.what))
                result.push_back(entry.what);
        return result;
    }

private:
    void add(const char* what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({what, sc_core::sc_time_stamp().value(), sc_core::sc_delta_count(),
                            std::this_thread::get_id()});
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Keeps the kernel busy: a timer every microsecond, counting.
class Ticker : public TimerCallback
{
public:
    // In the scheduler's time units: a million of them make the microsecond, so one unit is a
    // picosecond.
    static constexpr uint64_t Period = 1000000;
    explicit Ticker(fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler)
        : timer(scheduler.createTimer("ticker", this))
    {
        // Arms the first tick; the ones after it come from the period that timerCallback returns.
        timer->set(Period);
    }
    const char* getName() const override { return "Ticker"; }
    uint64_t timerCallback() override
    {
        // Counted before the hook is called, so the first tick is number 1. The counter is atomic
        // because host threads poll it while the simulation thread ticks.
        ++ticks;
        onTick(ticks);
        return Period;
    }

    std::atomic<uint64_t> ticks{0};
    std::function<void(uint64_t)> onTick = [](uint64_t) {};
    // Declared last so that the counter and the hook exist before the timer is created with this
    // object as its callback, and so that the timer is destroyed before them.
    std::unique_ptr<Timer> timer;
};

class Controller : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves the test body out, but gtest still calls TearDown, which is why that
        // checks for a null kernel.
        if (!KernelScheduler::kernelFresh())
            GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it";
        setEnvironment();
        kernel.reset(new KernelScheduler);
        // The controller gets the address of a fixture member that is destroyed before the kernel,
        // as members go in reverse order of declaration. TearDown therefore has to take the
        // callback out first.
        control().add_callback(&notifications);
    }
    void TearDown() override
    {
        if (kernel)
            control().remove_callback(&notifications);
    }
    // Runs before the process's controller is built.
    virtual void setEnvironment() {}

    zav::zav_simcontrol_if& control() { return kernel->controller(); }
    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() { return kernel->scheduler(); }

    std::unique_ptr<KernelScheduler> kernel;
    Notifications notifications;
};

TEST_F(Controller, StopFromAHostThreadParksWithinOneDeltaAndRunResumes)
{
    Ticker ticker(scheduler());
    uint64_t requestedAt = 0, requestedInDelta = 0;
    ticker.onTick = [&](uint64_t tick) {
        if (tick != 3)
            return;
        // Time and delta are noted inside the tick, and the requesting thread is joined before the
        // tick returns. The stop request thus falls in exactly this delta, which is what makes the
        // comparison with the first notification below exact.
        requestedAt = sc_core::sc_time_stamp().value();
        requestedInDelta = sc_core::sc_delta_count();
        std::thread([&] { control().stop(); }).join();
    };
    std::atomic<bool> parkedTicksFrozen{false};
    std::thread host([&] {
        ASSERT_TRUE(eventually([&] { return notifications.count("stopped") == 1; }));
        // The count is taken after the stop was notified, so it must not move during the sleep.
        // After run() the wait is for more than three further ticks, which shows that the timer
        // goes on and not merely that one pending tick was delivered.
        const uint64_t parked = ticker.ticks;
        EXPECT_FALSE(control().is_running());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        parkedTicksFrozen = ticker.ticks == parked;
        control().run();
        ASSERT_TRUE(eventually([&] { return ticker.ticks > parked + 3; }));
        EXPECT_TRUE(control().is_running());
        control().shutdown();
    });
    // Runs the kernel on the test's own thread and blocks until the shutdown, so all control calls
    // have to come from the host thread or from a tick. It is also why the notifications are
    // expected to carry this thread's id.
    kernel->runUntilStopped();
    host.join();

    EXPECT_TRUE(parkedTicksFrozen);
    EXPECT_EQ(sc_core::sc_get_status(), sc_core::SC_STOPPED);
    EXPECT_EQ(notifications.sequence(), (std::vector<std::string>{"stopped", "debuggable", "running"}));
    const auto entries = notifications.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].time, requestedAt);
    // Same simulated time, one delta later: a stop asked for in delta 7 is notified in delta 8.
    EXPECT_EQ(entries[0].delta, requestedInDelta + 1);
    for (const auto& entry : entries)
        EXPECT_EQ(entry.thread, std::this_thread::get_id()) << entry.what;
}

// The period is a minute: only the announcement can make the loop serve at once.
class ControllerWithLongPeriod : public Controller
{
protected:
    // A minute is far beyond the five seconds that eventually() allows, so a request that had to
    // wait for the period would fail the test.
    void setEnvironment() override { fab::set_env_non_empty_value("KV_ZAV_STOP_PERIOD", "60000"); }
};

// Waiting for work, the parked loop is marked asleep, so that no host spins for its answer;
// serving, it is awake.
TEST_F(ControllerWithLongPeriod, QueuedDebugWorkIsServedAtOnceWhileParked)
{
    Ticker ticker(scheduler());
    std::atomic<int> served{0};
    std::atomic<bool> workQueued{false};
    std::atomic<bool> awakeWhileServing{true};
    const TxSpinPartner& simulationThread = zav::simulation_thread_partner();
    notifications.onDebuggable = [&] {
        // The exchange takes the work and clears the flag in one step, so a notification without
        // queued work, such as one on parking, is not counted as served.
        if (workQueued.exchange(false))
            ++served;
        if (!simulationThread.awake())
            awakeWhileServing = false;
    };
    std::thread host([&] {
        control().stop();
        ASSERT_TRUE(eventually([&] { return notifications.count("stopped") == 1; }));
        for (int request = 1; request <= 3; ++request) {
            // Waits for the loop to sleep before each request, so that every one of the three has
            // to wake it.
            ASSERT_TRUE(eventually([&] { return !simulationThread.awake(); }));
            // Queued before it is announced: in the other order the loop could wake, find nothing
            // and go back to sleep for the whole period.
            workQueued = true;
            control().notify_pending_debug();
            ASSERT_TRUE(eventually([&] { return served == request; }));
        }
        control().shutdown();
    });
    kernel->runUntilStopped();
    host.join();
    EXPECT_EQ(served, 3);
    EXPECT_TRUE(awakeWhileServing);
    EXPECT_EQ(notifications.count("running"), 0);
}

TEST_F(Controller, ShutdownWhileParkedEndsTheRunAndASecondDoesNothing)
{
    Ticker ticker(scheduler());
    RecordingReports reports;
    reports.verbosity = 500;
    // The handler is a process-wide pointer and the recorder lives on this stack, so the old one
    // is put back once the run is over and the host thread has joined.
    zav::zav_report_handler_if* previous = zav::report_handler_ptr;
    zav::report_handler_ptr = &reports;
    std::thread host([&] {
        control().stop();
        ASSERT_TRUE(eventually([&] { return notifications.count("debuggable") > 0; }));
        control().shutdown();
        control().shutdown();
    });
    kernel->runUntilStopped();
    host.join();
    zav::report_handler_ptr = previous;
    EXPECT_EQ(sc_core::sc_get_status(), sc_core::SC_STOPPED);
    EXPECT_TRUE(reports.contains({"info", "zav_simcontroller", "shutdown"}));
    EXPECT_EQ(notifications.count("running"), 0);
    // A stopped kernel cannot be started again, so a further run is expected to report false.
    EXPECT_FALSE(kernel->runFor(Ticker::Period));
}

// A shutdown from a host thread reaches the kernel through the mapping's channel.
TEST_F(Controller, ShutdownFromAHostThreadWhileRunningEndsTheRun)
{
    Ticker ticker(scheduler());
    std::thread host([&] {
        ASSERT_TRUE(eventually([&] { return ticker.ticks > 10; }));
        control().shutdown();
    });
    kernel->runUntilStopped();
    host.join();
    EXPECT_EQ(sc_core::sc_get_status(), sc_core::SC_STOPPED);
    // A shutdown of a running kernel goes straight to the end, without a park on the way.
    EXPECT_EQ(notifications.count("stopped"), 0);
}

TEST_F(Controller, RunRequestedWhileRunningTurnsTheNextStopIntoNoPark)
{
    Ticker ticker(scheduler());
    ticker.onTick = [&](uint64_t tick) {
        // Both calls come from one callback on the simulation thread, so the run request is in
        // place before the kernel can reach the delta in which it would park. The engine is still
        // told that it runs, but not that it stopped. The shutdown waits until tick 5, which
        // leaves three more ticks in which a wrong park would show.
        if (tick == 2) {
            control().stop();
            control().run();
        }
        if (tick == 5)
            control().shutdown();
    };
    kernel->runUntilStopped();
    EXPECT_EQ(notifications.sequence(), std::vector<std::string>{"running"});
}

TEST_F(Controller, StopBeforeTheKernelStartsParksAtTheFirstDeltaCycle)
{
    EXPECT_FALSE(control().is_running());  // not ready to simulate yet
    // Asked for before the kernel has run at all: the request has to be kept until the first delta
    // cycle, hence the expected time of 0.
    control().stop();
    std::thread host([&] {
        ASSERT_TRUE(eventually([&] { return notifications.count("stopped") == 1; }));
        control().shutdown();
    });
    kernel->runUntilStopped();
    host.join();
    const auto entries = notifications.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].time, 0u);
    EXPECT_LE(entries[0].delta, 1u);
}

// Debug work, idle processing and a run request from other threads never overlap, and
// all of it runs on the simulation thread.
class ControllerWithShortPeriod : public Controller
{
protected:
    void setEnvironment() override { fab::set_env_non_empty_value("KV_ZAV_STOP_PERIOD", "1"); }
};

TEST_F(ControllerWithShortPeriod, ParkedWorkIsSerialisedWithIdleAndRunRequests)
{
    Ticker ticker(scheduler());
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto work = [&] {
        // fetch_add returns the previous value: a lone caller sees 0, while a second one entering
        // during the sleep sees 1 and records the overlap. The sleep widens the window in which
        // that could happen.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        inside.fetch_sub(1);
    };
    notifications.onDebuggable = work;
    notifications.onIdle = work;
    std::thread host([&] {
        control().stop();
        ASSERT_TRUE(eventually([&] { return notifications.count("idle") > 2; }));
        // The 200 announcements race with the run request, so some may arrive while the loop is
        // leaving its park or after the kernel has resumed.
        std::thread announcer([&] {
            for (int i = 0; i < 200; ++i)
                control().notify_pending_debug();
        });
        control().run();
        announcer.join();
        ASSERT_TRUE(eventually([&] { return notifications.count("running") == 1; }));
        control().shutdown();
    });
    kernel->runUntilStopped();
    host.join();
    EXPECT_FALSE(overlapped);
    const auto entries = notifications.entries();
    for (const auto& entry : entries)
        EXPECT_EQ(entry.thread, std::this_thread::get_id()) << entry.what;
    // Nothing may follow the resume: a late announcement must not cause debug or idle work in the
    // running kernel, and the shutdown adds no notification either.
    EXPECT_EQ(entries.back().what, "running");
}

// ---------------------------------------------------------------------------------------
// Without the kernel

struct EnvironmentGuard
{
    explicit EnvironmentGuard(const char* name) : name(name) {}
    // Removes the variable instead of restoring an earlier value, so later tests in the process
    // find it unset.
    ~EnvironmentGuard() { fab::unset_env(name); }
    const char* name;
};

TEST(ControllerSettings, StopPeriodFromTheEnvironment)
{
    EnvironmentGuard guard("KV_ZAV_STOP_PERIOD");
    // Clears a value inherited from the shell, which would otherwise hide the default of 20.
    fab::unset_env("KV_ZAV_STOP_PERIOD");
    EXPECT_EQ(zav::zav_simcontroller().get_stop_period(), 20);
    const struct
    {
        const char* value;
        int period;
    } cases[] = {{"0", 1}, {"-5", 1}, {"50", 50}, {"fast", 1}};
    // Values below 1 are raised to 1, and text that is no number also gives 1, not the default of
    // 20. Each check builds a new controller after the variable has been set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        fab::set_env_non_empty_value("KV_ZAV_STOP_PERIOD", c.value);
        EXPECT_EQ(zav::zav_simcontroller().get_stop_period(), c.period);
    }
}

TEST(ControllerSettings, DisabledIdleSaysSoOnce)
{
    EnvironmentGuard guard("KV_ZAV_DISABLE_IDLE");
    fab::set_env_non_empty_value("KV_ZAV_DISABLE_IDLE", "1");
    RecordingReports reports;
    zav::zav_report_handler_if* previous = zav::report_handler_ptr;
    zav::report_handler_ptr = &reports;
    // Built after the variable and the report handler are in place, so that it sees the setting
    // and its reports are recorded.
    zav::zav_simcontroller controller;
    Notifications notifications;
    controller.add_callback(&notifications);
    controller.process_idle();
    controller.process_idle();
    zav::report_handler_ptr = previous;
    EXPECT_EQ(notifications.count("idle"), 0);
    // Compares the whole list, so a second message from the second call, or any other report,
    // fails the test.
    EXPECT_EQ(reports.reports(), (std::vector<Report>{{"info", "zav_simcontroller",
                                                      "process_idle() disabled as KV_ZAV_DISABLE_IDLE was defined"}}));
}

TEST(ControllerCallbacks, NullIsIgnoredDuplicatesAreNotifiedTwiceAndRemovalTakesEvery)
{
    zav::zav_simcontroller controller;
    Notifications notifications;
    controller.add_callback(nullptr);
    controller.add_callback(&notifications);
    controller.add_callback(&notifications);
    controller.process_debuggable();
    EXPECT_EQ(notifications.count("debuggable"), 2);
    // One removal has to drop both registrations: were one left, the next call would raise the
    // count from 2 to 3.
    controller.remove_callback(&notifications);
    controller.process_debuggable();
    EXPECT_EQ(notifications.count("debuggable"), 2);
}

}  // namespace
