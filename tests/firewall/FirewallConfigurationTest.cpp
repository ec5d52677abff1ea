// A firewall component's configuration: the published parameter table, the lookup of a
// component's entry in a list, the dependencies between the values, and the
// identification registers derived from them.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Components/firewall/FirewallDefault.h"
#include "Components/firewall/FirewallParameters.h"
#include "Framework/Components/Core/FABComponent.h"
#include "firewall/FirewallTestSupport.h"

namespace {

using Firewall_ns::FirewallDefault;
using firewall_test::configuration;

TEST(FirewallParameterTable, PublishesTwentyTwoFixedParametersInIdOrder)
{
    const auto& table = Firewall_ns::firewallParameters();
    // The size is asserted first, because the name checks at the end read entry 21 directly.
    ASSERT_EQ(table.size(), 22u);
    for (unsigned n = 0; n < table.size(); ++n) {
        const vadedi::VESKParameterInfo_t info = Firewall_ns::publishedInfo(table[n]);
        // Identifiers start at 1 while the table is indexed from 0, so an entry put in the middle
        // of the table would shift every identifier after it.
        EXPECT_EQ(info.id, n + 1);
        EXPECT_STREQ(info.name, table[n].name);
        EXPECT_EQ(info.isRunTime, 0u) << table[n].name;
        // A list is published as a string, since it holds one entry for each component; the other
        // parameters are plain integers.
        EXPECT_EQ(info.dataType, table[n].isList ? vadedi::VESK_PARAM_STRING : vadedi::VESK_PARAM_INT);
    }
    EXPECT_STREQ(table[0].name, "SE_LVL");
    EXPECT_STREQ(table[21].name, "BYPASS_IF_ST");
}

TEST(FirewallParameterTable, RecordsHoldRangesDefaultsAndDescriptions)
{
    const vadedi::VESKParameterInfo_t se = Firewall_ns::publishedInfo(Firewall_ns::firewallParameter(Firewall_ns::SE_LVL));
    EXPECT_EQ(se.minValue, 0);
    EXPECT_EQ(se.maxValue, 2);
    EXPECT_EQ(se.defaultValue, 1);
    // Searching backwards from position 0 can match at the start alone, so this compares just the
    // beginning of the description, including its trailing blanks and the line break.
    EXPECT_EQ(std::string(se.description).rfind("Level of the Security Extension implemented by the Firewall.         \n\t0x0", 0), 0u);

    const vadedi::VESKParameterInfo_t num_rgn = Firewall_ns::publishedInfo(Firewall_ns::firewallParameter(Firewall_ns::NUM_RGN));
    EXPECT_STREQ(num_rgn.description, "Number of regions implemented in the Firewall Component. The number of regions "
                                      "implemented is NUM_RGN+1. This field is Reserved and treated as RAZ/WI when "
                                      "PE.0 is implemented.");
    // MXRS is a list, yet its record carries a numeric range and default as well. They apply to
    // the single entries: the default 12 is the 0x0C that its default string repeats.
    const vadedi::VESKParameterInfo_t mxrs = Firewall_ns::publishedInfo(Firewall_ns::firewallParameter(Firewall_ns::MXRS));
    EXPECT_EQ(mxrs.minValue, 5);
    EXPECT_EQ(mxrs.maxValue, 64);
    EXPECT_EQ(mxrs.defaultValue, 12);
}

TEST(FirewallParameterTable, ListDefaultsRepeatTheEntryForAllComponents)
{
    // The published strings are compared character by character, so the trailing comma that some
    // of the lists have is part of what is fixed here.
    const struct
    {
        Firewall_ns::FirewallParameterId id;
        std::string entry;
        bool endsWithComma;
    } cases[] = {{Firewall_ns::TE_LVL, "0x0", false},   {Firewall_ns::RSE_LVL, "0x0", true},
                 {Firewall_ns::NUM_RGN, "255", false},  {Firewall_ns::SINGLE_MST, "0x0", true},
                 {Firewall_ns::MXRS, "0x0C", false},    {Firewall_ns::MST_ID_WIDTH, "0x1F", false}};
    for (const auto& c : cases) {
        std::string expected;
        // The comma goes before each entry but the first, which gives 32 entries with 31 commas
        // between them.
        for (int n = 0; n < 32; ++n)
            expected += (n ? "," : "") + c.entry;
        if (c.endsWithComma)
            expected += ",";
        EXPECT_EQ(Firewall_ns::publishedInfo(Firewall_ns::firewallParameter(c.id)).defaultString, expected);
    }
}

TEST(FirewallListLookup, ReadsOneEntryPerComponent)
{
    // Two outcomes are kept apart: text without a usable number counts as 0, while a number out of
    // range gives the default. The 0 is then checked against the range too, so an absent entry
    // with a minimum of 5 ends at the default 12. Default and expected zero differ in these cases,
    // so one cannot pass for the other.
    const struct
    {
        const char* list;
        uint8_t index;
        uint32_t min, max, defaultValue;
        uint32_t expected;
    } cases[] = {
        {"0X1F", 0, 0, 64, 32, 0},        // a capital X reads as decimal 0
        {" 0x1F", 0, 0, 64, 32, 31},      // leading blanks are skipped
        {"31", 0, 0, 64, 32, 31},
        {"0x20zz", 0, 0, 64, 32, 32},     // reading stops at the first non-digit
        {"-1", 0, 0, 64, 32, 32},         // negative: the default
        {"0x100000001", 0, 0, 64, 32, 32},  // beyond 32 bits: the default
        {"99999999999999999999999", 0, 0, 64, 32, 32},
        {"65", 0, 0, 64, 32, 32},         // above the range
        {"1,2", 2, 0, 64, 32, 0},         // a missing entry reads 0 ...
        {"1,2", 2, 5, 64, 12, 12},        // ... which the range may refuse
        {"1,2,", 2, 0, 64, 32, 0},        // a trailing comma adds nothing
        {"1,,3", 1, 0, 64, 32, 0},        // an empty entry
        {"", 0, 0, 64, 32, 0},
        {"x5", 0, 0, 64, 32, 0},          // no number
        {"10,0x0a,012", 2, 0, 64, 32, 12},  // decimal entries are never octal
        {"10,0x0a,012", 1, 0, 64, 32, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Firewall_ns::get_value_from_list(c.list, c.index, c.min, c.max, c.defaultValue), c.expected)
            << '"' << c.list << "\" entry " << int(c.index);
}

TEST(FirewallConfiguration, TakesEachComponentsOwnEntry)
{
    // The lists have two entries, so components 2 to 31 find none and read 0, which is within the
    // range of PE_LVL.
    const fab::Params params = firewall_test::firewallParams({{"PE_LVL", "0x1,0x2"}, {"NUM_FC", "1"}});
    EXPECT_EQ(FirewallDefault(0, params, nullptr).pe_lvl, 1u);
    EXPECT_EQ(FirewallDefault(1, params, nullptr).pe_lvl, 2u);
    for (uint8_t n = 2; n < 32; ++n)
        EXPECT_EQ(FirewallDefault(n, params, nullptr).pe_lvl, 0u) << int(n);
}

TEST(FirewallConfiguration, AMissingMaximumRegionSizeEntryTakesTheDefault)
{
    // The list has an entry for component 0 alone. Component 1 reads the missing one as 0, which
    // is below the minimum of 5, and so takes 12. Component 0 has the valid entry 0x20 but shows
    // 0, because without protection it has no regions to size.
    EXPECT_EQ(configuration(1, {{"PE_LVL", "0,2"}, {"MXRS", "0x20"}}).mxrs, 12u);
    EXPECT_EQ(configuration(0, {{"PE_LVL", "0"}, {"MXRS", "0x20"}}).mxrs, 0u);
}

TEST(FirewallConfiguration, ProtectionSizeFollowsMinimumAndMaximumRegionSize)
{
    // With MNRS 3 the smallest region is 2^(3 + 5) = 256 bytes, so at PE.2 sizes from 5 up are
    // raised to 8 and held at MXRS: 6 becomes 8, 10 stays, and 0x30 = 48 is cut to 0x20 = 32. The
    // values 1 to 4 are exempt from the raise. PE.1 ignores PROT_SIZE, and PE.0 gives 0.
    const struct
    {
        const char* pe;
        const char* prot_size;
        const char* mxrs;
        uint32_t expected;
    } cases[] = {
        {"2", "0", "12", 8},        // 0: the minimum region size, MNRS 3 + 5
        {"2", "3", "12", 3},        // 1 to 4 stay
        {"2", "6", "12", 8},        // below the minimum region size
        {"2", "10", "12", 10},
        {"2", "0x30", "0x20", 0x20},  // held at MXRS
        {"1", "6", "12", 12},       // PE.1: always MXRS
        {"1", "0x30", "0x20", 0x20},
        {"0", "10", "12", 0},
    };
    for (const auto& c : cases) {
        const FirewallDefault config =
            configuration(0, {{"PE_LVL", c.pe}, {"PROT_SIZE", c.prot_size}, {"MXRS", c.mxrs}, {"MNRS", "3"}});
        EXPECT_EQ(config.prot_size, c.expected) << "PE " << c.pe << " PROT_SIZE " << c.prot_size;
    }
}

TEST(FirewallConfiguration, DependentValuesFollowTheExtensionsImplemented)
{
    // A component with a single master needs no further permission entries, so the requested 3 is
    // overridden, and the field in bits 15 to 12 of FC_CFG1 must follow the corrected value.
    const FirewallDefault single = configuration(0, {{"PE_LVL", "2"}, {"NUM_MPE", "3"}, {"SINGLE_MST", "1"}});
    EXPECT_EQ(single.num_mpe, 0u);
    EXPECT_EQ(single.get_fc_cfg1() >> 12 & 0xF, 0u);

    // Translation and region size extensions are requested but depend on protection, so PE.0
    // brings them down to 0 together with the attributes derived from them.
    const FirewallDefault unprotected = configuration(0, {{"PE_LVL", "0"}, {"TE_LVL", "2"}, {"RSE_LVL", "1"}});
    EXPECT_EQ(unprotected.te_lvl, 0u);
    EXPECT_EQ(unprotected.rse_lvl, 0u);
    EXPECT_EQ(unprotected.ma_spt, 0u);
    EXPECT_EQ(unprotected.sh_spt, 0u);
    EXPECT_EQ(unprotected.min_region_size, 0u);

    // MNRS 7 gives 2^(7 + 5) = 4096 bytes. The level SE.2 is reduced to a plain flag in `sec_ext`,
    // which is 1 here and 0 for SE.0.
    const FirewallDefault protectedTwo = configuration(0, {{"PE_LVL", "2"}, {"MNRS", "7"}, {"SE_LVL", "2"}});
    EXPECT_EQ(protectedTwo.min_region_size, 4096u);
    EXPECT_EQ(protectedTwo.sec_ext, 1u);
    EXPECT_EQ(configuration(0, {{"SE_LVL", "0"}}).sec_ext, 0u);
}

TEST(FirewallConfiguration, IntegerParametersOutsideTheirRangeTakeTheDefault)
{
    // A value out of range is replaced by the default, not cut to the nearest limit: 7 would
    // otherwise become the maximum 2 instead of 1.
    EXPECT_EQ(configuration(0, {{"SE_LVL", "7"}}).se_lvl, 1u);
    EXPECT_EQ(configuration(0, {{"NUM_FC", "0x40"}}).num_fc, 31u);
    EXPECT_EQ(configuration(0, {{"NUM_FC", "3"}}).num_fc, 3u);
}

TEST(FirewallConfiguration, AbsentParametersKeepTheStartingValues)
{
    // An empty parameter set does not bring in the published defaults: SE_LVL stays 0 instead of
    // 1, and MXRS 0 instead of 12. Code that wants the defaults has to pass the parameters.
    const FirewallDefault config(4, fab::Params(), nullptr);
    EXPECT_EQ(config.get_fc_id(), 4u);
    EXPECT_EQ(config.se_lvl, 0u);
    EXPECT_EQ(config.mxrs, 0u);
    EXPECT_TRUE(config.bypass_if_st);
    EXPECT_FALSE(configuration(0, {{"BYPASS_IF_ST", "false"}}).bypass_if_st);
}

TEST(FirewallConfiguration, EnclaveComponentsReadTheirIdentificationRegisters)
{
    const fab::Params params = firewall_test::enclaveFirewallParams();
    const FirewallDefault first(0, params, nullptr);
    EXPECT_EQ(first.get_fc_cap0(), 0x01000101u);
    // FC_CFG0 holds the component's own number, hence 0 here and 1 for the second component.
    EXPECT_EQ(first.get_fc_cfg0(), 0u);
    EXPECT_EQ(first.get_fc_cfg1(), 0x00130702u);
    EXPECT_EQ(first.get_fc_cfg2(), 0x8002A015u);
    EXPECT_EQ(first.get_fc_cfg3(), 1u);

    const FirewallDefault second(1, params, nullptr);
    EXPECT_EQ(second.get_fc_cap0(), 0x2022u);
    EXPECT_EQ(second.get_fc_cfg0(), 1u);
    EXPECT_EQ(second.get_fc_cfg1(), 0x001B0707u);
    EXPECT_EQ(second.get_fc_cfg2(), 0x80040020u);
    for (const FirewallDefault* config : {&first, &second}) {
        // The three words are joined by OR, so a bit set in any one of them fails the check.
        EXPECT_EQ(config->get_fc_cap1() | config->get_fc_cap2() | config->get_fc_cap3(), 0u);
        EXPECT_EQ(config->get_aidr(), 0u);
    }
}

TEST(FirewallConfiguration, FirewallWideLevelsShowOnlyInComponentZero)
{
    // Both components have PE.1, which gives the 1 at the low end of each word. The rest of
    // component 0's value comes from the firewall-wide levels, and component 1 must not repeat it.
    // The region file named here does not exist, and the registers must come out all the same.
    const fab::Params params =
        firewall_test::firewallParams({{"SE_LVL", "1"}, {"SRE_LVL", "1"}, {"LDE_LVL", "2"}, {"PE_LVL", "1,1"},
                                       {"CONFIG_FILE", "/nonexistent/regions.json"}});
    EXPECT_EQ(FirewallDefault(0, params, nullptr).get_fc_cap0(), 0x01120001u);
    EXPECT_EQ(FirewallDefault(1, params, nullptr).get_fc_cap0(), 0x1u);
}

TEST(FirewallConfiguration, IdentificationNamesThisModel)
{
    // The identification needs no parameters, so a configuration built by default is enough. The
    // constants are shifted to bits 20, 16 and 12, with the implementer at the low end.
    const FirewallDefault config;
    EXPECT_EQ(config.get_iidr(), FirewallDefault::IidrProductId << 20 | FirewallDefault::IidrVariant << 16 |
                                     FirewallDefault::IidrRevision << 12 | FirewallDefault::IidrImplementer);
    EXPECT_NE(config.get_iidr(), 0u);
}

TEST(FirewallConfiguration, OnlySecurityExtensionTwoBanksNonSecureState)
{
    // Below SE.2 a non-secure access is answered from the secure state, so there is one bank for
    // everyone. Fault and error records follow the same division.
    EXPECT_TRUE(configuration(0, {{"SE_LVL", "1"}}).is_secure_component(false));
    EXPECT_TRUE(configuration(0, {{"SE_LVL", "0"}}).is_secure_component(false));
    const FirewallDefault banked = configuration(0, {{"SE_LVL", "2"}});
    EXPECT_FALSE(banked.is_secure_component(false));
    EXPECT_TRUE(banked.is_secure_component(true));
}

TEST(FirewallConfiguration, PrintsTheIdentificationRegistersInHexadecimal)
{
    const FirewallDefault config(1, firewall_test::enclaveFirewallParams(), nullptr);
    // Output is captured until it is fetched below, so nothing else may print to the standard
    // output in between.
    testing::internal::CaptureStdout();
    config.print_config();
    // The number base of a stream stays until it is changed. This 10 would come out as "a" if
    // `print_config` left the stream in hexadecimal, so the last expected line checks that it
    // restores the base.
    std::cout << 10 << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FirewallDefault 1 register values:\n"
                                                      " FC_CAP0 0x2022\n"
                                                      " FC_CAP1 0x0\n"
                                                      " FC_CAP2 0x0\n"
                                                      " FC_CAP3 0x0\n"
                                                      " FC_CFG1 0x1b0707\n"
                                                      " FC_CFG2 0x80040020\n"
                                                      " FC_CFG3 0x1\n"
                                                      "10\n");
}

TEST(FirewallConfiguration, ProtectionLevelOneComponentsNeedARegionFile)
{
    fab::Component firewall("firewall", nullptr);
    firewall_test::MessageLog log(firewall);
    // No CONFIG_FILE is given, so a component that wants its regions from a file has to complain.
    const fab::Params params = firewall_test::firewallParams({{"PE_LVL", "1,1,0"}});
    EXPECT_TRUE(FirewallDefault(0, params, &firewall).regions.empty());
    EXPECT_TRUE(log.messages.empty()) << "component 0 reads no region file";
    EXPECT_TRUE(FirewallDefault(2, params, &firewall).regions.empty());
    EXPECT_TRUE(log.messages.empty());

    // The log collects messages from all the configurations, so the one expected to complain comes
    // last, after the others were seen to be silent. The configuration is still built, with an
    // empty list of regions, and the problem shows in the message alone.
    EXPECT_TRUE(FirewallDefault(1, params, &firewall).regions.empty());
    EXPECT_EQ(log.messages, (firewall_test::Messages{
                                     {"Default region configurations must be set at design-time for PE_1 FC\n", -1}}));
}

}  // namespace
