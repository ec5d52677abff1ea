// Address and attribute translation of a page routed through a single region.

#include <gtest/gtest.h>

#include "Components/firewall/TranslationExtention.h"
#include "firewall/FirewallTestSupport.h"

namespace {

using namespace FirewallComponent_ns;
using Firewall_ns::FirewallDefault;
using firewall_test::configuration;

// A translating component 1 under TE.2 with PROT_SIZE 32 and everything supported.
FirewallDefault translating(firewall_test::Assignments extra = {})
{
    fab::Params params = firewall_test::firewallParams({{"PE_LVL", "2,2"}, {"TE_LVL", "2,2"}, {"PROT_SIZE", "32,32"},
                                                        {"MXRS", "40,40"}, {"SE_LVL", "1"}});
    // Set last, so an extra assignment replaces the default of the same name, for instance TE_LVL
    // 1,1 over 2,2.
    for (const auto& value : extra)
        params.set(value.first, value.second);
    return FirewallDefault(1, params, nullptr);
}

Region regionOf(const FirewallDefault& config, uint8_t size_code, bool mulnpo2 = false)
{
    TranslationAttributes translation;
    translation.addr_trans_en = true;
    // Bits 32 to 47 are set on top of 0xABCDE000 so that a translation reaching above the
    // protected size would show in the result.
    translation.ta = 0xABCDE000ull | 0xFFFF00000000ull;
    // 1 is the shareability value that leaves the attributes as they are, so a test changes only
    // what it sets itself.
    translation.sh = 1;
    return Region(&config, true, false, mulnpo2, true, 0x10000, 0, size_code, MPESet(), translation);
}

TEST(FirewallTranslation, TakesTheBitsBetweenRegionSizeAndProtectionSizeFromTheTranslationAddress)
{
    const FirewallDefault config = translating();
    const TranslationExtention translation(&config);
    // Size code 12 keeps the low 12 bits (0x456) and PROT_SIZE 32 keeps everything from bit 32 up
    // (0x12345678); bits 12 to 31 come from the translation address, 0xABCDE. With 16 the low four
    // digits 0x3456 stay and only 0xABCD is taken; with 32 no bits are left between the two
    // limits.
    EXPECT_EQ(translation.computeOTA(0x1234567890123456ull, regionOf(config, 12)), 0x12345678ABCDE456ull);
    EXPECT_EQ(translation.computeOTA(0x1234567890123456ull, regionOf(config, 16)), 0x12345678ABCD3456ull);
    EXPECT_EQ(translation.computeOTA(0x1234567890123456ull, regionOf(config, 32)), 0x1234567890123456ull)
        << "a region as large as the protected size";
    EXPECT_EQ(translation.computeOTA(0x1234567890123456ull, regionOf(config, 12, true)), 0x1234567890123456ull)
        << "MULnPO2";
}

TEST(FirewallTranslation, TranslatesAddressesOnlyWhenEnabledUnderTranslationLevelTwo)
{
    // Here the region still has translation enabled, and only the level holds it back; below it is
    // the other way round. With both conditions met 0x90123456 would become 0xABCDE456.
    const FirewallDefault levelOne = translating({{"TE_LVL", "1,1"}});
    EXPECT_EQ(TranslationExtention(&levelOne).computeOTA(0x90123456, regionOf(levelOne, 12)), 0x90123456u);

    const FirewallDefault config = translating();
    Region disabled = regionOf(config, 12);
    disabled.set_addr_trans_en(false);
    EXPECT_EQ(TranslationExtention(&config).computeOTA(0x90123456, disabled), 0x90123456u);
}

TEST(FirewallTranslation, RewritesTheOutgoingAttributes)
{
    const struct
    {
        const char* what;
        // Each row changes at most one field; 1 for sh and 0 for the other three leave the word
        // alone. For inst and priv, 3 sets the bit and 2 clears it.
        uint32_t sh, ns, inst, priv;
        // Shareability lies in 0x300, priv in 0x400, ns in 0x800 and inst in 0x1000. The
        // shareability bits are not a plain copy of sh: sh 2 gives 0x100, not 0x200.
        uint32_t before, after;
    } cases[] = {
        {"shareability 0", 0, 0, 0, 0, 0x300, 0x000},
        {"shareability 1 keeps", 1, 0, 0, 0, 0x200, 0x200},
        {"shareability 2", 2, 0, 0, 0, 0x300, 0x100},
        {"shareability 3", 3, 0, 0, 0, 0x000, 0x300},
        {"ns 3 under SE.1", 1, 3, 0, 0, 0x000, 0x800},
        {"ns 2 keeps", 1, 2, 0, 0, 0x000, 0x000},
        {"inst 3 sets", 1, 0, 3, 0, 0x000, 0x1000},
        {"inst 2 clears", 1, 0, 2, 0, 0x1000, 0x000},
        {"priv 3 sets", 1, 0, 0, 3, 0x000, 0x400},
        {"priv 2 clears", 1, 0, 0, 2, 0x400, 0x000},
        {"other bits stay", 1, 0, 0, 0, 0x1200FF, 0x1200FF},
    };
    const FirewallDefault config = translating({{"SH_SPT", "1,1"}});
    const TranslationExtention translation(&config);
    for (const auto& c : cases) {
        Region region = regionOf(config, 12);
        region.set_sh(c.sh);
        region.set_ns(c.ns);
        region.set_inst(c.inst);
        region.set_priv(c.priv);
        pv::TransactionAttributes attributes;
        attributes.attributeWord = c.before;
        uint64_t address = 0x90123000;
        translation.updateTransactionAttributeAndAddress(&attributes, address, region);
        EXPECT_EQ(attributes.attributeWord, c.after) << c.what;
        EXPECT_EQ(address, 0xABCDE000u) << c.what;
    }
}

TEST(FirewallTranslation, LeavesWhatTheConfigurationDoesNotSupport)
{
    const FirewallDefault unsupported = translating({{"SH_SPT", "0,0"}, {"INST_SPT", "0,0"}, {"PRIV_SPT", "0,0"},
                                                     {"SE_LVL", "2"}});
    Region region = regionOf(unsupported, 12);
    // With support and under SE.1 these values would all change the word: sh 0 clears 0x300, and
    // ns, inst and priv 3 set 0x800, 0x1000 and 0x400.
    region.set_sh(0);
    region.set_ns(3);
    region.set_inst(3);
    region.set_priv(3);
    pv::TransactionAttributes attributes;
    attributes.attributeWord = 0x300;
    uint64_t address = 0x90123000;
    TranslationExtention(&unsupported).updateTransactionAttributeAndAddress(&attributes, address, region);
    EXPECT_EQ(attributes.attributeWord, 0x300u);
    SEC_TYPE security = SEC_SECURE;
    EXPECT_FALSE(TranslationExtention(&unsupported).updateOTS(security, region)) << "ns 3 acts only under SE.1";
    EXPECT_EQ(security, SEC_SECURE);
}

TEST(FirewallTranslation, LevelOneRewritesAttributesButNotAddresses)
{
    const FirewallDefault levelOne = translating({{"TE_LVL", "1,1"}, {"SH_SPT", "1,1"}});
    Region region = regionOf(levelOne, 12);
    region.set_sh(3);
    region.set_priv(3);
    pv::TransactionAttributes attributes;
    uint64_t address = 0x90123000;
    TranslationExtention(&levelOne).updateTransactionAttributeAndAddress(&attributes, address, region);
    EXPECT_EQ(address, 0x90123000u);
    // The word starts at 0: sh 3 adds 0x300 and priv 3 adds 0x400.
    EXPECT_EQ(attributes.attributeWord, 0x700u);
}

TEST(FirewallTranslation, MULnPO2RegionsRewriteNothing)
{
    const FirewallDefault config = translating({{"SH_SPT", "1,1"}, {"RSE_LVL", "1,1"}});
    // The values that set every attribute bit in the table above, on a region whose MULnPO2 flag
    // is on; translation is enabled too, yet neither word nor address moves.
    Region region = regionOf(config, 12, true);
    region.set_sh(3);
    region.set_ns(3);
    region.set_inst(3);
    region.set_priv(3);
    pv::TransactionAttributes attributes;
    uint64_t address = 0x90123000;
    TranslationExtention(&config).updateTransactionAttributeAndAddress(&attributes, address, region);
    EXPECT_EQ(address, 0x90123000u);
    EXPECT_EQ(attributes.attributeWord, 0u);
}

}  // namespace
