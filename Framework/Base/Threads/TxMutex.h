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

// A plain, non-recursive mutex without owner checks.
class TxMutex
{
public:
    TxMutex();
    ~TxMutex();
    TxMutex(const TxMutex&) = delete;
    TxMutex& operator=(const TxMutex&) = delete;

    int lock();
    int unlock();
    int try_lock();  // EBUSY when held

    pthread_mutex_t* native();

private:
    class Made;
    // One pointer: the mutex is a member of records shared by separately built libraries.
    Made* made_;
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

    int lock();
    int unlock();
    int try_lock();  // EBUSY when another thread holds it

private:
    int take(int (TxMutex::*first)());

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
    class Made;
    Made* made_;
};

// Absolute wall-clock deadline `milliseconds` from now, as the timed waits use it.
timespec txDeadlineAfter(unsigned milliseconds);
// The same computation from a given wall-clock reading.
timespec txDeadlineFrom(long nowSeconds, long nowMicroseconds, unsigned milliseconds);
