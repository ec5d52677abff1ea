// How runs of the platform's launcher end: with the software's exit code, or 255 when no
// status holds it; a core stopped by an error ends the run with a status that is not 0, a
// breakpoint with no debugger says where it stopped the run, memory windows of sizes the
// board does not offer are refused, and a run that only waits for outside input sleeps.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// The wall time the statistics give for the span that was simulated; -1 when none.
double simulatedSpanSeconds(const std::string& output)
{
    std::smatch match;
    return std::regex_search(output, match, std::regex("Wall time +: ([0-9.]+)s")) ? std::stod(match[1].str()) : -1;
}

// A core that meets a word it cannot execute, or cannot fetch one, stops there, and with
// no debugger to take over, the run ends at once with the core's message and status 1:
// the enclave's boot ROM without firmware (whose fill words have bits 31..24 set), a word
// of an undefined opcode, and a branch to where no memory answers.
TEST(PlatformRun, ACoreStoppedByAnUndefinedInstructionOrAFailedFetchEndsTheRunWithStatus1)
{
    const Scratch folder("halvane-platform");
    const std::string undefined = assembledProgram(folder, "undefined", "        .org 0x30000000\n        .dword 0x77\n");
    ASSERT_FALSE(undefined.empty());
    // Nothing answers the enclave's fetches at 0x40000000.
    const std::string astray = assembledProgram(folder, "astray", "        .org 0x30000000\n        b 0x40000000\n");
    ASSERT_FALSE(astray.empty());
    struct Case
    {
        std::string arguments;
        const char* message;
        LauncherBuild build;
    };
    const Case cases[] = {
        {"-C board.xnvm_size=8 --stat --simlimit 0.01",
         "IoT_Halvane_2400.se.cpu: undefined instruction 0xe800e800e7ff0010 at 0x0\n", LauncherBuild::Instrumented},
        {"-a se.cpu=" + undefined + " --stat", "IoT_Halvane_2400.se.cpu: undefined instruction 0x77 at 0x30000000",
         LauncherBuild::Instrumented},
        // Named without an instance, the application goes to the enclave's core: the stop
        // is the row's above, the option's path runs under the sanitizers in
        // OptionsWithoutAnInstanceNameTheEnclavesCore.
        {"-a " + undefined + " --stat", "IoT_Halvane_2400.se.cpu: undefined instruction 0x77 at 0x30000000",
         LauncherBuild::Release},
        {"-a se.cpu=" + astray + " --stat", "IoT_Halvane_2400.se.cpu: instruction fetch at 0x40000000 failed: ABORT",
         LauncherBuild::Instrumented},
    };
    for (const Case& c : cases) {
        const HostRun run = runPlatformLauncher(folder, c.arguments, c.build);
        EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
        const double span = simulatedSpanSeconds(run.output);
        EXPECT_GE(span, 0) << run.output;
        EXPECT_LT(span, 5.0) << run.output;
    }
}

// The software's exit code is the run's status when a status can hold it; any other code
// (a status keeps only its low 8 bits, so 256 would read as a success) ends the run with
// 255 and a warning that names the code. One code of each kind runs under the sanitizers,
// the other edges on the release build's launcher.
TEST(PlatformRun, TheSoftwaresExitCodeIsTheStatusAndOneNoStatusHoldsEndsWith255)
{
    const Scratch folder("halvane-platform");
    const struct
    {
        int code;
        int status;
        LauncherBuild build;
    } cases[] = {{0, 0, LauncherBuild::Instrumented},
                 {255, 255, LauncherBuild::Release},
                 {256, 255, LauncherBuild::Instrumented},
                 {300, 255, LauncherBuild::Release},
                 {-1, 255, LauncherBuild::Release}};
    for (const auto& c : cases) {
        const std::string name = "exit" + std::to_string(c.code);
        const std::string program = assembledProgram(
            folder, name, ".org 0x30000000\nmov r0, #" + std::to_string(c.code) + "\nsvc #0\n");
        ASSERT_FALSE(program.empty()) << c.code;
        const HostRun run = runPlatformLauncher(folder, "-q -C disable_visualisation=1 -a se.cpu=" + program, c.build);
        EXPECT_EQ(run.exitCode, c.status) << c.code << "\n" << run.output;
        const std::string warning = "Warning: exit status: the software exited with code " + std::to_string(c.code) +
                                    ", which no process exit status can hold (0 to 255): the run ends with 255\n";
        EXPECT_EQ(run.output.find(warning) != std::string::npos, c.code < 0 || c.code > 255)
            << c.code << "\n" << run.output;
    }
}

TEST(PlatformRun, ABreakpointWithNoDebuggerSaysWhereItStoppedTheRunAndFails)
{
    const Scratch folder("halvane-platform");
    const std::string program = assembledProgram(folder, "exit0",
                                                 "        .org 0x30000000\n        nop\n        nop\n"
                                                 "        mov r0, #0\n        svc #0\n");
    ASSERT_FALSE(program.empty());
    // Without the breakpoint the program runs to its exit.
    const HostRun ends = runPlatformLauncher(folder, "-a se.cpu=" + program, LauncherBuild::Release);
    EXPECT_EQ(ends.exitCode, 0) << ends.output;
    const HostRun stopped = runPlatformLauncher(folder, "-a se.cpu=" + program + " -b se.cpu=0x30000010");
    EXPECT_EQ(stopped.exitCode, 1) << stopped.output;
    EXPECT_NE(stopped.output.find("of target instance \"IoT_Halvane_2400.se.cpu\" was hit at 0x30000010"),
              std::string::npos)
        << stopped.output;
    EXPECT_EQ(stopped.output.find("software exited"), std::string::npos) << stopped.output;
}

// Without an instance, a start address, a breakpoint, data and a dump go to the core that
// applications without one load into, the enclave's: the run starts past the first nop,
// stops at the breakpoint after one instruction, and the dump holds the data.
TEST(PlatformRun, OptionsWithoutAnInstanceNameTheEnclavesCore)
{
    const Scratch folder("halvane-platform");
    const std::string program = assembledProgram(folder, "exit0",
                                                 "        .org 0x30000000\n        nop\n        nop\n"
                                                 "        mov r0, #0\n        svc #0\n");
    ASSERT_FALSE(program.empty());
    std::ofstream(folder.path() + "/data.bin") << "DATA";
    const HostRun run = runPlatformLauncher(folder, "-a " + program + " --start 0x30000008 -b 0x30000010 "
                                                    "--data data.bin@0x30000100 --dump dump.bin@0x30000100,4 --stat");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("of target instance \"IoT_Halvane_2400.se.cpu\" was hit at 0x30000010"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex("\nse\\.cpu +: +[0-9.]+ MIPS \\( +1 Inst\\)")))
        << run.output;
    std::ifstream dump(folder.path() + "/dump.bin");
    const std::string dumped((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dumped, "DATA") << run.output;
    EXPECT_EQ(run.output.find("multiple cores"), std::string::npos) << run.output;
}

// The cycle limit counts the cycles of the enclave's core, which boots the platform while
// the host's cores wait in reset: the run ends there by itself with status 0 and the
// statistics. With a CPI of 2 the cycles are twice the instructions. (The time limit only
// bounds a run that would not end.)
TEST(PlatformRun, ACycleLimitEndsTheRunAfterThatManyCyclesOfTheEnclavesCore)
{
    const Scratch folder("halvane-platform");
    const std::string spin = assembledProgram(folder, "spin", "        .org 0x30000000\nspin:   b spin\n");
    ASSERT_FALSE(spin.empty());
    std::ofstream(folder.path() + "/two.cpi") << "Defaults ISet=* Cpi=2.0\n";
    const struct
    {
        std::string arguments;
        const char* instructions;
    } cases[] = {{"--cyclelimit 1000", "1000"}, {"--cyclelimit 1000 --cpi-file two.cpi", "500"}};
    for (const auto& c : cases) {
        const HostRun run = runPlatformLauncher(folder, "-a se.cpu=" + spin + " --stat --timelimit 30 " + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(std::regex_search(run.output, std::regex(std::string("\nse\\.cpu +: +[0-9.]+ MIPS \\( +") +
                                                             c.instructions + " Inst\\)\n")))
            << c.arguments << "\n" << run.output;
    }
}

TEST(PlatformRun, MemoryWindowsOfSizesTheBoardDoesNotOfferAreRefused)
{
    const Scratch folder("halvane-platform");
    const HostRun run = runPlatformLauncher(folder, "-C board.xnvm_size=7 -C board.cvm_size=5 --simlimit 0.01");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("board.xnvm_size=7: not a supported size; the supported sizes (MB) are 4, 8, 16, 32, 64."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("board.cvm_size=5: not a supported size; the supported sizes (MB) are 4, 8, 16, 32."),
              std::string::npos)
        << run.output;
}

// The CPU time of process `pid` so far, user and system, in seconds.
double processSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long user = 0;
    unsigned long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoul(field);
        if (index == 15) {
            system = std::stoul(field);
            break;
        }
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The enclave waits for an interrupt that only outside input could bring; the rest of
// the platform is held or idle. The launcher then sleeps instead of racing through
// simulated time.
TEST(PlatformRun, ARunThatOnlyWaitsForOutsideInputSleeps)
{
    const Scratch folder("halvane-platform");
    const std::string program =
        assembledProgram(folder, "idle", "        .org 0x30000000\n        .entry wait\nwait:   wfi\n        b wait\n");
    ASSERT_FALSE(program.empty());
    const std::string pidFile = folder.path() + "/pid";
    const std::string log = folder.path() + "/log";
    // timeout passes the test's one SIGINT to the launcher alone (--foreground): without it,
    // it also signals its process group, and the launcher sees a second, ending signal.
    const std::string start = "cd " + folder.path() + " && (env -u DISPLAY PLINTOR_SINGLETON_REGISTRY=" +
                              buildPath("SINGLETON_REGISTRY") +
                              " timeout --foreground 120 " + buildPath("LAUNCHER_OF_PLATFORM") + " -a se.cpu=" +
                              program + " --stat > " + log +
                              " 2>&1 & echo $! > " + pidFile + ")";
    ASSERT_EQ(std::system(start.c_str()), 0);
    pid_t launcher = 0;
    std::ifstream(pidFile) >> launcher;
    ASSERT_GT(launcher, 0);
    // Running: on a loaded host the platform can take seconds from its terminals'
    // listening to its start.
    for (int tries = 0; tries < 600 && contentsOf(log).find("Simulation is started") == std::string::npos; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = processSeconds(launcher);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double after = processSeconds(launcher);
    std::system(("kill -INT " + std::to_string(launcher)).c_str());
    for (int tries = 0; tries < 200 && kill(launcher, 0) == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(before, 0) << contentsOf(log);
    EXPECT_LT((after - before) / 3.0, 0.05) << "share of one CPU while waiting\n" << contentsOf(log);
    // Simulated time followed the wall clock instead of leaping or running ahead of it,
    // though the terminals' threads keep waking the sleeping simulation thread.
    std::smatch simulated;
    const std::string output = contentsOf(log);
    ASSERT_TRUE(std::regex_search(output, simulated, std::regex("Simulated time +: ([0-9.]+)s"))) << output;
    const double wall = simulatedSpanSeconds(output);
    ASSERT_GT(wall, 1.0) << output;
    EXPECT_LT(std::stod(simulated[1].str()), wall * 1.1 + 0.2) << output;
}

}  // namespace
