#include "Framework/Base/Threads/ForkRenewal.h"

#include <sched.h>

#include "Framework/Base/Threads/ForkGate.h"

namespace fab {

namespace {

// This copy's list of whole objects made anew in a child. Constant data, made before any
// static constructor runs and never destroyed. Its lock is held over list work only, and by
// a fork from its prepare handler (once every other thread is out of its sections, so a
// section that makes or destroys an object never waits for it) until its parent or child
// handler.
struct RenewalList
{
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    // The forking thread that holds the lock for its fork: its handlers' own objects are
    // listed without waiting for it.
    std::atomic<fork_notes::ThreadRecord*> heldForFork{nullptr};
    RenewedInForkChild* first = nullptr;
};

RenewalList renewals;

// A link or unlink: signals blocked, so that no handler on the thread finds the list half
// changed.
class ListChange
{
public:
    ListChange() : locked_(renewals.heldForFork.load(std::memory_order_relaxed) != &fork_notes::ownRecord())
    {
        if (locked_)
            ::pthread_mutex_lock(&renewals.lock);
    }
    ~ListChange()
    {
        if (locked_)
            ::pthread_mutex_unlock(&renewals.lock);
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

private:
    const fork_notes::SignalsBlocked blocked_;
    const bool locked_;
};

}  // namespace

struct ForkRenewals
{
    static void renewAll()
    {
        for (RenewedInForkChild* object = renewals.first; object; object = object->next_)
            object->renewInForkChild();
    }

    static void link(RenewedInForkChild& object)
    {
        const ListChange change;
        object.previous_ = nullptr;
        object.next_ = renewals.first;
        if (object.next_)
            object.next_->previous_ = &object;
        renewals.first = &object;
        object.listed_.store(true, std::memory_order_relaxed);
    }

    static void unlink(RenewedInForkChild& object)
    {
        const ListChange change;
        if (!object.listed_.load(std::memory_order_relaxed))
            return;
        (object.previous_ ? object.previous_->next_ : renewals.first) = object.next_;
        if (object.next_)
            object.next_->previous_ = object.previous_;
        object.listed_.store(false, std::memory_order_relaxed);
    }
};

namespace fork_notes {

void holdListForFork(ThreadRecord& self)
{
    if (renewals.heldForFork.load(std::memory_order_relaxed) == &self)
        return;
    for (;;) {
        {
            const SignalsBlocked blocked;
            if (::pthread_mutex_trylock(&renewals.lock) == 0) {
                renewals.heldForFork.store(&self, std::memory_order_relaxed);
                return;
            }
        }
        ::sched_yield();
    }
}

void releaseListInParent(ThreadRecord& self)
{
    const SignalsBlocked blocked;
    if (renewals.heldForFork.load(std::memory_order_relaxed) != &self)
        return;
    renewals.heldForFork.store(nullptr, std::memory_order_relaxed);
    ::pthread_mutex_unlock(&renewals.lock);
}

// The child's thread has an id of its own, so the lock is made anew rather than unlocked.
void renewListInChild()
{
    ForkRenewals::renewAll();
    const pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    renewals.lock = fresh;
    renewals.heldForFork.store(nullptr, std::memory_order_relaxed);
}

}  // namespace fork_notes

void RenewedInForkChild::listForForkChild()
{
    ForkRenewals::link(*this);
}

void RenewedInForkChild::unlistForForkChild()
{
    if (listed_.load(std::memory_order_relaxed))
        ForkRenewals::unlink(*this);
}

}  // namespace fab
