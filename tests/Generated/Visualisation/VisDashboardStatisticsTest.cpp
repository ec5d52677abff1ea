// The display window's statistics against a recording host window, a settable clock and
// cores whose counts the test sets: the performance index, the total time that stops
// while nothing runs, instruction rates, the scrolling core list, the average
// temperature and the frequencies shown.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/VisDashboardFakeWindow.h"

namespace {

using vis_test::RegionJournal;
using vis_test::WindowRig;
using vis_test::platformSettings;

// The general panel's time value, right of its caption at (6, 63).
constexpr int TimeValueX = 84;
constexpr int TimeRowY = 63;

struct PerfCase
{
    const char* name;
    uint32_t realMsPerTimerCall;  // each timer call is 100 ms of simulated time
    bool executes;
    const char* shown;
};

class PerfIndexTest : public ::testing::TestWithParam<PerfCase>
{
};

TEST_P(PerfIndexTest, ThePerformanceIndexIsSimulatedOverRealTimeWhileAnythingRuns)
{
    const PerfCase& c = GetParam();
    WindowRig rig(platformSettings());
    rig.start();
    RegionJournal& panel = rig.region(WindowRig::Panel);
    rig.click(WindowRig::Panel, 10, TimeRowY + 3);
    EXPECT_EQ(panel.textAt(6, TimeRowY), "Perf Index:");
    for (int call = 0; call < 10; ++call) {
        rig.clockMs += c.realMsPerTimerCall;
        rig.timerCallback();
    }
    if (c.executes)
        rig.setCount(0, 0, 1000);
    rig.refreshStatistics();
    EXPECT_EQ(panel.textAt(TimeValueX, TimeRowY), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Periods, PerfIndexTest,
                         ::testing::Values(PerfCase{"HalfRealTime", 200, true, "0.50"},
                                           PerfCase{"TwiceRealTime", 50, true, "2.00"},
                                           PerfCase{"NothingExecuted", 200, false, "0.00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The total time runs while the simulation does, also while every core waits (simulated
// time passes: the timer calls back), and stands still while it is stopped.
TEST(VisDashboardStatistics, TheTotalTimeRunsWhileTheSimulationRunsAndStandsStillWhileStopped)
{
    WindowRig rig(platformSettings());
    rig.start();
    RegionJournal& panel = rig.region(WindowRig::Panel);
    EXPECT_EQ(panel.shownAt(6, TimeRowY), "Total Time: ");
    EXPECT_EQ(panel.shownAt(TimeValueX, TimeRowY), "0s");
    struct Period
    {
        uint32_t ms;
        uint64_t count;
        unsigned timerCalls;  // each 100 ms of simulated time
        const char* shown;
    };
    const Period periods[] = {
        {2000, 100, 0, "2s"},       // executing
        {3000, 100, 0, "2s"},       // stopped
        {59000, 200, 0, "1m 01s"},  // executing
        {4000, 200, 40, "1m 05s"},  // every core waits
        {1000, 200, 0, "1m 05s"},   // stopped
    };
    for (const Period& period : periods) {
        for (unsigned call = 0; call < period.timerCalls; ++call) {
            rig.clockMs += period.ms / period.timerCalls;
            rig.timerCallback();
        }
        rig.clockMs += period.timerCalls == 0 ? period.ms : 0;
        rig.setCount(0, 0, period.count);
        rig.refreshStatistics();
        EXPECT_EQ(panel.shownAt(TimeValueX, TimeRowY), period.shown) << period.ms;
    }
}

struct RateCase
{
    const char* name;
    uint64_t before, after;  // the core's count at the switch to rates, and 600 ms later
    const char* shown;
};

class RateTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(RateTest, TheRateViewShowsInstructionsPerSecondOfThePeriod)
{
    const RateCase& c = GetParam();
    WindowRig rig(platformSettings());
    rig.start();
    RegionJournal& status = rig.region(WindowRig::Status);
    rig.setCount(0, 0, c.before);
    // The cluster's mode label at (18, 33) switches it to rates.
    rig.click(WindowRig::Status, 20, 35);
    EXPECT_EQ(status.textAt(18, 33), "Instr / sec:");
    rig.setCount(0, 0, c.after);
    rig.clockMs += 600;
    rig.refreshStatistics();
    // The block's count, right-aligned in its row at y 49.
    EXPECT_EQ(status.placeOf(c.shown).second, 49) << c.shown;
}

INSTANTIATE_TEST_SUITE_P(Counts, RateTest,
                         ::testing::Values(RateCase{"FiveMillionIn600ms", 0, 5000000, "8,333,333"},
                                           // A core started again by the reset button counts from 0.
                                           RateCase{"ACountThatFellStartsFromZero", 5000000, 1000, "1,666"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VisDashboardStatistics, TenCoresScrollUpToTheLastSevenAndBack)
{
    WindowRig rig(platformSettings(), 10);
    rig.start();
    struct Motion
    {
        int y;
        uint32_t firstShown;
    };
    // Up scrolls on, down scrolls back; the first motion only notes the pointer.
    const Motion motions[] = {{200, 0}, {190, 1}, {180, 2}, {170, 3}, {160, 3},
                              {150, 3}, {160, 2}, {170, 1}, {180, 0}, {190, 0}};
    for (const Motion& motion : motions) {
        rig.mouse(VisEvent::MOUSEMOTION, WindowRig::Status, 50, motion.y);
        rig.guiCallback();
        EXPECT_EQ(rig.window->clusterStatus(0).firstShownCore, motion.firstShown) << motion.y;
        if (motion.y == 170 && motion.firstShown == 3) {
            const RegionJournal& status = rig.region(WindowRig::Status);
            EXPECT_EQ(status.placeOf("Core 3"), std::make_pair(18, 81));
            EXPECT_EQ(status.placeOf("Core 9"), std::make_pair(18, 273));
        }
    }
}

struct TemperatureCase
{
    const char* name;
    bool secondCluster;
    const char* shown;
};

class TemperatureTest : public ::testing::TestWithParam<TemperatureCase>
{
};

TEST_P(TemperatureTest, TheTemperatureIsTheAverageOverTheClusters)
{
    const TemperatureCase& c = GetParam();
    WindowRig rig(platformSettings());
    if (c.secondCluster)
        rig.addCore(1, 0);
    rig.start();
    rig.window->abstract_port__sys_temperature__setValue(0, 40);
    rig.window->abstract_port__sys_temperature__setValue(1, 50);
    rig.clockMs += 1000;
    rig.refreshStatistics();
    EXPECT_EQ(rig.region(WindowRig::Panel).textAt(126, 78), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Clusters, TemperatureTest,
                         ::testing::Values(TemperatureCase{"TwoClusters", true, "45"},
                                           TemperatureCase{"OneClusterDropsTheSecondSensor", false, "40"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VisDashboardStatistics, AtDiagnosticsFourEachBlockTellsItsInit)
{
    WindowRig rig(platformSettings({"diagnostics=4"}));
    testing::internal::CaptureStdout();
    rig.start();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ClusterState::init(index=0, name=Cluster0: Host: Pellix-A48, num_cores=4)\n"),
              std::string::npos);
    EXPECT_NE(printed.find("ClusterState::init(index=0, name=Sec Enc: Pellix-M2+, num_cores=1)\n"), std::string::npos);
}

// Frequency labels: the SCP's at (66, 161), the MCP's at (66, 273) of the general panel,
// the selected cluster's at (66, 65) and its core 1's at (92, 112) of the status region.
TEST(VisDashboardStatistics, FrequenciesShowInWholeMegahertzWhereTheirBlockIsBuilt)
{
    WindowRig rig(platformSettings());
    rig.start();
    RegionJournal& panel = rig.region(WindowRig::Panel);
    RegionJournal& status = rig.region(WindowRig::Status);

    rig.window->abstract_port__scp_freq__setValue(25999999);
    EXPECT_EQ(panel.textAt(66, 161), "25MHz") << "shown without a tick connection";
    rig.window->abstract_port__mcp_freq__setValue(50000000);
    EXPECT_EQ(panel.textAt(66, 273), "0MHz") << "an MCP without a tick connection ignores it";

    rig.window->abstract_port__cluster_freq__setValue(0, 2000000000);
    EXPECT_EQ(status.textAt(66, 65), "2000MHz");
    const std::size_t drawn = status.drawn.size();
    rig.window->abstract_port__cluster_freq__setValue(5, 1000000);
    rig.window->abstract_port__core_freq__setValue<3>(0, 1000000);
    EXPECT_EQ(status.drawn.size(), drawn) << "no block for those clusters";

    rig.window->abstract_port__core_freq__setValue<0>(1, 1500000000);
    rig.clockMs += 1000;
    rig.refreshStatistics();
    EXPECT_EQ(status.textAt(92, 112), "1500MHz");
}

}  // namespace
