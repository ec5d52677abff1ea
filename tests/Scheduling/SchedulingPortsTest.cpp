// What the clock and timer ports answer while nothing is connected to them, and how a
// clock output feeds several inputs.

#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/TimerPorts.h"

#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using fab::v1_scheduler::FrequencySource;

struct Captured
{
    std::string out, err;
};

// GoogleTest allows one capture per stream at a time, so calls to this helper can't be nested.
// Both streams are collected even when a case looks at one of them, which keeps the text of the
// provoked messages out of the test log.
template <class Call>
Captured capture(Call call)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    Captured captured;
    captured.out = testing::internal::GetCapturedStdout();
    captured.err = testing::internal::GetCapturedStderr();
    return captured;
}

// Compared for equality with everything a call writes to stderr, so a second report or any other
// output there fails the case too.
constexpr const char* undefined = "*** Call to undefined behaviour:\n";

TEST(ClockSignalPort, UnconnectedDefaultsAndUndefinedBehaviours)
{
    fab::ClockSignal port;
    halvane_test::TestClock clock(1e6);
    Captured quiet = capture([&] {
        EXPECT_EQ(port.getClock(), nullptr);
        port.setClock(&clock);
    });
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    // A query that has no default still returns zero after its report. Of the text on stdout, only
    // its presence is checked.
    Captured rate = capture([&] { EXPECT_EQ(port.rateInHz(), 0.0); });
    EXPECT_EQ(rate.err, undefined);
    EXPECT_NE(rate.out, "");
    Captured ticks = capture([&] { EXPECT_EQ(port.currentTicks(), 0u); });
    EXPECT_EQ(ticks.err, undefined);
}

TEST(ClockSignalPort, OneOutputFeedsEveryInput)
{
    halvane_test::TestClock clock(1e6);
    fab::ClockSignal output, inputs[3];
    struct Consumer
    {
        std::vector<FrequencySource*>* log;
        void setClock(FrequencySource* source) { log->push_back(source); }
    };
    std::vector<FrequencySource*> log;
    Consumer consumers[3] = {{&log}, {&log}, {&log}};
    struct Source
    {
        FrequencySource* clock;
        FrequencySource* get() { return clock; }
    } source{&clock};
    // The delegate stores the address of source, and those below the addresses of the consumers,
    // so these objects must live as long as the ports are called.
    output.getClock.addBinding(fastdelegate::MakeDelegate(&source, &Source::get).GetMemento());
    for (int i = 0; i < 3; ++i) {
        inputs[i].setClock.addBinding(fastdelegate::MakeDelegate(&consumers[i], &Consumer::setClock).GetMemento());
        ASSERT_TRUE(output >> inputs[i]);
    }
    // One call on the output reaches the three consumers, and each appends to the shared log,
    // hence three equal entries.
    output.setClock(&clock);
    EXPECT_EQ(log, (std::vector<FrequencySource*>{&clock, &clock, &clock}));
    // The query travels the other way: from an input, through the connection, to Source::get bound
    // at the output.
    EXPECT_EQ(inputs[2].getClock(), &clock);
}

TEST(TimerPorts, UnconnectedControlReportsUndefinedBehaviour)
{
    fab::TimerControl64 control;
    fab::TimerCallbackPort callback;
    const struct
    {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"set", [&] { control.set(100); }},
        {"cancel", [&] { control.cancel(); }},
        {"isSet", [&] { EXPECT_FALSE(control.isSet()); }},
        {"remaining", [&] { EXPECT_EQ(control.remaining(), 0u); }},
        {"signal", [&] { EXPECT_EQ(callback.signal(), 0u); }},
    };
    // Each call gets a capture of its own, so a report from one can't stand in for a missing
    // report from another.
    for (const auto& c : calls)
        EXPECT_EQ(capture(c.call).err, undefined) << c.what;
}

}  // namespace
