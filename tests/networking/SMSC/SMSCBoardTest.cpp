// The Ethernet controller on the board: its window at 0x40100000, its interrupt on the
// board's smsc_91c111_intr output, its clock, and its debug target among the board's.

#include <gtest/gtest.h>

#include <map>

#include "Framework/Debug/VESKBase.h"
#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "networking/ControllerRig.h"

namespace {

using controller_test::frameOf;
using IoT_Halvane_2400_NMS::Component__TOLVAR_Board;

constexpr uint64_t ControllerBase = 0x40100000;

// The whole board built from its factory, with a bus master on its pvbus_s port and the interrupt
// output wired to a line the test can watch.
struct Board : controller_test::Guest
{
    explicit Board(const std::string& enabled)
        : board(IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory, scheduler, "platform.board",
                halvane_test::paramsOf({{"smsc_91c111.enabled", enabled},
                                        {"smsc_91c111.cache_size", "8192"},
                                        {"msd_mmc.p_mmc_file", ""},
                                        {"msd_mmc_2.p_mmc_file", ""}}))
    {
        base = ControllerBase;
        bus = std::make_unique<register_test::BusMaster>(board->findPort("pvbus_s"));
        EXPECT_TRUE(board->findPort("smsc_91c111_intr") >> intr.port);
        board.start();
    }
    // The bus master is inherited, so without the reset it would outlive the board member whose
    // port it was made from.
    ~Board()
    {
        bus.reset();
        board.terminate();
    }

    // Declared before the board because the board's construction takes it; it is therefore also
    // destroyed after the board.
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__TOLVAR_Board> board;
    halvane_test::Line intr;
};

TEST(SMSCOnTheBoard, RegistersAtTheWindowAndTheLoopedBackInterrupt)
{
    Board board("true");
    board.write(0xE, 3);
    // With bank 3 selected, 0xA holds the revision, and the bank register reads back the bank
    // number in its low bits under a fixed 0x33 upper byte.
    EXPECT_EQ(board.read(0xA), 0x3391u);
    EXPECT_EQ(board.read(0xE), 0x3303u);
    board.selectBank(0);
    board.write(0, 0x2001);  // loopback, transmit enabled
    board.selectBank(2);
    board.write(13, 0x01, 1);
    board.transmit(frameOf(60));
    // The looped-back frame is delivered on a scheduler turn, so without this run neither the
    // interrupt nor the frame would be there.
    board.scheduler.runFor(0);
    EXPECT_TRUE(board.intr.set());
    EXPECT_EQ(board.receive().frame, frameOf(60));
    EXPECT_TRUE(board.intr.clear());
}

TEST(SMSCOnTheBoard, TheBoardPublishesTheControllersTarget)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory();
    const fab::TargetInfo* info = factory->getTargetInfo("smsc_91c111");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->targetInfo->targetName, "SMSC_91C111");
    factory->dereference();
}

TEST(SMSCOnTheBoard, DisabledControllerReadsZero)
{
    Board board("false");
    for (uint64_t offset : {0x0ull, 0xAull, 0xEull, 0xFFCull}) {
        // Starting from 0x55 shows that the read really stored the zero.
        uint64_t value = 0x55;
        EXPECT_EQ(board.bus->read(ControllerBase + offset, value, 4), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0u) << offset;
    }
}

}  // namespace
