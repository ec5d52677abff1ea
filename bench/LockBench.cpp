// An uncontended lock and unlock of each kind of lock of ours beside a std::mutex's, in one
// run, in a library loaded with dlopen (LockBenchLibrary.cpp). The figure to read is
// ns_per_lock: a lock and its unlock, the library's loop around them included alike.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "support/TestPaths.h"

namespace {

using LockAndUnlockFn = void (*)(int kind, uint64_t times);

constexpr uint64_t Batch = 1000;

LockAndUnlockFn loadedLocks()
{
    static const LockAndUnlockFn entry = [] {
        void* const library = ::dlopen(halvane_test::buildPath("LOCK_BENCH_LIBRARY").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "cannot load the lock library: %s\n", ::dlerror());
            return LockAndUnlockFn{nullptr};
        }
        return reinterpret_cast<LockAndUnlockFn>(::dlsym(library, "lockBenchLockAndUnlock"));
    }();
    return entry;
}

void lockAndUnlock(benchmark::State& state, int kind)
{
    const LockAndUnlockFn run = loadedLocks();
    if (!run) {
        state.SkipWithError("the lock library did not load");
        return;
    }
    run(kind, Batch);
    for (auto _ : state)
        run(kind, Batch);
    state.counters["ns_per_lock"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(lockAndUnlock, StdMutex, 0);
BENCHMARK_CAPTURE(lockAndUnlock, ForkSafeMutex, 1);
BENCHMARK_CAPTURE(lockAndUnlock, TxMutex, 2);
BENCHMARK_CAPTURE(lockAndUnlock, TxRecursiveMutex, 3);
BENCHMARK_CAPTURE(lockAndUnlock, RenewedMutex, 4);
