/*
 * Checks the virtio core through its MMIO register window, its debug target and its PCI variant,
 * with a small test device standing where a real card's device would be. A case writes registers
 * over the bus in the order a guest driver would, then compares what the registers read back, what
 * was printed and what the device's own fields hold. Tables whose rows change device state build a
 * new rig for each row, so no accepted feature, queue size or pending interrupt carries over.
 * Refusals show up in two ways: an ABORT on the bus, or an OK with a printed message and unchanged
 * state.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Bus/TestDownstream.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "networking/VirtioRig.h"

namespace {

using namespace virtio_test;
using virtio_v1::featureMask;

// This is bit 32, so a driver accepts it as bit 0 of the upper half: selector 1, value 1.
const uint64_t Version1 = featureMask(virtio_v1::F_VERSION_1);

TEST(VirtioTransport, IdentificationRegistersFollowTheLayout)
{
    struct Case
    {
        const char* transport;
        uint32_t version;
        uint32_t layoutOnly;  // served only in this layout
        uint32_t otherOnly;   // refused in this layout
    } const cases[] = {
        {"modern", 2, QueueReady, QueuePFN},
        {"", 2, ConfigGeneration, QueueAlign},
        {"LEGACY", 1, QueuePFN, QueueReady},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport);
        // The empty name stands for a rig without any parameters. It still has to identify itself,
        // and with the modern layout, so the identification registers depend neither on "enabled"
        // nor on a given transport. The upper-case "LEGACY" row shows that the name's case does
        // not matter.
        VirtioRig rig(c.transport[0] ? enabledParams(c.transport) : halvane_test::paramsOf({}));
        EXPECT_EQ(rig.read(MagicValue), 0x74726976u);
        EXPECT_EQ(rig.read(Version), c.version);
        EXPECT_EQ(rig.read(DeviceID), 1u);
        EXPECT_EQ(rig.read(VendorID), 0x76525456u);
        EXPECT_EQ(rig.tryRead(c.layoutOnly), pv::Tx_Result::OK);
        EXPECT_EQ(rig.tryRead(c.otherOnly), pv::Tx_Result::ABORT);
    }
}

TEST(VirtioTransport, OnlyAlignedWordAccessesReachTheRegisters)
{
    VirtioRig rig;
    // The first three rows use a valid offset, so the width alone causes the refusal. Then come an
    // unaligned offset and one without a register, and the remaining rows are registers that take
    // writes but refuse reads.
    const struct
    {
        uint32_t offset;
        uint32_t bytes;
    } refused[] = {{MagicValue, 2}, {MagicValue, 1}, {MagicValue, 8}, {0x002, 4}, {0x0F0, 4},
                   {DeviceFeaturesSel, 4}, {QueueSel, 4}, {QueueNotify, 4}, {InterruptACK, 4}, {QueueNum, 4}};
    for (const auto& access : refused)
        EXPECT_EQ(rig.tryRead(access.offset, access.bytes), pv::Tx_Result::ABORT) << std::hex << access.offset;
    EXPECT_EQ(rig.bus->write(MagicValue, 1), pv::Tx_Result::ABORT);
    EXPECT_EQ(rig.bus->write(InterruptStatus, 1), pv::Tx_Result::ABORT);
}

TEST(VirtioTransport, ConfigurationAccessesMustFitTheConfigurationSpace)
{
    VirtioRig rig;
    uint64_t value = 0;
    // The test device has 12 configuration bytes. Four bytes from 0xA would end at 14 and are
    // refused, while two bytes end exactly at 12 and pass. They hold 11 and 12, which read
    // little-endian as 0x0C0B.
    EXPECT_EQ(rig.bus->read(Config + 0xA, value, 4), pv::Tx_Result::ABORT);
    EXPECT_EQ(rig.bus->read(Config + 0xA, value, 2), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x0C0Bu);
    EXPECT_EQ(rig.bus->read(Config + 8, value, 8), pv::Tx_Result::ABORT);
    EXPECT_EQ(rig.bus->read(Config, value, 4), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x04030201u);
    // A refused write still answers OK and changes nothing.
    const std::string out = halvane_test::printed([&] { EXPECT_EQ(rig.bus->write(Config + 9, 0xFF, 1), pv::Tx_Result::OK); });
    EXPECT_NE(out.find("WARNING: board.virtio: Denied the write to config space @9"), std::string::npos) << out;
    EXPECT_EQ(rig.device->config[9], 10u);
}

TEST(VirtioTransport, QueueSizesArePowersOfTwoUpTo1024)
{
    // 2048 is a power of two, so it reaches the limit check, which 1000 does not get to. Zero is
    // accepted silently. The refused rows expect 0 because a fresh queue has no size and the
    // refused write leaves it that way.
    struct Case
    {
        uint32_t size;
        const char* warning;
        uint32_t stored;
    } const cases[] = {
        {1000, "Queue's size is not power of 2", 0},
        {2048, "Queue's size exceeds the maximum limit", 0},
        {1024, nullptr, 1024},
        {0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        VirtioRig rig;
        rig.write(QueueSel, 1);
        const std::string out = halvane_test::printed([&] { rig.write(QueueNum, c.size); });
        if (c.warning) {
            EXPECT_NE(out.find(std::string("WARNING: board.virtio: ") + c.warning), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(rig.mmio->getCurrQueueSize(), c.stored);
    }
}

TEST(VirtioTransport, QueueSelectionNeedsAnExistingQueueAndAnEnabledDevice)
{
    // On a disabled device the selection does not take hold: the maximum reads 0, and the later
    // size and ready writes leave tx, which is queue 1, not set up. Status is still stored, so a
    // driver can talk to the device without getting a queue.
    VirtioRig disabled(halvane_test::paramsOf({}));
    disabled.write(QueueSel, 1);
    EXPECT_EQ(disabled.read(QueueNumMax), 0u);
    disabled.write(QueueNum, 8);
    disabled.write(QueueReady, 1);
    EXPECT_EQ(disabled.device->tx.state, VirtQueue::NotSetUp);
    disabled.write(Status, 1);
    EXPECT_EQ(disabled.read(Status), 1u);

    VirtioRig enabled;
    enabled.write(QueueSel, 5);
    EXPECT_EQ(enabled.read(QueueNumMax), 0u);
    enabled.write(QueueSel, 1);
    EXPECT_EQ(enabled.read(QueueNumMax), 1024u);
    enabled.write(DeviceFeaturesSel, 1);
    // Only halves 0 and 1 exist. Selector 2 is dropped and the earlier 1 stays, rather than
    // falling back to 0.
    enabled.write(DeviceFeaturesSel, 2);
    EXPECT_EQ(enabled.mmio->deviceFeaturesSel, 1u);
}

TEST(VirtioTransport, GuestMemoryAccessesAreSplitAtPages)
{
    bus_test::TestDownstream downstream;
    std::vector<uint64_t> sizes;
    // Width times beat count is the byte length of one transaction, so the vector lists how a
    // single readMemory call was cut up.
    downstream.duringAccess = [&](pv::Payload& payload) { sizes.push_back(payload.getByteWidth() * payload.beatCount); };
    VirtioRig rig(enabledParams(), 0, &downstream.port);
    std::vector<uint8_t> bytes(0x2000);
    EXPECT_TRUE(rig.device->readMemory(0x1FF0, bytes.data(), 0x2000));
    // From 0x1FF0 there are 0x10 bytes to the page end at 0x2000, then one whole page of 0x1000,
    // and 0x2000 - 0x1010 = 0xFF0 bytes remain for the last page.
    EXPECT_EQ(sizes, (std::vector<uint64_t>{0x10, 0x1000, 0xFF0}));
    EXPECT_EQ(bytes[0], downstream.memory()[0x1FF0]);
    EXPECT_EQ(downstream.lastAttributes.masterID, 0xFFFFFFFFu);
    EXPECT_EQ(downstream.lastAttributes.attributeWord & 0xFFF, 0x9BBu);
}

TEST(VirtioTransport, StatusWritesFollowTheDriverUntilAReset)
{
    // The values combine 1, 2, DRIVER_OK 4, FEATURES_OK 8 and FAILED 0x80. Writing 0x03 over 0x0F
    // leaves 0x0F because the two OK bits stick, but 0x83 drops them and reads back as written.
    struct Case
    {
        const char* name;
        std::vector<uint32_t> writes;
        uint32_t status;
    } const cases[] = {
        {"driver cannot clear FEATURES_OK and DRIVER_OK", {0x01, 0x03, 0x0B, 0x0F, 0x03}, 0x0F},
        {"FAILED clears FEATURES_OK and DRIVER_OK", {0x01, 0x03, 0x0B, 0x0F, 0x83}, 0x83},
        {"a reset clears everything", {0x01, 0x03, 0x0B, 0x0F, 0x00}, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtioRig rig;
        // Version 1 must be accepted before the loop reaches 0x0B. Without it the modern transport
        // refuses FEATURES_OK, and the rows would end with other values than the ones listed.
        rig.write(DriverFeaturesSel, 1);
        rig.write(DriverFeatures, 1);
        for (uint32_t value : c.writes)
            rig.write(Status, value);
        EXPECT_EQ(rig.read(Status), c.status);
    }
}

TEST(VirtioTransport, AModernDriverWithoutVersion1NeverGoesLive)
{
    VirtioRig rig;
    // Accepting no features makes the 0x0B write at the end of negotiate fail, so Status stays at
    // 0x03. The queue can still be set up afterwards. driverOk writes 0x0F, which asks for
    // FEATURES_OK again and fails the same check, so the device is not prepared and tx stays at
    // SetUp.
    const std::string out = halvane_test::printed([&] { rig.negotiate(0); });
    rig.setupModernQueue(1, 8, 0x1000, 0x2000, 0x3000);
    EXPECT_NE(out.find("ERROR: board.virtio: F_VERSION_1 feature should be specified for modern transport"),
              std::string::npos)
        << out;
    EXPECT_EQ(rig.read(Status), 0x03u);
    EXPECT_NE(halvane_test::printed([&] { rig.driverOk(); }).find("F_VERSION_1"), std::string::npos);
    EXPECT_FALSE(rig.device->prepared);
    EXPECT_EQ(rig.device->tx.state, VirtQueue::SetUp);

    // Accepted features are final once FEATURES_OK holds.
    VirtioRig accepted;
    accepted.negotiate(Version1);
    const std::string again = halvane_test::printed([&] { accepted.write(DriverFeatures, 1); });
    EXPECT_NE(again.find("Set features more than once, ignored"), std::string::npos) << again;
}

TEST(VirtioTransport, DeviceFeaturesOfferTheTransportBitsAndVersion1OnlyWhenModern)
{
    struct Case
    {
        const char* transport;
        uint32_t high;
    } const cases[] = {{"modern", 1}, {"legacy", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport);
        // The device offers 0x18023 and bit 28. The value read, 0x39018023, also has bits 24, 27
        // and 29, which are not in the offer and so come from the core. In the upper half, bit 32
        // reads as 1 and appears for the modern transport alone.
        VirtioRig rig(enabledParams(c.transport), 0x18023 | featureMask(virtio_v1::F_RING_INDIRECT_DESC));
        EXPECT_EQ(rig.read(DeviceFeatures), 0x39018023u);
        rig.write(DeviceFeaturesSel, 1);
        EXPECT_EQ(rig.read(DeviceFeatures), c.high);
    }
}

TEST(VirtioTransport, LegacyFeaturesAreCheckedAtTheLowHalfAndHighBitsWarn)
{
    // Bit 33 is offered so that the upper half has something to accept. Of the 0xFFFFFFFF written
    // there, only offered bits count, and bit 33 is bit 1 of that half, hence the 0x00000002 in
    // the warning.
    VirtioRig rig(enabledParams("legacy"), featureMask(33) | 0x3);
    rig.write(DriverFeaturesSel, 1);
    const std::string out = halvane_test::printed([&] { rig.write(DriverFeatures, 0xFFFFFFFF); });
    EXPECT_NE(out.find("WARNING: board.virtio: Legacy device used high 32 feature bits 0x00000002"), std::string::npos)
        << out;
    rig.write(DriverFeaturesSel, 0);
    // No Status write takes part here: the first write to the low half runs the check and makes
    // the features final. The following 0x3 is therefore ignored although both bits are offered.
    // The upper half has to be written before this point.
    rig.write(DriverFeatures, 0x1);
    rig.write(DriverFeatures, 0x3);
    EXPECT_EQ(rig.device->acceptedFeatures & 0xFFFFFFFF, 0x1u);
    EXPECT_EQ(rig.device->featuresCheck, 1);
}

TEST(VirtioTransport, InterruptsAreAcknowledgedBitByBitAndClearedByAReset)
{
    VirtioRig rig;
    // A configuration change raises the queue bit 1 as well as the configuration bit 2, so the
    // status reads 3.
    rig.device->notifyConfigChange();
    EXPECT_EQ(rig.read(InterruptStatus), 3u);
    EXPECT_TRUE(rig.intr.set());
    // Both bits set: only the generation moves.
    rig.device->notifyConfigChange();
    EXPECT_EQ(rig.intr.levels.size(), 1u);
    EXPECT_EQ(rig.read(ConfigGeneration), 2u);

    // 0x5 holds the queue bit and the unknown bit 4. The known part is still acknowledged, 3
    // becoming 2, and the line stays up as long as the configuration bit is pending.
    const std::string out = halvane_test::printed([&] { rig.write(InterruptACK, 0x5); });
    EXPECT_NE(out.find("Ignore ACK bits other than QUEUE and CONFIG"), std::string::npos) << out;
    EXPECT_EQ(rig.read(InterruptStatus), 2u);
    EXPECT_NE(halvane_test::printed([&] { rig.write(InterruptACK, 0x4); }).find("Ignore ACK bits"), std::string::npos);
    EXPECT_EQ(rig.read(InterruptStatus), 2u);
    EXPECT_TRUE(rig.intr.set());
    rig.write(Status, 0);
    EXPECT_EQ(rig.read(InterruptStatus), 0u);
    EXPECT_TRUE(rig.intr.clear());
}

TEST(VirtioTransport, ConfigurationWritesMustFitAnEntry)
{
    struct Case
    {
        const char* name;
        uint32_t offset;
        uint32_t bytes;
        bool accepted;
    } const cases[] = {
        {"inside a partial entry", 8, 2, true},
        {"straddling the end of an entry", 9, 2, false},
        {"one byte of an exact entry", 1, 1, false},
        {"the whole exact entry", 0, 4, true},
        {"covered by no entry", 5, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtioRig rig;
        // The first entry covers bytes 8 and 9 and takes writes of any part of it. The second
        // covers bytes 0 to 3 and takes only a write of exactly that range. A 2-byte write at 9
        // would end at 11, past the first entry's end at 10.
        rig.device->addConfigEntry(8, 2, false, nullptr);
        rig.device->addConfigEntry(0, 4, true, nullptr);
        std::string out = halvane_test::printed([&] { rig.bus->write(Config + c.offset, 0xEEEE, c.bytes); });
        // No configuration byte starts as 0xEE, so finding it at the offset means the write went
        // through. The comparison with accepted checks both outcomes in one line.
        EXPECT_EQ(rig.device->config[c.offset] == 0xEE, c.accepted);
        EXPECT_EQ(out.find("Denied the write to config space @" + std::to_string(c.offset)) != std::string::npos,
                  !c.accepted)
            << out;
    }
}

TEST(VirtioTransport, RingFieldsAreByteSwappedUntilTheFirstReset)
{
    VirtioRig rig(enabledParams(), ~uint64_t(0));
    EXPECT_TRUE(rig.device->swapMode());
    EXPECT_EQ(rig.device->guest16(0x1234), 0x3412u);
    // Writing 0 to Status ends swap mode. A test that reads rings in native order has to reset
    // first, which the rig's negotiate does with its first write.
    rig.write(Status, 0);
    EXPECT_FALSE(rig.device->swapMode());
    EXPECT_EQ(rig.device->guest16(0x1234), 0x1234u);
}

TEST(VirtioTransport, AComponentResetKeepsTheGuestPageSizeAndClearsTheRest)
{
    VirtioRig rig(enabledParams("legacy"));
    rig.write(GuestPageSize, 0x10000);
    rig.write(QueueSel, 1);
    rig.write(QueueNotify, 7);
    // This reset arrives through the control port, not through the Status register. The page size
    // 0x10000 is 1 << 16, so the surviving shift is 16, while the queue selection and the last
    // notify value are dropped.
    rig.parent.reset(0);
    EXPECT_EQ(rig.mmio->pageShift, 16u);
    EXPECT_FALSE(rig.mmio->selectionValid);
    EXPECT_EQ(rig.mmio->lastQueueNotify, 0u);
}

TEST(VirtioTransport, TheDebugRegistersAreTheWindowsTableReadThroughItsDecode)
{
    VirtioRig rig;
    fab::TargetInfo info;
    rig.mmio->initDebugInterfaces(info, fab::Params());
    auto* target = static_cast<virtio_v1::VirtioMMIODeviceVESK*>(rig.mmio->getDebugTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getRegisterName(0), "MagicValue");
    // The bus refuses reads of QueueNotify, but the debug target returns the value last written.
    // Queue 1 has not been made ready, and neither this write nor the debug reads below lead to a
    // kick in the device.
    rig.write(QueueNotify, 1);
    uint32_t value = 0;
    EXPECT_EQ(target->readReg(QueueNotify, reinterpret_cast<unsigned char*>(&value), false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(target->readReg(QueuePFN, reinterpret_cast<unsigned char*>(&value), false),
              vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(rig.device->kicks, (std::vector<uint32_t>{}));

    // A debugger write has the bus write's full effect: Status 0 resets the device.
    rig.device->notifyConfigChange();
    value = 0;
    EXPECT_EQ(target->writeReg(Status, reinterpret_cast<unsigned char*>(&value), true), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(rig.read(InterruptStatus), 0u);
    EXPECT_FALSE(rig.device->swapMode());
    EXPECT_EQ(target->writeReg(MagicValue, reinterpret_cast<unsigned char*>(&value), true),
              vadedi::VESK_STATUS_GeneralError);
}

TEST(VirtioTransport, MessagesCarryTheNameWithoutItsFirstElement)
{
    // The name is cut after its first dot and the colon becomes a dot. A name without a dot has
    // nothing to cut and is kept whole.
    struct Case
    {
        const char* name;
        const char* prefix;
    } const cases[] = {{"top.board:virtio", "board.virtio: "}, {"virtio", "virtio: "}};
    for (const Case& c : cases) {
        virtio_v1::VirtioMMIO named(c.name, nullptr, fab::Params());
        std::ostringstream out;
        named.msgStream(out);
        EXPECT_EQ(out.str(), c.prefix);
    }
}

}  // namespace

namespace {

TEST(VirtioTransport, ThePciTransportSignalsOnItsLineOrPulsesAMessageVector)
{
    halvane_test::KernelScheduler scheduler;
    virtio_v1::VirtioPCI pci("top.board:pci", scheduler.context(), enabledParams());
    pci.setDevice(std::make_unique<TestDevice>(&pci, enabledParams(), 0));
    halvane_test::Line intr;
    halvane_test::Line vector0;
    EXPECT_TRUE(pci.findPort("intr") >> intr.port);
    EXPECT_TRUE(pci.findPort("msixintr", 0) >> vector0.port);
    fab::FABControlProtocol parent;
    EXPECT_TRUE(parent >> pci.findPort("$control"));
    parent.init();
    parent.reset(0);
    VirtioDevice& device = pci.getDevice();

    device.notifyQueueChange(1);
    EXPECT_TRUE(intr.set());
    device.ackInterrupt(1);
    EXPECT_TRUE(intr.clear());

    // A 1 on this port switches from the level line to message vectors. From here on intr must
    // stay still, which the final count of 2 levels, one set and one clear, confirms.
    fab::ValuePort64 info;
    EXPECT_TRUE(info >> pci.findPort("info_s"));
    info.setValue(1);
    EXPECT_TRUE(pci.messageInterrupts);
    device.notifyQueueChange(1);  // no vector given
    device.notifyQueueChange(7);  // no such queue
    EXPECT_TRUE(vector0.levels.empty());
    pci.queueVector = 0;
    device.notifyQueueChange(1);
    // A message is a pulse: Set and Clear come from one notification, without an acknowledgement.
    // The two earlier calls left no trace, since one had no vector and the other named a queue
    // that does not exist.
    EXPECT_EQ(vector0.levels, (std::vector<fab::Signal::State>{fab::Signal::Set, fab::Signal::Clear}));
    EXPECT_EQ(intr.levels.size(), 2u);
}

}  // namespace
