// The configuration interface over the engine and an exported subsystem: typed parameter
// reads, the translator level, the defaults zav_initialize sets and the plug-ins it asks
// for, and parameters by name through the engine.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/zav_simconfig.h"
#include "Plugins/BuiltInPlugins.h"
#include "support/ExitInTime.h"
#include "tests/Engine/ClusterPlatform.h"
#include "tests/Engine/EngineTestSupport.h"

namespace {

using namespace cluster_test;
using namespace engine_test;

// Gives each test an initialised engine with one exported subsystem built on ClusterFactory, so
// the parameter names and defaults used below are those of ClusterPlatform.h.
class ConfigInterface : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = initialiseEngine();
        // Chosen before the subsystem is created; in this mode the tests name parameters without
        // the "IoT_Halvane_2400" prefix.
        zav::zav_set_single_evs();
        // The factory is not deleted by the fixture: its dereference() deletes it.
        evs = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new ClusterFactory);
    }
    // If SetUp ends early, evs is still null and the delete does nothing.
    ~ConfigInterface() override { delete evs; }

    // The string parameter "name" of the test platform holds `text`.
    void holding(const std::string& text) { ASSERT_TRUE(zav::zav_set_parameter("name", text)); }

    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
};

// One string parameter is read back as four integer types, so each row shows how the same text
// fares against different ranges. A refused read must also leave the caller's variable as it was.
TEST_F(ConfigInterface, TypedReadsAcceptOnlyWholeNumbersOfTheTypesRange)
{
    struct Case
    {
        const char* text;
        bool intOk;
        int intValue;
        bool unsignedOk;
        bool unsignedShortOk;
        bool longOk;
    };
    // 4294967296 is 2^32: too big for int and unsigned, but accepted for long, so the table relies
    // on a 64-bit long. 0x10000 is 65536, one past the largest unsigned short. Negative text is
    // refused for unsigned types rather than wrapped, trailing letters spoil a number, and empty
    // text reads as 0.
    const Case cases[] = {
        {"-5", true, -5, false, false, true},
        {"4294967296", false, 0, false, false, true},
        {"-1", true, -1, false, false, true},
        {"0x10000", true, 65536, true, false, true},
        {"0xFFFF", true, 65535, true, true, true},
        {"12ab", false, 0, false, false, false},
        {"", true, 0, true, true, true},
        {"99999999999999999999", false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        holding(c.text);
        // 7 is not the value of any row, so a variable still holding it was not written.
        int asInt = 7;
        unsigned asUnsigned = 7;
        unsigned short asUnsignedShort = 7;
        long asLong = 7;
        EXPECT_EQ(zav::zav_get_parameter("name", asInt), c.intOk) << c.text;
        EXPECT_EQ(asInt, c.intOk ? c.intValue : 7) << c.text;
        EXPECT_EQ(zav::zav_get_parameter("name", asUnsigned), c.unsignedOk) << c.text;
        EXPECT_EQ(zav::zav_get_parameter("name", asUnsignedShort), c.unsignedShortOk) << c.text;
        EXPECT_EQ(zav::zav_get_parameter("name", asLong), c.longOk) << c.text;
    }
    int untouched = 3;
    EXPECT_FALSE(zav::zav_get_parameter("no.such.parameter", untouched));
    EXPECT_EQ(untouched, 3);
}

// Unlike the integer reads, a failed bool read does write its output. The variable starts as true
// so that the change to false shows.
TEST_F(ConfigInterface, ABoolReadWritesFalseForAWordThatIsNoBool)
{
    bool value = true;
    holding("maybe");
    EXPECT_FALSE(zav::zav_get_parameter("name", value));
    EXPECT_FALSE(value);
    holding("Yes");
    EXPECT_TRUE(zav::zav_get_parameter("name", value));
    EXPECT_TRUE(value);
}

TEST_F(ConfigInterface, ParametersAreNamedWithoutThePlatformPrefixInSingleSubsystemMode)
{
    EXPECT_TRUE(zav::zav_set_parameter("cluster.num_cores", "4"));
    std::string cores;
    EXPECT_TRUE(zav::zav_get_parameter("cluster.num_cores", cores));
    EXPECT_EQ(cores, "4");
    EXPECT_EQ(zav::zav_get_parameter_list().at("limit"), "5");
    const std::map<std::string, std::string> descriptions = zav::zav_get_parameter_infos();
    EXPECT_EQ(descriptions.count("cluster.num_cores"), 1u);
    EXPECT_EQ(descriptions.count("note"), 0u);  // hidden by its description "null"
    // The wildcard also reaches the top's own parameter, which is listed as plain "limit"; 9 lies
    // within its range of 0 to 100.
    EXPECT_TRUE(zav::zav_set_parameter("*.limit", "9"));
    EXPECT_EQ(zav::zav_get_parameter_list().at("limit"), "9");
}

// The calls share one global record, so each step checks what the latest call changed: "default"
// keeps the new translator off at level 7, a digit turns it on at that level, and "g" means level
// 0.
TEST_F(ConfigInterface, TheTranslatorLevelSetsTheGlobalSettings)
{
    fab::GlobalData* data = zav::getGlobalData();
    zav::zav_set_new_translator_parameters("default", "halvane");
    EXPECT_TRUE(data->translatorParametersGiven);
    EXPECT_FALSE(data->useNewTranslator);
    EXPECT_EQ(data->translatorOptLevel, 7);
    zav::zav_set_new_translator_parameters("3", "halvane");
    EXPECT_TRUE(data->useNewTranslator);
    EXPECT_EQ(data->translatorOptLevel, 3);
    zav::zav_set_new_translator_parameters("g", "halvane");
    EXPECT_EQ(data->translatorOptLevel, 0);
    // The whole text must be valid: "3a" is not taken as 3 but ends the process with status 1,
    // which is why it runs as an exit test.
    EXPECT_EXIT_IN_TIME(zav::zav_set_new_translator_parameters("3a", "halvane"), testing::ExitedWithCode(1),
                        "^halvane: -O: invalid value\n$");
}

TEST(ConfigInitialise, TheInstructionPrefetchPlugInIsAskedForWhenBuiltInUnlessTranslationIsOff)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    // Whether the plug-in is built in depends on the build, so the expectation is worked out from
    // it instead of being fixed.
    const bool builtIn = fab::isBuiltInPlugin("InstPrefetch");
    struct Case
    {
        const char* disableTa;
        bool loaded;
    };
    // Of these values only "yes" turns translation off; "2" and the empty string leave the plug-in
    // requested.
    for (const Case& c : {Case{"yes", false}, Case{"2", true}, Case{"", true}}) {
        // Each case initialises in its own child process, so neither the environment nor the
        // engine carries over to the next. Status 0 needs the exact request when one is expected,
        // and otherwise KV_PLUGINS must be entirely unset, not merely different.
        EXPECT_EXIT_IN_TIME(
            {
                setenv("PLINTOR_DISABLE_TA", c.disableTa, 1);
                unsetenv("KV_PLUGINS");
                initialiseEngine();
                const char* requests = std::getenv("KV_PLUGINS");
                const bool loaded = requests && std::string(requests) == "InstPrefetch=<<internal><InstPrefetch>>";
                const bool expected = c.loaded && builtIn;
                std::_Exit(loaded == expected && (expected || !requests) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.disableTa;
    }
}

TEST(ConfigInitialise, ProxyingIsOnByDefaultAndAnEarlierChoiceStays)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    // Cleared first, so that the "0" read below can only come from the initialisation.
    unsetenv("KV_ZAV_DISABLE_VESK_PROXYING");
    initialiseEngine();
    EXPECT_STREQ(std::getenv("KV_ZAV_DISABLE_VESK_PROXYING"), "0");
    // The choice is made in the child, so the parent's environment keeps its "0"; a second
    // zav_initialize must not overwrite the "1".
    EXPECT_EXIT_IN_TIME(
        {
            setenv("KV_ZAV_DISABLE_VESK_PROXYING", "1", 1);
            zav::zav_initialize("again", &controller());
            std::_Exit(std::string(std::getenv("KV_ZAV_DISABLE_VESK_PROXYING")) == "1" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ConfigInitialise, TheDeprecatedTracePlugInCallWarnsOnceAndLoadsEachTime)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    initialiseEngine();
    zav::zav_load_trace_plugin("A=a.so");
    zav::zav_load_trace_plugin("B=b.so");
    zav::zav_set_cpi_file("cpi.txt");
    int deprecations = 0;
    // Adds 1 for each warning with exactly this text, so other warnings don't disturb the count.
    for (const auto& warning : controller().reports.of("warning"))
        deprecations += warning.text == "zav_load_trace_plugin() is deprecated. Use zav_load_plugin() instead.";
    EXPECT_EQ(deprecations, 1);
    const std::string requests = std::getenv("KV_PLUGINS");
    // Requests build up in call order, and the CPI file adds its plug-in with the parameter
    // between bars before the name.
    const std::string expected = "A=a.so;B=b.so;|cpi_file=cpi.txt|CPIPerClass=<<internal><CPIPerClass>>";
    // Only the tail is compared, because initialisation may already have put the InstPrefetch
    // request in front. This must be an ASSERT: with a shorter string the subtraction below would
    // wrap round.
    ASSERT_GE(requests.size(), expected.size());
    EXPECT_EQ(requests.substr(requests.size() - expected.size()), expected);
}

}  // namespace
