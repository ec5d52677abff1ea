// The firewall's interrupt, tamper and lockdown state: which causes are recorded in
// which bank, what masks keep, when the outputs are driven, and the lock states software
// and the lockdown input give.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Components/firewall/FirewallInterrupts.h"
#include "firewall/FirewallTestSupport.h"

namespace {

using Firewall_ns::FirewallDefault;
using Firewall_ns::InterruptInterface;
using Firewall_ns::LockdownInterface;
using fab::Signal;

// A firewall's interrupt and lockdown interfaces over the configurations of all 32
// components, with both outputs received.
class FirewallInterrupts : public testing::Test
{
protected:
    // Replaces the whole state of the fixture, so a test can call it again with other values after
    // SetUp has run.
    void build(firewall_test::Assignments values)
    {
        const fab::Params params = firewall_test::firewallParams(values);
        // Clearing destroys the configurations that the old interfaces were given pointers to.
        // Both interfaces are therefore replaced below before they are used again.
        configs.clear();
        for (uint8_t n = 0; n < 32; ++n)
            configs.emplace_back(n, params, nullptr);
        interrupts = InterruptInterface();
        lockdown = LockdownInterface();
        // The logs restart empty, so the counts in a test cover only what happens after its last
        // build.
        irq.levels.clear();
        tamper.levels.clear();
        interrupts.init(&irq.output, &tamper.output);
        // The lockdown interface gets the interrupt interface to report refused accesses through.
        // The second argument is the level of the lockdown input; tests call init again to change
        // it, which keeps the lock state.
        lockdown.init(&interrupts, false);
        for (const FirewallDefault& config : configs) {
            interrupts.addComponentConfiguration(&config);
            lockdown.addComponentConfiguration(&config);
        }
    }
    void SetUp() override { build({{"PE_LVL", "2,2,0,0"}, {"ME_LVL", "2,0,2,0"}, {"SE_LVL", "1"}}); }

    std::vector<FirewallDefault> configs;
    firewall_test::LevelLog irq, tamper;
    InterruptInterface interrupts;
    LockdownInterface lockdown;
};

TEST_F(FirewallInterrupts, MasksKeepOnlyTheCausesOfImplementedExtensions)
{
    // Components 0 to 3: PE and ME, PE only, ME only, neither.
    const uint32_t kept[] = {0x1F, 0x7, 0x18, 0};
    // PE_LVL brings bits 0 to 2 (0x7) and ME_LVL bits 3 and 4 (0x18); a component with both keeps
    // 0x7 | 0x18 = 0x1F.
    for (uint8_t n = 0; n < 4; ++n) {
        interrupts.write_fc_id_int_msk(n, 0xFF, true);
        EXPECT_EQ(interrupts.read_fc_id_int_msk(n, true), kept[n]) << "component " << int(n);
    }
}

TEST_F(FirewallInterrupts, ARaisedCauseIsRecordedAndDrivesTheInterruptEachTime)
{
    interrupts.generateProgrammingError(0, true);
    interrupts.generateFaultEntryOverflow(0, true);
    interrupts.generateErrorDetectionOverflow(0, true);
    // Programming error is 0x2, fault entry overflow 0x4 and error detection overflow 0x10,
    // together 0x16.
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, true), 0x16u);
    EXPECT_EQ(interrupts.read_fw_int_st(0, true), 0x1u);
    // The output is driven on each raise even though it is already Set, so the log holds three
    // entries for one component.
    EXPECT_EQ(irq.levels, (std::vector<Signal::State>{Signal::Set, Signal::Set, Signal::Set}));
}

TEST_F(FirewallInterrupts, CausesNeedTheirExtension)
{
    interrupts.generateErrorDetectionOverflow(1, true);   // no ME
    interrupts.generateProgrammingError(2, true);         // no PE
    interrupts.generateConfigurationAccessError(3, true);  // neither
    EXPECT_EQ(interrupts.read_fw_int_st(0, true), 0u);
    EXPECT_TRUE(irq.levels.empty());
    // The cause that component 1 could not record is recorded here, because component 2 has ME.
    // Its summary bit is 1 << 2.
    interrupts.generateErrorDetectionOverflow(2, true);
    EXPECT_EQ(interrupts.read_fc_id_int_st(2, true), 0x10u);
    EXPECT_EQ(interrupts.read_fw_int_st(0, true), 0x4u);
}

TEST_F(FirewallInterrupts, AMaskedCauseIsDroppedForGood)
{
    // The enumerator is a bit number, not a mask, so it has to be shifted. A set mask bit
    // suppresses the cause.
    interrupts.write_fc_id_int_msk(0, 1u << InterruptInterface::ProgrammingError, true);
    interrupts.generateProgrammingError(0, true);
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, true), 0u);
    EXPECT_EQ(interrupts.read_fw_int_st(0, true), 0u);
    EXPECT_TRUE(irq.levels.empty());
    interrupts.write_fc_id_int_msk(0, 0, true);
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, true), 0u) << "unmasking brings nothing back";
}

TEST_F(FirewallInterrupts, SecurityExtensionOneKeepsEverythingInTheSecureBank)
{
    // Raised from the non-secure side, yet both sides read it, as there is one bank. The mask
    // written below is shared in the same way.
    interrupts.generateProgrammingError(1, false);
    EXPECT_EQ(interrupts.read_fc_id_int_st(1, false), 0x2u);
    EXPECT_EQ(interrupts.read_fc_id_int_st(1, true), 0x2u);
    interrupts.write_fc_id_int_msk(1, 0x2, false);
    EXPECT_EQ(interrupts.read_fc_id_int_msk(1, true), 0x2u);
}

TEST_F(FirewallInterrupts, SecurityExtensionTwoClearsTheInterruptOnlyWhenBothBanksAreClear)
{
    build({{"PE_LVL", "2,2"}, {"ME_LVL", "2,2"}, {"SE_LVL", "2"}});
    // With two banks, component 0 is pending only in the non-secure one and component 1 only in
    // the secure one, so each summary shows a different bit.
    interrupts.generateProgrammingError(0, false);
    interrupts.generateProgrammingError(1, true);
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, false), 0x2u);
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, true), 0u);
    EXPECT_EQ(interrupts.read_fw_int_st(0, false), 0x1u);
    EXPECT_EQ(interrupts.read_fw_int_st(0, true), 0x2u);

    interrupts.write_fc_id_int_st(0, 0x1F, false);
    EXPECT_EQ(interrupts.read_fw_int_st(0, false), 0u);
    EXPECT_TRUE(irq.lastIs(Signal::Set)) << "the secure bank still holds component 1";
    // Bit 0 is not the pending one, so cause 0x2 survives this write and the output stays Set.
    interrupts.write_fc_id_int_st(1, 0x1, true);
    EXPECT_EQ(interrupts.read_fc_id_int_st(1, true), 0x2u) << "only written ones clear";
    EXPECT_TRUE(irq.lastIs(Signal::Set));
    interrupts.write_fc_id_int_st(1, 0xFFFFFFFF, true);
    EXPECT_TRUE(irq.lastIs(Signal::Clear));
}

TEST_F(FirewallInterrupts, ClearingAComponentWithNothingPendingMayClearTheInterrupt)
{
    // A status write that leaves nothing pending drives Clear even when no Set came before it.
    interrupts.write_fc_id_int_st(5, 0x1F, true);
    EXPECT_EQ(irq.levels, std::vector<Signal::State>{Signal::Clear});
    // Reads of a component past 31 give 0, whereas raising a cause there throws.
    EXPECT_EQ(interrupts.read_fc_id_int_st(40, true), 0u);
    EXPECT_EQ(interrupts.read_fc_id_int_msk(40, true), 0u);
}

TEST_F(FirewallInterrupts, ConfigurationAccessErrorsTamperUnderLockdownExtensionWhateverTheMask)
{
    interrupts.generateConfigurationAccessError(0, true);
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, true), 0x8u);
    EXPECT_TRUE(tamper.levels.empty()) << "no lockdown extension";

    build({{"PE_LVL", "2,2"}, {"ME_LVL", "2,0"}, {"LDE_LVL", "1"}});
    // Component 0 has the cause masked and component 1 has no ME, so neither records it. The
    // tamper output is still driven once for each: it depends on the lockdown extension, not on
    // mask or status.
    interrupts.write_fc_id_int_msk(0, 0x8, true);
    interrupts.generateConfigurationAccessError(0, true);
    interrupts.generateConfigurationAccessError(1, true);
    EXPECT_EQ(interrupts.read_fw_int_st(0, true), 0u);
    EXPECT_TRUE(irq.levels.empty());
    EXPECT_EQ(tamper.levels, (std::vector<Signal::State>{Signal::Set, Signal::Set}));
}

TEST_F(FirewallInterrupts, ComponentsBeyondTheFirewallAreRefused)
{
    EXPECT_THROW(interrupts.generateProgrammingError(32, true), std::out_of_range);
    // Without a registered configuration even component 0 is out of range, so
    // addComponentConfiguration has to come before any raise.
    InterruptInterface unregistered;
    EXPECT_THROW(unregistered.generateProgrammingError(0, true), std::out_of_range);
}

TEST_F(FirewallInterrupts, LockControlMovesFreelyWhileTheLockdownInputIsClear)
{
    build({{"PE_LVL", "2"}, {"ME_LVL", "2"}, {"LDE_LVL", "2"}});
    const struct
    {
        // The low two bits count, and 1 is taken as 0: 0xFFFFFFFE gives 2, while 5 has low bits 1
        // and gives 0. These writes still return true.
        uint32_t written, read;
    } cases[] = {{1, 0}, {2, 2}, {3, 3}, {0, 0}, {0xFFFFFFFE, 2}, {5, 0}};
    for (const auto& c : cases) {
        EXPECT_TRUE(lockdown.write_ld_ctrl(1, c.written, true));
        EXPECT_EQ(lockdown.read_ld_ctrl(1, true), c.read) << c.written;
        // The state was written through component 1 but belongs to the whole firewall.
        EXPECT_EQ(lockdown.getLockState(), c.read);
    }
    EXPECT_EQ(interrupts.read_fw_int_st(0, true), 0u);
}

TEST_F(FirewallInterrupts, TheLockdownInputHoldsAPartialOrFullLockdown)
{
    build({{"PE_LVL", "2,2,2,2"}, {"ME_LVL", "2,2,2,2"}, {"LDE_LVL", "1"}});
    ASSERT_TRUE(lockdown.write_ld_ctrl(0, 2, true));
    lockdown.init(&interrupts, true);
    // Lock state 2 plus 4 for the input makes 6. Other components read the state alone.
    EXPECT_EQ(lockdown.read_ld_ctrl(0, true), 6u) << "component 0 shows the input";
    EXPECT_EQ(lockdown.read_ld_ctrl(1, true), 2u);
    EXPECT_FALSE(lockdown.write_ld_ctrl(0, 0, true));
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, true), 0x8u);
    EXPECT_EQ(tamper.levels, std::vector<Signal::State>{Signal::Set});

    // The input has to be released before the state can move from 2 to 3.
    lockdown.init(&interrupts, false);
    EXPECT_TRUE(lockdown.write_ld_ctrl(0, 3, true));
    lockdown.init(&interrupts, true);
    EXPECT_FALSE(lockdown.write_ld_ctrl(3, 0, true));
    // The error goes to the component whose lock control was written, here 3, although the lock
    // state is shared.
    EXPECT_EQ(interrupts.read_fc_id_int_st(3, true), 0x8u);
    EXPECT_EQ(lockdown.getLockState(), 3u);

    lockdown.init(&interrupts, false);
    EXPECT_TRUE(lockdown.write_ld_ctrl(3, 0, true));
    lockdown.init(&interrupts, true);
    // The input holds only a state of 2 or 3. From 0, software can still enter lockdown while the
    // input is set.
    EXPECT_TRUE(lockdown.write_ld_ctrl(3, 2, true)) << "no lockdown is held yet";
}

TEST_F(FirewallInterrupts, WithoutLockdownExtensionLockControlIsAnError)
{
    EXPECT_FALSE(lockdown.write_ld_ctrl(0, 2, true));
    EXPECT_EQ(lockdown.read_ld_ctrl(0, true), 0u);
    EXPECT_EQ(lockdown.getLockState(), 0u);
    EXPECT_EQ(interrupts.read_fc_id_int_st(0, true), 0x8u);
    // The interrupt has been driven twice after one write and one read of lock control, while the
    // status shows the single bit 0x8: it does not count repeats.
    EXPECT_EQ(irq.levels, (std::vector<Signal::State>{Signal::Set, Signal::Set}));
}

}  // namespace
