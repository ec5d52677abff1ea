#pragma once

// Two threads on the same CPUs for the hand-over benchmarks: the first CPUs the process may
// use, a thread confined to them, and a bare round trip between two threads (a mutex and a
// condition variable each way), the least a hand-over can cost. Both threads share one set
// rather than each being pinned to a CPU of its own: the waits spin only for a thread that
// may use more than one CPU.

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench_threads {

// The CPUs the process may run on, read once, before the benchmarks confine their threads.
inline const cpu_set_t& processCpus()
{
    static const cpu_set_t cpus = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        return allowed;
    }();
    return cpus;
}

// The first `count` CPUs the process may run on; empty when it may run on fewer.
inline cpu_set_t firstAllowedCpus(int count)
{
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&first) < count; ++cpu)
        if (CPU_ISSET(cpu, &processCpus()))
            CPU_SET(cpu, &first);
    if (CPU_COUNT(&first) < count)
        CPU_ZERO(&first);
    return first;
}

// Confines a thread to `cpus`; an empty set leaves it as it is.
inline void confine(pthread_t thread, const cpu_set_t& cpus)
{
    if (CPU_COUNT(&cpus) > 0)
        pthread_setaffinity_np(thread, sizeof cpus, &cpus);
}

inline void confine(const cpu_set_t& cpus)
{
    confine(pthread_self(), cpus);
}

// The host thread and the simulation thread run on the first two CPUs the process may use
// (`taskset -c 3,4` chooses them).
inline cpu_set_t twoCpus()
{
    return firstAllowedCpus(2);
}

// Seconds per round trip of a bare hand-over between this thread and a partner thread, both
// confined to `cpus`.
inline double bareRoundTripSeconds(int rounds, const cpu_set_t& cpus)
{
    confine(cpus);
    std::mutex mutex;
    std::condition_variable asked, answered;
    int question = 0, answer = 0;
    std::thread partner([&] {
        confine(cpus);
        std::unique_lock<std::mutex> lock(mutex);
        for (int i = 1; i <= rounds; ++i) {
            asked.wait(lock, [&] { return question == i; });
            answer = i;
            answered.notify_one();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= rounds; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        question = i;
        asked.notify_one();
        answered.wait(lock, [&] { return answer == i; });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    partner.join();
    return seconds / rounds;
}

}  // namespace bench_threads
