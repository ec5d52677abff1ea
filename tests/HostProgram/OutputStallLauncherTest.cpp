// Outputs whose reader takes nothing, through the real launcher: a UART's FIFO that its
// reader holds open without reading, the trace on standard output into a pipe whose
// reader is stopped, a listing's -o onto such a FIFO. Once the pipe is full, a first
// SIGTERM ends each run as it ends any other (the launcher runs under `timeout 300`, so a
// run the output held would end with 124): the run that simulated saves a whole checkpoint,
// says so and resumes from it, and the text its reader did not take is told in one line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "BackgroundLauncher.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "TickProgram.h"

namespace output_stall_launcher {

const std::string Trace = "TRACE.libKorrinTrace";

// The tick program in `folder`, without terminals or window; `arguments` follow.
std::string tickRun(const Scratch& folder, const std::string& arguments)
{
    const std::string program = assembledProgram(folder, "tick", TickProgram);
    EXPECT_FALSE(program.empty());
    return "-a " + program + " -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1 " + arguments;
}

// The read end of a FIFO made in `folder`, held open and never read: a reader that takes
// nothing. -1 when it could not be made.
int fifoNobodyReads(const Scratch& folder, const std::string& name)
{
    const std::string path = folder.path() + "/" + name;
    if (::mkfifo(path.c_str(), 0600) != 0)
        return -1;
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Waits until the pipe or FIFO `path` names takes no more, its writer then waiting for
// room, or until `run` ended; whether it filled. Seen through a writer of the test's own
// that writes nothing.
bool pipeFills(const std::string& path, std::future<HostRun>& run)
{
    const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    for (bool full = false; probe >= 0;) {
        pollfd room{probe, POLLOUT, 0};
        full = ::poll(&room, 1, 0) == 0;
        if (full || run.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
            ::close(probe);
            return full;
        }
    }
    return false;
}

std::string savedLine(const std::string& folder)
{
    return "Checkpoint saved: " + folder + " holds this run's checkpoint, whole; the run ends by signal 15\n";
}

// The run resumed from `ck` for a moment more ends as a run does.
void expectResumes(const Scratch& folder, const std::string& ck)
{
    const HostRun resumed =
        runPlatformLauncher(folder, tickRun(folder, "-q -C se.uart0.out_file=resumed.txt --simlimit 0.0004 -r " + ck));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
    EXPECT_FALSE(contentsOf(folder.path() + "/resumed.txt").empty());
}

// The launcher on `arguments` in `folder`, writing to the FIFO `fifo` made there, whose
// reader (the test) holds it open and takes nothing; once the FIFO takes no more, a
// SIGTERM. Its status and what it said: status -1 where it ended before the FIFO filled.
HostRun endedWhileAFifoIsFull(const Scratch& folder, const std::string& fifo, const std::string& arguments,
                              LauncherBuild build)
{
    const int reader = fifoNobodyReads(folder, fifo);
    EXPECT_GE(reader, 0) << fifo;
    const PidFile launcher;
    const std::string command = "cd " + folder.path() + " && " + platformLauncherCommand(build, "", launcher.wrapper()) +
                                " " + tickRun(folder, arguments) + " > launcher.out 2>&1";
    std::future<HostRun> run = std::async(std::launch::async, [command] { return runHostCommand(command); });
    const int pid = pipeFills(folder.path() + "/" + fifo, run) ? launcher.launcher(run) : 0;
    const bool signalled = pid > 0 && ::kill(pid, SIGTERM) == 0;
    HostRun ended = run.get();
    if (!signalled)
        ended.exitCode = -1;
    ::close(reader);
    ended.output = contentsOf(folder.path() + "/launcher.out");
    return ended;
}

// The UART writes into a FIFO whose reader takes nothing: the run is held in its write
// until SIGTERM, which ends it by the signal, saved, with the text left untold in one line.
TEST(OutputStallLauncher, AUartOnAFifoNobodyReadsEndsAtAFirstSignal)
{
    const Scratch folder("halvane-stall-uart");
    std::filesystem::create_directory(folder.path() + "/ck");
    const HostRun run =
        endedWhileAFifoIsFull(folder, "uart.fifo", "-C se.uart0.out_file=uart.fifo -s ck", LauncherBuild::Instrumented);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.output;
    EXPECT_EQ(occurrences(run.output, savedLine("ck")), 1u) << run.output;
    EXPECT_EQ(occurrences(run.output, " not taken by the reader of uart.fifo\n"), 1u) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex("Warning: IoT_Halvane_2400: uart0: [0-9]+ (bytes|KiB|MiB) "
                                                         "not taken by the reader of uart.fifo\n")))
        << run.output;
    expectResumes(folder, "ck");
}

// The trace writes to standard output, a pipe whose reader stopped before it read a byte:
// SIGTERM ends the run, saved; the reports that standard output no longer takes, and what
// its reader did not take, go to standard error.
TEST(OutputStallLauncher, TheTraceOnAPipeWhoseReaderIsStoppedEndsAtAFirstSignal)
{
    const Scratch folder("halvane-stall-trace");
    std::filesystem::create_directory(folder.path() + "/ck");
    // The reader writes its pid before it stops.
    const PidFile launcher, reader;
    const std::string command =
        "cd " + folder.path() + " && { " +
        platformLauncherCommand(LauncherBuild::Instrumented, "", launcher.wrapper()) + " " +
        tickRun(folder, "--plugin " + traceLibrary(LauncherBuild::Instrumented) + " -C " + Trace +
                            ".trace-file=STDOUT -s ck") +
        " 2> launcher.err; echo $? > status.txt; } | sh -c 'echo $$ > \"$0\"; kill -STOP $$; exec cat > /dev/null' " +
        reader.path();
    std::future<HostRun> run = std::async(std::launch::async, [command] { return runHostCommand(command); });
    int stopped = 0;
    for (; stopped == 0 || processState(stopped) != 'T'; stopped = reader.written())
        ASSERT_NE(run.wait_for(std::chrono::milliseconds(20)), std::future_status::ready) << run.get().output;
    ASSERT_TRUE(pipeFills("/proc/" + std::to_string(stopped) + "/fd/0", run))
        << contentsOf(folder.path() + "/launcher.err");
    const int pid = launcher.launcher(run);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // The status is written once the launcher ended; the reader is let go then.
    const std::string status = folder.path() + "/status.txt";
    while (contentsOf(status).empty())
        ASSERT_NE(run.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
    ::kill(stopped, SIGCONT);
    run.get();
    EXPECT_EQ(contentsOf(status), std::to_string(128 + SIGTERM) + "\n");
    const std::string said = contentsOf(folder.path() + "/launcher.err");
    EXPECT_EQ(occurrences(said, savedLine("ck")), 1u) << said;
    EXPECT_EQ(occurrences(said, " not taken by the reader of standard output\n"), 1u) << said;
    expectResumes(folder, "ck");
}

// A listing onto a FIFO whose reader takes nothing: SIGTERM ends the listing run by the
// signal, the text not taken told.
TEST(OutputStallLauncher, AListingOntoAFifoNobodyReadsEndsAtASignal)
{
    const Scratch folder("halvane-stall-listing");
    const HostRun run = endedWhileAFifoIsFull(folder, "regs.fifo", "--list-regs -o regs.fifo", LauncherBuild::Release);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.output;
    EXPECT_EQ(occurrences(run.output, " not taken by the reader of regs.fifo\n"), 1u) << run.output;
}

}  // namespace output_stall_launcher
