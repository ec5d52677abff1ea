// A host thread's fork() while other host threads loop on a lock each, in the parent: the
// median and slowest of a run of forks, with 2, 16 and 256 looping threads on each kind of
// lock of ours beside std::mutex, all on two CPUs. The locks come from a library built from
// this tree ("now") and, where the build found the earlier tree's sources, from one built
// from those ("before", ForkLoadBenchLibrary.cpp), in the same run. Each case runs in a
// process of its own, forked from the benchmark's before it loads a lock library or starts a
// thread: what an earlier case left (another copy's fork handlers, the malloc arenas of its
// threads) would be copied and locked by every later fork.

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

struct Measured
{
    // Empty where the case ran; else why it could not.
    char error[64];
    double medianMs;
    double maxMs;
};

Measured measuredBeside(const char* library, int kind, int threads)
{
    Measured result{};
    const LoopFn loop = loadedLoop(library);
    if (!loop) {
        std::snprintf(result.error, sizeof(result.error), "the lock library was not built");
        return result;
    }
    if (!onTwoCpus()) {
        std::snprintf(result.error, sizeof(result.error), "two CPUs cannot be had");
        return result;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> looping;
    for (int i = 0; i < threads; ++i)
        looping.emplace_back(loop, kind, &stop);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<double> took;
    for (int i = 0; i < Forks; ++i)
        took.push_back(forkMilliseconds());
    stop = true;
    for (std::thread& each : looping)
        each.join();
    std::sort(took.begin(), took.end());
    result.medianMs = took[took.size() / 2];
    result.maxMs = took.back();
    return result;
}

// The case measured in a child process, which hands its figures back through a pipe.
Measured measuredInOwnProcess(const char* library, int kind, int threads)
{
    Measured result{};
    int ends[2];
    if (::pipe(ends) != 0) {
        std::snprintf(result.error, sizeof(result.error), "no pipe for the case's process");
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const Measured measured = measuredBeside(library, kind, threads);
        const bool whole = ::write(ends[1], &measured, sizeof(measured)) == static_cast<ssize_t>(sizeof(measured));
        ::_exit(whole ? 0 : 1);
    }
    ::close(ends[1]);
    const ssize_t got = child < 0 ? -1 : ::read(ends[0], &result, sizeof(result));
    ::close(ends[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof(result)))
        std::snprintf(result.error, sizeof(result.error), "the case's process gave no figures");
    return result;
}

void forkBeside(benchmark::State& state, const char* library, int kind)
{
    const int threads = static_cast<int>(state.range(0));
    Measured measured{};
    for (auto _ : state)
        measured = measuredInOwnProcess(library, kind, threads);
    if (measured.error[0] != '\0') {
        state.SkipWithError(measured.error);
        return;
    }
    state.counters["median_ms"] = measured.medianMs;
    state.counters["max_ms"] = measured.maxMs;
}

}  // namespace

#define FORK_BESIDE(name, library, kind) \
    BENCHMARK_CAPTURE(forkBeside, name, library, kind)->Arg(2)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)

FORK_BESIDE(StdMutex, "FORK_LOAD_NOW", 0);
FORK_BESIDE(ForkSafeMutexNow, "FORK_LOAD_NOW", 1);
FORK_BESIDE(ForkSafeMutexBefore, "FORK_LOAD_BEFORE", 1);
FORK_BESIDE(TxMutexNow, "FORK_LOAD_NOW", 2);
FORK_BESIDE(TxMutexBefore, "FORK_LOAD_BEFORE", 2);
