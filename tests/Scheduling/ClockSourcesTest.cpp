// Master clocks, clock dividers and their frequency sources on a test scheduler: ratios,
// ticks, the zero-divisor rule, clock trees, observer notification, destruction, wiring
// by announcement or by pulling, and the "rate" and "frequency" traces.

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/ClockDivider.h"
#include "Framework/Scheduling/MasterClock.h"

#include "Connectors/ConnectorTestSupport.h"
#include "support/TestClock.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using connector_test::capture;
using fab::ClockDivider;
using fab::MasterClock;
using fab::v1_scheduler::FrequencyObserver;
using fab::v1_scheduler::FrequencySource;
using halvane_test::TestScheduler;

constexpr uint64_t second = 1000000000000;  // scheduler ticks at the default resolution

// Counts what it is told; `during` runs inside each change notification.
class Observer : public FrequencyObserver
{
public:
    const char* getName() const override { return "observer"; }
    void notifyFrequencyChanged(FrequencySource* source) override
    {
        ++changes;
        frequencies.push_back(source->getFrequencyOrInvalid());
        if (during)
            during();
    }
    void notifyFrequencySourceDestroyed(FrequencySource*) override { ++destroyed; }

    int changes = 0;
    int destroyed = 0;
    std::vector<double> frequencies;
    std::function<void()> during;
};

// A parent whose frequency, or -1.0 for known invalid, the test sets.
class ReportingClock : public halvane_test::TestClock
{
public:
    explicit ReportingClock(double reported) : reported(reported) {}
    double getFrequencyOrInvalid() override { return reported; }
    double getFrequency() override { return reported < 0 ? 0.0 : reported; }
    double reported;
};

// The records of one trace source of a component, every field read as a number.
class TraceRecorder
{
public:
    TraceRecorder(fab::Component& component, const char* source)
    {
        fab::VESKMap map;
        component.populateVESKMap(map, "");
        EXPECT_EQ(map.size(), 1u);
        auto* trace = static_cast<ZIVO::v1::ComponentTraceInterface*>(map.begin()->second->ObtainInterface(
            ZIVO::v1::ComponentTraceInterface::IFNAME(), ZIVO::v1::ComponentTraceInterface::IFREVISION(), nullptr));
        ZIVO::v1::TraceSource* found = trace->GetTraceSource(source);
        EXPECT_NE(found, nullptr) << source;
        eventClass = found->CreateEventClass((1u << found->GetNumFields()) - 1);
        eventClass->RegisterCallback(&TraceRecorder::deliver, this);
    }
    ~TraceRecorder() { eventClass->UnregisterCallback(&TraceRecorder::deliver, this); }

    std::vector<std::vector<uint64_t>> records;

private:
    static void deliver(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(record);
        std::vector<uint64_t> values;
        for (uint32_t i = 0; i < eventClass->GetNumValues(); ++i) {
            uint64_t value = 0;
            std::memcpy(&value, bytes + eventClass->GetValueOffset(i), eventClass->GetEventField(i)->GetSize());
            values.push_back(value);
        }
        static_cast<TraceRecorder*>(user)->records.push_back(values);
    }

    ZIVO::v1::EventClass* eventClass;
};

class ClockSources : public testing::Test
{
protected:
    TestScheduler scheduler;
    fab::SimulationContext* context = scheduler.context();
};

TEST_F(ClockSources, DividerBehindMasterClockCountsItsTicks)
{
    MasterClock master("m", context);
    ClockDivider divider("d", context, 24000000, 1);
    ASSERT_TRUE(master.clk_out >> divider.clk_in);
    master.interconnect();
    EXPECT_EQ(divider.clk_out.rateInHz(), 24000000.0);
    EXPECT_EQ(master.clk_out.rateInHz(), 1.0);
    const struct
    {
        uint64_t at;
        uint64_t masterTicks;
        uint64_t dividerTicks;
    } times[] = {
        {0, 0, 0},
        {second * 4 / 10, 0, 9600000},
        {second / 2, 1, 12000000},
        {second, 1, 24000000},
    };
    for (const auto& t : times) {
        scheduler.runUntil(t.at);
        EXPECT_EQ(master.clk_out.currentTicks(), t.masterTicks) << t.at;
        EXPECT_EQ(divider.clk_out.currentTicks(), t.dividerTicks) << t.at;
    }
}

TEST_F(ClockSources, ZeroDivisorWarnsAndGivesNoClock)
{
    const struct
    {
        uint64_t mul;
        std::string warning;
    } cases[] = {
        {5, "WARNING: d: ClockDivider::setRate(mul=5, div=0): div=0 implies inifinite frequency which is not "
            "supported. Generating 0 Hz clock.\n"},
        {0, "WARNING: d: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is undefined and is not supported. "
            "Generating 0 Hz clock.\n"},
    };
    for (const auto& c : cases) {
        halvane_test::TestClock input(1e6);
        ClockDivider divider("d", context, 1, 1);
        divider.setMasterClock(&input);
        TraceRecorder rate(divider, "rate");
        const std::string printed = capture([&] { divider.rate.set64(c.mul, 0); }).out;
        EXPECT_EQ(printed.substr(0, c.warning.size()), c.warning) << c.mul;
        EXPECT_EQ(divider.rateInHz(), 0.0);
        EXPECT_EQ(rate.records, (std::vector<std::vector<uint64_t>>{{0, 0, 1}}));
    }
}

TEST_F(ClockSources, SameRatioIsTracedTwiceButNotifiesOnce)
{
    Observer observer;
    halvane_test::TestClock input(1000);
    ClockDivider divider("d", context, 1, 1);
    divider.setMasterClock(&input);
    divider.getOutputClock()->registerFrequencyObserver(&observer);
    TraceRecorder rate(divider, "rate");
    divider.rate.set(1, 2);
    divider.rate.set(2, 4);
    EXPECT_EQ(rate.records, (std::vector<std::vector<uint64_t>>{{0, 1, 2}, {0, 2, 4}}));
    EXPECT_EQ(observer.frequencies, std::vector<double>{500.0});
}

TEST_F(ClockSources, FrequencyTraceTruncatesAndTellsAKnownInvalidInput)
{
    const struct
    {
        double parentReports;
        double frequency;
        double orInvalid;
        std::vector<uint64_t> record;  // time, input Hz, output Hz, known invalid
    } cases[] = {
        {1.9, 1.9, 1.9, {0, 1, 1, 0}},
        {-1.0, 0.0, -1.0, {0, 0, 0, 1}},
        {2.5e9, 2.5e9, 2.5e9, {0, 2500000000, 2500000000, 0}},
    };
    for (const auto& c : cases) {
        ReportingClock parent(c.parentReports);
        ClockDivider divider("d", context, 1, 1);
        TraceRecorder frequency(divider, "frequency");
        divider.setMasterClock(&parent);
        EXPECT_EQ(divider.getOutputClock()->getFrequency(), c.frequency);
        EXPECT_EQ(divider.getOutputClock()->getFrequencyOrInvalid(), c.orInvalid);
        ASSERT_FALSE(frequency.records.empty()) << c.parentReports;
        EXPECT_EQ(frequency.records.back(), c.record) << c.parentReports;
    }
}

TEST_F(ClockSources, FrequencySnapshotsAtSubscriptionAndReset)
{
    halvane_test::TestClock input(3000);
    ClockDivider divider("d", context, 1, 3);
    divider.setMasterClock(&input);
    scheduler.runUntil(42);
    TraceRecorder frequency(divider, "frequency");
    EXPECT_EQ(frequency.records, (std::vector<std::vector<uint64_t>>{{42, 3000, 1000, 0}}));
    divider.reset(0);
    EXPECT_EQ(frequency.records.size(), 2u);
}

TEST_F(ClockSources, TerminateEndsTracing)
{
    halvane_test::TestClock input(1000);
    ClockDivider divider("d", context, 1, 1);
    divider.setMasterClock(&input);
    TraceRecorder rate(divider, "rate");
    TraceRecorder frequency(divider, "frequency");
    frequency.records.clear();
    divider.terminate();
    divider.rate.set(3, 1);
    input.setFrequency(2000);
    divider.reset(0);
    EXPECT_TRUE(rate.records.empty());
    EXPECT_TRUE(frequency.records.empty());
    EXPECT_EQ(divider.rateInHz(), 6000.0);
}

TEST_F(ClockSources, ClockTreesNameTheirPath)
{
    MasterClock m("m", context);
    ClockDivider a("a", context, 1, 1), b("b", context, 1, 1);
    EXPECT_STREQ(b.getOutputClock()->getClockTree(), "<unconnected>/b");
    ASSERT_TRUE(m.clk_out >> a.clk_in);
    ASSERT_TRUE(a.clk_out >> b.clk_in);
    m.interconnect();
    a.interconnect();
    EXPECT_STREQ(b.getOutputClock()->getClockTree(), "m/a/b");
    EXPECT_STREQ(m.getOutputClock()->getClockTree(), "m");
}

TEST_F(ClockSources, ChainWiresItselfInAnyOrder)
{
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const auto& order : orders) {
        MasterClock m("m", context);
        ClockDivider a("a", context, 1000, 1), b("b", context, 3, 2);
        ASSERT_TRUE(m.clk_out >> a.clk_in);
        ASSERT_TRUE(a.clk_out >> b.clk_in);
        const std::function<void()> interconnects[] = {[&] { m.interconnect(); }, [&] { a.interconnect(); },
                                                       [&] { b.interconnect(); }};
        for (int i : order)
            interconnects[i]();
        EXPECT_EQ(b.clk_out.rateInHz(), 1500.0) << order[0] << order[1] << order[2];
    }
}

TEST_F(ClockSources, UnannouncedChainIsPulledWhenItsOutputIsAskedFor)
{
    MasterClock m("m", context);
    ClockDivider a("a", context, 1000, 1), b("b", context, 1, 4);
    ASSERT_TRUE(m.clk_out >> a.clk_in);
    ASSERT_TRUE(a.clk_out >> b.clk_in);
    EXPECT_EQ(b.clk_out.getClock()->getFrequency(), 250.0);
    EXPECT_TRUE(b.getOutputClock()->getFrequencyOrInvalid() > 0);
}

TEST_F(ClockSources, ChangeRipplesOnceAndStopsWhereNothingChanges)
{
    Observer leaf, behindStopped;
    halvane_test::TestClock input(100);
    ClockDivider a("a", context, 1, 1), b("b", context, 2, 1), stopped("stopped", context, 0, 1);
    a.setMasterClock(&input);
    b.setMasterClock(a.getOutputClock());
    stopped.setMasterClock(a.getOutputClock());
    b.getOutputClock()->registerFrequencyObserver(&leaf);
    stopped.getOutputClock()->registerFrequencyObserver(&behindStopped);
    a.rate.set(3, 1);
    EXPECT_EQ(leaf.frequencies, std::vector<double>{600.0});
    EXPECT_EQ(behindStopped.changes, 0);
}

TEST_F(ClockSources, ObserverMayUnregisterItselfDuringNotification)
{
    Observer observers[4];
    fab::FrequencyConstant1Hz source("s");
    for (Observer& o : observers)
        source.registerFrequencyObserver(&o);
    source.registerFrequencyObserver(&observers[0]);
    source.registerFrequencyObserver(nullptr);
    Observer* second = std::min(&observers[1], &observers[2]);
    second->during = [&] { source.unregisterFrequencyObserver(second); };
    source.notifyFrequencyObservers();
    source.notifyFrequencyObservers();
    for (const Observer& o : observers)
        EXPECT_EQ(o.changes, &o == second ? 1 : 2);
}

TEST_F(ClockSources, DestroyingTheMasterClockLeavesTheDividerInvalid)
{
    Observer observer;
    ClockDivider divider("d", context, 5, 1);
    {
        MasterClock master("m", context);
        ASSERT_TRUE(master.clk_out >> divider.clk_in);
        master.reset(0);
        ASSERT_EQ(divider.rateInHz(), 5.0);
        divider.getOutputClock()->registerFrequencyObserver(&observer);
    }
    EXPECT_EQ(observer.frequencies, std::vector<double>{-1.0});
    EXPECT_EQ(divider.rateInHz(), 0.0);
    EXPECT_STREQ(divider.getOutputClock()->getClockTree(), "<unconnected>/d");
    {
        fab::FrequencyMultiplier going("going");
        going.registerFrequencyObserver(&observer);
    }
    EXPECT_EQ(observer.destroyed, 1);
}

TEST_F(ClockSources, NegativeInputIsReportedOnTheWarningStream)
{
    ReportingClock parent(-5.0);
    fab::ClockSignal source;
    struct Offer
    {
        FrequencySource* clock;
        FrequencySource* get() { return clock; }
    } offer{&parent};
    source.getClock.addBinding(fab::memberBinding(&offer, &Offer::get));
    ClockDivider divider("d", context, 1, 1);
    ASSERT_TRUE(source >> divider.clk_in);
    const std::string printed = capture([&] { EXPECT_EQ(divider.getOutputClock()->getFrequency(), -5.0); }).out;
    const std::string warning =
        "WARNING: Clock port d.clk_in is connected to a clock signal of frequency -5 less than 0Hz\n";
    EXPECT_EQ(printed.substr(0, warning.size()), warning);
}

TEST_F(ClockSources, DividerParametersDefaultToOne)
{
    halvane_test::TestClock input(7);
    fab::Params params;
    ClockDivider passThrough("p", context, params);
    params.set("mul", 3ul);
    ClockDivider tripling("t", context, params);
    passThrough.setMasterClock(&input);
    tripling.setMasterClock(&input);
    EXPECT_EQ(passThrough.rateInHz(), 7.0);
    EXPECT_EQ(tripling.rateInHz(), 21.0);
}

}  // namespace
