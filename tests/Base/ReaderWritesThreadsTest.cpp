// A write blocked on a FIFO whose reader takes nothing while another thread asks the run
// to end: the writer wakes, gives the rest up by the end's deadline and the stream's close
// tells what was not taken. Built alone, on the base library only, so that
// ThreadSanitizer watches the ask, the deadline and the writer's wait.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Files/ReaderWrites.h"

namespace reader_writes_threads_test {

TEST(ReaderWritesThreads, AWriteWaitingForItsReaderWakesWhenTheEndIsAsked)
{
    std::string folder = ::testing::TempDir() + "reader-threads-XXXXXX";
    ASSERT_TRUE(::mkdtemp(&folder[0]));
    const std::string fifo = folder + "/out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string told;
    const fab::OutputStream opened =
        fab::openOutputStream(fifo, "test", [&](const std::string& text) { told += text; });
    ASSERT_TRUE(opened.stream) << opened.failure;
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::string text(size_t(capacity) * 4, 'x');
    std::future<bool> writer = std::async(std::launch::async, [&] {
        return std::fwrite(text.data(), 1, text.size(), opened.stream) == text.size() &&
               std::fflush(opened.stream) == 0;
    });
    // The writer waits once the FIFO holds all it can.
    int held = 0;
    while (held < capacity && writer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        ASSERT_EQ(::ioctl(reader, FIONREAD, &held), 0);
    ASSERT_EQ(held, capacity);
    EXPECT_NE(writer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    fab::askEndOfRun();
    EXPECT_TRUE(writer.get());
    EXPECT_EQ(std::fclose(opened.stream), 0);
    EXPECT_EQ(told, fab::untakenText(text.size() - size_t(capacity), fifo));
    ::close(reader);
    std::filesystem::remove_all(folder);
}

}  // namespace reader_writes_threads_test
