#include "Framework/Base/Threads/TxEvent.h"

#include "Framework/Base/Threads/TxMutex.h"

#include <cstdlib>

TxEvent::TxEvent(int manualReset, int initialState)
    : mutex_(static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t))))
    , condition_(static_cast<pthread_cond_t*>(std::malloc(sizeof(pthread_cond_t))))
    , manualReset_(manualReset)
    , state_(initialState)
{
    pthread_mutex_init(mutex_, nullptr);
    pthread_cond_init(condition_, nullptr);
}

TxEvent::~TxEvent()
{
    if (owner_.isThisOne()) {
        pthread_cond_destroy(condition_);
        pthread_mutex_destroy(mutex_);
    }
    std::free(condition_);
    std::free(mutex_);
}

void TxEvent::wake()
{
    if (manualReset_)
        pthread_cond_broadcast(condition_);
    else
        pthread_cond_signal(condition_);
}

int TxEvent::setStateAndWake(int state)
{
    if (const int code = pthread_mutex_lock(mutex_))
        return code;
    state_ = state;
    wake();
    return pthread_mutex_unlock(mutex_);
}

int TxEvent::SetEvent() { return setStateAndWake(1); }
int TxEvent::ResetEvent() { return setStateAndWake(0); }
int TxEvent::PulseEvent() { return setStateAndWake(0); }

int TxEvent::Wait()
{
    if (const int code = pthread_mutex_lock(mutex_))
        return code;
    if (state_ == 0)
        pthread_cond_wait(condition_, mutex_);
    if (!manualReset_)
        state_ = 0;
    return pthread_mutex_unlock(mutex_);
}

int TxEvent::TimedWait(unsigned milliseconds)
{
    const timespec deadline = txDeadlineAfter(milliseconds);
    if (const int code = pthread_mutex_lock(mutex_))
        return code;
    int result = 0;
    if (state_ == 0)
        result = pthread_cond_timedwait(condition_, mutex_, &deadline);
    if (!manualReset_)
        state_ = 0;
    pthread_mutex_unlock(mutex_);
    return result;
}
