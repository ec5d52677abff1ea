// User-mode networking on the board: the guest's driver transmits a DHCP discover through
// the Ethernet controller's registers, the board's host bridge hands it to the user-mode
// stack, and the offer arrives in the controller's receive FIFO.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "networking/ControllerRig.h"
#include "networking/UserStackFrames.h"

namespace {

using IoT_Halvane_2400_NMS::Component__TOLVAR_Board;

struct UserNetBoard : controller_test::Guest
{
    UserNetBoard()
        : board(IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory, scheduler, "platform.board",
                halvane_test::paramsOf({{"smsc_91c111.enabled", "true"},
                                        {"smsc_91c111.cache_size", "8192"},
                                        {"hostbridge.userNetworking", "true"},
                                        {"msd_mmc.p_mmc_file", ""},
                                        {"msd_mmc_2.p_mmc_file", ""}}))
    {
        base = 0x40100000;
        bus = std::make_unique<register_test::BusMaster>(board->findPort("pvbus_s"));
        board.start();
    }
    ~UserNetBoard()
    {
        bus.reset();
        board.terminate();
    }
    // Serves the simulation side until a frame waits in the receive FIFO (five seconds at most).
    bool awaitReceived()
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (rxFifoHead() == 0x80 && std::chrono::steady_clock::now() < limit) {
            scheduler.runFor(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return rxFifoHead() != 0x80;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__TOLVAR_Board> board;
};

TEST(UserNetOnTheBoard, ADiscoverThroughTheControllerDrawsAnOfferInItsReceiveFifo)
{
    using namespace userstack_test;
    UserNetBoard board;
    board.selectBank(0);
    board.write(0, 0x0001);  // transmit enabled
    board.write(4, 0x0100);  // receive enabled
    Bytes discover = dhcpFrame(dhcp(1, 0x600D, guestMac, Bytes{55, 3, 1, 3, 6}));
    board.transmit(discover);
    ASSERT_TRUE(board.awaitReceived());
    Frame offer = parseFrame(board.receive().frame);
    EXPECT_EQ(offer.destination, broadcastMac);
    Datagram datagram = parseIPv4(offer.payload);
    EXPECT_EQ(datagram.source, gatewayAddress);
    DhcpReply reply = parseDHCP(parseUDP(datagram.payload).payload);
    EXPECT_EQ(reply.options[53], Bytes{2});
    EXPECT_EQ(reply.yiaddr, firstGuest);
    EXPECT_EQ(reply.client, guestMac);
}

}  // namespace
