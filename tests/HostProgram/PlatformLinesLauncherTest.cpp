// The platform's own lines of a run (its components', the engine's, its reports) onto a
// standard output that takes nothing: each reaches standard error, after the one notice
// that standard output failed, in the order the run wrote them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "HostRun.h"
#include "TickProgram.h"

namespace platform_lines_launcher {

TEST(PlatformLinesLauncher, OntoAFailedStandardOutputTheyGoToStandardErrorInOrder)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "/dev/full cannot be opened here";
    ::close(full);
    const Scratch folder("halvane-platform-lines");
    // Standard error is the run's output; standard output the full device.
    const HostRun run =
        runPlatformLauncher(folder, tickProgramWords(folder, "--timelimit 1 >/dev/full; echo status=$?"));
    const std::string& said = run.output;
    const char* const inOrder[] = {
        "Warning: standard output failed (No space left on device)",
        "host_terminal_0: Listening for serial connection on port ",
        "Simulation is started\n",
        "Info: Simulation is stopping. Reason: Run time has been exceeded.",
        "status=0\n",
    };
    size_t at = 0;
    for (const char* line : inOrder) {
        const size_t found = said.find(line, at);
        EXPECT_NE(found, std::string::npos) << "\"" << line << "\" after byte " << at << " of:\n" << said;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(occurrences(said, "Warning: standard output failed"), 1u) << said;
}

}  // namespace platform_lines_launcher
