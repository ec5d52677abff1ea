/*
 * Builds a virtio MMIO component with a chosen device type, wires its window, bus master,
 * interrupt and control port, and offers the driver's half of the protocol on top. Register
 * traffic goes through the bus master into the window, while ring contents are placed straight
 * into RAM, from where the device fetches them through its own bus master. A test normally calls
 * negotiate, then setupModernQueue, then driverOk, and uses a guest queue to fill descriptors and
 * publish them. VirtioRig fixes the device type to a recording stub whose answers the test can
 * change through public fields.
 */
#pragma once

// A virtio MMIO component as the platform builds it, on the SystemC kernel's scheduler:
// its register window reached by a real bus master, its bus master on a real RAM (or on
// a recording downstream), its interrupt line recorded; and a small guest driver that
// lays out split virtqueues in that RAM.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/Virtio/VirtioDevice.h"
#include "Components/networking/Virtio/VirtioQueue.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Generated/RegisterBusMaster.h"
#include "networking/VirtioGuest.h"
#include "support/DeviceTestSupport.h"
#include "support/KernelScheduler.h"

namespace virtio_test {

using virtio_v1::VirtioDevice;
using VirtQueue = virtio_v1::VirtioDevice::VirtQueue;

constexpr uint64_t RamSize = 0x40000;

inline fab::Params enabledParams(const std::string& transport = "modern")
{
    return halvane_test::paramsOf({{"enabled", "true"}, {"transport", transport}});
}

// A device type of its own, so that the core is seen without the network device.
class TestClass : public VirtioDevice::Class
{
public:
    TestClass() : Class(1) {}
    void getBeFeaturesBits(BitInfoSet& set, bool) const override { set[0] = BitInfo{"T_F_ZERO", "Test bit"}; }
};

class TestDevice : public VirtioDevice
{
public:
    // The base class needs the device class before any member exists, which works because
    // deviceClassOfTest is static. The queues and the configuration array are registered in the
    // body, once the members are built.
    TestDevice(virtio_v1::VirtioComponent* component, const fab::Params& params, uint64_t offer)
        : VirtioDevice(component, deviceClassOfTest(), params), rx(*this, "rx"), tx(*this, "tx"), offer(offer)
    {
        // tx is queue 1 and rx is queue 0, so a test that writes 1 to QueueSel looks at tx
        // afterwards.
        addQueue(tx, 1);
        addQueue(rx, 0);
        // The core works on this array itself, so tests can see accepted and refused configuration
        // writes directly in config.
        setConfigSpace(config, sizeof config);
    }
    static const TestClass& deviceClassOfTest()
    {
        // One instance is built on first use and shared by all test devices, so the reference
        // given to the base class outlives each of them.
        static const TestClass instance;
        return instance;
    }

    void initDevice() override { setDeviceFeatures(offer, ~uint64_t(0)); }
    // Clearing acceptFeatures or acceptDriverOk lets a test play a device that turns the driver
    // down at that step.
    bool finalizeFeatures() override { return acceptFeatures; }
    bool prepareDevice() override { return acceptDriverOk; }
    void processQueueBuffer(uint32_t queue) override { kicks.push_back(queue); }
    void stopDevice() override { ++stops; }

    using VirtioDevice::addConfigEntry;

    VirtQueue rx;
    VirtQueue tx;
    uint64_t offer;
    uint8_t config[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    bool acceptFeatures = true;
    bool acceptDriverOk = true;
    std::vector<uint32_t> kicks;
    int stops = 0;
};

// A virtio MMIO component with a device of type D on the rig's bus and RAM.
template <class D>
class DeviceRig
{
public:
    using Maker = std::function<std::unique_ptr<D>(virtio_v1::VirtioComponent*, const fab::Params&)>;

    DeviceRig(const fab::Params& params, const Maker& make, fab::Port* downstream = nullptr,
              const std::string& name = "top.board:virtio")
    {
        mmio = std::make_unique<virtio_v1::VirtioMMIO>(name, scheduler.context(), params);
        // The device takes a pointer to its component, so the component comes first. The raw
        // pointer is taken before the move, since setDevice receives the ownership and created is
        // empty afterwards.
        std::unique_ptr<D> created = make(mmio.get(), params);
        device = created.get();
        mmio->setDevice(std::move(created));
        ram.reset(PVBusSlave_Create("ram", nullptr, RamSize, pv::ACCESS_64_BITS));
        EXPECT_TRUE(ramControl >> ram->getSlaveControlPort());
        // This opens the whole RAM as ordinary memory for reads and writes. Guest addresses used
        // by a test have to stay below RamSize.
        ramControl.setAccess(0, RamSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        EXPECT_TRUE(mmio->findPort("virtio_m") >> (downstream ? *downstream : ram->getBusPort()));
        EXPECT_TRUE(mmio->findPort("intr") >> intr.port);
        EXPECT_TRUE(parent >> mmio->findPort("$control"));
        // As a parent does: a child whose tree binds no configure is not configured.
        if (!parent.configure.empty())
            parent.configure(params);
        parent.init();
        bus = std::make_unique<register_test::BusMaster>(mmio->findPort("pvbus"));
    }
    ~DeviceRig()
    {
        // The order matters: the bus master is attached to the component's window, and the
        // component's own master is normally bound to the RAM. Left to reverse declaration order,
        // the RAM would be destroyed before the component.
        bus.reset();
        mmio.reset();
        ram.reset();
    }

    uint32_t read(uint32_t offset) { return bus->read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus->write32(offset, value); }
    // Returns the bus result and drops the value, for tests that ask whether an access is accepted
    // at all.
    pv::Tx_Result tryRead(uint32_t offset, uint32_t bytes = 4)
    {
        uint64_t value = 0;
        return bus->read(offset, value, bytes);
    }

    // Guest memory, page by page through the RAM's own storage.
    void poke(uint64_t address, const void* bytes, uint64_t length) { pokeGuest(ramControl, address, bytes, length); }
    void peek(uint64_t address, void* bytes, uint64_t length) { peekGuest(ramControl, address, bytes, length); }
    template <class T>
    void put(uint64_t address, T value)
    {
        poke(address, &value, sizeof value);
    }
    template <class T>
    T get(uint64_t address)
    {
        T value{};
        peek(address, &value, sizeof value);
        return value;
    }

    // The driver's side of negotiation: a reset, the features accepted, FEATURES_OK written.
    void negotiate(uint64_t features)
    {
        // The reset also ends the byte-swapped mode a new device starts in, so the rings written
        // by put are read in the same order.
        write(Status, 0x00);
        write(Status, 0x01);
        write(Status, 0x03);
        write(DriverFeaturesSel, 0);
        write(DriverFeatures, uint32_t(features));
        write(DriverFeaturesSel, 1);
        write(DriverFeatures, uint32_t(features >> 32));
        // 0x0B adds FEATURES_OK 8 to the 0x03 before. It comes after both feature halves because
        // the features are final once it holds.
        write(Status, 0x0B);
    }
    void setupModernQueue(uint32_t queue, uint16_t size, uint64_t desc, uint64_t avail, uint64_t used)
    {
        write(QueueSel, queue);
        write(QueueNum, size);
        write(QueueDescLow, uint32_t(desc));
        write(QueueDescHigh, uint32_t(desc >> 32));
        write(QueueAvailLow, uint32_t(avail));
        write(QueueAvailHigh, uint32_t(avail >> 32));
        write(QueueUsedLow, uint32_t(used));
        write(QueueUsedHigh, uint32_t(used >> 32));
        // QueueReady goes last: the device takes the queue with the size and addresses written so
        // far. The selection stays on this queue afterwards.
        write(QueueReady, 1);
    }
    void driverOk() { write(Status, 0x0F); }

    halvane_test::KernelScheduler scheduler;
    std::unique_ptr<virtio_v1::VirtioMMIO> mmio;
    D* device = nullptr;
    std::unique_ptr<pv::BusSlave> ram;
    pv::BusSlaveControl ramControl;
    halvane_test::Line intr;
    fab::FABControlProtocol parent;
    std::unique_ptr<register_test::BusMaster> bus;
};

// The core with the test's own device type.
class VirtioRig : public DeviceRig<TestDevice>
{
public:
    explicit VirtioRig(const fab::Params& params = enabledParams(), uint64_t offer = 0, fab::Port* downstream = nullptr)
        : DeviceRig<TestDevice>(
              params,
              [offer](virtio_v1::VirtioComponent* component, const fab::Params& given) {
                  return std::make_unique<TestDevice>(component, given, offer);
              },
              downstream)
    {
    }
};

// A guest driver's view of one split virtqueue of size N in the rig's RAM.
template <class Rig>
class GuestQueueOf
{
public:
    GuestQueueOf(Rig& rig, uint16_t size, uint64_t desc, uint64_t avail, uint64_t used)
        : rig(rig), size(size), desc(desc), avail(avail), used(used)
    {
    }

    void descriptor(uint16_t index, uint64_t address, uint32_t length, uint16_t flags, uint16_t next = 0)
    {
        // Descriptors are 16 bytes: address at 0, length at 8, flags at 12, next at 14. Index 3
        // starts at desc + 48.
        const uint64_t at = desc + 16u * index;
        rig.template put<uint64_t>(at, address);
        rig.template put<uint32_t>(at + 8, length);
        rig.template put<uint16_t>(at + 12, flags);
        rig.template put<uint16_t>(at + 14, next);
    }
    void makeAvailable(uint16_t head)
    {
        // The head is stored before the index that publishes it. availIndex runs freely and is
        // reduced only for the slot: with size 8, index 9 lands in slot 1 at avail + 6. Its wrap
        // from 65535 to 0 keeps the slots in sequence because sizes are powers of two.
        rig.template put<uint16_t>(avail + 4 + 2u * (availIndex % size), head);
        ++availIndex;
        rig.template put<uint16_t>(avail + 2, availIndex);
    }
    void setAvailFlags(uint16_t flags) { rig.template put<uint16_t>(avail, flags); }
    // The event field follows the ring: with size 8 it lies at avail + 4 + 16 = avail + 20. Its
    // counterpart in the used ring, after 8-byte elements, lies at used + 68.
    void setUsedEvent(uint16_t event) { rig.template put<uint16_t>(avail + 4 + 2u * size, event); }
    uint16_t usedIndex() { return rig.template get<uint16_t>(used + 2); }
    uint16_t usedFlags() { return rig.template get<uint16_t>(used); }
    uint16_t availEvent() { return rig.template get<uint16_t>(used + 4 + 8u * size); }
    uint32_t usedId(uint32_t slot) { return rig.template get<uint32_t>(used + 4 + 8u * (slot % size)); }
    uint32_t usedLength(uint32_t slot) { return rig.template get<uint32_t>(used + 8 + 8u * (slot % size)); }

    Rig& rig;
    uint16_t size;
    uint64_t desc;
    uint64_t avail;
    uint64_t used;
    uint16_t availIndex = 0;
};

using GuestQueue = GuestQueueOf<VirtioRig>;

enum : uint16_t
{
    Next = 1,
    Write = 2,
    Indirect = 4,
};

}  // namespace virtio_test
