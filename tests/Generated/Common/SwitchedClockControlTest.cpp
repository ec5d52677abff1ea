// The switched clock control as the platform wires it: reference clock until the first
// selection, dividers at 1:1 whatever their parameters say, ratios that reach the
// output only with the next selection number, and an enable that moves only "halt".

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"
#include "Platform/Generated/Common/SwitchedClockControl.h"

#include "Generated/ClockTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::ClockTap;
using halvane_test::TestScheduler;

// Wires three clocks of different frequency, so the output frequency tells which input is
// selected. The feeds are declared before the component and outlive it.
class SwitchedClockControlTest : public ::testing::Test
{
protected:
    // The inputs are connected before start(), and the output is tapped only afterwards, so the
    // tap sees the component in its started state.
    explicit SwitchedClockControlTest(const fab::Params& params = withDividerMul5())
        : control(SwitchedClockControl_GetFactory, scheduler, "system:clkctrl", params)
    {
        ref.feed(control->findPort("refClk_in"));
        sys.feed(control->findPort("sysClk_in"));
        ext.feed(control->findPort("xClk_in"));
        divSys >> control->findPort("clkDivSys");
        divExt >> control->findPort("clkDivExt");
        select >> control->findPort("clkSel");
        enable >> control->findPort("clkEnable");
        control.start();
        output.reset(new ClockTap(control->findPort("clk_out")));
    }
    // What the platform's parents never do, and what the component must ignore.
    static fab::Params withDividerMul5()
    {
        fab::Params params;
        // The dotted name addresses the parameter of the child "clkDiv1". If it took effect, the
        // 32 MHz input would appear as 160 MHz.
        params.set("clkDiv1.mul", 5ul);
        return params;
    }

    TestScheduler scheduler;
    ClockFeed ref{10e6}, sys{32e6}, ext{48e6};
    BuiltComponent<Component__SwitchedClockControl> control;
    std::unique_ptr<ClockTap> output;
    ClockRateControl_63 divSys, divExt;
    Value_63 select;
    Signal_63 enable;
};

TEST_F(SwitchedClockControlTest, ReferenceClockUntilTheFirstSelection)
{
    // No selection has been made yet. Selecting 0 at the end leads back to this same clock.
    EXPECT_EQ(output->hz(), 10e6);
    select.setValue(1);
    EXPECT_EQ(output->hz(), 32e6);  // clkDiv1 at 1:1 despite its mul parameter
    select.setValue(2);
    EXPECT_EQ(output->hz(), 48e6);
    select.setValue(0);
    EXPECT_EQ(output->hz(), 10e6);
}

TEST_F(SwitchedClockControlTest, NewRatioReachesTheOutputWithTheNextSelectionNumber)
{
    select.setValue(1);
    // Changes the divider to 3/2 but not the output, which stays at 32 MHz. Selecting 1 again,
    // although it is already selected, brings in 32 * 3 / 2 = 48 MHz. That is the divided sysClk,
    // not the 48 MHz of the ext feed.
    divSys.set(3, 2);
    EXPECT_EQ(output->hz(), 32e6);
    select.setValue(1);
    EXPECT_EQ(output->hz(), 48e6);
    // A selection is made again after the reset. The 48 MHz that follows shows that the 3/2 ratio
    // survived it.
    control.reset();  // the dividers keep the ratio
    select.setValue(1);
    EXPECT_EQ(output->hz(), 48e6);
    select.setValue(0);
    // Set while the reference clock is selected; the following selection of 2 gives 48 * 1 / 4 =
    // 12 MHz.
    divExt.set64(1, 4);
    select.setValue(2);
    EXPECT_EQ(output->hz(), 12e6);
}

TEST_F(SwitchedClockControlTest, EnableMovesOnlyHalt)
{
    struct Receiver
    {
        std::vector<fab::Signal::State> levels;
        void setValue(fab::Signal::State level) { levels.push_back(level); }
    } receiver;
    Signal_63 halt;
    halt.setValue.addBinding(fab::memberBinding(&receiver, &Receiver::setValue));
    // Connected after the fixture has started the component, so only levels sent from here on are
    // recorded. The selection of 2 adds none.
    control->findPort("halt") >> halt;
    select.setValue(2);
    // "halt" is the inverse of the enable: clearing the enable sets it, and setting the enable
    // clears it. The clock output keeps its 48 MHz while disabled.
    enable.setValue(fab::Signal::Clear);
    EXPECT_EQ(output->hz(), 48e6);
    enable.setValue(fab::Signal::Set);
    EXPECT_EQ(receiver.levels, (std::vector<fab::Signal::State>{fab::Signal::Set, fab::Signal::Clear}));
}

TEST_F(SwitchedClockControlTest, ParameterAccessKnowsNoId)
{
    int64_t value = 0;
    // One capture covers both calls, so the text must match exactly and in this order. Each
    // unknown id gives status 1 and one line naming the function.
    testing::internal::CaptureStdout();
    EXPECT_EQ(control->parameter_read_func(0x10000000, &value), 1);
    EXPECT_EQ(control->parameter_write_func(0x90000010, &value), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: Component__SwitchedClockControl::parameter_read_func: undefined parameter id '0x10000000'\n"
              "error: Component__SwitchedClockControl::parameter_write_func: undefined parameter id '0x90000010'\n");
}

TEST(SwitchedClockControlFactory, PublishesNoRatioParametersOfItsDividers)
{
    fab::ComponentFactory* factory = SwitchedClockControl_GetFactory();
    // Copies of the names, so they stay usable after the factory has been given back.
    std::vector<std::string> names;
    for (unsigned index = 0; index < factory->getTargetCount(); ++index) {
        const fab::TargetInfo* target = factory->getTargetInfo(index);
        // Added before the exemption below, so that "clkGate.divider" is still found by the check
        // of the expected children.
        names.push_back(target->instanceName);
        if (names.back() == "clkGate.divider")  // the gate leaves its divider's ratio published
            continue;
        for (unsigned parameter = 0; parameter < target->parameterCount; ++parameter) {
            const std::string name = target->parameterInfo[parameter].name;
            EXPECT_TRUE(name != "mul" && name != "div") << names.back() << "." << name;
        }
    }
    factory->dereference();
    ASSERT_FALSE(names.empty());
    // The first entry is the component itself, with an empty instance name. Children follow by
    // dotted path, including the nested ones.
    EXPECT_EQ(names[0], "");
    for (const char* child : {"clkDiv1", "clkDiv2", "clkSelect", "clkGate", "clkSelect.clkdiv10", "clkGate.divider"})
        EXPECT_NE(std::find(names.begin(), names.end(), child), names.end()) << child;
}

}  // namespace
