// Synchronisation latency, synchronisation points, the simulated-time limit and the
// cycle limit, through a simulation engine whose controller hands out a test scheduler.
// The engine and the limit exist once per process: the cases share one controller, and
// each case that sets a limit runs in a fresh process.

#include "Framework/Scheduling/RuntimeServices.h"
#include "Framework/Scheduling/SimulationLimits.h"

#include "support/ExitInTime.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using halvane_test::TestScheduler;

// The equality operator lets whole vectors of reports be compared, which checks number, order and
// content in one expectation.
struct Report
{
    std::string kind, id, text;
    bool operator==(const Report& other) const
    {
        return kind == other.kind && id == other.id && text == other.text;
    }
};

// Text longer than 511 characters is cut, since vsnprintf keeps the last byte of the buffer for
// the terminator. The caller owns args and must end it with va_end.
std::string format(const char* fmt, va_list args)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    return buffer;
}

class RecordingReports : public zav::zav_report_handler_if
{
public:
    std::vector<Report> reports;
    // 200 is enough for the information about a reached limit to be reported; the low verbosity
    // case shows that 199 is not.
    int verbosity = 200;

    void set_verbosity_level(int level) override { verbosity = level; }
    int get_verbosity_level() const override { return verbosity; }
// A macro, because va_start has to be used inside the variadic function itself and needs its last
// named parameter. It therefore expects parameters called id and fmt wherever it is used.
#define HALVANE_RECORD(kind)                                            \
    va_list args;                                                       \
    va_start(args, fmt);                                                \
    reports.push_back({kind, id, format(fmt, args)});                   \
    va_end(args)
    void report_info(const char* id, const char*, int, const char* fmt, ...) override { HALVANE_RECORD("info"); }
    // The verbosity passed with the message is dropped, and the record looks the same as one from
    // report_info.
    void report_info_verb(int, const char* id, const char*, int, const char* fmt, ...) override
    {
        HALVANE_RECORD("info");
    }
    void report_warning(const char* id, const char*, int, const char* fmt, ...) override { HALVANE_RECORD("warning"); }
    void report_error(const char* id, const char*, int, const char* fmt, ...) override { HALVANE_RECORD("error"); }
    void report_fatal(const char* id, const char*, int, const char* fmt, ...) override { HALVANE_RECORD("fatal"); }
#undef HALVANE_RECORD
};

class SyncPointScheduler : public TestScheduler
{
public:
    std::vector<uint64_t> syncPoints;
    bool threads = true;

    using TestScheduler::addSynchronisationPoint;
    // Only records the point: the base class is not called, so a point added through this overload
    // does not influence the run. The using declaration above keeps the other overloads visible,
    // which this override would otherwise hide.
    void addSynchronisationPoint(uint64_t ticks) override { syncPoints.push_back(ticks); }
    // With threads set to false this answers null, the way a scheduler without thread support
    // would, and the caller has to cope with it.
    SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) override
    {
        return threads ? TestScheduler::createThread(name, runnable) : nullptr;
    }
};

class Controller : public zav::zav_simcontrol_if
{
public:
    SyncPointScheduler scheduler;
    RecordingReports reports;
    std::vector<uint64_t> shutdowns;  // the simulated times of the shutdown calls, from the case's start
    // Simulated time can't be set back between cases that share the scheduler. Times are therefore
    // kept relative: if a case starts at 5 ms and shutdown comes at 6 ms, the entry is 1 ms.
    uint64_t caseStart = 0;

    // What the previous case left: its records, its settings, the time it reached.
    void startCase()
    {
        scheduler.syncPoints.clear();
        scheduler.threads = true;
        reports.reports.clear();
        reports.verbosity = 200;
        shutdowns.clear();
        caseStart = scheduler.now();
    }

    vadedi::CAInterface* get_scheduler() override { return &scheduler; }
    zav::zav_report_handler_if* get_report_handler() override { return &reports; }
    // Only notes the call and does not stop the scheduler, so a run goes on past the limit and a
    // second shutdown would show up as a second entry.
    void shutdown() override { shutdowns.push_back(scheduler.now() - caseStart); }
    void run() override {}
    void stop() override {}
    bool is_running() override { return true; }
    void stop_acknowledge(fab::v1_scheduler::SchedulerRunnable*) override {}
    void process_debuggable() override {}
    void process_idle() override {}
    void add_callback(zav::zav_simcallback_if*) override {}
    void remove_callback(zav::zav_simcallback_if*) override {}
};

// The engine keeps the controller it was first given to the end of the process.
Controller& processController()
{
    // Allocated once and never deleted, so the pointer held by the engine stays valid even while
    // static objects are destroyed at process exit.
    static Controller* const controller = new Controller;
    return *controller;
}

class SyncLimits : public testing::Test
{
protected:
    // GoogleTest calls this once, before the first fixture of the suite is constructed, so the
    // engine is initialised before any case body uses it.
    static void SetUpTestSuite() { zav::zav_initialize("test", &processController()); }
    // Runs before each case body, which makes the cases independent of the records and settings of
    // the ones before.
    SyncLimits() { control.startCase(); }

    // In scheduler ticks of one picosecond: 1e-3 s / 1e-12 s = 1000000000.
    static constexpr uint64_t millisecond = 1000000000;
    const Report limitReached{"info", "Simulation is stopping. Reason", "Simulated time has been exceeded."};
    Controller& control = processController();
};

TEST_F(SyncLimits, MinimumSyncLatencyInSecondsAndTicks)
{
    zav::zav_set_min_sync_latency(1e-6);
    // The null Tag pointer carries no data; its type selects the overload that answers in ticks.
    // 1e-6 s is 1000000 ticks, and the form without an argument gives the same latency in seconds.
    EXPECT_EQ(zav::zav_get_min_sync_latency(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)), 1000000u);
    EXPECT_DOUBLE_EQ(zav::zav_get_min_sync_latency(), 1e-6);
    // The integer type selects the overload that takes ticks, so 2500 reaches the scheduler
    // unscaled.
    zav::zav_set_min_sync_latency(uint64_t(2500));
    EXPECT_EQ(control.scheduler.getMinSyncLatency(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)),
              2500u);
}

TEST_F(SyncLimits, DeprecatedSyncWarnsEveryCallAndStillAddsThePoint)
{
    zav::zav_sync(1e-9);
    zav::zav_sync(2e-9);
    const Report warning{"warning", "/VANTOR/Kelvane/deprecated",
                         "zav::zav_sync(): deprecated, use sc_core::sc_prim_channel::async_request_update() instead."};
    // Two equal entries show that the warning is not limited to the first call. The points 1 ns
    // and 2 ns arrive as 1000 and 2000 ticks.
    EXPECT_EQ(control.reports.reports, (std::vector<Report>{warning, warning}));
    EXPECT_EQ(control.scheduler.syncPoints, (std::vector<uint64_t>{1000, 2000}));
}

TEST_F(SyncLimits, NonPositiveLimitsAreIgnoredAndALaterPositiveOneApplies)
{
    // The rejected values must not use up the one limit a process can have. The accepted limit
    // counts from the moment it is set: 5 ms have already passed, so 1 ms more gives a shutdown at
    // 6 ms, not at 1 ms.
    IN_A_FRESH_PROCESS({
        zav::zav_simlimit(0.0);
        zav::zav_simlimit(-1.0);
        control.scheduler.runFor(5 * millisecond);
        EXPECT_TRUE(control.shutdowns.empty());
        zav::zav_simlimit(1e-3);
        control.scheduler.runFor(5 * millisecond);
        EXPECT_EQ(control.shutdowns, std::vector<uint64_t>{6 * millisecond});
    });
}

TEST_F(SyncLimits, OnlyTheFirstPositiveLimitCounts)
{
    // The run of 3 ms passes both 1 ms and 2 ms, so a second limit that took effect would add
    // another shutdown and another report.
    IN_A_FRESH_PROCESS({
        zav::zav_simlimit(1e-3);
        zav::zav_simlimit(2e-3);
        control.scheduler.runFor(3 * millisecond);
        EXPECT_EQ(control.shutdowns, std::vector<uint64_t>{millisecond});
        EXPECT_EQ(control.reports.reports, std::vector<Report>{limitReached});
    });
}

TEST_F(SyncLimits, LowVerbosityStopsWithoutTheInformation)
{
    IN_A_FRESH_PROCESS({
        control.reports.verbosity = 199;
        zav::zav_simlimit(1e-3);
        control.scheduler.runFor(2 * millisecond);
        EXPECT_EQ(control.shutdowns, std::vector<uint64_t>{millisecond});
        EXPECT_TRUE(control.reports.reports.empty());
    });
}

TEST_F(SyncLimits, WithoutASchedulerThreadTheLimitDoesNothing)
{
    // Must be switched off before the limit is set, so that the request for a thread made on
    // behalf of the limit gets null. The run then passes 1 ms without a shutdown.
    IN_A_FRESH_PROCESS({
        control.scheduler.threads = false;
        zav::zav_simlimit(1e-3);
        control.scheduler.runFor(2 * millisecond);
        EXPECT_TRUE(control.shutdowns.empty());
    });
}

TEST_F(SyncLimits, CycleLimitAndSchedulerMappingAreTheEngines)
{
    // This case runs in the shared process, so the 0 depends on no earlier case having set a cycle
    // limit there, and the new value stays set afterwards.
    EXPECT_EQ(zav::getSimulationEngineServices()->getCycleLimit(), 0u);
    zav::zav_cyclelimit(123456789);
    EXPECT_EQ(zav::getSimulationEngineServices()->getCycleLimit(), 123456789u);
    EXPECT_EQ(zav::zav_get_curr_scheduler_mapping(), &control.scheduler);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the engine is still
// uninitialised here. For the same reason this case does not use the SyncLimits fixture, whose
// suite setup would initialise it.
TEST(SyncLimitsDeathTest, UsingTheRuntimeBeforeInitialisationEndsTheProcess)
{
    // The expected text is a regular expression, hence the escaped parentheses and question mark.
    EXPECT_EXIT_IN_TIME(zav::zav_cyclelimit(1), testing::ExitedWithCode(1),
                        "Fatal: simulation not properly initialized: did you forget to call zav_initialize\\(\\)\\?");
    // The anchors make the pattern cover the whole error output, including the leading and the
    // trailing newline.
    EXPECT_EXIT_IN_TIME(zav::zav_initialize("top", nullptr), testing::ExitedWithCode(1),
                        "^\nFatal: simulation control pointer must not be NULLinitialize\\(top\\)\n$");
}

}  // namespace
