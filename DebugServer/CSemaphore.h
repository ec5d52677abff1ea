#pragma once

// Counting semaphores of the transport, all local to the process: the names they are
// created under only label their log lines.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vadedi {

// A counter of units that threads take and give back. Several units are taken at once,
// so two takers of many units never hold part of them each.
class CountingSemaphore
{
public:
    explicit CountingSemaphore(int initial) : m_units(initial) {}

    // Waits until `count` units are free and takes them; `timeoutMs` -1 waits without
    // limit. False, with nothing taken, when the time ran out.
    bool take(int count, int timeoutMs);
    void give(int count);

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_units;
};

class CSemaphore
{
public:
    // Opens a new semaphore with `initial` units. Every semaphore is new and local to
    // the process, whatever `createNew` says; the maximum is not enforced. True.
    bool create(const char* name, bool createNew, int initial, int maximum);
    // Takes `count` units together: 1 when taken, -1 when the semaphore is not open or
    // the time-out (-1: none) ran out, with nothing taken then.
    int acquire(int timeoutMs, int count);
    bool release(int count);
    bool close();

private:
    const char* displayName() const;

    std::string m_name;
    std::unique_ptr<CountingSemaphore> m_handle;
};

// Up to five shared holders, or one exclusive holder, which takes all five units. A
// thread holding a shared unit must not ask for the exclusive lock.
class RWLock
{
public:
    static constexpr int kUnits = 5;

    bool create(const char* name, bool createNew);
    bool lock(bool exclusive, int timeoutMs = -1);
    bool unlock(bool exclusive);
    bool close();

private:
    CSemaphore m_semaphore;
};

// Holds an RWLock for a scope.
class RWLockGuard
{
public:
    RWLockGuard(RWLock& lock, bool exclusive) : m_lock(lock), m_exclusive(exclusive) { m_lock.lock(m_exclusive); }
    ~RWLockGuard() { m_lock.unlock(m_exclusive); }
    RWLockGuard(const RWLockGuard&) = delete;
    RWLockGuard& operator=(const RWLockGuard&) = delete;

private:
    RWLock& m_lock;
    bool m_exclusive;
};

// An unnamed semaphore that starts empty.
class Semaphore
{
public:
    Semaphore() : m_semaphore(0) {}

    void post() { m_semaphore.give(1); }
    void wait() { m_semaphore.take(1, -1); }
    // Waits like wait(), without limit; 0.
    int wait(int timeoutMs);

private:
    CountingSemaphore m_semaphore;
};

}  // namespace vadedi
