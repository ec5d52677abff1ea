// A host's fork while another thread makes, for the first time in the process, what a call
// of ours makes at its first use gives a child that makes the same call and ends: nothing
// is made under a guard of the C++ runtime (a function-local static's), which no fork
// handler takes and which the child would find held for ever. Each case runs in a process
// of its own, started afresh, so that nothing is made before it; the armed thread's every
// allocation is held there while a fork is made. Built alone: it replaces the allocation
// of the whole executable.

#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Checkpoint/CPSaveDescriptors.h"
#include "Framework/Engine/SimulationEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include "support/ExitInTime.h"
#include "tests/Base/CaseFiles.h"
#include "tests/Base/HeldLockForks.h"

// Out of line, so that the compiler does not pair these with malloc and free.
__attribute__((noinline, visibility("default"))) void* operator new(size_t size)
{
    held_lock_forks::holdWhileArmed();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

__attribute__((noinline, visibility("default"))) void operator delete(void* block) noexcept
{
    std::free(block);
}

__attribute__((noinline, visibility("default"))) void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace first_use_forks_test {

TEST(FirstUseForks, AForkWhileAnotherThreadMakesWhatACallMakesFirstGivesAChildThatMakesItToo)
{
    const std::string folder = halvane_test::scratchFolder();
    ASSERT_FALSE(folder.empty());
    const held_lock_forks::HeldLockCase cases[] = {
        {"a file replacement listed",
         [&folder] {
             fab::FileReplacement replacement;
             replacement.open(folder + "/replaced", 0600, false);
         }},
        {"a text shared", [] { sharedText("first use"); }},
        {"the save's descriptors reserved",
         [] {
             zav::reserveSaveDescriptors("the case's folder");
             zav::releaseSaveDescriptors();
         }},
        {"the engine's teardown lock taken",
         [] { const std::lock_guard<TxRecursiveMutex> lock(zav::SimulationEngine::teardownMutex()); }},
    };
    for (const held_lock_forks::HeldLockCase& each : cases) {
        SCOPED_TRACE(each.what);
        // A call that allocates nothing at its first use forks nowhere, and has nothing to make.
        IN_A_FRESH_PROCESS({ EXPECT_EQ(held_lock_forks::forksAtEachArmedHold(each.take).second, 0); });
    }
    std::remove((folder + "/replaced").c_str());
    ::rmdir(folder.c_str());
}

}  // namespace first_use_forks_test
