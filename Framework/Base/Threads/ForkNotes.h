#pragma once

// The notes each thread keeps for a fork child (ForkRenewal.h), and the gate of the kept-whole
// sections. Every loaded copy of this code finds the same records: one gate and one record a
// thread for the whole process (ForkGateJoin.cpp). A copy keeps only a pointer to the gate
// and, for each thread, a pointer to that thread's record, so an operation finds the record
// with one read of a thread-local and never calls out on its common path.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace fab {
namespace fork_notes {

// A note is the address of a mutex or condition, with flags in its low bits.
constexpr uintptr_t IsCondition = 1;
// A lock whose hold is a kept-whole section (ForkSafeMutex).
constexpr uintptr_t IsKeptWhole = 2;
// Set by the noting thread once its lock call has returned: until then the note is of a
// wait, so that a fork from a handler on that thread tells its hold from its wait by what
// it recorded itself. A kept-whole lock's hold is marked by its section instead
// (forEachNoteOf()).
constexpr uintptr_t IsHeld = 4;
constexpr uintptr_t Flags = IsCondition | IsKeptWhole | IsHeld;
// In a record's count: its latest note is of a hold. The note itself says so once another
// note is added above it.
constexpr unsigned LatestHeld = 1u << 31;

inline uintptr_t noteOf(const void* object, uintptr_t flags = 0)
{
    return reinterpret_cast<uintptr_t>(object) | flags;
}

// Notes past a record's own: replaced by a larger array as they grow, the old kept mapped,
// so that a thread reading another's notes never reads unmapped memory.
struct MoreNotes
{
    size_t capacity;
    std::atomic<uintptr_t> notes[1];
};

// One thread's record. Only its thread writes it, except a fork child's renewal, which
// clears the records of the threads the child lacks. Others read it at any time.
struct ThreadRecord
{
    static constexpr unsigned OwnCapacity = 12;

    // The thread's kernel id in the low 32 bits (0: free), the claims of the record above.
    std::atomic<uint64_t> owner{0};
    // Unique to this claim among the process's claims, a fork child's included.
    std::atomic<uint64_t> serial{0};
    // How deep the thread is in kept-whole sections: so many of its first notes of
    // kept-whole locks are of holds, the section being their mark.
    std::atomic<unsigned> keptWhole{0};
    // How many notes, with LatestHeld where the latest is of a hold (noteCount()).
    std::atomic<unsigned> count{0};
    std::atomic<uintptr_t> own[OwnCapacity]{};
    // Notes OwnCapacity and up; null until needed.
    std::atomic<MoreNotes*> more{nullptr};
    std::atomic<ThreadRecord*> next{nullptr};
    // When the claiming thread started (the kernel's clock ticks since boot), 0 where that
    // cannot be read: a live thread of the same id that started at another time is another
    // thread, given an ended one's id.
    std::atomic<uint64_t> started{0};
};

// The part of the gate an operation reads: one word, so that a section's begin reads one
// word and goes on where it is 0.
struct GateFront
{
    // Set where the forking thread cannot make every other thread's store seen (no
    // membarrier): then a section's begin pays for a full fence.
    static constexpr uintptr_t Fenced = 1;

    // The record of the thread making a fork, 0 while none is (a section begun by another
    // thread meanwhile waits), with Fenced in its low bit.
    std::atomic<uintptr_t> state{Fenced};
};

inline ThreadRecord* forkerIn(uintptr_t state)
{
    return reinterpret_cast<ThreadRecord*>(state & ~GateFront::Fenced);
}

inline ThreadRecord* forkerOf(const GateFront& gate)
{
    return forkerIn(gate.state.load(std::memory_order_acquire));
}

// The gate this copy uses: set before any record of the copy's is handed out.
extern GateFront* copyGate __attribute__((visibility("hidden")));
// The calling thread's record in this copy; null until the copy first sees the thread.
// Of the default model: a library loaded late needs no static thread-local room for it.
extern __thread ThreadRecord* thisThread __attribute__((visibility("hidden")));

// The calling thread's record, claimed as the copy first sees the thread.
ThreadRecord& attachThisThread() __attribute__((visibility("hidden")));
void addMoreNote(ThreadRecord& thread, unsigned count, uintptr_t note) __attribute__((visibility("hidden")));
void removeNoteBelowTop(ThreadRecord& thread, uintptr_t address) __attribute__((visibility("hidden")));
void markHeldBelow(ThreadRecord& thread, unsigned index) __attribute__((visibility("hidden")));
inline ThreadRecord& ownRecord()
{
    ThreadRecord* const thread = thisThread;
    if (__builtin_expect(thread != nullptr, 1))
        return *thread;
    return attachThisThread();
}

inline uintptr_t addressOf(uintptr_t note)
{
    return note & ~Flags;
}

inline unsigned noteCount(unsigned word)
{
    return word & ~LatestHeld;
}

// Before the lock is taken or the wait begins: a fork at any instant up to forget() finds it.
// A hold that was the latest note says so in its note before this one is seen. The count
// with this note, for markHeld().
inline unsigned addNote(ThreadRecord& thread, uintptr_t note)
{
    const unsigned word = thread.count.load(std::memory_order_relaxed);
    const unsigned count = noteCount(word);
    if (__builtin_expect(word & LatestHeld, 0))
        markHeldBelow(thread, count - 1);
    if (__builtin_expect(count < ThreadRecord::OwnCapacity, 1)) {
        thread.own[count].store(note, std::memory_order_relaxed);
        thread.count.store(count + 1, std::memory_order_release);
    } else {
        addMoreNote(thread, count, note);
    }
    return count + 1;
}

// Once the lock is taken: its note, the latest, is of a hold. Between the note and the mark
// nothing runs on this thread but a signal handler, whose notes are gone as it returns: the
// count is still the one addNote() gave.
inline void markHeld(ThreadRecord& thread, unsigned count)
{
    thread.count.store(count | LatestHeld, std::memory_order_relaxed);
}

// After the lock is let go or the wait ends; the latest note of the address goes. A note
// below the latest says itself whether it is of a hold.
inline void forget(ThreadRecord& thread, const void* object)
{
    const unsigned count = noteCount(thread.count.load(std::memory_order_relaxed));
    const uintptr_t address = noteOf(object);
    if (__builtin_expect(count - 1 < ThreadRecord::OwnCapacity, 1) &&
        addressOf(thread.own[count - 1].load(std::memory_order_relaxed)) == address)
        thread.count.store(count - 1, std::memory_order_release);
    else
        removeNoteBelowTop(thread, address);
}

// The section of a thread that holds its lock already: false, and out of it again, where
// it is the thread's first and another thread is making a fork, so that the caller lets go
// of its lock before it waits for the fork. The section's store is made seen before the
// gate is read by the forking thread's membarrier, or by a fence here where there is none.
inline bool enteredUnlessForking(ThreadRecord& thread)
{
    const unsigned depth = thread.keptWhole.load(std::memory_order_relaxed);
    thread.keptWhole.store(depth + 1, std::memory_order_relaxed);
    if (__builtin_expect(depth != 0, 0))
        return true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const GateFront& gate = *copyGate;
    uintptr_t state = gate.state.load(std::memory_order_relaxed);
    if (__builtin_expect(state == 0, 1))
        return true;
    if (state & GateFront::Fenced) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        state = gate.state.load(std::memory_order_relaxed);
    }
    ThreadRecord* const forker = forkerIn(state);
    if (forker == nullptr || forker == &thread)
        return true;
    thread.keptWhole.store(0, std::memory_order_release);
    return false;
}

// Until no other thread is making a fork, or one makes it so long that this thread goes
// in all the same (ForkRenewal.h): whether it is to go in so.
bool awaitForkOrGoIn(ThreadRecord& thread) __attribute__((visibility("hidden")));

// The first section of a thread that went in past a stuck fork, once it holds its lock.
inline void enterGoneIn(ThreadRecord& thread)
{
    thread.keptWhole.store(1, std::memory_order_release);
}

inline void leaveKeptWhole(ThreadRecord& thread)
{
    thread.keptWhole.store(thread.keptWhole.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

}  // namespace fork_notes
}  // namespace fab
