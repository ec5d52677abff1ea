#pragma once

// The standard streams' writer's one lock, for both streams, a word in the writer's record
// that every copy of the writer code shares, and the scoped hold of it that every call into
// the writer takes. Who holds it and that it is held are one word, set and cleared at one
// instant, so that a signal handler that writes finds the lock its own thread's exactly
// while its thread holds it, and never waits for its own thread: its text is gathered
// (LateText) for the holder to write as it lets go, after the line under way, in the order
// the handler gave it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fab {

namespace standard_writer {
struct StandardWriters;
}

// The calling thread, as the lock word names it (pthread_self).
uintptr_t thisThread();

// The lock word: the thread that holds it, its lowest bit set while another waits; 0 while
// free.
using WriterLockWord = std::atomic<uintptr_t>;

enum class WriterLocking
{
    Taken,
    // This thread held it already: nothing taken.
    Reentered,
    // Another thread still held it at the bound.
    NotInTime
};

// Takes the lock for this thread, waiting for it as long as it takes.
WriterLocking lockWriters(WriterLockWord& word);
// The same, waiting no longer than `bound`: for the last words before a fatal end, which a
// holder stuck on a reader that takes nothing may not hold up.
WriterLocking lockWritersWithin(WriterLockWord& word, std::chrono::milliseconds bound);
void unlockWriters(WriterLockWord& word);

constexpr size_t LateTextBytes = 65536;

// Text given while its thread held the lock (a signal handler's), for both streams in the
// order given: each piece its stream and size ahead of its bytes. Gathered by a handler on
// the holder's thread, which it interrupts and never runs beside, and taken by the holder.
// Plain members of fixed size: it lives in the shared record.
struct LateText
{
    std::atomic<uint32_t> bytes;
    char text[LateTextBytes];
};

// `size` bytes for `standard` from a thread that holds the lock already (a signal handler
// that prints, a failure told from inside a write): gathered for the unlock after all
// gathered before, or where they do not fit written straight to the descriptor, as stdio
// would. Safe in a signal handler, also one that interrupts another's gathering.
bool writeLate(standard_writer::StandardWriters& writers, int standard, const char* bytes, size_t size);

// The writer's lock held by this thread while it lives, unless this thread held it already
// (reentered()). As it lets go, what is due after its pause is written, so that the first
// thread to come writes it (StandardStreams.h), and what a handler gave meanwhile is
// written; a handler that comes once the lock is free takes it itself.
class WriterLock
{
public:
    explicit WriterLock(standard_writer::StandardWriters& writers);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool reentered() const { return reentered_; }

private:
    standard_writer::StandardWriters& writers_;
    const bool reentered_;
};

}  // namespace fab
