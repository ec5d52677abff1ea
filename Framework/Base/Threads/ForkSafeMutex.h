#pragma once

// A plain lock whose data a fork child finds whole. A fork waits until no other thread
// holds one, and a thread that takes one while a fork is being made waits until it is made
// (ForkRenewal.h). So it is held only briefly, and never across a wait for another thread;
// its condition variable is a std::condition_variable_any, whose wait lets go of it.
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
        fork_notes::enterKeptWhole(thread);
        fork_notes::addNote(thread, note());
        mutex_.lock();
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
        fork_notes::enterKeptWhole(thread);
        fork_notes::addNote(thread, note());
        if (mutex_.try_lock())
            return true;
        fork_notes::forget(thread, mutex_.native_handle());
        fork_notes::leaveKeptWhole(thread);
        return false;
    }

private:
    uintptr_t note() { return fork_notes::noteOf(mutex_.native_handle(), fork_notes::IsKeptWhole); }

    std::mutex mutex_;
};

static_assert(sizeof(ForkSafeMutex) == sizeof(std::mutex), "a ForkSafeMutex takes a std::mutex's place in shared records");

}  // namespace fab
