// Fault entries and error detection records: which bank an event lands in, what the
// register views show of the oldest entry, removal, overflow, and the protection-fault
// control bits.

#include <gtest/gtest.h>

#include <vector>

#include "Components/firewall/FaultRecords.h"
#include "Framework/Bus/Routing/RemapDecisionGroup.h"
#include "firewall/FirewallTestSupport.h"

namespace {

using namespace FirewallComponent_ns;
using Firewall_ns::FirewallDefault;

// Accesses of master 0x42: non-secure unprivileged read, secure privileged write.
const MPE nonSecureRead(0x42, MPL(TRANS_READ, PRIV_UNPRIVILEGED, SEC_NON_SECURE));
// The security of the access picks the bank its record goes to, so under SE.2 this one and the
// non-secure read land in different banks.
const MPE securePrivilegedWrite(0x42, MPL(TRANS_WRITE, PRIV_PRIVILEGED, SEC_SECURE));

// Component 1's records over an interrupt interface holding all 32 configurations.
class FirewallRecords : public testing::Test
{
protected:
    // Sets up everything anew for the given values and may be called again within a test. The
    // handlers keep pointers into `configs`, so pointers from an earlier build, and any records
    // made through it, must not be used afterwards.
    void build(firewall_test::Assignments values)
    {
        const fab::Params params = firewall_test::firewallParams(values);
        configs.clear();
        // The vector is filled completely before any address in it is handed out, because growing
        // it may move the elements and would leave the interrupt interface and the handlers with
        // dangling pointers.
        for (uint8_t n = 0; n < 32; ++n)
            configs.emplace_back(n, params, nullptr);
        interrupts = Firewall_ns::InterruptInterface();
        interrupts.init(&irq.output, nullptr);
        for (const FirewallDefault& config : configs)
            interrupts.addComponentConfiguration(&config);
        faults.reset(new FaultHandler(&configs[1], &interrupts));
        monitor.reset(new Monitor(&configs[1], &interrupts, &decisions));
    }
    void SetUp() override
    {
        build({{"PE_LVL", "2,2"}, {"ME_LVL", "2,2"}, {"SE_LVL", "2"}, {"MXRS", "40,40"}});
        // Bit 31 switches the monitor on. A newly built monitor is off and would store nothing, so
        // tests that call `build` themselves repeat this write before they add errors.
        monitor->update_me_ctrl(1u << 31, true);
    }
    uint32_t componentStatus(bool secure) { return interrupts.read_fc_id_int_st(1, secure); }

    // The configurations are declared first and so destroyed last, after the interrupt interface
    // and the two handlers that point to them.
    std::vector<FirewallDefault> configs;
    firewall_test::LevelLog irq;
    Firewall_ns::InterruptInterface interrupts;
    pv::RemapDecisionGroup decisions;
    std::unique_ptr<FaultHandler> faults;
    std::unique_ptr<Monitor> monitor;
};

TEST_F(FirewallRecords, FaultViewsShowTheOldestFaultOfTheReadersBank)
{
    EXPECT_EQ(faults->read_fe_ctrl(true), 0u);
    ASSERT_TRUE(faults->add_fault(securePrivilegedWrite, true, 0x123456789ABCull, FAULT_PROTECTION));
    // The address is split in two words: of 0x123456789ABC the low one is 0x56789ABC and the high
    // one 0x1234.
    EXPECT_EQ(faults->read_fe_tal(true), 0x56789ABCu);
    EXPECT_EQ(faults->read_fe_tau(true), 0x1234u);
    // Bit 18 comes from the second argument of `add_fault`: it is set here and missing for the
    // next fault, which was added with false.
    EXPECT_EQ(faults->read_fe_tp(true), 1u << 21 | 1u << 18 | 1u << 17 | 1u << 16);
    EXPECT_EQ(faults->read_fe_mid(true), 0x42u);
    // Bit 30 says that there is an entry and bit 31 that it is the only one. With two entries bit
    // 31 goes away and 0x40000000 is left; an empty bank reads 0.
    EXPECT_EQ(faults->read_fe_ctrl(true), 0xC0000000u);
    EXPECT_EQ(faults->read_fe_ctrl(false), 0u) << "SE.2: the non-secure bank is empty";

    ASSERT_TRUE(faults->add_fault(securePrivilegedWrite, false, 0x2000, FAULT_TYPE_1));
    EXPECT_EQ(faults->read_fe_ctrl(true), 0x40000000u) << "several entries";
    EXPECT_TRUE(faults->update_fe_ctrl(0x0, true));
    EXPECT_EQ(faults->read_fe_tal(true), 0x56789ABCu) << "bit 0 clear removes nothing";
    // Writing bit 0 removes the oldest entry, so the views move on to the fault at 0x2000. That is
    // again a single entry, and its type 1 adds 1 << 3 = 8.
    EXPECT_TRUE(faults->update_fe_ctrl(0x1, true));
    EXPECT_EQ(faults->read_fe_ctrl(true), 0xC0000008u) << "the fault type from bit 3";
    EXPECT_EQ(faults->read_fe_tp(true), 1u << 21 | 1u << 17 | 1u << 16);
    EXPECT_TRUE(faults->update_fe_ctrl(0x1, true));
    EXPECT_EQ(faults->read_fe_ctrl(true), 0u);
    EXPECT_TRUE(faults->update_fe_ctrl(0x1, true)) << "removing from an empty queue";
}

TEST_F(FirewallRecords, FaultTypesFromTwoAreNotRecorded)
{
    // The refusal is reported by the return value, and the bank stays as empty as it was.
    EXPECT_FALSE(faults->add_fault(nonSecureRead, false, 0x1000, FAULT_TYPE(2)));
    EXPECT_EQ(faults->read_fe_ctrl(false), 0u);
    EXPECT_FALSE(faults->isEnabled());
}

TEST_F(FirewallRecords, BanksFollowTheSecurityExtension)
{
    ASSERT_TRUE(monitor->add_error(nonSecureRead, false, 0x1000));
    EXPECT_EQ(monitor->read_edr_ctrl(false), 0xC0000000u);
    EXPECT_EQ(monitor->read_edr_ctrl(true), 0u) << "invisible to a secure reader under SE.2";

    // Under SE.1 the security of the access no longer separates the records: an error of a
    // non-secure access is visible to both kinds of reader.
    build({{"PE_LVL", "2,2"}, {"ME_LVL", "2,2"}, {"SE_LVL", "1"}});
    monitor->update_me_ctrl(1u << 31, true);
    ASSERT_TRUE(monitor->add_error(nonSecureRead, false, 0x1000));
    ASSERT_TRUE(faults->add_fault(nonSecureRead, false, 0x1000, FAULT_PROTECTION));
    EXPECT_EQ(monitor->read_edr_ctrl(true), 0xC0000000u) << "SE.1: one bank for every reader";
    EXPECT_EQ(monitor->read_edr_ctrl(false), 0xC0000000u);
    EXPECT_EQ(faults->read_fe_ctrl(false), 0xC0000000u);
}

TEST_F(FirewallRecords, ErrorViewsShowTheOldestErrorOfTheReadersBank)
{
    ASSERT_TRUE(monitor->add_error(securePrivilegedWrite, true, 0x123456789ABCull));
    EXPECT_EQ(monitor->read_edr_tal(true), 0x56789ABCu);
    EXPECT_EQ(monitor->read_edr_tau(true), 0x1234u);
    // Unlike the fault entries, which show the master in a register of their own, an error record
    // carries it in the low bits of the same word, hence 0x42 beside the property bits.
    EXPECT_EQ(monitor->read_edr_tp(true), 0x42u | 1u << 16 | 1u << 17 | 1u << 18 | 1u << 21);
    EXPECT_EQ(monitor->read_edr_ctrl(true), 0xC0000000u);
    ASSERT_TRUE(monitor->add_error(securePrivilegedWrite, false, 0x2000));
    EXPECT_EQ(monitor->read_edr_ctrl(true), 0x40000000u);
    EXPECT_TRUE(monitor->update_edr_ctrl(0x1, true));
    EXPECT_EQ(monitor->read_edr_tal(true), 0x2000u);
    EXPECT_EQ(monitor->read_edr_tp(true), 0x42u | 1u << 16 | 1u << 17 | 1u << 21);
    EXPECT_EQ(componentStatus(true), 0u) << "recording raises no interrupt";
}

TEST_F(FirewallRecords, ErrorsRecordOnlyWhatTheConfigurationSupports)
{
    // With SE.0 and no privilege support, bits 16 and 17 disappear from the record although the
    // access was secure and privileged. The write bit 21 and the master remain.
    build({{"PE_LVL", "2,2"}, {"ME_LVL", "1,1"}, {"SE_LVL", "0"}, {"PRIV_SPT", "0,0"}, {"MXRS", "40,40"}});
    monitor->update_me_ctrl(1u << 31, true);
    ASSERT_TRUE(monitor->add_error(securePrivilegedWrite, false, 0x123456789ABCull));
    EXPECT_EQ(monitor->read_edr_tal(true), 0u) << "ME.1 records no address";
    EXPECT_EQ(monitor->read_edr_tp(true), 0x42u | 1u << 21);
    EXPECT_EQ(monitor->read_edr_tau(true), 0u);
    // The status is read last on purpose: it is the read of EDR_TAU just above, not the recording
    // of the error, that raises this bit at ME.1.
    EXPECT_EQ(componentStatus(true), 0x8u) << "EDR_TAU needs ME.2";
}

TEST_F(FirewallRecords, TheUpperAddressHalfNeedsAWideMaximumRegionSize)
{
    // With regions of at most 2^31 bytes the high word 0x1234 is not shown, while the low word is
    // complete.
    build({{"PE_LVL", "2,2"}, {"ME_LVL", "2,2"}, {"MXRS", "31,31"}});
    monitor->update_me_ctrl(1u << 31, true);
    ASSERT_TRUE(monitor->add_error(nonSecureRead, false, 0x123456789ABCull));
    EXPECT_EQ(monitor->read_edr_tau(true), 0u);
    EXPECT_EQ(monitor->read_edr_tal(true), 0x56789ABCu);
}

TEST_F(FirewallRecords, ADisabledMonitorRecordsNothingButKeepsItsEntries)
{
    ASSERT_TRUE(monitor->add_error(securePrivilegedWrite, false, 0x1000));
    EXPECT_EQ(monitor->read_me_ctrl(true), 0x80000000u);
    EXPECT_EQ(monitor->read_me_st(false), 0x80000000u);
    EXPECT_TRUE(monitor->update_me_ctrl(0, true));
    EXPECT_FALSE(monitor->isEnabled());
    EXPECT_EQ(monitor->read_me_ctrl(true), 0u);
    // A monitor that is off answers true although it drops the error; false is the answer to an
    // overflow. The old entry at 0x1000 must still be the single one afterwards.
    EXPECT_TRUE(monitor->add_error(securePrivilegedWrite, false, 0x2000));
    EXPECT_EQ(monitor->read_edr_ctrl(true), 0xC0000000u);
    EXPECT_EQ(monitor->read_edr_tal(true), 0x1000u);

    build({{"PE_LVL", "2,2"}, {"ME_LVL", "0,0"}});
    monitor->update_me_ctrl(1u << 31, true);
    EXPECT_FALSE(monitor->isEnabled()) << "no monitor extension";
    EXPECT_TRUE(monitor->add_error(securePrivilegedWrite, false, 0x2000));
    EXPECT_EQ(monitor->read_edr_ctrl(true), 0u);
}

TEST_F(FirewallRecords, PastTwoHundredFiftySixEntriesEventsAreDroppedWithAnOverflow)
{
    // Each round adds one error and one fault per bank, so after 128 rounds both handlers hold 2 *
    // 128 = 256 entries. Neither bank is over 128 by then, which shows that the limit counts both
    // banks of a handler together.
    for (int n = 0; n < 128; ++n) {
        ASSERT_TRUE(monitor->add_error(nonSecureRead, false, n));
        ASSERT_TRUE(monitor->add_error(securePrivilegedWrite, false, n));
        ASSERT_TRUE(faults->add_fault(nonSecureRead, false, n, FAULT_PROTECTION));
        ASSERT_TRUE(faults->add_fault(securePrivilegedWrite, false, n, FAULT_PROTECTION));
    }
    EXPECT_FALSE(monitor->add_error(securePrivilegedWrite, false, 0x9999));
    // The overflow is reported in the bank of the event that was dropped: the secure error sets
    // 0x10 for secure readers, and the non-secure fault below sets 0x4 for non-secure ones.
    EXPECT_EQ(componentStatus(true), 0x10u);
    EXPECT_EQ(componentStatus(false), 0u);
    EXPECT_FALSE(faults->add_fault(nonSecureRead, false, 0x9999, FAULT_PROTECTION));
    EXPECT_EQ(componentStatus(false), 0x4u);
    EXPECT_TRUE(irq.lastIs(fab::Signal::Set));

    // The oldest secure error came from round 0 and so has address 0; had the dropped one pushed
    // it out, this would read 1.
    EXPECT_EQ(monitor->read_edr_tal(true), 0u) << "the oldest entries stay";
    // Removing a non-secure entry makes room for a secure one, since the two banks share the
    // limit.
    ASSERT_TRUE(monitor->update_edr_ctrl(1, false));
    EXPECT_TRUE(monitor->add_error(securePrivilegedWrite, false, 0x9999)) << "room again";
}

TEST_F(FirewallRecords, EnablingOrDisablingTheMonitorRevokesTheComponentsDecisions)
{
    decisions.registerDecisionPending();
    const pv::RemapDecisionGroup::SequenceId before = decisions.registerDecisionPending();
    // The fixture has switched the monitor on, so this write really changes its state. The higher
    // generation afterwards marks the decisions registered before as outdated.
    EXPECT_TRUE(monitor->update_me_ctrl(0, true));
    const pv::RemapDecisionGroup::SequenceId after = decisions.registerDecisionPending();
    EXPECT_GT(after.revokeGeneration, before.revokeGeneration);
}

TEST_F(FirewallRecords, ProtectionFaultControlBits)
{
    EXPECT_EQ(faults->read_pe_ctrl_fault(true), 0x1u);
    EXPECT_EQ(faults->read_pe_st_fault(true), 0x1u);
    // Bit 3 decides how a write is taken. When it is clear, the low bits are ignored: 0x10 gives
    // control 0 and status 0x10 + 0xC = 0x1C. When it is set, bits 1 and 0 are taken over, so 0xB
    // gives control 3. Bits above 4 are dropped, so 0xFFFFFFE8 leaves 0x8.
    const struct
    {
        uint32_t written, control, status;
    } cases[] = {
        {0x0, 0x0, 0xC},          // bit 3 clear: the field 3, bits 1 and 0 clear
        {0x10, 0x0, 0x1C},        // bit 4 stays as written
        {0xB, 0x3, 0xB},          // bit 3 set: bits 3:0 as written
        {0x1F, 0x3, 0x1F},
        {0xFFFFFFE8, 0x0, 0x8},
    };
    // All cases go to the same handler, so each write must replace the state of the one before:
    // the last case has to clear the bits that 0x1F has set.
    for (const auto& c : cases) {
        EXPECT_TRUE(faults->write_pe_ctrl_fault(c.written, true));
        EXPECT_EQ(faults->read_pe_ctrl_fault(true), c.control) << std::hex << c.written;
        EXPECT_EQ(faults->read_pe_st_fault(false), c.status) << std::hex << c.written;
    }
}

}  // namespace
