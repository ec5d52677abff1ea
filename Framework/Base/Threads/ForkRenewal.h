#pragma once

// What a fork child makes anew. A child that a host forks (and that does not exec) holds a
// copy of every lock and condition variable the platform made, but none of the threads
// that held or waited on them: each one of ours is made anew in place by the fork child
// handler of the loaded copy of this code that listed it, before any code of the child
// runs, and the child then uses and destroys it as its own. That holds for the forking
// thread's own holds too: a child finds every such lock free.
//
// Each copy keeps its list, usable from any static constructor and never destroyed, and
// registers its handlers as it lists its first object. They hold the list across the fork,
// so that the child finds no link half made; so a handler registered after that (one that
// waits at a fork for a record that another thread makes) has its prepare step run while
// the list may still change. Listing blocks the calling thread's signals, so that a fork
// from a handler never waits for its own thread. A copy unloaded takes its handlers with
// it, and its objects that outlive it (one another copy destroys) are renewed no more.

#include <atomic>

namespace fab {

struct ForkRenewals;

class RenewedInForkChild
{
public:
    RenewedInForkChild(const RenewedInForkChild&) = delete;
    RenewedInForkChild& operator=(const RenewedInForkChild&) = delete;

    // In a fork child, with the forking thread only: what the object holds that a thread
    // of the parent may have held or waited on, made anew in place. Async-signal-safe.
    virtual void renewInForkChild() = 0;

protected:
    RenewedInForkChild() = default;
    ~RenewedInForkChild() = default;

    // The object's constructor's last step, once it is whole, and its destructor's first
    // step, before anything is torn down: no child renews what is half made or gone.
    void listForForkChild();
    void unlistForForkChild();

private:
    friend struct ForkRenewals;

    // The list of the copy that listed it; null once that copy lets go of its list.
    std::atomic<ForkRenewals*> list_{nullptr};
    RenewedInForkChild* previous_ = nullptr;
    RenewedInForkChild* next_ = nullptr;
};

}  // namespace fab
