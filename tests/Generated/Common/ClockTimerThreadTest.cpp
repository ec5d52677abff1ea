// The clock timer thread components with a 1 MHz clock, on the test scheduler and on the
// system's scheduler over the SystemC kernel: the peer's signal() runs on a scheduler
// thread and may wait, the timer is set again only when it returns, and expiries that
// happen meanwhile are not lost.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Generated/Common/ClockTimerThread.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/TimerCallback64_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl64_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"

#include "Generated/ClockTestSupport.h"
#include "support/SchedulerRig.h"
#include "support/TestClock.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::OnBothSchedulers;
using halvane_test::SchedulerRig;
using halvane_test::TestClock;

constexpr uint64_t Tick = 1000000;  // one period of the 1 MHz clock, in scheduler ticks

// A device using a 32-bit clock timer thread: `onSignal` is its signal() and may wait.
class ClockTimerThreadPeer : public OnBothSchedulers
{
protected:
    // Both callbacks are bound before their ports are connected and before start(), so the
    // component never meets a connected port without a handler. The clock is announced last, by
    // setClock(), once the component has started.
    ClockTimerThreadPeer()
    {
        callback.signal.addBinding(fab::memberBinding(this, &ClockTimerThreadPeer::signal));
        callback >> timer->findPort("timer_callback");
        control >> timer->findPort("timer_control");
        clock.getClock.addBinding(fab::memberBinding(this, &ClockTimerThreadPeer::getClock));
        clock >> timer->findPort("clk_in");
        timer.start();
        // The tests arm the timer in ticks, and each expected time relies on this clock giving one
        // tick per 1000000 scheduler ticks.
        clock.setClock(&oneMegahertz);
    }

    // Waits inside signal(), on the timer's own thread.
    void waitTicks(uint64_t ticks) { scheduler.wait(ticks * Tick); }
    // Integer division drops a started tick, so a time that lies inside tick 10 still reads as 10.
    uint64_t nowInTicks() const { return scheduler.now() / Tick; }

    // Declared before the timer and therefore destroyed after it, so the clock outlives the
    // component that counts its periods.
    TestClock oneMegahertz{1e6};
    BuiltComponent<Component__ClockTimerThread> timer{ClockTimerThread_GetFactory, scheduler, "system:timer"};
    TimerControl_63 control;
    std::vector<uint64_t> signalledAt;  // in clock ticks
    // Returning 0 is the default, which lets a test that sets no behaviour of its own see one
    // signal per arming.
    std::function<unsigned int()> onSignal = [] { return 0u; };

private:
    // The time is recorded before onSignal runs, so signalledAt holds the moment of entry even
    // when onSignal waits for a long time. The result goes back to the component as the next count
    // in ticks.
    unsigned int signal()
    {
        signalledAt.push_back(nowInTicks());
        return onSignal();
    }
    fab::v1_scheduler::FrequencySource* getClock() { return &oneMegahertz; }

    TimerCallback_63 callback;
    ClockSignal_63 clock;
};

TEST_P(ClockTimerThreadPeer, RearmsWithTheResultCountedFromTheReturn)
{
    onSignal = [this] {
        waitTicks(100);
        return 10u;
    };
    control.set(10);
    // The first signal comes at 10 and waits until 110. The 10 ticks it returns count from there,
    // giving 120, then 230 and 340. The call entered at 340 returns only at 440, after the run has
    // ended. Counting from the entry instead would not give these steps of 110.
    scheduler.runFor(350 * Tick);
    EXPECT_EQ(signalledAt, (std::vector<uint64_t>{10, 120, 230, 340}));
}

TEST_P(ClockTimerThreadPeer, ZeroLeavesTheTimerDisarmedUntilThePeerSetsIt)
{
    control.set(5);
    scheduler.runFor(50 * Tick);
    EXPECT_EQ(signalledAt, (std::vector<uint64_t>{5}));
    EXPECT_FALSE(control.isSet());
    // The clock stands at tick 50 here, so 3 ticks more give the expected 53. The earlier expiry
    // at 5 has no influence on this count.
    control.set(3);
    EXPECT_TRUE(control.isSet());
    EXPECT_EQ(control.remaining(), 3u);
    scheduler.runFor(50 * Tick);
    EXPECT_EQ(signalledAt, (std::vector<uint64_t>{5, 53}));
}

// The peer arms the timer itself inside signal() and waits past that expiry: the loop
// sets the timer with the result and calls signal() again at once.
TEST_P(ClockTimerThreadPeer, ExpiryDuringSignalSkipsTheNextWait)
{
    int calls = 0;
    onSignal = [&] {
        if (++calls > 1)
            return 0u;
        // Armed at tick 10, this expires at 15, while signal() is still waiting until 30. The
        // expiry is kept, so signal() is entered again at 30 with no wait between.
        control.set(5);
        waitTicks(20);
        // These 50 ticks count from the return at 30 and expire at 80. The second call, also at
        // 30, returns 0, and that zero does not cancel the pending expiry: the third signal still
        // comes at 80.
        return 50u;
    };
    control.set(10);
    scheduler.runFor(200 * Tick);
    EXPECT_EQ(signalledAt, (std::vector<uint64_t>{10, 30, 80}));
}

TEST_P(ClockTimerThreadPeer, CancelInsideSignalDoesNotPreventTheRearm)
{
    int calls = 0;
    onSignal = [&] {
        // At this point the timer has already expired, and the result is applied after the return,
        // so cancelling here cannot undo it. Calls one and two return 7, giving 1 + 7 = 8 and 8 +
        // 7 = 15; call three returns 0 and ends the series.
        control.cancel();
        return ++calls < 3 ? 7u : 0u;
    };
    control.set(1);
    scheduler.runFor(100 * Tick);
    EXPECT_EQ(signalledAt, (std::vector<uint64_t>{1, 8, 15}));
}

TEST_P(ClockTimerThreadPeer, ExpiryBeforeTheLoopFirstWaitsIsNotLost)
{
    // A second component is needed because the fixture's constructor has already started its own
    // timer. Here the test decides what happens between start() and the first run of the
    // scheduler.
    BuiltComponent<Component__ClockTimerThread> early(ClockTimerThread_GetFactory, scheduler, "system:early");
    TimerCallback_63 callback;
    unsigned signals = 0;
    struct Counter
    {
        unsigned& count;
        unsigned int signal()
        {
            ++count;
            // Zero keeps the timer disarmed, so a count of exactly 1 means the early expiry was
            // neither lost nor delivered twice.
            return 0;
        }
    } counter{signals};
    callback.signal.addBinding(fab::memberBinding(&counter, &Counter::signal));
    callback >> early->findPort("timer_callback");
    TimerControl_63 earlyControl;
    earlyControl >> early->findPort("timer_control");
    ClockSignal_63 source;
    source >> early->findPort("clk_in");
    early.start();
    source.setClock(&oneMegahertz);
    earlyControl.set(0);  // expires in the delta cycle in which the thread starts
    scheduler.runFor(10 * Tick);
    EXPECT_EQ(signals, 1u);
}

TEST_P(ClockTimerThreadPeer, TicksAreZeroExtendedOnTheWayIn)
{
    // Both counts have bit 31 set. Sign extension would turn 0x80000005 into 0xFFFFFFFF80000005 on
    // the way to a 64-bit count. No simulated time passes, so remaining() must give back the whole
    // count, and the second set() replaces the first.
    for (unsigned int ticks : {0x80000005u, 0xFFFFFFFFu}) {
        control.set(ticks);
        EXPECT_EQ(control.remaining(), ticks);
    }
    control.cancel();
    EXPECT_FALSE(control.isSet());
    EXPECT_EQ(control.remaining(), 0u);
}

TEST_P(ClockTimerThreadPeer, AfterTerminateNothingIsSignalled)
{
    onSignal = [] { return 10u; };
    control.set(10);
    scheduler.runFor(25 * Tick);
    // The timer was re-armed at 20 and would expire at 30. Terminating at 25 must drop that
    // pending expiry too.
    timer.terminate();
    scheduler.runFor(100 * Tick);
    EXPECT_EQ(signalledAt, (std::vector<uint64_t>{10, 20}));
}

INSTANTIATE_ON_BOTH_SCHEDULERS(ClockTimerThreadPeer);

class ClockTimerThread64 : public OnBothSchedulers
{
};

// The 64-bit component alone: counts beyond 32 bits pass both ways unchanged.
TEST_P(ClockTimerThread64, CountsBeyondThirtyTwoBits)
{
    // One period of the 1 GHz clock in scheduler ticks, a thousandth of the period used by the
    // 32-bit tests.
    constexpr uint64_t GigahertzTick = 1000;
    halvane_test::ClockFeed clock(1e9);
    BuiltComponent<Component__ClockTimerThread64> timer(ClockTimerThread64_GetFactory, scheduler, "system:timer64");
    struct Device
    {
        std::vector<uint64_t> at;
        SchedulerRig* scheduler;
        unsigned long signal()
        {
            at.push_back(scheduler->now() / GigahertzTick);
            // The entry is pushed first, so a size of 1 means the first call. It asks for 2^33
            // ticks, which does not fit in 32 bits; the second call returns 0 and leaves the timer
            // disarmed.
            return at.size() == 1 ? (1ul << 33) : 0;
        }
    } device{{}, &scheduler};
    TimerCallback64_63 callback;
    callback.signal.addBinding(fab::memberBinding(&device, &Device::signal));
    callback >> timer->findPort("timer_callback");
    TimerControl64_63 control;
    control >> timer->findPort("timer_control");
    clock.feed(timer->findPort("clk_in"));
    timer.start();
    control.set(3);
    scheduler.runFor(10 * GigahertzTick);
    // Re-armed at tick 3 and read at tick 10, the timer has used up 7 of its 2^33 ticks.
    EXPECT_EQ(control.remaining(), (1ul << 33) - 7);
    scheduler.runFor((1ul << 33) * GigahertzTick);
    EXPECT_EQ(device.at, (std::vector<uint64_t>{3, 3 + (1ul << 33)}));
    EXPECT_FALSE(control.isSet());
}

INSTANTIATE_ON_BOTH_SCHEDULERS(ClockTimerThread64);

class ClockTimerThreadUnbound : public OnBothSchedulers
{
};

// Nothing is connected to "timer_callback", so the expiry at tick 4 makes a call that has no
// receiver. The call is reported on stderr and the timer ends up disarmed, as after a zero result.
TEST_P(ClockTimerThreadUnbound, FirstExpiryReportsTheUnboundCallAndLeavesTheTimerDisarmed)
{
    TestClock clock(1e6);
    BuiltComponent<Component__ClockTimerThread> timer(ClockTimerThread_GetFactory, scheduler, "system:timer");
    TimerControl_63 control;
    control >> timer->findPort("timer_control");
    ClockSignal_63 source;
    source >> timer->findPort("clk_in");
    timer.start();
    source.setClock(&clock);
    control.set(4);
    // Capturing has to begin before the run, since the report is written while the scheduler
    // executes the expiry.
    testing::internal::CaptureStderr();
    scheduler.runFor(100 * Tick);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("*** Call to undefined behaviour:"), std::string::npos) << reported;
    EXPECT_FALSE(control.isSet());
}

INSTANTIATE_ON_BOTH_SCHEDULERS(ClockTimerThreadUnbound);

}  // namespace
