// The clock gate: the clock passes at 1:1 whatever the enable level, which only raises
// and lowers the halt request; diagnostics lines on standard output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Generated/Common/ClockGate.h"
#include "Platform/Generated/Protocols/Signal_63.h"

#include "Generated/ClockTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::ClockTap;
using halvane_test::TestScheduler;

fab::Params withDiagnostics(long level)
{
    fab::Params params;
    params.set("diagnostics", level);
    return params;
}

// Records the levels driven on the gate's "halt".
struct HaltReceiver
{
    HaltReceiver() { port.setValue.addBinding(fab::memberBinding(this, &HaltReceiver::setValue)); }
    void setValue(fab::Signal::State level) { levels.push_back(level); }

    Signal_63 port;
    std::vector<fab::Signal::State> levels;
};

class ClockGateTest : public ::testing::Test
{
protected:
    void build(const fab::Params& params)
    {
        gate.reset(new BuiltComponent<Component__ClockGate>(ClockGate_GetFactory, scheduler, "system:gate", params));
        input.feed((*gate)->findPort("clk_in"));
        enable >> (*gate)->findPort("clk_enable");
        gate->start();
        output.reset(new ClockTap((*gate)->findPort("clk_out")));
    }
    void connectHalt() { (*gate)->findPort("halt") >> halt.port; }
    std::string write(fab::Signal::State level)
    {
        testing::internal::CaptureStdout();
        enable.setValue(level);
        return testing::internal::GetCapturedStdout();
    }

    TestScheduler scheduler;
    ClockFeed input{8e6};
    std::unique_ptr<BuiltComponent<Component__ClockGate>> gate;
    std::unique_ptr<ClockTap> output;
    Signal_63 enable;
    HaltReceiver halt;
};

TEST_F(ClockGateTest, ClearRaisesHaltAndSetLowersItWhileTheClockRuns)
{
    build(withDiagnostics(1));
    connectHalt();
    EXPECT_EQ(write(fab::Signal::Clear), "gate::clk_enable Clear\ngate::clk_enable raising halt signal\n");
    EXPECT_EQ(output->hz(), 8e6);
    EXPECT_EQ(write(fab::Signal::Set), "gate::clk_enable Set\ngate::clk_enable lowering halt signal\n");
    EXPECT_EQ(write(fab::Signal::Set), "gate::clk_enable Set\ngate::clk_enable lowering halt signal\n");
    EXPECT_EQ(halt.levels, (std::vector<fab::Signal::State>{fab::Signal::Set, fab::Signal::Clear, fab::Signal::Clear}));
    EXPECT_EQ(output->hz(), 8e6);
    EXPECT_TRUE(output->changes.empty());
}

TEST_F(ClockGateTest, WithoutDiagnosticsOrHaltReceiverNothingShows)
{
    build(fab::Params());
    EXPECT_EQ(write(fab::Signal::Clear), "");
    EXPECT_EQ(write(fab::Signal::Set), "");
    EXPECT_EQ(output->hz(), 8e6);
}

TEST_F(ClockGateTest, DividerRatioFromParametersHoldsUntilTheFirstEnableLevel)
{
    fab::Params params;
    params.set("divider.mul", 2ul);
    build(params);
    EXPECT_EQ(output->hz(), 16e6);
    write(fab::Signal::Set);
    EXPECT_EQ(output->hz(), 8e6);
}

TEST_F(ClockGateTest, DiagnosticsParameterIsReadAndWrittenById)
{
    build(withDiagnostics(9));  // clamped to 4
    int64_t value = 0;
    EXPECT_EQ((*gate)->parameter_read_func(0x10000000, &value), 0);
    EXPECT_EQ(value, 4);
    value = 0;
    EXPECT_EQ((*gate)->parameter_write_func(0x10000000, &value), 0);
    EXPECT_EQ(write(fab::Signal::Clear), "");
    value = 3;
    EXPECT_EQ((*gate)->parameter_write_func(0x10000000, &value), 0);
    EXPECT_NE(write(fab::Signal::Clear), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ((*gate)->parameter_read_func(0x10000001, &value), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: Component__ClockGate::parameter_read_func: undefined parameter id '0x10000001'\n");
    EXPECT_EQ((*gate)->paramNameToParamAccessFuncID("diagnostics"), 0x10000000u);
}

}  // namespace
