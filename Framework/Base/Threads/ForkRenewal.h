#pragma once

// What a fork leaves a child of ours. A host may fork without exec while our threads run.
// The child has only the forking thread, and a copy of memory as the other threads left it.
// Every lock of ours stays usable in the child. Which lock a new one is:
//
//  1. Can the holder wait for anything (I/O, a callback, another thread, another library)?
//     Then a TxMutex or TxRecursiveMutex: the engine's teardown lock
//     (SimulationEngine::teardownMutex), held while the simulation thread ends. A fork
//     waits for none of its holders; the child makes it anew, and the data it guards is
//     as the holder left it.
//  2. Else, must a child read the data it guards, whole? Then a ForkSafeMutex: the process
//     records' lock (ProcessSingleton.cpp). Holding one is a kept-whole section; a fork
//     waits until no other thread is in one, so it is held over memory work only.
//  3. Does the lock outlive the statics of a library that unloads, or is it taken after
//     them? Then a RenewedMutex: the trace plug-in's list of live instances
//     (TraceWindow.cpp), whose walk writes blocks as the process ends. Every child makes it
//     anew, whoever held it.
//
// How each is kept:
//  - A TxMutex, TxConditionVariable or TxEvent is noted by each thread as it takes, holds or
//    waits on it, and so is a ForkSafeMutex held. The child makes anew what the other threads
//    noted, and whatever the forking thread noted but does not hold (a fork from a signal
//    handler on a thread waiting for a lock), and nothing else. A thread marks its note
//    once its lock call returns (a ForkSafeMutex's by entering its section), so that a
//    handler's fork tells the forking thread's hold from its wait by the mark, or by
//    glibc's owner word where the mark is not yet made. Their pthread objects live in
//    slots never unmapped, so a note left of one destroyed renews a slot, never freed
//    memory: a condition may be destroyed under its mutex once nobody waits on it.
//  - One gate for the whole process, shared by every loaded copy of this build, and one
//    record a thread (ForkGate.cpp, ForkNotes.cpp): a thread already in a section, of any
//    copy, never waits at it, nor do the forking thread and its handlers, whatever order
//    glibc runs them in. A fork from inside a section of its own waits for no other thread;
//    its child finds the others' sections ended and their holds made anew. A host's child
//    handler registered before the library runs before the child's renewal: it may take a
//    ForkSafeMutex, not a Tx lock another thread held.
//  - A few whole objects of a copy are made anew in every child (RenewedInForkChild): a thread
//    the copy runs, its records, each RenewedMutex. The copy's list of them is changed under
//    a ForkSafeMutex of its own (ForkRenewalList.cpp), so a fork finds it whole.
//  - A host's fork handler may wait for a host lock that a thread holds across a call of ours:
//    a thread that waits at the gate while the forking thread sleeps in a futex, long after
//    every section ended, goes in, and the child makes its holds anew, finding what they guard
//    as that thread left it; another thread's fork waiting at the gate so is made beside the
//    stuck one. A host's handler may not wait for a thread that holds one of our locks
//    across its wait for the host's lock.
//  - A copy that unloads waits for the fork in progress to be done with it before its code
//    goes (ForkGate.cpp): glibc lets go of its list of handlers while it runs one.
//  - Glibc is the anchor: the one lock a fork takes is the gate, closed by the prepare
//    handler and opened by the parent's. Signals are blocked only around closing and opening
//    it and changing a copy's list; a fork that waits seconds for a section says on
//    standard error which thread it waits for.
//
// A child's exit runs none of its parent's teardown (OwningProcess.h).

#include <atomic>

#include "Framework/Base/Threads/ForkNotes.h"

namespace fab {

struct ForkRenewals;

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

    std::atomic<bool> listed_{false};
    RenewedInForkChild* previous_ = nullptr;
    RenewedInForkChild* next_ = nullptr;
};

}  // namespace fab
