// The signal thread gives a save up while the save's own thread writes its records, and
// while its commit waits for a reader of the folder: the two threads share only what their
// lock guards (this executable also runs under ThreadSanitizer), the signal's thread never
// waits for the save, and the folder keeps the save it held.

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"

#include "Components/Checkpoint/SaveFolderSupport.h"
#include "support/LockWaiters.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

namespace {

using halvane_test::contents;
using halvane_test::ScratchDirectory;
using halvane_test::writeStream;

// A folder that holds a save, as a run's hold leaves it.
class SaveSignalThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        halvane_test::makeLockFile(directory);
        halvane_test::savePrevious(directory);
        before = contents(directory);
    }

    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    std::map<std::string, std::string> before;
};

TEST_F(SaveSignalThreads, AbandonDuringTheWritesEndsTheSaveAndLeavesTheFolderAsItWas)
{
    std::atomic<bool> writing{false};
    std::string abandoned;
    std::thread signal([&] {
        while (!writing)
            std::this_thread::yield();
        abandoned = zav::CheckpointSave::abandon();
    });
    {
        zav::CheckpointSave save(directory.path());
        zav::ZAVStreamInterface a(save, "a");
        // Records, until the save is given up under them.
        bool written = true;
        for (int n = 0; written && n < 100000; ++n) {
            written = writeStream(a, ("r" + std::to_string(n)).c_str(), "x");
            writing = true;
        }
        signal.join();
        EXPECT_FALSE(written);
        EXPECT_FALSE(save.commit());
    }
    EXPECT_EQ(abandoned, directory.path());
    EXPECT_EQ(contents(directory), before);
    EXPECT_TRUE(reports.errors(zav::CheckpointSave::IncompleteId).empty()) << "the signal's to say";
}

TEST_F(SaveSignalThreads, ASecondSignalGivesUpACommitThatWaitsForAReaderAtOnce)
{
    zav::CheckpointSave save(directory.path());
    {
        zav::ZAVStreamInterface a(save, "a");
        ASSERT_TRUE(writeStream(a, "root", "new a"));
    }
    // A reader of the folder, sharing its access as a restore does while it reads.
    const std::string lockFile = directory.file(zav::SaveFolderLockName);
    const int reader = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock shared{};
    shared.l_type = F_RDLCK;
    shared.l_start = zav::SaveFolderAccessByte;
    shared.l_len = 1;
    ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &shared), 0);
    std::atomic<bool> ended{false};
    bool committed = true;
    std::thread commit([&] {
        committed = save.commit();
        ended = true;
    });
    const bool waits = halvane_test::waitForLockWaiter(lockFile, [&] { return ended.load(); });
    EXPECT_TRUE(waits) << "the commit waits for the reader";
    // On a thread of its own, so that a signal that waited for the commit fails the case
    // instead of holding it for ever.
    std::promise<std::string> given;
    std::future<std::string> abandoned = given.get_future();
    std::thread signal([&] { given.set_value(zav::CheckpointSave::abandon()); });
    EXPECT_EQ(abandoned.wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the signal waits for the commit";
    EXPECT_FALSE(ended) << "given up while the commit still waits";
    ::close(reader);
    signal.join();
    commit.join();
    EXPECT_EQ(abandoned.get(), directory.path());
    EXPECT_FALSE(committed);
    EXPECT_EQ(contents(directory), before);
}

}  // namespace
