// The clock selector: which input rate the output carries after each selection, that
// rates are sampled only when a selection arrives, its diagnostics and error lines, and
// its dividers' hidden ratio parameters.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Generated/Common/ClockSelector.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"

#include "Generated/ClockTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::ClockTap;
using halvane_test::TestScheduler;

class ClockSelectorTest : public ::testing::Test
{
protected:
    // `rates[k]` on input k; 0 leaves the input unconnected.
    void build(const std::vector<double>& rates, long diagnostics = 0)
    {
        fab::Params params;
        params.set("diagnostics", diagnostics);
        params.set("clkdivider.mul", 5ul);  // fixed by the selector whatever is given
        selector.reset(
            new BuiltComponent<Component__ClockSelector>(ClockSelector_GetFactory, scheduler, "system:sel", params));
        for (size_t input = 0; input < rates.size(); ++input) {
            if (rates[input] == 0)
                continue;
            feeds.emplace_back(new ClockFeed(rates[input]));
            feeds.back()->feed((*selector)->findPort("clk_in", static_cast<int>(input)));
        }
        signal >> (*selector)->findPort("clk_sel");
        number >> (*selector)->findPort("clk_sel_num");
        selector->start();
        output.reset(new ClockTap((*selector)->findPort("clk_out")));
    }
    std::string select(unsigned int source)
    {
        testing::internal::CaptureStdout();
        number.setValue(source);
        return testing::internal::GetCapturedStdout();
    }
    std::string select(fab::Signal::State state)
    {
        testing::internal::CaptureStdout();
        signal.setValue(state);
        return testing::internal::GetCapturedStdout();
    }

    TestScheduler scheduler;
    std::vector<std::unique_ptr<ClockFeed>> feeds;
    std::unique_ptr<BuiltComponent<Component__ClockSelector>> selector;
    std::unique_ptr<ClockTap> output;
    Signal_63 signal;
    Value_63 number;
};

TEST_F(ClockSelectorTest, SelectionSignalPicksInputZeroOrOne)
{
    build({100e6, 25e6});
    EXPECT_EQ(output->hz(), 100e6);
    EXPECT_EQ(select(fab::Signal::Clear), "");
    EXPECT_EQ(output->hz(), 25e6);
    // Again Clear: through rate 1:1 and back, so observers see both changes.
    select(fab::Signal::Clear);
    EXPECT_EQ(output->changes, (std::vector<double>{25e6, 100e6, 25e6}));
    select(fab::Signal::Set);
    EXPECT_EQ(output->hz(), 100e6);
}

TEST_F(ClockSelectorTest, SelectionNumberPicksAnyInputAndRefusesOthers)
{
    build({10e6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3e6}, 1);
    EXPECT_EQ(select(10u), "sel::clk_sel_num is 10\nsel::clk_sel_num selected a clock rate of 3000000Hz\n");
    EXPECT_EQ(output->hz(), 3e6);
    EXPECT_EQ(select(11u),
              "sel::clk_sel_num is 11\nError: sel:  unknown source 11 selected\n"
              "sel::clk_sel_num selected a clock rate of 0Hz\n");
    EXPECT_EQ(output->hz(), 3e6);
    // No clock on input 3: the output stays.
    EXPECT_EQ(select(3u), "sel::clk_sel_num is 3\nsel::clk_sel_num selected a clock rate of 0Hz\n");
    EXPECT_EQ(output->hz(), 3e6);
    EXPECT_EQ(select(fab::Signal::Set), "sel::clk_sel Set\n");
}

TEST_F(ClockSelectorTest, WithoutDiagnosticsOnlyTheErrorLineIsPrinted)
{
    build({10e6, 5e6});
    EXPECT_EQ(select(1u), "");
    EXPECT_EQ(select(fab::Signal::Clear), "");
    EXPECT_EQ(select(12u), "Error: sel:  unknown source 12 selected\n");
}

TEST_F(ClockSelectorTest, WithoutAClockOnInputOneTheSignalStopsTheOutputButTheNumberDoesNot)
{
    build({10e6, 0, 2e6});
    select(2u);
    select(1u);
    EXPECT_EQ(output->hz(), 2e6);
    select(fab::Signal::Clear);
    EXPECT_EQ(output->hz(), 0.0);
}

TEST_F(ClockSelectorTest, RatesAreSampledOnlyWhenASelectionArrives)
{
    build({10e6, 0, 4e6});
    select(2u);
    feeds[1]->clock.setFrequency(1e6);  // input 2
    EXPECT_EQ(output->hz(), 4e6);
    feeds[0]->clock.setFrequency(20e6);  // input 0 scales the output
    EXPECT_EQ(output->hz(), 8e6);
    select(2u);
    EXPECT_EQ(output->hz(), 1e6);
}

TEST_F(ClockSelectorTest, RatioIsInputRateOverInputZeroRateInWholeHertz)
{
    build({33.3e6, 0, 0, 0, 0, 12.5e3});
    select(5u);
    EXPECT_NEAR(output->hz(), 12.5e3, 1e-6);
}

TEST(ClockSelectorFactory, DividersPublishNoRatioParameters)
{
    fab::ComponentFactory* factory = ClockSelector_GetFactory();
    std::vector<std::string> names;
    for (unsigned index = 0; index < factory->getTargetCount(); ++index) {
        const fab::TargetInfo* target = factory->getTargetInfo(index);
        names.push_back(target->instanceName);
        if (names.back().empty()) {
            EXPECT_STREQ(target->targetInfo->targetName, "ClockSelector");
            EXPECT_STREQ(target->targetInfo->description, "ClockSignal Selector");
            ASSERT_EQ(target->parameterCount, 1u);
            EXPECT_STREQ(target->parameterInfo[0].name, "diagnostics");
        } else {
            EXPECT_EQ(target->parameterCount, 0u) << names.back();
        }
    }
    factory->dereference();
    EXPECT_EQ(names, (std::vector<std::string>{"", "clkdivider", "clkdiv0", "clkdiv1", "clkdiv2", "clkdiv3", "clkdiv4",
                                               "clkdiv5", "clkdiv6", "clkdiv7", "clkdiv8", "clkdiv9", "clkdiv10"}));
}

}  // namespace
