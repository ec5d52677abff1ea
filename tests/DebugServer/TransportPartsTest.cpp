// The transport's building blocks: the channel lock and semaphores, unique names, the
// log levels and the data block.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <regex>
#include <thread>

#include "DebugServer/CSemaphore.h"
#include "DebugServer/DataBlock.h"
#include "DebugServer/ipccommon.h"

using namespace vadedi;

namespace {

// Whether `take` waits on a thread of its own until `release` runs.
template <typename Take, typename Release>
bool waitsFor(Take take, Release release)
{
    std::atomic<bool> taken{false};
    std::thread taker([&] {
        take();
        taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool waited = !taken;
    release();
    taker.join();
    return waited && taken;
}

TEST(RWLock, FiveSharedHoldersAtOnceAndASixthWaits)
{
    RWLock lock;
    ASSERT_TRUE(lock.create(makeUniqueName("test").c_str(), true));
    for (int i = 0; i < RWLock::kUnits; ++i)
        ASSERT_TRUE(lock.lock(false));
    EXPECT_TRUE(waitsFor([&] { lock.lock(false); }, [&] { lock.unlock(false); }));
    for (int i = 0; i < RWLock::kUnits; ++i)
        lock.unlock(false);
}

TEST(RWLock, TheExclusiveLockWaitsForEverySharedHolder)
{
    RWLock lock;
    ASSERT_TRUE(lock.create("channels", true));
    lock.lock(false);
    lock.lock(false);
    EXPECT_TRUE(waitsFor([&] { lock.lock(true); }, [&] { lock.unlock(false), lock.unlock(false); }));
    lock.unlock(true);
}

TEST(CSemaphore, ATimedAcquireOfAnEmptySemaphoreGivesUpSilently)
{
    CSemaphore semaphore;
    ASSERT_TRUE(semaphore.create("empty", true, 0, 1));
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(semaphore.acquire(50, 1), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(semaphore.release(1));
    EXPECT_EQ(semaphore.acquire(-1, 1), 1);
}

TEST(CSemaphore, AClosedSemaphoreReportsFromLevelOne)
{
    CSemaphore semaphore;
    semaphore.create("gone", true, 1, 1);
    semaphore.close();
    testing::internal::CaptureStderr();
    EXPECT_EQ(semaphore.acquire(-1, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    initLogging(1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(semaphore.release(1));
    const std::string line = testing::internal::GetCapturedStderr();
    initLogging(0);
    EXPECT_EQ(line.rfind("server:VESKComm: Could not release semaphore: gone, errno = ", 0), 0u) << line;
}

TEST(Semaphore, WaitsForAPost)
{
    Semaphore semaphore;
    EXPECT_TRUE(waitsFor([&] { EXPECT_EQ(semaphore.wait(5), 0); }, [&] { semaphore.post(); }));
}

TEST(TransportLog, UniqueNamesEndInTheProcessId)
{
    const std::regex form("WX_RWLockChannels-?[0-9]+_" + std::to_string(getpid()));
    EXPECT_TRUE(std::regex_match(makeUniqueName("WX_RWLockChannels"), form));
}

TEST(TransportLog, LevelsGateTheLines)
{
    struct Level
    {
        int level;
        bool conditionalError;
        bool trace;
    };
    for (const Level& expected : {Level{0, false, false}, Level{1, true, false}, Level{2, true, true}, Level{3, true, true}}) {
        initLogging(expected.level);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        errno = EPIPE;
        logError(0, "always %d", 1);
        logError(1, "from one");
        logTrace("trace %s", "line");
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("server:VESKComm: always 1, errno = " + std::to_string(EPIPE) + "\n" + std::strerror(EPIPE) + "\n", 0),
                  0u)
            << err;
        EXPECT_EQ(err.find("from one") != std::string::npos, expected.conditionalError) << expected.level;
        EXPECT_EQ(out == "server:VESKComm: trace line\n", expected.trace) << expected.level;
    }
    initLogging(0);
}

TEST(TransportLog, LongTextsAreCut)
{
    const std::string long_text(600, 'x');
    testing::internal::CaptureStderr();
    logError(0, "%s", long_text.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, err.find(", errno")), "server:VESKComm: " + std::string(499, 'x'));
}

TEST(DataBlock, TextsWrittenInARowReadBackJoined)
{
    DataBlock block(32);
    ASSERT_TRUE(block.write(std::string("ab")));
    ASSERT_TRUE(block.write(std::string("cd")));
    std::string text;
    DataBlock reader(block.data(), block.size(), true);
    ASSERT_TRUE(reader.read(text));
    EXPECT_EQ(text, "abcd");
}

TEST(DataBlock, ReadsAndWritesStopAtTheEnd)
{
    DataBlock block(6);
    EXPECT_TRUE(block.write(uint32_t{7}));
    EXPECT_FALSE(block.write(uint32_t{8}));
    EXPECT_FALSE(block.write(std::string("xy")));
    DataBlock reader(block.data(), block.size(), true);
    uint64_t wide = 99;
    EXPECT_FALSE(reader.read(wide));
    EXPECT_EQ(wide, 99u);
    uint32_t value = 0;
    EXPECT_TRUE(reader.read(value));
    EXPECT_EQ(value, 7u);
}

TEST(DataBlock, MovingLeavesTheSourceEmpty)
{
    char bytes[] = "abcdef";
    DataBlock source(bytes, 6, false);
    DataBlock target(std::move(source));
    EXPECT_EQ(source.size(), 0);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(std::string(target.data(), target.size()), "abcdef");
    EXPECT_NE(target.data(), bytes);
}

TEST(DataBlock, TextForm)
{
    char three[] = {1, 2, 3};
    char four[] = {0x2A, 0, 0, 0};
    char five[] = {'a', 'b', 0x0A, 'c', 'd'};
    EXPECT_EQ(DataBlock(three, 3, true).toString(), "NULL");
    EXPECT_EQ(DataBlock(four, 4, true).toString(), "42");
    EXPECT_EQ(DataBlock(five, 5, true).toString(), "ab0x0Acd");
}

}  // namespace
