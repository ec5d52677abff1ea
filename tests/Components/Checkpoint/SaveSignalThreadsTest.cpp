// The signal thread gives a save up while the save's own thread writes its records, and
// while its commit waits for a reader of the folder: the two threads share only what their
// lock guards (this executable also runs under ThreadSanitizer), the signal's thread never
// waits for the save, and the folder keeps the save it held. A commit that waits for a
// reader says once whom it waits for, and gives up when the run's end is due.

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"

#include "Framework/Base/Streams/EndOfRun.h"

#include "Components/Checkpoint/SaveFolderSupport.h"
#include "support/ExitInTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

// A process of its own that shares the access to the folder, as a restore of it does while
// it reads, until it is destroyed: the commit's words name it.
class FolderReader
{
public:
    explicit FolderReader(const std::string& lockFile)
    {
        struct flock shared{};
        shared.l_type = F_RDLCK;
        shared.l_whence = SEEK_SET;
        shared.l_start = zav::SaveFolderAccessByte;
        shared.l_len = 1;
        const char* const path = lockFile.c_str();
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &shared) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) == 1)
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~FolderReader() { leave(); }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool held() const { return held_; }
    pid_t pid() const { return pid_; }
    // The reader ends, and its lock with it.
    void leave()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// The texts of the warnings `reports` holds under `id`, once there is one or `ended` says
// none will come (up to a minute).
std::vector<std::string> warningsOnceSaid(const halvane_test::StoreReports& reports, const std::string& id,
                                          const std::atomic<bool>& ended)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        std::vector<std::string> texts;
        for (const halvane_test::Report& report : reports.reports())
            if (report.kind == "warning" && report.id == id)
                texts.push_back(report.text);
        if (!texts.empty() || ended || std::chrono::steady_clock::now() > deadline)
            return texts;
        ::poll(nullptr, 0, 10);
    }
}

// A save of one record whose commit, on a thread of its own, waits for a reader of the
// folder: it has said so once the case has the warning.
class CommitWaitingForAReader
{
public:
    explicit CommitWaitingForAReader(const ScratchDirectory& directory)
        : reader(directory.file(zav::SaveFolderLockName)), save(directory.path())
    {
        {
            zav::ZAVStreamInterface a(save, "a");
            written = writeStream(a, "root", "new a");
        }
        commit = std::thread([this] {
            committed = save.commit();
            ended = true;
        });
    }
    // A case that stopped early lets the commit go on before it waits for it.
    ~CommitWaitingForAReader()
    {
        reader.leave();
        if (commit.joinable())
            commit.join();
    }
    CommitWaitingForAReader(const CommitWaitingForAReader&) = delete;
    CommitWaitingForAReader& operator=(const CommitWaitingForAReader&) = delete;

    // What the commit said it waits for, as the warning's text ends.
    std::vector<std::string> saidWaiting(const halvane_test::StoreReports& reports) const
    {
        return warningsOnceSaid(reports, "Checkpoint folder in use", ended);
    }
    std::vector<std::string> waitingFor(const ScratchDirectory& directory) const
    {
        return {directory.path() + " is being read by process " + std::to_string(reader.pid()) + "; waiting"};
    }

    FolderReader reader;
    zav::CheckpointSave save;
    bool written = false;
    std::atomic<bool> ended{false};
    bool committed = true;
    std::thread commit;
};

TEST_F(SaveSignalThreads, ASecondSignalGivesUpACommitThatWaitsForAReaderAtOnce)
{
    CommitWaitingForAReader waiting(directory);
    ASSERT_TRUE(waiting.reader.held());
    ASSERT_TRUE(waiting.written);
    EXPECT_EQ(waiting.saidWaiting(reports), waiting.waitingFor(directory)) << "the commit waits for the reader";
    // On a thread of its own, so that a signal that waited for the commit fails the case
    // instead of holding it for ever.
    std::promise<std::string> given;
    std::future<std::string> abandoned = given.get_future();
    std::thread signal([&] { given.set_value(zav::CheckpointSave::abandon()); });
    EXPECT_EQ(abandoned.wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the signal waits for the commit";
    EXPECT_FALSE(waiting.ended) << "given up while the commit still waits";
    waiting.reader.leave();
    signal.join();
    waiting.commit.join();
    EXPECT_EQ(abandoned.get(), directory.path());
    EXPECT_FALSE(waiting.committed);
    EXPECT_EQ(contents(directory), before);
}

// The end asked on another thread, as the signal's handler asks it, while the commit waits:
// once the end is due the commit gives up, saying who still held the folder, and the folder
// keeps its save. The ask lasts for the process, so this case runs in a process of its own.
TEST_F(SaveSignalThreads, ACommitThatWaitsForAReaderGivesUpWhenTheRunsEndIsDue)
{
    IN_A_FRESH_PROCESS({
        CommitWaitingForAReader waiting(directory);
        ASSERT_TRUE(waiting.reader.held());
        ASSERT_TRUE(waiting.written);
        EXPECT_EQ(waiting.saidWaiting(reports), waiting.waitingFor(directory));
        std::thread([] { fab::askEndOfRun(); }).join();
        waiting.commit.join();
        EXPECT_FALSE(waiting.committed);
        EXPECT_EQ(reports.errors("cannot save a checkpoint"),
                  std::vector<std::string>{directory.path() + " was still being read by process " +
                                           std::to_string(waiting.reader.pid()) +
                                           " when the run's end was due, 2 s after it was asked"});
        EXPECT_EQ(reports.errors(zav::CheckpointSave::IncompleteId),
                  std::vector<std::string>{directory.path() + " keeps the checkpoint it held before"});
        EXPECT_EQ(contents(directory), before);
    });
}

}  // namespace
