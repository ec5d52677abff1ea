// The locks a host's threads loop on while another thread forks, in a library with its own
// copy of the lock code: built from this tree's and, where the sources are found, from an
// earlier tree's (ForkLoadBench.cpp).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/TxMutex.h"

namespace {

template <class Lock>
void loopOn(const std::atomic<bool>& stop)
{
    Lock own;
    while (!stop.load(std::memory_order_relaxed)) {
        own.lock();
        own.unlock();
    }
}

}  // namespace

extern "C" {

// Locks and unlocks a lock of the kind of its own until `stop`: 0 std::mutex,
// 1 ForkSafeMutex, 2 TxMutex.
__attribute__((visibility("default"))) void forkLoadLoop(int kind, const std::atomic<bool>* stop)
{
    switch (kind) {
    case 0:
        loopOn<std::mutex>(*stop);
        break;
    case 1:
        loopOn<fab::ForkSafeMutex>(*stop);
        break;
    case 2:
        loopOn<TxMutex>(*stop);
        break;
    default:
        break;
    }
}

}  // extern "C"
