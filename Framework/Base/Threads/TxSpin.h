#pragma once

// A short busy wait before a thread blocks: an answer that comes within a few
// microseconds is then seen without the thread being put to sleep and woken, which costs
// tens of microseconds when the waker runs on another core. Spinning helps only while
// another CPU can run the answering side: a waiter that shares its one CPU with the
// answerer, or whose answerer sleeps, would only delay the answer and take the time of the
// threads beside it, so there the wait returns at once and the caller blocks.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>

// A thread that answers others' waits: which thread it is, so that a waiter can tell where
// it may run, and whether it is awake, which it says around its own blocking waits. Hints
// only: read and written without ordering.
class TxSpinPartner
{
public:
    bool awake() const { return awake_.load(std::memory_order_relaxed); }
    // The answering thread's kernel id; 0 until it said so.
    pid_t thread() const { return thread_.load(std::memory_order_relaxed); }
    // Called on the answering thread.
    void answersFromHere();

    // Marks the partner, called on its thread, asleep for a scope, around a blocking wait.
    class Asleep
    {
    public:
        explicit Asleep(TxSpinPartner& partner);
        ~Asleep() { partner_.awake_.store(true, std::memory_order_relaxed); }
        Asleep(const Asleep&) = delete;
        Asleep& operator=(const Asleep&) = delete;

    private:
        TxSpinPartner& partner_;
    };

private:
    std::atomic<bool> awake_{true};
    std::atomic<pid_t> thread_{0};
};

// How long a waiter goes on by the CPUs it last read that a thread may use: a change of
// affinity (an operator's taskset, a cpuset) is rare, and until it is seen a wait only
// spins or blocks where the other would have been better.
constexpr std::chrono::milliseconds TxSpinAffinityRefresh{100};

// Whether the answering side could run on another CPU while the calling thread spins: the
// partner `answerer`, when given, is awake and may use a CPU other than the caller's; an
// answerer not known, or whose thread is not known yet, stands for any thread that may use
// the caller's CPUs, so these must be more than one.
bool txSpinMayHelp(const TxSpinPartner* answerer);

// Polls `done` until it holds (true) or `microseconds` have passed (false); false at once
// where spinning cannot help. An answer later than a few microseconds may wait for a CPU,
// possibly this one: from then on the spin yields between polls.
template <typename Done>
bool txSpinUntil(const Done& done, unsigned microseconds, const TxSpinPartner* answerer = nullptr)
{
    if (!txSpinMayHelp(answerer))
        return false;
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::microseconds UnyieldingSpin{5};
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::microseconds(microseconds);
    Clock::time_point now;
    do {
        for (int i = 0; i < 64; ++i)
            if (done())
                return true;
        now = Clock::now();
        if (now - start > UnyieldingSpin)
            std::this_thread::yield();
    } while (now < deadline);
    return false;
}
