#include "Framework/Base/Threads/TxMutex.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

[[noreturn]] void throwPosixError(const char* call, int code)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%s returned %d\n", call, code);
    throw std::runtime_error(text);
}

} // namespace

TxMutex::TxMutex()
{
    pthread_mutexattr_t attributes;
    if (const int code = pthread_mutexattr_init(&attributes))
        throwPosixError("pthread_mutexattr_init()", code);
    mutex_ = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    if (mutex_ == nullptr) {
        pthread_mutexattr_destroy(&attributes);
        throw std::bad_alloc();
    }
    const int code = pthread_mutex_init(mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (code != 0) {
        std::free(mutex_);
        mutex_ = nullptr;
        throwPosixError("pthread_mutex_init()", code);
    }
}

TxMutex::~TxMutex()
{
    pthread_mutex_destroy(mutex_);
    std::free(mutex_);
}

int TxMutex::lock() { return pthread_mutex_lock(mutex_); }
int TxMutex::unlock() { return pthread_mutex_unlock(mutex_); }
int TxMutex::try_lock() { return pthread_mutex_trylock(mutex_); }

TxCriticalSection::TxCriticalSection(TxMutex& mutex, std::string /*name*/)
    : mutex_(&mutex)
{
    mutex_->lock();
}

TxCriticalSection::~TxCriticalSection() { mutex_->unlock(); }

TxConditionVariable::TxConditionVariable()
    : condition_(static_cast<pthread_cond_t*>(std::malloc(sizeof(pthread_cond_t))))
{
    pthread_cond_init(condition_, nullptr);
}

TxConditionVariable::~TxConditionVariable()
{
    if (owner_.isThisOne())
        pthread_cond_destroy(condition_);
    std::free(condition_);
}

int TxConditionVariable::wait(TxMutex& mutex) { return pthread_cond_wait(condition_, mutex.native()); }

int TxConditionVariable::wait(TxMutex& mutex, unsigned milliseconds)
{
    const timespec deadline = txDeadlineAfter(milliseconds);
    return pthread_cond_timedwait(condition_, mutex.native(), &deadline);
}

int TxConditionVariable::notify_one() { return pthread_cond_signal(condition_); }
int TxConditionVariable::notify_all() { return pthread_cond_broadcast(condition_); }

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
