#pragma once

// Two threads on two CPUs for the hand-over benchmarks: the CPUs the process may use, a
// thread pinned to one, and a bare round trip between two threads (a mutex and a
// condition variable each way), the least a hand-over can cost.

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench_threads {

// The CPUs the process may run on, read once, before the benchmarks pin their threads
// (a thread made by a pinned one would find only its CPU).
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

// The n-th CPU the process may run on; -1 when there is none.
inline int allowedCpu(int n)
{
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &processCpus()) && n-- == 0)
            return cpu;
    return -1;
}

inline void pinTo(pthread_t thread, int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(thread, sizeof one, &one);
}

inline void pinTo(int cpu)
{
    pinTo(pthread_self(), cpu);
}

// The host thread runs on the first CPU the process may use, the simulation thread on the
// second (`taskset -c 3,4` chooses them).
constexpr int HostCpu = 0;
constexpr int SimulationCpu = 1;

// Seconds per round trip of a bare hand-over between this thread and a partner thread on
// `partnerCpu`.
inline double bareRoundTripSeconds(int rounds, int partnerCpu)
{
    std::mutex mutex;
    std::condition_variable asked, answered;
    int question = 0, answer = 0;
    std::thread partner([&] {
        pinTo(partnerCpu);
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
