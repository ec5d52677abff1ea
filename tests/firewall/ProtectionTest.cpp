// The protection decision on a real data path: a bus master, the firewall's logger and
// mapper for component 1, and a RAM (or a slave that answers with a decode abort). Pages
// are decided once and cached with their route; the tests watch what reaches the RAM,
// which records are left and when cached decisions are taken again.

#include <gtest/gtest.h>

#include "FirewallRig.h"

namespace {

using namespace firewall_test;
using pv::Tx_Result;

constexpr unsigned Component = 1;
constexpr uint32_t Stream = 7;
constexpr uint32_t OtherStream = 8;

// Component 1 with PE.2, ME.2 and TE.2 and 32-bit regions; the bypass interface as given.
fab::Params protectedParams(const char* bypass)
{
    return firewallParams({{"PE_LVL", "0x0,0x2"},
                           {"ME_LVL", "0x0,0x2"},
                           {"TE_LVL", "0x0,0x2"},
                           {"MXRS", "0x0C,0x20"},
                           {"BYPASS_IF_ST", bypass}});
}

struct Protection : ::testing::Test
{
    explicit Protection(const char* bypass = "0") : rig(protectedParams(bypass)) {}

    void write(uint32_t offset, uint32_t value) { rig.write(frame(Component) + offset, value); }
    uint32_t read(uint32_t offset) { return rig.read(frame(Component) + offset); }
    // Region r: 2^code bytes from base, entry 0 for `stream` with every kind of access,
    // entry and region enabled.
    void programRegion(unsigned r, uint32_t base, uint32_t stream, uint32_t code = 12)
    {
        write(RWE_CTRL, r);
        write(RGN_SIZE, code);
        write(RGN_CFG0, base);
        write(RGN_MID(0), stream);
        write(RGN_MPL(0), 0xFFF);
        write(RGN_CTRL1, 0x2);
        write(RGN_CTRL0, 1);
    }
    void enableProtection() { write(PE_CTRL, 0x80000000); }

    FirewallRig rig;
};

struct Bypass : Protection
{
    Bypass() : Protection("1") {}
};

TEST_F(Bypass, ProtectionOffWithTheBypassRoutesEveryPageUntranslated)
{
    DataPath path(*rig.firewall, Component);
    EXPECT_EQ(path.write(0x3008, 0xCAFE), Tx_Result::OK);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3008, value), Tx_Result::OK);
    EXPECT_EQ(value, 0xCAFEu);
    EXPECT_EQ(read(PE_BPS), 1u << 31 | 1u << 1 | 1u);
}

TEST_F(Bypass, SwitchingTheBypassOffWithoutProtectionStillRevokesCachedPages)
{
    constexpr unsigned Unprotected = 2;  // PE.0
    DataPath path(*rig.firewall, Unprotected);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::OK);
    rig.write(frame(Unprotected) + PE_CTRL, 1u << 5);
    EXPECT_EQ(rig.read(frame(Unprotected) + PE_BPS), 1u << 31 | 1u);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::ABORT);
}

TEST_F(Bypass, WithTheMonitorOnADownstreamErrorReturnsUnchangedWithOneRecord)
{
    // A master that reports each access's own result.
    register_test::BusMaster cpu(rig.firewall->findPort("pvbus_s1"));
    const auto aborting =
        pv::makeSingleValueSlave(pv::SingleValueSlaveConfig(pv::SingleValueSlaveConfig::DECODE_ABORT));
    EXPECT_TRUE(rig.firewall->findPort("pvbus_m1") >> *aborting);
    write(ME_CTRL, 1u << 31);
    uint64_t value = 0;
    EXPECT_EQ(cpu.read(0x2040, value), Tx_Result::DECODEABORT);
    EXPECT_EQ(read(EDR_CTRL), 0xC0000000u) << "exactly one valid entry";
    EXPECT_EQ(read(EDR_TAL), 0x2040u);
}

TEST_F(Protection, ProtectionOffWithoutTheBypassAbortsEveryAccessAndRecordsNothing)
{
    DataPath path(*rig.firewall, Component);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3008, value), Tx_Result::ABORT);
    EXPECT_EQ(path.write(0x3008, 1), Tx_Result::ABORT);
    EXPECT_EQ(read(FE_CTRL), 0u);
    EXPECT_EQ(rig.status(Component), 0u);
}

TEST_F(Protection, APageInOneRegionWithOneMatchingEntryPassesWithDirectMemory)
{
    programRegion(1, 0x3000, Stream);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    EXPECT_EQ(path.write(0x3FFC, 0x1234), Tx_Result::OK);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3FFC, value), Tx_Result::OK);
    EXPECT_EQ(value, 0x1234u);

    pv::DirectMemPtrData grant;
    ACE::Payload ace;
    ace.operation = ACE::Default;
    pv::TransactionAttributes attributes;
    attributes.masterID = Stream << 16;
    ASSERT_TRUE(path.generator->getDirectMemPtr(true, &attributes, &ace, 0x3000, &grant));
    EXPECT_NE(grant.pointer, nullptr) << "the routed page keeps direct memory";

    EXPECT_EQ(path.read(0x4000, value), Tx_Result::ABORT) << "a page in no region";
    path.setStream(OtherStream);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::ABORT) << "no entry for that master";
    EXPECT_EQ(read(FE_CTRL), 0u) << "page-level denials leave no record";
}

TEST_F(Protection, APageInTwoRegionsIsCheckedAccessByAccess)
{
    programRegion(1, 0x3000, Stream);
    programRegion(2, 0x2000, OtherStream, 13);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    EXPECT_EQ(path.write(0x3010, 0x55), Tx_Result::OK) << "one region's entry matches";
    EXPECT_EQ(rig.status(Component), 0u);

    // Entries are read by every access of such a page, no revocation needed.
    write(RWE_CTRL, 2);
    write(RGN_MID(0), Stream);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3010, value), Tx_Result::ABORT);
    EXPECT_EQ(rig.status(Component), ProgrammingError);
    EXPECT_EQ(read(FE_CTRL), 0xC0000000u);
    EXPECT_EQ(read(FE_TAL), 0x3010u);
    EXPECT_EQ(read(FE_MID), Stream);
}

TEST_F(Protection, EnablingARegionRevokesCachedPagesAPermissionChangeDoesNot)
{
    programRegion(1, 0x3000, Stream);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::OK);

    write(RGN_MPL(0), 0);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::OK) << "the cached route stays";
    write(RGN_CTRL0, 1);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::ABORT) << "decided again";
}

TEST_F(Protection, AddressTranslationTakesBits31To12FromTheTranslationAddress)
{
    write(RWE_CTRL, 1);
    write(RGN_TCFG0, 0x5000);
    write(RGN_TCFG2, 1u << 17);
    programRegion(1, 0x3000, Stream);
    programRegion(2, 0x5000, Stream);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    EXPECT_EQ(path.write(0x3008, 0xBEEF), Tx_Result::OK);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x5008, value), Tx_Result::OK);
    EXPECT_EQ(value, 0xBEEFu) << "the write landed at the translated address";
}

TEST_F(Protection, WithFaultRecordingOnADeniedPageRecordsEveryAccess)
{
    rig.firewall->getComponent(Component).getFaultHandler().set_enabled(true);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x6004, value), Tx_Result::ABORT);
    EXPECT_EQ(path.write(0x6008, 1), Tx_Result::ABORT);
    EXPECT_EQ(read(FE_CTRL), 0x40000000u) << "two entries";
    EXPECT_EQ(read(FE_TAL), 0x6004u);
    EXPECT_EQ(read(FE_MID), Stream);
}

}  // namespace
