// The component register frame through the firewall's programming window: region
// selection, permission words, the write filter under lockdown and region locks, region
// security, translation attributes, and masks at the widest region size.

#include <gtest/gtest.h>

#include "FirewallRig.h"

namespace {

using namespace firewall_test;
using pv::Tx_Result;

constexpr unsigned C = 1;  // the component under test

// Gives the address of a register in the frame of component 1. Component 0's frame starts at
// address 0, which is why the last test here uses bare register offsets.
uint32_t at(uint32_t offset)
{
    return frame(C) + offset;
}

TEST(ComponentRegisters, RegionSelectionKeepsTheBitsTheRegionCountNeeds)
{
    struct Case
    {
        const char* numRgn;
        uint32_t written;
        bool accepted;
        uint32_t selected;
    };
    // NUM_RGN is the highest region number. The value written is first cut to the bits this number
    // needs and then compared with it: for 4, three bits stay, so 0xFB becomes 3 and is accepted,
    // while 5 stays 5 and is refused. For 0 one bit is still kept, so 2 becomes 0 and passes, but
    // 1 is refused.
    const Case cases[] = {
        {"4", 0xFB, true, 3}, {"4", 4, true, 4}, {"4", 5, false, 0},     {"4", 7, false, 0},
        {"255", 0x1FE, true, 0xFE}, {"1", 3, true, 1}, {"0", 2, true, 0}, {"0", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "NUM_RGN " << c.numRgn << ", written 0x" << std::hex << c.written);
        // Each case builds a new rig, so a refused write shows the selection of reset, 0, and no
        // status is carried over from the case before. In PE_LVL the first entry is component 0's
        // and the second component 1's.
        FirewallRig rig(firewallParams({{"NUM_RGN", forAll(c.numRgn)}, {"PE_LVL", "0x0,0x2"}}));
        EXPECT_EQ(rig.tryWrite(at(RWE_CTRL), c.written), c.accepted ? Tx_Result::OK : Tx_Result::ABORT);
        EXPECT_EQ(rig.read(at(RWE_CTRL)), c.selected);
        EXPECT_EQ(rig.status(C), c.accepted ? 0u : ProgrammingError);
    }
}

TEST(ComponentRegisters, PermissionWordsKeepOnlySupportedKindsAndAnyMasterOnlyInEntryZero)
{
    // The zero in INST_SPT is component 1's entry and takes bit 2 out of its permission words. Bit
    // 12, which admits any master, is kept in entry 0 alone: 0x1FFF reads back as 0x1FFB there and
    // as 0x0FFB in entry 1.
    FirewallRig rig(firewallParams({{"INST_SPT", "0x1,0x0"}, {"PE_LVL", "0x0,0x2"}}));
    rig.write(at(RWE_CTRL), 1);
    rig.write(at(RGN_MPL(0)), 0x1FFF);
    rig.write(at(RGN_MPL(1)), 0x1FFF);
    EXPECT_EQ(rig.read(at(RGN_MPL(0))), 0x1FFFu & ~(1u << 2));
    EXPECT_EQ(rig.read(at(RGN_MPL(1))), 0x0FFFu & ~(1u << 2));

    // Without the INST_SPT setting bit 2 stays, so the word of entry 1 loses nothing but bit 12.
    FirewallRig all(firewallParams({{"PE_LVL", "0x0,0x2"}}));
    all.write(at(RGN_MPL(1)), 0x1FFF);
    EXPECT_EQ(all.read(at(RGN_MPL(1))), 0xFFFu);
}

TEST(ComponentRegisters, FullLockdownLeavesOnlyTheRecordAndSelectionControlsWritable)
{
    FirewallRig rig(firewallParams({{"LDE_LVL", "1"}, {"ME_LVL", "0x0,0x2"}, {"PE_LVL", "0x0,0x2"}}));
    rig.write(at(LD_CTRL), 3);
    for (const uint32_t offset : {RWE_CTRL, FE_CTRL, EDR_CTRL, ME_CTRL}) {
        // The status is cleared in every round so that what is read afterwards comes from this one
        // write.
        rig.clearStatus(C);
        EXPECT_TRUE(rig.firewall->writeReg(at(offset), true, 0)) << std::hex << offset;
        EXPECT_EQ(rig.status(C), 0u) << std::hex << offset;
    }
    // LD_CTRL is itself among the refused registers, so a write of 0 to it cannot lift the full
    // lockdown again.
    for (const uint32_t offset : {uint32_t(LD_CTRL), uint32_t(PE_CTRL), uint32_t(RGN_CTRL0), uint32_t(RGN_SIZE), uint32_t(RGN_SCTRL0), 0x3F0u}) {
        rig.clearStatus(C);
        EXPECT_FALSE(rig.firewall->writeReg(at(offset), true, 0)) << std::hex << offset;
        EXPECT_EQ(rig.status(C), ConfigurationError) << std::hex << offset;
    }
    EXPECT_TRUE(rig.tamper.lastIs(fab::Signal::Set));
}

TEST(ComponentRegisters, ALockedRegionRefusesItsWindowSilentlyButNotItsLock)
{
    FirewallRig rig(firewallParams({{"LDE_LVL", "2"}, {"ME_LVL", "0x0,0x2"}, {"PE_LVL", "0x0,0x2"}}));
    // The lock acts on the region selected at the moment, so region 1 is selected before it is
    // locked. The lock register stays writable, which lets the same window be opened again below.
    rig.write(at(RWE_CTRL), 1);
    rig.write(at(RGN_LCTRL), 1);
    EXPECT_FALSE(rig.firewall->writeReg(at(RGN_CFG0), true, 0x1000));
    EXPECT_EQ(rig.status(C), 0u) << "the component raises nothing itself";
    EXPECT_EQ(rig.read(at(RGN_CFG0)), 0u);
    EXPECT_TRUE(rig.firewall->writeReg(at(RGN_LCTRL), true, 0));
    EXPECT_TRUE(rig.firewall->writeReg(at(RGN_CFG0), true, 0x1000));
    EXPECT_NE(rig.read(at(RGN_CFG0)), 0u);
}

TEST(ComponentRegisters, RegionSecurityUnderPe2LeavesRegionZeroAndResetsTheOthers)
{
    FirewallRig rig(firewallParams({{"PE_LVL", "0x0,0x2"}}));
    EXPECT_EQ(rig.read(at(RGN_SST0)), 0xFFFFFFFFu);
    rig.write(at(RWE_CTRL), 1);
    // Both control registers of region 1 get a value first, so that the zeros read at the end must
    // come from the security write and not from reset.
    rig.write(at(RGN_CTRL1), 0x2);
    rig.write(at(RGN_CTRL0), 1);
    // The word has one bit for each of the regions 0 to 31. Bit 0 is written as 0 but stays set,
    // so 0x2 reads back as 0x3, and the regions from 2 up become non-secure.
    rig.write(at(RGN_SCTRL0), 0x2);  // region 1's bit unchanged
    EXPECT_EQ(rig.read(at(RGN_SST0)), 0x3u) << "region 0 stays secure";
    EXPECT_EQ(rig.read(at(RGN_CTRL0)), 0u) << "disabled though its bit did not change";
    EXPECT_EQ(rig.read(at(RGN_CTRL1)), 0u);
}

// Regions beyond NUM_RGN can be neither selected nor matched, but their security bits
// are kept like those of the others.
TEST(ComponentRegisters, EveryRegionsSecurityBitIsKeptBeyondTheRegionCountToo)
{
    FirewallRig rig(firewallParams({{"NUM_RGN", forAll("4")}, {"PE_LVL", "0x0,0x2"}}));
    // Eight words of 32 bits cover 256 regions, though NUM_RGN 4 leaves just regions 0 to 4 in
    // use. The patterns all differ, so a word stored under the wrong index would show. The first
    // reads back as 0x5A5A5A5B because bit 0 is forced on.
    const uint32_t patterns[] = {0x5A5A5A5A, 0x0000FFFF, 0x80000001, 0xFFFF0000, 0x12345678, 0x0, 0xFFFFFFFF, 0xC3C3C3C3};
    for (unsigned k = 0; k < 8; ++k)
        rig.write(at(RGN_SCTRL0 + 4 * k), patterns[k]);
    // Region 0 is PE.2's default region and stays secure.
    EXPECT_EQ(rig.read(at(RGN_SST0)), patterns[0] | 1u);
    for (unsigned k = 1; k < 8; ++k)
        EXPECT_EQ(rig.read(at(RGN_SST0 + 4 * k)), patterns[k]) << "RGN_SST" << k;
}

TEST(ComponentRegisters, ANonSecureWriteUnderSe1IsRefusedByTheRegionAccessRule)
{
    FirewallRig rig(firewallParams({{"ME_LVL", "0x0,0x2"}, {"PE_LVL", "0x0,0x2"}}));
    // The second argument is the security of the access. The refused write must leave a status and
    // also leave the register at 0, whereas the secure write below goes through on the same rig.
    EXPECT_FALSE(rig.firewall->writeReg(at(RGN_SIZE), false, 12));
    EXPECT_EQ(rig.status(C), ConfigurationError);
    EXPECT_EQ(rig.read(at(RGN_SIZE)), 0u);
    EXPECT_TRUE(rig.firewall->writeReg(at(RWE_CTRL), true, 0)) << "a secure write goes on";
}

TEST(ComponentRegisters, AStoredTranslationHighWordIsAcceptedZeroIncluded)
{
    // A largest region of 2^48 bytes (0x30) gives addresses more than 32 bits, so the high word of
    // the translated address has something to hold.
    FirewallRig rig(firewallParams({{"PE_LVL", "0x0,0x2"}, {"TE_LVL", "0x0,0x2"}, {"MXRS", "0x0C,0x30"}}));
    rig.write(at(RWE_CTRL), 1);
    EXPECT_EQ(rig.tryWrite(at(RGN_TCFG1), 0), Tx_Result::OK);
    rig.write(at(RGN_TCFG1), 0x5);
    EXPECT_EQ(rig.read(at(RGN_TCFG1)), 0x5u);
}

TEST(ComponentRegisters, TheWidestRegionsMasksAndAlignmentsAreWholeWords)
{
    FirewallRig rig(firewallParams({{"PE_LVL", "0x0,0x2"}, {"TE_LVL", "0x0,0x2"}, {"MXRS", "0x0C,0x40"},
                                    {"MNRS", "0x3,0x0"}}));
    rig.write(at(RWE_CTRL), 1);
    // Size 64 is the edge case for the masks: shifting a 64-bit value by 64 is undefined in C++,
    // so the full width needs a treatment of its own instead of the usual shift.
    rig.write(at(RGN_SIZE), 64);
    EXPECT_EQ(rig.read(at(RGN_SIZE)), 64u);
    rig.write(at(RGN_CFG0), 0xFFFFF000);
    EXPECT_EQ(rig.read(at(RGN_CFG0)), 0u) << "a region of 2^64 bytes is aligned at 0";
    rig.write(at(0x124), 0xFFFFFFFF);
    EXPECT_EQ(rig.read(at(0x124)), 0xFFFFFFFFu);
    // The translated address is held to the smallest region size, not to the size of this region.
    // MNRS 0 gives 2^5 = 32 bytes, so the low five bits are dropped and 0xFFFFFFE0 remains.
    rig.write(at(RGN_TCFG0), 0xFFFFFFFF);
    EXPECT_EQ(rig.read(at(RGN_TCFG0)), 0xFFFFFFE0u) << "bits MNRS + 5 up";
}

TEST(ComponentRegisters, AddressTranslationStaysOffForComponentZerosDefaultRegions)
{
    FirewallRig rig(firewallParams({{"TE_LVL", "0x2"}, {"PE_LVL", "0x2"}}));
    // The same word, 0x2000C, goes to both regions. Region 2 loses the enable in bit 17 and reads
    // 0xC, whereas region 3 keeps it, so the rule depends on the region and not on the component
    // as a whole.
    for (const uint32_t region : {2u, 3u}) {
        rig.write(RWE_CTRL, region);
        rig.write(RGN_TCFG2, 1u << 17 | 0x3u << 2);
        EXPECT_EQ(rig.read(RGN_TCFG2), (region == 3 ? 1u << 17 : 0u) | 0x3u << 2) << "region " << region;
    }
}

}  // namespace
