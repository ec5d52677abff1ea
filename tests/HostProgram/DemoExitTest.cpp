// The demo run again and again under --stat: every run ends with the software's exit code
// and its statistics, and none aborts, hangs (the run's time-out) or reports a sanitizer
// finding on its way out.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "DemoRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// Runs in batches of ten: the host-program cases are CTest entries of their own, so the
// batches share the machine's cores with the rest of the suite. A run costs about 1.7 CPU-s
// under the sanitizers, nearly all of it building and tearing down the platform, loading
// the libraries and the leak check (the software's own run is 10 ms), and a seventh of that
// in the release build. Two hundred runs there show an exit path that fails now and then.
// Under the sanitizers a memory error on the way out that every exit makes shows in one
// run, as in each of the demo's other cases; ten in a row show one that the exit's thread
// timing makes now and then.
constexpr int RunsPerBatch = 10;
constexpr int InstrumentedBatches = 1;
constexpr int ReleaseBatches = 20;

class DemoExit : public testing::TestWithParam<std::tuple<LauncherBuild, int>>
{
};

TEST_P(DemoExit, RunsInARowEachEndWithTheSoftwaresExitCodeAndTheirStatistics)
{
    const auto [build, batch] = GetParam();
    std::vector<std::string> arguments = demoArguments();
    ASSERT_FALSE(arguments.empty()) << "no arguments in " + buildPath("DEMO_ARGUMENTS");
    arguments.push_back("--stat");
    for (int index = 0; index < RunsPerBatch; ++index) {
        const int run = batch * RunsPerBatch + index;
        const Scratch folder("halvane-demo-exit");
        const HostRun result = runLauncher(folder, arguments, build);
        ASSERT_EQ(result.exitCode, 0) << "run " << run << "\n" << result.output;
        EXPECT_NE(result.output.find("IoT_Halvane_2400.host.cluster0.cpu0: software exited with code 0\n"),
                  std::string::npos)
            << "run " << run << "\n" << result.output;
        EXPECT_NE(result.output.find("Memory highwater mark"), std::string::npos) << "run " << run;
        for (const char* finding : {"Sanitizer", "runtime error:", "Aborted", "terminate called"})
            EXPECT_EQ(result.output.find(finding), std::string::npos) << "run " << run << ": " << finding << "\n"
                                                                     << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Instrumented, DemoExit,
                         testing::Combine(testing::Values(LauncherBuild::Instrumented),
                                          testing::Range(0, InstrumentedBatches)));
INSTANTIATE_TEST_SUITE_P(Release, DemoExit,
                         testing::Combine(testing::Values(LauncherBuild::Release), testing::Range(0, ReleaseBatches)));

}  // namespace
