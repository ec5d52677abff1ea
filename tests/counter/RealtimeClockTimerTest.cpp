// The real-time timer with its worker threads, on the test scheduler: expiries reach the
// simulation thread through the asynchronous signal, stale ones are dropped, and terminate
// joins every worker. Also run under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Components/counter/RealtimeClockTimer.h"
#include "counter/CounterTestSupport.h"
#include "support/ProcessThreads.h"

namespace {

using namespace counter_test;
using Clock = std::chrono::steady_clock;
using halvane_test::threadsNamed;
using halvane_test::threadsNamedAfterJoins;

fab::ComponentFactory* realtimeFactory()
{
    return RealtimeClockTimer_GetFactory();
}

struct Timer
{
    // The members are built in the order of their declaration, not of this list, so the scheduler
    // exists before the timer that is built on it. The callback, the counter and the answer follow
    // the timer but are ready before this body runs.
    Timer() : timer(realtimeFactory, scheduler, "top.rtc")
    {
        // The binding keeps a pointer to this fixture, so a Timer has to stay where it was built;
        // the one test that needs a shorter life holds it by pointer.
        callback.signal.addBinding(fab::memberBinding(this, &Timer::expired));
        EXPECT_TRUE(callback >> timer->timer_callback);
        timer.start();
        // Whatever binding and starting reported is thrown away, so that the message counts in the
        // tests cover their own calls alone.
        timer.messages.clear();
    }
    // Terminating in the body comes before any member is destroyed, so no worker is left that
    // could signal a callback port or scheduler already gone. Tests that terminate the timer
    // themselves make this a second call, which has to be harmless.
    ~Timer() { timer.terminate(); }

    // Serves the scheduler until `done` or a few seconds of host time have passed.
    template <class Done>
    bool serveUntil(Done done)
    {
        // The limit uses the steady clock, which is not moved by adjustments of the host's time.
        // It turns a lost expiry into a failed expectation instead of a hanging test.
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
        while (!done() && Clock::now() < limit) {
            // Running for no simulated time is enough here: the expiry depends on host time, and
            // the call gives the scheduler a chance to take what a worker has signalled. The
            // callback therefore runs on this thread, and `calls` needs no lock.
            scheduler.runFor(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The condition is asked once more, so that a callback served in the last round before the
        // limit still counts.
        return done();
    }
    // Serves the scheduler for some 20 ms of host time.
    void serveAWhile()
    {
        for (int round = 0; round < 20; ++round) {
            scheduler.runFor(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Long enough for a worker to hand over an expiry that is due now.
    static void letTheWorkerRun() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

    // The return value tells the timer how to go on: 0 leaves it unset, while another value sets
    // it again for that many ticks.
    unsigned long expired()
    {
        ++calls;
        return next;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<RealtimeClockTimer> timer;
    fab::TimerCallback64Port callback;
    unsigned calls = 0;
    unsigned long next = 0;
};

TEST(RealtimeClockTimer, TheFirstSetStartsANamedWorkerWhoseExpiryReachesTheSimulationThread)
{
    Timer t;
    EXPECT_FALSE(t.timer->workerStarted());
    t.timer->timer_control.set(100);  // frequency 0: 100 MHz, so about 1 us
    EXPECT_TRUE(t.timer->workerStarted());
    EXPECT_EQ(threadsNamed("KV RTC Worker"), 1);
    // Even if the microsecond has already passed, the timer still counts as set, because the
    // expiry takes effect when the scheduler is served and nothing has served it yet.
    EXPECT_TRUE(t.timer->timerControlIsSet());
    EXPECT_TRUE(t.serveUntil([&] { return t.calls == 1; }));
    EXPECT_FALSE(t.timer->timerControlIsSet());
    EXPECT_EQ(t.timer->timerControlRemaining(), 0u);
    EXPECT_TRUE(t.timer.messages.empty());
}

TEST(RealtimeClockTimer, AFrequencyThatDoesNotDivideASecondWarnsAtEverySet)
{
    Timer t;
    // 10^9 / 32768 is 30517.578125, so a tick is no whole number of nanoseconds. Each of the two
    // sets below has to report this, not just the first.
    t.timer->set_frequency.setValue(32768);
    t.timer->timer_control.set(1);
    t.timer->timer_control.set(1);
    ASSERT_EQ(t.timer.messages.size(), 2u);
    EXPECT_EQ(t.timer.messages[0].first, "top.rtc: accuracy problem - frequency should be a divisor of 10^9\n");
    EXPECT_EQ(t.timer.messages[0].second, 0);
    EXPECT_TRUE(t.serveUntil([&] { return t.calls == 1; })) << "only the last setting expires";
    // At 1 MHz a tick is exactly 1000 ns, so the next set adds no message. Its 10^9 ticks last
    // 1000 s, and the bound on the remainder allows about 10 s of host time to pass before the
    // check.
    t.timer->set_frequency.setValue(1000000);
    t.timer->timer_control.set(1000000000);
    EXPECT_EQ(t.timer.messages.size(), 2u);
    EXPECT_GT(t.timer->timerControlRemaining(), 990000000u);
}

TEST(RealtimeClockTimer, AnExpiryHandedOverBeforeACancelOrAnotherSetCallsNobody)
{
    Timer t;
    // Zero ticks are due at once. The scheduler is deliberately not served between this set and
    // the cancel, so the worker's hand-over is still waiting when the setting it belongs to goes
    // away.
    t.timer->timer_control.set(0);
    Timer::letTheWorkerRun();
    t.timer->timer_control.cancel();
    t.serveAWhile();
    EXPECT_EQ(t.calls, 0u) << "cancelled after the hand-over";

    t.timer->timer_control.set(0);
    Timer::letTheWorkerRun();
    t.timer->timer_control.set(100000000000ul);  // 1000 s
    t.serveAWhile();
    EXPECT_EQ(t.calls, 0u) << "the expiry of the earlier setting is dropped";
    EXPECT_TRUE(t.timer->timerControlIsSet());
}

TEST(RealtimeClockTimer, ACallbackAnsweringTicksSetsItAgain)
{
    Timer t;
    // With an answer of 100 ticks each callback sets the timer again for 1 us, so one set from
    // outside leads to a series of calls until the cancel.
    t.next = 100;
    t.timer->timer_control.set(100);
    EXPECT_TRUE(t.serveUntil([&] { return t.calls >= 3; }));
    t.timer->timer_control.cancel();
}

TEST(RealtimeClockTimer, TerminateJoinsEveryWorkerAndNeedsNone)
{
    {
        // This timer is never set and so never gets a worker; terminate has nothing to join and
        // must still return. The inner scope ends the timer before the one below is counted.
        Timer idle;
        idle.timer.terminate();
        EXPECT_FALSE(idle.timer->workerStarted());
    }
    Timer t;
    // 10^12 ticks at 100 MHz are 10000 s, so terminate has to wake the waiting worker; a join that
    // waited for the expiry would not come back in the life of the test.
    t.timer->timer_control.set(1000000000000ul);
    EXPECT_EQ(threadsNamed("KV RTC Worker"), 1);
    t.timer.terminate();
    EXPECT_FALSE(t.timer->workerStarted());
    EXPECT_EQ(threadsNamedAfterJoins("KV RTC Worker", 0), 0);
}

TEST(RealtimeClockTimer, DestroyingATimerWithARunningWorkerStopsIt)
{
    auto timer = std::make_unique<Timer>();
    timer->timer->timer_control.set(1000000000000ul);
    EXPECT_EQ(threadsNamed("KV RTC Worker"), 1);
    // Declared before `alone`, this scheduler is destroyed after it, so the component's context
    // stays valid as long as the component does.
    halvane_test::TestScheduler scheduler;
    fab::ComponentFactory* factory = RealtimeClockTimer_GetFactory();
    std::unique_ptr<fab::ComponentBase> alone(factory->instantiate("alone", scheduler.context(), fab::Params()));
    // The reference from the getter is given back straight after the instantiation; the instance
    // is used further without it.
    factory->dereference();
    static_cast<RealtimeClockTimer*>(alone.get())->timerControlSet(1000000000000ul);
    EXPECT_EQ(threadsNamed("KV RTC Worker"), 2);
    // Here the component is destroyed without a terminate, unlike in the fixture, so its
    // destructor alone must end the worker. The count falls from 2 to 1, which shows that the
    // fixture's own worker is left running.
    alone.reset();
    EXPECT_EQ(threadsNamedAfterJoins("KV RTC Worker", 1), 1);
}

TEST(RealtimeClockTimer, ACounterOnHostTimeCallsItsClientBackFromItsWorkers)
{
    Counter counter(paramsOf({{"use_real_time", "true"}, {"non_arch_start_at_default", "true"},
                              {"base_frequency", "1000000"}}));
    // 50 ms ahead at 1 MHz: far enough that even a loaded machine reaches the request before
    // the point, which the counter would then answer at once, without its signal timer.
    const uint64_t start = counter.client.count();
    counter.client.request(start + 50000);
    ASSERT_EQ(counter.client.signals, 0u) << "the point was reached before it was requested";
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    while (counter.client.signals == 0 && Clock::now() < limit) {
        counter.scheduler.runFor(0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(counter.client.signals, 1u);
    // Host time goes on between the expiry and the callback, so the count seen may lie past the
    // requested point but not before it.
    EXPECT_GE(counter.client.seen[0], start + 50000);
    EXPECT_GE(threadsNamed("KV RTC Worker"), 2) << "the main and the signal timer's";
    counter.module.terminate();
    EXPECT_EQ(threadsNamedAfterJoins("KV RTC Worker", 0), 0);
}

}  // namespace
