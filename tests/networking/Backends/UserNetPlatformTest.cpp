// User-mode networking on the whole platform: through the first host core's view of the
// bus, the Ethernet controller at 0x40100000 transmits a DHCP discover built the way a
// driver writes it, and the board's host bridge, with user-mode networking on, puts the
// offer in the controller's receive FIFO.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Framework/Debug/VESKBase.h"
#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Board/IoT_Halvane_2400.h"
#include "networking/UserStackFrames.h"
#include "support/DeviceTestSupport.h"

namespace {

using namespace userstack_test;
using IoT_Halvane_2400_NMS::Component__IoT_Halvane_2400;

// Drives the Ethernet controller by debug memory accesses through a host core of the fully built
// platform. Platform builds and starts the model, looks the core up by its path, and wraps its
// accesses in read and write, on which transmit and receivedPacket are built. The controller's
// registers are banked: a write to offset 14 chooses what the other offsets mean, so each sequence
// selects its bank first. The test enables both directions, sends a discover, then polls until the
// offer arrives.
constexpr uint64_t controllerBase = 0x40100000;

// The host core's accesses to the controller's registers.
struct Platform
{
    Platform()
        : top(IoT_Halvane_2400_NMS::IoT_Halvane_2400_GetFactory, scheduler, "IoT_Halvane_2400",
              halvane_test::paramsOf({{"board.smsc_91c111.enabled", "true"},
                                      {"board.hostbridge.userNetworking", "true"},
                                      {"board.msd_mmc.p_mmc_file", ""},
                                      {"board.msd_mmc_2.p_mmc_file", ""},
                                      {"host.host_terminal_0.start_telnet", "false"},
                                      {"host.host_terminal_1.start_telnet", "false"},
                                      {"extsys0.extsys_terminal.start_telnet", "false"}}))
    {
        top.start();
        fab::VESKMap targets;
        top->control_port__populateVESKMap(targets, "");
        // When no target has this path, core stays null. The test asserts on it before the first
        // access, because read and write use it unchecked.
        auto found = targets.find("IoT_Halvane_2400.host.cluster0.cpu0");
        if (found != targets.end())
            core = static_cast<vadedi::VESK*>(found->second->ObtainInterface("vadedi.VESK2", 0, nullptr));
    }
    ~Platform() { top.terminate(); }

    uint32_t read(unsigned offset, unsigned bytes = 2)
    {
        // A narrow read fills only the first bytes, so the zero start keeps the rest of the value
        // defined. The byte copy relies on a little-endian host.
        uint32_t value = 0;
        uint32_t count = 0;
        EXPECT_EQ(core->VESKMemRead(vadedi::VESKAddrComplete_t{0, {0, controllerBase + offset}}, 1, bytes,
                                    reinterpret_cast<uint8_t*>(&value), &count, 0),
                  vadedi::VESK_STATUS_OK)
            << "read at " << offset;
        return value;
    }
    void write(unsigned offset, uint32_t value, unsigned bytes = 2)
    {
        uint32_t count = 0;
        EXPECT_EQ(core->VESKMemWrite(vadedi::VESKAddrComplete_t{0, {0, controllerBase + offset}}, 1, bytes,
                                     reinterpret_cast<uint8_t*>(&value), &count, 0),
                  vadedi::VESK_STATUS_OK)
            << "write at " << offset;
    }
    // Allocate, fill through the data register, enqueue: what a driver does.
    void transmit(Bytes const& frame)
    {
        write(14, 2);
        write(0, 0x20);
        // Copies the packet number produced by the allocation into the register that selects the
        // packet, so the data below lands in the packet just allocated.
        write(2, read(3, 1), 1);
        write(6, 0x4000);
        // Layout: two zero bytes, a two-byte count, the frame, two trailing zero bytes. The count
        // covers all of it: a 300-byte frame gives 306, or 0x0132, stored as 0x32 then 0x01.
        Bytes packet(4 + frame.size() + 2, 0);
        unsigned count = unsigned(frame.size()) + 6;
        packet[2] = uint8_t(count);
        packet[3] = uint8_t(count >> 8);
        std::copy(frame.begin(), frame.end(), packet.begin() + 4);
        // Packs bytes into words, lowest byte first. A packet of 306 bytes ends in a word holding
        // two bytes, with its upper half zero.
        for (size_t at = 0; at < packet.size(); at += 4) {
            uint32_t word = 0;
            for (size_t byte = 0; byte < 4 && at + byte < packet.size(); ++byte)
                word |= uint32_t(packet[at + byte]) << (8 * byte);
            write(8, word, 4);
        }
        write(0, 0xC0);
    }
    // The received packet at the head of the FIFO, from its status word on.
    Bytes receivedPacket(size_t length)
    {
        write(14, 2);
        write(6, 0xE000);
        Bytes bytes;
        // Reads whole words, so the result may run up to three bytes past length: 286 asked for
        // takes 72 reads and returns 288 bytes.
        while (bytes.size() < length) {
            uint32_t word = read(8, 4);
            for (unsigned byte = 0; byte < 4; ++byte)
                bytes.push_back(uint8_t(word >> (8 * byte)));
        }
        return bytes;
    }

    // Declared before top, which is constructed with it, and therefore destroyed after it.
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__IoT_Halvane_2400> top;
    vadedi::VESK* core = nullptr;
};

TEST(UserNetPlatform, AHostCoreSendsADiscoverAndFindsTheOfferInTheReceiveFifo)
{
    Platform platform;
    ASSERT_NE(platform.core, nullptr);
    // Checked before anything is written, so a wrong base address or a disabled controller shows
    // up here and not as a missing offer.
    ASSERT_EQ(platform.read(14) & 0xFF00, 0x3300u) << "the controller's bank select register";
    // Offsets 0 and 4 are the enable registers only in bank 0; in bank 2, offset 0 takes the
    // commands that transmit issues.
    platform.write(14, 0);
    platform.write(0, 0x0001);  // transmit enabled
    platform.write(4, 0x0100);  // receive enabled
    platform.transmit(dhcpFrame(dhcp(1, 0x600D, guestMac, Bytes{55, 3, 1, 3, 6})));
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    platform.write(14, 2);
    // Bit 0x80 stays set while the receive FIFO is empty. The limit is wall-clock time, and each
    // pass serves the simulation before it sleeps.
    while ((platform.read(5, 1) & 0x80) && std::chrono::steady_clock::now() < limit) {
        platform.scheduler.runFor(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(platform.read(5, 1) & 0x80, 0u) << "nothing arrived";
    // Status and count 4, Ethernet 14, IPv4 20, UDP 8, and the DHCP message up to its options 240,
    // which makes 286 bytes.
    Bytes packet = platform.receivedPacket(4 + 14 + 20 + 8 + 240);
    Bytes frame(packet.begin() + 4, packet.end());
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), Bytes(6, 0xFF));
    EXPECT_EQ(get32(frame, 14 + 12), gatewayAddress);
    // yiaddr sits 16 bytes into the DHCP message, at frame offset 14 + 20 + 8 + 16 = 58.
    EXPECT_EQ(get32(frame, 14 + 20 + 8 + 16), firstGuest) << "yiaddr";
}

}  // namespace
