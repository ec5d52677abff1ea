// The factories and instances of the built-in prefetch plug-ins: what they answer to the
// plug-in loader, and how an instance hands its factory to the processor models through
// the simulation's component registry, or reports why it cannot.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Runtime/CTModelInterface.h"
#include "Plugins/BuiltInPlugins.h"
#include "Plugins/DataPrefetch/DataPrefetchFactoryPlugin.h"
#include "Plugins/InstPrefetch/InstPrefetchFactoryPlugin.h"
#include "tests/Plugins/PrefetchPluginSupport.h"

namespace {

using namespace prefetchtest;
using vadedi::CAInterface;

// One row per built-in plug-in: the name given to findBuiltInPlugin and the prefix its factory
// must return. The two strings are equal in both rows but are checked separately, since the lookup
// uses one and the instance name is built from the other.
struct BuiltIn
{
    const char* name;
    const char* prefix;
};
constexpr BuiltIn BuiltIns[] = {{"InstPrefetch", "InstPrefetch"}, {"DataPrefetch", "DataPrefetch"}};

// One question to ObtainInterface with the expected answer: whether a pointer comes back, and what
// the revision out-parameter holds afterwards.
struct Lookup
{
    const char* name;
    uint32_t revision;
    bool found;
    uint32_t actual;  // 99: left unchanged
};

// Checks the revision rule on a factory or an instance: a request succeeds when the revision asked
// for is no higher than the one implemented, and the implemented one is written back. With
// revision 1 implemented, asking for 0 or 1 yields 1, while asking for 2 yields null. The object
// must also answer as vadedi.CAInterface at revision 0 and refuse an interface it does not
// implement.
void expectLookups(CAInterface& object, const char* ownName, const char* what)
{
    const Lookup lookups[] = {{ownName, 0, true, 1},          {ownName, 1, true, 1},
                              {ownName, 2, false, 99},        {"vadedi.CAInterface", 0, true, 0},
                              {"vadedi.CAInterface", 1, false, 99}, {"fab.ComponentRegistry", 0, false, 99}};
    for (const Lookup& lookup : lookups) {
        // Preset to a value no interface reports, so a refused request that writes to the
        // out-parameter is told apart from one that leaves it alone. A preset of 0 would hide a
        // missing write for vadedi.CAInterface, whose revision is 0.
        uint32_t actual = 99;
        EXPECT_EQ(object.ObtainInterface(lookup.name, lookup.revision, &actual) != nullptr, lookup.found)
            << what << " " << lookup.name << " " << lookup.revision;
        EXPECT_EQ(actual, lookup.actual) << what << " " << lookup.name << " " << lookup.revision;
        // The out-pointer is optional: passing null must neither crash nor change whether the
        // interface is found.
        EXPECT_EQ(object.ObtainInterface(lookup.name, lookup.revision, nullptr) != nullptr, lookup.found)
            << what << " " << lookup.name << " " << lookup.revision << " without a revision out-pointer";
    }
}

TEST(BuiltInPluginFactory, FactoriesAndInstancesAnswerTheirInterfacesUpToTheirRevisions)
{
    for (const BuiltIn& builtIn : BuiltIns) {
        fab::PluginEntryFunction entry = fab::findBuiltInPlugin(builtIn.name);
        // Fatal for the test, because entry is called on the next line.
        ASSERT_NE(entry, nullptr) << builtIn.name;
        EXPECT_EQ(entry(), entry()) << "one static factory";
        expectLookups(*entry(), "PluginFactory0", builtIn.name);
        // This reference is used until the end of the loop body, also after Release, which relies
        // on entry() returning the same static object each time.
        ZIVO::v1::PluginFactory& factory = *factoryOf(entry);
        EXPECT_STREQ(factory.GetPrefix(), builtIn.prefix);

        // The name has a dot after the prefix and another inside the rest. GetName must give back
        // the whole string, not just the part behind the prefix.
        const std::string name = std::string(builtIn.prefix) + ".my.instance";
        ZIVO::v1::PluginInstance* instance = instantiate(factory, name.c_str(), publishedValues(factory));
        ASSERT_NE(instance, nullptr) << builtIn.name;
        expectLookups(*instance, "PluginInstance0", builtIn.name);
        EXPECT_EQ(instance->GetName(), name);
        // An instance asks to be called when the initial loading is complete and declines the
        // REGISTER_SIMULATION phase. RegisterSimulation is a separate call, exercised in the
        // registration test below.
        EXPECT_TRUE(instance->WantsPhase(ZIVO::v1::INITIAL_PLUGIN_LOADING_COMPLETE));
        EXPECT_FALSE(instance->WantsPhase(ZIVO::v1::REGISTER_SIMULATION));
        instance->Release();

        // Releasing the factory must not destroy it, as it is one static object shared by all
        // callers. The second instantiation shows that it still works, this time with a name that
        // lacks the prefix and with no parameter values.
        factory.Release();
        ZIVO::v1::PluginInstance* again = instantiate(factory, "again", {});
        ASSERT_NE(again, nullptr) << builtIn.name << ": a factory works on after Release";
        again->Release();
        // With null pointers and a zero the factory returns null instead of an instance, so
        // callers have to test the result.
        EXPECT_EQ(factory.Instantiate(nullptr, 0, nullptr), nullptr);
    }
}

TEST(BuiltInPluginFactory, TheInstructionPrefetcherHasNoParameters)
{
    ZIVO::v1::PluginFactory& factory = *factoryOf(InstPrefetchFactoryPlugin_GetCAInterface);
    EXPECT_EQ(factory.GetNumberOfParameters(), 0u);
    // With no parameters to describe, the call must succeed without writing to the buffer. The id
    // preset to 77 would reveal a write.
    vadedi::VESKParameterInfo_t untouched;
    untouched.id = 77;
    EXPECT_EQ(factory.GetParameterInfos(&untouched), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(untouched.id, 77u);
    // The null check comes before the count matters: a null buffer is refused even though there
    // would be nothing to write into it.
    EXPECT_EQ(factory.GetParameterInfos(nullptr), vadedi::VESK_STATUS_IllegalArgument);
}

TEST(BuiltInPluginFactory, TheDataPrefetcherPublishesItsParametersInTheirOrder)
{
    // The expected description of one parameter, compared field by field with what the factory
    // publishes at the same index.
    struct Row
    {
        uint32_t id;
        const char* name;
        vadedi::VESKValueDataType_t type;
        int64_t minimum, maximum, defaultValue;
        const char* description;
    };
    const vadedi::VESKValueDataType_t INT = vadedi::VESK_PARAM_INT;
    // The position in this table is part of the expectation, and it does not follow the ids: 9976
    // stands before 9974, and the three binding parameters with ids 0 to 2 come last. The default
    // of cores, 65535, is 0xFFFF, so all sixteen bits of the bitmap are set. A parameter added to
    // the plug-in needs a row here and a higher count below.
    const Row rows[] = {
        {9973, "history_length", INT, 1, 63, 12, "Length of history to maintain"},
        {9976, "history_threshold", INT, 1, 63, 3, "Number of historic misses before issuing pf"},
        {9974, "lfb_entries", INT, 1, 1024, 8, "Number of access streams to track"},
        {9975, "pf_count", INT, 1, 1024, 4, "Number of prefetch streams available"},
        {9979, "pf_tracker_count", INT, 1, 1024, 100, "Number of prefetches tracked for utility measurement"},
        {9980, "pf_initial_number", INT, 1, 1024, 4, "Initial number of prefetches to issue for new stream"},
        {9977, "mbs_expire", INT, 1, 1024, 256, "Lifetime for unused potential stride detection"},
        {9978, "prefetch_all_levels", vadedi::VESK_PARAM_BOOL, 1, 0, 0, "Prefetch to all cache levels"},
        {0, "cluster", INT, 0, 7, 0, "Cluster number to bind to"},
        {1, "subcluster", INT, 0, 7, 0, "Subcluster number to bind to"},
        {2, "cores", INT, 0, 65535, 65535, "Bitmap of cores to bind to"},
    };
    ZIVO::v1::PluginFactory& factory = *factoryOf(DataPrefetchFactoryPlugin_GetCAInterface);
    // Has to hold before the buffer is filled: GetParameterInfos receives no size, so a factory
    // with more than eleven parameters would write past the end of the vector.
    ASSERT_EQ(factory.GetNumberOfParameters(), 11u);
    std::vector<vadedi::VESKParameterInfo_t> infos(11);
    ASSERT_EQ(factory.GetParameterInfos(infos.data()), vadedi::VESK_STATUS_OK);
    for (size_t i = 0; i < infos.size(); ++i) {
        const Row& row = rows[i];
        const vadedi::VESKParameterInfo_t& info = infos[i];
        EXPECT_EQ(info.id, row.id) << i;
        EXPECT_STREQ(info.name, row.name) << i;
        EXPECT_EQ(info.dataType, row.type) << row.name;
        EXPECT_EQ(info.minValue, row.minimum) << row.name;
        EXPECT_EQ(info.maxValue, row.maximum) << row.name;
        EXPECT_EQ(info.defaultValue, row.defaultValue) << row.name;
        EXPECT_STREQ(info.description, row.description) << row.name;
        EXPECT_EQ(info.isRunTime, 0u) << row.name;
        EXPECT_STREQ(info.defaultString, "") << row.name;
    }
}

// A component that offers nothing.
class Opaque : public CAInterface
{
public:
    // Refuses every name and revision. Registered under the name of the extension point, it is
    // found by the registry but cannot be turned into the interface, which is the
    // IncompatiblePoint case.
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
};

TEST(BuiltInPluginFactory, RegistrationReportsWhatStandsInTheWay)
{
    using Point = prefetchtest::Point<fab::InstPrefetchPluginInterface>;
    const std::string name = "InstPrefetch.InstPrefetch";
    const std::string error = name + ": ERROR - ";
    // What the simulation passed to RegisterSimulation lacks. A failure message prints the setting
    // as its number, counted from 0 for NullSimulation.
    enum Setting
    {
        NullSimulation,
        NoRegistry,
        NoPoint,
        IncompatiblePoint,
        RefusingPoint
    };
    // A setting with the status it must return and the exact text expected on standard error.
    struct Case
    {
        Setting setting;
        vadedi::VESKReturn_t result;
        std::string errors;
    };
    // A missing extension point is not an error: NoPoint returns OK and prints nothing, since a
    // simulation may have no use for this prefetcher. A missing registry, by contrast, is an
    // illegal argument, and a point that is there but unusable or unwilling is a general error.
    const Case cases[] = {
        {NullSimulation, vadedi::VESK_STATUS_IllegalArgument, error + "NULL CAInterface simulation pointer registered\n"},
        {NoRegistry, vadedi::VESK_STATUS_IllegalArgument, error + "Required simulation interface is not available\n"},
        {NoPoint, vadedi::VESK_STATUS_OK, ""},
        {IncompatiblePoint, vadedi::VESK_STATUS_GeneralError,
         error + "Simulation InstPrefetchPluginInterface is not compatible\n"},
        {RefusingPoint, vadedi::VESK_STATUS_GeneralError,
         error + "Failed to register factory through InstPrefetchPluginInterface\n"},
    };
    ZIVO::v1::PluginFactory& factory = *factoryOf(InstPrefetchFactoryPlugin_GetCAInterface);
    for (const Case& c : cases) {
        // The simulation objects are built anew for each case, so a component registered for one
        // case is not seen by the next. They live to the end of the loop body and therefore
        // outlast the instance released there.
        vadedi::CAInterfaceRegistry bare("bare", false);
        fab::SimpleComponentRegistry registry;
        Opaque opaque;
        Point refusing;
        // Makes the extension point turn the factory down, which has to surface as a failed
        // registration. It matters in the RefusingPoint case, where this object is registered.
        refusing.accept = false;
        if (c.setting == IncompatiblePoint)
            registry.registerComponent("InstPrefetchPluginInterface", &opaque);
        if (c.setting == RefusingPoint)
            registry.registerComponent("InstPrefetchPluginInterface", &refusing);
        // The cast gives the inner conditional a common pointer type to which the address of
        // registry converts. For NoPoint the registry is passed while still empty.
        CAInterface* simulation = c.setting == NullSimulation ? nullptr
                                  : c.setting == NoRegistry   ? static_cast<CAInterface*>(&bare)
                                                              : &registry;
        // Created before the capture starts, so the captured text comes from RegisterSimulation
        // alone.
        ZIVO::v1::PluginInstance* instance = instantiate(factory, name.c_str(), {});
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(instance->RegisterSimulation(simulation), c.result) << c.setting;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors) << c.setting;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.setting;
        instance->Release();
    }
}

TEST(BuiltInPluginFactory, BothPluginsHandTheirFactoryOverWithTheBuiltRelease)
{
    // The release as major, minor and patch, in the order in which the extension point records it
    // when a factory is registered.
    const std::vector<uint32_t> release{fab::BuiltRelease.major, fab::BuiltRelease.minor, fab::BuiltRelease.patch};
    Registered<fab::InstPrefetchPluginInterface> inst(InstPrefetchFactoryPlugin_GetCAInterface, "InstPrefetch.I");
    EXPECT_EQ(inst.point.release, release);
    Registered<fab::DataPrefetchPluginInterface> data(DataPrefetchFactoryPlugin_GetCAInterface, "DataPrefetch.D");
    EXPECT_EQ(data.point.release, release);
    // Every call makes a new object, which the processor model owns.
    std::unique_ptr<fab::InstPrefetchPluginInterface> first(inst.point.factory->create());
    // Both objects are alive when they are compared, so different addresses prove that create()
    // does not hand out a shared object.
    std::unique_ptr<fab::InstPrefetchPluginInterface> second(inst.point.factory->create());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // The temporary unique_ptr takes ownership and deletes the object at the end of the statement.
    EXPECT_NE(std::unique_ptr<fab::DataPrefetchPluginInterface>(data.point.factory->create()), nullptr);
}

}  // namespace
