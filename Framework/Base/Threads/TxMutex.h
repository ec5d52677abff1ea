#pragma once

// Thin wrappers over POSIX threads. Every operation returns the POSIX result code
// (0 on success, an errno value otherwise). A fork child makes anew each mutex and
// condition variable (TxEvent's too) that another thread held or waited on: the child finds
// it free and waited on by none (ForkRenewal.h).

#include <pthread.h>

#include <string>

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
