// A host's fork while another thread holds a plain lock of the platform's gives a child that
// takes it and ends: the fork waits for the lock, and the child finds it free.

#include "Framework/Components/Checkpoint/CPSaveDescriptors.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CheckpointSave.h"
#include "Framework/Runtime/zav_sim_thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Base/CaseFiles.h"
#include "Base/ForkChildren.h"
#include "Base/HeldLockForks.h"
#include "support/ExitInTime.h"

namespace platform_fork_locks_test {

TEST(PlatformForkLocks, AForkWhileEachPlainLockIsHeldGivesAChildThatTakesIt)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = halvane_test::scratchFolder();
        ASSERT_FALSE(folder.empty());
        const held_lock_forks::HeldLockCase cases[] = {
            {"a save's descriptors reserved and given back",
             [&folder] {
                 zav::reserveSaveDescriptors(folder);
                 zav::releaseSaveDescriptors();
             }},
            {"a folder opened for a restore", [&folder] { zav::openRestoreFolder(folder); }},
            {"a run's folder taken", [&folder] { const zav::RunFolder taken(folder); }},
            {"the fate of the last save asked at the end", [] { zav::CheckpointSave::fateAtEnd(); }},
        };
        held_lock_forks::expectChildrenTakeEach(cases);
        ::rmdir(folder.c_str());
    });
}

// The simulation thread's record is a plain lock that a fork child makes anew: a child forked
// while another thread holds it reads the record.
TEST(PlatformForkLocks, AForkWhileTheSimulationThreadsRecordIsHeldGivesAChildThatReadsIt)
{
    IN_A_FRESH_PROCESS({
        std::mutex signMutex;
        std::condition_variable sign;
        bool held = false;
        bool forked = false;
        std::thread holder([&] {
            const std::lock_guard<std::mutex> record(zav::zav_thread_control.controlMutex);
            std::unique_lock<std::mutex> lock(signMutex);
            held = true;
            sign.notify_all();
            sign.wait(lock, [&] { return forked; });
        });
        {
            std::unique_lock<std::mutex> lock(signMutex);
            sign.wait(lock, [&] { return held; });
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(held_lock_forks::ChildBound);
            ::_exit(zav::zav_thread_control.state() == zav::ZAV_SIM_IDLE ? 0 : 1);
        }
        {
            const std::lock_guard<std::mutex> lock(signMutex);
            forked = true;
        }
        sign.notify_all();
        holder.join();
        EXPECT_EQ(fork_children::endOf(child), 0);
    });
}

}  // namespace platform_fork_locks_test
