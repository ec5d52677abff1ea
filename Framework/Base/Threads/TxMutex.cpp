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

} // namespace

// The mutex and the attributes it was made with, with which a fork child makes it anew.
class TxMutex::Made final : public fab::RenewedInForkChild
{
public:
    Made();
    ~Made();

    void renewInForkChild() override { pthread_mutex_init(&mutex, &attributes); }

    pthread_mutex_t mutex;
    pthread_mutexattr_t attributes;
};

TxMutex::Made::Made()
{
    if (const int code = pthread_mutexattr_init(&attributes))
        throwPosixError("pthread_mutexattr_init()", code);
    if (const int code = pthread_mutex_init(&mutex, &attributes)) {
        pthread_mutexattr_destroy(&attributes);
        throwPosixError("pthread_mutex_init()", code);
    }
    listForForkChild();
}

TxMutex::Made::~Made()
{
    unlistForForkChild();
    pthread_mutex_destroy(&mutex);
    pthread_mutexattr_destroy(&attributes);
}

TxMutex::TxMutex() : made_(new Made()) {}
TxMutex::~TxMutex() { delete made_; }

int TxMutex::lock() { return pthread_mutex_lock(&made_->mutex); }
int TxMutex::unlock() { return pthread_mutex_unlock(&made_->mutex); }
int TxMutex::try_lock() { return pthread_mutex_trylock(&made_->mutex); }
pthread_mutex_t* TxMutex::native() { return &made_->mutex; }

TxCriticalSection::TxCriticalSection(TxMutex& mutex, std::string /*name*/)
    : mutex_(&mutex)
{
    mutex_->lock();
}

TxCriticalSection::~TxCriticalSection() { mutex_->unlock(); }

class TxConditionVariable::Made final : public fab::RenewedInForkChild
{
public:
    Made()
    {
        pthread_cond_init(&condition, nullptr);
        listForForkChild();
    }
    ~Made()
    {
        unlistForForkChild();
        pthread_cond_destroy(&condition);
    }

    void renewInForkChild() override { pthread_cond_init(&condition, nullptr); }

    pthread_cond_t condition;
};

TxConditionVariable::TxConditionVariable() : made_(new Made()) {}
TxConditionVariable::~TxConditionVariable() { delete made_; }

int TxConditionVariable::wait(TxMutex& mutex) { return pthread_cond_wait(&made_->condition, mutex.native()); }

int TxConditionVariable::wait(TxMutex& mutex, unsigned milliseconds)
{
    const timespec deadline = txDeadlineAfter(milliseconds);
    return pthread_cond_timedwait(&made_->condition, mutex.native(), &deadline);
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
