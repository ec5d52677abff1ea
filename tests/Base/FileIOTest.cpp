// Whole transfers through a real pipe of one page: a write larger than the pipe moves in
// short pieces, a read gathers what comes in short pieces, and a signal that interrupts
// either (with nothing moved, or part) is not a failure. Also the folder of a path.

#include "Framework/Base/Host/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::atomic<int> signalsCaught{0};

void countSignal(int)
{
    ++signalsCaught;
}

// SIGUSR1 interrupts the system call it arrives in (no SA_RESTART) while the fixture lives.
class InterruptedTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        struct sigaction interrupting{};
        interrupting.sa_handler = countSignal;
        sigemptyset(&interrupting.sa_mask);
        ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous_), 0);
        signalsCaught = 0;
        ASSERT_EQ(::pipe(ends_), 0);
        capacity_ = ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity_, 0);
    }
    void TearDown() override
    {
        for (int end : ends_)
            if (end >= 0)
                ::close(end);
        ::sigaction(SIGUSR1, &previous_, nullptr);
    }

    // Waits until `condition` holds; false after ten seconds.
    template <typename Condition>
    static bool awaited(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The thread `tid` sleeps in the kernel (in its read or write).
    static bool asleep(long tid)
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
    }

    // Interrupts `thread` (kernel id `tid`) once it sleeps with `ready` true.
    template <typename Ready>
    static void interruptAsleep(pthread_t thread, const std::atomic<long>& tid, Ready ready)
    {
        const int before = signalsCaught;
        ASSERT_TRUE(awaited([&] { return tid != 0 && ready() && asleep(tid); }));
        ASSERT_EQ(::pthread_kill(thread, SIGUSR1), 0);
        ASSERT_TRUE(awaited([&] { return signalsCaught > before; }));
    }

    int queued() const
    {
        int bytes = 0;
        return ::ioctl(ends_[0], FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    int ends_[2] = {-1, -1};
    int capacity_ = 0;
    struct sigaction previous_{};
};

// Four pipes' worth: the writer fills the pipe and sleeps, twice interrupted (once having
// written part, once nothing), and ends only once everything was read.
TEST_F(InterruptedTransfer, AWholeWriteOutlastsShortWritesAndSignals)
{
    std::string data(size_t(capacity_) * 4, '\0');
    for (size_t index = 0; index < data.size(); ++index)
        data[index] = char('a' + index % 23);
    std::atomic<long> tid{0};
    std::atomic<bool> wrote{false};
    // Its end closed once it is done, so that the read below ends whatever the write did.
    std::thread writer([&] {
        tid = long(::syscall(SYS_gettid));
        wrote = fab::writeAll(ends_[1], data.data(), data.size());
        ::close(ends_[1]);
        ends_[1] = -1;
    });
    for (int interruption = 0; interruption < 2; ++interruption)
        interruptAsleep(writer.native_handle(), tid, [&] { return queued() == capacity_; });
    std::string got(data.size(), '\0');
    EXPECT_EQ(fab::readAll(ends_[0], &got[0], got.size()), ssize_t(got.size()));
    writer.join();
    EXPECT_TRUE(wrote);
    EXPECT_EQ(got, data);
    EXPECT_EQ(signalsCaught, 2);
}

// The reader waits on an empty pipe through a signal, takes a short piece, waits through
// another signal, and ends with the whole; at the end of the file it ends short.
TEST_F(InterruptedTransfer, AWholeReadGathersShortReadsThroughSignals)
{
    std::atomic<long> tid{0};
    std::atomic<ssize_t> read{-2};
    char got[100] = {};
    std::thread reader([&] {
        tid = long(::syscall(SYS_gettid));
        read = fab::readAll(ends_[0], got, sizeof got);
    });
    const auto empty = [&] { return queued() == 0; };
    interruptAsleep(reader.native_handle(), tid, empty);
    const std::string first(10, 'x'), rest(90, 'y');
    EXPECT_TRUE(fab::writeAll(ends_[1], first.data(), first.size()));
    interruptAsleep(reader.native_handle(), tid, empty);
    EXPECT_TRUE(fab::writeAll(ends_[1], rest.data(), rest.size()));
    reader.join();
    EXPECT_EQ(read, ssize_t(sizeof got));
    EXPECT_EQ(std::string(got, sizeof got), first + rest);
    EXPECT_EQ(signalsCaught, 2);

    EXPECT_TRUE(fab::writeAll(ends_[1], "end", 3));
    ::close(ends_[1]);
    ends_[1] = -1;
    EXPECT_EQ(fab::readAll(ends_[0], got, sizeof got), 3);
}

}  // namespace
