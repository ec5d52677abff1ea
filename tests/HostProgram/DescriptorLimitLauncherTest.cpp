// The launcher under a descriptor limit too low for its start: the run ends with status 1
// and a line that names the limit and the way past it, or it runs as without the limit;
// never by a signal, never with another cause named.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DemoRun.h"
#include "HostRun.h"
#include "support/Descriptor.h"
#include "support/ReadUntil.h"

namespace {

// Past the launcher's own bound (timeout 300): only a run that hangs after it outlasts this.
constexpr std::chrono::minutes RunBound{6};

struct LimitedRun
{
    std::string output;
    bool ended = false;
    // The status it exited with, or 128 and the signal that ended it.
    int status = -1;
};

// Where a run's standard output and error go: a pipe the launcher's record of the given
// descriptors watches, or a file it keeps a copy of the descriptor of.
enum class RunOutput
{
    Pipe,
    File,
};

// Runs the shell command `command` with the standard descriptors alone and at most `limit`
// open: its input /dev/null, both its output streams onto `onto` (a file in `folder`).
LimitedRun runWithDescriptorLimit(const std::string& command, rlim_t limit, RunOutput onto, const Scratch& folder)
{
    LimitedRun run;
    const std::string file = folder.path() + "/output";
    const halvane_test::Descriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int ends[2] = {-1, -1};
    if (onto == RunOutput::File)
        ends[1] = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    else if (::pipe2(ends, O_CLOEXEC) != 0)
        return run;
    const halvane_test::Descriptor reader(ends[0]);
    halvane_test::Descriptor writer(ends[1]);
    if (nothing.get() < 0 || writer.get() < 0)
        return run;
    const struct rlimit limited = {limit, limit};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(nothing.get(), STDIN_FILENO);
        ::dup2(writer.get(), STDOUT_FILENO);
        ::dup2(writer.get(), STDERR_FILENO);
        if (::close_range(STDERR_FILENO + 1, ~0U, 0) == 0 && ::setrlimit(RLIMIT_NOFILE, &limited) == 0)
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    // The pipe's end comes once the run's own writers close it.
    writer.reset();
    // A file has no end to wait for: the launcher's own bound ends a run that hangs.
    run.ended = onto == RunOutput::File ||
                halvane_test::readInto(reader.get(), run.output, std::chrono::steady_clock::now() + RunBound,
                                       [] { return false; });
    if (!run.ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (onto == RunOutput::File)
        run.output = contentsOf(file);
    return run;
}

// From the standard descriptors and a few more up to enough for the listing, with the
// registry library and without, onto a pipe and into a file (which takes the record of the
// given descriptors two more): each step of the start runs out in turn (the process table,
// the model library's load, the check of the registry's record, the platform's files). The
// release build runs: the instrumented build checks a virtual call by reading the object
// through a pipe of its own, which a process at its limit cannot make, and then reports the
// call.
TEST(DescriptorLimitLauncher, ARunAtALowLimitEndsWithTheLimitNamedOrRunsOn)
{
    const Scratch folder("halvane-descriptor-limit");
    ASSERT_FALSE(folder.path().empty());
    for (const RunOutput onto : {RunOutput::Pipe, RunOutput::File}) {
        for (const char* registry : {"0", "1"}) {
            for (rlim_t limit = 5; limit <= 12; ++limit) {
                SCOPED_TRACE(std::string(onto == RunOutput::Pipe ? "a pipe" : "a file") +
                             ", PLINTOR_USE_SINGLETON_REGISTRY=" + registry + ", ulimit -n " + std::to_string(limit));
                const std::string command =
                    platformLauncherCommand(LauncherBuild::Release,
                                            std::string("PLINTOR_USE_SINGLETON_REGISTRY=") + registry) +
                    " --list-instances -C disable_visualisation=1 -C se.nvm.use_image_file=0";
                const LimitedRun run = runWithDescriptorLimit(command, limit, onto, folder);
                ASSERT_TRUE(run.ended) << "still running\n" << run.output;
                const std::string named = "this process has all the " + std::to_string(limit) +
                                          " descriptors its limit allows open (ulimit -n), and a higher limit lets it run";
                if (run.status == 0) {
                    EXPECT_FALSE(listedInstances(run.output).empty()) << run.output;
                } else {
                    EXPECT_EQ(run.status, 1) << run.output;
                    EXPECT_EQ(occurrences(run.output, named), 1u) << run.output;
                }
            }
        }
    }
}

// Runs between `timeout` and the launcher: a descriptor the launcher would inherit past the
// standard ones is told, and the run ends there, so that each limit leaves the launcher its
// limit less three.
const char* const OnlyTheStandardDescriptors =
    "/bin/sh -c 'for fd in 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do if [ -e /dev/fd/$fd ]; then "
    "echo \"inherited descriptor $fd\"; exit 99; fi; done; exec \"$0\" \"$@\"'";

// The lines of `output` that tell a descriptor limit reached without naming it.
std::vector<std::string> limitLinesWithoutTheLimit(const std::string& output)
{
    std::vector<std::string> unnamed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Too many open files") != std::string::npos && line.find("(ulimit -n)") == std::string::npos)
            unnamed.push_back(line);
    return unnamed;
}

// At each limit from 8 to 15 descriptors, the demo (plain, saving with -s, resuming and
// saving with -r -s), with the registry library and without: every step of the start runs
// out in turn (the save folder's lock, the NVM image, the programs, the output files, the
// save's reserve, the restore's records). Each run either goes on or ends with status 1, and
// every line at the limit names it and the way past it.
TEST(DescriptorLimitLauncher, EveryLineAtTheLimitNamesIt)
{
    const Scratch folder("halvane-descriptor-lines");
    ASSERT_FALSE(folder.path().empty());
    const std::string save = folder.path() + "/ck";
    ASSERT_EQ(::mkdir(save.c_str(), 0700), 0);
    std::vector<std::string> demo = demoArguments();
    demo.insert(demo.end(), {"-C", "disable_visualisation=1", "-q", "-C", "host.uart0.out_file=" + folder.path() +
                                                                       "/uart.txt"});
    std::vector<std::string> resumed{"-r", save};
    for (const std::string& argument : demo)
        if (argument.rfind("--application", 0) != 0)
            resumed.push_back(argument);
    std::vector<std::string> saving = demo;
    saving.insert(saving.end(), {"-s", save});
    const HostRun saved = runLauncher(folder, saving, LauncherBuild::Release);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    resumed.insert(resumed.end(), {"-s", save});

    const struct
    {
        const char* title;
        const std::vector<std::string>& arguments;
    } runs[] = {{"the demo", demo}, {"the demo saving", saving}, {"the demo resumed and saving", resumed}};
    for (const auto& r : runs) {
        for (const char* registry : {"0", "1"}) {
            for (rlim_t limit = 8; limit <= 15; ++limit) {
                SCOPED_TRACE(std::string(r.title) + ", PLINTOR_USE_SINGLETON_REGISTRY=" + registry + ", ulimit -n " +
                             std::to_string(limit));
                const std::string command =
                    "cd " + folder.path() + " && " +
                    platformLauncherCommand(LauncherBuild::Release,
                                            std::string("PLINTOR_USE_SINGLETON_REGISTRY=") + registry,
                                            OnlyTheStandardDescriptors) +
                    quotedWords(r.arguments);
                const LimitedRun run = runWithDescriptorLimit(command, limit, RunOutput::Pipe, folder);
                ASSERT_TRUE(run.ended) << "still running\n" << run.output;
                ASSERT_EQ(run.output.find("inherited descriptor"), std::string::npos) << run.output;
                EXPECT_TRUE(run.status == 0 || run.status == 1) << run.output;
                EXPECT_EQ(limitLinesWithoutTheLimit(run.output), std::vector<std::string>{}) << run.output;
                if (run.status == 1) {
                    EXPECT_NE(run.output.find("(ulimit -n)"), std::string::npos) << run.output;
                }
            }
        }
    }
}

// The call log keeps a file open for each of its some 560 targets: under a limit of 20 it
// cannot be written at all, which the run says in one line naming the limit before it
// simulates, and ends with status 1. No line is left for each file, and no file behind.
TEST(DescriptorLimitLauncher, ACallLogTheLimitLeavesNoRoomForIsRefusedInOneLine)
{
    const Scratch folder("halvane-descriptor-call-log");
    ASSERT_FALSE(folder.path().empty());
    std::vector<std::string> demo = demoArguments();
    demo.insert(demo.end(), {"-C", "disable_visualisation=1", "-C", "se.nvm.use_image_file=0", "-q", "-L"});
    for (const rlim_t limit : {rlim_t(16), rlim_t(20)}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        const std::string command = "cd " + folder.path() + " && " +
                                    platformLauncherCommand(LauncherBuild::Release, "", OnlyTheStandardDescriptors) +
                                    quotedWords(demo);
        const LimitedRun run = runWithDescriptorLimit(command, limit, RunOutput::Pipe, folder);
        ASSERT_TRUE(run.ended) << "still running\n" << run.output;
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(occurrences(run.output, "the call log (-L) cannot be written"), 1u) << run.output;
        EXPECT_EQ(occurrences(run.output, "(ulimit -n)"), 1u) << run.output;
        EXPECT_EQ(occurrences(run.output, "nothing was simulated"), 1u) << run.output;
        EXPECT_EQ(limitLinesWithoutTheLimit(run.output), std::vector<std::string>{}) << run.output;
        const HostRun left = runHostCommand("ls " + folder.path() + " | grep -c VESKlog-");
        EXPECT_EQ(left.output, "0\n") << "call log files left behind";
    }
}

}  // namespace
