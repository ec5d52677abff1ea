// A child forked without exec from a process whose threads hold our mutexes and wait on our
// condition variables and events has them all made anew: it uses and destroys each as its
// own, and the parent's threads go on with theirs as before.

#include "Framework/Base/Threads/RenewedMutex.h"
#include "Framework/Base/Threads/TxEvent.h"
#include "Framework/Base/Threads/TxMutex.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "support/ExitInTime.h"
#include "ForkChildren.h"
#include "ThreadWaits.h"

namespace fork_renewal_test {

constexpr std::chrono::seconds SignBound{60};

// What the parent's threads hold and wait on, and the threads: one holds `held`, `renewed`,
// and `recursive` twice, until released, one waits on `condition` (under `guard`) and one on `event`.
struct HeldAndWaitedOn
{
    std::optional<TxMutex> held{std::in_place};
    std::optional<TxRecursiveMutex> recursive{std::in_place};
    std::optional<fab::RenewedMutex> renewed{std::in_place};
    std::optional<TxMutex> guard{std::in_place};
    std::optional<TxConditionVariable> condition{std::in_place};
    std::optional<TxEvent> event{std::in_place, 0, 0};

    std::promise<void> release;
    std::atomic<bool> holding{false};
    bool conditionWaiting = false;  // under guard
    bool conditionReleased = false;  // under guard
    std::atomic<int> eventWaiter{0};
    std::thread threads[3];

    HeldAndWaitedOn()
    {
        threads[0] = std::thread([this, released = release.get_future()] {
            held->lock();
            renewed->lock();
            recursive->lock();
            recursive->lock();
            holding = true;
            released.wait();
            recursive->unlock();
            recursive->unlock();
            renewed->unlock();
            held->unlock();
        });
        threads[1] = std::thread([this] {
            TxCriticalSection section(*guard, "waiter");
            conditionWaiting = true;
            while (!conditionReleased)
                condition->wait(*guard);
        });
        threads[2] = std::thread([this] {
            eventWaiter = thread_waits::threadId();
            event->Wait();
        });
    }

    // Once each thread holds or waits.
    bool allInPlace()
    {
        return thread_waits::within(SignBound, [this] { return holding.load(); }) &&
               // The condition's waiter lets go of the guard only as it waits.
               thread_waits::within(SignBound,
                                    [this] {
                                        TxCriticalSection section(*guard, "look");
                                        return conditionWaiting;
                                    }) &&
               thread_waits::within(SignBound, [this] {
                   return eventWaiter && thread_waits::sleepingIn(eventWaiter) == SYS_futex;
               });
    }

    void releaseAndJoin()
    {
        release.set_value();
        {
            TxCriticalSection section(*guard, "release");
            conditionReleased = true;
        }
        condition->notify_all();
        event->SetEvent();
        for (std::thread& thread : threads)
            thread.join();
    }
};

// In the child: each one locked, waited on (in time) and signalled, then destroyed.
void useAndDestroy(HeldAndWaitedOn& parents)
{
    EXPECT_EQ(parents.held->lock(), 0);
    EXPECT_EQ(parents.held->unlock(), 0);
    parents.renewed->lock();
    parents.renewed->unlock();
    // Taken twice and let go twice, it is free for another thread.
    EXPECT_EQ(parents.recursive->lock(), 0);
    EXPECT_EQ(parents.recursive->lock(), 0);
    EXPECT_EQ(parents.recursive->unlock(), 0);
    EXPECT_EQ(parents.recursive->unlock(), 0);
    int another = -1;
    std::thread([&] {
        another = parents.recursive->try_lock();
        if (another == 0)
            parents.recursive->unlock();
    }).join();
    EXPECT_EQ(another, 0);
    EXPECT_EQ(parents.guard->lock(), 0);
    EXPECT_EQ(parents.condition->wait(*parents.guard, 20), ETIMEDOUT);
    EXPECT_EQ(parents.condition->notify_all(), 0);
    EXPECT_EQ(parents.guard->unlock(), 0);
    EXPECT_EQ(parents.event->TimedWait(20), ETIMEDOUT);
    EXPECT_EQ(parents.event->SetEvent(), 0);
    EXPECT_EQ(parents.event->Wait(), 0);
    parents.event.reset();
    parents.condition.reset();
    parents.guard.reset();
    parents.recursive.reset();
    parents.renewed.reset();
    parents.held.reset();
}

TEST(ForkRenewal, AForkChildUsesAndDestroysWhatTheParentsThreadsHoldAndWaitOn)
{
    IN_A_FRESH_PROCESS({
        HeldAndWaitedOn parents;
        EXPECT_TRUE(parents.allInPlace());
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // Bounded: a child that waits for a thread of the parent ends by the alarm.
            ::alarm(10);
            useAndDestroy(parents);
            halvane_test::exitWithTheCaseResult();
        }
        EXPECT_GT(child, 0);
        EXPECT_EQ(fork_children::endOf(child), 0);
        parents.releaseAndJoin();
        EXPECT_EQ(parents.held->try_lock(), 0);
        EXPECT_EQ(parents.held->unlock(), 0);
        EXPECT_EQ(parents.recursive->try_lock(), 0);
        EXPECT_EQ(parents.recursive->unlock(), 0);
        parents.renewed->lock();
        parents.renewed->unlock();
        TxCriticalSection section(*parents.guard, "after");
        EXPECT_EQ(parents.condition->wait(*parents.guard, 1), ETIMEDOUT);
        EXPECT_EQ(parents.event->TimedWait(0), ETIMEDOUT);
    });
}

}  // namespace fork_renewal_test
