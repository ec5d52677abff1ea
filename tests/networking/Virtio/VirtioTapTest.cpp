// The virtio network card on the board with its host bridge on a TAP device of the test's
// own network namespace: a driver in DRAM negotiates, sends an ARP request that a raw
// socket on the TAP reads, and finds the peer's reply in its receive queue.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "networking/VirtioRig.h"
#include "networking/NetworkNamespace.h"

namespace {

using IoT_Halvane_2400_NMS::Component__TOLVAR_Board;
using IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory;
using namespace virtio_test;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t Window = 0x40400000;
constexpr uint64_t Dram = 0x80000000;
constexpr uint16_t N = 8;
constexpr uint64_t RxDesc = Dram + 0x1000, RxAvail = Dram + 0x2000, RxUsed = Dram + 0x3000;
constexpr uint64_t TxDesc = Dram + 0x4000, TxAvail = Dram + 0x5000, TxUsed = Dram + 0x6000;
constexpr uint64_t RxBuffer = Dram + 0x10000;
constexpr uint64_t TxBuffer = Dram + 0x20000;
constexpr uint32_t HeaderBytes = 12;

// An ARP request from `sender` for 172.20.51.254, or the reply to it.
Bytes arp(const Bytes& destination, const Bytes& sender, uint16_t operation)
{
    Bytes frame = network_test::testFrame(destination, 0x0806, 60, 0);
    const uint8_t fixed[] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, uint8_t(operation)};
    std::copy(std::begin(fixed), std::end(fixed), frame.begin() + 14);
    std::copy(sender.begin(), sender.end(), frame.begin() + 6);
    std::copy(sender.begin(), sender.end(), frame.begin() + 22);
    const uint8_t senderIp[] = {172, 20, 51, 15};
    const uint8_t targetIp[] = {172, 20, 51, 254};
    std::copy(std::begin(senderIp), std::end(senderIp), frame.begin() + 28);
    std::fill(frame.begin() + 32, frame.begin() + 38, 0);
    std::copy(std::begin(targetIp), std::end(targetIp), frame.begin() + 38);
    std::fill(frame.begin() + 42, frame.end(), 0);
    return frame;
}

struct TapBoard
{
    TapBoard()
        : board(TOLVAR_Board_GetFactory, scheduler, "platform.board", params())
    {
        board.start();
    }
    ~TapBoard() { board.terminate(); }
    static fab::Params params()
    {
        fab::Params values;
        values.set("virtio_net.enabled=true");
        values.set("virtio_net.mac_address=02:00:00:00:00:42");
        values.set("virtio_net.hostbridge.interfaceName=vtap0");
        return values;
    }

    uint32_t reg(uint32_t offset) { return bus.read32(Window + offset); }
    void reg(uint32_t offset, uint32_t value) { bus.write32(Window + offset, value); }
    // Guest memory through the board's own map, a word at a time.
    void poke(uint64_t address, const Bytes& bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += 4) {
            uint32_t word = 0;
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                word |= uint32_t(bytes[at + i]) << (8 * i);
            bus.write32(address + at, word);
        }
    }
    Bytes peek(uint64_t address, size_t length)
    {
        Bytes bytes;
        for (size_t at = 0; at < length; at += 4) {
            const uint32_t word = bus.read32(address + at);
            for (size_t i = 0; i < 4 && at + i < length; ++i)
                bytes.push_back(uint8_t(word >> (8 * i)));
        }
        return bytes;
    }
    void queue(uint32_t number, uint64_t desc, uint64_t avail, uint64_t used)
    {
        reg(QueueSel, number);
        reg(QueueNum, N);
        reg(QueueDescLow, uint32_t(desc));
        reg(QueueDescHigh, uint32_t(desc >> 32));
        reg(QueueAvailLow, uint32_t(avail));
        reg(QueueAvailHigh, 0);
        reg(QueueUsedLow, uint32_t(used));
        reg(QueueUsedHigh, 0);
        reg(QueueReady, 1);
    }
    // A chain of one descriptor at ring position 0.
    void offer(uint64_t desc, uint64_t avail, uint64_t buffer, uint32_t length, uint16_t flags)
    {
        Bytes entry(16, 0);
        for (int i = 0; i < 8; ++i)
            entry[i] = uint8_t(buffer >> (8 * i));
        for (int i = 0; i < 4; ++i)
            entry[8 + i] = uint8_t(length >> (8 * i));
        entry[12] = uint8_t(flags);
        poke(desc, entry);
        poke(avail, Bytes{0, 0, 1, 0, 0, 0, 0, 0});
    }
    uint16_t usedIndex(uint64_t used) { return uint16_t(bus.read32(used) >> 16); }

    halvane_test::KernelScheduler scheduler;
    halvane_test::BuiltComponent<Component__TOLVAR_Board> board;
    register_test::BusMaster bus{board->findPort("pvbus_s")};
};

TEST(VirtioTap, AnArpRequestLeavesThroughTheTapAndItsReplyArrivesInTheReceiveQueue)
{
    if (!halvane_test::KernelScheduler::kernelFresh())
        GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it";
    HALVANE_ENTER_NETWORK_NAMESPACE();
    TapBoard board;
    ASSERT_TRUE(network_test::interfaceExists("vtap0")) << "the TAP could not be set up";
    ASSERT_TRUE(network_test::setInterfaceUp("vtap0"));
    // The TAP takes every offload the card asks for by default.
    EXPECT_EQ(board.reg(DeviceFeatures), 0x2901FFE3u);

    board.reg(Status, 0);
    board.reg(Status, 3);
    board.reg(DriverFeaturesSel, 0);
    board.reg(DriverFeatures, 0x18023);
    board.reg(DriverFeaturesSel, 1);
    board.reg(DriverFeatures, 1);
    board.reg(Status, 0x0B);
    ASSERT_EQ(board.reg(Status), 0x0Bu);
    board.queue(0, RxDesc, RxAvail, RxUsed);
    board.queue(1, TxDesc, TxAvail, TxUsed);
    board.reg(Status, 0x0F);
    board.offer(RxDesc, RxAvail, RxBuffer, 1526, Write);

    const Bytes card = {0x02, 0, 0, 0, 0, 0x42};
    const Bytes peerMac = {0x02, 0, 0, 0, 0, 0x99};
    const Bytes request = arp(Bytes(6, 0xFF), card, 1);
    Bytes reply = arp(card, peerMac, 2);
    network_test::RawSocketPeer peer("vtap0", 0x0806, reply);
    ASSERT_EQ(peer.nextLine(), "ready");

    Bytes chain(HeaderBytes, 0);
    chain.insert(chain.end(), request.begin(), request.end());
    board.poke(TxBuffer, chain);
    board.offer(TxDesc, TxAvail, TxBuffer, uint32_t(chain.size()), 0);
    board.reg(QueueNotify, 1);
    EXPECT_EQ(board.usedIndex(TxUsed), 1u);
    EXPECT_EQ(peer.nextLine(), network_test::hexOf(request)) << "read byte for byte on the TAP";
    EXPECT_EQ(peer.nextLine(), "sent");

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (board.usedIndex(RxUsed) == 0 && std::chrono::steady_clock::now() < limit) {
        board.scheduler.runFor(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(board.usedIndex(RxUsed), 1u) << "no reply reached the receive queue";
    EXPECT_EQ(board.peek(RxBuffer + HeaderBytes, reply.size()), reply);
    EXPECT_EQ(board.reg(InterruptStatus) & 1, 1u);
}

}  // namespace
