#include "Framework/Base/Streams/WriterLock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace fab {

namespace {

// The lock word's bit that says another thread waits for the lock.
constexpr uintptr_t Waited = 1;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lock's futex is the low half of its word");

uintptr_t lockingThread()
{
    return uintptr_t(::pthread_self());
}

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
    const uintptr_t self = lockingThread();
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

}  // namespace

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

bool gatherLateText(LateText& late, const char* bytes, size_t size)
{
    // Room reserved first: a handler that interrupts this one takes the room after it.
    uint32_t had = late.bytes.load(std::memory_order_relaxed);
    do {
        if (had + size > LateTextBytes)
            return false;
    } while (!late.bytes.compare_exchange_weak(had, uint32_t(had + size), std::memory_order_relaxed));
    std::memcpy(late.text + had, bytes, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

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

}  // namespace fab
