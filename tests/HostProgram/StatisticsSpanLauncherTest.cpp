// The span --stat measures, through the release launcher: a run that ends at its listings,
// once the platform is built, simulated nothing and measured nothing, so its times are
// those of an empty span rather than counted from the epoch.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "HostRun.h"
#include "TickProgram.h"

namespace statistics_span_launcher {

TEST(StatisticsSpanLauncher, ARunEndedAtItsListingsMeasuresAnEmptySpan)
{
    const Scratch folder("halvane-stat-listing");
    const HostRun run = runPlatformLauncher(
        folder, "-q " + tickProgramWords(folder, "--list-instances -o instances.txt --stat"), LauncherBuild::Release);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::smatch wall;
    ASSERT_TRUE(std::regex_search(run.output, wall, std::regex("Wall time +: ([0-9.]+)s\n"))) << run.output;
    // Well below the platform's build, which comes before the span's start.
    EXPECT_LT(std::stod(wall[1].str()), 1.0) << run.output;
}

}  // namespace statistics_span_launcher
