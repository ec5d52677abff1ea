/*
 * Places each pthread mutex and condition in a slot of the gate's pool for its kind, and keeps a
 * note on the waiting thread's record for the length of each condition wait. Constructors throw
 * std::runtime_error when no slot or pthread object is to be had, while the waits and notifies
 * return the POSIX code.
 */
#include "Framework/Base/Threads/TxMutex.h"

#include <sys/time.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <stdexcept>

#include "Framework/Base/Threads/ForkGate.h"

namespace {

using fab::fork_notes::ThreadRecord;

[[noreturn]] void throwPosixError(const char* call, int code)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%s returned %d\n", call, code);
    throw std::runtime_error(text);
}

// A slot of the pool for an object of type `Object`, made there by `make`; never freed, so
// that a note left of it renews a slot of the same kind (ForkRenewal.h).
template <class Object, class Make>
Object* madeIn(fab::fork_notes::SlotPool& pool, const char* call, const char* kind, Make make)
{
    static_assert(sizeof(Object) <= sizeof(fab::fork_notes::StorageSlot::storage), "a slot holds the pthread object");
    fab::fork_notes::StorageSlot* const slot = fab::fork_notes::takeSlot(pool);
    constexpr uint64_t Limit = uint64_t{fab::fork_notes::SlotPool::ChunkSlots} * fab::fork_notes::SlotPool::Chunks;
    // A null slot has two causes: `made` has reached the limit, or the slot's chunk could not be
    // mapped, which is reported as ENOMEM.
    if (!slot && pool.made.load(std::memory_order_relaxed) >= Limit) {
        char text[128];
        std::snprintf(text, sizeof(text), "more than %llu live %s in the process\n", static_cast<unsigned long long>(Limit), kind);
        throw std::runtime_error(text);
    }
    if (!slot)
        throwPosixError(call, ENOMEM);
    auto* const object = reinterpret_cast<Object*>(slot->storage);
    if (const int code = make(object)) {
        // Given back before the throw, since a constructor that throws runs no destructor to do
        // it.
        fab::fork_notes::giveBackSlot(pool, *slot);
        throwPosixError(call, code);
    }
    return object;
}

template <class Object>
void giveBack(fab::fork_notes::SlotPool& pool, Object* object)
{
    unsigned char* const storage = reinterpret_cast<unsigned char*>(object);
    // The object lies at `storage` inside its slot, so stepping back by that offset finds the
    // slot: were the offset 8, an object at 0x1008 would belong to the slot at 0x1000.
    fab::fork_notes::giveBackSlot(pool, *reinterpret_cast<fab::fork_notes::StorageSlot*>(storage - offsetof(fab::fork_notes::StorageSlot, storage)));
}

} // namespace

// A mutex with default attributes, as a fork child makes it anew.
TxMutex::TxMutex()
    : mutex_(madeIn<pthread_mutex_t>(fab::fork_notes::gate().mutexes, "pthread_mutex_init()", "mutexes",
                                     [](pthread_mutex_t* mutex) { return pthread_mutex_init(mutex, nullptr); }))
{
}

TxMutex::~TxMutex()
{
    // Destroyed before the slot goes back: once it is on the free list, another thread may take it
    // and make a new mutex there at once.
    pthread_mutex_destroy(mutex_);
    giveBack(fab::fork_notes::gate().mutexes, mutex_);
}

TxCriticalSection::TxCriticalSection(TxMutex& mutex, std::string /*name*/)
    : mutex_(&mutex)
{
    mutex_->lock();
}

TxCriticalSection::~TxCriticalSection() { mutex_->unlock(); }

TxConditionVariable::TxConditionVariable()
    : condition_(madeIn<pthread_cond_t>(fab::fork_notes::gate().conditions, "pthread_cond_init()", "condition variables",
                                        [](pthread_cond_t* condition) { return pthread_cond_init(condition, nullptr); }))
{
}

TxConditionVariable::~TxConditionVariable()
{
    pthread_cond_destroy(condition_);
    giveBack(fab::fork_notes::gate().conditions, condition_);
}

namespace {

// Noted for the wait, so that a fork meanwhile makes the condition anew in its child.
template <class Wait>
int waitNoted(pthread_cond_t& condition, Wait wait)
{
    ThreadRecord& thread = fab::fork_notes::ownRecord();
    fab::fork_notes::addNote(thread, fab::fork_notes::noteOf(&condition, fab::fork_notes::IsCondition));
    const int code = wait();
    // Goes by the slot's address, bound before the wait, so the TxConditionVariable itself is not
    // read once the wait is over.
    fab::fork_notes::forget(thread, &condition);
    return code;
}

} // namespace

int TxConditionVariable::wait(TxMutex& mutex)
{
    // Waits on the native mutex, so the note that `lock()` made for it stays on the thread's
    // record even while the wait has let the mutex go.
    return waitNoted(*condition_, [&] { return pthread_cond_wait(condition_, mutex.native()); });
}

int TxConditionVariable::wait(TxMutex& mutex, unsigned milliseconds)
{
    const timespec deadline = txDeadlineAfter(milliseconds);
    return waitNoted(*condition_,
                     [&] { return pthread_cond_timedwait(condition_, mutex.native(), &deadline); });
}

int TxConditionVariable::notify_one() { return pthread_cond_signal(condition_); }
int TxConditionVariable::notify_all() { return pthread_cond_broadcast(condition_); }

timespec txDeadlineFrom(long nowSeconds, long nowMicroseconds, unsigned milliseconds)
{
    // At most 999,999,000 + 999,000,000: fits unsigned 32-bit arithmetic.
    const unsigned nanoseconds = static_cast<unsigned>(nowMicroseconds) * 1000u + (milliseconds % 1000u) * 1000000u;
    timespec deadline;
    // Carries whole seconds out of the nanoseconds, as a timed wait refuses a `tv_nsec` of a
    // billion or more. From 100 s and 999,999 us, 2,500 ms gives 1,499,999,000 ns, so 100 + 2 + 1
    // = 103 s and 499,999,000 ns.
    deadline.tv_sec = nowSeconds + milliseconds / 1000u + nanoseconds / 1000000000u;
    deadline.tv_nsec = nanoseconds % 1000000000u;
    return deadline;
}

timespec txDeadlineAfter(unsigned milliseconds)
{
    timeval now;
    // The wall clock, because a condition with default attributes measures its deadline against
    // it; setting the clock forward meanwhile ends a wait early.
    gettimeofday(&now, nullptr);
    return txDeadlineFrom(now.tv_sec, now.tv_usec, milliseconds);
}
