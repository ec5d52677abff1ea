// The real-time clock built through its factory on the test scheduler, with a bus master
// on "pvbus", a probe on "intr" and the 32768 Hz clock on "clock", of which the counter
// counts seconds.

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/OutputProbes.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Peripherals/RIVNA_RTC.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::TestScheduler;

constexpr uint64_t Second = 1000000000000ull;  // in test scheduler ticks (picoseconds)

enum : uint32_t
{
    RTCDR = 0x000,
    RTCMR = 0x004,
    RTCLR = 0x008,
    RTCCR = 0x00C,
    RTCIMSC = 0x010,
    RTCRIS = 0x014,
    RTCMIS = 0x018,
    RTCICR = 0x01C,
};

// Switches the host's clock off so that the counter starts from a known number. The value goes in
// as text and may be wider than the register, as "0x100000005" below is.
fab::Params fixedResetValue(const std::string& value)
{
    fab::Params params;
    fab::Params::ParamRef(params, "RTCDR_use_current_time") = "false";
    fab::Params::ParamRef(params, "RTCDR_reset_value") = value;
    return params;
}

// Members are initialised in the order of their declaration: the component is built on the
// scheduler, and the probes and the bus master need the finished component, so these members
// cannot change places.
struct Rtc
{
    explicit Rtc(const fab::Params& params = fixedResetValue("0")) : rtc(RIVNA_RTC_GetFactory, scheduler, "rtc", params)
    {
        clock.feed(rtc->findPort("clock"));
        probes.signal("intr");
        // The clock and the probe are attached before the start so that the level driven at reset
        // is recorded. Taking that record here leaves it empty for the test.
        rtc.start();
        scheduler.runFor(0);
        EXPECT_EQ(probes.take(), std::vector<std::string>{"intr=Clear"}) << "driven at reset";
    }
    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(offset, value); }
    void runSeconds(uint64_t seconds) { scheduler.runFor(seconds * Second); }

    TestScheduler scheduler;
    ClockFeed clock{32768};
    BuiltComponent<Component__RIVNA_RTC> rtc;
    window_test::OutputProbes probes{*rtc};
    register_test::BusMaster bus{rtc->findPort("pvbus")};
};

TEST(RIVNA_RTC, TheResetValueIsTheHostsUnixTimeOrTheParameter)
{
    timeval before{};
    gettimeofday(&before, nullptr);
    // The second may change while the component is built, so the value is held between two
    // readings of the host's time. The counter is not started, which is why reading it late
    // changes nothing.
    Rtc host{fab::Params()};
    timeval after{};
    gettimeofday(&after, nullptr);
    const uint32_t value = host.read(RTCDR);
    EXPECT_GE(value, uint32_t(before.tv_sec));
    EXPECT_LE(value, uint32_t(after.tv_sec));

    Rtc fixed(fixedResetValue("0x100000005"));
    EXPECT_EQ(fixed.read(RTCDR), 5u) << "the low 32 bits";
    fixed.runSeconds(1000);
    EXPECT_EQ(fixed.read(RTCDR), 5u) << "not started: it does not count";
    for (uint32_t offset : {0x004u, 0x008u, 0x00Cu, 0x010u, 0x014u, 0x018u, 0x01Cu, 0xFD0u, 0x020u})
        EXPECT_EQ(fixed.read(offset), 0u) << std::hex << offset;
    EXPECT_EQ(fixed.read(0xFE0), identificationValue(platformBlock(0x8C4), 0xFE0));
}

TEST(RIVNA_RTC, StartedItCountsSecondsAndAMatchRaisesTheRawStatus)
{
    Rtc t;
    // Two increments below the wrap: after one second the counter is 0xFFFFFFFF, which is not the
    // match value 0, and after the next it is 0.
    t.write(RTCLR, 0xFFFFFFFE);
    t.write(RTCMR, 0);
    t.write(RTCCR, 1);
    EXPECT_EQ(t.read(RTCDR), 0xFFFFFFFEu);
    t.scheduler.runFor(Second * 9 / 10);
    EXPECT_EQ(t.read(RTCDR), 0xFFFFFFFEu) << "29491 cycles of the clock are not a second";
    // The missing tenth completes the 32768 cycles, so the part of a second counted in the first
    // run has to survive into this one.
    t.scheduler.runFor(Second / 10);
    EXPECT_EQ(t.read(RTCDR), 0xFFFFFFFFu);
    EXPECT_EQ(t.read(RTCRIS), 0u);
    t.runSeconds(1);
    EXPECT_EQ(t.read(RTCRIS), 1u) << "the wrap to 0 matches";
    EXPECT_EQ(t.read(RTCMIS), 0u);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"intr=Clear"}) << "masked";
    t.write(RTCCR, 0);
    t.write(RTCCR, 1);
    EXPECT_EQ(t.read(RTCCR), 1u) << "it cannot be stopped";
    t.runSeconds(5);
    EXPECT_EQ(t.read(RTCDR), 5u) << "and a second start does not restart it";
    EXPECT_EQ(t.read(RTCRIS), 1u);

    t.write(RTCIMSC, 1);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"intr=Set"}) << "the mask shows the pending status at once";
    EXPECT_EQ(t.read(RTCMIS), 1u);
    t.write(RTCIMSC, 0);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"intr=Clear"});
    EXPECT_EQ(t.read(RTCRIS), 1u);
    t.write(RTCIMSC, 1);
    // Drops the Set that reopening the mask drives, so that the last check sees only the effect of
    // the clear.
    t.probes.take();
    t.write(RTCICR, 0);
    EXPECT_EQ(t.read(RTCRIS), 1u) << "bit 0 clear does nothing";
    t.write(RTCICR, 1);
    EXPECT_EQ(t.read(RTCRIS), 0u);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"intr=Clear"});
}

TEST(RIVNA_RTC, MatchesAreSeenOnlyOnAnIncrementAndLoadsCountOnFromTheWrite)
{
    Rtc t;
    t.write(RTCIMSC, 1);
    t.probes.take();
    t.write(RTCCR, 1);
    t.runSeconds(10);
    // The counter stands at 10, and the three seconds take it through 11, 12 and 13, none of which
    // equals the match. The next match, 14, is what the following increment reaches.
    t.write(RTCMR, t.read(RTCDR));
    t.runSeconds(3);
    EXPECT_EQ(t.read(RTCRIS), 0u) << "the current value raises nothing";
    t.write(RTCMR, t.read(RTCDR) + 1);
    t.runSeconds(1);
    EXPECT_EQ(t.read(RTCRIS), 1u) << "counter + 1 raises in the next second";
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"intr=Set"});
    t.write(RTCICR, 1);
    t.probes.take();

    t.write(RTCLR, 1000);
    EXPECT_EQ(t.read(RTCLR), 1000u);
    EXPECT_EQ(t.read(RTCDR), 1000u);
    t.runSeconds(7);
    EXPECT_EQ(t.read(RTCDR), 1007u);
    t.write(RTCMR, 1000);
    // Puts the counter on the match value itself; it then runs from 1001 to 1050 without meeting
    // 1000 again.
    t.write(RTCLR, 1000);
    t.runSeconds(50);
    EXPECT_EQ(t.read(RTCRIS), 0u) << "loading the match value raises nothing";
    EXPECT_EQ(t.read(RTCDR), 1050u);
}

TEST(RIVNA_RTC, TheDebuggerReadsAsTheBusAndWritesTheWritableRegisters)
{
    Rtc t;
    // Bit 32 is set on purpose: the debugger hands over 64 bits, and the register keeps 0x42 of
    // them.
    uint64_t value = 0x100000042;
    EXPECT_EQ(t.rtc->debug_write(RTCLR, &value, false), 0);
    EXPECT_EQ(t.read(RTCDR), 0x42u);
    value = 7;
    EXPECT_EQ(t.rtc->debug_write(RTCDR, &value, false), 0);
    EXPECT_EQ(t.rtc->debug_read(RTCDR, &value, false), 0);
    EXPECT_EQ(value, 0x42u) << "the data register ignores writes";
    uint64_t read = 0;
    EXPECT_EQ(t.bus.read(RTCDR + 1, read, 1), pv::Tx_Result::OK);
    EXPECT_EQ(t.bus.write(RTCLR, 1, 2), pv::Tx_Result::ABORT);
}

}  // namespace
