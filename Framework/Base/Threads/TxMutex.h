#pragma once

// Thin wrappers over POSIX threads. Every operation returns the POSIX result code
// (0 on success, an errno value otherwise). A fork child makes anew each mutex and
// condition variable (TxEvent's too) that another thread held or waited on: the child finds
// it free and waited on by none (ForkRenewal.h). A condition variable may be destroyed under
// its mutex once nobody waits on it.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "Framework/Base/Threads/ForkNotes.h"

// A plain, non-recursive mutex without owner checks.
class TxMutex
{
public:
    TxMutex();
    ~TxMutex();
    TxMutex(const TxMutex&) = delete;
    TxMutex& operator=(const TxMutex&) = delete;

    // Inline: an uncontended lock costs what a pthread mutex's does, and its notes.
    int lock() { return take(pthread_mutex_lock); }
    int unlock()
    {
        fab::fork_notes::ThreadRecord& thread = fab::fork_notes::ownRecord();
        // Once it is unlocked, a waiter may take it and destroy this TxMutex: its slot is
        // never freed, but this object is, so the note goes by the pointer read before.
        pthread_mutex_t* const mutex = mutex_;
        const int code = pthread_mutex_unlock(mutex);
        fab::fork_notes::forget(thread, mutex);
        return code;
    }
    int try_lock() { return take(pthread_mutex_trylock); }  // EBUSY when held

    pthread_mutex_t* native() { return mutex_; }

private:
    // Noted before it is taken and forgotten after it is given up, so that a fork at any
    // instant between finds the note of every hold (ForkRenewal.h).
    int take(int (*first)(pthread_mutex_t*))
    {
        fab::fork_notes::ThreadRecord& thread = fab::fork_notes::ownRecord();
        const unsigned noted = fab::fork_notes::addNote(thread, fab::fork_notes::noteOf(mutex_));
        const int code = first(mutex_);
        if (__builtin_expect(code == 0, 1))
            fab::fork_notes::markHeld(thread, noted);
        else
            fab::fork_notes::forget(thread, mutex_);
        return code;
    }

    // One pointer, into storage never freed: the mutex is a member of records shared by
    // separately built libraries.
    pthread_mutex_t* mutex_;
};

// A TxMutex that the thread holding it may take again, for work that calls back into
// itself on that thread. Unlocked as often as it was locked. In a fork child, a hold of
// another thread's is gone with the TxMutex made anew; the holder is named by its claim's
// serial, never by a thread id, which glibc gives a new thread of the child again.
class TxRecursiveMutex
{
public:
    TxRecursiveMutex() = default;
    TxRecursiveMutex(const TxRecursiveMutex&) = delete;
    TxRecursiveMutex& operator=(const TxRecursiveMutex&) = delete;

    int lock() { return take(&TxMutex::lock); }
    int unlock()
    {
        if (--depth_ != 0)
            return 0;
        holder_.store(0, std::memory_order_relaxed);
        return mutex_.unlock();
    }
    int try_lock() { return take(&TxMutex::try_lock); }  // EBUSY when another thread holds it

private:
    // A thread that holds it only counts the take; another takes `mutex_` by `first`.
    int take(int (TxMutex::*first)())
    {
        const uint64_t self = fab::fork_notes::ownRecord().serial.load(std::memory_order_relaxed);
        if (holder_.load(std::memory_order_relaxed) != self) {
            if (const int code = (mutex_.*first)())
                return code;
            holder_.store(self, std::memory_order_relaxed);
            depth_ = 0;
        }
        ++depth_;
        return 0;
    }

    // Only the holder stores its own serial here (0 for none), so a thread reads its own
    // serial back only while it holds the mutex.
    std::atomic<uint64_t> holder_{0};
    unsigned depth_ = 0;  // the holder's takes, touched by the holder only
    TxMutex mutex_;
};

// Holds a TxMutex for a scope. The name is a diagnostic label and is not kept.
class TxCriticalSection
{
public:
    TxCriticalSection(TxMutex& mutex, std::string name);
    ~TxCriticalSection();
    TxCriticalSection(const TxCriticalSection&) = delete;
    TxCriticalSection& operator=(const TxCriticalSection&) = delete;

private:
    std::string name_;
    TxMutex* mutex_;
};

// A condition variable used with a TxMutex.
class TxConditionVariable
{
public:
    TxConditionVariable();
    ~TxConditionVariable();
    TxConditionVariable(const TxConditionVariable&) = delete;
    TxConditionVariable& operator=(const TxConditionVariable&) = delete;

    int wait(TxMutex& mutex);
    int wait(TxMutex& mutex, unsigned milliseconds);  // 0 or ETIMEDOUT
    int notify_one();
    int notify_all();

private:
    pthread_cond_t* condition_;
};

// Absolute wall-clock deadline `milliseconds` from now, as the timed waits use it.
timespec txDeadlineAfter(unsigned milliseconds);
// The same computation from a given wall-clock reading.
timespec txDeadlineFrom(long nowSeconds, long nowMicroseconds, unsigned milliseconds);
