// Virtqueue descriptor chains as a guest lays them out. The input's first byte picks the
// features (indirect tables, event index), its second the queue size; the rest is guest
// memory from address 0, where the descriptor table, the available ring and the used
// ring stand at fixed places. The guest sets the queue up through the card's registers and
// kicks it; the device takes chains until the ring is empty or the queue stops. Every
// chain it takes must lie in what the guest gave it: segments that are not empty,
// totals that are their sums, no more of them than descriptors can reach; and the walk
// ends, whatever loops or index jumps the guest made.

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/Virtio/VirtioDevice.h"
#include "Components/networking/Virtio/VirtioQueue.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "FuzzChecks.h"
#include "support/TestScheduler.h"

namespace halvane_fuzz {

namespace {

using virtio_v1::VirtioDevice;
using VirtQueue = VirtioDevice::VirtQueue;

constexpr uint64_t RamSize = 0x10000;
// The guest's bytes start at 0x1000: the card takes an address 0 for no ring at all.
constexpr uint64_t GivenAt = 0x1000;
constexpr uint64_t DescAt = GivenAt;
constexpr uint64_t AvailAt = GivenAt + 0x4000;
constexpr uint64_t UsedAt = GivenAt + 0x6000;
// Descriptors one chain can reach: the queue's, then one indirect table's.
constexpr uint64_t MostSegments = VirtQueue::MaxSize + 0xFFFFF / 16;

enum Register : uint32_t
{
    DriverFeatures = 0x020,
    DriverFeaturesSel = 0x024,
    QueueSel = 0x030,
    QueueNum = 0x038,
    QueueReady = 0x044,
    QueueNotify = 0x050,
    Status = 0x070,
    QueueDescLow = 0x080,
    QueueAvailLow = 0x090,
    QueueUsedLow = 0x0A0,
};

class ChainClass : public VirtioDevice::Class
{
public:
    ChainClass() : Class(1) {}
    void getBeFeaturesBits(BitInfoSet&, bool) const override {}
};

// A device that takes every chain of its one queue, reads what it may read, fills what it
// may write and hands the chain back.
class ChainDevice : public VirtioDevice
{
public:
    ChainDevice(virtio_v1::VirtioComponent* component, const fab::Params& params)
        : VirtioDevice(component, deviceClass(), params), queue(*this, "chains")
    {
        addQueue(queue, 0);
    }
    static const ChainClass& deviceClass()
    {
        static const ChainClass instance;
        return instance;
    }
    void initDevice() override { setDeviceFeatures(~uint64_t(0), ~uint64_t(0)); }

    void processQueueBuffer(uint32_t) override
    {
        RequestBuffer buffer;
        for (buffer.clear(); queue.extractBuffer(buffer); buffer.clear()) {
            checkChain(buffer);
            ++chains;
            buffer.usedLength = buffer.writable.total;
            queue.consumeBuffer(buffer);
        }
        queue.notifyChange();
    }

    void checkChain(const RequestBuffer& buffer)
    {
        uint64_t segments = 0;
        for (const virtio_v1::Virtio::GatherIoVec* list : {&buffer.readable, &buffer.writable}) {
            uint64_t sum = 0;
            for (const virtio_v1::Virtio::IoVec& segment : list->segments) {
                require(segment.length != 0, "a chain holds an empty segment");
                sum += segment.length;
            }
            require(sum == list->total, "a chain's total is not the sum of its segments");
            segments += list->segments.size();
        }
        require(segments <= MostSegments, "a chain holds more segments than descriptors reach");
        require(uint64_t(buffer.readable.total) + buffer.writable.total <= UINT32_MAX,
                "a chain is longer than a used length can say");
        std::vector<uint8_t> bytes(std::min<uint32_t>(std::max(buffer.readable.total, buffer.writable.total), 4096));
        readMemory(buffer.readable, bytes.data(), 0, std::min<uint32_t>(buffer.readable.total, bytes.size()));
        writeMemory(buffer.writable, bytes.data(), 0, std::min<uint32_t>(buffer.writable.total, bytes.size()));
    }

    VirtQueue queue;
    uint64_t chains = 0;
};

// The card and its RAM, made once: the card is reset for every input.
struct Card
{
    Card()
    {
        intr.setValue.addBinding(fab::memberBinding(this, &Card::interrupt));
        mmio = std::make_unique<virtio_v1::VirtioMMIO>("virtio", checkScheduler().context(), params());
        auto created = std::make_unique<ChainDevice>(mmio.get(), params());
        device = created.get();
        mmio->setDevice(std::move(created));
        ram.reset(PVBusSlave_Create("ram", nullptr, RamSize, pv::ACCESS_64_BITS));
        ramControl >> ram->getSlaveControlPort();
        ramControl.setAccess(0, RamSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        mmio->findPort("virtio_m") >> ram->getBusPort();
        mmio->findPort("intr") >> intr;
        parent >> mmio->findPort("$control");
        if (!parent.configure.empty())
            parent.configure(params());
        parent.init();
    }
    static fab::Params params()
    {
        fab::Params params;
        params.set("enabled", "true");
        params.set("transport", "modern");
        return params;
    }
    // The guest's memory: the input's bytes from GivenAt, zeros around them.
    void fill(const uint8_t* bytes, size_t length)
    {
        for (uint64_t address = 0; address < RamSize;) {
            unsigned long limit = 0;
            uint8_t* storage = ramControl.getWriteStorage(address, &limit);
            const uint64_t run = std::min<uint64_t>(limit, RamSize) - address;
            std::memset(storage, 0, run);
            for (uint64_t at = std::max(address, GivenAt); at < address + run && at - GivenAt < length; ++at)
                storage[at - address] = bytes[at - GivenAt];
            address += run;
        }
    }
    void write(uint32_t offset, uint32_t value) { mmio->writeReg(offset, value); }
    void interrupt(fab::Signal::State) {}

    std::unique_ptr<virtio_v1::VirtioMMIO> mmio;
    ChainDevice* device = nullptr;
    std::unique_ptr<pv::BusSlave> ram;
    pv::BusSlaveControl ramControl;
    fab::Signal intr;
    fab::FABControlProtocol parent;
};

}  // namespace

void checkVirtioChains(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    static Card card;
    card.fill(data + 2, size - 2);
    const uint64_t features = virtio_v1::featureMask(virtio_v1::F_VERSION_1) |
                              (data[0] & 1 ? virtio_v1::featureMask(virtio_v1::F_RING_INDIRECT_DESC) : 0) |
                              (data[0] & 2 ? virtio_v1::featureMask(virtio_v1::F_RING_EVENT_IDX) : 0);
    const uint32_t queueSize = data[1] & 0x80 ? data[1] & 0x7F : 1u << (data[1] % 11);

    card.write(Status, 0x00);
    card.write(Status, 0x01);
    card.write(Status, 0x03);
    card.write(DriverFeaturesSel, 0);
    card.write(DriverFeatures, uint32_t(features));
    card.write(DriverFeaturesSel, 1);
    card.write(DriverFeatures, uint32_t(features >> 32));
    card.write(Status, 0x0B);
    card.write(QueueSel, 0);
    card.write(QueueNum, queueSize);
    card.write(QueueDescLow, uint32_t(DescAt));
    card.write(QueueAvailLow, uint32_t(AvailAt));
    card.write(QueueUsedLow, uint32_t(UsedAt));
    card.write(QueueReady, 1);
    card.write(Status, 0x0F);
    card.device->chains = 0;
    card.write(QueueNotify, 0);
    // The driver may have made at most one ring's worth of chains available.
    require(card.device->chains <= queueSize, "the device took more chains than the ring holds");
}

}  // namespace halvane_fuzz
