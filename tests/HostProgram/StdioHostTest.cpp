// A host of the platform's model library that uses stdio as any program does once the
// library's entry routed the standard streams (StdioHost.cpp): what stdio promised holds.
// A buffer the host gives stdout is written at its exit; a message that a failing standard
// output does not take reaches standard error, whichever way the host wrote it; a SIGPIPE
// handler that prints ends as it would without the library.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "HostRun.h"

namespace stdio_host_test {

// How long a host may take, under the sanitizers on a loaded machine, before it counts as
// hung: killed, its status 137.
const char* const HostBound = "60";

struct HostEnd
{
    int status = -1;
    std::string out;
    std::string err;
};

// The stdio host on the platform's model library in `folder` in `mode`, its standard
// output as `redirect` sends it (its standard error the file err there; a pipeline's status
// is the host's own).
HostEnd runStdioHost(const Scratch& folder, const std::string& mode, const std::string& redirect = ">out")
{
    const std::string host = halvane_test::buildPath("STDIO_HOST") + " " + halvane_test::buildPath("PLATFORM_MODEL");
    const std::string command = "cd " + folder.path() + " && { env PLINTOR_SINGLETON_REGISTRY=" +
                                halvane_test::buildPath("SINGLETON_REGISTRY") + " timeout -s KILL " + HostBound + " " +
                                host + " " + mode + " 2>err; echo $? >status; } " + redirect;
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

// Standard output that fails, /dev/full and a terminal hung up: the host's line, by printf
// or by std::cout, goes to standard error after the notice that standard output failed
// (and after the simulation kernel's banner there).
TEST(StdioHost, AMessageStandardOutputDoesNotTakeGoesToStandardError)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::close(master);
    const struct
    {
        const char* name;
        std::string redirect;
        const char* cause;
    } outputs[] = {
        {"/dev/full", ">/dev/full", "No space left on device"},
        {"a terminal hung up", ">&" + std::to_string(slave), "Input/output error"},
    };
    for (const auto& output : outputs)
        for (const char* mode : {"line", "cout"}) {
            SCOPED_TRACE(std::string(output.name) + ", " + mode);
            const Scratch folder("halvane-stdio-failed");
            const HostEnd end = runStdioHost(folder, mode, output.redirect);
            EXPECT_EQ(end.status, 0) << end.err;
            const std::string told = std::string("Warning: standard output failed (") + output.cause +
                                     "); its lines go to standard error from here on\nhost line\n";
            EXPECT_EQ(end.err.substr(end.err.size() - std::min(end.err.size(), told.size())), told) << end.err;
        }
    ::close(slave);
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
