// Time across checkpoints in the real launcher: a core runs its quantum ahead of the
// engine's time, and a run saved at a time limit and resumed, again and again, ends where
// the straight run ends, at the same simulated time and with the same instruction counts.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "DemoRun.h"
#include "HostRun.h"

namespace checkpoint_resume_time {

// The enclave's core counts down 100000 rounds of three instructions, then exits with 5:
// 6 ms of its 50 MHz clock.
const char* const CountDown = R"(
        .org 0x30000000
start:  mov r7, #100000
loop:   sub r7, r7, #1
        cmp r7, #0
        bne loop
        mov r0, #5
        svc #0
)";

const std::vector<std::string> Quiet = {"-C", "host.host_terminal_0.start_telnet=0", "-C",
                                        "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1",
                                        "--stat"};

// What --stat says of a run: its simulated time as printed, and the instructions counted.
struct Ending
{
    int status = -1;
    std::string time;
    std::string instructions;

    bool operator==(const Ending& other) const
    {
        return status == other.status && time == other.time && instructions == other.instructions;
    }
};

std::ostream& operator<<(std::ostream& out, const Ending& ending)
{
    return out << "status " << ending.status << " at " << ending.time << " s after " << ending.instructions
               << " instructions";
}

Ending endingOf(const HostRun& run)
{
    Ending ending;
    ending.status = run.exitCode;
    std::smatch match;
    if (std::regex_search(run.output, match, std::regex("\nSimulated time +: ([0-9.]+)s")))
        ending.time = match[1].str();
    if (std::regex_search(run.output, match, std::regex("\nTotal +: +[0-9.]+ MIPS \\( *([0-9]+) Inst\\)")))
        ending.instructions = match[1].str();
    return ending;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Saved at 2 ms (the core part of a quantum ahead), resumed and saved again at 4 ms, where
// it stands as the straight run stopped at 4 ms does, then resumed to the software's exit
// at 6 ms, after its 300003 instructions.
TEST(CheckpointResumeTime, AChainOfResumesAtALimitEndsAtTheStraightRunsTimeAndCounts)
{
    const Scratch folder("halvane-checkpoint-resume-time");
    const std::string program = assembledProgram(folder, "countdown", CountDown);
    ASSERT_FALSE(program.empty());
    const std::string saved = folder.path() + "/ck";
    std::filesystem::create_directory(saved);
    const std::vector<std::string> loaded = {"-a", "se.cpu=" + program};

    // The measure of the resumed runs, from the release build's launcher.
    const HostRun straight =
        runLauncher(folder, joined(joined(loaded, {"--simlimit", "0.004"}), Quiet), LauncherBuild::Release);
    const Ending atFour = endingOf(straight);
    ASSERT_EQ(atFour.time, "0.004000") << straight.output;

    const std::vector<std::string> limit = {"--simlimit", "0.002", "-s", saved};
    const HostRun first = runLauncher(folder, joined(joined(loaded, limit), Quiet));
    EXPECT_EQ(endingOf(first).time, "0.002000") << first.output;
    const HostRun second = runLauncher(folder, joined(joined({"-r", saved}, limit), Quiet));
    EXPECT_EQ(endingOf(second), atFour) << second.output;
    const HostRun last = runLauncher(folder, joined({"-r", saved}, Quiet));
    EXPECT_EQ(endingOf(last), (Ending{5, "0.006000", "300003"})) << last.output;
}

}  // namespace checkpoint_resume_time
