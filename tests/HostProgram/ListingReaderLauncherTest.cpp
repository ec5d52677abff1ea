// A run that only lists (the help, the parameter listing, the platform's listings, a help
// that an option's value asks for) ends as `ls | head` ends once its reader goes: by
// SIGPIPE, saying nothing, whatever `pipefail` makes of it; a host that ignores SIGPIPE
// itself is told of the failed write instead, in one line, and the run ends with 1.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "HostRun.h"

namespace {

// The status as the shell sees it: 128 and the signal for a process that a signal ended.
int shellStatus(int status)
{
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct GoneReaderRun
{
    int status = -1;
    std::string errors;
};

// The release launcher on `words` in `folder`, run by `wrapper` (which sets the signal
// dispositions it starts with), its standard output a pipe whose reader closed before it
// started, its standard error kept.
GoneReaderRun runIntoGoneReader(const Scratch& folder, const std::string& words, const std::string& wrapper)
{
    const std::string errors = folder.path() + "/stderr.txt";
    const std::string command = "cd " + folder.path() + " && exec " +
                                platformLauncherCommand(LauncherBuild::Release, "", wrapper) + " " + words + " 2>" +
                                errors;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    ::close(ends[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        // dup2 leaves the new descriptor open across the exec.
        ::dup2(ends[1], STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return {};
    return {shellStatus(status), contentsOf(errors)};
}

constexpr int EndedByItsReader = 128 + SIGPIPE;
const std::string StandardOutputFailed =
    "Warning: standard output failed (Broken pipe); its lines go to standard error from here on\n";

TEST(ListingReaderLauncher, ARunThatListsEndsBySigpipeSayingNothingOnceItsReaderIsGone)
{
    const Scratch folder("halvane-listing-reader");
    const std::string defaulted = "env --default-signal=PIPE";
    const std::string ignored = "env --ignore-signal=PIPE";
    const std::string toggleHelp = "-C se.uart0.toggle_zivo=help -C disable_visualisation=1";
    const struct
    {
        const char* name;
        std::string words;
        std::string wrapper;
        int status;
        std::string told;  // the one thing standard error holds
    } cases[] = {
        {"the help", "--help", defaulted, EndedByItsReader, ""},
        {"the whole help", "--hhelp", defaulted, EndedByItsReader, ""},
        {"the parameters", "--list-params", defaulted, EndedByItsReader, ""},
        {"one instance's parameters", "--list-params host.uart0", defaulted, EndedByItsReader, ""},
        {"the instances", "--list-instances", defaulted, EndedByItsReader, ""},
        {"the registers", "--check-regs", defaulted, EndedByItsReader, ""},
        {"the memory", "--list-memory", defaulted, EndedByItsReader, ""},
        {"the connection types", "--quenta-connect help", defaulted, EndedByItsReader, ""},
        {"the toggle's help", toggleHelp, defaulted, EndedByItsReader, ""},
        // A host's own dispositions: blocked, it still ends the run; ignored, the host chose
        // to have the write fail, which is said in one line after standard output's
        // warning, the text itself never copied onto standard error.
        {"SIGPIPE blocked", "--list-params", "env --default-signal=PIPE --block-signal=PIPE", EndedByItsReader, ""},
        {"SIGPIPE ignored", "--list-params", ignored, 1,
         "halvane: --list-params: cannot write the listing to standard output: Broken pipe\n"},
        {"the help, SIGPIPE ignored", "--help", ignored, 1,
         "halvane: --help: cannot write the help to standard output: Broken pipe\n"},
        {"the whole help, SIGPIPE ignored", "--hhelp", ignored, 1,
         "halvane: --hhelp: cannot write the help to standard output: Broken pipe\n"},
        {"the connection types, SIGPIPE ignored", "--quenta-connect help", ignored, 1,
         "halvane: --quenta-connect: cannot write the connection types to standard output: Broken pipe\n"},
        // The platform's error, after the empty line that opens each.
        {"the toggle's help, SIGPIPE ignored", toggleHelp, ignored, 1,
         "\nError: IoT_Halvane_2400: uart0: toggle_zivo: cannot write the help to standard output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GoneReaderRun run = runIntoGoneReader(folder, "-q " + c.words, c.wrapper);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(run.errors, c.told.empty() ? "" : StandardOutputFailed + c.told);
    }
}

// The toggle's help, a listing from the start, into `head -1`, which leaves after the
// platform's first line: the run ends by SIGPIPE at its next write, with nothing on
// standard error (SystemC's banner aside, which the environment turns off); or with 0,
// where its whole text fitted the pipe first.
TEST(ListingReaderLauncher, AParametersHelpIntoHeadEndsBySigpipeSayingNothing)
{
    const Scratch folder("halvane-listing-toggle");
    const HostRun run = runHostCommand(
        "cd " + folder.path() + " && bash -c 'set -o pipefail; " +
        platformLauncherCommand(LauncherBuild::Release, "SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1",
                                "env --default-signal=PIPE") +
        " -C se.uart0.toggle_zivo=help -C disable_visualisation=1 2> stderr.txt | head -n 1 > /dev/null; "
        "echo status=$?'");
    EXPECT_TRUE(run.output == "status=" + std::to_string(EndedByItsReader) + "\n" || run.output == "status=0\n")
        << run.output;
    EXPECT_EQ(contentsOf(folder.path() + "/stderr.txt"), "");
}

// Under pipefail the pipeline's status is the listing's: that of a program its reader
// stopped where the reader left before the end (the parameters are longer than a pipe
// holds here), 0 where the whole text fitted the pipe first (the help may); never a line
// of error.
TEST(ListingReaderLauncher, AListingIntoHeadUnderPipefailSaysNothing)
{
    const Scratch folder("halvane-listing-head");
    const struct
    {
        const char* words;
        const char* firstLine;
    } cases[] = {
        {"--list-params", "# Parameters:\n"},
        {"--hhelp", "Usage: halvane [OPTION]... [APPLICATION]...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const HostRun run = runHostCommand("cd " + folder.path() + " && bash -c 'set -o pipefail; " +
                                           platformLauncherCommand(LauncherBuild::Instrumented, "",
                                                                   "env --default-signal=PIPE") +
                                           " -q " + c.words + " | head -n 1; echo status=$?'");
        const std::string stopped = c.firstLine + std::string("status=") + std::to_string(EndedByItsReader) + "\n";
        const std::string whole = c.firstLine + std::string("status=0\n");
        EXPECT_TRUE(run.output == stopped || run.output == whole) << run.output;
    }
}

}  // namespace
