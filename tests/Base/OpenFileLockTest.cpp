// A wait for a lock that another open file holds: asleep in the kernel's blocking lock
// until the holder lets go, which ends it at once, rather than looking again every few
// milliseconds; and, once the run is asked to end, over by the end's deadline, the ask
// waking it.

#include "Framework/Base/Files/OpenFileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Framework/Base/Streams/EndOfRun.h"
#include "ThreadWaits.h"
#include "support/ExitInTime.h"

namespace open_file_lock_test {

using Clock = std::chrono::steady_clock;

// A file opened twice: two open files, whose locks exclude each other.
class TwiceOpened
{
public:
    TwiceOpened()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "open-file-lock-XXXXXX").string();
        const int made = ::mkstemp(&pattern[0]);
        path_ = pattern;
        holder = made;
        waiter = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~TwiceOpened()
    {
        ::close(holder);
        ::close(waiter);
        ::unlink(path_.c_str());
    }
    TwiceOpened(const TwiceOpened&) = delete;
    TwiceOpened& operator=(const TwiceOpened&) = delete;

    int holder;
    int waiter;

private:
    std::string path_;
};

// The waiting thread's lock wait, from its start until it ends.
struct LockWait
{
    explicit LockWait(int fd)
        : thread([this, fd] {
              const int tid = thread_waits::threadId();
              result = fab::lockOpenFileByEnd(fd, F_WRLCK, 0, 1, found, [&](const fab::LockHolder&) {
                  waitsAtStart = thread_waits::waitsOf(tid);
                  waiter = tid;
              });
              waitsAtEnd = thread_waits::waitsOf(tid);
          })
    {
    }

    std::atomic<int> waiter{0};
    long waitsAtStart = -1;
    long waitsAtEnd = -1;
    int result = -1;
    fab::LockHolder found;
    std::thread thread;
};

TEST(OpenFileLock, AWaitForAHeldLockSleepsUntilTheHolderLetsGo)
{
    TwiceOpened file;
    ASSERT_GE(file.waiter, 0);
    ASSERT_EQ(fab::lockOpenFile(file.holder, F_WRLCK, 0, 0), 0);
    LockWait wait(file.waiter);
    // Asleep in the kernel's blocking lock; looking again every few milliseconds would have
    // woken the waiting thread hundreds of times meanwhile.
    // The bound only guards against a wait that never sleeps: naming the holder first reads
    // every process's descriptors, which takes seconds on a crowded, busy machine.
    const bool blocking = thread_waits::within(std::chrono::seconds(60), [] {
        return thread_waits::threadSleepingIn(SYS_fcntl) != 0;
    });
    const bool told = wait.waiter != 0;
    const long waitsBeforeRelease = told ? thread_waits::waitsOf(wait.waiter) : -1;
    ASSERT_EQ(fab::lockOpenFile(file.holder, F_UNLCK, 0, 0), 0);
    wait.thread.join();
    EXPECT_TRUE(blocking) << "no thread waits in the kernel's blocking lock";
    ASSERT_TRUE(told) << "the wait was not told";
    EXPECT_EQ(wait.found.type, F_WRLCK);
    EXPECT_EQ(wait.result, 0);
    EXPECT_LT(waitsBeforeRelease - wait.waitsAtStart, 5) << "woken while the holder held the lock";
    EXPECT_LT(wait.waitsAtEnd - wait.waitsAtStart, 8);
    EXPECT_EQ(fab::lockOpenFile(file.holder, F_RDLCK, 0, 1), EAGAIN) << "the lock is the waiter's";
}

TEST(OpenFileLock, TheAskEndsAWaitForAHeldLockByTheDeadline)
{
    IN_A_FRESH_PROCESS({
        TwiceOpened file;
        ASSERT_GE(file.waiter, 0);
        ASSERT_EQ(fab::lockOpenFile(file.holder, F_WRLCK, 0, 0), 0);
        LockWait wait(file.waiter);
        const bool asleep = thread_waits::within(std::chrono::seconds(20), [&] {
            return wait.waiter != 0 && thread_waits::sleepsInOneOf(wait.waiter, thread_waits::PollCalls);
        });
        fab::askEndOfRun();
        wait.thread.join();
        EXPECT_TRUE(asleep);
        EXPECT_EQ(wait.result, EAGAIN);
        EXPECT_EQ(wait.found.type, F_WRLCK);
        const auto past = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - fab::endOfRunDeadline());
        // Ended while the holder still holds the lock, so by the deadline; the bound only
        // guards against a wait that outlived it, whatever the load on the cores.
        EXPECT_GE(past.count(), 0);
        EXPECT_LT(past.count(), 10000);
        // The wait left behind takes the lock once the holder lets go, and lets go of it
        // itself: once that thread is gone, nobody holds the lock.
        int leftBehind = 0;
        ASSERT_TRUE(thread_waits::within(std::chrono::seconds(20), [&] {
            return (leftBehind = thread_waits::threadSleepingIn(SYS_fcntl)) != 0;
        })) << "no wait left behind in the kernel's blocking lock";
        ASSERT_EQ(fab::lockOpenFile(file.holder, F_UNLCK, 0, 0), 0);
        EXPECT_TRUE(thread_waits::within(std::chrono::seconds(20), [&] {
            return thread_waits::waitsOf(leftBehind) == -1;
        })) << "the wait left behind did not end";
        EXPECT_EQ(fab::lockHolder(file.holder, F_WRLCK, 0, 1).type, F_UNLCK) << "the lock went to the wait given up";
    });
}

}  // namespace open_file_lock_test
