// The PS/2 keyboard on a 32 MHz clock, bound to a real keyboard/mouse interface whose
// register block a framework bus master reads and writes as software would, with a key
// driver on its "keyboard" port: pacing, every key of the key-code table in every set,
// the host commands, the queue's limit, and the lines' states across resets.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Storage/KEMBO_KMI.h"
#include "Platform/Generated/Storage/PS2Keyboard.h"
#include "Platform/Generated/Protocols/KeyboardStatus_63.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::TestScheduler;
using Kmi = Component__KEMBO_KMI;
using Bytes = std::vector<uint8_t>;

// 1e12 / 32e6 = 31250, so one scheduler unit is a picosecond.
constexpr uint64_t ClockTick = 31250;  // picoseconds of one 32 MHz period
constexpr uint32_t ReceiveFull = 0x10;
// Long enough for any byte to arrive: a command is fetched after 64 ticks.
constexpr uint32_t ArrivalLimit = 100;

// Keys go in at one end and bytes are read at the other, so a test sees the keyboard only through
// the interface, apart from the few state queries on the component itself.
struct Keyboard
{
    Keyboard()
    {
        clock.feed(keyboard->findPort("clk_in"));
        keyboard->findPort("ps2").connectTo(kmi->findPort("ps2device"), fab::EdgeLabelPtr());
        keys.connectTo(keyboard->findPort("keyboard"), fab::EdgeLabelPtr());
        // The keyboard starts before the interface, so the Idle told by the interface's reset
        // reaches a keyboard that is already running.
        keyboard.start();
        kmi.start();
    }

    void runTicks(uint64_t ticks) { scheduler.runFor(ticks * ClockTick); }
    // Reading the status consumes nothing, so this may be polled on every tick.
    bool byteWaiting() { return (bus.read32(Kmi::KMISTAT) & ReceiveFull) != 0; }
    // Takes a plain int so that tests can also pass numbers without a key, such as -1.
    void down(int code) { keys.keyDown(ATKeyCode(code)); }
    void up(int code) { keys.keyUp(ATKeyCode(code)); }

    // Reads every byte the keyboard sends, tick by tick until none comes any more.
    Bytes receive()
    {
        Bytes bytes;
        // Counts ticks since the last byte, not since the start, so a long run is read to its end.
        // The limit has to exceed both the 8 ticks between bytes and the 64 before a command is
        // fetched.
        for (uint32_t waited = 0; waited < ArrivalLimit; ++waited) {
            runTicks(1);
            if (!byteWaiting())
                continue;
            // The read empties the receive register, which is what lets the keyboard send its next
            // byte.
            bytes.push_back(uint8_t(bus.read32(Kmi::KMIDATA)));
            waited = 0;
        }
        return bytes;
    }
    // Sends each byte as software would and collects the replies.
    Bytes exchange(std::initializer_list<uint8_t> commands)
    {
        Bytes replies;
        for (const uint8_t command : commands) {
            bus.write32(Kmi::KMIDATA, command);
            // Waiting for the replies before the next write matters: a host byte discards whatever
            // the keyboard has not sent yet.
            const Bytes reply = receive();
            replies.insert(replies.end(), reply.begin(), reply.end());
        }
        return replies;
    }
    // A failed ASSERT leaves only this function, so the calling test goes on, marked as failed.
    void selectSet(uint8_t set) { ASSERT_EQ(exchange({0xF0, set}), (Bytes{0xFA, 0xFA})); }

    TestScheduler scheduler;
    ClockFeed clock{32e6};
    BuiltComponent<Component__PS2Keyboard> keyboard{PS2Keyboard_GetFactory, scheduler, "ps2keyboard"};
    BuiltComponent<Kmi> kmi{KEMBO_KMI_GetFactory, scheduler, "kembo_kmi0"};
    KeyboardStatus_63 keys;
    register_test::BusMaster bus{kmi->findPort("pvbus")};
};

TEST(PS2Keyboard, AByteArrivesEightTicksAfterItWasQueuedOrAfterTheLastReadAndAHostByteSixtyFourAfterItsWrite)
{
    Keyboard k;
    k.down(30);
    k.runTicks(7);
    EXPECT_FALSE(k.byteWaiting());
    k.runTicks(1);
    ASSERT_TRUE(k.byteWaiting()) << "250 ns after the key";
    // The release is queued while 0x45 still lies unread in the interface. It cannot be sent yet,
    // so its 8 ticks start at the read below, not here.
    k.up(30);
    EXPECT_EQ(k.bus.read32(Kmi::KMIDATA), 0x45u);
    // The second pass shows the same pace between two bytes of one sequence: the wait starts again
    // with each read.
    for (const uint32_t expected : {0xF0u, 0x45u}) {
        k.runTicks(7);
        EXPECT_FALSE(k.byteWaiting());
        k.runTicks(1);
        ASSERT_TRUE(k.byteWaiting());
        EXPECT_EQ(k.bus.read32(Kmi::KMIDATA), expected);
    }

    // 0xEE is answered with itself. Tick 63 still shows nothing and tick 64 shows the reply, so no
    // further 8 ticks are added for it.
    k.bus.write32(Kmi::KMIDATA, 0xEE);
    k.runTicks(63);
    EXPECT_FALSE(k.byteWaiting());
    k.runTicks(1);
    ASSERT_TRUE(k.byteWaiting()) << "fetched and answered in the same callback";
    EXPECT_EQ(k.bus.read32(Kmi::KMIDATA), 0xEEu);
}

TEST(PS2Keyboard, EveryKeyOfTheKeyCodeTableInEverySetMakesAndBreaks)
{
    Keyboard k;
    for (uint8_t set = 1; set <= 3; ++set) {
        k.selectSet(set);
        for (const PS2KeyCodeRow& row : ps2KeyCodeTable()) {
            SCOPED_TRACE(std::string(row.name) + " in set " + std::to_string(set));
            const uint16_t code = row.set[set - 1];
            const uint8_t byte = uint8_t(code);
            // Both stay empty for a key without a scan code in this set, and receive() must then
            // return nothing.
            Bytes make, breakCode;
            if (code != NoScanCode && isExtendedScanCode(code)) {
                make = {0xE0, byte};
                // Set 1 marks a release by adding 0x80 to the byte, so E0 38 becomes E0 B8; the
                // other sets put F0 before it, so E0 11 becomes E0 F0 11.
                breakCode = set == 1 ? Bytes{0xE0, uint8_t(byte + 0x80)} : Bytes{0xE0, 0xF0, byte};
            } else if (code != NoScanCode) {
                make = {byte};
                breakCode = set == 1 ? Bytes{uint8_t(byte + 0x80)} : Bytes{0xF0, byte};
            }
            k.down(row.key);
            EXPECT_EQ(k.receive(), make);
            k.up(row.key);
            EXPECT_EQ(k.receive(), breakCode);
        }
    }
}

TEST(PS2Keyboard, KeysOfTheSpecialCasesAndKeysWithoutAScanCode)
{
    struct Case
    {
        uint8_t set;
        int key;
        Bytes make;
        Bytes breakCode;
    };
    // These bytes are written out by hand, while the test above takes them from the table itself;
    // a wrong table row would show up only here.
    const Case cases[] = {
        {1, 76, {0xE0, 0x38}, {0xE0, 0xB8}},  // Right Alt
        {2, 76, {0xE0, 0x11}, {0xE0, 0xF0, 0x11}},
        {3, 76, {0x39}, {0xF0, 0x39}},
        {1, 14, {0xE0, 0x37}, {0xE0, 0xB7}},  // Print Screen: no longer sequence
        {3, 14, {0x57}, {0xF0, 0x57}},
        {1, 91, {}, {}},  // Non-US hash only in set 2
        {2, 91, {0x5D}, {0xF0, 0x5D}},
        {3, 91, {}, {}},
        {2, 47, {0x61}, {0xF0, 0x61}},  // Backslash
        {3, 119, {0x54}, {0xF0, 0x54}},  // Sleep shares Left bracket's byte
        {3, 45, {0x54}, {0xF0, 0x54}},
        {3, 118, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " in set " + std::to_string(c.set));
        Keyboard k;
        k.selectSet(c.set);
        k.down(c.key);
        EXPECT_EQ(k.receive(), c.make);
        k.up(c.key);
        EXPECT_EQ(k.receive(), c.breakCode);
    }

    Keyboard k;
    // None of these may touch the queue or start the timer. Key 30 after the loop proves that the
    // timer query does turn true for a real key.
    for (const int key : {0, 17, 19, 106, 129, 130, -1}) {
        k.down(key);
        k.up(key);
        EXPECT_EQ(k.keyboard->queuedBytes(), 0u) << key;
        EXPECT_FALSE(k.keyboard->pacingTimerSet()) << key;
    }
    k.down(30);
    EXPECT_TRUE(k.keyboard->pacingTimerSet());
}

TEST(PS2Keyboard, HostCommandsAndTheirReplies)
{
    Keyboard k;
    EXPECT_EQ(k.exchange({0xF2}), (Bytes{0xAB, 0x83})) << "no acknowledge before the identification";
    // Parameter 0 asks for the current set: two acknowledges, then 0x02, the set used since reset.
    EXPECT_EQ(k.exchange({0xF0, 0x00}), (Bytes{0xFA, 0xFA, 0x02}));
    EXPECT_EQ(k.exchange({0xF0, 0x03}), (Bytes{0xFA, 0xFA}));
    EXPECT_EQ(k.exchange({0xFF}), (Bytes{0xFA, 0xAA}));
    EXPECT_EQ(k.keyboard->scanCodeSet(), 3u) << "reset keeps the set";
    EXPECT_EQ(k.exchange({0xF0, 0x07}), (Bytes{0xFA, 0xFA}));
    EXPECT_EQ(k.keyboard->scanCodeSet(), 1u) << "an unknown set selects set 1";
    // After 0xF0 the next byte is taken as a parameter, so 0xFF does not reset here; a reset would
    // have added 0xAA to the reply.
    EXPECT_EQ(k.exchange({0xF0, 0xFF}), (Bytes{0xFA, 0xFA})) << "a parameter whatever its value";
    EXPECT_EQ(k.keyboard->scanCodeSet(), 1u);
    // The echo after the parameter shows that the keyboard is back to reading commands.
    EXPECT_EQ(k.exchange({0xF0, 0x02, 0xEE}), (Bytes{0xFA, 0xFA, 0xEE}));
    EXPECT_EQ(k.exchange({0xF3, 0x20, 0xF4, 0xF5, 0xF6}), (Bytes{0xFA, 0xFA, 0xFA, 0xFA, 0xFA}));

    EXPECT_EQ(k.exchange({0xF2}), (Bytes{0xAB, 0x83}));
    EXPECT_EQ(k.exchange({0xFE}), Bytes{0x83}) << "the last byte sent";
    // Only AB is read, and 0xFE is written before 83 goes out. Fetching 0xFE drops the queued 83,
    // so the last byte sent is AB.
    k.bus.write32(Kmi::KMIDATA, 0xF2);
    k.runTicks(64);
    EXPECT_EQ(k.bus.read32(Kmi::KMIDATA), 0xABu);
    EXPECT_EQ(k.exchange({0xFE}), Bytes{0xAB}) << "resend right after AB; 83 was discarded";

    Keyboard fresh;
    EXPECT_EQ(fresh.exchange({0xFE}), Bytes{0x00}) << "nothing sent since reset";
}

TEST(PS2Keyboard, AHostByteDiscardsWhatIsStillQueued)
{
    Keyboard k;
    EXPECT_EQ(k.exchange({0xED}), Bytes{0xFA});
    k.bus.write32(Kmi::KMIDATA, 0x07);
    // The keys come after the host's write but before its fetch 64 ticks later. They are lost all
    // the same, so the queue is emptied at the fetch, not at the write.
    k.down(30);
    k.down(31);
    EXPECT_EQ(k.receive(), (Bytes{0xFA})) << "the queued key codes were discarded";
}

TEST(PS2Keyboard, TheQueueTakesASequenceWholeOrNotAtAll)
{
    Keyboard k;
    k.bus.write32(Kmi::KMICR, 0x01);  // clock held low: keys accumulate
    // 63 * 2 = 126 bytes. The queue ends at 127, so another pair (128) is refused as a whole,
    // leaving no lone E0, while a single byte still fits.
    for (int i = 0; i < 63; ++i)
        k.down(76);  // E0 11
    EXPECT_EQ(k.keyboard->queuedBytes(), 126u);
    k.down(76);
    EXPECT_EQ(k.keyboard->queuedBytes(), 126u) << "a 2-byte code is dropped";
    k.down(30);
    EXPECT_EQ(k.keyboard->queuedBytes(), 127u) << "a 1-byte code fits";
    k.down(30);
    EXPECT_EQ(k.keyboard->queuedBytes(), 127u);

    k.bus.write32(Kmi::KMICR, 0x00);
    // 127 bytes at 8 ticks each take about 1000 ticks, far beyond ArrivalLimit, which works
    // because the wait restarts with each byte.
    const Bytes sent = k.receive();
    ASSERT_EQ(sent.size(), 127u) << "released, one by one";
    EXPECT_EQ(sent.front(), 0xE0u);
    EXPECT_EQ(sent.back(), 0x45u);
}

TEST(PS2Keyboard, WithoutAnInterfaceKeysOnlyFillTheQueue)
{
    TestScheduler scheduler;
    ClockFeed clock{32e6};
    BuiltComponent<Component__PS2Keyboard> keyboard{PS2Keyboard_GetFactory, scheduler, "ps2keyboard"};
    clock.feed(keyboard->findPort("clk_in"));
    keyboard.start();
    keyboard->keyDown(ATKeyCode(30));
    EXPECT_EQ(keyboard->queuedBytes(), 1u);
    // No line state has ever been told on the unconnected port, so the keyboard does not start its
    // timer and the byte stays queued however long the clock runs.
    EXPECT_FALSE(keyboard->pacingTimerSet());
    scheduler.runFor(1000 * ClockTick);
    EXPECT_EQ(keyboard->queuedBytes(), 1u);
}

TEST(PS2Keyboard, TheLinesStayKnownAcrossTheKeyboardsResetAndTheSetReturnsToTwo)
{
    Keyboard k;
    k.selectSet(1);
    k.down(30);
    // No tick has passed since the key, so its byte is still queued and the reset drops it. The
    // interface is not reset and tells no new state.
    k.keyboard.reset();
    EXPECT_EQ(k.keyboard->scanCodeSet(), 2u);
    EXPECT_EQ(k.keyboard->queuedBytes(), 0u);
    k.down(30);
    EXPECT_EQ(k.receive(), Bytes{0x45}) << "the interface's Idle from before the reset still holds";
}

TEST(PS2Keyboard, TheDebugTargetHasOnlyTheExtendedFeaturesRegister)
{
    Keyboard k;
    uint32_t count = 0;
    vadedi::VESKRegGroup_t groups[4];
    ASSERT_EQ(k.keyboard->getDebugTarget()->VESKRegGetGroups(0, 4, &count, groups), vadedi::VESK_STATUS_OK);
    // Summing over the groups keeps the check independent of how the registers are grouped.
    uint32_t registers = 0;
    for (uint32_t group = 0; group < count; ++group)
        registers += groups[group].numRegsInGroup;
    EXPECT_EQ(registers, 1u);
}

// A host command written through the debugger, then 3 us of running: the identification
// waits in the interface.
TEST(PS2Keyboard, ADebugWriteOfACommandIsAnsweredLikeABusWrite)
{
    Keyboard k;
    const uint64_t command = 0xF2;
    EXPECT_EQ(k.kmi->debug_write(Kmi::KMIDATA, &command, true), 0);
    k.scheduler.runFor(3000000);
    // 3000000 / 31250 = 96 ticks, enough for the fetch at 64. AB is held and 83 waits behind it;
    // AB has five ones, so the parity bit is clear and the status is 0x53.
    EXPECT_EQ(k.bus.read32(Kmi::KMISTAT), 0x53u);
    EXPECT_EQ(k.bus.read32(Kmi::KMIDATA), 0xABu);
}

}  // namespace
