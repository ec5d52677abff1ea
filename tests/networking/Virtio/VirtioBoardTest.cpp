// The virtio network card as the board holds it: its window in the board's map, its DMA
// through the board's decoder into DRAM, and its interrupt on the board's output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "networking/VirtioRig.h"

namespace {

using IoT_Halvane_2400_NMS::Component__TOLVAR_Board;
using IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory;
using namespace virtio_test;

constexpr uint64_t Window = 0x40400000;
constexpr uint64_t Dram = 0x80000000;

fab::Params boardParams(const std::vector<std::string>& settings)
{
    fab::Params params;
    for (const std::string& setting : settings)
        params.set(setting);
    return params;
}

struct Board
{
    explicit Board(const std::vector<std::string>& settings)
        : board(TOLVAR_Board_GetFactory, scheduler, "platform.board", boardParams(settings))
    {
        EXPECT_TRUE(board->findPort("virtio_net_intr") >> intr.port);
        board.start();
    }
    ~Board() { board.terminate(); }

    uint32_t read(uint32_t offset) { return bus.read32(Window + offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(Window + offset, value); }
    bool said(const std::string& text) const
    {
        for (const auto& message : board.messages)
            if (message.first.find(text) != std::string::npos)
                return true;
        return false;
    }

    halvane_test::KernelScheduler scheduler;
    halvane_test::BuiltComponent<Component__TOLVAR_Board> board;
    register_test::BusMaster bus{board->findPort("pvbus_s")};
    halvane_test::Line intr;
};

TEST(VirtioBoard, TheCardAnswersInItsWindowAndReachesDramThroughTheBoardsMap)
{
    Board board({"virtio_net.enabled=true"});
    EXPECT_EQ(board.read(MagicValue), 0x74726976u);
    EXPECT_EQ(board.read(Version), 2u);
    EXPECT_EQ(board.read(DeviceID), 1u);
    EXPECT_EQ(board.read(VendorID), 0x76525456u);
    // No back end was asked for: the base offer with a random MAC.
    EXPECT_EQ(board.read(DeviceFeatures), 0x29018023u);

    board.write(Status, 0);
    board.write(Status, 3);
    board.write(DriverFeaturesSel, 1);
    board.write(DriverFeatures, 1);
    board.write(Status, 0x0B);
    EXPECT_EQ(board.read(Status), 0x0Bu);

    // The set-up writes the used ring's header into DRAM through the board's decoder.
    const uint64_t used = Dram + 0x3000;
    board.bus.write32(used, 0xFFFFFFFF);
    board.write(QueueSel, 1);
    board.write(QueueNum, 8);
    board.write(QueueDescLow, uint32_t(Dram + 0x1000));
    board.write(QueueAvailLow, uint32_t(Dram + 0x2000));
    board.write(QueueUsedLow, uint32_t(used));
    board.write(QueueReady, 1);
    EXPECT_EQ(board.bus.read32(used), 0u);
    EXPECT_TRUE(board.intr.levels.empty());
}

TEST(VirtioBoard, AQueueStopRaisesTheBoardsInterruptUntilItIsAcknowledged)
{
    Board board({"virtio_net.enabled=true"});
    board.write(Status, 0);
    board.write(DriverFeaturesSel, 1);
    board.write(DriverFeatures, 1);
    board.write(Status, 0x0B);
    board.write(QueueSel, 0);
    board.write(QueueReady, 1);
    EXPECT_TRUE(board.said("board.virtio_net: <vq0-rx> Ring size is not specified"));
    EXPECT_EQ(board.read(Status), 0x4Bu);
    EXPECT_EQ(board.read(InterruptStatus), 3u);
    EXPECT_TRUE(board.intr.set());
    board.write(InterruptACK, 3);
    EXPECT_TRUE(board.intr.clear());
}

TEST(VirtioBoard, ADisabledCardCanBeReadButSelectsNoQueue)
{
    Board board({});
    EXPECT_EQ(board.read(MagicValue), 0x74726976u);
    board.write(QueueSel, 0);
    EXPECT_EQ(board.read(QueueNumMax), 0u);
}

}  // namespace
