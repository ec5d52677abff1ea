// The virtio network card on the whole platform: its interrupt reaches the host's
// interrupt router at input 60, driven here through the card's debug registers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Board/IoT_Halvane_2400.h"
#include "networking/VirtioRig.h"

namespace {

using IoT_Halvane_2400_NMS::Component__IoT_Halvane_2400;
using IoT_Halvane_2400_NMS::IoT_Halvane_2400_GetFactory;
using namespace virtio_test;

TEST(VirtioTop, TheCardsInterruptRaisesHostRouterInput60UntilItIsAcknowledged)
{
    fab::Params params;
    params.set("board.virtio_net.enabled=true");
    params.set("host.HostIntrRouter.diagnostics=4");
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__IoT_Halvane_2400> top(IoT_Halvane_2400_GetFactory, scheduler,
                                                                  "IoT_Halvane_2400", params);
    top.start();
    fab::VESKMap targets;
    top->populateVESKMap(targets, "");
    vadedi::CAInterface* found = nullptr;
    // A key may carry a prefix, so the card is found by the last 16 characters, the exact length
    // of "board.virtio_net". The size test has to come first: for a shorter key, size() - 16 would
    // wrap to a huge position and compare would throw.
    for (const auto& entry : targets)
        if (entry.first.size() >= 16 && entry.first.compare(entry.first.size() - 16, 16, "board.virtio_net") == 0)
            found = entry.second;
    // With no match found stays null, and a target of another type also casts to null, so the one
    // assertion below covers both before the lambda uses the pointer.
    auto* card = dynamic_cast<virtio_v1::VirtioMMIODeviceVESK*>(found);
    ASSERT_NE(card, nullptr);
    const auto write = [card](uint32_t offset, uint32_t value) {
        EXPECT_EQ(card->writeReg(offset, reinterpret_cast<const unsigned char*>(&value), true), vadedi::VESK_STATUS_OK);
    };

    write(Status, 0);
    // Selector 1 addresses feature bits 32 to 63, so the 1 written next accepts bit 32, version 1.
    // Both writes precede the 0x0B (1 and 2 plus FEATURES_OK 8), which closes the negotiation.
    write(DriverFeaturesSel, 1);
    write(DriverFeatures, 1);
    write(Status, 0x0B);
    write(QueueSel, 1);
    // A queue without size stops at once and, with version 1, interrupts.
    const std::string raised = halvane_test::printed([&] { write(QueueReady, 1); });
    EXPECT_NE(raised.find("Interrupt Num: 60, Interrupt Route: 0x"), std::string::npos) << raised;
    EXPECT_NE(raised.find("Signal State: Set"), std::string::npos) << raised;
    // The value 3 acknowledges the queue bit and the configuration bit together, so no pending bit
    // is left to hold the line up.
    const std::string lowered = halvane_test::printed([&] { write(InterruptACK, 3); });
    EXPECT_NE(lowered.find("Interrupt Num: 60"), std::string::npos) << lowered;
    EXPECT_NE(lowered.find("Signal State: Clear"), std::string::npos) << lowered;
    top.terminate();
}

}  // namespace
