// How a run of the real launcher ends by a signal: a save or a dump that fails after the
// signal ends it with status 1; a signal during a listing leaves the listing's file as it
// was; a second signal during a dump removes the dump's new file and says so; a signal
// the process was started to ignore stays ignored; a second signal still writes the
// trace that the plug-in held in memory, and ends at once a run whose save waits for
// standard output's reader, saying what became of the save; a SIGTERM that comes after a
// hang-up, as the save's fate is said, changes neither the line nor the status.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "FolderWatch.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "PendingSignals.h"
#include "TickProgram.h"
#include "support/ReadUntil.h"

namespace signal_end_launcher {

const std::vector<std::string> Quiet = {"-C", "host.host_terminal_0.start_telnet=0", "-C",
                                        "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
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
        const int pid = launcher.pid();
        ASSERT_GT(pid, 0) << launcher.output();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(launcher.exitCode(), 1) << launcher.output();
        EXPECT_NE(launcher.output().find(c.said), std::string::npos) << launcher.output();
        EXPECT_EQ(launcher.output().find("the run ends by signal"), std::string::npos) << launcher.output();
    }
}

// Each listing into `-o out.txt`, which held "OLD": the run is stopped (SIGSTOP) at an open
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
        const char* sign;  // the file at whose making or opening the run stops (a new file of
                           // that name beside it too)
        std::string said;
        // The engine's listings give up their file at one place, which the instance listing
        // and the register check reach under the sanitizers; the register and memory
        // listings, printed under them in FullDeviceLauncher, start the release build.
        LauncherBuild build;
    } cases[] = {
        {"--list-instances", SIGTERM, "params.txt",
         "Warning: list instance error: the listing was not written to out.txt", LauncherBuild::Instrumented},
        {"--list-regs", SIGINT, "params.txt", "Warning: list register error: the listing was not written to out.txt",
         LauncherBuild::Release},
        {"--check-regs", SIGHUP, "params.txt", "Warning: list register error: the listing was not written to out.txt",
         LauncherBuild::Instrumented},
        {"--list-memory", SIGTERM, "params.txt", "Warning: list memory error: the listing was not written to out.txt",
         LauncherBuild::Release},
        {"--list-params", SIGINT, "listed.params", "--list-params: the listing was not written to out.txt",
         LauncherBuild::Instrumented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Scratch folder("halvane-signal-listing");
        const std::string out = folder.path() + "/out.txt";
        std::ofstream(out) << "OLD\n";
        std::ofstream(folder.path() + "/listed.params") << "# no parameters\n";
        StoppedAtOpen stop(folder.path(),
                           [&](const std::string& name) { return name.find(c.sign) != std::string::npos; });
        if (!stop.available())
            GTEST_SKIP() << HeldOpen::Unavailable;
        BackgroundLauncher launcher(
            folder, quotedWords(joined({c.option, "-f", "listed.params", "-o", "out.txt"}, Quiet)),
            "PLINTOR_LOGPARAMS=1 PLINTOR_LOGPARAMS_FILE=params.txt", c.build);
        const int pid = stop.launcher();
        ASSERT_GT(pid, 0) << launcher.output();
        ::kill(pid, c.signal);
        ::kill(pid, SIGCONT);
        EXPECT_EQ(launcher.exitCode(), 128 + c.signal) << launcher.output();
        EXPECT_TRUE(contentsOf(out) == "OLD\n") << "out.txt holds " << contentsOf(out).size() << " bytes";
        EXPECT_EQ(besides(folder.path(), "out.txt"), std::vector<std::string>{});
        EXPECT_NE(launcher.output().find(c.said), std::string::npos) << launcher.output();
    }
}

// A run that exits and then dumps 16 MiB is stopped as it makes the dump's new file beside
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
        StoppedAtOpen stop(o, [](const std::string& name) { return name.rfind(".d.bin.", 0) == 0; });
        if (!stop.available())
            GTEST_SKIP() << HeldOpen::Unavailable;
        BackgroundLauncher launcher(
            folder, quotedWords(joined({"-a", "se.cpu=" + exiting, "--dump",
                                        "host.cluster0.cpu0=o/d.bin@0x80000000,0x1000000"},
                                       Quiet)));
        const int pid = stop.launcher();
        ASSERT_GT(pid, 0) << launcher.output();
        ASSERT_EQ(besides(o, "d.bin").size(), 1u);
        ::kill(pid, SIGINT);
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        const int status = launcher.exitCode();
        const std::string output = launcher.output();
        EXPECT_EQ(besides(o, "d.bin"), std::vector<std::string>{});
        std::smatch received;
        ASSERT_TRUE(std::regex_search(output, received, std::regex("Simulation received signal ([0-9]+)\n")))
            << output;
        const std::string signal = received[1].str();
        EXPECT_EQ(status, 128 + std::stoi(signal)) << output;
        EXPECT_EQ(occurrences(output, "Error: o/d.bin was not written: interrupted by signal " + signal + c.fate), 1u)
            << output;
        EXPECT_EQ(std::filesystem::exists(o + "/d.bin"), c.held);
        if (c.held) {
            EXPECT_EQ(contentsOf(o + "/d.bin"), "OLD");
        }
    }
}

// A run started with the signal ignored (`trap '' INT; exec halvane …`, as a script's
// background job is) is stopped as it opens its UART's file, its handlers long installed,
// sent that signal and resumed: it goes on to its limit and ends with its own status,
// never stopping for the signal.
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
        StoppedAtOpen stop(folder.path(), [](const std::string& name) { return name == "uart.txt"; });
        if (!stop.available())
            GTEST_SKIP() << HeldOpen::Unavailable;
        BackgroundLauncher launcher(
            folder,
            quotedWords(joined({"-a", "se.cpu=" + tick, "-C", "se.uart0.out_file=uart.txt", "--simlimit", "0.2"},
                               Quiet)),
            "", LauncherBuild::Release, "sh -c 'trap \"\" " + std::string(c.name) + "; exec \"$@\"' sh");
        const int pid = stop.launcher();
        ASSERT_GT(pid, 0) << launcher.output();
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
    const auto traced = [&](LauncherBuild build) {
        return joined({"-a", "se.cpu=" + tick, "-C", "se.uart0.out_file=uart.txt", "--plugin", traceLibrary(build),
                       "-C", trace + "trace-file=t.trace", "-C", trace + "trace-inst-stem=se.cpu", "-C",
                       trace + "end-instruction-count=200", "-C", trace + "trace_core_registers=0", "-C",
                       trace + "trace_loads_stores=0"},
                      Quiet);
    };
    // The whole trace the signalled run is held to.
    const HostRun limited =
        runLauncher(folder, joined(traced(LauncherBuild::Release), {"--simlimit", "0.001"}), LauncherBuild::Release);
    ASSERT_EQ(limited.exitCode, 0) << limited.output;
    const std::string whole = instructionLines(contentsOf(folder.path() + "/t.trace"));
    ASSERT_NE(whole.find(" IT (199) "), std::string::npos) << whole;
    std::filesystem::remove(folder.path() + "/t.trace");

    FolderWatch written(folder.path(), IN_MODIFY);
    BackgroundLauncher launcher(folder, quotedWords(traced(LauncherBuild::Instrumented)));
    // Some 2 characters for every 5 instructions: past the 200th by far.
    ASSERT_TRUE(uartHolds(folder, written, 400)) << launcher.output();
    const int pid = launcher.pid();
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

// Prints one line on the enclave's UART and then runs in place for ever.
const char* const LineThenLoop = R"(        .org 0x30000000
start:  mov r1, #0x50090000
        mov r2, #0x301
        st4 r2, [r1, #0x30]
        mov r3, #0x41
        st4 r3, [r1]
        mov r3, #0x0A
        st4 r3, [r1]
loop:   b loop
)";

// A pipe whose reader (this test) takes nothing: the run's standard output. Its write end
// is named for the shell by `path`.
struct UnreadPipe
{
    int ends[2] = {-1, -1};
    UnreadPipe() { (void)!::pipe2(ends, O_CLOEXEC | O_NONBLOCK); }
    // Fills it, through a description of the test's own that does not block.
    void fill() const
    {
        const std::string block(4096, 'x');
        while (::write(ends[1], block.data(), block.size()) > 0) {
        }
    }
    ~UnreadPipe()
    {
        for (const int end : ends)
            if (end >= 0)
                ::close(end);
    }
    std::string path() const { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(ends[1]); }
};

// Every entry of the save folder `ck` with its content, the hold file (which names the last
// run that held the folder) aside.
std::map<std::string, std::string> savedIn(const std::string& ck)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(ck))
        if (entry.path().filename() != ".checkpoint.lock")
            files[entry.path().filename()] = entry.is_directory() ? "(folder)" : contentsOf(entry.path());
    return files;
}

// Standard output a pipe whose reader takes nothing, filled once the core runs: the first
// signal's "Stopping simulation..." waits for that reader until the end's deadline, two
// seconds after the first SIGTERM, and the run's save comes only after it. A second SIGTERM
// half a second after the first ends the run at once, by the signal, saying on standard
// error what became of the save due: given up before it began, the folder keeping the save
// it held. (A second signal while a save waits is SaveFolderHoldLauncher's.)
TEST(SignalEndLauncher, ASecondSignalEndsARunWhoseEndWaitsForStandardOutputAtOnce)
{
    const Scratch folder("halvane-signal-waiting-save");
    const std::string program = assembledProgram(folder, "line", LineThenLoop);
    const std::string exiting = assembledProgram(folder, "exit3", ".org 0x30000000\nmov r0, #3\nsvc #0\n");
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(exiting.empty());
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    const HostRun saved = runLauncher(folder, joined({"-a", "se.cpu=" + exiting, "-s", "ck"}, Quiet), LauncherBuild::Release);
    ASSERT_EQ(saved.exitCode, 3) << saved.output;
    const std::map<std::string, std::string> before = savedIn(ck);

    const UnreadPipe out;
    ASSERT_GE(out.ends[1], 0);
    const std::string trace = "TRACE.libKorrinTrace.";
    const PidFile launcher;
    const std::string command =
        "cd " + folder.path() + " && " + platformLauncherCommand(LauncherBuild::Instrumented, "", launcher.wrapper()) +
        " " +
        quotedWords(joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-", "-s", "ck", "--plugin",
                            traceLibrary(LauncherBuild::Instrumented), "-C", trace + "trace-file=t.trace", "-C",
                            trace + "trace-inst-stem=se.cpu", "-C", trace + "trace_core_registers=0", "-C",
                            trace + "trace_loads_stores=0", "-C", trace + "end-instruction-count=20000"},
                           Quiet)) +
        " > " + out.path() + " 2> launcher.err";
    FolderWatch traced(folder.path(), IN_MODIFY);
    std::future<HostRun> run = std::async(std::launch::async, [command] { return runHostCommand(command); });
    const std::string err = folder.path() + "/launcher.err";
    // The trace's first block written: the core runs.
    ASSERT_TRUE(traced.waitFor([&](const std::string& name) {
        std::error_code error;
        return name == "t.trace" && std::filesystem::file_size(folder.path() + "/t.trace", error) >= 64 * 1024;
    })) << contentsOf(err);
    const int pid = launcher.launcher(run);
    ASSERT_GT(pid, 0) << contentsOf(err);
    out.fill();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Two that wait together would be one, and so would two within the run's window of the
    // first. Its sign, "Stopping simulation...", waits in the pipe: the window is counted
    // from the signal taken, with one window more for its handler to read its clock.
    ASSERT_TRUE(signalTaken(pid, SIGTERM, std::chrono::seconds(30))) << contentsOf(err);
    pastTheFirstAsk(std::chrono::steady_clock::now() + fab::OneAskWindow);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto second = std::chrono::steady_clock::now();
    const int status = run.get().exitCode;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - second).count();
    const std::string said = contentsOf(err);
    EXPECT_EQ(status, 128 + SIGTERM) << said;
    EXPECT_LT(seconds, 1.0) << "the first signal's deadline is two seconds after it\n" << said;
    const std::string givenUp =
        "Error: Checkpoint save did not complete: interrupted by signal 15; ck keeps the checkpoint it held before\n";
    EXPECT_EQ(occurrences(said, givenUp), 1u) << said;
    EXPECT_EQ(savedIn(ck), before);
}

// The system call thread `tid` of process `pid` waits in now, as /proc tells it; -1 when
// it runs or is gone.
long callWaitedIn(int pid, int tid)
{
    long call = -1;
    std::istringstream(contentsOf("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall")) >>
        call;
    return call;
}

// A run saving into ck, its UART in a file and its standard output a pipe, is hung up. As
// it stops, the test fills the pipe, so that the end's next line, the save's fate, waits
// there for its reader: once the save is whole and the process's main thread waits to
// write, a SIGTERM comes, which is no second ask (the hang-up was none). The pipe then read,
// the line says the run ends by signal 1, and it does (129), its save whole.
TEST(SignalEndLauncher, ASigtermAsTheFateOfAHangUpsSaveIsSaidChangesNeitherLineNorStatus)
{
    constexpr int Tries = 3;
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        const Scratch folder("halvane-signal-fate");
        const std::string tick = assembledProgram(folder, "tick", TickProgram);
        ASSERT_FALSE(tick.empty());
        std::filesystem::create_directory(folder.path() + "/ck");
        const UnreadPipe out;
        ASSERT_GE(out.ends[1], 0);
        const PidFile launcher;
        const std::string command =
            "cd " + folder.path() + " && " +
            platformLauncherCommand(LauncherBuild::Instrumented, "", launcher.wrapper()) + " " +
            quotedWords(joined({"-a", "se.cpu=" + tick, "-C", "se.uart0.out_file=uart.txt", "-s", "ck"}, Quiet)) +
            " > " + out.path() + " 2> launcher.err";
        FolderWatch written(folder.path(), IN_MODIFY);
        std::future<HostRun> run = std::async(std::launch::async, [command] { return runHostCommand(command); });
        const std::string err = folder.path() + "/launcher.err";
        ASSERT_TRUE(uartHolds(folder, written, 1)) << contentsOf(err);
        const int pid = launcher.launcher(run);
        ASSERT_GT(pid, 0) << contentsOf(err);
        std::string shown;
        ASSERT_EQ(::kill(pid, SIGHUP), 0);
        ASSERT_TRUE(halvane_test::readUntilShown(out.ends[0], shown, "Stopping simulation...\n\n",
                                                 std::chrono::seconds(60)))
            << shown << contentsOf(err);
        out.fill();
        // Until the save is whole and the exit waits for the pipe's reader, or the run ended.
        const auto waitsToSay = [&] {
            const long call = callWaitedIn(pid, pid);
            return std::filesystem::exists(folder.path() + "/ck/checkpoint") && (call == SYS_poll || call == SYS_ppoll);
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!waitsToSay() && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until) {
        }
        const bool held = waitsToSay();
        if (held) {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            EXPECT_TRUE(signalTaken(pid, SIGTERM, std::chrono::seconds(30)));
        }
        // Read until the run ends, and what it left in the pipe after.
        std::string rest;
        char part[65536];
        for (bool ended = false; !ended;) {
            ended = run.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
            for (ssize_t size; (size = ::read(out.ends[0], part, sizeof part)) > 0;)
                rest.append(part, size_t(size));
        }
        const int status = run.get().exitCode;
        // The test's filling aside.
        rest.erase(std::remove(rest.begin(), rest.end(), 'x'), rest.end());
        const std::string said = shown + rest + contentsOf(err);
        // The end's deadline, two seconds after the hang-up, came before the save was whole.
        if (!held) {
            std::printf("try %d: the run ended before its fate line could be held\n", attempt);
            continue;
        }
        EXPECT_EQ(status, 128 + SIGHUP) << said;
        EXPECT_NE(said.find("Checkpoint saved: ck holds this run's checkpoint, whole; the run ends by signal 1\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("the run ends by signal 15"), std::string::npos) << said;
        const HostRun resumed = runLauncher(folder, joined({"-a", "se.cpu=" + tick, "-r", "ck", "--timelimit", "1"},
                                                           Quiet), LauncherBuild::Release);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
        return;
    }
    GTEST_SKIP() << "in " << Tries << " tries the run never waited to say its fate before the end's deadline";
}

}  // namespace signal_end_launcher
