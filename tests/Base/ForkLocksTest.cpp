// A host's fork while other threads take our plain locks gives a child that takes each of
// them and ends: the fork waits for a lock held, and the child finds it free and its data
// whole.

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Files/RunOutputs.h"
#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Text/StringUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ExitInTime.h"
#include "CaseFiles.h"
#include "ForkChildren.h"
#include "HeldLockForks.h"


namespace fork_locks_test {

struct Probe
{
    int value;
};

// A child's exit runs the exit's handlers and static destructors: one child in this many
// exits, the others end at once.
constexpr int ExitingChildren = 25;

// Set in a child of forksBeside. Such a child lacks the busy thread, whose stack and
// registers may hold the only pointer to what it was allocating: the leak checker would
// take that for lost (it says "False leaks are possible"), so it does not run there. The
// child's exit handlers and destructors still do.
std::atomic<bool> forkedBeside{false};

}  // namespace fork_locks_test

// Asked by the leak checker as the process exits. Of default visibility: the checker's
// runtime is a library of its own, which sees only what the program exports, and the
// build hides the rest.
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off()
{
    return fork_locks_test::forkedBeside.load(std::memory_order_relaxed) ? 1 : 0;
}

namespace fork_locks_test {

// Forks `children` times while `busy` runs again and again on another thread. Each child
// runs `inChild` and ends, some by exit, which runs the exit's handlers and static
// destructors. How many children did not end with status 0.
int forksBeside(const std::function<void()>& busy, const std::function<void()>& inChild, int children)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread other([&] {
        started = true;
        while (!stop)
            busy();
    });
    while (!started)
        std::this_thread::yield();
    int failed = 0;
    for (int i = 0; i < children; ++i) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(held_lock_forks::ChildBound);
            forkedBeside = true;
            inChild();
            if (i % ExitingChildren == 0)
                std::exit(0);
            ::_exit(0);
        }
        failed += fork_children::endOf(child) != 0;
    }
    stop = true;
    other.join();
    return failed;
}

// The address sanitizer of the compilers this is built with takes none of its allocator's
// locks at a fork: an exiting child, whose destructors free memory, waits for ever where the
// busy thread held its quarantine's lock as the fork was made (1 in some 200 runs of the
// case below). Without the quarantine, the busy thread's steady use of the allocator takes
// no lock. Set for the scope, and read by a fresh process as it starts; other builds ignore it.
class NoSanitizerQuarantine
{
public:
    NoSanitizerQuarantine()
    {
        const char* const before = std::getenv("ASAN_OPTIONS");
        had_ = before != nullptr;
        before_ = before ? before : "";
        const std::string options = before_ + (before_.empty() ? "" : ":") + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    ~NoSanitizerQuarantine()
    {
        if (had_)
            ::setenv("ASAN_OPTIONS", before_.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    NoSanitizerQuarantine(const NoSanitizerQuarantine&) = delete;
    NoSanitizerQuarantine& operator=(const NoSanitizerQuarantine&) = delete;

private:
    bool had_ = false;
    std::string before_;
};

void makeAndDropRecord(const char* name)
{
    const ProcessSingleton::Named<Probe> record(name);
}

// The process's own registry, kept from emptying by one record held throughout: making a
// record then allocates next to nothing. A child waits for a thread of its parent inside
// the address sanitizer's allocator, whose locks no fork handler takes.
TEST(ForkLocks, ForksWhileAnotherThreadMakesAndDropsRecordsGiveChildrenThatEnd)
{
    IN_A_FRESH_PROCESS({
        ::setenv("PLINTOR_USE_SINGLETON_REGISTRY", "0", 1);
        const ProcessSingleton::Named<Probe> kept("ForkLocksKept");
        EXPECT_EQ(forksBeside([] { makeAndDropRecord("ForkLocksBusy"); }, [] { makeAndDropRecord("ForkLocksChild"); },
                              200),
                  0);
    });
}

TEST(ForkLocks, ForksWhileAnotherThreadOpensLibrariesGiveChildrenThatEnd)
{
    // A folder is refused before the loader is asked: the loader's own lock is not ours.
    const auto refusedOpen = [] { EXPECT_EQ(fab::DynOpen("/"), nullptr); };
    const NoSanitizerQuarantine quarantineOff;
    IN_A_FRESH_PROCESS({ EXPECT_EQ(forksBeside(refusedOpen, refusedOpen, 300), 0); });
}

TEST(ForkLocks, AForkWhileEachPlainLockIsHeldGivesAChildThatTakesIt)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = halvane_test::scratchFolder();
        ASSERT_FALSE(folder.empty());
        const std::string file = folder + "/held";
        ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
        const held_lock_forks::HeldLockCase cases[] = {
            {"a process record made and dropped", [] { makeAndDropRecord("ForkLocksHeld"); }},
            {"a library refused", [] { fab::DynOpen("/"); }},
            {"a text shared", [] { sharedText("fork"); }},
            {"a file held for an output",
             [&file] {
                 std::string refusal;
                 if (fab::HeldFile* const held = fab::holdNamedFile(file, "the case", refusal))
                     fab::releaseHeldFile(held);
             }},
            {"the run outputs asked after", [] { fab::runOutputsAwaitRestore(); }},
            {"a file replacement listed",
             [&folder] {
                 fab::FileReplacement replacement;
                 replacement.open(folder + "/replaced", 0600, false);
             }},
            {"a step done by the end of the run", [] { fab::doneByEndOfRun([] {}); }},
        };
        held_lock_forks::expectChildrenTakeEach(cases);
        std::remove((folder + "/replaced").c_str());
        std::remove(file.c_str());
        ::rmdir(folder.c_str());
    });
}

// An owner's flush that waits until the case lets it go, as one on a disk that does not
// answer does.
struct StalledFlush
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool letGo = false;
};

int stalledFlush(void* context, fab::CheckedFile& file)
{
    StalledFlush& stalled = *static_cast<StalledFlush*>(context);
    std::unique_lock<std::mutex> lock(stalled.mutex);
    stalled.entered = true;
    stalled.changed.notify_all();
    stalled.changed.wait_for(lock, held_lock_forks::SignBound, [&] { return stalled.letGo; });
    return file.flush() ? 0 : file.error();
}

// A fork while another thread flushes the run's outputs for a save is made while the owner's
// flush still waits, and its child finds the outputs listed and can look at them.
TEST(ForkLocks, AForkWhileAnOwnersFlushWaitsIsMadeWithoutWaitingForIt)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = halvane_test::scratchFolder();
        ASSERT_FALSE(folder.empty());
        const std::string path = folder + "/flushed.txt";
        const fab::OutputStream opened = fab::openOutputStream(path, "the case", nullptr);
        ASSERT_TRUE(opened.stream) << opened.failure;
        fab::CheckedFile file(opened.stream, path, fab::CheckedFile::Adopted{});
        ASSERT_TRUE(file.write("line\n"));
        StalledFlush stalled;
        {
            const fab::RunOutput output(file, opened.written, stalledFlush, &stalled);
            std::vector<std::string> failed{"not flushed"};
            std::thread flushing([&] { failed = fab::flushRunOutputs().failed; });
            {
                std::unique_lock<std::mutex> lock(stalled.mutex);
                EXPECT_TRUE(stalled.changed.wait_for(lock, held_lock_forks::SignBound, [&] { return stalled.entered; }));
            }
            std::atomic<pid_t> forked{0};
            std::thread forking([&] {
                std::fflush(nullptr);
                const pid_t child = ::fork();
                if (child == 0) {
                    ::alarm(held_lock_forks::ChildBound);
                    fab::runOutputsAwaitRestore();
                    ::_exit(fab::writtenRunOutputs().size() == 1 ? 0 : 1);
                }
                forked = child;
            });
            EXPECT_TRUE(thread_waits::within(held_lock_forks::SignBound, [&] { return forked != 0; }))
                << "the fork waited for the owner's flush";
            {
                const std::lock_guard<std::mutex> lock(stalled.mutex);
                stalled.letGo = true;
            }
            stalled.changed.notify_all();
            forking.join();
            flushing.join();
            EXPECT_EQ(fork_children::endOf(forked), 0);
            EXPECT_EQ(failed, std::vector<std::string>{});
        }
        EXPECT_TRUE(file.close());
        std::remove(path.c_str());
        ::rmdir(folder.c_str());
    });
}

}  // namespace fork_locks_test
