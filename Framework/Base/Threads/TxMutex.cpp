#include "Framework/Base/Threads/TxMutex.h"

#include <sys/time.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <new>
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

// A slot of the pool for `Made`, made there; never freed, so that a note left of it renews
// a slot of the same kind (ForkRenewal.h).
template <class Made>
Made* madeIn(fab::fork_notes::SlotPool& pool)
{
    static_assert(sizeof(Made) <= sizeof(fab::fork_notes::StorageSlot::storage), "a slot holds the pthread object");
    fab::fork_notes::StorageSlot* const slot = fab::fork_notes::takeSlot(pool);
    if (!slot)
        throwPosixError("the fork-safe storage", ENOMEM);
    return new (slot->storage) Made();
}

template <class Made>
void giveBack(fab::fork_notes::SlotPool& pool, Made* made)
{
    made->~Made();
    unsigned char* const storage = reinterpret_cast<unsigned char*>(made);
    fab::fork_notes::giveBackSlot(pool, *reinterpret_cast<fab::fork_notes::StorageSlot*>(storage - offsetof(fab::fork_notes::StorageSlot, storage)));
}

// Noted before it is taken and forgotten after it is given up, so that a fork at any
// instant between finds the note of every hold (ForkRenewal.h).
int takeNoted(pthread_mutex_t& mutex, int (*take)(pthread_mutex_t*))
{
    ThreadRecord& thread = fab::fork_notes::ownRecord();
    fab::fork_notes::addNote(thread, fab::fork_notes::noteOf(&mutex));
    const int code = take(&mutex);
    if (code != 0)
        fab::fork_notes::forget(thread, &mutex);
    return code;
}

} // namespace

// A mutex with default attributes, as a fork child makes it anew.
class TxMutex::Made
{
public:
    Made()
    {
        if (const int code = pthread_mutex_init(&mutex, nullptr))
            throwPosixError("pthread_mutex_init()", code);
    }
    ~Made() { pthread_mutex_destroy(&mutex); }

    pthread_mutex_t mutex;
};

TxMutex::TxMutex() : made_(madeIn<Made>(fab::fork_notes::gate().mutexes)) {}
TxMutex::~TxMutex() { giveBack(fab::fork_notes::gate().mutexes, made_); }

int TxMutex::lock() { return takeNoted(made_->mutex, pthread_mutex_lock); }

int TxMutex::unlock()
{
    ThreadRecord& thread = fab::fork_notes::ownRecord();
    const int code = pthread_mutex_unlock(&made_->mutex);
    fab::fork_notes::forget(thread, &made_->mutex);
    return code;
}

int TxMutex::try_lock() { return takeNoted(made_->mutex, pthread_mutex_trylock); }

pthread_mutex_t* TxMutex::native() { return &made_->mutex; }

// A thread that holds it only counts the take; another takes `mutex_` by `first`.
int TxRecursiveMutex::take(int (TxMutex::*first)())
{
    const uint64_t self = fab::fork_notes::ownRecord().serial.load(std::memory_order_relaxed);
    if (holder_.load(std::memory_order_relaxed) != self) {
        if (const int code = (mutex_.*first)())
            return code;
        holder_.store(self, std::memory_order_relaxed);
        depth_ = 0;
    }
    ++depth_;
    return 0;
}

int TxRecursiveMutex::lock() { return take(&TxMutex::lock); }
int TxRecursiveMutex::try_lock() { return take(&TxMutex::try_lock); }

int TxRecursiveMutex::unlock()
{
    if (--depth_ != 0)
        return 0;
    holder_.store(0, std::memory_order_relaxed);
    return mutex_.unlock();
}

TxCriticalSection::TxCriticalSection(TxMutex& mutex, std::string /*name*/)
    : mutex_(&mutex)
{
    mutex_->lock();
}

TxCriticalSection::~TxCriticalSection() { mutex_->unlock(); }

class TxConditionVariable::Made
{
public:
    Made() { pthread_cond_init(&condition, nullptr); }
    ~Made() { pthread_cond_destroy(&condition); }

    pthread_cond_t condition;
};

TxConditionVariable::TxConditionVariable() : made_(madeIn<Made>(fab::fork_notes::gate().conditions)) {}
TxConditionVariable::~TxConditionVariable() { giveBack(fab::fork_notes::gate().conditions, made_); }

namespace {

// Noted for the wait, so that a fork meanwhile makes the condition anew in its child.
template <class Wait>
int waitNoted(pthread_cond_t& condition, Wait wait)
{
    ThreadRecord& thread = fab::fork_notes::ownRecord();
    fab::fork_notes::addNote(thread, fab::fork_notes::noteOf(&condition, fab::fork_notes::IsCondition));
    const int code = wait();
    fab::fork_notes::forget(thread, &condition);
    return code;
}

} // namespace

int TxConditionVariable::wait(TxMutex& mutex)
{
    return waitNoted(made_->condition, [&] { return pthread_cond_wait(&made_->condition, mutex.native()); });
}

int TxConditionVariable::wait(TxMutex& mutex, unsigned milliseconds)
{
    const timespec deadline = txDeadlineAfter(milliseconds);
    return waitNoted(made_->condition,
                     [&] { return pthread_cond_timedwait(&made_->condition, mutex.native(), &deadline); });
}

int TxConditionVariable::notify_one() { return pthread_cond_signal(&made_->condition); }
int TxConditionVariable::notify_all() { return pthread_cond_broadcast(&made_->condition); }

timespec txDeadlineFrom(long nowSeconds, long nowMicroseconds, unsigned milliseconds)
{
    // At most 999,999,000 + 999,000,000: fits unsigned 32-bit arithmetic.
    const unsigned nanoseconds = static_cast<unsigned>(nowMicroseconds) * 1000u + (milliseconds % 1000u) * 1000000u;
    timespec deadline;
    deadline.tv_sec = nowSeconds + milliseconds / 1000u + nanoseconds / 1000000000u;
    deadline.tv_nsec = nanoseconds % 1000000000u;
    return deadline;
}

timespec txDeadlineAfter(unsigned milliseconds)
{
    timeval now;
    gettimeofday(&now, nullptr);
    return txDeadlineFrom(now.tv_sec, now.tv_usec, milliseconds);
}
