// The conversions that the scheduler interface supplies itself, seen from an
// implementation that overrides only the clock-tick and seconds forms, and from one that
// overrides only the scheduler-tick forms.

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fab::v1_scheduler;
using halvane_test::TestScheduler;

// A source whose rate is set once. Observers are ignored because there is never a change to tell
// them about. Zero and negative rates are accepted, as the tests need them for stopped and invalid
// clocks.
class FixedClock : public FrequencySource
{
public:
    explicit FixedClock(double hz) : hz_(hz) {}
    const char* getName() const override { return "clock"; }
    void registerFrequencyObserver(FrequencyObserver*) override {}
    void unregisterFrequencyObserver(FrequencyObserver*) override {}
    double getFrequency() override { return hz_; }
    void notifyFrequencyObservers() override {}

private:
    double hz_;
};

// Keeps seconds and clock ticks; every scheduler-tick form is the interface's own.
class ClockFormScheduler : public SchedulerInterfaceForComponents
{
public:
    // One recorded call. The clock is stored as its frequency, so the entry stays usable after the
    // clock passed in has gone.
    struct Call
    {
        std::string operation;
        uint64_t ticks;
        double hz;
    };
    std::vector<Call> calls;
    // The three seconds getters all return this field, so a test sets the input of all of them
    // with one assignment.
    double seconds = 0.0;

    using SchedulerInterfaceForComponents::addSynchronisationPoint;
    using SchedulerInterfaceForComponents::getCurrentSimulatedTime;
    using SchedulerInterfaceForComponents::getGlobalQuantum;
    using SchedulerInterfaceForComponents::getMinSyncLatency;
    using SchedulerInterfaceForComponents::getNextSyncPoint;
    using SchedulerInterfaceForComponents::getNextSyncRange;
    using SchedulerInterfaceForComponents::setGlobalQuantum;
    using SchedulerInterfaceForComponents::setMinSyncLatency;
    using SchedulerInterfaceForComponents::wait;

    // Declaring an overload here hides the inherited ones of the same name. Without the using
    // declarations above, a call such as wait(1234) would not find the interface's one-argument
    // form and would not compile.
    void wait(uint64_t ticks, FrequencySource* clock) override { record("wait", ticks, clock); }
    void setGlobalQuantum(uint64_t ticks, FrequencySource* clock) override { record("quantum", ticks, clock); }
    void setMinSyncLatency(uint64_t ticks, FrequencySource* clock) override { record("latency", ticks, clock); }
    void addSynchronisationPoint(uint64_t ticks, FrequencySource* clock) override { record("sync", ticks, clock); }
    double getGlobalQuantum() override { return seconds; }
    double getMinSyncLatency() override { return seconds; }
    double getCurrentSimulatedTime() override { return seconds; }
    // A fixed point of 2000 scheduler ticks, from which the interface derives its seconds form:
    // 2000 * 1e-12 = 2e-9.
    uint64_t getNextSyncPoint(Tag<unsigned long>*) override { return 2000; }

    // From here on, the overrides are stubs that make the class instantiable; the conversions
    // under test do not rely on them.
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    Timer* createTimer(const char*, TimerCallback*) override { return nullptr; }
    ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(ThreadSignal*) override {}
    void getNextSyncRange(uint64_t&, uint64_t&) override {}
    void addCallback(SchedulerCallback*) override {}
    void removeCallback(SchedulerCallback*) override {}
    void setSimulatedTimeResolution(double) override {}
    SchedulerThread* createThread(const char*, SchedulerRunnable*) override { return nullptr; }
    void stopRequest() override {}
    void stopAcknowledge(SchedulerRunnable*) override {}

private:
    void record(const char* operation, uint64_t ticks, FrequencySource* clock)
    {
        // A null clock is recorded as -1, so it cannot be mistaken for a clock that is stopped at
        // 0 Hz.
        calls.push_back({operation, ticks, clock ? clock->getFrequency() : -1.0});
    }
};

// The one-argument forms are the interface's own. They must pass the tick count on unchanged,
// together with a clock of 1e12 Hz, so that one clock tick equals one scheduler tick.
TEST(SchedulerInterface, SchedulerTickFormsPassAClockOfOneTickPerSchedulerTick)
{
    ClockFormScheduler scheduler;
    scheduler.wait(1234);
    scheduler.setGlobalQuantum(10000);
    scheduler.setMinSyncLatency(1000000);
    scheduler.addSynchronisationPoint(7);
    // All four calls must have arrived before the loop indexes the records.
    ASSERT_EQ(scheduler.calls.size(), 4u);
    const char* operations[] = {"wait", "quantum", "latency", "sync"};
    const uint64_t ticks[] = {1234, 10000, 1000000, 7};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(scheduler.calls[i].operation, operations[i]);
        EXPECT_EQ(scheduler.calls[i].ticks, ticks[i]);
        EXPECT_EQ(scheduler.calls[i].hz, 1e12);
    }
}

// The interface derives the tick getters from the seconds getters by dividing by 1e-12 and
// rounding to the nearest tick. So 2.5e-9 gives 2500, 0.4e-12 gives 0 and 0.6e-12 gives 1. A
// negative time gives 0 and does not wrap to a huge unsigned number.
TEST(SchedulerInterface, TickGettersRoundTheSecondsForms)
{
    ClockFormScheduler scheduler;
    // The pointer carries no data. Its type selects the overload that returns ticks over the
    // argumentless one that returns seconds.
    Tag<unsigned long>* ticks = nullptr;
    const struct
    {
        double seconds;
        uint64_t ticks;
    } cases[] = {{2.5e-9, 2500}, {1e-6, 1000000}, {0.4e-12, 0}, {0.6e-12, 1}, {-1.0, 0}};
    for (const auto& c : cases) {
        scheduler.seconds = c.seconds;
        EXPECT_EQ(scheduler.getGlobalQuantum(ticks), c.ticks) << c.seconds;
        EXPECT_EQ(scheduler.getMinSyncLatency(ticks), c.ticks) << c.seconds;
        EXPECT_EQ(scheduler.getCurrentSimulatedTime(ticks), c.ticks) << c.seconds;
    }
}

// The lower end equals the 1e-9 s latency, and the upper end is the next synchronisation point of
// 2000 ticks, or 2e-9 s.
TEST(SchedulerInterface, SecondsRangeUsesLatencyAndNextSyncPoint)
{
    ClockFormScheduler scheduler;
    scheduler.seconds = 1e-9;
    // The double arguments select the interface's own range function; the uint64_t overload is an
    // empty stub here.
    double min = 0, max = 0;
    scheduler.getNextSyncRange(min, max);
    EXPECT_EQ(min, 1e-9);
    // This value comes from a multiplication, so it is compared with a tolerance, while the lower
    // end has to match exactly.
    EXPECT_DOUBLE_EQ(max, 2e-9);
    EXPECT_DOUBLE_EQ(scheduler.getNextSyncPoint(), 2e-9);
    EXPECT_EQ(scheduler.getSimulatedTimeResolution(), 1e-12);
    EXPECT_EQ(scheduler.currentThread(), nullptr);
}

// Tests the opposite direction, from clock ticks to scheduler ticks. Ten ticks at 1e9 Hz last 1e-8
// s, which is 10000 scheduler ticks. A stopped, invalid or null clock gives 0 and is never used as
// a divisor.
TEST(SchedulerInterface, ClockTickFormsConvertToSchedulerTicks)
{
    TestScheduler scheduler;
    FixedClock gigahertz(1e9), stopped(0.0), invalid(-1.0);
    // The valid clock comes first, so the value stored before the zero cases is 10000 and each
    // setter has to overwrite it to pass.
    const struct
    {
        uint64_t ticks;
        FrequencySource* clock;
        uint64_t expected;
    } cases[] = {{10, &gigahertz, 10000}, {10, &stopped, 0}, {10, &invalid, 0}, {10, nullptr, 0}};
    for (const auto& c : cases) {
        scheduler.setGlobalQuantum(c.ticks, c.clock);
        EXPECT_EQ(scheduler.getGlobalQuantum(nullptr), c.expected);
        scheduler.setMinSyncLatency(c.ticks, c.clock);
        EXPECT_EQ(scheduler.getMinSyncLatency(nullptr), c.expected);
    }
    // Set in scheduler ticks and read back in seconds: 1000000 * 1e-12 = 1e-6.
    scheduler.setMinSyncLatency(1000000);
    EXPECT_DOUBLE_EQ(scheduler.getMinSyncLatency(), 1e-6);
}

// Waiting has to happen on a scheduler thread, so the waits run inside a runnable that notes the
// time after each one.
TEST(SchedulerInterface, WaitInClockTicks)
{
    TestScheduler scheduler;
    FixedClock twoGigahertz(2e9), stopped(0.0);

    struct Runnable : SchedulerRunnable
    {
        TestScheduler& scheduler;
        FrequencySource* clock;
        FrequencySource* stopped;
        std::vector<uint64_t> times;
        Runnable(TestScheduler& s, FrequencySource* c, FrequencySource* z) : scheduler(s), clock(c), stopped(z) {}
        const char* getName() const override { return "runnable"; }
        void threadProc() override
        {
            // Three ticks at 2e9 Hz last 1.5e-9 s, so the time afterwards is 1500 scheduler ticks.
            scheduler.wait(3, clock);
            times.push_back(scheduler.now());
            // A stopped clock would never complete five ticks. The wait is treated as zero length,
            // so the thread carries on at 1500.
            scheduler.wait(5, stopped);
            times.push_back(scheduler.now());
            // A null clock is handled like a stopped one and adds no time either.
            scheduler.wait(5, nullptr);
            times.push_back(scheduler.now());
        }
        void breakQuantum(uint64_t) override {}
        bool stopRequest() override { return false; }
        void clearStopRequest() override {}
        bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
        bool getThreadProperty(ThreadProperty, uint64_t&) override { return false; }
    } runnable(scheduler, &twoGigahertz, &stopped);

    // Declared after the runnable and the scheduler, so the thread is destroyed before the objects
    // it uses.
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("t", &runnable));
    thread->start();
    // The run of 10000 ticks is well beyond the 1500 needed, so all three waits finish. A wait
    // that blocked for good would leave fewer than three entries.
    scheduler.runFor(10000);
    EXPECT_EQ(runnable.times, (std::vector<uint64_t>{1500, 1500, 1500}));
}

// The source keeps the frequency it was constructed with, and both getters return it because a
// positive rate is valid. It has a fixed name and an empty clock tree.
TEST(SchedulerInterface, GlobalFrequencySourceNeverChanges)
{
    SchedulerInterfaceForComponents::GlobalFrequencySource source(1e12);
    EXPECT_STREQ(source.getName(), "fab.GlobalFrequencySource");
    EXPECT_EQ(source.getFrequency(), 1e12);
    EXPECT_EQ(source.getFrequencyOrInvalid(), 1e12);
    EXPECT_STREQ(source.getClockTree(), "");
}

}  // namespace
