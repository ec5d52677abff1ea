#include "Framework/Base/Threads/ForkRenewal.h"

#include <pthread.h>
#include <signal.h>

namespace fab {

// This copy's list: constant data, made before any static constructor runs and never
// destroyed.
struct ForkRenewals
{
    pthread_mutex_t lock;
    RenewedInForkChild* first;
    pthread_once_t handlersRegistered;
    // The forking thread's signal mask before the fork, while prepare holds the list.
    sigset_t maskBeforeFork;

    static void registerHandlers();
    static void holdForFork();
    static void releaseInParent();
    static void renewInChild();

    void link(RenewedInForkChild& object);
    void unlink(RenewedInForkChild& object);
    void letGoOfAll();
};

namespace {

ForkRenewals renewals{PTHREAD_MUTEX_INITIALIZER, nullptr, PTHREAD_ONCE_INIT, {}};

// Every signal the thread may block, blocked; the mask it had left in `before`.
void blockSignals(sigset_t& before)
{
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
}

class SignalsBlocked
{
public:
    SignalsBlocked() { blockSignals(before_); }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// As the copy is unloaded (or the process exits): an object still listed may outlive the
// list's memory, which it then no longer touches.
struct ListLetGoAtUnload
{
    ~ListLetGoAtUnload() { renewals.letGoOfAll(); }
} listLetGoAtUnload;

}  // namespace

void ForkRenewals::registerHandlers()
{
    ::pthread_atfork(holdForFork, releaseInParent, renewInChild);
}

// With the thread's signals blocked until the fork is made, so that no handler on it forks
// while it holds the list.
void ForkRenewals::holdForFork()
{
    sigset_t before;
    blockSignals(before);
    ::pthread_mutex_lock(&renewals.lock);
    renewals.maskBeforeFork = before;
}

void ForkRenewals::releaseInParent()
{
    const sigset_t before = renewals.maskBeforeFork;
    ::pthread_mutex_unlock(&renewals.lock);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ForkRenewals::renewInChild()
{
    for (RenewedInForkChild* object = renewals.first; object; object = object->next_)
        object->renewInForkChild();
    ::pthread_mutex_init(&renewals.lock, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &renewals.maskBeforeFork, nullptr);
}

void ForkRenewals::link(RenewedInForkChild& object)
{
    ::pthread_mutex_lock(&lock);
    object.previous_ = nullptr;
    object.next_ = first;
    if (first)
        first->previous_ = &object;
    first = &object;
    object.list_.store(this, std::memory_order_relaxed);
    ::pthread_mutex_unlock(&lock);
}

void ForkRenewals::unlink(RenewedInForkChild& object)
{
    ::pthread_mutex_lock(&lock);
    // Unless the list let go of it meanwhile.
    if (object.list_.load(std::memory_order_relaxed) == this) {
        (object.previous_ ? object.previous_->next_ : first) = object.next_;
        if (object.next_)
            object.next_->previous_ = object.previous_;
        object.list_.store(nullptr, std::memory_order_relaxed);
    }
    ::pthread_mutex_unlock(&lock);
}

void ForkRenewals::letGoOfAll()
{
    const SignalsBlocked blocked;
    ::pthread_mutex_lock(&lock);
    for (RenewedInForkChild* object = first; object; object = object->next_)
        object->list_.store(nullptr, std::memory_order_relaxed);
    first = nullptr;
    ::pthread_mutex_unlock(&lock);
}

void RenewedInForkChild::listForForkChild()
{
    const SignalsBlocked blocked;
    ::pthread_once(&renewals.handlersRegistered, ForkRenewals::registerHandlers);
    renewals.link(*this);
}

void RenewedInForkChild::unlistForForkChild()
{
    const SignalsBlocked blocked;
    if (ForkRenewals* const list = list_.load(std::memory_order_relaxed))
        list->unlink(*this);
}

}  // namespace fab
