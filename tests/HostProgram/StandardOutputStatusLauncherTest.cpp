// The run's status where standard output stops, through the release launcher: what the
// user asked to have written there (the statistics, a dump named /dev/stdout) fails the
// run once standard output failed (a full device of the test's own) or was given up at
// the end's deadline (a FIFO its reader holds open and never reads), also where its lines
// went on to standard error; an output with nothing to write (a plug-in nobody enabled)
// never fails because the stream did; and standard descriptors closed at the start end
// the run as /dev/null would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>

#include "BackgroundLauncher.h"
#include "HostRun.h"
#include "TickProgram.h"

namespace standard_output_status_launcher {

// Lines of 99 characters and a line end, over and over, on the enclave's UART: the block
// standard output holds as its reader leaves all but never ends on a line's end, so the
// start of a line stays held after the failure.
const char* const LongLinesProgram = R"(        .org 0x30000000
start:  mov r1, #0x50090000
        mov r2, #0x301
        st4 r2, [r1, #0x30]
        mov r4, #0x0A
        mov r5, #0x78
line:   mov r3, #0
char:   st4 r5, [r1]
        add r3, r3, #1
        cmp r3, #99
        bne char
        st4 r4, [r1]
        b line
)";

// The release launcher in `folder` on `words`, its descriptors as `redirections` set them
// (words for the shell), standard error and, where not redirected, standard output
// collected; "status=N" ends the output.
HostRun runWith(const Scratch& folder, const std::string& words, const std::string& redirections,
               const std::string& wrapper = "")
{
    return runHostCommand("cd " + folder.path() + " && " +
                          platformLauncherCommand(LauncherBuild::Release, "", wrapper) + " -q " + words + " " +
                          redirections + "; echo status=$?");
}

// A character device that takes no byte ("No space left on device"), in `folder`; empty
// when this process may not make one.
std::string fullDevice(const Scratch& folder)
{
    const std::string path = folder.path() + "/full";
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0 ? path : "";
}

// A FIFO in `folder` and its read end, held open and never read: a reader that takes
// nothing. The end is -1 when it could not be made.
struct UnreadFifo
{
    UnreadFifo(const Scratch& folder, const std::string& name) : path(folder.path() + "/" + name)
    {
        if (::mkfifo(path.c_str(), 0600) == 0)
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~UnreadFifo()
    {
        if (reader >= 0)
            ::close(reader);
    }
    UnreadFifo(const UnreadFifo&) = delete;
    UnreadFifo& operator=(const UnreadFifo&) = delete;

    std::string path;
    int reader = -1;
};

// Standard output stops before the text asked for is written, or as it is: the run says
// why, on standard error, and ends with status 1 though a limit ended it. The statistics
// still reach standard error; a dump's lost bytes are counted.
TEST(StandardOutputStatusLauncher, WhatWasAskedForOntoAStoppedStandardOutputEndsTheRunWithStatus1)
{
    const Scratch folder("halvane-stdout-status");
    const std::string full = fullDevice(folder);
    if (full.empty())
        GTEST_SKIP() << "this process may not make a device node";
    const UnreadFifo statistics(folder, "statistics.fifo");
    const UnreadFifo dump(folder, "dump.fifo");
    ASSERT_GE(statistics.reader, 0);
    ASSERT_GE(dump.reader, 0);
    const struct
    {
        std::string words;
        std::string output;
        std::string error;  // a pattern of the error's line
        bool statistics;
    } cases[] = {
        {"--simlimit 0.0002 --stat", full,
         "Error: statistics error: Failed to write standard output: No space left on device\n", true},
        // The UART fills the pipe; at the limit's deadline standard output is given up.
        {"-C se.uart0.out_file=- --timelimit 1 --stat", statistics.path,
         "Error: statistics error: Failed to write standard output: it was given up at the end's deadline\n", true},
        {"--timelimit 0 --dump se.cpu=/dev/stdout@0x30000000,0x100000", dump.path,
         "Error: memory dump error: Failed to write memory dump to file '/dev/stdout': it was given up at the end's "
         "deadline: [0-9]+ KiB not taken by the reader of standard output\n",
         false},
    };
    for (const auto& c : cases) {
        const HostRun run = runWith(folder, tickProgramWords(folder, c.words), "> " + c.output);
        EXPECT_NE(run.output.find("status=1\n"), std::string::npos) << c.words << "\n" << run.output;
        EXPECT_TRUE(std::regex_search(run.output, std::regex(c.error))) << c.words << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "Error: "), 1u) << c.words << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "IoT_Halvane_2400 statistics: "), c.statistics ? 1u : 0u)
            << c.words << "\n" << run.output;
    }
}

// The UART fills standard output's pipe, which its reader never reads, and a SIGTERM ends
// the run: at the end's deadline standard output is given up, and the dump onto it is
// not written, which ends the run with status 1, not by the signal.
TEST(StandardOutputStatusLauncher, ADumpOntoAStandardOutputGivenUpAfterASignalEndsTheRunWithStatus1)
{
    const Scratch folder("halvane-stdout-dump-signal");
    const UnreadFifo fifo(folder, "out.fifo");
    ASSERT_GE(fifo.reader, 0);
    const PidFile launcher;
    auto run = std::async(std::launch::async, [&] {
        return runWith(folder,
                       tickProgramWords(folder, "-C se.uart0.out_file=- --dump se.cpu=/dev/stdout@0x30000000,0x1000"),
                       "> " + fifo.path, launcher.wrapper());
    });
    // Full once the run writes into it and its writer waits for room.
    const int probe = ::open(fifo.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    bool full = false;
    while (!full && run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        pollfd room{probe, POLLOUT, 0};
        full = ::poll(&room, 1, 0) == 0;
    }
    ::close(probe);
    ASSERT_TRUE(full) << run.get().output;
    const int pid = launcher.launcher(run);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const HostRun ended = run.get();
    EXPECT_NE(ended.output.find("status=1\n"), std::string::npos) << ended.output;
    EXPECT_EQ(occurrences(ended.output, "Error: memory dump error: Failed to write memory dump to file '/dev/stdout': "
                                        "it was given up at the end's deadline: 4 KiB not taken by the reader of "
                                        "standard output\n"),
              1u)
        << ended.output;
}

// The UART's reader leaves (`| head -n 3`) while the message trace, enabled by nobody,
// holds standard output's stream with nothing to write: the UART warns, and the limit's
// status stands.
TEST(StandardOutputStatusLauncher, APipeWhoseReaderLeftFailsNoOutputThatHadNothingToWrite)
{
    const Scratch folder("halvane-stdout-head");
    const std::string program = assembledProgram(folder, "long", LongLinesProgram);
    ASSERT_FALSE(program.empty());
    const HostRun run = runHostCommand(
        "cd " + folder.path() + " && { " + platformLauncherCommand(LauncherBuild::Release) + " -q -a " + program +
        " -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1 -C se.uart0.out_file=- --timelimit 0;"
        " echo status=$? >&2; } | head -n 3 > head.txt");
    EXPECT_NE(run.output.find("status=0\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Error: "), std::string::npos) << run.output;
    EXPECT_EQ(occurrences(run.output, "uart0: cannot write output file <->: Broken pipe"), 1u) << run.output;
    const std::string line = std::string(99, 'x') + "\n";
    EXPECT_EQ(contentsOf(folder.path() + "/head.txt"), line + line + line);
}

// Standard output, or both it and standard error, closed by the shell: the run ends as
// with /dev/null there, its save made and nothing said of a failed stream: no socket or
// folder the platform opened took a standard number, which the platform's lines would
// have been sent into.
TEST(StandardOutputStatusLauncher, ClosedStandardDescriptorsEndTheRunAsDevNullWould)
{
    const Scratch folder("halvane-stdout-closed");
    const struct
    {
        const char* redirections;
    } cases[] = {{">/dev/null 2>/dev/null </dev/null"}, {">&- 2>&- </dev/null"}, {">&- 2>&- <&-"}, {">&-"}};
    for (const auto& c : cases) {
        std::system(("rm -rf " + folder.path() + "/ck && mkdir " + folder.path() + "/ck").c_str());
        const HostRun run =
            runWith(folder, tickProgramWords(folder, "--simlimit 0.0002 --stat -s ck"), c.redirections);
        EXPECT_EQ(run.output.substr(run.output.size() - std::string("status=0\n").size()), "status=0\n")
            << c.redirections << "\n" << run.output;
        EXPECT_EQ(run.output.find("Warning: standard output failed"), std::string::npos)
            << c.redirections << "\n" << run.output;
        EXPECT_EQ(run.output.find("Error: "), std::string::npos) << c.redirections << "\n" << run.output;
        struct stat save{};
        EXPECT_EQ(::stat((folder.path() + "/ck/checkpoint").c_str(), &save), 0) << c.redirections << "\n" << run.output;
    }
}

}  // namespace standard_output_status_launcher
