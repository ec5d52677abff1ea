#include "Framework/Scheduling/ClockTimer.h"

#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Connectors/FastDelegate.h"
#include "support/TestClock.h"
#include "support/TextSerializer.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using halvane_test::FunctionRunnable;
using halvane_test::TestClock;
using halvane_test::TestScheduler;

constexpr uint64_t microsecond = 1000000;  // scheduler ticks at the default resolution

// An owner that records when it is called and answers with `next`.
class RecordingTimer : public fab::ClockTimer64_Impl
{
public:
    RecordingTimer(TestScheduler& scheduler) : ClockTimer64_Impl("board.timer", &scheduler), scheduler_(scheduler) {}

    std::vector<uint64_t> calls;
    std::function<uint64_t()> next = [] { return 0; };
    bool idleInside = true;

protected:
    uint64_t do_timer_callback_signal() override
    {
        calls.push_back(scheduler_.now());
        idleInside = idleInside && !isSet() && remaining() == 0;
        return next();
    }

private:
    TestScheduler& scheduler_;
};

struct ClockTimerTest : ::testing::Test
{
    TestScheduler scheduler;
    TestClock clock{1e6};
    RecordingTimer timer{scheduler};

    void SetUp() override { timer.setClock(&clock); }
};

TEST_F(ClockTimerTest, ExpiresAfterTheClockTicksAndCallsTheOwnerOnce)
{
    EXPECT_TRUE(timer.set(5));
    EXPECT_TRUE(timer.isSet());
    EXPECT_EQ(timer.remaining(), 5u);
    scheduler.runFor(5 * microsecond - 1);
    EXPECT_TRUE(timer.calls.empty());
    scheduler.runFor(100 * microsecond);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{5 * microsecond});
    EXPECT_FALSE(timer.isSet());
    EXPECT_EQ(timer.remaining(), 0u);
    EXPECT_TRUE(timer.idleInside);
}

TEST_F(ClockTimerTest, OwnerResultRestartsOrStops)
{
    timer.next = [&] { return timer.calls.size() < 3 ? 7 : 0; };
    timer.set(10);
    scheduler.runFor(1000 * microsecond);
    EXPECT_EQ(timer.calls, (std::vector<uint64_t>{10 * microsecond, 17 * microsecond, 24 * microsecond}));
    EXPECT_FALSE(timer.isSet());
    EXPECT_TRUE(timer.idleInside);
}

TEST_F(ClockTimerTest, SetZeroExpiresInTheNextDeltaCycle)
{
    scheduler.runFor(3 * microsecond);
    timer.set(0);
    EXPECT_TRUE(timer.calls.empty());
    EXPECT_TRUE(timer.isSet());
    scheduler.runFor(0);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{3 * microsecond});
}

TEST_F(ClockTimerTest, CancelStopsRunningAndPausedTimers)
{
    timer.set(5);
    timer.cancel();
    EXPECT_FALSE(timer.isSet());
    clock.setFrequency(0.0);
    timer.set(5);
    timer.cancel();
    EXPECT_FALSE(timer.isSet());
    clock.setFrequency(1e6);
    scheduler.runFor(100 * microsecond);
    EXPECT_TRUE(timer.calls.empty());
}

TEST_F(ClockTimerTest, LongIntervalsRunInPiecesAndCallTheOwnerAtTheEnd)
{
    const uint64_t ticks = 3000000000;
    timer.set(ticks);
    EXPECT_EQ(timer.remaining(), ticks);
    scheduler.runFor(fab::ClockTimer64_Impl::chunkLimit * microsecond);  // the first piece is over
    EXPECT_TRUE(timer.calls.empty());
    EXPECT_EQ(timer.remaining(), ticks - fab::ClockTimer64_Impl::chunkLimit);
    EXPECT_TRUE(timer.isSet());
    scheduler.runFor(ticks * microsecond);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{ticks * microsecond});
}

TEST_F(ClockTimerTest, RemainingOfThe32BitFormSaturates)
{
    timer.set(5000000000);
    EXPECT_EQ(timer.remaining64(), 5000000000u);
    EXPECT_EQ(timer.remaining32(), 0xFFFFFFFFu);
    timer.set32(123);
    EXPECT_EQ(timer.remaining32(), 123u);
}

TEST_F(ClockTimerTest, AFrequencyChangeKeepsTheClockTicksToGo)
{
    const struct
    {
        double newHz;
        uint64_t expectedExpiry;  // microseconds after the set(1000)
    } cases[] = {
        {5e5, 1500},  // half speed for the second half: 500 ticks of 2 us
        {2e6, 750},   // double speed: 500 ticks of 0.5 us
        {1e6, 1000},  // no change
    };
    for (const auto& c : cases) {
        TestScheduler scheduler;
        TestClock clock(1e6);
        RecordingTimer timer(scheduler);
        timer.setClock(&clock);
        timer.set(1000);
        scheduler.runFor(500 * microsecond);
        clock.setFrequency(c.newHz);
        EXPECT_EQ(timer.remaining(), 500u) << c.newHz;
        scheduler.runFor(2000 * microsecond);
        EXPECT_EQ(timer.calls, std::vector<uint64_t>{c.expectedExpiry * microsecond}) << c.newHz;
    }
}

TEST_F(ClockTimerTest, AStoppedClockPausesTheTimerUntilAFrequencyArrives)
{
    clock.setFrequency(0.0);
    timer.set(100);
    EXPECT_TRUE(timer.isSet());
    EXPECT_EQ(timer.remaining(), 100u);
    scheduler.runFor(1000000 * microsecond);
    EXPECT_TRUE(timer.calls.empty());
    const uint64_t resumedAt = scheduler.now();
    clock.setFrequency(1e3);
    scheduler.runFor(1000000 * microsecond);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{resumedAt + 100000 * microsecond});  // 100 ms
}

TEST_F(ClockTimerTest, StoppingTheClockMidwayPausesTheRest)
{
    timer.set(1000);
    scheduler.runFor(400 * microsecond);
    clock.setFrequency(0.0);
    EXPECT_TRUE(timer.isSet());
    EXPECT_EQ(timer.remaining(), 600u);
    scheduler.runFor(5000 * microsecond);
    EXPECT_TRUE(timer.calls.empty());
    clock.setFrequency(1e6);
    scheduler.runFor(5000 * microsecond);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{(400 + 5000 + 600) * microsecond});
}

TEST_F(ClockTimerTest, ALongIntervalFromAStoppedClockKeepsItsWholeLength)
{
    clock.setFrequency(0.0);
    const uint64_t ticks = 3000000000;
    timer.next = [&] { return timer.calls.size() == 1 ? ticks : 0; };
    timer.set(0);
    scheduler.runFor(0);
    ASSERT_EQ(timer.calls.size(), 1u);
    EXPECT_EQ(timer.remaining(), ticks);
    clock.setFrequency(1e6);
    scheduler.runFor(ticks * microsecond);
    EXPECT_EQ(timer.calls, (std::vector<uint64_t>{0, ticks * microsecond}));
}

TEST(ClockTimer, WithoutAClockASetIntervalWaitsForOne)
{
    TestScheduler scheduler;
    RecordingTimer timer(scheduler);
    timer.set(100);
    EXPECT_TRUE(timer.isSet());
    EXPECT_EQ(timer.remaining(), 100u);
    scheduler.runFor(10 * microsecond);
    TestClock clock(1e6);
    timer.setClock(&clock);
    scheduler.runFor(1000 * microsecond);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{110 * microsecond});
    timer.setClock(nullptr);
    EXPECT_EQ(clock.observerCount(), 0u);
}

TEST_F(ClockTimerTest, DestroyingTheClockLeavesTheTimerIdle)
{
    auto doomed = std::make_unique<TestClock>(1e6);
    timer.setClock(doomed.get());
    EXPECT_EQ(clock.observerCount(), 0u);
    timer.set(100);
    doomed.reset();
    EXPECT_FALSE(timer.isSet());
    EXPECT_EQ(timer.remaining(), 0u);
    scheduler.runFor(1000 * microsecond);
    EXPECT_TRUE(timer.calls.empty());
}

TEST(ClockTimer, WithoutASchedulerNothingExpiresAndNothingBreaks)
{
    struct Orphan : fab::ClockTimer64_Impl
    {
        Orphan() : ClockTimer64_Impl("orphan", nullptr) {}
        uint64_t do_timer_callback_signal() override { return 0; }
    } orphan;
    TestClock clock(1e6);
    orphan.setClock(&clock);
    EXPECT_FALSE(orphan.set(5));
    EXPECT_FALSE(orphan.isSet());
    EXPECT_EQ(orphan.remaining(), 0u);
    orphan.cancel();
}

using halvane_test::TextSerializer;

TEST_F(ClockTimerTest, CheckpointTextRoundTrips)
{
    TextSerializer s;
    timer.set(42);
    timer.serializeState("timer", &s);
    EXPECT_EQ(s.name, "timer");
    EXPECT_EQ(s.text, "42");

    timer.cancel();
    s.saving = false;
    timer.serializeState("timer", &s);
    EXPECT_TRUE(timer.isSet());
    EXPECT_EQ(timer.remaining(), 42u);

    s.saving = true;
    timer.cancel();
    timer.serializeState("timer", &s);
    EXPECT_EQ(s.text, "None");
    timer.set(9);
    s.saving = false;
    timer.serializeState("timer", &s);
    EXPECT_FALSE(timer.isSet());
    EXPECT_TRUE(s.messages.empty());
}

TEST_F(ClockTimerTest, UnreadableCheckpointTextIsReportedAndChangesNothing)
{
    for (const char* text : {"", "abc", "12x", "-5", "+5", " 5", "99999999999999999999999"}) {
        TextSerializer s;
        s.saving = false;
        s.text = text;
        timer.set(9);
        timer.serializeState("timer", &s);
        EXPECT_EQ(timer.remaining(), 9u) << text;
        ASSERT_EQ(s.messages.size(), 1u) << text;
        EXPECT_EQ(s.messages[0], std::string("board.timer: clock timer state '") + text + "' is neither a tick count nor None");
    }
}

TEST(ClockTimer, WithLocalTimeCountsFromTheRunningThreadsLocalTime)
{
    ASSERT_EQ(setenv("PLINTOR_ENABLE_TIMER_LOCAL_TIME", "yes", 1), 0);
    TestScheduler scheduler;
    TestClock clock(1e6);
    RecordingTimer timer(scheduler);
    timer.setClock(&clock);
    uint64_t remainingInside = 0;
    FunctionRunnable runnable([&] {
        timer.set(10);
        remainingInside = timer.remaining();
    });
    runnable.hasLocalTime = true;
    runnable.localTime = 300;
    std::unique_ptr<fab::v1_scheduler::SchedulerThread> thread(scheduler.createThread("cpu", &runnable));
    thread->start();
    scheduler.runFor(0);
    EXPECT_EQ(remainingInside, 10u);
    // Outside the thread there is no local time to subtract.
    EXPECT_EQ(timer.remaining(), 10u);  // 10 us + 300 ps rounds to 10 clock ticks
    scheduler.runFor(100 * microsecond);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{300 + 10 * microsecond});
}

TEST(ClockTimer, WithoutLocalTimeThreadsCountFromNow)
{
    ASSERT_EQ(setenv("PLINTOR_ENABLE_TIMER_LOCAL_TIME", "off", 1), 0);
    TestScheduler scheduler;
    TestClock clock(1e6);
    RecordingTimer timer(scheduler);
    timer.setClock(&clock);
    FunctionRunnable runnable([&] { timer.set(10); });
    runnable.hasLocalTime = true;
    runnable.localTime = 300;
    std::unique_ptr<fab::v1_scheduler::SchedulerThread> thread(scheduler.createThread("cpu", &runnable));
    thread->start();
    scheduler.runFor(100 * microsecond);
    EXPECT_EQ(timer.calls, std::vector<uint64_t>{10 * microsecond});
}

// A device that uses a clock timer through its ports, and the clock source that feeds it.
struct TimedDevice
{
    explicit TimedDevice(TestScheduler& scheduler) : scheduler(scheduler)
    {
        callback.signal.addBinding(fastdelegate::MakeDelegate(this, &TimedDevice::expired).GetMemento());
        clockOut.getClock.addBinding(fastdelegate::MakeDelegate(this, &TimedDevice::clockSource).GetMemento());
    }
    unsigned long expired()
    {
        expiries.push_back(scheduler.now());
        return expiries.size() < repeats ? period : 0;
    }
    fab::v1_scheduler::FrequencySource* clockSource() { return &clock; }

    TestScheduler& scheduler;
    TestClock clock{1e6};
    fab::ClockSignal clockOut;
    fab::TimerControl64 control;
    fab::TimerCallback64Port callback;
    std::vector<uint64_t> expiries;
    size_t repeats = 1;
    unsigned long period = 0;
};

TEST(ClockTimerComponent, DrivenThroughItsPorts)
{
    TestScheduler scheduler;
    TimedDevice device(scheduler);
    fab::ClockTimer64 timer("board.timer", scheduler.context());
    ASSERT_TRUE(device.clockOut >> timer.clk_in);
    ASSERT_TRUE(device.control >> timer.timer_control);
    ASSERT_TRUE(device.callback >> timer.timer_callback);
    device.clockOut.setClock(&device.clock);  // the source announces its clock

    device.repeats = 2;
    device.period = 3;
    device.control.set(5);
    EXPECT_TRUE(device.control.isSet());
    EXPECT_EQ(device.control.remaining(), 5u);
    scheduler.runFor(100 * microsecond);
    EXPECT_EQ(device.expiries, (std::vector<uint64_t>{5 * microsecond, 8 * microsecond}));
    EXPECT_FALSE(device.control.isSet());

    device.control.set(50);
    device.control.cancel();
    EXPECT_FALSE(timer.isSet());
    EXPECT_EQ(device.clock.observerCount(), 1u);
}

TEST(ClockTimerComponent, UnconnectedCallbackFiresOnceAndStopsSilently)
{
    TestScheduler scheduler;
    TestClock clock(1e6);
    fab::ClockTimer timer("t", scheduler.context());
    timer.setClock(&clock);
    testing::internal::CaptureStderr();
    timer.set(5);
    scheduler.runFor(100 * microsecond);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(timer.isSet());
    EXPECT_EQ(timer.timer_control.getHierarchicalName(), "t.timer_control");
}

TEST(ClockTimerComponent, ThirtyTwoBitControlAndCheckpoint)
{
    TestScheduler scheduler;
    TestClock clock(1e6);
    fab::ClockTimer timer("t", scheduler.context());
    fab::TimerControl control;
    ASSERT_TRUE(control >> timer.timer_control);
    timer.setClock(&clock);
    control.set(42);
    EXPECT_EQ(control.remaining(), 42u);
    TextSerializer s;
    timer.serializeState("t", &s);
    EXPECT_EQ(s.text, "42");

    fab::ClockTimer restored("r", scheduler.context());
    restored.setClock(&clock);
    s.saving = false;
    restored.serializeState("t", &s);
    EXPECT_EQ(restored.remaining(), 42u);
}

}  // namespace
