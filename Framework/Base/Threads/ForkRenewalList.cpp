#include "Framework/Base/Threads/ForkRenewal.h"

#include <atomic>

#include "Framework/Base/Threads/ForkGate.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace fab {

namespace {

// This copy's list of whole objects made anew in a child. Constant data, made before any
// static constructor runs and never destroyed. Its lock makes each change a kept-whole
// section: a fork waits for a change under way, and a change waits for the fork being made,
// so a fork never holds the list, and an unload that takes objects off it waits for the
// fork at the gate.
struct RenewalList
{
    ForkSafeMutex lock;
    RenewedInForkChild* first = nullptr;
};

RenewalList renewals;

// A link or unlink: signals blocked, so that no handler on the thread finds the list half
// changed. A child of a fork made beside a stuck one may find a change half made by the
// thread that went in: each change is published by one store, which a walk forward from
// `first` sees whole.
class ListChange
{
public:
    ListChange() { renewals.lock.lock(); }
    ~ListChange() { renewals.lock.unlock(); }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

private:
    const fork_notes::SignalsBlocked blocked_;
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
        std::atomic_thread_fence(std::memory_order_release);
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

// The lock, if another thread went in beside a stuck fork, is made anew with the others'
// notes.
void renewListInChild()
{
    ForkRenewals::renewAll();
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
