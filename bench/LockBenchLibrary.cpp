// The locks of the lock benchmark, in a library with its own copy of the base code, loaded
// with dlopen as the model library and the trace plug-in are: the thread-local state a lock
// reads is a loaded library's.

#include <cstdint>
#include <mutex>

#include "Framework/Base/Export.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/RenewedMutex.h"
#include "Framework/Base/Threads/TxMutex.h"

namespace {

template <class Lock>
void lockAndUnlock(Lock& lock, uint64_t times)
{
    for (uint64_t i = 0; i < times; ++i) {
        lock.lock();
        lock.unlock();
    }
}

}  // namespace

extern "C" {

// `times` uncontended locks and unlocks of one lock of the kind: 0 std::mutex,
// 1 ForkSafeMutex, 2 TxMutex, 3 TxRecursiveMutex, 4 RenewedMutex.
HALVANE_EXPORT void lockBenchLockAndUnlock(int kind, uint64_t times)
{
    static std::mutex plain;
    static fab::ForkSafeMutex forkSafe;
    static TxMutex tx;
    static TxRecursiveMutex recursive;
    static fab::RenewedMutex renewed;
    switch (kind) {
    case 0:
        lockAndUnlock(plain, times);
        break;
    case 1:
        lockAndUnlock(forkSafe, times);
        break;
    case 2:
        lockAndUnlock(tx, times);
        break;
    case 3:
        lockAndUnlock(recursive, times);
        break;
    case 4:
        lockAndUnlock(renewed, times);
        break;
    default:
        break;
    }
}

}  // extern "C"
