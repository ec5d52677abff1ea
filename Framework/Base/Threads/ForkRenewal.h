#pragma once

// What a fork leaves a child of ours. A host may fork without exec while our threads run.
// The child has only the forking thread, and a copy of memory as the other threads left it.
// Every lock of ours stays usable in the child, by one of three rules:
//
//  - A plain lock that guards data the child must find whole (a list, a registry) is a
//    ForkSafeMutex. Holding one puts the thread in a kept-whole section. A fork waits
//    until no other thread is in such a section, and a thread that begins one while a
//    fork is being made waits until it is made. So the child finds that lock free and its
//    data whole. Such a lock is held only briefly, and never across a wait for another
//    thread.
//  - A TxMutex, TxConditionVariable or TxEvent may be held or waited on across a fork.
//    Each thread notes what it holds and waits on. The child makes anew, in place, what the
//    other threads noted, and nothing else; the forking thread's own holds stay its own.
//  - A few objects of a copy are made anew in every child, whatever was held: a thread the
//    copy runs, its records, and a RenewedMutex, a lock held across a wait that outlives
//    the statics' destructors without an allocation an unload would leave behind.
//
// The fork handlers run with the forking thread's signals blocked, once for the whole fork.
// A child's exit runs none of its parent's teardown (OwningProcess.h).
//
// Each loaded copy of this code keeps its own notes and handlers, and makes its handlers
// as it is first used. A lock is noted by the copy whose code takes it. A copy unloaded
// takes its handlers with it.

#include <pthread.h>

#include <atomic>

namespace fab {

struct ForkRenewals;

// Notes of the calling thread, for the fork child. Each returns at once after the copy's
// notes are gone (at its unload or the process's exit).
namespace fork_notes {

// Before locking `mutex`; kept while it is held.
void holding(pthread_mutex_t& mutex);
// Before unlocking it: from here a thread that destroys it waits for forget().
void releasing(pthread_mutex_t& mutex);
// After unlocking it, or after a lock that failed.
void forget(pthread_mutex_t& mutex);

// Around a wait on `condition`.
void waiting(pthread_cond_t& condition);
void forget(pthread_cond_t& condition);

// Before `object` is destroyed: waits until no other thread still notes it as letting it
// go, so that no child makes it anew after its memory is gone.
void awaitLetGo(const void* object);

// Around the hold of a lock kept whole at a fork (ForkSafeMutex). Nested sections of one
// thread never wait.
void enterKeptWhole();
void leaveKeptWhole();

}  // namespace fork_notes

// A whole object made anew in each fork child before any code of the child runs: for one
// per copy, not per lock (a thread the copy runs, its records).
class RenewedInForkChild
{
public:
    RenewedInForkChild(const RenewedInForkChild&) = delete;
    RenewedInForkChild& operator=(const RenewedInForkChild&) = delete;

    // In a fork child, on the forking thread, before anything else. Async-signal-safe.
    virtual void renewInForkChild() = 0;

protected:
    RenewedInForkChild() = default;
    ~RenewedInForkChild() = default;

    // The constructor's last step and the destructor's first.
    void listForForkChild();
    void unlistForForkChild();

private:
    friend struct ForkRenewals;

    // False once the copy that listed it lets go of its list.
    std::atomic<bool> listed_{false};
    RenewedInForkChild* previous_ = nullptr;
    RenewedInForkChild* next_ = nullptr;
};

}  // namespace fab
