#include "Framework/Base/Streams/WriterLock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "Framework/Base/Streams/StandardRecord.h"
#include "Framework/Base/Host/FileIO.h"

namespace fab {

namespace {

// The lock word's bit that says another thread waits for the lock.
constexpr uintptr_t Waited = 1;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lock's futex is the low half of its word");

// Sleeps while the low half of the word, which holds its Waited bit, is `seen`; up to
// `timeout` where given.
void waitOn(WriterLockWord& word, uintptr_t seen, const timespec* timeout)
{
    ::syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, uint32_t(seen), timeout, nullptr, 0);
}

timespec left(std::chrono::steady_clock::time_point until)
{
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
    const long long nanoseconds = rest.count() > 0 ? rest.count() : 0;
    return {time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)};
}

// The lock taken, waiting until `until` at most where `bounded`.
WriterLocking lock(WriterLockWord& word, bool bounded, std::chrono::steady_clock::time_point until)
{
    const uintptr_t self = thisThread();
    uintptr_t seen = 0;
    if (word.compare_exchange_strong(seen, self, std::memory_order_acquire, std::memory_order_relaxed))
        return WriterLocking::Taken;
    if ((seen & ~Waited) == self)
        return WriterLocking::Reentered;
    for (;;) {
        if (seen == 0) {
            // Another may still wait: its wake is this thread's to pass on.
            if (word.compare_exchange_weak(seen, self | Waited, std::memory_order_acquire, std::memory_order_relaxed))
                return WriterLocking::Taken;
            continue;
        }
        if (!(seen & Waited) && !word.compare_exchange_weak(seen, seen | Waited, std::memory_order_relaxed))
            continue;
        if (bounded && std::chrono::steady_clock::now() >= until)
            return WriterLocking::NotInTime;
        timespec rest{};
        if (bounded)
            rest = left(until);
        waitOn(word, seen | Waited, bounded ? &rest : nullptr);
        seen = word.load(std::memory_order_relaxed);
    }
}

// A piece of the late text: its stream and its size, then its bytes.
struct LatePiece
{
    int32_t standard;
    uint32_t size;
};

bool gatherLateText(LateText& late, int standard, const char* bytes, size_t size)
{
    const size_t needed = sizeof(LatePiece) + size;
    // Room reserved first: a handler that interrupts this one takes the room after it.
    uint32_t had = late.bytes.load(std::memory_order_relaxed);
    do {
        if (needed > LateTextBytes - had)
            return false;
    } while (!late.bytes.compare_exchange_weak(had, uint32_t(had + needed), std::memory_order_relaxed));
    const LatePiece piece{standard, uint32_t(size)};
    std::memcpy(late.text + had, &piece, sizeof piece);
    std::memcpy(late.text + had + sizeof piece, bytes, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

// What was gathered, moved into `into` (LateTextBytes of room); its size.
size_t takeLateText(LateText& late, char* into)
{
    // A handler that comes between the copy and the emptying adds to the text: copied again.
    for (uint32_t had = late.bytes.load(std::memory_order_relaxed);;) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(into, late.text, had);
        if (late.bytes.compare_exchange_strong(had, 0, std::memory_order_relaxed))
            return had;
    }
}

// What signal handlers gave while their thread held the lock, written as messages in the
// order given, so that where both streams write one file their lines keep that order.
void writeLateText(standard_writer::StandardWriters& writers)
{
    // Static: the holder alone takes it, under the lock, and a stack may be small.
    static char text[LateTextBytes];
    const size_t size = takeLateText(writers.late, text);
    for (size_t at = 0; at + sizeof(LatePiece) <= size;) {
        LatePiece piece{};
        std::memcpy(&piece, text + at, sizeof piece);
        at += sizeof piece;
        deliverMessage(writers, piece.standard, text + at, piece.size);
        at += piece.size;
    }
}

}  // namespace

uintptr_t thisThread()
{
    return uintptr_t(::pthread_self());
}

WriterLocking lockWriters(WriterLockWord& word)
{
    return lock(word, false, {});
}

WriterLocking lockWritersWithin(WriterLockWord& word, std::chrono::milliseconds bound)
{
    return lock(word, true, std::chrono::steady_clock::now() + bound);
}

void unlockWriters(WriterLockWord& word)
{
    if (word.exchange(0, std::memory_order_release) & Waited)
        ::syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool writeLate(standard_writer::StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    if (gatherLateText(writers.late, standard, bytes, size))
        return true;
    return writeAll(standard, bytes, size);
}

WriterLock::WriterLock(standard_writer::StandardWriters& writers)
    : writers_(writers), reentered_(lockWriters(writers.holder) == WriterLocking::Reentered)
{
}

WriterLock::~WriterLock()
{
    if (reentered_)
        return;
    standard_writer::writeAnyDueText(writers_);
    for (;;) {
        unlockWriters(writers_.holder);
        if (!writers_.late.bytes.load(std::memory_order_relaxed))
            return;
        lockWriters(writers_.holder);
        writeLateText(writers_);
    }
}

}  // namespace fab
