// A host of the platform's model library that uses stdio as any program does
// (StdioHost.cpp): its stdio is its own, with the library loaded as without it. Its streams
// and iostream buffers stay as they were, in the buffering it chose, with its own counts
// and errors; it reopens, orients and closes them as it likes; a buffer it gives stdout is
// written at its exit; a SIGPIPE handler that prints ends as it would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "HostRun.h"
#include "support/Descriptor.h"
#include "support/ReadUntil.h"

namespace stdio_host_test {

using halvane_test::Descriptor;

// How long a host may take, under the sanitizers on a loaded machine, before it counts as
// hung: killed, its status 137.
const char* const HostBound = "60";

struct HostEnd
{
    int status = -1;
    std::string out;
    std::string err;
};

// The stdio host in `folder` in `mode`, on the platform's model library (or none, where not
// `loaded`), its standard output as `redirect` sends it and its standard error as
// `errorRedirect` does (a pipeline's status is the host's own).
HostEnd runStdioHost(const Scratch& folder, const std::string& mode, const std::string& redirect = ">out",
                     bool loaded = true, const std::string& errorRedirect = "2>err")
{
    const std::string library = loaded ? halvane_test::buildPath("PLATFORM_MODEL") : "-";
    const std::string host = halvane_test::buildPath("STDIO_HOST") + " " + library;
    const std::string command = "cd " + folder.path() + " && { env PLINTOR_SINGLETON_REGISTRY=" +
                                halvane_test::buildPath("SINGLETON_REGISTRY") + " timeout -s KILL " + HostBound + " " +
                                host + " " + mode + " " + errorRedirect + "; echo $? >status; } " + redirect;
    HostEnd end;
    const int shell = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(shell)) << command;
    const std::string status = contentsOf(folder.path() + "/status");
    end.status = status.empty() ? -1 : std::stoi(status);
    end.out = contentsOf(folder.path() + "/out");
    end.err = contentsOf(folder.path() + "/err");
    return end;
}

// A buffer of the host's own, given to stdout after the library's entry, holds the host's
// line until exit flushes it: the line is written and the host ends as it would.
TEST(StdioHost, AHostsOwnStdoutBufferIsWrittenAtItsExit)
{
    const Scratch folder("halvane-stdio-own");
    const HostEnd end = runStdioHost(folder, "own-buffer");
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "host line\n") << end.err;
}

// Each of the host's uses of its stdio, with the library loaded and without it: the same
// status, the same standard output and the same files, each as stdio makes them.
TEST(StdioHost, TheHostsStdioIsAsWithoutTheLibrary)
{
    const struct
    {
        const char* mode;
        const char* redirect;
        const char* errorRedirect;
        const char* out;
        const char* file;  // the folder's file that holds `fileHolds`, or null
        const char* fileHolds;
    } cases[] = {
        {"unchanged", ">out", "2>err", "unchanged\n", nullptr, nullptr},
        {"error-count", ">out", "2>/dev/full", "0\n", nullptr, nullptr},
        {"line", ">/dev/full", "2>err", "", nullptr, nullptr},
        {"close-error", ">out", "2>err", "", nullptr, nullptr},
        {"wide", ">out", "2>err", "wide line\n", nullptr, nullptr},
        {"reopen", ">out", "2>err", "", "host.out", "to a file\nagain\n"},
        {"reopen", ">out", "2>err", "", "host.err", "to a file\n"},
    };
    for (const auto& c : cases)
        for (const bool loaded : {false, true}) {
            SCOPED_TRACE(std::string(c.mode) + " " + c.redirect + " " + c.errorRedirect +
                         (loaded ? ", the library loaded" : ", no library"));
            const Scratch folder("halvane-stdio-same");
            const HostEnd end = runStdioHost(folder, c.mode, c.redirect, loaded, c.errorRedirect);
            EXPECT_EQ(end.status, 0) << end.err;
            EXPECT_EQ(end.out, c.out) << end.err;
            if (c.file) {
                EXPECT_EQ(contentsOf(folder.path() + "/" + c.file), c.fileHolds);
            }
        }
}

// The wait for a host's line, bounded as the host is.
const std::chrono::seconds LineBound{std::atoi(HostBound)};

// stdout made line-buffered before the library's entry, onto a pipe: its first line reaches
// the reader while the host still waits on standard input for the next.
TEST(StdioHost, ALineBufferedStdoutHandsEachLineToAPipeAtOnce)
{
    const Scratch folder("halvane-stdio-lines");
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    Descriptor holdsInput(input[1]);
    Descriptor reader(output[0]);
    const std::string host = halvane_test::buildPath("STDIO_HOST");
    const std::string library = halvane_test::buildPath("PLATFORM_MODEL");
    const std::string registry = "PLINTOR_SINGLETON_REGISTRY=" + halvane_test::buildPath("SINGLETON_REGISTRY");
    const std::string errors = folder.path() + "/err";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int error = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::dup2(input[0], 0) == 0 && ::dup2(output[1], 1) == 1 && ::dup2(error, 2) == 2 &&
            ::putenv(const_cast<char*>(registry.c_str())) == 0)
            ::execl(host.c_str(), host.c_str(), library.c_str(), "line-buffered", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    std::string got;
    EXPECT_TRUE(halvane_test::readUntilShown(reader.get(), got, "first line\n", LineBound)) << contentsOf(errors);
    holdsInput.reset();
    EXPECT_TRUE(halvane_test::readUntilShown(reader.get(), got, "second line\n", LineBound)) << contentsOf(errors);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << contentsOf(errors);
}

// Standard output a pipe whose reader is gone: the host's write raises SIGPIPE, and its
// handler prints to standard output and error while the write is under way. The host ends
// by itself, its handler's line on standard error.
TEST(StdioHost, ASigpipeHandlerThatPrintsEndsTheHost)
{
    const Scratch folder("halvane-stdio-sigpipe");
    const HostEnd end = runStdioHost(folder, "sigpipe", "| true");
    EXPECT_EQ(end.status, 0) << "(137: still there " << HostBound << " s on)\n" << end.err;
    EXPECT_NE(end.err.find("SIGPIPE caught\n"), std::string::npos) << end.err;
}

}  // namespace stdio_host_test
