// The board's host bridge between the Ethernet controller and a TAP or macvtap device of
// a network namespace the test makes, on the SystemC kernel: a frame the controller
// transmits appears on the device and one written there lands in the controller's receive
// FIFO with its interrupt; a macvtap address replaces the controller's; the bridge's debug
// target is among the board's.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "networking/ControllerRig.h"
#include "networking/NetworkNamespace.h"
#include "support/KernelScheduler.h"

namespace {

using IoT_Halvane_2400_NMS::Component__TOLVAR_Board;
using network_test::RawSocketPeer;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t ControllerBase = 0x40100000;
const Bytes Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The board with its controller enabled and its bridge on `interfaceName`, started as the
// simulation starts it (the controller's hard reset starts the bridge's worker).
struct Board : controller_test::Guest
{
    Board(halvane_test::KernelScheduler& kernel, const std::string& interfaceName)
        : kernel(kernel),
          board(IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory, kernel, "platform:board",
                halvane_test::paramsOf({{"smsc_91c111.enabled", "true"},
                                        {"hostbridge.interfaceName", interfaceName},
                                        {"msd_mmc.p_mmc_file", ""},
                                        {"msd_mmc_2.p_mmc_file", ""}}))
    {
        base = ControllerBase;
        bus = std::make_unique<register_test::BusMaster>(board->findPort("pvbus_s"));
        EXPECT_TRUE(board->findPort("smsc_91c111_intr") >> intr.port);
        board.start();
    }
    ~Board()
    {
        bus.reset();
        board.terminate();
    }

    // The controller's station address, from its bank 1 registers.
    Bytes address()
    {
        selectBank(1);
        Bytes mac;
        for (unsigned pair = 0; pair < 3; ++pair) {
            const uint32_t value = read(4 + 2 * pair);
            mac.push_back(uint8_t(value));
            mac.push_back(uint8_t(value >> 8));
        }
        return mac;
    }
    template <class Done>
    bool serveUntil(Done done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            kernel.runFor(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    halvane_test::KernelScheduler& kernel;
    halvane_test::BuiltComponent<Component__TOLVAR_Board> board;
    halvane_test::Line intr;
};

#define HALVANE_NEEDS_FRESH_KERNEL()                                 \
    if (!halvane_test::KernelScheduler::kernelFresh())               \
    GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it"

TEST(HostBridgeOnTheBoard, FramesCrossBetweenTheControllerAndATapDevice)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    halvane_test::KernelScheduler kernel;
    Board board(kernel, "tap0");
    ASSERT_TRUE(network_test::interfaceExists("tap0"));
    ASSERT_TRUE(network_test::setInterfaceUp("tap0"));
    board.selectBank(0);
    board.write(0, 0x0001);  // transmit enabled
    board.selectBank(2);
    board.write(13, 0x01, 1);  // receive interrupt unmasked

    const Bytes out = network_test::testFrame(Broadcast, 0x88B5, 60, 3);
    const Bytes in = network_test::testFrame(Broadcast, 0x88B6, 60, 5);
    RawSocketPeer peer("tap0", 0x88B5, in);
    ASSERT_EQ(peer.nextLine(), "ready");
    board.transmit(out);
    EXPECT_EQ(peer.nextLine(), network_test::hexOf(out)) << "the controller's frame on tap0";
    EXPECT_EQ(peer.nextLine(), "sent");
    ASSERT_TRUE(board.serveUntil([&] { return board.intr.set(); })) << "no receive interrupt";
    EXPECT_EQ(board.receive().frame, in);

    fab::VESKMap map;
    board.board->populateVESKMap(map, "");
    const auto found = map.find("board.hostbridge");
    ASSERT_NE(found, map.end()) << "no debug target board.hostbridge";
    auto* target = dynamic_cast<pl::VESKInterface*>(found->second);
    ASSERT_NE(target, nullptr);
    std::string text;
    target->RegisterReadString(0, text, true);
    EXPECT_EQ(text, "Only valid for user-mode networking");
}

TEST(HostBridgeOnTheBoard, TheBoardPublishesTheBridgesTargetAndParameters)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory();
    const fab::TargetInfo* info = factory->getTargetInfo("hostbridge");
    EXPECT_NE(info, nullptr);
    if (info) {
        EXPECT_STREQ(info->targetInfo->targetName, "HostBridge");
        EXPECT_EQ(info->parameterCount, 5u);
        EXPECT_STREQ(info->parameterInfo[0].name, "interfaceName");
    }
    factory->dereference();
}

TEST(HostBridgeOnTheBoard, AMacVTapAddressReplacesTheControllersWhileATapLeavesItAlone)
{
    HALVANE_NEEDS_FRESH_KERNEL();
    HALVANE_ENTER_NETWORK_NAMESPACE();
    network_test::MacVTapInterface macvtap("mvt0");
    if (!macvtap.ready)
        GTEST_SKIP() << "no macvtap here: " << macvtap.why;
    halvane_test::KernelScheduler kernel;
    Bytes own;
    {
        Board plain(kernel, "");
        own = plain.address();
    }
    {
        Board tap(kernel, "tap0");
        EXPECT_EQ(tap.address(), own) << "a TAP leaves the controller its own address";
    }
    Board board(kernel, "mvt0");
    EXPECT_EQ(board.address(), network_test::hardwareAddress("mvt0"));
}

}  // namespace
