// The generic watchdog through its factory, on a real counter module: its two stages, the
// refresh and clear steps, the frames' shapes and messages, security and reset.

#include <gtest/gtest.h>

#include "Generated/CounterRig.h"
#include "Generated/OutputProbes.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Host/MemoryMappedGenericWatchdog.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using namespace window_test;

// The watchdog is driven through its control and refresh frames while a counter rig supplies the
// count and probes record the calls on WS0 and WS1. A refresh lowers both signals and, when
// enabled, sets the compare value to the count plus the offset; reaching it raises WS0 and moves
// it one offset on, and reaching it again raises WS1. WCS shows the enable in bit 0 and the two
// stages in bits 1 and 2. Taking calls or messages empties the record, so each check covers what
// came after the last one.
enum : uint32_t
{
    WCS = 0x000,
    WOR = 0x008,
    WOR_HI = 0x00C,
    WCV = 0x010,
    WCV_HI = 0x014,
    W_IIDR = 0xFCC,
    WRR = 0x000,
};

fab::ComponentFactory* watchdogFactory()
{
    return MemoryMappedGenericWatchdog_GetFactory();
}

// The default makes a watchdog that the non-secure world may use. An empty list leaves NONSECURE
// unset, which gives the secure one.
fab::Params watchdogParams(std::initializer_list<const char*> settings = {"NONSECURE=true"})
{
    fab::Params params;
    for (const char* setting : settings)
        params.set(setting);
    return params;
}

struct Watchdog
{
    // The counter is attached before start(). Messages and signal calls made while starting are
    // then dropped, so tests see only their own.
    explicit Watchdog(const fab::Params& params = watchdogParams())
        : watchdog(watchdogFactory, scheduler, "top.host.watchdog", params),
          counter(scheduler, watchdog->findPort("cntvalueb"))
    {
        signals.signal("WS0");
        signals.signal("WS1");
        watchdog.start();
        watchdog.messages.clear();
        signals.take();
    }
    ~Watchdog() { watchdog.terminate(); }

    // The value starts at 0 and is returned even when the access did not end as expected; the
    // failure is recorded and the test goes on.
    uint64_t read(register_test::BusMaster& bus, uint64_t offset, uint32_t bytes = 4,
                  pv::Tx_Result expected = pv::Tx_Result::OK)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus.read(offset, value, bytes), expected) << std::hex << offset;
        return value;
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> taken;
        for (const auto& entry : watchdog.messages)
            taken.push_back(entry.first);
        watchdog.messages.clear();
        return taken;
    }
    std::string name() const { return watchdog->getName(); }

    // The counter, the probes and both bus masters use ports of the built watchdog, so it has to
    // be declared before them.
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__MemoryMappedGenericWatchdog> watchdog;
    CounterRig counter;
    OutputProbes signals{*watchdog};
    register_test::BusMaster control{watchdog->findPort("ctl_pvbus_s")};
    register_test::BusMaster refresh{watchdog->findPort("ref_pvbus_s")};
};

TEST(GenericWatchdog, TheFirstStageRisesAtTheCompareValueAndTheSecondOneOffsetLater)
{
    Watchdog w;
    w.counter.advance(100);
    const uint64_t start = w.counter.count();
    // Writing the offset is a refresh, and so is writing WCS. That is why two pairs of Clear calls
    // come back although neither signal was up.
    w.control.write32(WOR, 50);
    w.control.write32(WCS, 1);
    EXPECT_EQ(w.signals.take(), (std::vector<std::string>{"WS0=Clear", "WS1=Clear", "WS0=Clear", "WS1=Clear"}))
        << "each refresh lowers both";
    EXPECT_EQ(w.control.read32(WCV), start + 50);
    w.counter.advance(49);
    EXPECT_TRUE(w.signals.take().empty()) << "not at C + N - 1";
    w.counter.advance(1);
    EXPECT_EQ(w.signals.take(), std::vector<std::string>{"WS0=Set"});
    // The first stage has moved the compare value from 150 to 200, one offset on, to time the
    // second.
    EXPECT_EQ(w.control.read32(WCV), start + 100);
    EXPECT_EQ(w.control.read32(WCS), 0x3u);
    w.counter.advance(50);
    EXPECT_EQ(w.signals.take(), std::vector<std::string>{"WS1=Set"});
    EXPECT_EQ(w.control.read32(WCS), 0x7u);
    w.refresh.write32(WRR, 0);
    EXPECT_EQ(w.signals.take(), (std::vector<std::string>{"WS0=Clear", "WS1=Clear"}));
    // The refresh comes at count 200, so the new compare value is 250, which is start + 150. The
    // value written to WRR does not matter: it is 0 here and 1 in the next test.
    EXPECT_EQ(w.control.read32(WCV), start + 150);
    EXPECT_EQ(w.control.read32(WCS), 0x1u);
}

TEST(GenericWatchdog, ARefreshBetweenTheStagesLowersTheFirstAndCountsAgain)
{
    Watchdog w;
    w.control.write32(WOR, 20);
    w.control.write32(WCS, 1);
    w.signals.take();
    w.counter.advance(20);
    EXPECT_EQ(w.signals.take(), std::vector<std::string>{"WS0=Set"});
    w.counter.advance(5);
    // At count 25 the compare value moves from 40 to 45. The 19 counts that follow end at 44, past
    // the old value, so a refresh that failed to move it would show up as WS1=Set.
    w.refresh.write32(WRR, 1);
    EXPECT_EQ(w.control.read32(WCV), w.counter.count() + 20);
    w.counter.advance(19);
    EXPECT_EQ(w.signals.take(), (std::vector<std::string>{"WS0=Clear", "WS1=Clear"})) << "no second stage";
}

TEST(GenericWatchdog, WithNoOffsetEnablingRaisesBothStagesWithinTheWrite)
{
    Watchdog w;
    // The offset is still 0, so the compare value equals the count, and after the first stage it
    // is still met; both stages rise in one write.
    w.control.write32(WCS, 1);
    EXPECT_EQ(w.signals.take(), (std::vector<std::string>{"WS0=Clear", "WS1=Clear", "WS0=Set", "WS1=Set"}));
    EXPECT_EQ(w.control.read32(WCS), 0x7u);
}

TEST(GenericWatchdog, WcsKeepsItsWrittenBitsButNotTheRaisedOnes)
{
    Watchdog w;
    w.control.write32(WOR, 5);
    w.control.write32(WCS, 0xFFFFFFFF);
    // Bits 1 and 2 show the stages and are not taken from the write, so all ones read back as
    // 0xFFFFFFF9.
    EXPECT_EQ(w.control.read32(WCS), 0xFFFFFFF9u);
    w.control.write32(WCS, 0x6);
    EXPECT_EQ(w.control.read32(WCS), 0x0u) << "disabled";
    w.refresh.write32(WRR, 0);
    // Ten counts go well past the offset of 5, so an enabled watchdog would have raised a signal.
    w.counter.advance(10);
    for (const std::string& call : w.signals.take())
        EXPECT_EQ(call.find("=Set"), std::string::npos) << "a refresh while disabled raises nothing";
}

TEST(GenericWatchdog, ACompareValueAlreadyReachedRaisesTheNextStageWithinTheWrite)
{
    Watchdog w;
    w.counter.advance(30);
    w.control.write32(WOR, 1000);
    w.control.write32(WCS, 1);
    w.signals.take();
    // The enabling write put the compare value at 1030. Clearing the high word leaves it there,
    // and only the low word, 10 against a count of 30, makes it a value already reached.
    w.control.write32(WCV_HI, 0);
    w.control.write32(WCV, 10);
    EXPECT_EQ(w.signals.take(), std::vector<std::string>{"WS0=Set"});
    // The high word 2 puts the value far ahead of the count, so nothing more is due.
    EXPECT_EQ(w.control.write(WCV, 0x0000000200000003, 8), pv::Tx_Result::OK);
    EXPECT_EQ(w.control.read32(WCV), 3u);
    EXPECT_EQ(w.control.read32(WCV_HI), 2u) << "a 64-bit write sets all of WCV";
    EXPECT_EQ(w.read(w.control, WCV, 8), 3u) << "a 64-bit read only its low word";
}

TEST(GenericWatchdog, ArchitectureVersionsDecideTheOffsetsHighWord)
{
    Watchdog v0;
    EXPECT_EQ(v0.control.read32(WOR_HI), 0u);
    v0.control.write32(WOR_HI, 0xFFFFFFFF);
    // The upper 5 is dropped without a message. The two messages expected below come from the
    // 32-bit read and write at WOR_HI.
    EXPECT_EQ(v0.control.write(WOR, 0x500000007, 8), pv::Tx_Result::OK);
    EXPECT_EQ(v0.control.read32(WOR), 7u);
    const std::string reserved = v0.name() + " : Address 0xc is reserved in architecture version 0\n";
    EXPECT_EQ(v0.texts(), (std::vector<std::string>{reserved, reserved}));

    Watchdog v1(watchdogParams({"NONSECURE=true", "arch_version=1", "product_id=0x1A5"}));
    v1.control.write32(WOR_HI, 0xFFFFFFFF);
    // Version 1 keeps 16 bits of the high word. The refresh adds them to the count, so WCV_HI
    // shows 0xFFFF as well.
    EXPECT_EQ(v1.control.read32(WOR_HI), 0xFFFFu);
    EXPECT_EQ(v1.control.read32(WCV_HI), 0xFFFFu) << "the write refreshed";
    const uint32_t iidr = v1.control.read32(W_IIDR);
    // Of the product id 0x1A5 only the low eight bits fit into bits 31:24. The architecture
    // version appears in bits 19:16.
    EXPECT_EQ(iidr >> 24, 0xA5u);
    EXPECT_EQ((iidr >> 16) & 0xF, 1u);
    EXPECT_EQ((iidr >> 20) & 0xF, 0u);
    EXPECT_EQ((iidr >> 12) & 0xF, 0u);
}

TEST(GenericWatchdog, FramesAcceptOnlyTheirWidthsAndReportInvalidWords)
{
    Watchdog w;
    w.control.write32(WOR, 0x1234);
    // Bit 0 is clear, so the watchdog stays disabled while the other bits give the byte read below
    // something to show.
    w.control.write32(WCS, 0xAB0);
    struct Case
    {
        register_test::BusMaster* bus;
        uint64_t offset;
        uint32_t bytes;
        bool write;
        pv::Tx_Result result;
        uint64_t value;
    };
    // Reads may be narrow if aligned: one byte at 0x002 passes, two bytes at 0x001 do not.
    // Two-byte control writes and eight-byte refresh writes abort.
    const Case cases[] = {
        {&w.control, 0x002, 1, false, pv::Tx_Result::OK, 0xB0},  // WCS bits 7:0 whatever the lane
        {&w.control, 0x001, 2, false, pv::Tx_Result::ABORT, 0},
        {&w.control, 0x000, 2, true, pv::Tx_Result::ABORT, 0},
        {&w.refresh, 0x000, 8, true, pv::Tx_Result::ABORT, 0},
        {&w.control, WOR, 8, false, pv::Tx_Result::OK, 0x1234},
        {&w.control, 0xFF0, 4, false, pv::Tx_Result::OK, 0x0D},
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        const pv::Tx_Result result = c.write ? c.bus->write(c.offset, 0, c.bytes) : c.bus->read(c.offset, value, c.bytes);
        EXPECT_EQ(result, c.result) << std::hex << c.offset;
        EXPECT_EQ(value, c.value) << std::hex << c.offset;
    }
    // A wrong width or alignment aborts silently. An unknown word does the opposite, as the next
    // accesses show: it completes with OK and logs a message.
    EXPECT_TRUE(w.texts().empty());
    EXPECT_EQ(w.control.read32(0x004), 0u);
    w.control.write32(0x004, 1);
    w.refresh.write32(0xFCC, 1);
    EXPECT_EQ(w.refresh.read32(0x004), 0u);
    EXPECT_EQ(w.texts(), (std::vector<std::string>{
                             w.name() + ": Control Frame access(read) error: Invalid address 0x4\n",
                             w.name() + ": Refresh Frame access(write) error: invalid address 0xfcc\n",
                             w.name() + ": Refresh Frame access(read) error: Invalid address 0x4\n"}));
    EXPECT_NE(w.read(w.refresh, 0xFE0), w.read(w.control, 0xFE0)) << "each frame its own part number";
}

TEST(GenericWatchdog, ASecureWatchdogIgnoresTheNonSecureWorld)
{
    Watchdog secure(watchdogParams({}));
    secure.control.write32(WOR, 40);
    secure.control.write32(WCS, 1);
    // Without these 30 counts a refresh would give the same compare value of 40 again and the
    // check below could not notice it.
    secure.counter.advance(30);
    const uint64_t compare = secure.control.read32(WCV);
    secure.refresh.attributes.setFlag(pv::ATTR_NON_SECURE, true);
    secure.refresh.write32(WRR, 0);
    EXPECT_EQ(secure.control.read32(WCV), compare) << "no refresh";
    secure.control.attributes.setFlag(pv::ATTR_NON_SECURE, true);
    EXPECT_EQ(secure.control.read32(WCS), 0u);
    EXPECT_EQ(secure.read(secure.control, 0x001, 2), 0u) << "the gate precedes the shape check";

    Watchdog open;
    open.control.write32(WOR, 40);
    open.control.write32(WCS, 1);
    open.counter.advance(30);
    open.refresh.attributes.setFlag(pv::ATTR_NON_SECURE, true);
    open.refresh.write32(WRR, 0);
    // The same steps on a non-secure watchdog do refresh it: the value moves from 40 to 70.
    EXPECT_EQ(open.control.read32(WCV), open.counter.count() + 40);
}

TEST(GenericWatchdog, ResetInSetLowersBothAndClearsTheRegisters)
{
    Watchdog w(watchdogParams({"NONSECURE=true", "diagnostics=1"}));
    // The offset is 0, so this one write raises both stages and leaves the reset something to
    // lower.
    w.control.write32(WCS, 1);
    w.signals.take();
    w.texts();
    Signal_63 reset;
    ASSERT_TRUE(reset >> w.watchdog->findPort("reset_in"));
    // Lowering the reset signal changes nothing; WCS still shows the enable and both stages.
    reset.setValue(fab::Signal::Clear);
    EXPECT_EQ(w.control.read32(WCS), 0x7u);
    reset.setValue(fab::Signal::Set);
    EXPECT_EQ(w.signals.take(), (std::vector<std::string>{"WS0=Clear", "WS1=Clear"}));
    EXPECT_EQ(w.control.read32(WCS), 0u);
    EXPECT_EQ(w.control.read32(WCV), 0u);
    const std::vector<std::string> texts = w.texts();
    ASSERT_FALSE(texts.empty());
    // With diagnostics on, accesses are logged. Earlier texts were taken above, so the first one
    // here belongs to the WCS read before the reset.
    EXPECT_EQ(texts[0], w.name() + ": Control Frame read at offset 0x0, width=2\n");
}

}  // namespace
