// The platform's own lines onto standard output and error, through the streams' writer:
// each whole in one write, a text streamed into a message only when it goes, a stream of
// lines a line at a time as each ends; onto a standard output that failed, on standard
// error. Each case runs in a fresh process whose standard streams are pipes the case reads.

#include "Framework/Base/Streams/StandardMessages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/ExitInTime.h"
#include "UnreadFifo.h"

namespace standard_messages_test {

// A pipe in place of standard output or error for the rest of the process, and what its
// reader got; the test's own reports go to a copy of the descriptor it replaced, put
// back when the object goes.
struct StandardPipe
{
    explicit StandardPipe(int standard) : standard(standard), saved(::dup(standard))
    {
        // The process's records made without the outside registry, which would say on
        // standard error that it is missing.
        ::setenv("PLINTOR_USE_SINGLETON_REGISTRY", "0", 1);
        if (::pipe2(ends, O_CLOEXEC) == 0)
            replaced = ::dup2(ends[1], standard) == standard;
    }
    ~StandardPipe()
    {
        ::dup2(saved, standard);
        ::close(saved);
        ::close(ends[0]);
        ::close(ends[1]);
    }

    // What the pipe held by the time what it got ended with `end`, or by 10 s without a byte.
    std::string readUntil(const std::string& end) const
    {
        std::string got;
        char part[4096];
        while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
            pollfd wanted{ends[0], POLLIN, 0};
            if (::poll(&wanted, 1, 10000) <= 0)
                break;
            const ssize_t count = ::read(ends[0], part, sizeof part);
            if (count <= 0)
                break;
            got.append(part, size_t(count));
        }
        return got;
    }
    std::string now() const { return drain(ends[0]); }

    int standard;
    int saved;
    int ends[2] = {-1, -1};
    bool replaced = false;
};

TEST(StandardMessages, EachWayWritesItsWholeText)
{
    // Longer than a formatted message's first buffer.
    const std::string text = "first\n" + std::string(5000, 'x') + "\nlast\n";
    const struct
    {
        const char* name;
        bool (*write)(const std::string& text);
    } cases[] = {
        {"writeMessage", [](const std::string& text) { return fab::writeMessage(STDOUT_FILENO, text); }},
        {"printMessage", [](const std::string& text) { return fab::printMessage(STDOUT_FILENO, "%s", text.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IN_A_FRESH_PROCESS({
            const StandardPipe out(STDOUT_FILENO);
            ASSERT_TRUE(out.replaced);
            EXPECT_TRUE(c.write(text));
            EXPECT_EQ(out.readUntil("last\n"), text);
        });
    }
}

TEST(StandardMessages, StreamedTextGoesAsOneMessageWhenTheStreamGoes)
{
    IN_A_FRESH_PROCESS({
        const StandardPipe out(STDOUT_FILENO);
        ASSERT_TRUE(out.replaced);
        {
            fab::MessageStream message(STDOUT_FILENO);
            message << "dump of " << 3 << " ports:\n" << std::hex << 255 << "\n";
            EXPECT_EQ(out.now(), "");
        }
        EXPECT_EQ(out.readUntil("ff\n"), "dump of 3 ports:\nff\n");
        { fab::MessageStream nothing(STDOUT_FILENO); }
        fab::MessageStream(STDOUT_FILENO) << "one statement\n";
        EXPECT_EQ(out.readUntil("statement\n"), "one statement\n");
    });
}

TEST(StandardMessages, StreamedLinesGoAsEachEnds)
{
    IN_A_FRESH_PROCESS({
        const StandardPipe error(STDERR_FILENO);
        ASSERT_TRUE(error.replaced);
        {
            fab::MessageLines lines(STDERR_FILENO);
            lines << "event 1\nevent";
            EXPECT_EQ(error.readUntil("\n"), "event 1\n");
            EXPECT_EQ(error.now(), "");
            lines << ' ' << 2 << '\n';
            EXPECT_EQ(error.readUntil("\n"), "event 2\n");
            lines << "event 3\nevent 4\nunended";
            EXPECT_EQ(error.readUntil("event 4\n"), "event 3\nevent 4\n");
            EXPECT_EQ(error.now(), "");
        }
        EXPECT_EQ(error.readUntil("unended"), "unended");
    });
}

// Standard output that takes nothing: the platform's lines, however written, reach
// standard error after its one notice, in the order written.
TEST(StandardMessages, LinesForAFailedStandardOutputGoToStandardError)
{
    IN_A_FRESH_PROCESS({
        const StandardPipe error(STDERR_FILENO);
        ASSERT_TRUE(error.replaced);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const int saved = ::dup(STDOUT_FILENO);
        ASSERT_EQ(::dup2(full, STDOUT_FILENO), STDOUT_FILENO);
        EXPECT_TRUE(fab::writeMessage(STDOUT_FILENO, "banner\n"));
        EXPECT_TRUE(fab::printMessage(STDOUT_FILENO, "port %d\n", 7));
        fab::MessageStream(STDOUT_FILENO) << "dump " << 1 << "\n";
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(full);
        const std::string said = error.readUntil("dump 1\n");
        EXPECT_EQ(said.rfind("Warning: standard output failed (No space left on device)", 0), 0u) << said;
        EXPECT_EQ(said.substr(said.find('\n') + 1), "banner\nport 7\ndump 1\n");
    });
}

}  // namespace standard_messages_test
