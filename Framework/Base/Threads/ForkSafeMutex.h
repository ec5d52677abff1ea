#pragma once

// A plain lock whose data a fork child finds whole. A fork waits until no other thread
// holds one, and a thread that takes one while a fork is being made lets go of it and waits
// until the fork is made (ForkRenewal.h); its wait for the lock is no section. So it is
// held only briefly, and never across a wait for another thread; its condition variable
// is a std::condition_variable_any, whose wait lets go of it. A signal handler never takes
// one: its section would mark the hold of the code it interrupted.
// Made before any code runs and never torn down, so that any static's constructor or
// destructor may take it. The size of a std::mutex: records shared by separately built
// libraries keep their layout.

#include <cstdint>
#include <mutex>

#include "Framework/Base/Threads/ForkNotes.h"

namespace fab {

class ForkSafeMutex
{
public:
    constexpr ForkSafeMutex() noexcept = default;
    ForkSafeMutex(const ForkSafeMutex&) = delete;
    ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

    void lock()
    {
        fork_notes::ThreadRecord& thread = fork_notes::ownRecord();
        for (;;) {
            const auto taking = [this] {
                mutex_.lock();
                return true;
            };
            take(thread, taking);
            if (inSection(thread, taking))
                return;
        }
    }

    void unlock()
    {
        fork_notes::ThreadRecord& thread = fork_notes::ownRecord();
        mutex_.unlock();
        fork_notes::forget(thread, mutex_.native_handle());
        fork_notes::leaveKeptWhole(thread);
    }

    bool try_lock()
    {
        fork_notes::ThreadRecord& thread = fork_notes::ownRecord();
        for (;;) {
            const auto taking = [this] { return mutex_.try_lock(); };
            if (!take(thread, taking))
                return false;
            if (inSection(thread, taking))
                return true;
        }
    }

private:
    uintptr_t note() { return fork_notes::noteOf(mutex_.native_handle(), fork_notes::IsKeptWhole); }

    // Noted before it is taken, as a TxMutex is; the wait for it is no section. The section
    // that follows marks the note as of a hold (ForkNotes.h).
    template <class Take>
    bool take(fork_notes::ThreadRecord& thread, Take taking)
    {
        fork_notes::addNote(thread, note());
        if (taking())
            return true;
        fork_notes::forget(thread, mutex_.native_handle());
        return false;
    }

    // The hold made a section, or else let go while another thread makes a fork, which
    // may need the lock, and waited for; false where it is to be taken again. A thread in
    // a section already goes on, as does one whose wait the fork outlasted (ForkRenewal.h),
    // which takes the lock and enters its section without waiting.
    template <class Take>
    bool inSection(fork_notes::ThreadRecord& thread, Take taking)
    {
        return __builtin_expect(fork_notes::enteredUnlessForking(thread), 1) || afterFork(thread, taking);
    }

    // Out of the lock's own code: the fork's case is rare, and the common path stays short.
    template <class Take>
    __attribute__((noinline, cold)) bool afterFork(fork_notes::ThreadRecord& thread, Take taking)
    {
        fork_notes::markHeld(thread, fork_notes::noteCount(thread.count.load(std::memory_order_relaxed)));
        mutex_.unlock();
        fork_notes::forget(thread, mutex_.native_handle());
        if (!fork_notes::awaitForkOrGoIn(thread) || !take(thread, taking))
            return false;
        fork_notes::enterGoneIn(thread);
        return true;
    }

    std::mutex mutex_;
};

static_assert(sizeof(ForkSafeMutex) == sizeof(std::mutex), "a ForkSafeMutex takes a std::mutex's place in shared records");

}  // namespace fab
