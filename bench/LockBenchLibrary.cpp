// The locks of the lock benchmark, in a library with its own copy of the base code, loaded
// with dlopen as the model library and the trace plug-in are: the thread-local state a lock
// reads is a loaded library's.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Framework/Base/Export.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/RenewedMutex.h"
#include "Framework/Base/Threads/TxMutex.h"

namespace {

// `times` locks and unlocks of the kind's one lock.
template <class Lock>
void lockAndUnlock(uint64_t times)
{
    static Lock lock;
    for (uint64_t i = 0; i < times; ++i) {
        lock.lock();
        lock.unlock();
    }
}

constexpr void (*kinds[])(uint64_t) = {lockAndUnlock<std::mutex>, lockAndUnlock<fab::ForkSafeMutex>, lockAndUnlock<TxMutex>,
                                       lockAndUnlock<TxRecursiveMutex>, lockAndUnlock<fab::RenewedMutex>};

}  // namespace

extern "C" {

// `times` uncontended locks and unlocks of one lock of the kind: 0 std::mutex,
// 1 ForkSafeMutex, 2 TxMutex, 3 TxRecursiveMutex, 4 RenewedMutex.
HALVANE_EXPORT void lockBenchLockAndUnlock(int kind, uint64_t times)
{
    if (kind >= 0 && static_cast<size_t>(kind) < sizeof(kinds) / sizeof(kinds[0]))
        kinds[kind](times);
}

}  // extern "C"
