// A host thread's fork() while other host threads loop on a lock each, in the parent: the
// median and slowest of a run of forks, with 2, 16 and 256 looping threads on each kind of
// lock of ours beside std::mutex, all on two CPUs. The locks come from a library built from
// this tree ("now") and, where the build found the earlier tree's sources, from one built
// from those ("before", ForkLoadBenchLibrary.cpp), in the same run.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/TestPaths.h"

namespace {

using LoopFn = void (*)(int kind, const std::atomic<bool>* stop);

constexpr int Forks = 40;

LoopFn loadedLoop(const char* variable)
{
    const std::string path = halvane_test::buildPath(variable);
    void* const library = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<LoopFn>(::dlsym(library, "forkLoadLoop")) : nullptr;
}

// The process on two of its CPUs, as a host pinned there: the forking thread then competes
// with the looping ones.
bool onTwoCpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return taken == 2 && ::sched_setaffinity(0, sizeof(two), &two) == 0;
}

double forkMilliseconds()
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    const auto took = std::chrono::steady_clock::now() - start;
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::chrono::duration<double, std::milli>(took).count();
}

void forkBeside(benchmark::State& state, const char* library, int kind)
{
    const LoopFn loop = loadedLoop(library);
    if (!loop) {
        state.SkipWithError("the lock library was not built");
        return;
    }
    if (!onTwoCpus()) {
        state.SkipWithError("two CPUs cannot be had");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    std::vector<double> took;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> looping;
        for (int i = 0; i < threads; ++i)
            looping.emplace_back(loop, kind, &stop);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < Forks; ++i)
            took.push_back(forkMilliseconds());
        stop = true;
        for (std::thread& each : looping)
            each.join();
    }
    std::sort(took.begin(), took.end());
    state.counters["median_ms"] = took[took.size() / 2];
    state.counters["max_ms"] = took.back();
}

}  // namespace

#define FORK_BESIDE(name, library, kind) \
    BENCHMARK_CAPTURE(forkBeside, name, library, kind)->Arg(2)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)

FORK_BESIDE(StdMutex, "FORK_LOAD_NOW", 0);
FORK_BESIDE(ForkSafeMutexNow, "FORK_LOAD_NOW", 1);
FORK_BESIDE(ForkSafeMutexBefore, "FORK_LOAD_BEFORE", 1);
FORK_BESIDE(TxMutexNow, "FORK_LOAD_NOW", 2);
FORK_BESIDE(TxMutexBefore, "FORK_LOAD_BEFORE", 2);
