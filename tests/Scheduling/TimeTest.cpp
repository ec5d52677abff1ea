/*
 * Checks the conversions of Time between clock ticks, seconds, scheduler ticks and text. A Time
 * holds a plain count of scheduler ticks, and the scheduler supplies the length of a tick, one
 * picosecond unless a case changes the resolution. The conversions are tried with a scheduler,
 * with a context that leads to one, and with neither, where the results are zero. The context
 * forms remember the first scheduler they find for the rest of the process, so the case that
 * expects zero from a context has to run before the one that finds a scheduler.
 */
#include "Framework/Scheduling/Time.h"

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using fab::Time;
using fab::v1_scheduler::FrequencyObserver;
using fab::v1_scheduler::FrequencySource;
using halvane_test::TestScheduler;

// The frequency never changes, so there is nothing to tell observers and those methods are empty.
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

TEST(Time, ClockTicksBecomeSchedulerTicksRoundedHalfUp)
{
    TestScheduler scheduler;
    // The result is ticks / hz in units of the resolution, plus 0.5, cut to an integer: 3 / 2e9 s
    // is 1.5 ns, or 1500 ps. Frequencies that are zero, negative or not a number give 0 instead of
    // a division.
    const struct
    {
        uint64_t ticks;
        double hz;
        uint64_t expected;
    } cases[] = {
        {3, 2e9, 1500},         // 1.5 ns
        {1, 3e12, 0},           // 0.333... + 0.5
        {2, 3e12, 1},           // 0.666... + 0.5
        {5, 1e6, 5000000},      // 5 us
        {0, 1e6, 0},
        {5, 0.0, 0},            // a stopped clock
        {5, -1.0, 0},           // an invalid one
        {1, 1e-30, UINT64_MAX}, // beyond the range saturates
        {5, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        FixedClock clock(c.hz);
        EXPECT_EQ(uint64_t(Time(c.ticks, c.hz, &scheduler)), c.expected) << c.ticks << " at " << c.hz;
        // The same case through a clock object must agree with the bare frequency.
        EXPECT_EQ(uint64_t(Time(c.ticks, &clock, &scheduler)), c.expected) << c.ticks << " at " << c.hz;
    }
    // A missing clock counts as a stopped one. The cast selects the overload, since nullptr alone
    // has no clock type.
    EXPECT_EQ(uint64_t(Time(5, static_cast<FrequencySource*>(nullptr), &scheduler)), 0u);
}

TEST(Time, SecondsAndClockTicksFromSchedulerTicks)
{
    TestScheduler scheduler;
    EXPECT_EQ(uint64_t(Time::fromSeconds(1e-6, &scheduler)), 1000000u);
    // Negative seconds are raised to 0, as the count is unsigned.
    EXPECT_EQ(uint64_t(Time::fromSeconds(-1.0, &scheduler)), 0u);
    EXPECT_EQ(uint64_t(Time::fromSeconds(0.4e-12, &scheduler)), 0u);
    EXPECT_EQ(uint64_t(Time::fromSeconds(0.5e-12, &scheduler)), 1u);

    // At 1 Hz this is exactly halfway between one and two ticks: it rounds up to 2, while one
    // picosecond less rounds down to 1.
    const uint64_t oneAndAHalfSeconds = 1500000000000;
    EXPECT_EQ(Time(oneAndAHalfSeconds - 1).toTicks(1.0, &scheduler), 1u);
    EXPECT_EQ(Time(oneAndAHalfSeconds).toTicks(1.0, &scheduler), 2u);
    FixedClock megahertz(1e6);
    EXPECT_EQ(Time(5000000).toTicks(&megahertz, &scheduler), 5u);
    EXPECT_EQ(Time(5000000).toTicks(-1.0, &scheduler), 0u);
    EXPECT_DOUBLE_EQ(Time(2500).toSeconds(&scheduler), 2.5e-9);
}

TEST(Time, TextIsSecondsWithNineSignificantDigits)
{
    TestScheduler scheduler;
    // The last row shows the rounding: 1234.567891234567 s keeps nine digits and becomes
    // 1234.56789. The row of 10000000000000000000 ticks needs its suffix because the value exceeds
    // the signed 64-bit range.
    const struct
    {
        uint64_t ticks;
        const char* text;
    } cases[] = {
        {1000000000, "0.001"},
        {123456789, "0.000123456789"},
        {1500000000000, "1.5"},
        {0, "0"},
        {10000000000000000000u, "10000000"},
        {1234567891234567, "1234.56789"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Time(c.ticks).toString(&scheduler), c.text);
}

TEST(Time, TextUsesTheGeneralFormatForLargeValues)
{
    TestScheduler scheduler;
    // One tick is now a second. 10000000000 has eleven digits, more than the nine available, so
    // the text switches to an exponent.
    scheduler.setSimulatedTimeResolution(1.0);
    EXPECT_EQ(Time(10000000000).toString(&scheduler), "1e+10");
}

TEST(Time, OtherResolutionsScaleEveryConversion)
{
    TestScheduler scheduler;
    scheduler.setSimulatedTimeResolution(1e-9);
    // 3 / 1e6 s is 3 us, which is 3000 ticks of 1 ns where the default resolution would give
    // 3000000.
    EXPECT_EQ(uint64_t(Time(3, 1e6, &scheduler)), 3000u);
    EXPECT_EQ(uint64_t(Time::fromSeconds(1e-6, &scheduler)), 1000u);
    EXPECT_EQ(Time(3000).toTicks(1e6, &scheduler), 3u);
    EXPECT_EQ(Time(1500).toString(&scheduler), "1.5e-06");
}

TEST(Time, WithoutASchedulerEverythingIsZero)
{
    // Typed as a scheduler pointer so that the overloads taking a scheduler are called, not those
    // taking a context.
    Time::Scheduler* none = nullptr;
    EXPECT_EQ(uint64_t(Time(3, 2e9, none)), 0u);
    EXPECT_EQ(uint64_t(Time::fromSeconds(1.0, none)), 0u);
    EXPECT_EQ(Time(1000).toTicks(1e9, none), 0u);
    EXPECT_EQ(Time(1000).toSeconds(none), 0.0);
    EXPECT_EQ(Time(1000).toString(none), "0");
}

TEST(Time, ContextFormsWithoutASchedulerGiveZero)
{
    fab::SimulationContext bare;
    // Covers both ways of having no scheduler: no context at all, and a context in which none can
    // be found.
    for (fab::SimulationContext* context : {static_cast<fab::SimulationContext*>(nullptr), &bare}) {
        EXPECT_EQ(uint64_t(Time(3, 2e9, context)), 0u);
        EXPECT_EQ(uint64_t(Time::fromSeconds(1.0, context)), 0u);
        EXPECT_EQ(Time(1000).toTicks(1e9, context), 0u);
        EXPECT_EQ(Time(1000).toString(context), "0");
        EXPECT_EQ(fab::getSimulatedTimeResolution(context), 0.0);
    }
}

TEST(Time, ContextFormsCacheTheFirstSchedulerFound)
{
    TestScheduler scheduler;
    scheduler.setSimulatedTimeResolution(1e-9);
    fab::SimulationContext* context = scheduler.context();
    // 3 / 2e6 s is 1.5 us, or 1500 ticks of 1 ns. This call also looks up the scheduler that the
    // later ones reuse.
    EXPECT_EQ(uint64_t(Time(3, 2e6, context)), 1500u);
    EXPECT_EQ(Time(1500).toTicks(2e6, context), 3u);
    EXPECT_DOUBLE_EQ(Time(1500).toSeconds(context), 1.5e-6);
    EXPECT_EQ(Time(1500).toString(context), "1.5e-06");
    EXPECT_EQ(uint64_t(Time::fromSeconds(1.5e-6, context)), 1500u);
    EXPECT_EQ(fab::getSimulatedTimeResolution(context), 1e-9);

    // Once found, the scheduler is used whatever context is passed.
    EXPECT_EQ(fab::getSimulatedTimeResolution(nullptr), 1e-9);
    EXPECT_EQ(uint64_t(Time(3, 2e6, static_cast<fab::SimulationContext*>(nullptr))), 1500u);
}

TEST(Time, ResolutionUnitNames)
{
    // Only the listed resolutions have a unit name. Another one, such as 1e-10, falls back to
    // "tic", as does a missing scheduler.
    const struct
    {
        double resolution;
        const char* unit;
    } cases[] = {
        {1e-15, "fs"}, {1e-12, "ps"}, {1e-9, "ns"}, {1e-6, "us"}, {1e-3, "ms"}, {1.0, "s"}, {1e-10, "tic"},
    };
    for (const auto& c : cases) {
        TestScheduler scheduler;
        scheduler.setSimulatedTimeResolution(c.resolution);
        EXPECT_EQ(fab::TimeHelper::getSimulatedTimeResolutionStr(&scheduler), c.unit);
    }
    EXPECT_EQ(fab::TimeHelper::getSimulatedTimeResolutionStr(nullptr), "tic");
}

TEST(Time, ZeroTimeAndRawCounts)
{
    EXPECT_EQ(uint64_t(fab::ZERO_TIME), 0u);
    // A raw count is stored as it is, so no scheduler is needed to create or read it.
    EXPECT_EQ(uint64_t(Time(42)), 42u);
    Time copy = Time(7);
    EXPECT_EQ(uint64_t(copy), 7u);
}

}  // namespace
