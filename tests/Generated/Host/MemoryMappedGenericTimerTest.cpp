// The generic timer through its factory, on a real counter module: its factory, control
// frame, timer frames and their views, and the compare and interrupt behaviour, in which
// requests answered inside the request are the point.

#include <gtest/gtest.h>

#include "Generated/CounterRig.h"
#include "Generated/OutputProbes.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Host/MemoryMappedGenericTimer.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using namespace window_test;

// The timer is driven through separate bus masters for its control frame, two timer frames and the
// restricted view of frame 0, while a counter rig supplies the count and probes record the calls
// on the interrupt lines. A typical test opens frame 0 through the control frame, programs the
// compare registers, advances the counter and compares the recorded calls. Taking the calls or the
// warnings empties the record, so each check covers what happened since the one before, and the
// order of the steps matters.
constexpr const char* Path = "host.timer";

// The first four are offsets in the control frame, the rest in a timer frame. CNTFRQ and CNTPCT
// are both 0, so the bus master used decides which register is meant.
enum : uint32_t
{
    CNTFRQ = 0x000,
    CNTNSAR = 0x004,
    CNTTIDR = 0x008,
    CNTACR0 = 0x040,
    CNTPCT = 0x00,
    CNTP_CVAL = 0x20,
    CNTP_TVAL = 0x28,
    CNTP_CTL = 0x2C,
    CNTP_AIVAL = 0x40,
    CNTP_AIVAL_RELOAD = 0x48,
    CNTP_AIVAL_CTL = 0x4C,
};

fab::ComponentFactory* timerFactory()
{
    return MemoryMappedGenericTimer_GetFactory();
}

// An empty security string leaves frame_security unset, so the component's default applies. The
// extra setting is one more "name=value", or null for none.
fab::Params timerParams(const char* security = "", unsigned timers = 1, const char* extra = nullptr)
{
    fab::Params params;
    params.set("num_timers=" + std::to_string(timers));
    if (*security)
        params.set(std::string("frame_security=") + security);
    if (extra)
        params.set(extra);
    return params;
}

// A started timer with its counter attached. The counter is connected in the initialiser list,
// before start() runs.
struct Timer
{
    explicit Timer(const fab::Params& params = timerParams())
        : timer(timerFactory, scheduler, "top.host.timer", params), counter(scheduler, timer->findPort("cntvalueb"))
    {
        // Both lines are watched even when the timer is built with one frame.
        for (int frame = 0; frame < 2; ++frame)
            lines.signal("cntpsirq", frame);
        timer.start();
        // Start-up messages are dropped so that warnings() reports what the test itself caused.
        timer.messages.clear();
    }
    ~Timer() { timer.terminate(); }

    // Any number other than 0 gives frame 1.
    register_test::BusMaster& frame(unsigned n) { return n == 0 ? frame0 : frame1; }
    // The caller names the result it expects, so refused accesses can be checked here too. The
    // value starts at 0, which is what the abort cases compare with.
    uint64_t read(register_test::BusMaster& bus, uint64_t offset, uint32_t bytes = 4,
                  pv::Tx_Result expected = pv::Tx_Result::OK)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus.read(offset, value, bytes), expected) << std::hex << offset;
        return value;
    }
    // Full access to frame 0's timer registers.
    void openFrame0() { control.write32(CNTACR0, 0x3F); }
    // Returns the message texts without their severity and empties the list.
    std::vector<std::string> warnings()
    {
        std::vector<std::string> texts;
        for (const auto& entry : timer.messages)
            texts.push_back(entry.first);
        timer.messages.clear();
        return texts;
    }

    // The counter, the probes and the bus masters all take ports from the built timer, so they
    // must be declared after it.
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__MemoryMappedGenericTimer> timer;
    CounterRig counter;
    OutputProbes lines{*timer};
    register_test::BusMaster control{timer->findPort("pvbus_ctlbase_s")};
    register_test::BusMaster frame0{timer->findPort("pvbus_base_s", 0)};
    register_test::BusMaster frame1{timer->findPort("pvbus_base_s", 1)};
    register_test::BusMaster restricted0{timer->findPort("pvbus_el0base_s", 0)};
};

TEST(GenericTimerFactory, PublishesItsOwnTargetWithItsFiveParameters)
{
    // The bus slave factory publishes no target, so the timer's is the only one.
    fab::ComponentFactory* factory = MemoryMappedGenericTimer_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    EXPECT_STREQ(own->targetInfo->targetName, "MemoryMappedGenericTimer");
    EXPECT_STREQ(own->targetInfo->description, "VANTOR Generic Timer");
    ASSERT_EQ(own->parameterCount, 5u);
    // The ids are compared in the order of publication, not as a set.
    const uint32_t ids[] = {0x10000000, 0x1000006B, 0x1000006A, 0x10000099, 0x1000009A};
    for (uint32_t index = 0; index < 5; ++index)
        EXPECT_EQ(own->parameterInfo[index].id, ids[index]);
    EXPECT_EQ(factory->getTargetInfo(""), own);
    EXPECT_EQ(factory->getTargetInfo(1u), nullptr);
    factory->dereference();
    Timer t;
    EXPECT_EQ(t.timer->description().children.size(), 17u) << "the slaves are built all the same";
    fab::Params slave;
    fixWindowSize(*t.timer, slave);
    EXPECT_EQ(slave.get("size"), std::to_string(RegisterWindowBytes));
}

TEST(GenericTimerControl, FrameSecurityDecidesWhichFramesTheNonSecureWorldMayReach)
{
    // One letter for each frame: N makes frame 0 non-secure, S makes frame 1 secure. CNTNSAR has
    // one bit for each frame, hence 0x1; CNTTIDR has four, hence 0x11 for two frames.
    Timer ns(timerParams("NS", 2));
    EXPECT_EQ(ns.control.read32(CNTTIDR), 0x11u);
    EXPECT_EQ(ns.control.read32(CNTNSAR), 0x1u);
    ns.control.write32(CNTNSAR, 0xFFFFFFFF);
    EXPECT_EQ(ns.control.read32(CNTNSAR), 0x1u) << "frame 1 is hard-wired secure";
    ns.control.write32(CNTTIDR, 0);
    EXPECT_EQ(ns.warnings(), std::vector<std::string>{std::string(Path) + ": Attempt to write read-only register CNTTIDR\n"});

    ns.frame1.attributes.setFlag(pv::ATTR_NON_SECURE, true);
    // The gate answers a non-secure read with OK and 0, not with an abort. The next read, two
    // bytes at an odd offset, gets the same answer.
    EXPECT_EQ(ns.read(ns.frame1, 0x10, 4), 0u);
    EXPECT_EQ(ns.read(ns.frame1, 0x51, 2), 0u) << "the gate comes before the size check";
    ns.control.attributes.setFlag(pv::ATTR_NON_SECURE, true);
    EXPECT_EQ(ns.control.read32(CNTNSAR), 0u);
    // CNTACR0 + 4 is the register for frame 1. The write is dropped without an error, so the
    // master has to turn secure again to show that nothing was stored.
    ns.control.write32(CNTACR0 + 4, 0x3F);
    ns.control.attributes.setFlag(pv::ATTR_NON_SECURE, false);
    EXPECT_EQ(ns.control.read32(CNTACR0 + 4), 0u) << "a non-secure write of a secure frame's CNTACR";
    // Of the eight bits written, the lower six are kept.
    ns.control.write32(CNTACR0 + 4, 0xFF);
    EXPECT_EQ(ns.control.read32(CNTACR0 + 4), 0x3Fu);

    // X leaves a frame's security to software, so both bits of CNTNSAR can be set and cleared.
    Timer configurable(timerParams("XX", 2));
    configurable.control.write32(CNTNSAR, 0xFFFFFFFF);
    EXPECT_EQ(configurable.control.read32(CNTNSAR), 0x3u);
    configurable.control.write32(CNTNSAR, 0);
    EXPECT_EQ(configurable.control.read32(CNTNSAR), 0x0u);
}

TEST(GenericTimerFrames, AccessShapesAndRegisterRefusalsFollowTheMap)
{
    Timer t;
    t.openFrame0();
    t.frame0.write(CNTP_CVAL, 0x1122334455667788, 8);
    // Enabled and masked, so the status of a compare value far ahead can be read without touching
    // the line.
    t.frame0.write32(CNTP_CTL, 3);
    struct Case
    {
        uint64_t offset;
        uint32_t bytes;
        pv::Tx_Result result;
        uint64_t value;
    };
    // A 64-bit register can be read whole or by its upper word at +4, but eight bytes at +4 are
    // misaligned and abort.
    const Case reads[] = {
        {CNTP_CVAL, 8, pv::Tx_Result::OK, 0x1122334455667788},
        {CNTP_CVAL + 4, 4, pv::Tx_Result::OK, 0x11223344},
        {CNTP_CVAL + 4, 8, pv::Tx_Result::ABORT, 0},
        {CNTP_CTL + 2, 2, pv::Tx_Result::OK, 0x3},  // the low half, whatever the lane
        {0x30, 4, pv::Tx_Result::OK, 0},
        {0x50, 4, pv::Tx_Result::OK, 1},
        {0xFF0, 4, pv::Tx_Result::OK, 0x0D},
    };
    for (const Case& c : reads)
        EXPECT_EQ(t.read(t.frame0, c.offset, c.bytes, c.result), c.value) << std::hex << c.offset;
    // Two bytes can be read from this register, as above, but not written.
    EXPECT_EQ(t.frame0.write(CNTP_CTL, 1, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(t.control.write(CNTFRQ, 1, 8), pv::Tx_Result::ABORT);

    t.timer.messages.clear();
    t.frame0.write32(0x40, 1);
    t.frame0.write32(0x00, 1);
    t.frame0.write32(0x38, 1);
    // A refused write still completes with OK and is only reported. The offsets are a read-only
    // register at 0x40, the count at 0x00 and a hole at 0x38.
    EXPECT_EQ(t.warnings(), (std::vector<std::string>{
                                std::string(Path) + ": CNTBase0 access(write) error: register 0x40 () is read-only\n",
                                std::string(Path) + ": CNTBase0 access(write) error: register 0x0 (CNTPCT_L) is read-only\n",
                                std::string(Path) + ": CNTBase0 access(write) error: invalid address 0x38\n"}));

    // With no access rights the frame reads as zero and ignores writes. Rights are given back
    // below to show that the 5 did not replace the low word 0x55667788.
    t.control.write32(CNTACR0, 0);
    t.frame0.write32(CNTP_AIVAL_CTL, 0);
    EXPECT_EQ(t.read(t.frame0, CNTPCT), 0u);
    EXPECT_EQ(t.read(t.frame0, CNTP_CVAL), 0u);
    t.frame0.write32(CNTP_CVAL, 5);
    t.control.write32(CNTACR0, 0x3F);
    EXPECT_EQ(t.read(t.frame0, CNTP_CVAL), 0x55667788u) << "the refused write changed nothing";
}

TEST(GenericTimerFrames, TheRestrictedViewShowsWhatCntel0acrAllows)
{
    Timer t(timerParams("", 1, "cntel0acr_implemented=1"));
    t.openFrame0();
    t.counter.advance(12);
    // The value 1 opens the count to the restricted view, which then reads 12, but not the timer
    // registers: CNTP_CTL reads 0 there.
    t.frame0.write32(0x14, 0x1);
    EXPECT_EQ(t.read(t.frame0, 0x14), 0x1u);
    EXPECT_EQ(t.read(t.restricted0, 0x14), 0u) << "never through the restricted view";
    EXPECT_EQ(t.read(t.restricted0, CNTPCT), 12u);
    t.restricted0.write32(0x10, 5);
    EXPECT_TRUE(t.warnings().empty()) << "refused without a warning";
    EXPECT_EQ(t.read(t.restricted0, CNTP_CTL), 0u);
    // Without cntel0acr_implemented the register at 0x14 ignores writes and reads 0.
    Timer without;
    without.frame0.write32(0x14, 0x303);
    EXPECT_EQ(without.read(without.frame0, 0x14), 0u);
}

TEST(GenericTimerCompare, TvalZeroOnAnEnabledFrameSetsTheLineWithinTheWrite)
{
    Timer t;
    t.openFrame0();
    t.counter.advance(100);
    // TVAL is relative: at count 100 it puts the compare value at 1100, so enabling the frame
    // leaves the line alone. Writing 0 moves the compare value to 100, which is met at once.
    t.frame0.write32(CNTP_TVAL, 1000);
    t.frame0.write32(CNTP_CTL, 1);
    EXPECT_TRUE(t.lines.take().empty());
    t.frame0.write32(CNTP_TVAL, 0);
    EXPECT_EQ(t.lines.take(), std::vector<std::string>{"cntpsirq[0]=Set"}) << "before the write returned";
    // Bit 0 is the enable and bit 2 the status, giving 0x5.
    EXPECT_EQ(t.read(t.frame0, CNTP_CTL), 0x5u);
    EXPECT_EQ(t.read(t.frame0, CNTP_TVAL, 8), 0u);
    t.counter.advance(3);
    // The count is 103 and the compare value 100, so TVAL is -3, which is ~2 in 64 bits.
    EXPECT_EQ(t.read(t.frame0, CNTP_TVAL, 8), ~uint64_t(2)) << "sign-extended";
    t.frame0.write32(CNTP_CTL, 0);
    EXPECT_EQ(t.lines.take(), std::vector<std::string>{"cntpsirq[0]=Clear"});
    // Disabling lowers the line but leaves the status bit standing.
    EXPECT_EQ(t.read(t.frame0, CNTP_CTL), 0x4u);
}

TEST(GenericTimerCompare, AMaskedMetFrameShowsItsStatusAndUnmaskingAssertsIt)
{
    Timer t;
    t.openFrame0();
    t.frame0.write32(CNTP_CTL, 3);
    t.frame0.write32(CNTP_TVAL, 0);
    // Enable, mask and status together make 0x7; the mask holds back the line, not the status.
    EXPECT_EQ(t.read(t.frame0, CNTP_CTL), 0x7u);
    EXPECT_TRUE(t.lines.take().empty());
    t.frame0.write32(CNTP_CTL, 1);
    EXPECT_EQ(t.lines.take(), std::vector<std::string>{"cntpsirq[0]=Set"});
}

TEST(GenericTimerCompare, EnablingAFrameWhoseCompareValueIsReachedFiresAtOnce)
{
    Timer t;
    t.openFrame0();
    t.counter.advance(50);
    t.frame0.write32(CNTP_CVAL, 10);
    EXPECT_TRUE(t.lines.take().empty()) << "disabled";
    // The value 10 is long past at count 50, but the status is not worked out while the frame is
    // disabled.
    EXPECT_EQ(t.read(t.frame0, CNTP_CTL), 0u);
    t.frame0.write32(CNTP_CTL, 1);
    EXPECT_EQ(t.lines.take(), std::vector<std::string>{"cntpsirq[0]=Set"});
}

TEST(GenericTimerCompare, AFutureCompareValueFiresWhenTheCountGetsThereAndOnlyOnce)
{
    Timer t;
    t.openFrame0();
    // At count 0 this sets the compare value to 40, so 39 counts must stay silent and the 40th
    // must fire.
    t.frame0.write32(CNTP_TVAL, 40);
    t.frame0.write32(CNTP_CTL, 1);
    t.counter.advance(39);
    EXPECT_TRUE(t.lines.take().empty());
    t.counter.advance(1);
    EXPECT_EQ(t.lines.take(), std::vector<std::string>{"cntpsirq[0]=Set"});
    // Writing the same control value again must not make a second call on the line.
    t.frame0.write32(CNTP_CTL + 0, 1);
    t.counter.advance(100);
    EXPECT_TRUE(t.lines.take().empty()) << "a fired frame stays asserted";
    // The line is lowered before the new value is compared. The count is 140, past 0, so it rises
    // again in the same write.
    t.frame0.write32(CNTP_CVAL, 0);
    EXPECT_EQ(t.lines.take(), (std::vector<std::string>{"cntpsirq[0]=Clear", "cntpsirq[0]=Set"}))
        << "a compare write clears it and fires again inside the write";
}

TEST(GenericTimerCompare, AutoIncrementArmsAtCountPlusReloadAndItsControlWritesActAsListed)
{
    Timer t;
    t.openFrame0();
    t.frame0.write32(CNTP_AIVAL_RELOAD, 10);
    // The ordinary compare value is put a million counts away, so that the line calls below come
    // from the auto-increment value.
    t.frame0.write32(CNTP_TVAL, 1000000);
    t.frame0.write32(CNTP_CTL, 1);
    struct Step
    {
        const char* what;
        uint32_t write;             // to CNTP_AIVAL_CTL, or ~0 to let the count reach the value
        std::vector<std::string> lines;
        uint32_t ctl;               // CNTP_AIVAL_CTL afterwards
    };
    const uint32_t Reach = ~0u;
    // Each row goes on from the state the last one left, so rows cannot be reordered. Bit 0 arms
    // or stops; the line is lowered by 0, 1 and 3 and kept only by 2. The register reads back bit
    // 0 alone, so 3 reads as 1 and 2 as 0.
    const Step steps[] = {
        {"1 arms at count + R", 1, {}, 1},
        {"reached", Reach, {"cntpsirq[0]=Set"}, 1},
        {"1 clears and re-arms", 1, {"cntpsirq[0]=Clear"}, 1},
        {"reached again", Reach, {"cntpsirq[0]=Set"}, 1},
        {"3 re-arms too", 3, {"cntpsirq[0]=Clear"}, 1},
        {"reached a third time", Reach, {"cntpsirq[0]=Set"}, 1},
        {"0 clears and stops", 0, {"cntpsirq[0]=Clear"}, 0},
        {"1 arms again", 1, {}, 1},
        {"reached a fourth time", Reach, {"cntpsirq[0]=Set"}, 1},
        {"2 keeps the line and stops", 2, {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.write == Reach) {
            // Stops one count short, then takes the last step. Armed at count 0 with reload 10,
            // the value is 10: advance by 9, see nothing, advance by 1.
            const uint64_t at = t.read(t.frame0, CNTP_AIVAL, 8);
            t.counter.advance(at - t.counter.count() - 1);
            EXPECT_TRUE(t.lines.take().empty()) << "not a count early";
            t.counter.advance(1);
        } else {
            const uint64_t now = t.counter.count();
            t.frame0.write32(CNTP_AIVAL_CTL, step.write);
            if (step.write & 1) {
                // The new value counts from the present count, not from the previous value.
                EXPECT_EQ(t.read(t.frame0, CNTP_AIVAL, 8), now + 10);
            }
        }
        EXPECT_EQ(t.lines.take(), step.lines);
        EXPECT_EQ(t.read(t.frame0, CNTP_AIVAL_CTL), step.ctl);
    }
}

TEST(GenericTimerCompare, TimerResetClearsEveryLineAndRegister)
{
    Timer t(timerParams("", 2));
    t.openFrame0();
    t.control.write32(CNTACR0 + 4, 0x3F);
    t.control.write32(CNTFRQ, 24000000);
    for (unsigned n = 0; n < 2; ++n) {
        t.frame(n).write32(CNTP_TVAL, 0);
        t.frame(n).write32(CNTP_CTL, 1);
    }
    EXPECT_EQ(t.lines.take(), (std::vector<std::string>{"cntpsirq[0]=Set", "cntpsirq[1]=Set"}));
    Signal_63 reset;
    ASSERT_TRUE(reset >> t.timer->findPort("timer_reset"));
    // Only Set resets; lowering the reset signal leaves both lines asserted.
    reset.setValue(fab::Signal::Clear);
    EXPECT_TRUE(t.lines.take().empty());
    reset.setValue(fab::Signal::Set);
    EXPECT_EQ(t.lines.take(), (std::vector<std::string>{"cntpsirq[0]=Clear", "cntpsirq[1]=Clear"}));
    EXPECT_EQ(t.control.read32(CNTFRQ), 0u);
    EXPECT_EQ(t.control.read32(CNTACR0), 0u);
    // The frame layout follows from the parameters, so it survives the reset that clears CNTFRQ
    // and CNTACR0.
    EXPECT_EQ(t.control.read32(CNTTIDR), 0x11u);
}

}  // namespace
