#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace fab {

namespace {

// Constant-initialised and trivially destroyed: a holder that lists itself during the
// static constructors of another file finds the list there.
std::atomic<MadeAtFirstUseList*> madeHere{nullptr};

// Set as the library's own finalisers run, which the loader calls as it unloads the library
// before the destructors of its statics, and at the process's exit only after them.
std::atomic<bool> unloading{false};

__attribute__((destructor)) void markUnloading()
{
    unloading.store(true, std::memory_order_relaxed);
}

// Made before any other static of this copy, so that it goes after them all: their
// destructors may still use what was made. At the process's exit what was made stays, still
// reachable, for threads that run on beside the exit.
struct FreedLast
{
    FreedLast() = default;
    ~FreedLast()
    {
        if (unloading.load(std::memory_order_relaxed))
            MadeAtFirstUseList::freeAll();
    }
    FreedLast(const FreedLast&) = delete;
    FreedLast& operator=(const FreedLast&) = delete;
};

__attribute__((init_priority(101))) FreedLast freedLast;

}  // namespace

void MadeAtFirstUseList::list()
{
    MadeAtFirstUseList* head = madeHere.load(std::memory_order_relaxed);
    do
        next_ = head;
    while (!madeHere.compare_exchange_weak(head, this, std::memory_order_release, std::memory_order_relaxed));
}

void MadeAtFirstUseList::freeAll()
{
    for (MadeAtFirstUseList* holder = madeHere.exchange(nullptr, std::memory_order_acquire); holder;) {
        MadeAtFirstUseList* const next = holder->next_;
        holder->free_(*holder);
        holder = next;
    }
}

}  // namespace fab
