#pragma once

// Work that another thread hands to the simulation thread through the engine's queue.
// A fire-and-forget event belongs to the queue once pushed: processing or rejecting it
// destroys it. A waitable event is destroyed by exactly one side, decided under the
// event's own lock: by the producer in Wait when the event completed (processed or
// rejected) first, otherwise, once the producer gave up waiting, by the simulation side,
// which then destroys it without running it. Events are created with new.

#include <atomic>

#include "Framework/Base/Threads/TxMutex.h"

namespace fab {

class Runnable;

// What the engine's queue holds.
class AsyncEvent
{
public:
    virtual ~AsyncEvent() {}
    // Runs the event on the simulation thread; false when it did not run.
    virtual bool processEvent() = 0;
    // Instead of processEvent: the event will never run.
    virtual void rejectEvent() = 0;
};

}  // namespace fab

class FABAsyncEvent : public fab::AsyncEvent
{
public:
    explicit FABAsyncEvent(bool waitable);
    ~FABAsyncEvent() override;
    FABAsyncEvent(const FABAsyncEvent&) = delete;
    FABAsyncEvent& operator=(const FABAsyncEvent&) = delete;

    // The result of execute, or false when the event was abandoned and not run.
    bool processEvent() override;
    void rejectEvent() override;
    // Called once by the producer of a waitable event after pushing it: waits at most
    // `timeout` ms (> 0), without limit (0), or not at all (< 0). false: the event
    // completed and is destroyed. true: the wait ended first; the event is abandoned and
    // its work never runs. Either way the producer must not touch the event again. A
    // fire-and-forget event answers false at once.
    virtual bool Wait(int timeout);

protected:
    // The work; runs on the simulation thread with the event's lock held.
    virtual bool execute() = 0;

private:
    enum State { Pending, Processed, Rejected, Abandoned };

    // Locks; an abandoned event is then unlocked and destroyed, and true returned.
    bool lockUnlessDestroyedAsAbandoned();
    // Marks the locked event completed, wakes the waiter and unlocks.
    void completeAndUnlock(State state);
    // With the lock held: returns once the event completed or `timeout` has run out.
    void waitForCompletion(int timeout);

    const bool waitable_;
    // Changed under the lock; read without it while the producer spins for completion.
    std::atomic<int> state_{Pending};
    TxMutex mutex_;
    TxConditionVariable done_;
};

// Carries a debugger's runnable, which the producer keeps alive until Wait returned.
class FABRunnableVESKEvent : public FABAsyncEvent
{
public:
    explicit FABRunnableVESKEvent(fab::Runnable* runnable);

protected:
    // Runs the runnable, if any; false in every case.
    bool execute() override;

private:
    fab::Runnable* runnable_;
};
