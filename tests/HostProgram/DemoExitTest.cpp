// The demo run again and again under --stat: every run ends with the software's exit code
// and its statistics, and none aborts, hangs (the run's time-out) or reports a sanitizer
// finding on its way out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// Two hundred runs, in batches of ten: the host-program cases are CTest entries of their
// own, so the batches share the machine's cores with the rest of the suite. A run costs
// about 1.7 CPU-s under the sanitizers, nearly all of it building and tearing down the
// platform, loading the libraries and the leak check; the software's own run is 10 ms.
constexpr int Batches = 20;
constexpr int RunsPerBatch = 10;

class DemoExit : public testing::TestWithParam<int>
{
};

TEST_P(DemoExit, RunsInARowEachEndWithTheSoftwaresExitCodeAndTheirStatistics)
{
    std::vector<std::string> arguments = demoArguments();
    ASSERT_FALSE(arguments.empty()) << "no arguments in " + buildPath("DEMO_ARGUMENTS");
    arguments.push_back("--stat");
    for (int index = 0; index < RunsPerBatch; ++index) {
        const int run = GetParam() * RunsPerBatch + index;
        const Scratch folder("halvane-demo-exit");
        const HostRun result = runLauncher(folder, arguments);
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

INSTANTIATE_TEST_SUITE_P(Batches, DemoExit, testing::Range(0, Batches));

}  // namespace
