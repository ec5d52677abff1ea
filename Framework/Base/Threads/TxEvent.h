#pragma once

// A manual-reset or auto-reset event built from a mutex and a condition variable.
// Waits are never repeated: a woken waiter returns without re-checking the state, so
// users keep their own condition and re-check it after the wait. A fork child keeps the
// state, and finds the mutex and condition free (TxMutex.h).

#include "Framework/Base/Threads/TxMutex.h"

class TxEvent
{
public:
    TxEvent(int manualReset, int initialState);
    TxEvent(const TxEvent&) = delete;
    TxEvent& operator=(const TxEvent&) = delete;

    int SetEvent();
    // Both clear the state and release the threads waiting at that moment.
    int ResetEvent();
    int PulseEvent();
    int Wait();
    // 0 when woken or when the event was set as the wait ended, which an auto-reset event
    // then takes; ETIMEDOUT otherwise.
    int TimedWait(unsigned milliseconds);

private:
    int setStateAndWake(int state);
    void wake();

    TxMutex mutex_;
    TxConditionVariable condition_;
    int manualReset_;
    int state_;
};
