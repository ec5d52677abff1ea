// A host's fork while another thread holds a plain lock of the platform's gives a child that
// takes it and ends: the fork waits for the lock, and the child finds it free.

#include "Framework/Components/Checkpoint/CPSaveDescriptors.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CheckpointSave.h"
#include "Framework/Runtime/zav_sim_thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "Base/CaseFiles.h"
#include "Base/HeldLockForks.h"
#include "support/ExitInTime.h"

namespace platform_fork_locks_test {

TEST(PlatformForkLocks, AForkWhileEachPlainLockIsHeldGivesAChildThatTakesIt)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = halvane_test::scratchFolder();
        ASSERT_FALSE(folder.empty());
        const held_lock_forks::HeldLockCase cases[] = {
            {"the simulation thread's state read", [] { zav::zav_thread_control.state(); }},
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

}  // namespace platform_fork_locks_test
