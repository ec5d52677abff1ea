#pragma once

// A short busy wait before a thread blocks: an answer that comes within a few
// microseconds is then seen without the thread being put to sleep and woken, which costs
// tens of microseconds when the waker runs on another core. Spinning helps only while
// another CPU runs the answering side: a waiter that shares its one CPU with the answerer,
// or whose answerer sleeps, would only delay the answer or take the time of the threads
// beside it, so there the wait returns at once and the caller blocks.

#include <atomic>
#include <chrono>
#include <thread>

// Whether a thread that answers others' waits is awake; it says so around its own blocking
// waits. A hint only: read and written without ordering.
class TxSpinPartner
{
public:
    bool awake() const { return awake_.load(std::memory_order_relaxed); }

    // Marks the partner asleep for a scope, around a blocking wait.
    class Asleep
    {
    public:
        explicit Asleep(TxSpinPartner& partner) : partner_(partner) { partner_.awake_.store(false, std::memory_order_relaxed); }
        ~Asleep() { partner_.awake_.store(true, std::memory_order_relaxed); }
        Asleep(const Asleep&) = delete;
        Asleep& operator=(const Asleep&) = delete;

    private:
        TxSpinPartner& partner_;
    };

private:
    std::atomic<bool> awake_{true};
};

// How long a thread goes on by the CPUs it last read that it may use: a change of affinity
// (an operator's taskset, a cpuset) is rare, and until it is seen a wait only spins or
// blocks where the other would have been better.
constexpr std::chrono::milliseconds TxSpinAffinityRefresh{100};

// Whether another CPU could run the answering side while the calling thread spins: the
// calling thread may use more than one, and `answerer`, when given, is awake.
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
