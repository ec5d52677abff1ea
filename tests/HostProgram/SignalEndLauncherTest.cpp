// How a run of the real launcher ends by a signal: a save or a dump that fails after the
// signal ends it with status 1; a signal during a listing leaves the listing's file as it
// was; a second signal during a dump removes the dump's new file and says so; a signal
// the process was started to ignore stays ignored; and a second signal still writes the
// trace that the plug-in held in memory.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "FolderWatch.h"
#include "HostRun.h"
#include "TickProgram.h"

namespace signal_end_launcher {

// `words`, a space between each two.
std::string joinedWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}


const std::vector<std::string> Quiet = {"-C", "host.host_terminal_0.start_telnet=0", "-C",
                                        "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Whether process `pid` is stopped, waiting for the stop that a SIGSTOP sent it asks for;
// false when it ended first.
bool stoppedAt(int pid)
{
    for (;;) {
        const std::string status = contentsOf("/proc/" + std::to_string(pid) + "/stat");
        const size_t name = status.rfind(')');
        if (name == std::string::npos || name + 2 >= status.size())
            return false;
        const char state = status[name + 2];
        if (state == 'T')
            return true;
        if (state == 'Z' || state == 'X')
            return false;
        ::sched_yield();
    }
}

// The hidden new files beside `file` in `folder`, which a replacement writes.
std::vector<std::string> besides(const std::string& folder, const std::string& file)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name.rfind("." + file + ".", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// The launcher of the run in `folder`, stopped at `sign` (an event of `watch` whose name it
// accepts), which the stop follows closely: the process is found first. 0 when the sign
// never came or the run ended before it stopped.
int stoppedLauncher(const Scratch& folder, BackgroundLauncher& launcher, FolderWatch& watch,
                    const std::function<bool(const std::string&)>& sign)
{
    int pid = 0;
    while (pid <= 0 && launcher.running())
        pid = launcherIn(folder);
    if (pid <= 0 || !watch.waitFor(sign) || ::kill(pid, SIGSTOP) != 0)
        return 0;
    return stoppedAt(pid) ? pid : 0;
}

// Waits for the run's UART file to hold at least `bytes`: the core has run that far.
bool uartHolds(const Scratch& folder, FolderWatch& written, uintmax_t bytes)
{
    const std::string uart = folder.path() + "/uart.txt";
    return written.waitFor([&](const std::string& name) {
        std::error_code error;
        return name == "uart.txt" && std::filesystem::file_size(uart, error) >= bytes;
    });
}

// A run that simulates (its UART file grows) and then fails to write its save or its dump
// (the damage, done then, cannot be found before) is ended by SIGTERM: the failure ends it
// with status 1, as at any other end, not with the signal's 143.
TEST(SignalEndLauncher, ASaveOrDumpThatFailsAfterTheSignalEndsTheRunWithOne)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void(const std::string&)> damage;  // given the scratch folder
        std::string said;
    } cases[] = {
        {"a record's name taken by a folder", {"-s", "ck"},
         [](const std::string& at) { std::filesystem::create_directory(at + "/ck/IoT_Halvane_2400.se.cpu-root"); },
         "Error: cannot create checkpoint file: ck/IoT_Halvane_2400.se.cpu-root: Is a directory\n"},
        {"the dump's folder removed", {"--dump", "se.cpu=o/d.bin@0x30000000,64"},
         [](const std::string& at) { std::filesystem::remove_all(at + "/o"); },
         "Error: memory dump error: file 'o/d.bin' cannot be opened for writing: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch folder("halvane-signal-failed");
        const std::string tick = assembledProgram(folder, "tick", TickProgram);
        ASSERT_FALSE(tick.empty());
        std::filesystem::create_directory(folder.path() + "/ck");
        std::filesystem::create_directory(folder.path() + "/o");
        FolderWatch written(folder.path(), IN_MODIFY);
        BackgroundLauncher launcher(
            folder, quotedWords(joined({"-a", "se.cpu=" + tick, "-C", "se.uart0.out_file=uart.txt"},
                                       joined(c.arguments, Quiet))));
        ASSERT_TRUE(uartHolds(folder, written, 1)) << launcher.output();
        c.damage(folder.path());
        const int pid = launcherIn(folder);
        ASSERT_GT(pid, 0) << launcher.output();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(launcher.exitCode(), 1) << launcher.output();
        EXPECT_NE(launcher.output().find(c.said), std::string::npos) << launcher.output();
        EXPECT_EQ(launcher.output().find("the run ends by signal"), std::string::npos) << launcher.output();
    }
}

// Each listing into `-o out.txt`, which held "OLD": the run is stopped (SIGSTOP) at a sign
// that comes before the listing is made, signalled and resumed. The listings of the
// platform are stopped as its build ends (the parameter log is written then); the
// parameters' listing, made before the platform, as it reads its parameter file. The
// listing is given up, said so, and out.txt keeps "OLD" with nothing left beside it; the
// run ends by the signal.
TEST(SignalEndLauncher, ASignalDuringAListingLeavesItsFileAsItWas)
{
    const struct
    {
        const char* option;
        int signal;
        const char* sign;  // the file whose making or opening the stop follows (a new file of
                           // that name beside it too)
        std::string said;
    } cases[] = {
        {"--list-instances", SIGTERM, "params.txt",
         "Warning: list instance error: the listing was not written to out.txt"},
        {"--list-regs", SIGINT, "params.txt", "Warning: list register error: the listing was not written to out.txt"},
        {"--check-regs", SIGHUP, "params.txt", "Warning: list register error: the listing was not written to out.txt"},
        {"--list-memory", SIGTERM, "params.txt",
         "Warning: list memory error: the listing was not written to out.txt"},
        {"--list-params", SIGINT, "listed.params", "--list-params: the listing was not written to out.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Scratch folder("halvane-signal-listing");
        const std::string out = folder.path() + "/out.txt";
        std::ofstream(out) << "OLD\n";
        std::ofstream(folder.path() + "/listed.params") << "# no parameters\n";
        FolderWatch opened(folder.path(), IN_OPEN | IN_CREATE);
        BackgroundLauncher launcher(
            folder, quotedWords(joined({c.option, "-f", "listed.params", "-o", "out.txt"}, Quiet)),
            "PLINTOR_LOGPARAMS=1 PLINTOR_LOGPARAMS_FILE=params.txt");
        const int pid =
            stoppedLauncher(folder, launcher, opened, [&](const std::string& name) { return name.find(c.sign) != std::string::npos; });
        ASSERT_GT(pid, 0) << launcher.output();
        ::kill(pid, c.signal);
        ::kill(pid, SIGCONT);
        EXPECT_EQ(launcher.exitCode(), 128 + c.signal) << launcher.output();
        EXPECT_TRUE(contentsOf(out) == "OLD\n") << "out.txt holds " << contentsOf(out).size() << " bytes";
        EXPECT_EQ(besides(folder.path(), "out.txt"), std::vector<std::string>{});
        EXPECT_NE(launcher.output().find(c.said), std::string::npos) << launcher.output();
    }
}

// A run that exits and then dumps 16 MiB is stopped as the dump's new file appears beside
// its file; SIGINT and SIGTERM arrive while it is stopped (the first asks for the end under
// way, the second ends the process): the new file is removed, the file keeps what it held
// (or stays missing), and one line says that it was not written.
TEST(SignalEndLauncher, ASecondSignalDuringADumpLeavesNothingBesideItsFile)
{
    const struct
    {
        const char* name;
        bool held;  // o/d.bin held "OLD"
        std::string fate;
    } cases[] = {
        {"over a file", true, "; it keeps what it held before\n"},
        {"a new file", false, "; no such file was made\n"},
    };
    std::vector<std::string> late;  // the cases whose stop landed too late to show them
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch folder("halvane-signal-dump");
        const std::string exiting =
            assembledProgram(folder, "exit3", ".org 0x30000000\nmov r0, #3\nsvc #0\n");
        ASSERT_FALSE(exiting.empty());
        const std::string o = folder.path() + "/o";
        std::filesystem::create_directory(o);
        if (c.held)
            std::ofstream(o + "/d.bin") << "OLD";
        FolderWatch made(o, IN_CREATE);
        BackgroundLauncher launcher(
            folder, quotedWords(joined({"-a", "se.cpu=" + exiting, "--dump",
                                        "host.cluster0.cpu0=o/d.bin@0x80000000,0x1000000"},
                                       Quiet)));
        const int pid = stoppedLauncher(folder, launcher, made, [](const std::string& name) {
            return name.rfind(".d.bin.", 0) == 0;
        });
        ASSERT_GT(pid, 0) << launcher.output();
        const bool inTime = !besides(o, "d.bin").empty();
        ::kill(pid, SIGINT);
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        const int status = launcher.exitCode();
        const std::string output = launcher.output();
        EXPECT_EQ(besides(o, "d.bin"), std::vector<std::string>{});
        if (!inTime) {
            late.push_back(c.name);
            continue;
        }
        std::smatch received;
        ASSERT_TRUE(std::regex_search(output, received, std::regex("Simulation received signal ([0-9]+)\n")))
            << output;
        const std::string signal = received[1].str();
        EXPECT_EQ(status, 128 + std::stoi(signal)) << output;
        EXPECT_EQ(occurrences(output, "Error: o/d.bin was not written: interrupted by signal " + signal + c.fate), 1u)
            << output;
        EXPECT_EQ(std::filesystem::exists(o + "/d.bin"), c.held);
        if (c.held)
            EXPECT_EQ(contentsOf(o + "/d.bin"), "OLD");
    }
    if (!late.empty())
        GTEST_SKIP() << "stopped only once the dump was in place, not reached: " << joinedWords(late);
}

// A run started with the signal ignored (`trap '' INT; exec halvane …`, as a script's
// background job is) is stopped while it simulates, sent that signal and resumed: it goes
// on to its limit and ends with its own status, never stopping for the signal.
TEST(SignalEndLauncher, ASignalIgnoredAtTheStartStaysIgnored)
{
    const struct
    {
        const char* name;
        int signal;
    } cases[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch folder("halvane-signal-ignored");
        const std::string tick = assembledProgram(folder, "tick", TickProgram);
        ASSERT_FALSE(tick.empty());
        FolderWatch written(folder.path(), IN_MODIFY);
        BackgroundLauncher launcher(
            folder,
            quotedWords(joined({"-a", "se.cpu=" + tick, "-C", "se.uart0.out_file=uart.txt", "--simlimit", "0.2"},
                               Quiet)),
            "", LauncherBuild::Release, "sh -c 'trap \"\" " + std::string(c.name) + "; exec \"$@\"' sh");
        const int pid = stoppedLauncher(folder, launcher, written, [](const std::string& name) { return name == "uart.txt"; });
        if (pid <= 0) {
            EXPECT_EQ(launcher.exitCode(), 0) << launcher.output();
            GTEST_SKIP() << c.name << ": the run ended before it was stopped";
        }
        ::kill(pid, c.signal);
        ::kill(pid, SIGCONT);
        EXPECT_EQ(launcher.exitCode(), 0) << launcher.output();
        EXPECT_EQ(launcher.output().find("Stopping simulation"), std::string::npos) << launcher.output();
    }
}

// The instruction records of a trace, without the lines of the simulation's state.
std::string instructionLines(const std::string& trace)
{
    std::istringstream lines(trace);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" IT (") != std::string::npos)
            kept += line + "\n";
    return kept;
}

// The trace of the enclave core's first 200 instructions into a file, which the plug-in
// holds in memory until the run ends (far less than a block): a run that SIGINT and then
// SIGTERM end once the core is well past them (its UART file shows it) still leaves the
// whole trace in the file, as a run that ended by its limit does.
TEST(SignalEndLauncher, ASecondSignalWritesTheTraceThePlugInHeld)
{
    const Scratch folder("halvane-signal-trace");
    const std::string tick = assembledProgram(folder, "tick", TickProgram);
    ASSERT_FALSE(tick.empty());
    const std::string trace = "TRACE.libKorrinTrace.";
    const std::vector<std::string> traced =
        joined({"-a", "se.cpu=" + tick, "-C", "se.uart0.out_file=uart.txt", "--plugin",
                traceLibrary(LauncherBuild::Instrumented), "-C", trace + "trace-file=t.trace", "-C",
                trace + "trace-inst-stem=se.cpu", "-C", trace + "end-instruction-count=200", "-C",
                trace + "trace_core_registers=0", "-C", trace + "trace_loads_stores=0"},
               Quiet);
    const HostRun limited = runLauncher(folder, joined(traced, {"--simlimit", "0.001"}));
    ASSERT_EQ(limited.exitCode, 0) << limited.output;
    const std::string whole = instructionLines(contentsOf(folder.path() + "/t.trace"));
    ASSERT_NE(whole.find(" IT (199) "), std::string::npos) << whole;
    std::filesystem::remove(folder.path() + "/t.trace");

    FolderWatch written(folder.path(), IN_MODIFY);
    BackgroundLauncher launcher(folder, quotedWords(traced));
    // Some 2 characters for every 5 instructions: past the 200th by far.
    ASSERT_TRUE(uartHolds(folder, written, 400)) << launcher.output();
    const int pid = launcherIn(folder);
    ASSERT_GT(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(stoppedAt(pid)) << launcher.output();
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    const int status = launcher.exitCode();
    EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << launcher.output();
    EXPECT_NE(launcher.output().find("Simulation received signal"), std::string::npos) << launcher.output();
    EXPECT_EQ(instructionLines(contentsOf(folder.path() + "/t.trace")), whole);
}

}  // namespace signal_end_launcher
