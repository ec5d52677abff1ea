#pragma once

// The standard streams' writer's one lock, for both streams, a word in the writer's record
// that every copy of the writer code shares. Who holds it and that it is held are one word,
// set and cleared at one instant, so that a signal handler that writes finds the lock its
// own thread's exactly while its thread holds it, and never waits for its own thread: its
// text is gathered (LateText) for the holder to write as it lets go, after the line under
// way.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fab {

// The lock word: the thread that holds it (pthread_self), its lowest bit set while another
// waits; 0 while free.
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

// Text for one stream given while its thread held the lock (a signal handler's): gathered
// by a handler on the holder's thread, which it interrupts and never runs beside, and taken
// by the holder. Plain members of fixed size: it lives in the shared record.
struct LateText
{
    std::atomic<uint32_t> bytes;
    char text[LateTextBytes];
};

// Whether `size` bytes were gathered; false, nothing gathered, where they do not fit.
// Safe in a signal handler, also one that interrupts another's gathering.
bool gatherLateText(LateText& late, const char* bytes, size_t size);
// What was gathered, moved into `into` (LateTextBytes of room); its size.
size_t takeLateText(LateText& late, char* into);

}  // namespace fab
