#pragma once

// Forks while a thread holds each ForkSafeMutex it takes: the hook holds the lock there until
// the fork waits for it or is made, and the child takes the same locks and ends.

#include "Framework/Base/Threads/ForkSafeMutex.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "ForkChildren.h"
#include "ForkSafeMutexTaken.h"
#include "ThreadWaits.h"

namespace held_lock_forks {

constexpr std::chrono::seconds SignBound{60};
// A child that waits for a lock of a thread it does not have ends by this alarm.
constexpr unsigned ChildBound = 10;

// Every ForkSafeMutex the armed thread takes is held there until the case lets it go.
struct Holds
{
    std::mutex mutex;
    std::condition_variable changed;
    int taken = 0;
    int released = 0;
    bool done = false;
    // While a fork is made: the armed thread goes on, out of a section the fork waits for.
    bool forking = false;
    // Once the fork has waited for every section: the armed thread stops at its next hold
    // (`parked`) until the child is made.
    bool quieting = false;
    bool parked = false;
};

inline Holds holds;
inline thread_local bool armedHere = false;
// The armed thread's id while it runs the call; 0 otherwise.
inline std::atomic<int> armedThread{0};
inline thread_local bool forkingHere = false;
// The thread that runs the case, which waits for the fork's sign while it is made.
inline std::atomic<int> caseThread{0};

inline void holdWhileArmed()
{
    if (!armedHere)
        return;
    std::unique_lock<std::mutex> lock(holds.mutex);
    if (holds.quieting) {
        holds.parked = true;
        holds.changed.wait(lock, [] { return !holds.quieting; });
        holds.parked = false;
        return;
    }
    if (holds.forking)
        return;
    const int mine = ++holds.taken;
    holds.changed.notify_all();
    holds.changed.wait(lock, [mine] { return holds.released >= mine; });
}

// The fork's last prepare handler, registered before any of the library's: once those
// have waited for the sections, the armed thread runs on only until it stops at a hold
// (or is still held at the one the fork is made in), sleeps at the fork's gate or at
// another lock, or is done, before the child is made (the sanitizer's allocator spins at
// its locks, never sleeps); so does any thread the call started, until it sleeps or is
// gone (a step done by the end of the run ends its worker, whose exit gives its allocator
// cache back). Nothing of them then runs during the fork: the address sanitizer's
// allocator (clang 14's) takes no lock at a fork, and a child made while another thread
// allocates waits for it for ever.
inline void quietArmedThread()
{
    if (!forkingHere)
        return;
    const int armed = armedThread.load();
    {
        const std::lock_guard<std::mutex> lock(holds.mutex);
        holds.quieting = true;
    }
    const auto armedQuiet = [armed] {
        {
            const std::lock_guard<std::mutex> lock(holds.mutex);
            if (holds.parked || holds.taken > holds.released || armedThread.load() == 0)
                return true;
        }
        return thread_waits::sleepsInOneOf(armed, {SYS_futex, SYS_clock_nanosleep});
    };
    const int forker = thread_waits::threadId();
    thread_waits::within(SignBound, [&] {
        return armedQuiet() &&
               thread_waits::othersSleepIn({forker, armed, caseThread.load()}, {SYS_futex, SYS_clock_nanosleep});
    });
}

inline void armedThreadOnAfterFork()
{
    if (!forkingHere)
        return;
    {
        const std::lock_guard<std::mutex> lock(holds.mutex);
        holds.quieting = false;
    }
    holds.changed.notify_all();
}

// Before the library's static constructors, which make its fork handlers: glibc runs the
// prepare handlers last registered first.
__attribute__((constructor(101))) static void quietArmedThreadAtForks()
{
    ::pthread_atfork(quietArmedThread, armedThreadOnAfterFork, nullptr);
}

// Forks from a thread of its own while the armed thread holds a lock: once the fork waits
// for the lock (its thread sleeps), or is made, the hold ends. How the child ended.
inline int forkDuringHold(const std::function<void()>& take)
{
    caseThread = thread_waits::threadId();
    std::atomic<int> forker{0};
    std::atomic<pid_t> forked{0};
    {
        const std::lock_guard<std::mutex> lock(holds.mutex);
        holds.forking = true;
    }
    std::thread forking([&] {
        forker = thread_waits::threadId();
        forkingHere = true;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(ChildBound);
            take();
            ::_exit(0);
        }
        forked = child;
    });
    EXPECT_TRUE(thread_waits::within(SignBound, [&] {
        return forked != 0 || (forker != 0 && thread_waits::sleepingIn(forker) == SYS_clock_nanosleep);
    }));
    {
        const std::lock_guard<std::mutex> lock(holds.mutex);
        ++holds.released;
    }
    holds.changed.notify_all();
    forking.join();
    {
        const std::lock_guard<std::mutex> lock(holds.mutex);
        holds.forking = false;
    }
    return fork_children::endOf(forked);
}

// Runs `take` on an armed thread and forks at each hold there: each time a hook of the
// case calls holdWhileArmed(). The child runs `take` too. How many forks it made, and how
// many of their children did not end with status 0.
inline std::pair<int, int> forksAtEachArmedHold(const std::function<void()>& take)
{
    holds.taken = holds.released = 0;
    holds.done = false;
    std::thread armed([&] {
        armedThread = thread_waits::threadId();
        armedHere = true;
        take();
        armedHere = false;
        armedThread = 0;
        const std::lock_guard<std::mutex> lock(holds.mutex);
        holds.done = true;
        holds.changed.notify_all();
    });
    int forks = 0;
    int failed = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(holds.mutex);
            holds.changed.wait(lock, [] { return holds.taken > holds.released || holds.done; });
            if (holds.taken == holds.released)
                break;
        }
        ++forks;
        failed += forkDuringHold(take) != 0;
    }
    armed.join();
    return {forks, failed};
}

// forksAtEachArmedHold() at each ForkSafeMutex that `take` takes. Run once before, so that
// the holds are those of the locks alone, not of what its first call makes (which
// FirstUseForksTest forks in).
inline std::pair<int, int> forksAtEachHold(const std::function<void()>& take)
{
    take();
    fab::forkSafeMutexTaken = holdWhileArmed;
    const std::pair<int, int> forks = forksAtEachArmedHold(take);
    fab::forkSafeMutexTaken = nullptr;
    return forks;
}

// A row of a case: what the call does, and the call.
struct HeldLockCase
{
    const char* what;
    std::function<void()> take;
};

// Each row's call forked at each of its holds: some fork made, and every child ended well.
template <size_t Count>
void expectChildrenTakeEach(const HeldLockCase (&cases)[Count])
{
    for (const HeldLockCase& each : cases) {
        SCOPED_TRACE(each.what);
        const std::pair<int, int> forks = forksAtEachHold(each.take);
        EXPECT_GT(forks.first, 0);
        EXPECT_EQ(forks.second, 0);
    }
}

}  // namespace held_lock_forks
