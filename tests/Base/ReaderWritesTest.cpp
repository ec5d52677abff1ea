// Outputs whose reader takes nothing: a save's flush does not wait for it; once the run is
// asked to end, the write gives up by the end's deadline without failing the output, and
// the close tells, once and to the byte, what the reader did not take; standard output
// gets a description of the process's own, leaving the one the shell shares blocking. The
// ask, its deadline and the run's outputs are the process's, so each case runs in a
// process of its own.

#include "Framework/Base/Files/ReaderWrites.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Files/RunOutputs.h"
#include "UnreadFifo.h"
#include "support/ExitInTime.h"

namespace reader_writes_test {

// More than any pipe takes by default.
const std::string Text(256 * 1024, 'x');

int bytesHeld(int reader)
{
    int held = -1;
    return ::ioctl(reader, FIONREAD, &held) == 0 ? held : -1;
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

// A UART's or a trace's FIFO whose reader holds it open and takes nothing.
TEST(ReaderWrites, AFifosStreamGivesUpAtTheEndsDeadlineAndTellsWhatWasNotTaken)
{
    IN_A_FRESH_PROCESS({
        UnreadFifo fifo;
        ASSERT_TRUE(fifo.stream);
        fab::askEndOfRun();
        EXPECT_EQ(std::fwrite(Text.data(), 1, Text.size(), fifo.stream), Text.size());
        EXPECT_EQ(std::fflush(fifo.stream), 0);
        const int taken = bytesHeld(fifo.reader);
        ASSERT_GT(taken, 0);
        EXPECT_TRUE(fifo.told.empty());
        EXPECT_EQ(fifo.close(), 0);
        ASSERT_EQ(fifo.told.size(), 1u);
        EXPECT_EQ(fifo.told[0], fab::untakenText(Text.size() - size_t(taken), fifo.path));
    });
}

// Standard output on a pipe that the shell's description shares: once the run is asked to
// end, the process writes to it through a description of its own that does not block.
TEST(ReaderWrites, StandardOutputGivesUpAtTheEndsDeadlineAndLeavesTheShellsDescription)
{
    IN_A_FRESH_PROCESS({
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        std::fflush(stdout);
        ASSERT_EQ(::dup2(pipe[1], STDOUT_FILENO), STDOUT_FILENO);
        std::vector<std::string> told;
        fab::CheckedFile out(stdout, "STDOUT", [&](const std::string& text) { told.push_back(text); });
        fab::askEndOfRun();
        EXPECT_TRUE(out.write(Text));
        EXPECT_TRUE(out.flush());
        EXPECT_TRUE(out.close());
        EXPECT_FALSE(out.failed());
        const int taken = bytesHeld(pipe[0]);
        ASSERT_GT(taken, 0);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], fab::untakenText(Text.size() - size_t(taken), "STDOUT"));
        EXPECT_EQ(::fcntl(pipe[1], F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK, 0);
    });
}

// Several writers of standard output on a pipe (a UART's "-", the trace's STDOUT, a report,
// text others leave in stdio) each hold their text a block at a time, yet the reader gets
// it in the order it was given.
TEST(ReaderWrites, StandardOutputsWritersKeepTheirOrder)
{
    IN_A_FRESH_PROCESS({
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        std::fflush(stdout);
        ASSERT_EQ(::dup2(pipe[1], STDOUT_FILENO), STDOUT_FILENO);
        ::close(pipe[1]);
        {
            fab::CheckedFile uart(stdout, "-");
            fab::CheckedFile trace(stdout, "STDOUT");
            EXPECT_TRUE(uart.write("u1 "));
            EXPECT_TRUE(trace.write("t1 "));
            std::fputs("stdio ", stdout);
            EXPECT_TRUE(uart.write("u2 "));
            EXPECT_TRUE(fab::writeStandardStream(stdout, "report ", 7));
            EXPECT_TRUE(trace.write("t2 "));
            EXPECT_TRUE(uart.write("u3"));
            EXPECT_TRUE(trace.close());
            EXPECT_TRUE(uart.close());
        }
        std::fflush(stdout);
        // The process's own descriptions of the pipe stay open: what it holds is read.
        ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
        std::string read;
        char part[256];
        for (ssize_t got; (got = ::read(pipe[0], part, sizeof part)) > 0;)
            read.append(part, size_t(got));
        EXPECT_EQ(read, "u1 t1 stdio u2 report t2 u3");
    });
}

}  // namespace reader_writes_test
