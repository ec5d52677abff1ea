// Regions and their master permission entries: the window and its updates, the
// matching rules, and the regions a component holds before software programs it.

#include <gtest/gtest.h>

#include <vector>

#include "Components/firewall/FirewallRegion.h"
#include "firewall/FirewallTestSupport.h"

namespace {

using namespace FirewallComponent_ns;
using Firewall_ns::FirewallDefault;
using firewall_test::configuration;

// An enabled entry for master 7 with the given permission word.
MPE entryFor(uint32_t word, uint32_t master = 7)
{
    // Argument order tells the two uses of MPE apart: word, master and enable make a stored entry,
    // while master followed by word makes the access compared with it.
    return MPE(MPL(word), master, true);
}

TEST(FirewallPermissionWord, NamesOneBitPerKindOfAccess)
{
    // A default word is not empty: it equals a non-secure unprivileged read.
    EXPECT_EQ(MPL().get_attribute(), 0x1u);
    EXPECT_EQ(MPL(TRANS_READ, PRIV_UNPRIVILEGED, SEC_NON_SECURE).get_attribute(), 0x1u);
    // The bit number is type + 3 * privilege + 6 * security, with read 0, write 1 and instruction
    // 2. A privileged instruction fetch is bit 2 + 3 = 5, or 0x20; with security added it is bit
    // 11, or 0x800.
    EXPECT_EQ(MPL(TRANS_INSTRUCTION, PRIV_PRIVILEGED, SEC_NON_SECURE).get_attribute(), 0x20u);
    EXPECT_EQ(MPL(TRANS_WRITE, PRIV_UNPRIVILEGED, SEC_SECURE).get_attribute(), 0x80u);
    EXPECT_EQ(MPL(TRANS_INSTRUCTION, PRIV_PRIVILEGED, SEC_SECURE).get_attribute(), 0x800u);
    // Values out of range end differently: an unknown type falls back to 0x1 whatever the other
    // arguments are, an unknown privilege gives an empty word, and an unknown security counts as
    // non-secure, which leaves bit 1 + 3 = 4.
    EXPECT_EQ(MPL(TRANS_TYPE(3), PRIV_PRIVILEGED, SEC_SECURE).get_attribute(), 0x1u);
    EXPECT_EQ(MPL(TRANS_WRITE, PRIV_TYPE(2), SEC_SECURE).get_attribute(), 0u);
    EXPECT_EQ(MPL(TRANS_WRITE, PRIV_PRIVILEGED, SEC_TYPE(5)).get_attribute(), 0x10u) << "only 1 is secure";

    // The getters undo the numbering. Kind 11 gives type 11 % 3 = 2, privilege 5 / 3 = 1 and
    // security 11 / 6 = 1.
    for (unsigned kind = 0; kind < 12; ++kind) {
        const MPL access(1u << kind);
        EXPECT_EQ(access.get_type(), kind % 3) << kind;
        EXPECT_EQ(access.get_priviledge(), kind % 6 / 3) << kind;
        EXPECT_EQ(access.get_security(), kind / 6) << kind;
    }
    // Two bits do not name one kind of access, so all three getters fall back to 0.
    const MPL several(0x3);
    EXPECT_EQ(several.get_type(), TRANS_READ);
    EXPECT_EQ(several.get_security(), 0u);
    EXPECT_EQ(several.get_priviledge(), 0u);
}

TEST(FirewallPermissionEntry, ComparesMasterKindAndSupport)
{
    const FirewallDefault full = configuration(0, {{"PE_LVL", "2"}, {"SE_LVL", "1"}});  // all supported
    // Lacks security, instruction and privilege support together, whereas noInstruction below
    // lacks only one, so a row can show which support an access needs.
    const FirewallDefault bare = configuration(0, {{"PE_LVL", "2"}, {"SE_LVL", "0"}, {"INST_SPT", "0"},
                                                   {"PRIV_SPT", "0"}});
    const FirewallDefault noInstruction = configuration(0, {{"PE_LVL", "2"}, {"INST_SPT", "0"}});
    const struct
    {
        const char* what;
        MPE entry;
        // An access must carry exactly one bit: 0x3 and 0 are refused even by an entry that grants
        // all twelve kinds with 0xFFF.
        MPE access;
        const FirewallDefault* config;
        // Needs an enabled entry, a matching master, the kind in the entry's word and support for
        // it in the configuration. Bit 0x1000 in the word lifts the master check, so 0x1002 lets
        // master 8 write.
        bool permits;
    } cases[] = {
        {"matching master and kind", entryFor(0x2), MPE(7, MPL(0x2)), &full, true},
        {"disabled entry", MPE(MPL(0x2), 7, false), MPE(7, MPL(0x2)), &full, false},
        {"other master", entryFor(0x2), MPE(8, MPL(0x2)), &full, false},
        {"any master", entryFor(0x1002), MPE(8, MPL(0x2)), &full, true},
        {"kind not in the word", entryFor(0x1), MPE(7, MPL(0x2)), &full, false},
        {"privileged without support", entryFor(0xFFF), MPE(7, MPL(0x8)), &bare, false},
        {"secure without extension", entryFor(0xFFF), MPE(7, MPL(0x40)), &bare, false},
        {"plain read always supported", entryFor(0xFFF), MPE(7, MPL(0x1)), &bare, true},
        {"instruction without support", entryFor(0xFFF), MPE(7, MPL(0x4)), &noInstruction, false},
        {"privileged instruction without instruction support", entryFor(0xFFF), MPE(7, MPL(0x20)),
         &noInstruction, false},
        {"secure privileged write", entryFor(0x400), MPE(7, MPL(0x400)), &noInstruction, true},
        {"secure privileged fetch", entryFor(0x800), MPE(7, MPL(0x800)), &full, true},
        {"an access of several kinds", entryFor(0xFFF), MPE(7, MPL(0x3)), &full, false},
        {"an access of no kind", entryFor(0xFFF), MPE(7, MPL(0)), &full, false},
        {"the any-master bit as access", entryFor(0x1000, 1), MPE(9, MPL(0x1000)), &bare, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.entry.compare(c.access, c.config), c.permits) << c.what;
}

TEST(FirewallRegion, BoundsAreRoundedUpToTheMinimumRegionSize)
{
    // MNRS 3 stands for 2^(3 + 5) = 256 bytes, so bounds are multiples of 0x100.
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}, {"MNRS", "3,3"}, {"MXRS", "40,40"}});
    Region region(&config);
    // Rounded up, not down: 0x1234 becomes 0x1300. A bound already on a multiple, such as 0x200
    // below, is kept.
    EXPECT_TRUE(region.update_base_l(0x1234));
    EXPECT_EQ(region.get_base_l(), 0x1300u);
    // The halves of the base are set separately, and writing the upper one leaves the lower one
    // alone.
    EXPECT_TRUE(region.update_base_u(0x5));
    EXPECT_EQ(region.get_base_u(), 0x5u);
    EXPECT_EQ(region.get_base_l(), 0x1300u);
    EXPECT_TRUE(region.update_base_l(0x200));
    EXPECT_EQ(region.get_base_l(), 0x200u);
}

TEST(FirewallRegion, AnEnabledRegionOrAnotherProtectionLevelRefusesUpdates)
{
    const FirewallDefault two = configuration(1, {{"PE_LVL", "2,2"}, {"RSE_LVL", "1,1"}});
    // The first flag enables the region, which freezes its window: each update returns false and
    // stores nothing, so software has to disable a region before moving it.
    Region region(&two, true, false, true, true, 0x1000, 0x2000, 12, MPESet(), TranslationAttributes());
    EXPECT_FALSE(region.update_base_l(0x4000));
    EXPECT_FALSE(region.update_base_u(0x1));
    EXPECT_FALSE(region.update_upper_l(0x8000));
    EXPECT_FALSE(region.update_upper_u(0x1));
    EXPECT_FALSE(region.update_rgn_size(20));
    EXPECT_EQ(region.get_base_l(), 0x1000u);
    EXPECT_EQ(region.get_upper_l(), 0x2000u);
    EXPECT_EQ(region.get_rgn_size(), 12u);

    const FirewallDefault one = configuration(1, {{"PE_LVL", "1,1"}, {"RSE_LVL", "1,1"}, {"CONFIG_FILE", "/none"}});
    // Built disabled, so here the protection level alone refuses the updates.
    Region fixed(&one, false, false, true, true, 0x1000, 0x2000, 12, MPESet(), TranslationAttributes());
    EXPECT_FALSE(fixed.update_base_l(0x4000));
    EXPECT_FALSE(fixed.update_upper_l(0x8000));
    EXPECT_FALSE(fixed.update_rgn_size(20));
}

TEST(FirewallRegion, AnExplicitUpperBoundNeedsTheRegionSizeExtensionAndMULnPO2)
{
    const FirewallDefault withExtension = configuration(1, {{"PE_LVL", "2,2"}, {"RSE_LVL", "1,1"}});
    Region explicitWindow(&withExtension);
    // Has to come before the upper bound is written, since the update is refused without it. The
    // extension alone is not enough, and neither is MULnPO2 alone.
    explicitWindow.set_MULnPO2(true);
    // The upper bound is rounded up like the base, from 0x2345 to 0x2400.
    EXPECT_TRUE(explicitWindow.update_upper_l(0x2345));
    EXPECT_EQ(explicitWindow.get_upper_l(), 0x2400u);
    EXPECT_TRUE(explicitWindow.update_upper_u(0x1));
    EXPECT_EQ(explicitWindow.get_upper_u(), 0x1u);

    Region computed(&withExtension);
    EXPECT_FALSE(computed.update_upper_l(0x2345)) << "not MULnPO2";
    const FirewallDefault withoutExtension = configuration(1, {{"PE_LVL", "2,2"}});
    Region plain(&withoutExtension);
    plain.set_MULnPO2(true);
    EXPECT_FALSE(plain.update_upper_l(0x2345));
}

TEST(FirewallRegion, SizeCodesOutsideFiveToSixtyThreeHaveNoSize)
{
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}, {"RSE_LVL", "1,1"}, {"MNRS", "3,3"}});
    Region region(&config);
    const struct
    {
        uint8_t code;
        // A code n from 5 to 63 means 2^n bytes. Code 64 would be one more than a 64-bit size can
        // hold.
        uint64_t bytes;
    } cases[] = {{4, 0}, {5, 32}, {12, 4096}, {63, uint64_t(1) << 63}, {64, 0}, {200, 0}};
    for (const auto& c : cases) {
        // The update succeeds and stores the code even when it has no size, so a caller learns
        // that from get_size_bytes(), not from the return value.
        ASSERT_TRUE(region.update_rgn_size(c.code));
        EXPECT_EQ(region.get_rgn_size(), c.code);
        EXPECT_EQ(region.get_size_bytes(), c.bytes) << int(c.code);
    }
    // The size has to be in place before MULnPO2 is set. Afterwards code 20 is accepted, but the
    // size stays at the 2^12 = 4096 bytes worked out here.
    ASSERT_TRUE(region.update_rgn_size(12));
    region.set_MULnPO2(true);
    ASSERT_TRUE(region.update_rgn_size(20));
    EXPECT_EQ(region.get_size_bytes(), 4096u) << "an explicit window keeps its size";
}

TEST(FirewallRegion, AWindowOfZeroExtentHoldsTheMinimumRegionSizeFromItsBound)
{
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}, {"MNRS", "3,3"}});
    // Built with size code 4 a region has 2^4 bytes; updated to it, none.
    const Region built(&config, true, false, false, true, 0x1000, 0, 4, MPESet(), TranslationAttributes());
    EXPECT_EQ(built.get_size_bytes(), 16u);
    Region empty(&config);
    ASSERT_TRUE(empty.update_base_l(0x1000));
    ASSERT_TRUE(empty.update_rgn_size(4));
    // Enabled last, because an enabled region would refuse the two updates above.
    empty.enable_region(true);
    EXPECT_EQ(empty.get_size_bytes(), 0u);
    // With no extent of its own the window reaches from 0x1000 to 0x1000 + 0x100 = 0x1100. The
    // bound itself still counts as inside; 0x1101 does not.
    EXPECT_TRUE(empty.is_within_region(0x1000, 0x1100));
    EXPECT_FALSE(empty.is_within_region(0x1000, 0x1101));
    EXPECT_FALSE(empty.is_within_region(0xFFF, 0x1000));
}

TEST(FirewallRegion, WindowsContainRangesBetweenTheirBounds)
{
    const FirewallDefault computedConfig = configuration(1, {{"PE_LVL", "2,2"}});
    Region computed(&computedConfig, true, false, false, true, 0x10000, 0, 12, MPESet(), TranslationAttributes());
    // Upper bound 0 was passed in, but the region computes its own: 0x10000 + 2^12 = 0x11000.
    EXPECT_EQ(computed.get_upper_l(), 0x11000u);
    EXPECT_TRUE(computed.is_within_region(0x10000, 0x10FFF));
    EXPECT_TRUE(computed.is_within_region(0x10000, 0x11000));
    EXPECT_FALSE(computed.is_within_region(0x10000, 0x11001));
    EXPECT_FALSE(computed.is_within_region(0xFFFF, 0x10FFF));
    // A disabled region contains nothing, whatever its window.
    computed.enable_region(false);
    EXPECT_FALSE(computed.is_within_region(0x10000, 0x10FFF));

    const FirewallDefault explicitConfig = configuration(1, {{"PE_LVL", "1,1"}, {"CONFIG_FILE", "/none"}});
    Region explicitWindow(&explicitConfig, true, false, false, true, 0x0, 0xF000, 12, MPESet(),
                          TranslationAttributes());
    // Under PE_LVL 1 the given bound stands. Computed from size code 12 it would have been 0x1000,
    // and the ranges below would fall outside.
    EXPECT_EQ(explicitWindow.get_upper_l(), 0xF000u);
    EXPECT_TRUE(explicitWindow.is_within_region(0xE000, 0xEFFF));
    EXPECT_TRUE(explicitWindow.is_within_region(0xF000, 0xF000));
    EXPECT_FALSE(explicitWindow.is_within_region(0xF000, 0xFFFF));
}

TEST(FirewallRegion, WindowsEndAtTheTopOfTheAddressSpace)
{
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}, {"MXRS", "64,64"}});
    // Base plus 2^16 overflows 64 bits and would wrap to 0xF000, below the base. The bound stops
    // at all ones instead, which both halves show.
    Region top(&config, true, false, false, true, 0xFFFFFFFFFFFFF000ull, 0, 16, MPESet(), TranslationAttributes());
    EXPECT_EQ(top.get_upper_u(), 0xFFFFFFFFu);
    EXPECT_EQ(top.get_upper_l(), 0xFFFFFFFFu);
    EXPECT_TRUE(top.is_within_region(0xFFFFFFFFFFFFF000ull, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_FALSE(top.is_within_region(0x0, 0xFFF)) << "no wrap to address 0";
}

TEST(FirewallRegion, EntriesBeyondTheImplementedNumberTakeNoPart)
{
    // NUM_MPE holds the number of entries less one, so 0 means that only entry 0 exists.
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}, {"NUM_MPE", "0,0"}});
    Region region(&config);
    region.enable_region(true);
    // Index 1 has a place in the set but is not implemented, and 4 lies past the set of four. The
    // setters ignore both without an error.
    for (unsigned index : {0u, 1u, 4u}) {
        region.set_mpe_mpl(MPL(0x3), index);
        region.set_mpe_master_id(7, index);
        region.enable_mpe(true, index);
    }
    EXPECT_TRUE(region.get_mpe_enable(0));
    EXPECT_FALSE(region.get_mpe_enable(1));
    EXPECT_EQ(region.get_mpe_master_id(1), 0u);
    EXPECT_EQ(region.get_mpe_mpl_attributes(1), 0u);
    // Reading an entry that is not implemented gives a default one.
    EXPECT_EQ(region.get_mpe(1).mpl.get_attribute(), MPE().mpl.get_attribute());
    // Entry 0 holds 0x3, read and write, so the write 0x2 matches once. The two ignored entries
    // add nothing.
    EXPECT_EQ(region.check_number_mpe(MPE(7, MPL(0x2))), 1u);

    const FirewallDefault four = configuration(1, {{"PE_LVL", "2,2"}, {"NUM_MPE", "3,3"}});
    Region shared(&four);
    for (unsigned index = 0; index < 4; ++index) {
        // Entry 3 allows reads only, so a write by master 7 matches entries 0 to 2. The check
        // counts all matches and does not stop at the first.
        shared.set_mpe_mpl(MPL(index == 3 ? 0x1 : 0x2), index);
        shared.set_mpe_master_id(7, index);
        shared.enable_mpe(true, index);
    }
    EXPECT_EQ(shared.check_number_mpe(MPE(7, MPL(0x2))), 3u);
    EXPECT_EQ(shared.check_number_mpe(MPE(8, MPL(0x2))), 0u);
}

TEST(FirewallRegion, ChangingSecurityDisablesUnlocksAndClosesTheRegion)
{
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}, {"NUM_MPE", "3,3"}});
    MPESet entries = {entryFor(0x3), entryFor(0x3), entryFor(0x3), entryFor(0x3)};
    Region region(&config, true, true, false, true, 0, 0, 12, entries, TranslationAttributes());
    region.set_isSecure(false);
    EXPECT_FALSE(region.get_isSecure());
    EXPECT_FALSE(region.get_enable());
    EXPECT_FALSE(region.get_lock());
    for (unsigned index = 0; index < 4; ++index)
        EXPECT_FALSE(region.get_mpe_enable(index));
    // Only the enables are dropped. The permission words survive, so an entry can be enabled again
    // without being written anew.
    EXPECT_EQ(region.get_mpe_mpl_attributes(0), 0x3u);
}

TEST(FirewallRegion, TranslationAttributesPackAsTheRegisterHoldsThem)
{
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}});
    Region region(&config);
    region.set_ns(3);
    region.set_sh(2);
    region.set_ma(0xAB);
    region.set_priv(1);
    region.set_inst(3);
    region.set_ma_trans_en(true);
    region.set_addr_trans_en(true);
    // ns starts at bit 0, sh at 2, ma at 4, priv at 12 and inst at 14, with the two enables at 16
    // and 17. The values set above make 0x3DABB.
    EXPECT_EQ(region.get_tcfg2(), 0x3u | 2u << 2 | 0xABu << 4 | 1u << 12 | 3u << 14 | 1u << 16 | 1u << 17);
    // Values too wide for their two-bit field are ignored, not cut: 4 would be cut to 0 and 7 to
    // 3, but the earlier 3 and 2 remain.
    region.set_ns(4);
    region.set_sh(7);
    EXPECT_EQ(region.getTranslationAttributes().ns, 3u);
    EXPECT_EQ(region.getTranslationAttributes().sh, 2u);
    region.update_ta_u(0x12);
    region.update_ta_l(0x34000);
    // The upper half is shifted by 32: 0x12 << 32 | 0x34000.
    EXPECT_EQ(region.get_ta(), 0x1200034000ull);
    EXPECT_EQ(region.get_ta_l(), 0x34000u);
    EXPECT_EQ(region.get_ta_u(), 0x12u);
}

TEST(FirewallStartingRegions, TheEnclavesComponentZeroGuardsTheProgrammingFrames)
{
    const FirewallDefault config(0, firewall_test::enclaveFirewallParams(), nullptr);
    const std::vector<Region> regions = makeStartingRegions(&config);
    ASSERT_EQ(regions.size(), selectableRegionCount(&config));
    // The tests below index up to region 3, so the test has to stop here if there are fewer.
    ASSERT_GE(regions.size(), 4u);

    const Region& frame0 = regions[0];
    EXPECT_TRUE(frame0.get_enable());
    EXPECT_TRUE(frame0.get_MULnPO2());
    EXPECT_TRUE(frame0.get_isSecure());
    EXPECT_EQ(frame0.get_base_l(), 0u);
    // The bound names the start of the last block of minimum size in a 64 KB frame: 0x10000 -
    // 0x1000 = 0xF000.
    EXPECT_EQ(frame0.get_upper_l(), 0xF000u);
    EXPECT_EQ(frame0.get_rgn_size(), 0x15u);
    EXPECT_TRUE(frame0.get_mpe_enable(0));
    // Bits 9 and 10: read 0 + 3 + 6 and write 1 + 3 + 6.
    EXPECT_EQ(frame0.get_mpe_mpl_attributes(0), 0x600u) << "secure privileged read and write";
    EXPECT_EQ(frame0.getTranslationAttributes().sh, 1u);

    // Region 1 has the window of region 0 but starts disabled and without permissions, so it takes
    // no part until it is programmed.
    EXPECT_FALSE(regions[1].get_enable());
    EXPECT_EQ(regions[1].get_upper_l(), 0xF000u);
    EXPECT_FALSE(regions[1].get_mpe_enable(0));
    EXPECT_EQ(regions[1].get_mpe_mpl_attributes(0), 0u);

    const Region& frames = regions[2];
    EXPECT_FALSE(frames.get_enable());
    EXPECT_EQ(frames.get_base_l(), 0x10000u);
    // The window starts after component 0's own frame and covers one more: 0x20000 - 0x1000 =
    // 0x1F000.
    EXPECT_EQ(frames.get_upper_l(), 0x1F000u);
    EXPECT_EQ(frames.get_mpe_mpl_attributes(0), 0u);

    EXPECT_FALSE(regions[3].get_enable());
    EXPECT_EQ(regions[3].get_base_l(), 0u);
    EXPECT_EQ(regions[3].get_upper_l(), 0u);
}

TEST(FirewallStartingRegions, ComponentZeroHasItsRegionsWhateverItsRegionCount)
{
    const FirewallDefault banked =
        configuration(0, {{"PE_LVL", "2"}, {"RSE_LVL", "1"}, {"NUM_RGN", "0"}, {"SE_LVL", "2"}, {"NUM_FC", "3"},
                          {"MNRS", "0"}});
    const std::vector<Region> regions = makeStartingRegions(&banked);
    EXPECT_TRUE(regions[0].get_enable());
    // MNRS 0 means blocks of 32 bytes, so the last one in the frame starts at 0x10000 - 0x20.
    EXPECT_EQ(regions[0].get_upper_l(), 0xFFE0u);
    // NUM_FC 3 puts the end of the frames at 4 * 0x10000, and less 0x20 that is 0x3FFE0.
    EXPECT_EQ(regions[2].get_upper_l(), 0x3FFE0u);
    EXPECT_EQ(regions[3].get_base_l(), 0x10000u) << "SE.2: region 3 copies region 2";
    EXPECT_EQ(regions[3].get_upper_l(), 0x3FFE0u);

    const FirewallDefault alone = configuration(0, {{"PE_LVL", "2"}, {"RSE_LVL", "1"}, {"NUM_FC", "0"}});
    EXPECT_EQ(makeStartingRegions(&alone)[2].get_base_l(), 0u) << "no other frames to guard";

    // Without the region size extension a MULnPO2 region's window is computed: the
    // frames' bounds then are the base and the maximum region size.
    const FirewallDefault computed = configuration(0, {{"PE_LVL", "2"}, {"MXRS", "12"}});
    EXPECT_EQ(makeStartingRegions(&computed)[0].get_upper_l(), 0x1000u);
}

TEST(FirewallStartingRegions, ASingleRegionUnderProtectionLevelTwoCoversTheMaximumSize)
{
    const FirewallDefault config = configuration(1, {{"PE_LVL", "2,2"}, {"NUM_RGN", "0,0"}, {"MXRS", "0x20,0x20"},
                                                     {"SE_LVL", "0"}, {"PRIV_SPT", "0,0"}});
    const std::vector<Region> regions = makeStartingRegions(&config);
    EXPECT_TRUE(regions[0].get_enable());
    EXPECT_EQ(regions[0].get_rgn_size(), 0x20u);
    // Size code 0x20 gives 2^32 bytes from base 0, so the bound is 0x100000000 and only its upper
    // half is non-zero.
    EXPECT_EQ(regions[0].get_upper_u(), 1u);
    EXPECT_EQ(regions[0].get_mpe_mpl_attributes(0), 0x3u);
    EXPECT_FALSE(regions[1].get_enable());
}

TEST(FirewallStartingRegions, DefaultPermissionsFollowSecurityAndPrivilegeSupport)
{
    // The default is read and write, 0x3, for the most privileged kind supported: shifted by 3
    // with privilege support and by 6 with a security extension. Both together give 0x3 << 9 =
    // 0x600.
    const struct
    {
        const char* se;
        const char* priv;
        uint32_t word;
    } cases[] = {{"0", "0", 0x3}, {"0", "1", 0x18}, {"1", "0", 0xC0}, {"2", "1", 0x600}};
    for (const auto& c : cases) {
        const FirewallDefault config = configuration(0, {{"PE_LVL", "2"}, {"SE_LVL", c.se}, {"PRIV_SPT", c.priv}});
        EXPECT_EQ(makeStartingRegions(&config)[0].get_mpe_mpl_attributes(0), c.word) << c.se << c.priv;
    }
}

TEST(FirewallStartingRegions, ConfiguredRegionsComeFromTheRegionList)
{
    FirewallDefault config = configuration(1, {{"PE_LVL", "1,1"}, {"NUM_RGN", "2,2"}, {"CONFIG_FILE", "/none"}});
    // Each item is base, size code and MULnPO2. NUM_RGN 2 means three regions, so region 2 finds
    // no item.
    config.regions = {{0x30000000, 12, false}, {0x40000000, 70, true}};  // one short
    const std::vector<Region> regions = makeStartingRegions(&config);
    EXPECT_EQ(regions[0].get_base_l(), 0x30000000u);
    EXPECT_EQ(regions[0].get_upper_l(), 0x30001000u);
    EXPECT_EQ(regions[0].get_size_bytes(), 4096u);
    // Being listed sets the window but does not enable the region.
    EXPECT_FALSE(regions[0].get_enable());
    EXPECT_TRUE(regions[0].get_isSecure());

    EXPECT_TRUE(regions[1].get_MULnPO2());
    EXPECT_EQ(regions[1].get_size_bytes(), 0u) << "a size code of 70 has no size";
    // Without a size nothing is added to the base, so the bound equals it.
    EXPECT_EQ(regions[1].get_upper_l(), 0x40000000u);

    EXPECT_EQ(regions[2].get_base_l(), 0u) << "past the end of the list: as if the file gave none";
    EXPECT_EQ(regions[2].get_rgn_size(), 0u);
    // Base 0 and size code 0 give 0 + 2^0 = 1. A region beyond NUM_RGN has no extent at all, so
    // its bound is 0.
    EXPECT_EQ(regions[2].get_upper_l(), 1u);
    EXPECT_EQ(regions[3].get_upper_l(), 0u) << "beyond NUM_RGN";
    EXPECT_EQ(regions[3].get_size_bytes(), 0u);
}

}  // namespace
