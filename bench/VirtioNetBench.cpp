// The virtio network card's data path: frames of 64, 1514 and 65,536 bytes transmitted
// from and received into split virtqueues in a RAM behind the card's bus master, with a
// test host side at the other end (host offloads on, a 10-byte host header), against a
// memcpy of the same bytes. Reports frames and bytes per second and heap allocations per
// frame once warm.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/Virtio/VirtioNet.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "networking/VirtioGuest.h"
#include "networking/VirtioTestHost.h"

namespace {

using virtio_test::TestHost;
using virtio_test::TestHostFactory;
using virtio_test::DriverFeatures;
using virtio_test::DriverFeaturesSel;
using virtio_test::QueueSel;
using virtio_test::QueueNum;
using virtio_test::QueueReady;
using virtio_test::QueueNotify;
using virtio_test::InterruptACK;
using virtio_test::Status;
using virtio_test::QueueDescLow;
using virtio_test::QueueAvailLow;
using virtio_test::QueueUsedLow;

constexpr uint64_t RamSize = 0x100000;
// With 256 entries of 16 bytes a descriptor table takes 0x1000 bytes, exactly the gap from RxDesc
// to RxAvail. A larger queue would run its table into the available ring, so the addresses below
// must move with it.
constexpr uint16_t QueueSize = 256;
constexpr uint64_t RxDesc = 0x1000, RxAvail = 0x2000, RxUsed = 0x3000;
constexpr uint64_t TxDesc = 0x5000, TxAvail = 0x6000, TxUsed = 0x7000;
// The largest frame needs 12 + 65,536 bytes, so the receive buffer ends at 0x2000C, below
// TxBuffer, and the transmit buffer at 0x5000C, below RamSize.
constexpr uint64_t RxBuffer = 0x10000;
constexpr uint64_t TxBuffer = 0x40000;
// The guest's header is two bytes longer than the host's, so buffers in guest RAM are sized with
// this one and delivered frames are built with the other.
constexpr uint32_t HeaderBytes = 12;
constexpr uint32_t HostHeaderBytes = 10;
constexpr uint16_t DescWrite = 2;

// The card with its queues running, driven through its register decode.
class Card
{
public:
    Card()
    {
        factory.values = {{1, 1}, {2, 0x1F}, {3, HostHeaderBytes}, {4, 0}};
        fab::Params params;
        params.set("enabled=true");
        mmio = std::make_unique<virtio_v1::VirtioMMIO>("bench.board:virtio_net", nullptr, params);
        // The device is given a pointer to the factory, which therefore has to outlive it.
        mmio->setDevice(std::make_unique<virtio_v1::VirtioNet>(mmio.get(), params, &factory));
        ram.reset(PVBusSlave_Create("ram", nullptr, RamSize, pv::ACCESS_64_BITS));
        ramControl.connectTo(ram->getSlaveControlPort(), fab::EdgeLabelPtr());
        ramControl.setAccess(0, RamSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        mmio->findPort("virtio_m").connectTo(ram->getBusPort(), fab::EdgeLabelPtr());
        parent.connectTo(mmio->findPort("$control"), fab::EdgeLabelPtr());
        parent.init();
        factory.host->keepFrames = false;

        // The virtio handshake, in its required order: reset, acknowledge and driver (3), the
        // features, features-OK (0x0B), the queues, and driver-OK (0x0F) last, once both queues
        // can be used.
        write(Status, 0);
        write(Status, 3);
        const uint64_t features = virtio_v1::featureMask(virtio_v1::F_VERSION_1) |
                                  virtio_v1::featureMask(virtio_v1::NET_F_MRG_RXBUF) | 0x7FC3;
        // The selector picks which 32-bit half of the mask the next write sets. F_VERSION_1 is bit
        // 32, so it travels in the second half.
        write(DriverFeaturesSel, 0);
        write(DriverFeatures, uint32_t(features));
        write(DriverFeaturesSel, 1);
        write(DriverFeatures, uint32_t(features >> 32));
        write(Status, 0x0B);
        setupQueue(0, RxDesc, RxAvail, RxUsed);
        setupQueue(1, TxDesc, TxAvail, TxUsed);
        write(Status, 0x0F);
    }
    // Takes the card down before the RAM its bus master is connected to. Left to the members'
    // reverse order of declaration, the RAM would go first.
    ~Card()
    {
        mmio.reset();
        ram.reset();
    }

    void write(uint32_t offset, uint32_t value) { mmio->writeReg(offset, value); }
    void poke(uint64_t address, const void* bytes, uint64_t length)
    {
        virtio_test::pokeGuest(ramControl, address, bytes, length);
    }
    // T fixes how many bytes are written, so callers name it: a plain 0 would be an int, and its
    // four bytes at offset 14 of a descriptor would spill into the next one.
    template <class T>
    void put(uint64_t address, T value)
    {
        poke(address, &value, sizeof value);
    }
    void descriptor(uint64_t table, uint16_t index, uint64_t address, uint32_t length, uint16_t flags)
    {
        put<uint64_t>(table + 16u * index, address);
        put<uint32_t>(table + 16u * index + 8, length);
        put<uint16_t>(table + 16u * index + 12, flags);
        put<uint16_t>(table + 16u * index + 14, 0);
    }
    // One more entry of descriptor 0 in an available ring.
    void makeAvailable(uint64_t avail, uint16_t& index)
    {
        // The ring follows four bytes of flags and index. The index runs freely and only the slot
        // wraps: index 256 uses slot 0 again. Since 256 divides 65,536, the slots stay in sequence
        // when the 16-bit index overflows to 0.
        put<uint16_t>(avail + 4 + 2u * (index % QueueSize), 0);
        ++index;
        // Published after the slot is filled, because the new index is what tells the card that
        // the entry is there.
        put<uint16_t>(avail + 2, index);
    }
    TestHost& host() { return *factory.host; }

    uint16_t rxIndex = 0;
    uint16_t txIndex = 0;

private:
    // The queue is selected first, since the writes after it apply to the selected queue, and made
    // ready last, when its size and addresses are set. The low address halves suffice because
    // every ring lies below RamSize.
    void setupQueue(uint32_t queue, uint64_t desc, uint64_t avail, uint64_t used)
    {
        write(QueueSel, queue);
        write(QueueNum, QueueSize);
        write(QueueDescLow, uint32_t(desc));
        write(QueueAvailLow, uint32_t(avail));
        write(QueueUsedLow, uint32_t(used));
        write(QueueReady, 1);
    }

    TestHostFactory factory;
    std::unique_ptr<virtio_v1::VirtioMMIO> mmio;
    std::unique_ptr<pv::BusSlave> ram;
    pv::BusSlaveControl ramControl;
    fab::FABControlProtocol parent;
};

std::vector<uint8_t> frameOf(uint32_t length)
{
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i)
        frame[i] = uint8_t(i * 7 + 3);
    // Makes the patterned bytes look like IPv4 (EtherType 0x0800) carrying TCP (protocol 6 at
    // offset 14 + 9). The length must be at least 24 for these writes.
    frame[12] = 0x08;
    frame[13] = 0x00;
    frame[23] = 6;
    return frame;
}

void reportFrames(benchmark::State& state, uint32_t length)
{
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

void BM_Transmit(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    Card card;
    const std::vector<uint8_t> frame = frameOf(length);
    const uint8_t header[HeaderBytes] = {};
    card.poke(TxBuffer, header, HeaderBytes);
    card.poke(TxBuffer + HeaderBytes, frame.data(), length);
    card.descriptor(TxDesc, 0, TxBuffer, HeaderBytes + length, 0);
    // Four frames go through before the counting starts, so that allocations made on first use are
    // not charged to the measured frames.
    for (int warm = 0; warm < 4; ++warm) {
        card.makeAvailable(TxAvail, card.txIndex);
        card.write(QueueNotify, 1);
    }
    // Read after the warm-up, so the difference after the loop has to equal the iterations; a
    // frame not yet sent by then counts as lost.
    const uint64_t before = card.host().framesSent;
    {
        AllocationCounter allocations(state);
        for (auto _ : state) {
            card.makeAvailable(TxAvail, card.txIndex);
            card.write(QueueNotify, 1);
            card.write(InterruptACK, 1);
        }
    }
    if (card.host().framesSent - before != uint64_t(state.iterations()))
        state.SkipWithError("frames were lost");
    reportFrames(state, length);
}

void BM_Receive(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    Card card;
    const std::vector<uint8_t> frame = frameOf(length);
    // What the host side delivers: its 10-byte header, then the frame.
    std::vector<uint8_t> delivered(HostHeaderBytes, 0);
    delivered.insert(delivered.end(), frame.begin(), frame.end());
    // Sized for the guest's header, not the host's: a 64-byte frame arrives as 74 bytes but gets a
    // 76-byte buffer, which the card may write.
    card.descriptor(RxDesc, 0, RxBuffer, HeaderBytes + length, DescWrite);
    for (int warm = 0; warm < 4; ++warm) {
        card.makeAvailable(RxAvail, card.rxIndex);
        card.host().deliver(delivered);
    }
    {
        AllocationCounter allocations(state);
        for (auto _ : state) {
            // The buffer is offered before the frame is delivered, so that the frame has somewhere
            // to land.
            card.makeAvailable(RxAvail, card.rxIndex);
            card.host().deliver(delivered);
            card.write(InterruptACK, 1);
        }
    }
    reportFrames(state, length);
}

void BM_Memcpy(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    std::vector<uint8_t> from = frameOf(length);
    std::vector<uint8_t> to(length);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), length);
        // Together with the clobber this makes the copied bytes count as used, so the compiler
        // cannot drop the memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, length);
}

}  // namespace

BENCHMARK(BM_Transmit)->Arg(64)->Arg(1514)->Arg(65536);
BENCHMARK(BM_Receive)->Arg(64)->Arg(1514)->Arg(65536);
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(1514)->Arg(65536);
