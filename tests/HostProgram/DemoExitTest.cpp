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

// A run of the demo under the sanitizers takes about 2.4 s of one idle core, several times
// that under the suite's load; the software's own run is 20 ms of it, the rest building
// and tearing down the platform, loading the libraries and the leak check. Five in a row
// show an exit path that fails on a good share of runs; a race on the way out that strikes
// once in hundreds is the ThreadSanitizer build's to find, not minutes more of runs here.
constexpr int Runs = 5;

TEST(DemoExit, RunsInARowEachEndWithTheSoftwaresExitCodeAndTheirStatistics)
{
    std::vector<std::string> arguments = demoArguments();
    ASSERT_FALSE(arguments.empty()) << "no arguments in " + buildPath("DEMO_ARGUMENTS");
    arguments.push_back("--stat");
    for (int run = 0; run < Runs; ++run) {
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

}  // namespace
