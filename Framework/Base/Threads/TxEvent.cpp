#include "Framework/Base/Threads/TxEvent.h"

#include <pthread.h>

#include "Framework/Base/Threads/ForkRenewal.h"
#include "Framework/Base/Threads/TxMutex.h"

class TxEvent::Made final : public fab::RenewedInForkChild
{
public:
    Made()
    {
        pthread_mutex_init(&mutex, nullptr);
        pthread_cond_init(&condition, nullptr);
        listForForkChild();
    }
    ~Made()
    {
        unlistForForkChild();
        pthread_cond_destroy(&condition);
        pthread_mutex_destroy(&mutex);
    }

    void renewInForkChild() override
    {
        pthread_mutex_init(&mutex, nullptr);
        pthread_cond_init(&condition, nullptr);
    }

    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

TxEvent::TxEvent(int manualReset, int initialState)
    : made_(new Made())
    , manualReset_(manualReset)
    , state_(initialState)
{
}

TxEvent::~TxEvent() { delete made_; }

void TxEvent::wake()
{
    if (manualReset_)
        pthread_cond_broadcast(&made_->condition);
    else
        pthread_cond_signal(&made_->condition);
}

int TxEvent::setStateAndWake(int state)
{
    if (const int code = pthread_mutex_lock(&made_->mutex))
        return code;
    state_ = state;
    wake();
    return pthread_mutex_unlock(&made_->mutex);
}

int TxEvent::SetEvent() { return setStateAndWake(1); }
int TxEvent::ResetEvent() { return setStateAndWake(0); }
int TxEvent::PulseEvent() { return setStateAndWake(0); }

int TxEvent::Wait()
{
    if (const int code = pthread_mutex_lock(&made_->mutex))
        return code;
    if (state_ == 0)
        pthread_cond_wait(&made_->condition, &made_->mutex);
    if (!manualReset_)
        state_ = 0;
    return pthread_mutex_unlock(&made_->mutex);
}

int TxEvent::TimedWait(unsigned milliseconds)
{
    const timespec deadline = txDeadlineAfter(milliseconds);
    if (const int code = pthread_mutex_lock(&made_->mutex))
        return code;
    int result = 0;
    if (state_ == 0)
        result = pthread_cond_timedwait(&made_->condition, &made_->mutex, &deadline);
    if (!manualReset_)
        state_ = 0;
    pthread_mutex_unlock(&made_->mutex);
    return result;
}
