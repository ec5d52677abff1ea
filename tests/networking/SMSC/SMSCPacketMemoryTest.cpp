// The controller's packet memory, PHY and loopback through the guest's registers, with
// frames exchanged over a real link port: allocation and memory accounting, the receive
// layout, transmission with and without auto-release, interrupts, the management
// interface and the debugger's view of the registers.

#include <gtest/gtest.h>

#include "Components/networking/SMSC/SMSCPacketFIFO.h"
#include "Framework/Debug/VESKInterface.h"
#include "networking/ControllerRig.h"

namespace {

using controller_test::Bytes;
using controller_test::Controller;
using controller_test::frameOf;

// Bytes of the receive FIFO's head packet from `offset`, read one at a time.
Bytes rxPacketBytes(Controller& controller, unsigned offset, unsigned count)
{
    controller.selectBank(2);
    controller.write(6, 0xA000 | offset);  // receive area, read, no auto-increment
    Bytes bytes;
    // The pointer is set anew for each byte: offset 4 and count 2 write 0xA004, then 0xA005. The
    // packet stays at the head of the FIFO, so a later receive() still gets it.
    for (unsigned at = 0; at < count; ++at) {
        controller.write(6, 0xA000 | (offset + at));
        bytes.push_back(uint8_t(controller.read(8, 1)));
    }
    return bytes;
}

// The second round stores values one higher than the first, so an entry left over from the first
// round would not match. An empty FIFO shows 0xCCCCCCCC at its head, both when new and after
// Reset().
TEST(PacketFIFO, FillsWrapsAndKeepsOrder)
{
    SMSC_NS::PacketFIFO fifo;
    EXPECT_EQ(fifo.PeekHead(), 0xCCCCCCCCu);
    for (uint32_t round = 0; round < 2; ++round) {
        for (uint32_t n = 0; n < SMSC_NS::PacketFIFO::Depth; ++n) {
            EXPECT_FALSE(fifo.IsFull());
            fifo.AddTail(n + round);
        }
        EXPECT_TRUE(fifo.IsFull());
        for (uint32_t n = 0; n < SMSC_NS::PacketFIFO::Depth; ++n) {
            EXPECT_EQ(fifo.PeekHead(), n + round);
            fifo.RemoveHead();
        }
        EXPECT_TRUE(fifo.IsEmpty());
    }
    fifo.Reset();
    EXPECT_EQ(fifo.PeekHead(), 0xCCCCCCCCu);
}

TEST(SMSCPacketMemory, FourAllocationsFillEightKilobytes)
{
    Controller controller;
    controller.start();
    // Four packets of 2048 bytes use up the 8192, so the fifth attempt gets 0x80, the failure
    // mark, in place of a packet number.
    const uint32_t expectedNumbers[] = {0, 1, 2, 3, 0x80};
    for (uint32_t attempt = 0; attempt < 5; ++attempt) {
        controller.selectBank(0);
        // The upper byte counts free units of 2048 bytes: 4, 3, 2, 1, then 0 before the fifth
        // attempt.
        EXPECT_EQ(controller.read(8) >> 8, 4 - std::min(attempt, 4u)) << "free memory before " << attempt;
        controller.selectBank(2);
        controller.write(0, 0x20);
        EXPECT_EQ(controller.read(3, 1), expectedNumbers[attempt]);
        // The bit is expected after the failed fifth attempt too, so a guest has to look at the
        // number to tell success from failure.
        EXPECT_EQ(controller.read(12, 1) & 0x08, 0x08u) << "allocation done";
    }
    controller.selectBank(0);
    EXPECT_EQ(controller.read(8), 0x0004u);
    // Releasing packet 1 gives its number back first.
    controller.selectBank(2);
    controller.write(2, 1, 1);
    // 0xA0 releases the packet whose number was just written at offset 2, and 0x20 allocates
    // again. Packet 1 is the only free one, so its number must come back.
    controller.write(0, 0xA0);
    controller.write(0, 0x20);
    EXPECT_EQ(controller.read(3, 1), 1u);
    EXPECT_TRUE(controller.smsc->registerFile().packetMemory().SelfCheck());
}

TEST(SMSCPacketMemory, ReceivedFramesTakeTheReceiveLayout)
{
    // The count covers the 4 header bytes, the frame and the trailer. An even frame gets two
    // trailer bytes, 4 + 60 + 2 = 66; an odd one gets only a control byte, 4 + 61 + 1 = 66. Equal
    // counts are told apart by 0x1000 in the status and 0x20 in the control byte. 2042 bytes give
    // 2048, a full packet.
    struct Case
    {
        std::size_t length;
        uint16_t status;
        uint16_t count;
        Bytes trailer;  // the bytes after the frame
    } const cases[] = {
        {60, 0x0000, 66, {0x00, 0x40}},
        {61, 0x1000, 66, {0x60}},
        {2042, 0x0000, 2048, {0x00, 0x40}},
    };
    for (const Case& c : cases) {
        Controller controller(Controller::Settings{{"enabled", "true"}, {"cache_size", "131072"}});
        controller.start();
        const Bytes frame = frameOf(c.length, 7);
        controller.bridge.deliver(frame);
        const Bytes header = rxPacketBytes(controller, 0, 4);
        // Both header words lie low byte first: status 0x1000 reads 00 10 and count 66 reads 42
        // 00.
        EXPECT_EQ(header, (Bytes{uint8_t(c.status), uint8_t(c.status >> 8), uint8_t(c.count), uint8_t(c.count >> 8)}))
            << c.length;
        EXPECT_EQ(rxPacketBytes(controller, unsigned(4 + c.length), unsigned(c.trailer.size())), c.trailer) << c.length;
        // The reads above left the packet in the FIFO, so receive() must return the same frame and
        // status, now without header and trailer.
        const Controller::Received received = controller.receive();
        EXPECT_EQ(received.status, c.status);
        EXPECT_EQ(received.frame, frame) << c.length;
    }
}

TEST(SMSCPacketMemory, DeliveredFramesWaitInTheFifoUntilMemoryRunsOut)
{
    Controller controller;
    controller.start();
    controller.selectBank(2);
    controller.write(13, 0x01, 1);  // receive interrupt enabled
    // Eight pages stay in reserve for a transmission: 24 short frames fit in 32 pages.
    for (uint8_t n = 0; n < 25; ++n)
        controller.bridge.deliver(frameOf(60, n));
    EXPECT_TRUE(controller.intr.set());
    controller.selectBank(0);
    // 24 frames of one 256-byte page each use 6144 of the 8192 bytes; the remaining 2048 are one
    // unit.
    EXPECT_EQ(controller.read(8) >> 8, 1u);
    // Taking the oldest frame frees its page, which is what lets the frame seeded 99 in.
    EXPECT_EQ(controller.receive().frame, frameOf(60, 0));
    controller.bridge.deliver(frameOf(60, 99));
    // Too long for any packet: dropped whatever the room.
    controller.bridge.deliver(frameOf(2043));
    std::vector<Bytes> frames;
    // 0x80 at the head means an empty receive FIFO. Frame 0 is already taken, so the loop collects
    // frames 1 to 23 at indices 0 to 22, then the one seeded 99 at index 23.
    while (controller.rxFifoHead() != 0x80)
        frames.push_back(controller.receive().frame);
    ASSERT_EQ(frames.size(), 24u);
    EXPECT_EQ(frames[22], frameOf(60, 23));
    EXPECT_EQ(frames[23], frameOf(60, 99)) << "the 25th frame was lost, the next taken once room was freed";
    // The line drops once the FIFO is drained, with no separate acknowledgement of the receive
    // interrupt.
    EXPECT_TRUE(controller.intr.clear());
    EXPECT_TRUE(controller.smsc->registerFile().packetMemory().SelfCheck());
}

TEST(SMSCPacketMemory, TransmittedFramesReachTheLinkAndCompleteOrAreReleased)
{
    Controller controller;
    controller.start();
    controller.selectBank(0);
    controller.write(0, 0x0001);  // transmit enable
    const Bytes frame = frameOf(60, 3);
    const uint32_t first = controller.transmit(frame);
    ASSERT_EQ(controller.bridge.received.size(), 1u);
    EXPECT_EQ(controller.bridge.received[0], frame);
    controller.selectBank(2);
    EXPECT_EQ(controller.read(4, 1), first) << "the completion FIFO holds it";
    // Bit 0x02 reports a finished transmission and 0x04 an empty completion FIFO, so 0x02 alone
    // means one completion is waiting.
    EXPECT_EQ(controller.read(12, 1) & 0x06, 0x02u);

    controller.selectBank(1);
    // The register is read and written back with the one bit added, so its other settings survive.
    controller.write(12, 0x0800 | controller.read(12));  // auto-release
    controller.transmit(frameOf(1514, 1));
    EXPECT_EQ(controller.bridge.received.back(), frameOf(1514, 1));
    controller.selectBank(0);
    // The first packet keeps its 2048 bytes until it is released; the auto-released one has given
    // its memory back, leaving 3 of 4 units free.
    EXPECT_EQ(controller.read(8) >> 8, 3u) << "only the first packet is still allocated";

    // Acknowledging removes exactly one completion; 0x01 and 0x08 clear nothing.
    controller.selectBank(2);
    // 0x09 is 0x01 and 0x08 together; the completion must still be at the head afterwards.
    controller.write(12, 0x09, 1);
    EXPECT_EQ(controller.read(4, 1), first);
    controller.write(12, 0x02, 1);
    EXPECT_EQ(controller.read(4, 1), 0x80u);
    // With the only completion acknowledged, the two bits have swapped: nothing finished is
    // waiting and the FIFO is empty.
    EXPECT_EQ(controller.read(12, 1) & 0x06, 0x04u);
}

TEST(SMSCPacketMemory, InvalidByteCountsStillComplete)
{
    // Both counts are below the 6 bytes that header and trailer take by themselves, so they
    // describe no frame.
    for (uint32_t count : {0u, 3u}) {
        Controller controller;
        controller.start();
        controller.selectBank(0);
        controller.write(0, 0x0001);
        controller.selectBank(2);
        controller.write(0, 0x20);
        const uint32_t number = controller.read(3, 1);
        controller.write(2, number, 1);
        // Points at offset 2 of the packet, just past the status word, so that the next data write
        // sets the byte count.
        controller.write(6, 0x4002);
        controller.write(8, count);
        controller.write(0, 0xC0);
        EXPECT_TRUE(controller.bridge.received.empty()) << count;
        // Nothing goes out on the link, yet the packet still appears as completed, so a guest
        // waiting for it does not wait forever.
        EXPECT_EQ(controller.read(4, 1), number) << count;
        EXPECT_EQ(controller.read(12, 1) & 0x02, 0x02u) << count;
    }
}

TEST(SMSCPacketMemory, PendingFramesLeaveWhenTransmissionIsEnabled)
{
    Controller controller;
    controller.start();
    // Transmission is still disabled, so both packets stay queued.
    controller.transmit(frameOf(60, 1));
    controller.transmit(frameOf(60, 2));
    EXPECT_TRUE(controller.bridge.received.empty());
    controller.selectBank(0);
    // Setting the enable bit sends the queue within this write: both frames must be on the link,
    // in queue order, without a scheduler turn.
    controller.write(0, 0x0001, 1);
    EXPECT_EQ(controller.bridge.received, (std::vector<Bytes>{frameOf(60, 1), frameOf(60, 2)}));
}

// A frame from the link that arrives during loopback is dropped when its sender takes it
// back: ending loopback later reads nothing of it, and nothing of it reaches the FIFO.
TEST(SMSCPacketMemory, AFrameFromTheLinkDuringLoopbackIsDropped)
{
    Controller controller;
    controller.start();
    controller.selectBank(0);
    controller.write(0, 0x2000);  // TCR: loopback
    {
        // The inner scope ends the frame's storage before loopback is switched off, so a
        // controller that had kept a reference to it would then read dead memory.
        const Bytes gone = frameOf(60, 5);
        controller.bridge.deliver(gone);
    }
    controller.write(0, 0x0000);
    EXPECT_EQ(controller.rxFifoHead(), 0x80u) << "the receive FIFO is empty";
}

// Loopback by either switch: the frame comes back to the receive FIFO on the simulation
// thread's next turn, with no further guest action, and raises the masked interrupt.
TEST(SMSCPacketMemory, LoopedBackFramesReachTheReceiveFifo)
{
    struct Switch
    {
        const char* name;
        bool phy;
    } const switches[] = {{"TCR bit 13", false}, {"PHY register 0 bit 14", true}};
    for (const Switch& loop : switches) {
        Controller controller;
        controller.start();
        if (loop.phy)
            controller.smsc->registerFile().phy().WriteRegister(0, 0x4000);
        controller.selectBank(0);
        // Transmission is enabled either way; bit 13 is added only when the PHY is not the one
        // looping, so each switch is tested alone.
        controller.write(0, loop.phy ? 0x0001 : 0x2001);
        controller.selectBank(2);
        controller.write(13, 0x01, 1);
        const Bytes frame = frameOf(60, 5);
        controller.transmit(frame);
        // The frame must not arrive within the transmit call itself; it takes the scheduler turn
        // below.
        EXPECT_EQ(controller.rxFifoHead(), 0x80u) << loop.name;
        controller.scheduler.runFor(0);
        EXPECT_TRUE(controller.intr.set()) << loop.name;
        EXPECT_NE(controller.rxFifoHead(), 0x80u) << loop.name;
        const Controller::Received received = controller.receive();
        EXPECT_EQ(received.status, 0u);
        EXPECT_EQ(received.frame, frame) << loop.name;
        EXPECT_TRUE(controller.bridge.received.empty()) << loop.name;
    }
}

TEST(SMSCPacketMemory, SoftResetEndsThePhysLoopback)
{
    Controller controller;
    controller.start();
    controller.smsc->registerFile().phy().WriteRegister(0, 0x4000);
    controller.selectBank(0);
    // Byte 5 is the upper half of the register at offset 4, so 0x80 sets its bit 15, the soft
    // reset. Transmission is enabled only afterwards, and the frame reaching the link shows that
    // the PHY's loopback bit was cleared.
    controller.write(5, 0x80, 1);
    controller.write(0, 0x0001);
    controller.transmit(frameOf(60));
    EXPECT_EQ(controller.bridge.received.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// The management interface

struct Management
{
    // Selects bank 3 once for all later clocking. A test that selects another bank must select
    // bank 3 again before it uses this object further.
    explicit Management(Controller& controller) : controller(controller) { controller.selectBank(3); }
    // One bit clocked in; the data line the guest sees after the rising edge.
    unsigned clock(unsigned bit)
    {
        // The data bit is put out with the clock low and held while the clock goes high; bit 1 of
        // the register is then the line driven by the PHY.
        controller.write(8, bit, 1);
        controller.write(8, SMSC_NS::PHY::Clock | bit, 1);
        return controller.read(8, 1) >> 1 & 1;
    }
    void bits(uint32_t value, unsigned count)
    {
        // Highest bit first: bits(0x2, 2) clocks a 1, then a 0.
        for (unsigned at = count; at-- > 0;)
            clock(value >> at & 1);
    }
    void header(unsigned operation, unsigned phy, unsigned registerNumber)
    {
        // A preamble of 32 ones, the start pattern 01, the operation, and the two 5-bit addresses
        // make 46 bits.
        bits(0xFFFFFFFF, 32);
        bits(0x1, 2);
        bits(operation, 2);
        bits(phy, 5);
        bits(registerNumber, 5);
    }
    uint32_t readRegister(unsigned phy, unsigned registerNumber)
    {
        header(0x2, phy, registerNumber);
        // One turnaround bit passes before the data. The next clock returns the register's top bit
        // and the loop the other 15; a closing clock brings the frame to 46 + 1 + 16 + 1 = 64
        // bits, the length of a write frame.
        clock(0);
        uint32_t value = clock(0);
        for (unsigned bit = 0; bit < 15; ++bit)
            value = value << 1 | clock(0);
        clock(0);
        return value;
    }
    void writeRegister(unsigned registerNumber, uint16_t value)
    {
        header(0x1, 0, registerNumber);
        // In a write the sender drives the turnaround itself, as 1 then 0, and then the 16 data
        // bits.
        bits(0x2, 2);
        bits(value, 16);
    }
    Controller& controller;
};

TEST(SMSCPhy, ManagementFramesReadAndWriteItsRegisters)
{
    Controller controller;
    controller.start();
    Management mii(controller);
    EXPECT_EQ(mii.readRegister(0, 1), 0x782Du);
    EXPECT_EQ(mii.readRegister(0, 2), 0x0016u);
    EXPECT_EQ(mii.readRegister(1, 1), 0u) << "only PHY address 0 answers";
    EXPECT_EQ(mii.readRegister(0, 3), 0xF840u) << "and a new preamble starts the next frame";
    mii.writeRegister(0, 0x8000);
    // Read directly from the PHY, so this checks the write frame without depending on the read
    // frame.
    EXPECT_EQ(controller.smsc->registerFile().phy().ReadRegister(0), 0u) << "the reset bit always reads 0";
    mii.writeRegister(4, 0x1234);
    EXPECT_EQ(mii.readRegister(0, 4), 0x1234u);
    // 31 ones and a zero are no preamble.
    mii.bits(0xFFFFFFFE, 32);
    // The broken preamble must not leave the PHY out of step: the next full preamble starts a
    // normal frame.
    EXPECT_EQ(mii.readRegister(0, 1), 0x782Du);
}

TEST(SMSCPhy, LoopbackThroughTheManagementInterface)
{
    Controller controller;
    controller.start();
    Management mii(controller);
    mii.writeRegister(0, 0x4000);
    EXPECT_TRUE(controller.smsc->registerFile().phy().inLoopback());
    controller.selectBank(0);
    controller.write(0, 0x0001);
    controller.transmit(frameOf(60));
    // As with the direct register write, the frame comes back only on a scheduler turn.
    controller.scheduler.runFor(0);
    EXPECT_EQ(controller.receive().frame, frameOf(60));
    EXPECT_TRUE(controller.bridge.received.empty());
}

// ---------------------------------------------------------------------------------------
// The debugger's view

TEST(SMSCDebugTarget, ShowsFourBanksAndReadsWithoutSideEffects)
{
    Controller controller;
    controller.start();
    pl::VESKInterface& target = *controller.smsc->getDebugTarget();
    uint32_t count = 0;
    vadedi::VESKRegGroup_t groups[8];
    ASSERT_EQ(target.VESKRegGetGroups(0, 8, &count, groups), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 4u);
    const char* names[] = {"Bank0", "Bank1", "Bank2", "Bank3"};
    // The sizes fix the flat indices: the groups start at 0, 7, 15 and 24. Index 29 is thus the
    // sixth register of Bank3, and 21 and 22 are the seventh and eighth of Bank2.
    const uint32_t sizes[] = {7, 8, 9, 8};
    for (uint32_t group = 0; group < 4; ++group) {
        EXPECT_STREQ(groups[group].name, names[group]);
        EXPECT_EQ(groups[group].numRegsInGroup, sizes[group]) << names[group];
    }
    // Register indices follow the groups: REVISION is the 30th, INTERRUPT the 22nd.
    EXPECT_EQ(target.getRegisterName(29), "REVISION");
    uint64_t value = 0;
    EXPECT_EQ(target.RegisterRead(29, &value, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(value, 0x3391u);
    EXPECT_EQ(target.RegisterRead(21, &value, false), vadedi::VESK_STATUS_OK);
    // Only the bit for an empty transmit completion FIFO is set after start.
    EXPECT_EQ(value, 0x04u);
    // The reads above reached registers of banks 3 and 2 while bank 0 stayed selected.
    EXPECT_EQ(controller.smsc->registerFile().bank(), 0u);
    // With side effects: the bus access in the register's bank, the selected bank kept.
    const uint64_t mask = 0x01;
    EXPECT_EQ(target.RegisterWrite(22, &mask, true), vadedi::VESK_STATUS_OK);
    controller.selectBank(2);
    // A 16-bit read at 12 shows both neighbours: the mask 0x01 just written in the upper byte, the
    // interrupt status 0x04 in the lower.
    EXPECT_EQ(controller.read(12), 0x0104u);
    // Moves away from bank 2, so that the read of a bank 2 register below shows the selection
    // being restored.
    controller.selectBank(0);
    EXPECT_EQ(target.RegisterRead(22, &value, true), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(value, 0x01u);
    EXPECT_EQ(controller.smsc->registerFile().bank(), 0u);
}

TEST(SMSCDebugTarget, DisabledControllerShowsZeros)
{
    Controller controller(Controller::Settings{{"enabled", "false"}});
    controller.start();
    uint64_t value = 0x55;
    // The same index gives 0x3391 on an enabled controller. The read still succeeds here, and the
    // 0x55 put in beforehand must be overwritten with 0.
    EXPECT_EQ(controller.smsc->getDebugTarget()->RegisterRead(29, &value, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(value, 0u);
}

}  // namespace
