#pragma once

// A manual-reset or auto-reset event built from a mutex and a condition variable.
// Waits are never repeated: a woken waiter returns without re-checking the state, so
// users keep their own condition and re-check it after the wait.

#include <pthread.h>

#include "Framework/Base/Threads/OwningProcess.h"

class TxEvent
{
public:
    TxEvent(int manualReset, int initialState);
    ~TxEvent();
    TxEvent(const TxEvent&) = delete;
    TxEvent& operator=(const TxEvent&) = delete;

    int SetEvent();
    // Both clear the state and release the threads waiting at that moment.
    int ResetEvent();
    int PulseEvent();
    int Wait();
    int TimedWait(unsigned milliseconds);  // 0 when signalled, ETIMEDOUT otherwise

private:
    int setStateAndWake(int state);
    void wake();

    pthread_mutex_t* mutex_;
    pthread_cond_t* condition_;
    int manualReset_;
    int state_;
    // In a fork's child, a thread of the parent may have been waiting on the event: the
    // child's copy is left as it is (destroying it would wait for that thread).
    fab::OwningProcess owner_;
};
