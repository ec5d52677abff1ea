// What a thread's record says of its locks, as a fork child and the fork's wait line read it:
// each note is of a hold or of a wait, as locks nest, are let go out of order and are waited
// for.

#include "Framework/Base/Threads/ForkGate.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/TxMutex.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "ThreadWaits.h"

namespace {

namespace notes = fab::fork_notes;

constexpr std::chrono::seconds WaitSeenBound{30};

// The record's notes, each as "H" (a hold) or "W" (a wait), oldest first.
std::string holdsAndWaits(const notes::ThreadRecord& record)
{
    std::string said;
    notes::forEachNoteOf(record, [&](uintptr_t note) { said += (note & notes::IsHeld) != 0 ? 'H' : 'W'; });
    return said;
}

TEST(ForkNotes, EachNoteSaysWhetherItIsOfAHoldAsLocksNestAndAreLetGoOutOfOrder)
{
    TxMutex first;
    TxMutex second;
    fab::ForkSafeMutex keptWhole;
    const notes::ThreadRecord& record = notes::ownRecord();
    struct Step
    {
        const char* what;
        void (*step)(TxMutex&, TxMutex&, fab::ForkSafeMutex&);
        const char* says;
    };
    const Step steps[] = {
        {"one TxMutex held", [](TxMutex& a, TxMutex&, fab::ForkSafeMutex&) { a.lock(); }, "H"},
        {"a second above it", [](TxMutex&, TxMutex& b, fab::ForkSafeMutex&) { b.lock(); }, "HH"},
        {"the first let go, out of order", [](TxMutex& a, TxMutex&, fab::ForkSafeMutex&) { a.unlock(); }, "H"},
        {"a ForkSafeMutex above the second", [](TxMutex&, TxMutex&, fab::ForkSafeMutex& k) { k.lock(); }, "HH"},
        {"the first again, above both", [](TxMutex& a, TxMutex&, fab::ForkSafeMutex&) { a.lock(); }, "HHH"},
        {"the ForkSafeMutex let go, out of order", [](TxMutex&, TxMutex&, fab::ForkSafeMutex& k) { k.unlock(); }, "HH"},
        {"the first let go", [](TxMutex& a, TxMutex&, fab::ForkSafeMutex&) { a.unlock(); }, "H"},
        {"the second let go", [](TxMutex&, TxMutex& b, fab::ForkSafeMutex&) { b.unlock(); }, ""},
    };
    for (const Step& each : steps) {
        each.step(first, second, keptWhole);
        EXPECT_EQ(holdsAndWaits(record), each.says) << each.what;
    }
}

// A thread that holds a lock of each kind and waits for one of each kind that another
// thread holds: its holds say so, its wait does not.
template <class Lock>
std::string seenWhileWaiting()
{
    static Lock awaited;
    TxMutex heldTx;
    fab::ForkSafeMutex heldKeptWhole;
    awaited.lock();
    std::atomic<const notes::ThreadRecord*> waiterRecord{nullptr};
    std::atomic<int> waiterId{0};
    std::thread waiter([&] {
        heldTx.lock();
        heldKeptWhole.lock();
        waiterRecord = &notes::ownRecord();
        waiterId = thread_waits::threadId();
        awaited.lock();
        awaited.unlock();
        heldKeptWhole.unlock();
        heldTx.unlock();
    });
    const bool waits = thread_waits::within(WaitSeenBound, [&] {
        return waiterId != 0 && thread_waits::sleepingIn(waiterId) == SYS_futex;
    });
    const std::string said = waits ? holdsAndWaits(*waiterRecord) : "never waited";
    awaited.unlock();
    waiter.join();
    return said;
}

TEST(ForkNotes, AThreadWaitingForALockOfEachKindHoldsWhatItHoldsAndWaitsForTheRest)
{
    EXPECT_EQ(seenWhileWaiting<TxMutex>(), "HHW");
    EXPECT_EQ(seenWhileWaiting<fab::ForkSafeMutex>(), "HHW");
}

}  // namespace
