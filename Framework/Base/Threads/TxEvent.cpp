/*
 * Keeps the state under the mutex and wakes sleepers through the condition: all of them for a
 * manual-reset event, one for an auto-reset event. A wait that finds the state set does not sleep.
 */
#include "Framework/Base/Threads/TxEvent.h"

TxEvent::TxEvent(int manualReset, int initialState) : manualReset_(manualReset), state_(initialState) {}

void TxEvent::wake()
{
    if (manualReset_)
        condition_.notify_all();
    else
        condition_.notify_one();
}

int TxEvent::setStateAndWake(int state)
{
    if (const int code = mutex_.lock())
        return code;
    state_ = state;
    // Still under the mutex, so no wake falls between a waiter's check and its sleep.
    wake();
    return mutex_.unlock();
}

int TxEvent::SetEvent() { return setStateAndWake(1); }
int TxEvent::ResetEvent() { return setStateAndWake(0); }
int TxEvent::PulseEvent() { return setStateAndWake(0); }

int TxEvent::Wait()
{
    if (const int code = mutex_.lock())
        return code;
    if (state_ == 0)
        condition_.wait(mutex_);
    if (!manualReset_)
        state_ = 0;
    return mutex_.unlock();
}

int TxEvent::TimedWait(unsigned milliseconds)
{
    if (const int code = mutex_.lock())
        return code;
    int result = 0;
    if (state_ == 0)
        result = condition_.wait(mutex_, milliseconds);
    // A set that came as the wait timed out is taken, not lost.
    if (state_ != 0)
        result = 0;
    // After a timeout the state is already 0.
    if (!manualReset_)
        state_ = 0;
    mutex_.unlock();
    return result;
}
