// The firewall controller's register frame: global control and the error-response flag,
// the interrupt registers of all components, the tamper record, identification, and
// what lockdown refuses. Also the register model the frame is built of.

#include <gtest/gtest.h>

#include <vector>

#include "Components/firewall/FirewallController.h"
#include "Components/firewall/RegisterModel.h"
#include "firewall/FirewallTestSupport.h"

namespace {

using Firewall_ns::FirewallDefault;
using FirewallController_ns::FirewallController;

// Byte offsets into the controller's frame, as passed to read and write. All are multiples of
// four, one 32-bit register each.
constexpr uint32_t FW_CTRL = 0x000, FW_ST = 0x004, FW_INT_ST = 0xD90, FW_TMP_TA = 0xE90, FW_TMP_TP = 0xE98,
                   FW_TMP_MID = 0xE9C, FW_TMP_CTRL = 0xEA4, IIDR = 0xFC8, AIDR = 0xFCC;
// Components are numbered 0 to 31, so the bank runs from 0xD00 to 0xD00 + 4 * 31 = 0xD7C, and
// 0xD80 is the first offset past it.
constexpr uint32_t intSt(unsigned n) { return 0xD00 + 4 * n; }
constexpr uint32_t intMsk(unsigned n) { return 0xE00 + 4 * n; }

// A controller as the firewall sets it up: component 0's configuration, every
// component's configuration registered with its interfaces.
class FirewallControllerFrame : public testing::Test
{
protected:
    void SetUp() override
    {
        // LDE_LVL has to be set for lock control to accept the writes the lockdown test makes.
        // With SE_LVL 1 both security states see the same interrupt bank.
        const fab::Params params = firewall_test::firewallParams(
            {{"PE_LVL", firewall_test::forAll("2")},
             {"ME_LVL", firewall_test::forAll("2")},
             {"LDE_LVL", "2"}, {"SE_LVL", "1"}, {"NUM_FC", "1"}});
        // All 32 configurations are built before any address is taken, because a growing vector
        // moves its elements and would leave earlier pointers dangling.
        for (uint8_t n = 0; n < 32; ++n)
            configs.emplace_back(n, params, nullptr);
        controller.init(configs[0], &irq.output, &tamper.output);
        for (const FirewallDefault& config : configs) {
            controller.getInterruptInterface().addComponentConfiguration(&config);
            controller.getLockdownInterface().addComponentConfiguration(&config);
        }
    }

    FirewallController_ns::register_map_controller_t& frame() { return controller.getRegisterMap(); }
    // A refused access shows up here as 0x8, which tells it apart from an offset that is merely
    // not claimed, since write returns false for both.
    uint32_t componentZeroStatus() { return controller.getInterruptInterface().read_fc_id_int_st(0, true); }

    // Declared before the controller and so destroyed after it: the controller is handed the
    // addresses of these elements and of both outputs.
    std::vector<FirewallDefault> configs;
    firewall_test::LevelLog irq, tamper;
    FirewallController controller;
};

TEST_F(FirewallControllerFrame, StartsWithErrorResponsesOnAndAnEmptyTamperRecord)
{
    EXPECT_EQ(frame().read(FW_CTRL, true), 0x1u);
    for (uint32_t offset : {FW_ST, FW_TMP_TA, FW_TMP_TP, FW_TMP_MID, FW_TMP_CTRL})
        EXPECT_EQ(frame().read(offset, false), 0u) << std::hex << offset;
    EXPECT_TRUE(frame().error_response());
    EXPECT_EQ(frame().read(IIDR, false), configs[0].get_iidr());
    EXPECT_EQ(frame().read(AIDR, false), 0u);
    EXPECT_EQ(frame().read(0x008, true), 0u) << "not decoded by the controller";
}

TEST_F(FirewallControllerFrame, ClearingControlBitZeroEndsErrorResponsesForGood)
{
    // The value 0x2 clears bit 0 and sets bit 1. The return value says that the controller claimed
    // the offset.
    EXPECT_TRUE(frame().write(FW_CTRL, 0x2, true));
    EXPECT_EQ(frame().read(FW_CTRL, true), 0x2u);
    EXPECT_FALSE(frame().error_response());
    // Only bits 0 and 1 hold, so all ones read back as 0x3. Bit 0 is set again, yet
    // error_response() stays false: the flag is kept apart from the register and cannot be derived
    // from it.
    EXPECT_TRUE(frame().write(FW_CTRL, 0xFFFFFFFF, false));
    EXPECT_EQ(frame().read(FW_CTRL, true), 0x3u);
    EXPECT_FALSE(frame().error_response());
}

TEST_F(FirewallControllerFrame, ReadOnlyAndUndecodedOffsetsAreNotClaimed)
{
    for (uint32_t offset : {FW_ST, FW_INT_ST, FW_TMP_TA, FW_TMP_TP, FW_TMP_MID, IIDR, AIDR, 0x008u, 0xD80u, 0xFFCu})
        EXPECT_FALSE(frame().write(offset, 0x1, true)) << std::hex << offset;
    EXPECT_EQ(frame().read(IIDR, true), configs[0].get_iidr());
    EXPECT_EQ(componentZeroStatus(), 0u) << "the firewall's decoder reports what nobody claims";
}

TEST_F(FirewallControllerFrame, InterruptRegistersCoverThirtyTwoComponents)
{
    Firewall_ns::InterruptInterface& interrupts = controller.getInterruptInterface();
    interrupts.generateProgrammingError(31, true);
    interrupts.generateProgrammingError(1, true);
    // 0xD7C is intSt(31), the last register of the bank.
    EXPECT_EQ(frame().read(0xD7C, true), 0x2u) << "FC31_INT_ST";
    EXPECT_EQ(frame().read(0xD80, true), 0u) << "no interrupt status register";
    EXPECT_EQ(frame().read(intSt(1), true), 0x2u);
    // The summary has one bit per component: 1 << 31 for component 31 and 1 << 1 for component 1.
    EXPECT_EQ(frame().read(FW_INT_ST, true), 0x80000002u);

    // Five causes exist, so 0xFF is cut to 0x1F.
    EXPECT_TRUE(frame().write(intMsk(31), 0xFF, true));
    EXPECT_EQ(frame().read(intMsk(31), true), 0x1Fu);
    // Writing a one clears the cause at that bit. The interrupt output may go to Clear only after
    // the last pending component, here component 1, is cleared too.
    EXPECT_TRUE(frame().write(0xD7C, 0x2, true));
    EXPECT_TRUE(frame().write(intSt(1), 0x2, true));
    EXPECT_EQ(frame().read(FW_INT_ST, true), 0u);
    EXPECT_TRUE(irq.lastIs(fab::Signal::Clear));
}

TEST_F(FirewallControllerFrame, PartialLockdownRefusesControlAndMaskWritesButNotStatusClears)
{
    // Raised before the lockdown so that a pending cause is there for the status clear further
    // down.
    controller.getInterruptInterface().generateProgrammingError(1, true);
    ASSERT_TRUE(controller.getLockdownInterface().write_ld_ctrl(0, 2, true));

    EXPECT_FALSE(frame().write(FW_CTRL, 0x0, true));
    EXPECT_EQ(frame().read(FW_CTRL, true), 0x1u);
    EXPECT_TRUE(frame().error_response());
    // The refused write is recorded as cause 0x8 on component 0, and the tamper output is driven
    // once.
    EXPECT_EQ(componentZeroStatus(), 0x8u);
    EXPECT_EQ(tamper.levels.size(), 1u);

    EXPECT_FALSE(frame().write(intMsk(1), 0x1F, true));
    EXPECT_EQ(frame().read(intMsk(1), true), 0u);
    // The refused mask write drives the tamper output again, so the count goes from one to two.
    EXPECT_EQ(tamper.levels.size(), 2u);

    EXPECT_TRUE(frame().write(intSt(1), 0x1F, true));
    EXPECT_EQ(frame().read(intSt(1), true), 0u);

    ASSERT_TRUE(controller.getLockdownInterface().write_ld_ctrl(0, 3, true));
    EXPECT_FALSE(frame().write(FW_CTRL, 0x0, true)) << "full lockdown likewise";
    // Lock state 3 can return to 0 because the lockdown input is clear in this fixture.
    ASSERT_TRUE(controller.getLockdownInterface().write_ld_ctrl(0, 0, true));
    EXPECT_TRUE(frame().write(FW_CTRL, 0x0, true));
}

TEST_F(FirewallControllerFrame, TheTamperRecordTakesNoWritesWhileEmpty)
{
    EXPECT_TRUE(frame().write(FW_TMP_CTRL, 1, true));
    // 0xC0000001 is the register's whole write mask, so the record being empty, not the mask,
    // keeps the value at 0. The write is still claimed.
    EXPECT_TRUE(frame().write(FW_TMP_CTRL, 0xC0000001, true));
    EXPECT_EQ(frame().read(FW_TMP_CTRL, true), 0u);
}

TEST_F(FirewallControllerFrame, ResetRestoresOnlyTheTamperRecord)
{
    ASSERT_TRUE(frame().write(FW_CTRL, 0x2, true));
    frame().fc_reset();
    EXPECT_EQ(frame().read(FW_CTRL, true), 0x2u);
    EXPECT_FALSE(frame().error_response());
    EXPECT_EQ(frame().read(FW_TMP_CTRL, true), 0u);
}

TEST_F(FirewallControllerFrame, PassesTheLockdownInputOn)
{
    controller.setLockdownInterface(true);
    // The input shows as bit 2 of component 0's lock control, while the lock state in bits 0 and 1
    // stays 0.
    EXPECT_EQ(controller.getLockdownInterface().read_ld_ctrl(0, true), 0x4u);
    controller.setLockdownInterface(false);
    EXPECT_EQ(controller.getLockdownInterface().read_ld_ctrl(0, true), 0x0u);
}

TEST(FirewallControllerTable, DescribesTheModelledRegisters)
{
    const auto& rows = FirewallController_ns::register_map_controller_t::descriptions();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_STREQ(rows[0].name, "FW_CTRL");
    EXPECT_STREQ(rows[2].description, "Firewall Tamper Transaction Address");
    // Bits 2 to 20, so the two lowest address bits cannot be written.
    EXPECT_EQ(rows[2].write_mask, 0x1FFFFCu);
    EXPECT_STREQ(rows[5].name, "FW_TMP_CTRL");
    EXPECT_EQ(rows[5].write_mask, 0xC0000001u);
}

// An owner whose write behaviour doubles the written value.
struct Doubler
{
    // The model stores what the behaviour returns, not what was written.
    uint32_t twice(uint32_t written) { return written * 2; }
};

TEST(FirewallRegisterModel, AppliesRightsMaskAndBehaviour)
{
    using Description = Register::register_description_t<uint32_t>;
    using Model = Register::register_model_t<uint32_t, Doubler>;
    // The fields after the two texts are reset value, write mask, readable, writable and secure
    // only.
    const Description secureOnly{"S", "secure only", 0xA0, 0x0F, true, true, true};
    const Description writeOnly{"W", "not readable", 0x5, 0xFF, false, true, false};
    const Description readOnly{"R", "not writable", 0x5, 0xFF, true, false, false};
    Doubler owner;

    Model secure(secureOnly);
    EXPECT_EQ(secure.read(false), 0u);
    EXPECT_EQ(secure.read(true), 0xA0u);
    secure.write(owner, 0x77, false);
    EXPECT_EQ(secure.read(true), 0xA0u);
    secure.write(owner, 0x77, true);
    // (0xA0 & ~0x0F) | (0x77 & 0x0F) = 0xA7.
    EXPECT_EQ(secure.read(true), 0xA7u) << "only the masked bits change";
    secure.reset();
    EXPECT_EQ(secure.read(true), 0xA0u);

    Model hidden(writeOnly, &Doubler::twice);
    hidden.write(owner, 0x21, false);
    EXPECT_EQ(hidden.read(true), 0u);
    Model fixed(readOnly, &Doubler::twice);
    fixed.write(owner, 0x21, true);
    // Still the reset value, not the 0x42 that doubling 0x21 would give.
    EXPECT_EQ(fixed.read(true), 0x5u);

    const Description plain{"P", "", 0, 0xFF, true, true, false};
    Model doubled(plain, &Doubler::twice);
    doubled.write(owner, 0x21, false);
    EXPECT_EQ(doubled.read(false), 0x42u);
}

}  // namespace
