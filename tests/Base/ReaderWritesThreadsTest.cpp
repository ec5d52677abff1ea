// A write blocked on a FIFO whose reader takes nothing while another thread asks the run
// to end: the writer wakes, gives the rest up by the end's deadline and the stream's close
// tells what was not taken. Built alone, on the base library only, so that
// ThreadSanitizer watches the ask, the deadline and the writer's wait.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/UntakenText.h"
#include "UnreadFifo.h"

namespace reader_writes_threads_test {

TEST(ReaderWritesThreads, AWriteWaitingForItsReaderWakesWhenTheEndIsAsked)
{
    UnreadFifo fifo;
    ASSERT_TRUE(fifo.stream);
    const int capacity = ::fcntl(fifo.reader, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::string text(size_t(capacity) * 4, 'x');
    std::future<bool> writer = std::async(std::launch::async, [&] {
        return std::fwrite(text.data(), 1, text.size(), fifo.stream) == text.size() && std::fflush(fifo.stream) == 0;
    });
    // The writer waits once the FIFO holds all it can.
    int held = 0;
    while (held < capacity && writer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        ASSERT_EQ(::ioctl(fifo.reader, FIONREAD, &held), 0);
    ASSERT_EQ(held, capacity);
    EXPECT_NE(writer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    fab::askEndOfRun();
    EXPECT_TRUE(writer.get());
    EXPECT_EQ(fifo.close(), 0);
    ASSERT_EQ(fifo.told.size(), 1u);
    EXPECT_EQ(fifo.told[0], fab::untakenText(text.size() - size_t(capacity), fifo.path));
}

}  // namespace reader_writes_threads_test
