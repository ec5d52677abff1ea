// The exported subsystem's parameters over a platform with a wildcard family: defaults,
// validation and its messages, deferred values applied at instantiation, run-time
// parameters before and after the reset, and descriptions queried for other values.
// Also its lifecycle traces, the module bases' phase calls, and the instantiations that
// fail.

#include "tests/Engine/ClusterPlatform.h"
#include "tests/Engine/EngineTestSupport.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Framework/Components/Core/GlobalAttributes.h"
#include "Framework/Engine/ZavModuleBase.h"

namespace {

using namespace engine_test;
using namespace cluster_test;

const std::string Platform = "IoT_Halvane_2400";

std::vector<std::string> texts(const std::vector<Report>& reports)
{
    std::vector<std::string> found;
    for (const Report& report : reports)
        found.push_back(report.text);
    return found;
}

class ExportedParameters : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = initialiseEngine();
        engine->enableDebug(false, false, true);
        factory = new ClusterFactory;
        evs = new zav::ExportedVirtualSubsystem(Platform, factory);
    }
    ~ExportedParameters() override { delete evs; }

    std::vector<std::string> warnings() { return texts(controller().reports.of("warning")); }
    std::string value(const std::string& name)
    {
        std::string text = "<none>";
        evs->getParameter(name, text);
        return text;
    }
    void elaborate()
    {
        engine->connect(nullptr);
        engine->connect(evs);
        engine->init();
    }

    zav::SimulationEngine* engine = nullptr;
    ClusterFactory* factory = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
};

TEST_F(ExportedParameters, DefaultsAreWrittenByTypeAndRange)
{
    const std::map<std::string, std::string> expected = {
        {"name", "halvane"},
        {"verbose", "1"},
        {"base", "18446744073709551615"},
        {"limit", "5"},
        {"trace", "2"},
        {"note", ""},
        {"cluster.num_cores", "3"},
        // The wildcard family's members, made by the cluster's generator.
        {"cluster.cpu0.rvbar", "18446744073709551615"},
        {"cluster.cpu1.rvbar", "18446744073709551615"},
        {"cluster.cpu2.rvbar", "18446744073709551615"},
    };
    EXPECT_EQ(evs->getParameterList(), expected);
    EXPECT_EQ(value("cluster.cpu$<*>.rvbar"), "<none>");
}

TEST_F(ExportedParameters, AWildcardMemberWaitsForItsTargetAndIsAppliedAtInstantiation)
{
    ASSERT_TRUE(evs->setParameter("cluster.num_cores", "4", true));
    EXPECT_FALSE(evs->setParameter("cluster.cpu3.rvbar", "0x8000", false));
    ASSERT_TRUE(evs->setParameter("cluster.cpu3.rvbar", "0x8000", true));
    EXPECT_EQ(warnings(), std::vector<std::string>{"'cluster.cpu3.rvbar': parameter not found"});
    // The generator sees the cluster's own parameters and the deferred ones, without the
    // cluster's prefix; the deferred value reads back once a member of that name exists.
    EXPECT_EQ(value("cluster.cpu3.rvbar"), "0x8000");
    EXPECT_EQ(factory->generator.lastParams.get("num_cores"), "4");
    EXPECT_EQ(factory->generator.lastDeferred.get("cpu3.rvbar"), "0x8000");
    EXPECT_EQ(evs->getParameterList().at("cluster.cpu3.rvbar"), "0x8000");

    elaborate();
    ASSERT_NE(ClusterFactory::lastTop, nullptr);
    EXPECT_EQ(ClusterFactory::lastTop->cores.size(), 4u);
    EXPECT_EQ(ClusterFactory::lastTop->params.get("cluster.cpu3.rvbar"), "0x8000");
    EXPECT_EQ(ClusterFactory::lastTop->params.get("cluster.cpu0.rvbar"), "18446744073709551615");
    EXPECT_EQ(value("cluster.cpu3.rvbar"), "0x8000");
    EXPECT_FALSE(engine->hasStartFailed());
}

TEST_F(ExportedParameters, AStarInAWildcardAlsoMatchesAnEmptyRun)
{
    EXPECT_TRUE(evs->setParameter("cluster.cpu.rvbar", "1", true));
    EXPECT_TRUE(evs->MatchesAnyWildcardParameter("cluster.cpu17.rvbar"));
    EXPECT_FALSE(evs->MatchesAnyWildcardParameter("cluster.gpu1.rvbar"));
    EXPECT_FALSE(evs->setParameter("cluster.gpu1.rvbar", "1", true));
}

TEST_F(ExportedParameters, ValuesAreCheckedAgainstTheirDescriptions)
{
    struct Case
    {
        const char* name;
        const char* value;
        bool accepted;
        const char* warning;
    };
    const Case cases[] = {
        {"nosuch", "1", false, "'nosuch': parameter not found"},
        {"verbose", "maybe", false, "'verbose': invalid boolean value: 'maybe'"},
        {"limit", "101", false, "'limit': value is out of range: '101'"},
        {"limit", "ten", false, "'limit': invalid integer value: 'ten'"},
        {"limit", "0x10", true, nullptr},
        {"base", "0xFFFFFFFFFFFFFFFF", true, nullptr},
        {"note", "set by name although not listed", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const std::string before = value(c.name);
        const size_t warned = warnings().size();
        EXPECT_EQ(evs->setParameter(c.name, c.value, true), c.accepted);
        EXPECT_EQ(value(c.name), c.accepted ? std::string(c.value) : before);
        if (c.warning) {
            ASSERT_EQ(warnings().size(), warned + 1);
            EXPECT_EQ(warnings().back(), c.warning);
            EXPECT_EQ(controller().reports.of("warning").back().id, "parameter error");
        } else {
            EXPECT_EQ(warnings().size(), warned);
        }
    }
}

TEST_F(ExportedParameters, RunTimeParametersGoToTheirTargetOnlyAfterTheReset)
{
    // Before instantiation, and after it until the reset, the value is the instantiation
    // value: no target hears of it.
    ASSERT_TRUE(evs->setParameter("trace", "7", true));
    EXPECT_FALSE(evs->setParameter("trace", "12", true));
    EXPECT_EQ(warnings().back(), "'IoT_Halvane_2400.trace': value is out of range: '12'");
    elaborate();
    ASSERT_NE(ClusterFactory::lastTop, nullptr);
    FakeDebugTarget& top = ClusterFactory::lastTop->top;
    EXPECT_EQ(ClusterFactory::lastTop->params.get("trace"), "7");
    ASSERT_TRUE(evs->setParameter("trace", "6", true));
    EXPECT_EQ(value("trace"), "6");
    EXPECT_TRUE(top.parameters.empty());
    EXPECT_TRUE(top.queried.empty());

    engine->reset(nullptr);
    engine->reset(evs);
    // From now on the component is asked, by the id of its own table.
    top.parameters[TraceParameterId] = {TraceParameterId, vadedi::VESK_PARAM_INT, 5, ""};
    EXPECT_EQ(value("trace"), "5");
    ASSERT_TRUE(evs->setParameter("trace", "3", true));
    EXPECT_EQ(top.parameters.at(TraceParameterId).intValue, 3);
    EXPECT_EQ(value("trace"), "3");

    // A refused value leaves the stored value as it was.
    top.refusal = "cannot change while tracing";
    EXPECT_FALSE(evs->setParameter("trace", "8", true));
    EXPECT_EQ(warnings().back(), "'IoT_Halvane_2400.trace': cannot change while tracing: '8'");
    top.queried.clear();
    value("trace");
    ASSERT_EQ(top.queried.size(), 1u);
    EXPECT_EQ(top.queried[0].intValue, 3);
    EXPECT_EQ(top.queried[0].parameterID, TraceParameterId);

    // A plain parameter set at run time is only stored.
    ASSERT_TRUE(evs->setParameter("limit", "9", true));
    EXPECT_EQ(value("limit"), "9");
    EXPECT_EQ(ClusterFactory::lastTop->params.get("limit"), "5");
}

TEST_F(ExportedParameters, ARunTimeParameterItsTargetCannotReadIsReported)
{
    elaborate();
    engine->reset(nullptr);
    engine->reset(evs);
    std::string text = "unchanged";
    EXPECT_FALSE(evs->getRunTimeParam("trace", text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(warnings(), std::vector<std::string>{"'IoT_Halvane_2400.trace': cannot get parameter value"});
}

TEST_F(ExportedParameters, QueriedDescriptionsReflectTheGivenValuesWithoutKeepingThem)
{
    std::ostringstream errors;
    const auto infos = evs->queryParameterInfos(
        errors, {{"verbose", "maybe"}, {"cluster.num_cores", "2"}, {"cluster.cpu1.rvbar", "5"}, {"bogus", "1"}});
    // In name order.
    EXPECT_EQ(errors.str(), "static parameter not found: bogus\n"
                            "static parameter: verbose: invalid boolean value'maybe'\n");
    std::vector<std::string> names;
    for (const auto& info : infos)
        names.push_back(info.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"base", "cluster.cpu0.rvbar", "cluster.cpu1.rvbar",
                                               "cluster.num_cores", "limit", "name", "trace", "verbose"}));
    EXPECT_EQ(value("cluster.num_cores"), "3");
    EXPECT_EQ(evs->getParameterInfos().size(), 9u);  // 6 visible published, 3 generated
}

TEST_F(ExportedParameters, AGeneratorThatComplainsStopsTheStart)
{
    factory->generator.complaint = "cluster: the cores need a clock";
    elaborate();
    EXPECT_EQ(evs->getTop(), nullptr);
    EXPECT_EQ(ClusterFactory::lastTop, nullptr);
    EXPECT_EQ(warnings(), std::vector<std::string>{"cluster: the cores need a clock\n"});
    EXPECT_TRUE(engine->hasStartFailed());
    EXPECT_TRUE(engine->isShuttingDown());
    EXPECT_EQ(controller().shutdowns, 1);
}

TEST_F(ExportedParameters, ADeferredValueWithoutAMemberStopsTheStart)
{
    ASSERT_TRUE(evs->setParameter("cluster.cpu7.rvbar", "0x10", true));
    elaborate();
    EXPECT_EQ(evs->getTop(), nullptr);
    EXPECT_EQ(warnings(), std::vector<std::string>{"'cluster.cpu7.rvbar': parameter not found"});
    EXPECT_TRUE(engine->hasStartFailed());
}

TEST_F(ExportedParameters, AFactoryThatBuildsNothingStopsTheStartAndNothingRuns)
{
    factory->buildsNothing = true;
    evs->loadApplication("cluster.cpu*", "app.elf");
    elaborate();
    engine->reset(nullptr);
    engine->reset(evs);
    const auto fatals = controller().reports.of("fatal");
    ASSERT_EQ(fatals.size(), 1u);
    EXPECT_EQ(fatals[0].id, "instantiate() failed");
    EXPECT_EQ(fatals[0].text, Platform);
    EXPECT_TRUE(engine->hasStartFailed());
    EXPECT_EQ(controller().runs, 0);
    vadedi::VESKTargetInfo_t infos[4];
    uint32_t count = 9;
    EXPECT_EQ(engine->GetTargetInfos(0, 4, infos, &count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(ExportedParameters, TheLifecycleIsTracedAtVerbosity500)
{
    controller().reports.verbosity = 500;
    elaborate();
    std::vector<std::string> traces;
    for (const Report& report : controller().reports.of("info500"))
        if (report.id == "ExportedVirtualSubsystem")
            traces.push_back(report.text);
    ASSERT_GE(traces.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(traces.begin(), traces.begin() + 5),
              (std::vector<std::string>{"instantiate('IoT_Halvane_2400')", "configure('IoT_Halvane_2400')",
                                        "init('IoT_Halvane_2400')", "interconnect('IoT_Halvane_2400')",
                                        "populateVeskMap('IoT_Halvane_2400')"}));
    // Then every debug-map entry in key order.
    EXPECT_EQ(traces[5].rfind("populateVeskMap('IoT_Halvane_2400'): 'IoT_Halvane_2400'=", 0), 0u);
    EXPECT_EQ(traces[6].rfind("populateVeskMap('IoT_Halvane_2400'): 'IoT_Halvane_2400.cluster.cpu0'=", 0), 0u);
}

TEST(ExportedSubsystem, ANullFactoryIsRefusedAtConstruction)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
    zav::SimulationEngine* engine = initialiseEngine();
    EXPECT_THROW(zav::ExportedVirtualSubsystem(Platform, nullptr), std::runtime_error);
    const auto fatals = controller().reports.of("fatal");
    ASSERT_EQ(fatals.size(), 1u);
    EXPECT_EQ(fatals[0].id, "factory pointer must not be NULL");
    EXPECT_FALSE(engine->hasSubsystems());
}

class HideLimit : public GlobalSystemAttributes
{
public:
    void setupGlobalSystemAttributes() override { hideParameter("lim*"); }
};

TEST(ExportedSubsystem, AHiddenParameterIsNotFound)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
    initialiseEngine();
    HideLimit attributes;
    attributes.setupGlobalSystemAttributes();
    auto* evs = new zav::ExportedVirtualSubsystem(Platform, new ClusterFactory);
    EXPECT_FALSE(evs->setParameter("limit", "1", true));
    EXPECT_EQ(evs->getParameterList().count("limit"), 0u);
    EXPECT_EQ(evs->getParameterList().count("name"), 1u);
    delete evs;
}

TEST(WildcardNames, GroupsAndGlobs)
{
    using EVS = zav::ExportedVirtualSubsystem;
    EXPECT_TRUE(EVS::isWildcardParameter("cluster.cpu$<*>.rvbar"));
    EXPECT_TRUE(EVS::isWildcardParameter("a$<b>c$<d>"));
    EXPECT_FALSE(EVS::isWildcardParameter("a$<>b"));
    EXPECT_FALSE(EVS::isWildcardParameter("cpu*.rvbar"));
    EXPECT_TRUE(EVS::MatchesWildcardParameter("a$<b>c$<d>", "abcd"));
    EXPECT_TRUE(EVS::MatchesWildcardParameter("cpu$<*>.vfp", "cpu12.vfp"));

    struct Case
    {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"a?c", "abc", true}, {"a?c", "ac", false},    {"*", "", true},       {"", "", true},
        {"", "a", false},     {"a[b]", "a[b]", true},  {"a[b]", "ab", false}, {"a.b", "axb", false},
        {"A*", "abc", false}, {"*b*", "abc", true},    {"a\\b", "a\\b", true}, {"**?", "x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EVS::MatchesWildcard(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(ModuleBases, PhasesReachTheEngineWithTheModulesSubsystemAndAreTracedFrom500)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
    zav::SimulationEngine* engine = initialiseEngine();
    engine->enableDebug(false, false, true);
    {
        zav::zav_evs_base module(Platform, new ClusterFactory);
        EXPECT_EQ(&module.find_fab_port("$control"), &fab::ComponentBase::NoPort);
        EXPECT_TRUE(module.set_parameter("cluster.cpu1.rvbar", "0x40"));
        controller().reports.verbosity = 499;
        module.before_end_of_elaboration();
        EXPECT_TRUE(controller().reports.of("info500").empty());
        controller().reports.verbosity = 500;
        module.end_of_elaboration();
        module.start_of_simulation();
        std::vector<std::string> phases;
        for (const Report& report : controller().reports.of("info500"))
            if (report.id == "zav_module_base" || report.id == "zav_evs_base")
                phases.push_back(report.id + ":" + report.text);
        EXPECT_EQ(phases, (std::vector<std::string>{"zav_module_base:end_of_elaboration('IoT_Halvane_2400')",
                                                    "zav_evs_base:start_of_simulation('IoT_Halvane_2400')"}));
        ASSERT_NE(module.subsystem()->getTop(), nullptr);
        EXPECT_EQ(ClusterFactory::lastTop->params.get("cluster.cpu1.rvbar"), "0x40");
        std::string text;
        EXPECT_TRUE(module.get_parameter("cluster.cpu1.rvbar", text));
        EXPECT_EQ(text, "0x40");
        EXPECT_EQ(module.get_parameter_list().at("limit"), "5");
        EXPECT_EQ(&module.find_fab_port("nosuch"), &fab::ComponentBase::NoPort);
        EXPECT_NE(&module.find_fab_port("$control"), &fab::ComponentBase::NoPort);
    }
    EXPECT_FALSE(engine->hasSubsystems());
}

}  // namespace
