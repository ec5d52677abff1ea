// The keyboard/mouse interface built through its factory, with a framework bus master on
// its register block, a PS/2 device end that logs the line states it is told and calls
// getData and putData, and its interrupt line: reset values, control and line states,
// both transfer directions with their interrupts, access shapes and the debug view.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Storage/KEMBO_KMI.h"
#include "Platform/Generated/Protocols/PS2Data_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::TestScheduler;
using Kmi = Component__KEMBO_KMI;

// Plays the device: tests call getData and putData on the port directly, while the states the
// interface tells come back through the binding into the log.
struct DeviceEnd
{
    // The binding keeps a pointer to this object, so a bound DeviceEnd must not be copied or
    // moved; as a member of Interface it stays in place.
    DeviceEnd() { port.setClockData.addBinding(fab::memberBinding(this, &DeviceEnd::setClockData)); }
    void setClockData(ps2clockdata_state state) { states.push_back(state); }
    // The states told since the last take.
    std::vector<ps2clockdata_state> take()
    {
        // Swapping with an empty vector hands out the log and clears it in one step, so a state is
        // reported by one take only.
        std::vector<ps2clockdata_state> taken;
        taken.swap(states);
        return taken;
    }
    PS2Data_63 port;
    std::vector<ps2clockdata_state> states;
};

// Unlike the device log this one is not emptied by looking at it: expectations list the history
// since construction, such as {true, false, true}, unless a test clears it.
struct InterruptLine
{
    InterruptLine() { port.setValue.addBinding(fab::memberBinding(this, &InterruptLine::set)); }
    void set(fab::Signal::State state) { levels.push_back(state == fab::Signal::Set); }
    Signal_63 port;
    std::vector<bool> levels;
};

using States = std::vector<ps2clockdata_state>;
using Levels = std::vector<bool>;

struct Interface
{
    // The ports are connected before start() because the reset already tells a state: the first
    // test finds that Idle in the log.
    Interface()
    {
        kmi->findPort("ps2device").connectTo(device.port, fab::EdgeLabelPtr());
        kmi->findPort("intr").connectTo(line.port, fab::EdgeLabelPtr());
        kmi.start();
    }
    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(offset, value); }
    uint64_t debugRead(uint32_t id)
    {
        uint64_t value = 0;
        // A failed call marks the test as failed but lets it go on; the result is then 0 unless
        // the call filled it in.
        EXPECT_EQ(kmi->debug_read(id, &value, true), 0);
        return value;
    }

    // Members are destroyed in reverse order, so the scheduler and both port ends outlive the
    // component that uses them. The bus comes last because its initializer already asks the
    // component for its port.
    TestScheduler scheduler;
    DeviceEnd device;
    InterruptLine line;
    BuiltComponent<Kmi> kmi{KEMBO_KMI_GetFactory, scheduler, "kmi"};
    register_test::BusMaster bus{kmi->findPort("pvbus")};
};

TEST(KEMBO_KMI, AfterResetTheTransmitterIsEmptyTheLinesReleasedAndNothingIsPending)
{
    Interface kmi;
    EXPECT_EQ(kmi.device.take(), States{Idle}) << "reset releases the lines";
    // 0x47 is bit 6 (transmit empty), bit 2 (parity) and bits 1:0 (lines). Parity is odd: 0x00 has
    // no one bits, so the parity bit is 1.
    EXPECT_EQ(kmi.read(Kmi::KMISTAT), 0x47u) << "transmit empty, both lines high, parity of 0x00";
    EXPECT_EQ(kmi.read(Kmi::KMIIR), 0u);
    EXPECT_EQ(kmi.read(Kmi::KMICR), 0u);
    EXPECT_EQ(kmi.read(Kmi::KMIDATA), 0u);
    EXPECT_TRUE(kmi.device.states.empty()) << "an empty receive register is read without effect";
    EXPECT_TRUE(kmi.line.levels.empty());
    EXPECT_EQ(kmi.read(0x014), 0u) << "an unlisted offset";
    EXPECT_EQ(kmi.read(0xFF0), 0x0Du);
}

TEST(KEMBO_KMI, ControlForcesTheLinesOrReportsWhatIsPending)
{
    struct Case
    {
        uint32_t control;
        uint32_t lineBits;  // KMISTAT bits 1:0
        ps2clockdata_state reported;
    };
    // Control bit 0 pulls the clock low and clears status bit 1; control bit 1 pulls data low and
    // clears status bit 0. With both set, 0x03, the status shows both lines low but the device is
    // told DataLow: data takes precedence.
    const Case cases[] = {
        {0x01, 0x1, ClockLow},
        {0x02, 0x2, DataLow},
        {0x03, 0x0, DataLow},
        {0x00, 0x3, Idle},
        {0xE4, 0x3, Idle},  // bits without effect are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("KMICR 0x" + std::to_string(c.control));
        // A new interface for each case keeps an earlier control value out of the next one; the
        // take() after it drops the Idle of the reset.
        Interface kmi;
        kmi.device.take();
        kmi.write(Kmi::KMICR, c.control);
        EXPECT_EQ(kmi.device.take(), States{c.reported});
        EXPECT_EQ(kmi.read(Kmi::KMISTAT) & 0x3u, c.lineBits);
        EXPECT_EQ(kmi.read(Kmi::KMICR), c.control);
    }

    Interface kmi;
    kmi.write(Kmi::KMIDATA, 0x5A);
    // The data write has told DataLow itself, so it is dropped here; the state expected below then
    // comes from the control write alone.
    kmi.device.take();
    kmi.write(Kmi::KMICR, 0x00);
    EXPECT_EQ(kmi.device.take(), States{DataLow}) << "a byte is pending";
    EXPECT_EQ(kmi.device.port.getData(), 0x5A);
    // The getData before this emptied the transmitter, so only the full receive register is left
    // to decide the state, and that gives ClockLow.
    kmi.device.port.putData(0x11);
    kmi.device.take();
    kmi.write(Kmi::KMICR, 0x00);
    EXPECT_EQ(kmi.device.take(), States{ClockLow}) << "the receive register is full";

    // Data forced low with nothing pending: the device fetches the previous byte, and no
    // transmit interrupt follows.
    kmi.write(Kmi::KMICR, 0x0A);
    // 0x0A sets the transmit interrupt enable (bit 3) as well as data low (bit 1). Enabling it
    // with an empty transmitter raises the line at once, so that level is dropped before the fetch
    // is checked.
    kmi.line.levels.clear();
    EXPECT_EQ(kmi.device.port.getData(), 0x5A);
    EXPECT_TRUE(kmi.line.levels.empty());
}

TEST(KEMBO_KMI, HostToDeviceWithTheTransmitInterrupt)
{
    Interface kmi;
    kmi.write(Kmi::KMICR, 0x08);
    EXPECT_EQ(kmi.line.levels, Levels{true}) << "the transmitter is empty since reset";
    EXPECT_EQ(kmi.read(Kmi::KMIIR), 0x02u);
    kmi.device.take();

    // An aligned 2-byte write is accepted, and its low byte is the one the device fetches later.
    // Filling the transmitter also withdraws the interrupt.
    EXPECT_EQ(kmi.bus.write(Kmi::KMIDATA, 0x00AB, 2), pv::Tx_Result::OK);
    EXPECT_EQ(kmi.line.levels, (Levels{true, false}));
    EXPECT_EQ(kmi.device.take(), States{DataLow});
    EXPECT_EQ(kmi.read(Kmi::KMISTAT) & 0x60u, 0x20u) << "transmit busy";
    EXPECT_EQ(kmi.read(Kmi::KMIIR), 0u);

    // The device's fetch is what completes the transfer: it releases the lines, marks the
    // transmitter empty and raises the interrupt a second time.
    EXPECT_EQ(kmi.device.port.getData(), 0xAB);
    EXPECT_EQ(kmi.device.take(), States{Idle});
    EXPECT_EQ(kmi.line.levels, (Levels{true, false, true}));
    EXPECT_EQ(kmi.read(Kmi::KMISTAT) & 0x60u, 0x40u) << "transmit empty";

    kmi.write(Kmi::KMIDATA, 0x01);
    kmi.write(Kmi::KMIDATA, 0x02);
    EXPECT_EQ(kmi.device.port.getData(), 0x02) << "a second write replaces the pending byte";
}

TEST(KEMBO_KMI, DeviceToHostWithTheReceiveInterruptParityAndALostSecondByte)
{
    Interface kmi;
    kmi.write(Kmi::KMICR, 0x10);
    kmi.device.take();
    kmi.device.port.putData(0x01);
    // ClockLow holds the device off for as long as the received byte is unread.
    EXPECT_EQ(kmi.device.take(), States{ClockLow});
    EXPECT_EQ(kmi.line.levels, Levels{true});
    EXPECT_EQ(kmi.read(Kmi::KMIIR), 0x01u);
    // 0x53 is transmit empty (0x40), receive full (0x10) and both lines high (0x3). 0x01 already
    // has an odd number of ones, so bit 2 stays clear.
    EXPECT_EQ(kmi.read(Kmi::KMISTAT), 0x53u) << "receive full, parity bit 0 for 0x01";

    // The register is still full, so this byte is dropped. The device is told ClockLow once more,
    // but the interrupt line, already raised, gets no second call.
    kmi.device.port.putData(0x02);
    EXPECT_EQ(kmi.device.take(), States{ClockLow});
    EXPECT_EQ(kmi.debugRead(Kmi::KMIDATA), 0x01u);
    EXPECT_EQ(kmi.read(Kmi::KMISTAT) & 0x10u, 0x10u) << "a debug read consumes nothing";
    EXPECT_EQ(kmi.line.levels, Levels{true});

    // A bus read, unlike the debug read above, empties the register: it releases the lines and
    // withdraws the interrupt. The repeated read below returns the old byte and tells the device
    // nothing.
    EXPECT_EQ(kmi.read(Kmi::KMIDATA), 0x01u) << "the second byte was lost";
    EXPECT_EQ(kmi.device.take(), States{Idle});
    EXPECT_EQ(kmi.line.levels, (Levels{true, false}));
    EXPECT_EQ(kmi.read(Kmi::KMIDATA), 0x01u) << "the byte stays after it was read";
    EXPECT_TRUE(kmi.device.states.empty());

    kmi.device.port.putData(0x03);
    // 0x03 has two ones, so the parity bit joins the 0x53 seen earlier: 0x53 + 0x04 = 0x57.
    EXPECT_EQ(kmi.read(Kmi::KMISTAT), 0x57u) << "parity bit 1 for 0x03";
}

TEST(KEMBO_KMI, AccessShapesAndRegistersThatIgnoreWrites)
{
    Interface kmi;
    uint64_t value = 0;
    // Writes have to start at the register's own offset and be no wider than it: a byte at +1, a
    // halfword at +2 and an 8-byte write are refused. Reads are looser, as the byte read at +1
    // further down shows.
    EXPECT_EQ(kmi.bus.write(Kmi::KMIDATA + 1, 0xAB, 1), pv::Tx_Result::ABORT);
    EXPECT_EQ(kmi.bus.write(Kmi::KMICR + 2, 0x3, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(kmi.bus.write(Kmi::KMICR, 0x3, 8), pv::Tx_Result::ABORT);
    EXPECT_EQ(kmi.read(Kmi::KMISTAT), 0x47u) << "no aborted write took effect";
    EXPECT_EQ(kmi.bus.read(Kmi::KMIDATA + 1, value, 2), pv::Tx_Result::ABORT) << "misaligned";
    EXPECT_EQ(kmi.bus.read(Kmi::KMICR, value, 8), pv::Tx_Result::ABORT);

    kmi.device.port.putData(0x9C);
    EXPECT_EQ(kmi.bus.read(Kmi::KMIDATA + 1, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0u) << "the upper bytes of KMIDATA";
    EXPECT_EQ(kmi.read(Kmi::KMISTAT) & 0x10u, 0u) << "yet the read consumed the byte";
    EXPECT_EQ(kmi.bus.read(Kmi::KMIDATA, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x9Cu);

    // Only the low byte of a 1-byte write counts, so 0x1FF is stored as 0xFF. KMICLKDIV keeps four
    // bits: 0x1F becomes 0x0F.
    EXPECT_EQ(kmi.bus.write(Kmi::KMICR, 0x1FF, 1), pv::Tx_Result::OK);
    EXPECT_EQ(kmi.read(Kmi::KMICR), 0xFFu);
    kmi.write(Kmi::KMICLKDIV, 0x1F);
    EXPECT_EQ(kmi.read(Kmi::KMICLKDIV), 0x0Fu);

    const uint32_t ignored[] = {Kmi::KMISTAT, Kmi::KMIIR, 0xFE0, 0xFFC, 0x800};
    for (const uint32_t offset : ignored) {
        // The value is compared with what was read just before, so the check needs no fixed
        // contents for these offsets.
        const uint32_t before = kmi.read(offset);
        kmi.write(offset, 0xFF);
        EXPECT_EQ(kmi.read(offset), before) << std::hex << offset;
    }
}

TEST(KEMBO_KMI, ResetWithdrawsARaisedInterruptAndEmptiesTheRegisters)
{
    Interface kmi;
    // Both enables are set. The empty transmitter raises the line here, and the byte put next adds
    // a second reason but no second call, as one line serves both.
    kmi.write(Kmi::KMICR, 0x18);
    kmi.device.port.putData(0x42);
    kmi.write(Kmi::KMICLKDIV, 0x5);
    ASSERT_EQ(kmi.line.levels, Levels{true});
    kmi.device.take();
    kmi.kmi.reset();
    // The line drops and stays down although the transmitter is empty after a reset, because the
    // enables in KMICR were cleared too.
    EXPECT_EQ(kmi.line.levels, (Levels{true, false}));
    EXPECT_EQ(kmi.device.take(), States{Idle});
    EXPECT_EQ(kmi.read(Kmi::KMISTAT), 0x47u);
    EXPECT_EQ(kmi.read(Kmi::KMIDATA), 0u);
    EXPECT_EQ(kmi.read(Kmi::KMICLKDIV), 0u);
    EXPECT_EQ(kmi.read(Kmi::KMICR), 0u);
}

TEST(KEMBO_KMI, TheDebugViewListsTheRegistersByOffsetAndItsWritesAreBusWrites)
{
    Interface kmi;
    fab::VESKBase& target = *kmi.kmi->getDebugTarget();
    uint32_t count = 0;
    vadedi::VESKRegGroup_t groups[4];
    // The last argument but two is the room in the array; the count that comes back tells how many
    // entries were filled.
    ASSERT_EQ(target.VESKRegGetGroups(0, 4, &count, groups), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(groups[0].name, "Default");
    EXPECT_EQ(groups[0].numRegsInGroup + groups[1].numRegsInGroup, 14u);
    vadedi::VESKRegInfo_t registers[13];
    ASSERT_EQ(target.VESKRegGetMap(groups[0].groupID, 0, 13, &count, registers), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 13u);
    EXPECT_STREQ(registers[2].name, "KMIDATA");
    EXPECT_STREQ(registers[12].name, "KMITvikID3");

    vadedi::VESKReg_t reg{};
    uint32_t done = 0;
    reg.regNumber = registers[12].regNumber;
    ASSERT_EQ(target.VESKRegRead(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    // Only the lowest byte is compared with the whole register, which works because this register
    // reads below 0x100.
    EXPECT_EQ(reg.bytes[0], kmi.read(0xFFC)) << "the register at its offset";

    kmi.device.take();
    reg = vadedi::VESKReg_t{};
    reg.regNumber = registers[2].regNumber;
    const uint64_t written = 0xF2;
    // Copies the value in host byte order into the buffer cleared above; on a little-endian host
    // 0xF2 lands in bytes[0].
    std::memcpy(reg.bytes, &written, sizeof written);
    EXPECT_EQ(target.VESKRegWrite(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(kmi.device.take(), States{DataLow});
    EXPECT_EQ(kmi.device.port.getData(), 0xF2);
    // The device has fetched the byte, so the status is back at its reset value; parity follows
    // the receive register, which is still 0x00.
    EXPECT_EQ(kmi.debugRead(Kmi::KMISTAT), 0x47u);
    EXPECT_EQ(kmi.debugRead(0xFE0), kmi.read(0xFE0));
}

}  // namespace
