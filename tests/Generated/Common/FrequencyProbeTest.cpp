// The frequency probe: what it reports at reset and on changes, as whole hertz on
// "freq_changed" and as an info message in megahertz.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Generated/Common/FrequencyProbe.h"
#include "Platform/Generated/Protocols/ValueState_63.h"

#include "Generated/ClockTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::TestClock;
using halvane_test::TestScheduler;

using Messages = std::vector<std::pair<std::string, int>>;
// The severity number stored beside each message text.
constexpr int Info = 1;

class FrequencyProbeTest : public ::testing::Test
{
protected:
    FrequencyProbeTest() { receiver.setValue.addBinding(fab::memberBinding(this, &FrequencyProbeTest::received)); }

    // Has to come before watch(), which reaches into the probe. Assigning a new probe destroys the
    // previous one. Without connectOutput the receiver stays unconnected, and `sent` can then
    // receive nothing.
    void build(long diagnostics, bool connectOutput = true)
    {
        fab::Params params;
        params.set("diagnostics", diagnostics);
        probe.reset(new BuiltComponent<Component__FrequencyProbe>(FrequencyProbe_GetFactory, scheduler, "system:probe",
                                                                  params));
        if (connectOutput)
            (*probe)->findPort("freq_changed") >> receiver;
    }
    // A later call with another feed replaces the clock the probe observes.
    void watch(ClockFeed& feed) { feed.feed((*probe)->findPort("clk_in")); }
    void received(unsigned int hz) { sent.push_back(hz); }
    const Messages& messages() const { return probe->messages; }

    TestScheduler scheduler;
    std::unique_ptr<BuiltComponent<Component__FrequencyProbe>> probe;
    ValueState_63 receiver;
    std::vector<unsigned int> sent;
};

TEST_F(FrequencyProbeTest, ResetReportsTheFrequencyAsMessageAndWholeHertz)
{
    // The two reports differ at the top of the range: 5 GHz is above 4294967295, so the
    // whole-hertz value stops at that limit while the message still says 5000MHz. Small values
    // such as 15 Hz are printed with an exponent.
    const struct
    {
        double hz;
        const char* megahertz;
        unsigned int wholeHertz;
    } cases[] = {
        {100e6, "100", 100000000u},
        {32768.0, "0.032768", 32768u},
        {15.0, "1.5e-05", 15u},
        {5e9, "5000", 4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.megahertz);
        sent.clear();
        build(1);
        ClockFeed feed(c.hz);
        watch(feed);
        probe->start();
        EXPECT_EQ(messages(), (Messages{{std::string("probe: frequency = ") + c.megahertz + "MHz\n", Info}}));
        EXPECT_EQ(sent, (std::vector<unsigned int>{c.wholeHertz}));
        EXPECT_EQ(receiver.getValue(), c.wholeHertz);
        // This is the smart pointer's reset(), which destroys the component, unlike probe->reset()
        // in the other tests. It runs before the feed goes out of scope, so the probe never
        // outlives its clock.
        probe.reset();
    }
}

TEST_F(FrequencyProbeTest, ChangesAreReportedOnlyAfterTheFirstResetAndOnlyWhenTheyDiffer)
{
    build(0);
    ClockFeed feed(1e6);
    watch(feed);
    // Changed before start(), so nothing is sent yet; start() then reports 2000000 once.
    feed.clock.setFrequency(2e6);
    EXPECT_TRUE(sent.empty());
    probe->start();
    feed.clock.setFrequency(2e6);
    feed.clock.setFrequency(3e6);
    // A reset reports the current frequency even though it has not changed, hence the second
    // 3000000. Setting 2e6 again above added nothing.
    probe->reset();
    EXPECT_EQ(sent, (std::vector<unsigned int>{2000000, 3000000, 3000000}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(FrequencyProbeTest, NewClocksAreReportedWhenTheirFrequencyDiffers)
{
    build(0);
    ClockFeed first(4e6), same(4e6), other(6e6);
    watch(first);
    probe->start();
    // A different clock object at the same 4 MHz is no change; only the 6 MHz clock adds an entry.
    watch(same);
    watch(other);
    EXPECT_EQ(sent, (std::vector<unsigned int>{4000000, 6000000}));
    // The old clock is no longer watched.
    first.clock.setFrequency(1e6);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(first.clock.observerCount(), 0u);
}

TEST_F(FrequencyProbeTest, NoClockKeepsTheLastValueAndAGoneClockReadsZeroAtTheNextReset)
{
    build(0);
    {
        ClockFeed feed(8e6);
        watch(feed);
        probe->start();
        IoT_Halvane_2400_NMS::ClockSignal_63 none;
        none >> (*probe)->findPort("clk_in");
        // An absent clock sends nothing, so the receiver keeps 8000000.
        none.setClock(nullptr);
        EXPECT_EQ(receiver.getValue(), 8000000u);
        feed.clock.setFrequency(1e6);  // unwatched now
        // Watching the clock again reports the 1 MHz it was given while unwatched.
        watch(feed);
    }
    // The feed has been destroyed at the end of the block. The value already reads 0 here, before
    // the reset, and the final list holds that 0 once.
    EXPECT_EQ(receiver.getValue(), 0u);
    probe->reset();
    EXPECT_EQ(sent, (std::vector<unsigned int>{8000000, 1000000, 0}));
}

TEST_F(FrequencyProbeTest, WithNothingOnTheOutputTheMessageIsStillPosted)
{
    build(2, false);
    ClockFeed feed(1e6);
    watch(feed);
    probe->start();
    EXPECT_EQ(messages(), (Messages{{"probe: frequency = 1MHz\n", Info}}));
    EXPECT_TRUE(sent.empty());
}

}  // namespace
