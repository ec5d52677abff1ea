#include "Framework/Base/Threads/OwningProcess.h"

#include <pthread.h>

#include <atomic>

namespace fab {

namespace {

std::atomic<uint64_t> countedForks{0};

void countFork()
{
    countedForks.fetch_add(1, std::memory_order_relaxed);
}

// As the code loads, before any record of it is made; a copy unloaded takes its handler
// with it.
const bool forksCounted = ::pthread_atfork(nullptr, nullptr, countFork) == 0;

// Plain words, never destroyed: the exit reads them after the statics of this copy are gone.
std::atomic<void (*)()> exitRelease{nullptr};
std::atomic<uint64_t> exitReleaseForks{0};

}  // namespace

void setExitRelease(void (*release)())
{
    exitReleaseForks.store(forksSinceLoad(), std::memory_order_relaxed);
    exitRelease.store(release, std::memory_order_release);
}

void runExitRelease()
{
    void (*const release)() = exitRelease.load(std::memory_order_acquire);
    if (release && exitReleaseForks.load(std::memory_order_relaxed) == forksSinceLoad())
        release();
}

uint64_t forksSinceLoad()
{
    static_cast<void>(forksCounted);
    return countedForks.load(std::memory_order_relaxed);
}

}  // namespace fab
