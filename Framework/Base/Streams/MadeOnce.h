#pragma once

// A record of the writer's made once in each process, as it is first needed, by whichever
// thread comes first, the others waiting for it (the writer's record, the line-start
// thread's). Its making's lock is a lock word (WriterLock.h), which names the thread that
// holds it at every instant, so that no wait is for the thread that waits:
//  - a signal handler on the making thread is told the record is not made, and does
//    without it;
//  - a fork waits for a making by another thread, so that the child finds the record whole
//    or not made. A fork from a handler on the making thread waits for nothing: its child
//    finds the making where its thread was interrupted and finishes it as that thread
//    does, once the handler returns.
// A fork child finds the record anew at its first need, so that each process joins it for
// itself (the writer registers its exit there).

#include <atomic>

#include "Framework/Base/Streams/WriterLock.h"

namespace fab {

template <class Record>
class MadeOnce
{
public:
    // The record, made by `make` (a Record& ()) where this process has not found it yet;
    // null on a thread that is making it already.
    template <class Make>
    Record* get(Make make)
    {
        if (Record* const found = found_.load(std::memory_order_acquire))
            return found;
        if (lockWriters(making_) == WriterLocking::Reentered)
            return nullptr;
        Record* found = found_.load(std::memory_order_relaxed);
        if (!found) {
            found = &make();
            found_.store(found, std::memory_order_release);
        }
        unlockWriters(making_);
        return found;
    }

    // The record where this process found it; null otherwise, and while it is being made.
    Record* found() const { return found_.load(std::memory_order_acquire); }

    // Before a fork: a making under way on another thread ends first, and none begins
    // until the fork is made.
    void holdForFork() { heldForFork_ = lockWriters(making_) == WriterLocking::Taken; }
    // After it, in the parent.
    void releaseAfterFork()
    {
        if (heldForFork_)
            unlockWriters(making_);
    }
    // In the child, which has the forking thread only: what the parent found gives way to
    // what `reset` (a void (Record&)) makes of it, found anew at the child's first need.
    template <class Reset>
    void forkChild(Reset reset)
    {
        releaseAfterFork();
        if (Record* const found = found_.exchange(nullptr))
            reset(*found);
    }

private:
    std::atomic<Record*> found_{nullptr};
    WriterLockWord making_{0};
    // Whether holdForFork() took the lock, which a fork from a handler on the making
    // thread leaves to that thread.
    bool heldForFork_ = false;
};

}  // namespace fab
