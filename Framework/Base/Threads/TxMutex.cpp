#include "Framework/Base/Threads/TxMutex.h"

#include <sys/time.h>

#include <cstdio>
#include <stdexcept>

#include "Framework/Base/Threads/ForkRenewal.h"

namespace {

[[noreturn]] void throwPosixError(const char* call, int code)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%s returned %d\n", call, code);
    throw std::runtime_error(text);
}

// Noted before it is taken and forgotten after it is given up, so that a fork at any
// instant between finds the note of every hold (ForkRenewal.h).
int takeNoted(pthread_mutex_t& mutex, int (*take)(pthread_mutex_t*))
{
    fab::fork_notes::holding(mutex);
    const int code = take(&mutex);
    if (code != 0)
        fab::fork_notes::forget(mutex);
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
    ~Made()
    {
        fab::fork_notes::awaitLetGo(&mutex);
        pthread_mutex_destroy(&mutex);
    }

    pthread_mutex_t mutex;
};

TxMutex::TxMutex() : made_(new Made()) {}
TxMutex::~TxMutex() { delete made_; }

int TxMutex::lock() { return takeNoted(made_->mutex, pthread_mutex_lock); }

int TxMutex::unlock()
{
    fab::fork_notes::releasing(made_->mutex);
    const int code = pthread_mutex_unlock(&made_->mutex);
    fab::fork_notes::forget(made_->mutex);
    return code;
}

int TxMutex::try_lock() { return takeNoted(made_->mutex, pthread_mutex_trylock); }

pthread_mutex_t* TxMutex::native() { return &made_->mutex; }

// A thread that holds it only counts the take; another takes `mutex_` by `first`.
int TxRecursiveMutex::take(int (TxMutex::*first)())
{
    if (holder_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        if (const int code = (mutex_.*first)())
            return code;
        holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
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
    holder_.store(std::thread::id(), std::memory_order_relaxed);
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
    ~Made()
    {
        fab::fork_notes::awaitLetGo(&condition);
        pthread_cond_destroy(&condition);
    }

    pthread_cond_t condition;
};

TxConditionVariable::TxConditionVariable() : made_(new Made()) {}
TxConditionVariable::~TxConditionVariable() { delete made_; }

int TxConditionVariable::wait(TxMutex& mutex)
{
    fab::fork_notes::waiting(made_->condition);
    const int code = pthread_cond_wait(&made_->condition, mutex.native());
    fab::fork_notes::forget(made_->condition);
    return code;
}

int TxConditionVariable::wait(TxMutex& mutex, unsigned milliseconds)
{
    const timespec deadline = txDeadlineAfter(milliseconds);
    fab::fork_notes::waiting(made_->condition);
    const int code = pthread_cond_timedwait(&made_->condition, mutex.native(), &deadline);
    fab::fork_notes::forget(made_->condition);
    return code;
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
