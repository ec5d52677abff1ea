// Registration of plug-in instances: the phase protocol, the interfaces the instances
// receive, errors, run-time parameter targets and the release.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Framework/Debug/VESK.h"
#include "Framework/zav/SimpleComponentRegistry.h"
#include "Plugins/FABTraceManager.h"
#include "Plugins/PluginWrapper1.h"
#include "Plugins/TracePluginInstancesManager.h"
#include "support/RecordingReports.h"

namespace {

using Phase = ZIVO::v1::PluginRegistrationPhase;

// What an instance asked for through the registry it was given.
std::string offeredBy(vadedi::CAInterface* registry)
{
    // Each name is asked for at revision 0 and with a null pointer for the revision out-value. The
    // result keeps the order of the list and puts one blank between names, so a registry that
    // answers the first and third gives "fab.ComponentRegistry ZIVOErrorReport0", and one that
    // answers none gives an empty string.
    std::string offered;
    for (const char* name : {"fab.ComponentRegistry", "SystemTraceInterface1", "ZIVOErrorReport0"})
        if (registry->ObtainInterface(name, 0, nullptr))
            offered += offered.empty() ? name : std::string(" ") + name;
    return offered;
}

// A revision-0 instance that answers RegisterSimulation with `status`.
struct OldInstance : ZIVO::v0::PluginInstance
{
    OldInstance(std::string n, vadedi::VESKReturn_t s = vadedi::VESK_STATUS_OK) : name(std::move(n)), status(s) {}
    vadedi::CAInterface* ObtainInterface(const char* ifName, uint32_t, uint32_t*) override
    {
        // The parameter interface is answered when `parameters` was set, and every other name gets
        // null. The revision out-value is left untouched, which the wrapper test at the end relies
        // on.
        return parameters && std::string(ifName) == "ParameterInterface0" ? parameters : nullptr;
    }
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) override
    {
        // The call is recorded before `status` is returned, so a test can tell an instance that
        // was called and refused from one that was never called.
        calls.push_back("RegisterSimulation: " + offeredBy(simulation));
        return status;
    }
    // Counts instead of deleting, because the instances are local variables of the tests.
    void Release() override { ++releases; }
    const char* GetName() const override { return name.c_str(); }

    std::string name;
    vadedi::VESKReturn_t status;
    vadedi::CAInterface* parameters = nullptr;
    std::vector<std::string> calls;
    int releases = 0;
};

// A revision-1 instance that keeps the phase defaults.
struct DefaultInstance : ZIVO::v1::PluginInstance
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) override
    {
        calls.push_back("RegisterSimulation: " + offeredBy(simulation));
        return vadedi::VESK_STATUS_OK;
    }
    void Release() override {}
    const char* GetName() const override { return "default"; }
    std::vector<std::string> calls;
};

// A revision-1 instance that wants every phase.
struct PhasedInstance : DefaultInstance
{
    vadedi::VESKReturn_t RegisterSimulationAtPhase(vadedi::CAInterface* simulation, Phase phase) override
    {
        // Overriding this replaces the revision-1 default, so a PhasedInstance records "phase N"
        // lines and no "RegisterSimulation" line. N is the numeric value of the enumerator.
        calls.push_back("phase " + std::to_string(phase) + ": " + offeredBy(simulation));
        return vadedi::VESK_STATUS_OK;
    }
    bool WantsPhase(Phase) override { return true; }
    vadedi::VESKReturn_t LoaderOffersPhases(const std::set<Phase>& phases) override
    {
        // A std::set iterates in ascending order, so the recorded text does not depend on the
        // order in which the manager filled it.
        std::string offered = "offered";
        for (Phase phase : phases)
            offered += " " + std::to_string(phase);
        calls.push_back(offered);
        // Returned after the offer was recorded. A test sets `offersStatus` to make the instance
        // refuse the offer itself, before it takes part in a phase.
        return offersStatus;
    }
    const char* GetName() const override { return "phased"; }
    vadedi::VESKReturn_t offersStatus = vadedi::VESK_STATUS_OK;
};

// The engine's side of error reports; no report is made here.
struct ErrorReports : ZIVO::v1::ErrorReportInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
    void ReportError(const char*, const char*) override {}
    void ReportWarning(const char*, const char*) override {}
};

// The engine's side: a global registry with the component registry, which holds
// "zivoRegistry" with the system trace interface and the error reports.
struct Simulation
{
    // The two flags cut the chain at different links. Without `withZivo` the component registry is
    // found but has no "zivoRegistry"; without `withComponents` the global registry is empty and
    // nothing behind it can be reached. The members are constructed before this body runs,
    // although they are declared below it.
    explicit Simulation(bool withComponents = true, bool withZivo = true)
    {
        if (withComponents)
            global.RegisterInterface("fab.ComponentRegistry", 0, &components);
        if (withZivo)
            components.registerComponent("zivoRegistry", &zivo);
        // `zivo` is filled even when it was not registered above. Its interfaces are then simply
        // out of reach, so the flags alone decide what an instance can be offered.
        zivo.RegisterInterface("SystemTraceInterface1", 0, &trace);
        zivo.RegisterInterface("ZIVOErrorReport0", ZIVO::v1::ErrorReportInterface::IFREVISION(), &reports);
    }
    vadedi::CAInterfaceRegistry global{"global", true};
    fab::SimpleComponentRegistry components;
    vadedi::CAInterfaceRegistry zivo{"zivo", true};
    FABTraceManager trace{{}};
    ErrorReports reports;
};

// Runs the three phases in the engine's order; what all of them reported, and printed on
// standard error, in `errors`.
bool runPhases(fab::TracePluginInstancesManager& manager, Simulation& simulation, std::string& errors)
{
    // Installed before the first phase, so the manager's reports are collected for this run alone
    // and can be read back through lines().
    const halvane_test::InstalledReports reports;
    testing::internal::CaptureStderr();
    bool passed = manager.sendPluginRegistrationPhase(&simulation.global, ZIVO::v1::INITIAL_PLUGIN_LOADING_COMPLETE);
    // The call stands to the left of `&& passed` so that it runs even after an earlier phase
    // failed. With the operands swapped, short-circuiting would skip the later phases, and the
    // error test could not see that the other instances still register.
    passed = manager.sendPluginRegistrationPhase(&simulation.global, ZIVO::v1::PLUGINS_CONNECT_TO_PLUGINS) && passed;
    passed = manager.RegisterInstances(&simulation.global) && passed;
    // Collected reports come first and raw standard error after them, whatever their order in
    // time. An empty `errors` therefore means that neither channel got anything.
    errors = reports.lines() + testing::internal::GetCapturedStderr();
    return passed;
}

// Puts the three kinds of instance side by side in one manager: a wrapped revision-0 one, a
// revision-1 one with the default phase handling and one that wants every phase. The first two
// must end up with the same single call, made in the final phase.
TEST(TracePluginInstancesManager, EachInstanceGetsThePhasesItAsksForAndTheInterfacesOfTheSimulation)
{
    OldInstance old("old");
    ZIVO::v1::PluginWrapper1 wrapped(&old);
    DefaultInstance defaults;
    PhasedInstance phased;
    fab::TracePluginInstancesManager manager({&wrapped, &defaults, &phased});
    Simulation simulation;
    std::string errors;
    EXPECT_TRUE(runPhases(manager, simulation, errors));
    EXPECT_EQ(errors, "");
    const std::vector<std::string> finalOnly{
        "RegisterSimulation: fab.ComponentRegistry SystemTraceInterface1 ZIVOErrorReport0"};
    EXPECT_EQ(old.calls, finalOnly);
    EXPECT_EQ(defaults.calls, finalOnly);
    // The offer comes before the first phase and lists 0, 1 and 8. In phases 0 and 1 just the
    // component registry can be obtained; the trace and error-report interfaces appear in phase 8,
    // the one that RegisterInstances runs. An instance must not count on them earlier.
    EXPECT_EQ(phased.calls, (std::vector<std::string>{"offered 0 1 8", "phase 0: fab.ComponentRegistry",
                                                      "phase 1: fab.ComponentRegistry",
                                                      "phase 8: fab.ComponentRegistry SystemTraceInterface1 ZIVOErrorReport0"}));
}

TEST(TracePluginInstancesManager, AnErrorIsNamedPerInstanceAndTheOthersStillRegister)
{
    // The value 12 has no name in the status table, so its message ends in
    // "VESK_STATUS_(unknown)", while `five` shows a status that is named.
    OldInstance five("five", vadedi::VESK_STATUS_ArgNotSupported), twelve("twelve", vadedi::VESKReturn_t(12)),
        fine("fine");
    ZIVO::v1::PluginWrapper1 wrappedFive(&five), wrappedTwelve(&twelve), wrappedFine(&fine);
    PhasedInstance refusing;
    // The refusal comes from LoaderOffersPhases, yet the message expected below speaks of the
    // RegisterSimulation() call, as it does for the other errors. Its place ahead of "five" shows
    // that it is reported in an earlier phase, although "five" stands first in the manager's list.
    refusing.offersStatus = vadedi::VESK_STATUS_IllegalArgument;
    fab::TracePluginInstancesManager manager({&wrappedFive, &refusing, &wrappedTwelve, &wrappedFine});
    Simulation simulation;
    std::string errors;
    EXPECT_FALSE(runPhases(manager, simulation, errors));
    EXPECT_EQ(errors,
              "Error: plug-in registration: RegisterSimulation() call of plugin instance \"phased\" returned error "
              "VESK_STATUS_IllegalArgument.\n"
              "Error: plug-in registration: Error in plugin detected, aborting.\n"
              "Error: plug-in registration: RegisterSimulation() call of plugin instance \"five\" returned error "
              "VESK_STATUS_ArgNotSupported.\n"
              "Error: plug-in registration: RegisterSimulation() call of plugin instance \"twelve\" returned error "
              "VESK_STATUS_(unknown).\n"
              "Error: plug-in registration: Error in plugin detected, aborting.\n");
    // `fine` stands last, behind three failing instances, and is still called once. The "aborting"
    // line thus closes a phase that had errors but does not cut its loop short.
    EXPECT_EQ(fine.calls.size(), 1u);
    EXPECT_EQ(twelve.calls.size(), 1u);
}

// Calls RegisterInstances directly instead of runPhases, so the warnings of the final phase are
// counted once. The first case has two, one for each interface looked up in "zivoRegistry". The
// second has three: the component registry itself is missing, and then the two lookups that would
// have gone through it.
TEST(TracePluginInstancesManager, AMissingInterfaceIsReportedAndTheInstancesRegisterWithout)
{
    struct Case
    {
        bool withComponents, withZivo;
        const char* errors;
        const char* offered;
    };
    const Case cases[] = {
        {true, false,
         "Warning: plug-in registration: TracePluginInstancesManager::AddInterface(): component 'zivoRegistry' not "
         "found\n"
         "Warning: plug-in registration: TracePluginInstancesManager::AddInterface(): component 'zivoRegistry' not "
         "found\n",
         "RegisterSimulation: fab.ComponentRegistry"},
        {false, false,
         "Warning: plug-in registration: TracePluginInstancesManager::AddInterface(): interface "
         "'fab.ComponentRegistry' not found (in component (global interface registry))\n"
         "Warning: plug-in registration: TracePluginInstancesManager::AddInterface(): component registry not found in "
         "global interface registry\n"
         "Warning: plug-in registration: TracePluginInstancesManager::AddInterface(): component registry not found in "
         "global interface registry\n",
         "RegisterSimulation: "},
    };
    for (const Case& c : cases) {
        OldInstance old("old");
        ZIVO::v1::PluginWrapper1 wrapped(&old);
        fab::TracePluginInstancesManager manager({&wrapped});
        Simulation simulation(c.withComponents, c.withZivo);
        // Created inside the loop, so each case compares just its own warnings.
        const halvane_test::InstalledReports reports;
        // A missing interface is a warning and not an error: the result stays true and the
        // instance is still called, with less on offer. In the second case it finds nothing, hence
        // the expected text that ends after the colon and blank.
        EXPECT_TRUE(manager.RegisterInstances(&simulation.global));
        EXPECT_EQ(reports.lines(), c.errors);
        EXPECT_EQ(old.calls, std::vector<std::string>{c.offered});
    }
}

TEST(TracePluginInstancesManager, VerboseRegistrationNamesEveryInstanceInEveryPhase)
{
    // The value is empty on purpose: being set is enough to turn the messages on.
    setenv("KV_PLUGINS_VERBOSE", "", 1);
    OldInstance old("TRACE.old");
    ZIVO::v1::PluginWrapper1 wrapped(&old);
    fab::TracePluginInstancesManager manager({&wrapped});
    // Unset before a phase runs, yet the lines still appear, so the manager takes the setting
    // while it is constructed. Unsetting it here also keeps managers built later in the process
    // quiet.
    unsetenv("KV_PLUGINS_VERBOSE");
    Simulation simulation;
    std::string errors;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(runPhases(manager, simulation, errors));
    const std::string line = "Successfully registered plugin \"TRACE.old\" with simulation.\n";
    // Three lines, one for each phase, although the wrapped instance itself is called in the final
    // phase alone. A phase that an instance does not want still counts as a successful
    // registration.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line + line);
}

// Each method answers with something of its own: `start` echoed, an illegal argument, `count` plus
// one, a refusal with a text. A call forwarded to the wrong method, or with its arguments mixed
// up, would therefore show in the results.
struct FakeParameters : ZIVO::v0::ParameterInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    vadedi::VESKReturn_t GetParameters(uint32_t start, uint32_t, uint32_t* actual, vadedi::VESKParameterInfo_t*) override
    {
        *actual = start;
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::VESKReturn_t GetParameterInfo(const char*, vadedi::VESKParameterInfo_t*) override
    {
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    vadedi::VESKReturn_t GetParameterValues(uint32_t count, uint32_t* actual, vadedi::VESKParameterValue_t*) override
    {
        *actual = count + 1;
        return vadedi::VESK_STATUS_BufferSize;
    }
    vadedi::VESKReturn_t SetParameters(uint32_t, vadedi::VESKParameterValue_t*,
                                       vadedi::VESKFactoryErrorMessage_t* error) override
    {
        vadedi::AssignString(error->message, "read-only", sizeof error->message);
        return vadedi::VESK_STATUS_PermissionDenied;
    }
};

TEST(TracePluginInstancesManager, RuntimeParametersBecomeDebugTargetsOnce)
{
    FakeParameters parameters;
    OldInstance plain("plain"), tunable("tunable");
    // `plain` keeps its null pointer, answers null for the parameter interface and so must not
    // become a target.
    tunable.parameters = &parameters;
    ZIVO::v1::PluginWrapper1 wrappedPlain(&plain), wrappedTunable(&tunable);
    fab::TracePluginInstancesManager manager({&wrappedPlain, &wrappedTunable});
    const auto targets = manager.ExtractRuntimeParameterVESKs();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].first, "tunable");
    // The pairs hold target pointers, so equality means that the second call handed out the same
    // objects and did not build new ones.
    EXPECT_EQ(manager.ExtractRuntimeParameterVESKs(), targets);
    // The index counts targets, not instances: 0 is "tunable" although it is the second instance.
    // An index past the end gives null.
    EXPECT_EQ(manager.GetTarget(0), targets[0].second);
    EXPECT_EQ(manager.GetTarget(1), nullptr);

    // The parameter calls reach the plug-in and come back unchanged.
    vadedi::VESK* target = targets[0].second;
    uint32_t actual = 0;
    EXPECT_EQ(target->VESKGetParameters(7, 1, &actual, nullptr), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(actual, 7u);
    EXPECT_EQ(target->VESKGetParameterInfo("x", nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target->VESKGetParameterValues(2, &actual, nullptr), vadedi::VESK_STATUS_BufferSize);
    EXPECT_EQ(actual, 3u);
    vadedi::VESKFactoryErrorMessage_t error{};
    EXPECT_EQ(target->VESKSetParameters(0, nullptr, &error), vadedi::VESK_STATUS_PermissionDenied);
    EXPECT_STREQ(error.message, "read-only");
}

TEST(TracePluginInstancesManager, InstancesAreReleasedOnce)
{
    OldInstance old("old");
    ZIVO::v1::PluginWrapper1 wrapped(&old);
    fab::TracePluginInstancesManager manager({&wrapped});
    EXPECT_TRUE(manager.ReleaseInstances());
    // The second call also succeeds but must not reach the instance again, which the count of 1
    // confirms.
    EXPECT_TRUE(manager.ReleaseInstances());
    EXPECT_EQ(old.releases, 1);
}

TEST(PluginWrapper1, AnswersTheInstanceInterfaceAsRevisionOneAndPassesTheRestOn)
{
    FakeParameters parameters;
    OldInstance old("old");
    old.parameters = &parameters;
    ZIVO::v1::PluginWrapper1 wrapped(&old);
    struct Case
    {
        const char* name;
        uint32_t revision;
        vadedi::CAInterface* answer;
        uint32_t actual;
    };
    // Revisions 0 and 1 of "PluginInstance0" are both answered by the wrapper itself, which
    // reports revision 1. Revision 2 gets null. The last two rows come from the wrapped instance,
    // which never writes the out-value.
    const Case cases[] = {{"PluginInstance0", 0, &wrapped, 1},
                          {"PluginInstance0", 1, &wrapped, 1},
                          {"PluginInstance0", 2, nullptr, 99},
                          {"ParameterInterface0", 0, &parameters, 99},
                          {"SomethingElse", 0, nullptr, 99}};
    for (const Case& c : cases) {
        // 99 is a marker that no answer uses, so finding it afterwards proves that the out-value
        // was not written.
        uint32_t actual = 99;
        EXPECT_EQ(wrapped.ObtainInterface(c.name, c.revision, &actual), c.answer) << c.name << " " << c.revision;
        EXPECT_EQ(actual, c.actual) << c.name << " " << c.revision;
    }
    EXPECT_STREQ(wrapped.GetName(), "old");
}

}  // namespace
