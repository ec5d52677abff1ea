// Outputs whose reader takes nothing: once the run is asked to end, a write gives up by the
// end's deadline without failing the output, writes nothing more even once its reader
// takes again, so that the reader gets no hole, leaves it at a line's end, and the close
// tells, once and to the byte, what the reader did not take. The ask and its deadline are
// the process's, so each case runs in a process of its own.

#include "Framework/Base/Streams/ReaderWrites.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Streams/ReopenedDescriptor.h"
#include "Framework/Base/Streams/UntakenText.h"
#include "UnreadFifo.h"
#include "support/ExitInTime.h"

namespace reader_writes_test {

// Numbered lines, more than any pipe or socket takes by default.
std::string lines(int first, int count)
{
    std::string text;
    for (int line = first; line < first + count; ++line)
        text += "line " + std::to_string(line) + " of the output\n";
    return text;
}

TEST(ReaderWrites, TheUntakenTextIsToldInTheLargestWholeUnit)
{
    const struct
    {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {1, "1 byte not taken by the reader of f"},
        {1023, "1023 bytes not taken by the reader of f"},
        {48 * 1024 + 100, "48 KiB not taken by the reader of f"},
        {3 * 1024 * 1024, "3 MiB not taken by the reader of f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fab::untakenText(c.bytes, "f"), c.text) << c.bytes;
}

// A FIFO (a UART's, a trace's) and sockets whose readers hold them open and take nothing
// until the deadline has passed, then take all: they get the text up to a line's end, with
// nothing of what was written after the output was given up. The socket's description,
// which the caller shares, keeps its flags.
TEST(ReaderWrites, AnOutputGivenUpAtTheDeadlineLeavesItsReaderNoHole)
{
    IN_A_FRESH_PROCESS({
        UnreadFifo fifo;
        ASSERT_TRUE(fifo.stream);
        int sockets[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
        std::vector<std::string> socketTold;
        FILE* socketStream = fab::openDescriptorStream(::fcntl(sockets[0], F_DUPFD_CLOEXEC, 0), "socket",
                                                       [&](const std::string& text) { socketTold.push_back(text); });
        ASSERT_TRUE(socketStream);
        // A socket whose send buffer is small: it takes a send of a pipe's PIPE_BUF in two
        // parts, the second of which it may refuse, and a part of a line would stay at its
        // reader.
        int small[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, small), 0);
        const int smallBuffer = 4000;
        ASSERT_EQ(::setsockopt(small[0], SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof smallBuffer), 0);
        std::vector<std::string> smallTold;
        FILE* smallStream = fab::openDescriptorStream(small[0], "small socket",
                                                      [&](const std::string& text) { smallTold.push_back(text); });
        ASSERT_TRUE(smallStream);
        const struct
        {
            FILE* stream;
            int reader;
            std::vector<std::string>& told;
            std::string name;
        } outputs[] = {{fifo.stream, fifo.reader, fifo.told, fifo.path},
                       {socketStream, sockets[1], socketTold, "socket"},
                       {smallStream, small[1], smallTold, "small socket"}};
        fab::askEndOfRun();
        const std::string before = lines(0, 20000);
        const std::string after = lines(20000, 10);
        for (const auto& output : outputs) {
            SCOPED_TRACE(output.name);
            EXPECT_EQ(std::fwrite(before.data(), 1, before.size(), output.stream), before.size());
            EXPECT_EQ(std::fflush(output.stream), 0);
            const std::string taken = drain(output.reader);
            ASSERT_FALSE(taken.empty());
            EXPECT_LT(taken.size(), before.size());
            EXPECT_EQ(taken, before.substr(0, taken.size()));
            EXPECT_EQ(taken.back(), '\n');
            EXPECT_EQ(std::fwrite(after.data(), 1, after.size(), output.stream), after.size());
            EXPECT_EQ(std::fflush(output.stream), 0);
            EXPECT_EQ(drain(output.reader), "");
            EXPECT_TRUE(output.told.empty());
            EXPECT_EQ(std::fclose(output.stream), 0);
            ASSERT_EQ(output.told.size(), 1u);
            EXPECT_EQ(output.told[0], fab::untakenText(before.size() + after.size() - taken.size(), output.name));
        }
        fifo.stream = nullptr;
        EXPECT_EQ(::fcntl(sockets[0], F_GETFL) & O_NONBLOCK, 0);
    });
}

// An output onto a pty master (a terminal emulator's side, /dev/ptmx as standard output)
// writes to the terminal whose master it is: opened again, /dev/ptmx would make another.
TEST(ReaderWrites, AnOutputOntoAPtyMasterWritesItsOwnTerminal)
{
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(openRawPty(master, slave));
    FILE* stream = fab::openDescriptorStream(master, "/dev/ptmx", nullptr);
    ASSERT_TRUE(stream);
    const std::string line = "to the terminal\n";
    EXPECT_GE(std::fputs(line.c_str(), stream), 0);
    EXPECT_EQ(std::fflush(stream), 0);
    std::string read;
    char part[64];
    for (pollfd wanted{slave, POLLIN, 0}; read.size() < line.size() && ::poll(&wanted, 1, 10000) == 1;) {
        const ssize_t got = ::read(slave, part, sizeof part);
        if (got <= 0)
            break;
        read.append(part, size_t(got));
    }
    EXPECT_EQ(read, line);
    EXPECT_EQ(std::fclose(stream), 0);
    ::close(slave);
}

// An output onto a pty master (a blocking description the test shares, which cannot be
// opened anew) whose slave side ended: once the pty is full, a poll says POLLHUP without
// POLLOUT, and the output fails with EIO rather than waiting in the kernel for ever, before
// any ask to end.
TEST(ReaderWrites, AnOutputOntoAPtyMasterWhoseSlaveEndedFails)
{
    IN_A_FRESH_PROCESS({
        ::alarm(10);
        int master = -1;
        int slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        ::close(slave);
        FILE* stream = fab::openDescriptorStream(master, "/dev/ptmx", nullptr);
        ASSERT_TRUE(stream);
        const std::string text = lines(0, 20000);
        errno = 0;
        EXPECT_FALSE(std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0);
        EXPECT_EQ(errno, EIO) << std::strerror(errno);
        std::fclose(stream);
    });
}

// Runs `statements` in a child process with a mount namespace of its own where /proc
// shows no descriptor of that process (its /proc/PID/fd an empty file system), as in a
// sandbox or a container whose /proc is another PID namespace's. Skipped where no mount
// namespace can be made (not root).
template <class Statements>
void withoutOwnDescriptorsInProc(Statements statements)
{
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        // /proc/self is the child's own folder as the mount resolves it.
        const bool masked = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                            ::mount("none", "/proc/self/fd", "tmpfs", 0, nullptr) == 0;
        const char outcome = masked ? (statements() ? 'y' : 'n') : 's';
        ::_exit(::write(report[1], &outcome, 1) == 1 ? 0 : 1);
    }
    ::close(report[1]);
    char outcome = 0;
    const ssize_t got = ::read(report[0], &outcome, 1);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1);
    if (outcome == 's')
        GTEST_SKIP() << "no mount namespace can be made here to hide /proc/PID/fd";
    EXPECT_EQ(outcome, 'y');
}

// A terminal is opened anew by its device's name where /proc does not show the process's
// descriptors: a description of its own, which does not block, the shell's left blocking.
TEST(ReaderWrites, ATerminalIsOpenedAnewWhereProcShowsNoDescriptors)
{
    withoutOwnDescriptorsInProc([] {
        int master = -1;
        int slave = -1;
        if (!openRawPty(master, slave) || ::access(("/proc/self/fd/" + std::to_string(slave)).c_str(), F_OK) == 0)
            return false;
        const int own = fab::reopenDescriptor(slave, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const bool apart = own >= 0 && (::fcntl(own, F_GETFL) & O_NONBLOCK) && !(::fcntl(slave, F_GETFL) & O_NONBLOCK);
        const bool written = own >= 0 && ::write(own, "x\n", 2) == 2;
        char read[2] = {};
        return apart && written && ::read(master, read, 2) == 2 && read[0] == 'x';
    });
}

}  // namespace reader_writes_test
