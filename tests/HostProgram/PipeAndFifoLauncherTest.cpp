// The UART's and the trace's files through the real launcher, onto real pipes and FIFOs:
// a reader that goes away is a failed write of that output alone (the trace ends the run
// with status 1 and one line, the UART warns once and the run goes on), and the run still
// saves; a FIFO without a reader does not hold the run, says that it waits, and a limit or
// a first signal ends the run there; an output that cannot be opened says why; a file
// named by two outputs is refused, a file written at the end too; a terminal program the
// platform starts has SIGPIPE's default action; and a run that a second signal, a hang-up
// or a kill ends at its save has written all the UART's and the trace's text to its file,
// which the resumed run's text goes on from.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"
#include "TickProgram.h"
#include "support/TestPaths.h"

namespace pipe_and_fifo_launcher {

using halvane_test::buildPath;

const std::string Trace = "TRACE.libKorrinTrace";

// The tick program in `folder`, quiet; `arguments` follow.
std::string tickRun(const Scratch& folder, const std::string& arguments)
{
    return "-q " + tickProgramWords(folder, arguments);
}

std::string traced(const std::string& file, LauncherBuild build = LauncherBuild::Instrumented)
{
    return tracedInto(file, build);
}

struct PipedRun
{
    int status = -1;
    std::string errors;  // the launcher's standard error, and what the shell said
    std::string read;    // what the reader kept
};

// The launcher on `arguments` in `folder`, its standard output read by `reader` (a shell
// command whose output is kept); `before` runs first in the folder (readers of FIFOs).
PipedRun runInto(const Scratch& folder, const std::string& arguments, const std::string& reader,
                 const std::string& before = "")
{
    const std::string path = folder.path();
    const HostRun run = runHostCommand("cd " + path + " || exit 1; " + before + " { " +
                                       platformLauncherCommand(LauncherBuild::Instrumented) + " " + arguments +
                                       "; echo $? > status.txt; } | " + reader + " > read.txt; wait");
    PipedRun piped;
    piped.errors = run.output;
    piped.read = contentsOf(path + "/read.txt");
    const std::string status = contentsOf(path + "/status.txt");
    if (!status.empty())
        piped.status = std::stoi(status);
    return piped;
}

std::string makeFifo(const Scratch& folder, const std::string& name)
{
    const std::string path = folder.path() + "/" + name;
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

bool saved(const std::string& folder)
{
    return std::filesystem::is_regular_file(folder + "/checkpoint");
}

std::string brokenUart(const std::string& file)
{
    return "uart0: cannot write output file <" + file + ">: Broken pipe; nothing more is written to it\n";
}

std::string brokenTrace(const std::string& file)
{
    return "Error: plug-in error: " + Trace + ": Failed to write trace-file '" + file + "': Broken pipe\n";
}

// The reader stops after a few lines; the run goes on to its limit, saves and prints its
// statistics, on standard error, with an error: asked for on standard output, they did
// not reach it, and the run ends with status 1. The trace and the UART share standard
// output.
TEST(PipeAndFifoLauncher, AReaderThatGoesAwayStopsThatOutputAndTheRunStillSaves)
{
    struct Case
    {
        const char* name;
        std::string outputs;
        const char* reader;
        int status;
        std::string line;
    };
    for (const Case& c : {Case{"uart", "-C se.uart0.out_file=-", "head -n 3", 1, brokenUart("-")},
                          Case{"trace", "-C se.uart0.out_file=- " + traced("STDOUT"), "head -c 100", 1,
                               brokenTrace("STDOUT")}}) {
        const Scratch folder(std::string("halvane-pipe-") + c.name);
        const std::string ck = folder.path() + "/ck";
        std::filesystem::create_directory(ck);
        const PipedRun run = runInto(folder, tickRun(folder, c.outputs + " --simlimit 0.002 --stat -s ck"), c.reader);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.errors;
        EXPECT_EQ(occurrences(run.errors, c.line), 1u) << c.name << "\n" << run.errors;
        EXPECT_TRUE(saved(ck)) << c.name << "\n" << run.errors;
        EXPECT_FALSE(run.read.empty()) << c.name;
        // Standard output is gone: the statistics go to standard error, as the reports do.
        EXPECT_EQ(occurrences(run.errors, " statistics: "), 1u) << c.name << "\n" << run.errors;
        EXPECT_EQ(occurrences(run.errors, "Error: statistics error: Failed to write standard output: Broken pipe\n"), 1u)
            << c.name << "\n" << run.errors;
    }
}

// Each FIFO's reader takes the first bytes and leaves: both outputs are told once, the
// UART's reader got the start of its text, and the run saves.
TEST(PipeAndFifoLauncher, AFifoWhoseReaderLeavesStopsThatOutput)
{
    const Scratch folder("halvane-fifo-leaves");
    makeFifo(folder, "uart.fifo");
    makeFifo(folder, "trace.fifo");
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    const PipedRun run = runInto(
        folder, tickRun(folder, "-C se.uart0.out_file=uart.fifo " + traced("trace.fifo") + " --simlimit 0.002 -s ck"),
        "cat", "timeout 300 head -c 8 uart.fifo > uart.read & timeout 300 head -c 100 trace.fifo > /dev/null &");
    // The reports are on standard output, which stays open.
    const std::string said = run.errors + run.read;
    EXPECT_EQ(run.status, 1) << said;
    EXPECT_EQ(occurrences(said, brokenUart("uart.fifo")), 1u) << said;
    EXPECT_EQ(occurrences(said, brokenTrace("trace.fifo")), 1u) << said;
    EXPECT_EQ(contentsOf(folder.path() + "/uart.read"), "0\n1\n2\n3\n");
    EXPECT_TRUE(saved(ck)) << said;
}

// Nobody opens the UART's FIFO: even quiet, the run says that it waits, and the time limit
// ends it as it would any run (status 0); the text that found no reader is told.
TEST(PipeAndFifoLauncher, AFifoWithoutAReaderSaysItWaitsAndTheTimeLimitEndsTheRun)
{
    const Scratch folder("halvane-fifo-limit");
    makeFifo(folder, "uart.fifo");
    const HostRun run = runPlatformLauncher(folder, tickRun(folder, "-C se.uart0.out_file=uart.fifo --timelimit 1"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(occurrences(run.output, "uart0: waiting for a reader on FIFO 'uart.fifo'\n"), 1u) << run.output;
    EXPECT_EQ(occurrences(run.output, brokenUart("uart.fifo")), 1u) << run.output;
}

// The trace's FIFO has no reader; a first SIGINT ends the run as at any other time.
TEST(PipeAndFifoLauncher, AFifoWithoutAReaderGivesWayToAFirstSignal)
{
    const Scratch folder("halvane-fifo-signal");
    makeFifo(folder, "trace.fifo");
    BackgroundLauncher launcher(folder, tickRun(folder, traced("trace.fifo")));
    ASSERT_FALSE(launcher.waitFor(std::regex(Trace + ": waiting for a reader on FIFO 'trace.fifo'\n")).empty())
        << launcher.output();
    const int pid = launcher.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
    EXPECT_EQ(occurrences(launcher.output(), brokenTrace("trace.fifo")), 1u) << launcher.output();
}

// Each UART's file fails for its own reason, given as the system gives it.
TEST(PipeAndFifoLauncher, AnOutputThatCannotBeOpenedSaysWhy)
{
    const Scratch folder("halvane-open-cause");
    std::filesystem::create_directory(folder.path() + "/adir");
    const HostRun uarts = runPlatformLauncher(
        folder, tickRun(folder, "-C se.uart0.out_file=adir -C host.uart0.out_file=nope/x.txt --simlimit 0.0001"));
    EXPECT_EQ(uarts.exitCode, 1) << uarts.output;
    for (const std::string line : {"uart0: could not open output file <adir> for writing: Is a directory\n",
                                   "uart0: could not open output file <nope/x.txt> for writing: No such file or "
                                   "directory\n"})
        EXPECT_EQ(occurrences(uarts.output, line), 1u) << line << uarts.output;
    const HostRun trace = runPlatformLauncher(folder, tickRun(folder, traced("adir") + " --simlimit 0.0001"));
    EXPECT_EQ(trace.exitCode, 1) << trace.output;
    EXPECT_EQ(occurrences(trace.output,
                          "Error: plug-in error: " + Trace + ": Failed to open trace-file 'adir': Is a directory\n"),
              1u)
        << trace.output;
}

// The trace holds same.txt; a UART naming it through a link, and another by its name, are
// refused naming the file and its holder, and nothing is simulated.
TEST(PipeAndFifoLauncher, OneFileNamedByTwoOutputsIsRefused)
{
    const Scratch folder("halvane-same-file");
    std::filesystem::create_symlink("same.txt", folder.path() + "/link.txt");
    std::filesystem::create_directory(folder.path() + "/ck");
    const HostRun run = runPlatformLauncher(
        folder, tickRun(folder, traced("same.txt") + " -C se.uart0.out_file=link.txt -C host.uart0.out_file=same.txt "
                                                     "--simlimit 0.001 --stat -s ck"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // A run that never started saves nothing: a save of the platform as reset would stand
    // in the place of the folder's previous save. The refusals say why, with no other reason.
    EXPECT_EQ(run.output.find("Simulation is stopping"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Simulation is started"), std::string::npos) << run.output;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/ck"))
        EXPECT_EQ(entry.path().filename().string().rfind(".checkpoint.lock", 0), 0u) << entry.path();
    for (const char* name : {"link.txt", "same.txt"})
        EXPECT_EQ(occurrences(run.output, "uart0: could not open output file <" + std::string(name) +
                                              "> for writing: the file is written by " + Trace + " too\n"),
                  1u)
            << name << "\n" << run.output;
    EXPECT_NE(run.output.find("Simulated time                          : 0.000000s\n"), std::string::npos)
        << run.output;
}

std::string tracePlaceTaken(const std::string& file, const std::string& holder)
{
    return "Error: plug-in error: " + Trace + ": Failed to open trace-file '" + file + "': the file is written by " +
           holder + " too\n";
}

// The outputs that write their file only at the end (a dump, a listing's -o, the parameter
// log) claim it before the run: a UART, the event recorder, a flash image's save or the
// trace naming the same file, by its name, a hard link or a descriptor's name, is refused
// naming both, and nothing is simulated or dumped. Each file keeps what it held, or holds
// one output's text alone.
TEST(PipeAndFifoLauncher, AFileWrittenAtTheEndIsClaimedBeforeTheRun)
{
    const Scratch folder("halvane-claimed-file");
    for (const char* name : {"dump.txt", "log.txt", "list.txt", "t.txt"})
        std::ofstream(folder.path() + "/" + name) << "old";
    for (const char* link : {"dump", "list", "log"})
        std::filesystem::create_hard_link(folder.path() + "/" + link + ".txt",
                                          folder.path() + "/" + link + "-link.txt");
    const std::string dump = "--dump se.cpu=dump.txt@0x30000000,64";
    struct Case
    {
        const char* what;
        std::string arguments;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the platform's outputs against a dump and the parameter log",
         tickRun(folder, "-C se.uart0.out_file=dump-link.txt -C vis_dashboard.recorder.recordingFileName=dump.txt " +
                             dump + " -C host.uart0.out_file=log.txt -C board.flashloader0.fnameWrite=log-link.txt "
                                    "--list-set-params log.txt --simlimit 0.001"),
         {"uart0: could not open output file <dump-link.txt> for writing: the file is written by " + dump +
              " too\n",
          "recorder: recording file 'dump.txt' cannot be written: the file is written by " + dump +
              " too, disabling recording\n",
          "uart0: could not open output file <log.txt> for writing: the file is written by --list-set-params "
          "log.txt too\n",
          "FlashLoader: cannot save to file 'log-link.txt': the file is written by --list-set-params log.txt too\n"}},
        {"a UART against a listing by a hard link",
         tickRun(folder, "-C se.uart0.out_file=list-link.txt --list-instances -o list.txt"),
         {"uart0: could not open output file <list-link.txt> for writing: the file is written by -o list.txt "
          "too\n"}},
        {"the trace against a listing by name", tickRun(folder, traced("list.txt") + " --list-instances -o list.txt"),
         {tracePlaceTaken("list.txt", "-o list.txt")}},
        {"the trace against a dump by a descriptor's name",
         tickRun(folder, traced("t.txt") + " --dump se.cpu=/proc/self/fd/4@0x30000000,64 --simlimit 0.001 4>>t.txt"),
         {tracePlaceTaken("t.txt", "--dump se.cpu=/proc/self/fd/4@0x30000000,64")}},
        {"the trace against the parameter log by a hard link",
         tickRun(folder, traced("log-link.txt") + " --list-set-params log.txt --simlimit 0.001"),
         {tracePlaceTaken("log-link.txt", "--list-set-params log.txt")}},
    };
    for (const Case& c : cases) {
        const HostRun run = runPlatformLauncher(folder, c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.output;
        for (const std::string& line : c.lines)
            EXPECT_EQ(occurrences(run.output, line), 1u) << c.what << ": " << line << run.output;
    }
    // The refused outputs and the dumps of runs that never ran left their files alone; the
    // log and the listing hold themselves only.
    EXPECT_EQ(contentsOf(folder.path() + "/dump.txt"), "old");
    EXPECT_EQ(contentsOf(folder.path() + "/t.txt"), "old");
    EXPECT_EQ(contentsOf(folder.path() + "/log.txt").rfind("#*****", 0), 0u);
    EXPECT_EQ(contentsOf(folder.path() + "/list.txt").rfind("# Instances:\n", 0), 0u);
}

// A terminal program the platform starts gets SIGPIPE and SIGXFSZ as a shell gives them,
// not ignored as the launcher has them for its own outputs: a pipeline in it ends when its
// reader goes.
TEST(PipeAndFifoLauncher, ATerminalProgramStartsWithSigpipeNotIgnored)
{
    const Scratch folder("halvane-terminal-sigpipe");
    const std::string script = folder.path() + "/terminal.sh";
    std::ofstream(script) << "#!/bin/sh\ngrep SigIgn /proc/self/status > ignored.tmp && mv ignored.tmp ignored.txt\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_MOVED_TO), 0);
    const std::string program = assembledProgram(folder, "tick", TickProgram);
    BackgroundLauncher launcher(folder, "-q -a " + program + " -C disable_visualisation=1 -C "
                                        "se.secenc_terminal.terminal_command=\"'" + script + "' %port\"");
    pollfd moved{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&moved, 1, 4 * 60 * 1000), 1) << launcher.output();
    ::close(watch);
    const int pid = launcher.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
    const std::string line = contentsOf(folder.path() + "/ignored.txt");
    ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
    const unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
}

// A run ends at its limit and saves; it is stopped once the save's list is in place (at
// its open of the journal to remove it), and SIGINT and SIGTERM then end it by the second
// signal with the save whole, which it says. Its UART file, joined to what the resumed run
// writes, is the text of the same run never stopped, byte for byte: nothing buffered was
// lost at the signal.
TEST(PipeAndFifoLauncher, ARunEndedByASecondSignalHasWrittenTheUartsWholeText)
{
    const Scratch folder("halvane-signal-flush");
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    // The text the runs under test are held to, from the release build's launcher.
    const HostRun straight = runPlatformLauncher(
        folder, tickRun(folder, "-C se.uart0.out_file=straight.txt --simlimit 0.0008"), LauncherBuild::Release);
    ASSERT_EQ(straight.exitCode, 0) << straight.output;
    const std::string expected = contentsOf(folder.path() + "/straight.txt");
    ASSERT_GT(expected.size(), 2000u);

    save_launcher::ListRenamedIn listIn(ck);
    StoppedAtOpen stopped(ck, [&](const std::string&) { return listIn(); });
    if (!stopped.available())
        GTEST_SKIP() << HeldOpen::Unavailable;
    BackgroundLauncher launcher(folder, tickRun(folder, "-C se.uart0.out_file=killed.txt --simlimit 0.0004 -s ck"));
    const int pid = stopped.launcher();
    ASSERT_GT(pid, 0) << launcher.output();
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    const int status = launcher.exitCode();
    ASSERT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status << "\n" << launcher.output();
    EXPECT_EQ(occurrences(launcher.output(), "Checkpoint saved: ck holds this run's checkpoint, whole; the run ends "
                                             "by signal " + std::to_string(status - 128) + "\n"),
              1u)
        << launcher.output();

    const HostRun resumed =
        runPlatformLauncher(folder, tickRun(folder, "-C se.uart0.out_file=resumed.txt --simlimit 0.0004 -r ck"));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output;
    const std::string joined = contentsOf(folder.path() + "/killed.txt") + contentsOf(folder.path() + "/resumed.txt");
    EXPECT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(joined == expected) << "the same length, another text";
}

// A run ends at its limit and saves. A hang-up once its save's records are written, before
// they take their places (the run stopped at its first open of the journal, hung up and
// resumed), ends it by SIGHUP as SIGTERM would, once the save is whole, which it says; a
// SIGKILL once the list is in place ends it at once. Either way its UART file, joined to
// what the resumed run writes, is the text of the same run never stopped, byte for byte:
// every output is in its file before the list is.
TEST(PipeAndFifoLauncher, AHangUpOrAKillAtTheSaveLeavesTheUartsWholeText)
{
    const Scratch folder("halvane-signal-uart");
    // The texts the runs under test are held to come from the release build's launcher.
    const HostRun straight = runPlatformLauncher(
        folder, tickRun(folder, "-C se.uart0.out_file=straight.txt --simlimit 0.0008"), LauncherBuild::Release);
    ASSERT_EQ(straight.exitCode, 0) << straight.output;
    const std::string expected = contentsOf(folder.path() + "/straight.txt");
    ASSERT_GT(expected.size(), 2000u);
    // The trace of a run to the save point that ends by itself: a run killed once its
    // save's list is in place has written all of it but the last instruction's records,
    // which the trace emits only as it ends.
    const HostRun reference = runPlatformLauncher(
        folder, tickRun(folder, "--simlimit 0.0004 " + traced("reference-trace.txt", LauncherBuild::Release)),
        LauncherBuild::Release);
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    const std::string referenceTrace = contentsOf(folder.path() + "/reference-trace.txt");
    const struct
    {
        const char* name;
        int signal;
        bool atList;  // else once the records are written, the end then said
    } cases[] = {
        {"hang-up", SIGHUP, false},
        {"kill", SIGKILL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ck = folder.path() + "/ck-" + c.name;
        std::filesystem::create_directory(ck);
        save_launcher::ListRenamedIn listIn(ck);
        StoppedAtOpen stopped(ck, [&](const std::string& name) {
            return c.atList ? listIn() : name == ".checkpoint.journal";
        });
        if (!stopped.available())
            GTEST_SKIP() << HeldOpen::Unavailable;
        // Not quiet: the hang-up's save is said as information.
        BackgroundLauncher launcher(
            folder, tickRun(folder, "-C se.uart0.out_file=killed.txt --simlimit 0.0004 -s " + ck +
                                        (c.atList ? " " + traced("killed-trace.txt") : ""))
                        .substr(3));
        const int pid = stopped.launcher();
        ASSERT_GT(pid, 0) << launcher.output();
        ::kill(pid, c.signal);
        ::kill(pid, SIGCONT);
        EXPECT_EQ(launcher.exitCode(), 128 + c.signal) << launcher.output();
        if (!c.atList) {
            EXPECT_EQ(occurrences(launcher.output(), "Checkpoint saved: " + ck + " holds this run's checkpoint, "
                                                     "whole; the run ends by signal 1\n"),
                      1u)
                << launcher.output();
        } else {
            const std::string killedTrace = contentsOf(folder.path() + "/killed-trace.txt");
            ASSERT_FALSE(killedTrace.empty());
            EXPECT_EQ(referenceTrace.compare(0, killedTrace.size(), killedTrace), 0);
            const std::string unwritten = referenceTrace.substr(std::min(killedTrace.size(), referenceTrace.size()));
            EXPECT_LE(std::count(unwritten.begin(), unwritten.end(), '\n'), 2) << unwritten;
        }

        // The resume only reads the save back, as the run ended by a second signal does
        // under the sanitizers: the release build's launcher.
        const HostRun resumed = runPlatformLauncher(
            folder, tickRun(folder, "-C se.uart0.out_file=resumed.txt --simlimit 0.0004 -r " + ck),
            LauncherBuild::Release);
        ASSERT_EQ(resumed.exitCode, 0) << resumed.output;
        const std::string joined =
            contentsOf(folder.path() + "/killed.txt") + contentsOf(folder.path() + "/resumed.txt");
        EXPECT_EQ(joined.size(), expected.size());
        EXPECT_TRUE(joined == expected) << "the same length, another text";
    }
}

}  // namespace pipe_and_fifo_launcher
