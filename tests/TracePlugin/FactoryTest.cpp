// The factory as the plug-in manager sees it, and the interfaces of an instance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TraceRig.h"
#include "TracePlugin/Plugin/KorrinTraceLayers.h"

namespace {

using korrin_test::pluginFactory;
using korrin_test::Values;

// Compares addresses: both entry points, and repeated calls of one, must give the same object, so
// state kept in the factory is shared by whoever asks.
TEST(KorrinTraceFactory, BothEntriesHandOutTheOneFactory)
{
    EXPECT_EQ(GetCAInterface(), KorrinTrace_GetCAInterface());
    EXPECT_EQ(GetCAInterface(), GetCAInterface());
}

// A name is matched together with its revision: PluginFactory0 is found at 1 and refused at 2. A
// null, empty or foreign name gives null, with nothing on standard error.
TEST(KorrinTraceFactory, AnswersItsThreeInterfacesAndRefusesSilently)
{
    vadedi::CAInterface* factory = GetCAInterface();
    struct Case
    {
        const char* name;
        uint32_t revision;
        bool found;
    };
    for (const Case& c : {Case{"PluginFactory0", 1, true}, Case{"PluginFactory0", 2, false}, Case{"", 0, false},
                          Case{nullptr, 0, false}, Case{"PluginInstance0", 0, false}}) {
        // A value that no answer uses, to show that a refusal leaves the caller's variable alone
        // while a find writes 1 into it.
        uint32_t revision = 99;
        testing::internal::CaptureStderr();
        vadedi::CAInterface* found = factory->ObtainInterface(c.name, c.revision, &revision);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(found != nullptr, c.found) << (c.name ? c.name : "null") << " " << c.revision;
        EXPECT_EQ(revision, c.found ? 1u : 99u);
    }
    // The registry is an object apart from the factory and answers to two names. Passing null for
    // the revision is accepted here.
    vadedi::CAInterface* registry = factory->ObtainInterface("vadedi.CAInterface", 0, nullptr);
    ASSERT_NE(registry, nullptr);
    EXPECT_NE(registry, factory);
    EXPECT_EQ(registry, factory->ObtainInterface("vadedi.CAInterfaceRegistry", 0, nullptr));
}

// The position in the list is not the id: up to 24 they agree, then index 25 has id 101 and index
// 38 has id 203. The rows below therefore name both.
TEST(KorrinTraceFactory, PublishesAllFortyOneParametersWithTheirPublishedDefaults)
{
    ZIVO::v1::PluginFactory& factory = pluginFactory();
    ASSERT_EQ(factory.GetNumberOfParameters(), 41u);
    EXPECT_EQ(factory.GetParameterInfos(nullptr), vadedi::VESK_STATUS_IllegalArgument);
    std::vector<vadedi::VESKParameterInfo_t> records(41), again(41);
    ASSERT_EQ(factory.GetParameterInfos(records.data()), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(factory.GetParameterInfos(again.data()), vadedi::VESK_STATUS_OK);
    // Compares the raw bytes, padding included, of two arrays that both start zeroed, so a second
    // call must fill in exactly the same records.
    EXPECT_EQ(std::memcmp(records.data(), again.data(), records.size() * sizeof records[0]), 0);
    struct Row
    {
        size_t index;
        uint32_t id;
        const char* name;
        vadedi::VESKValueDataType_t type;
        int64_t maximum;
        int64_t defaultValue;
    };
    for (const Row& row : {Row{0, 0, "trace-file", vadedi::VESK_PARAM_STRING, 1, 1},
                           Row{14, 14, "start-instruction-count", vadedi::VESK_PARAM_INT, 9223372036854775807LL, 0},
                           Row{16, 16, "quantum-size", vadedi::VESK_PARAM_INT, 2147483647, 10000},
                           Row{17, 17, "loadstore-display-width", vadedi::VESK_PARAM_INT, 64, 8},
                           Row{24, 24, "use_inst_end_for_inst_counter", vadedi::VESK_PARAM_BOOL, 1, 0},
                           Row{25, 101, "trace_mmu", vadedi::VESK_PARAM_BOOL, 1, 1},
                           Row{38, 203, "trace_gicv3_comms", vadedi::VESK_PARAM_INT, 7, 0},
                           Row{40, 205, "trace_exception_reasons", vadedi::VESK_PARAM_BOOL, 1, 1}}) {
        const vadedi::VESKParameterInfo_t& record = records[row.index];
        EXPECT_EQ(record.id, row.id) << row.name;
        EXPECT_STREQ(record.name, row.name);
        EXPECT_EQ(record.dataType, row.type) << row.name;
        EXPECT_EQ(record.maxValue, row.maximum) << row.name;
        EXPECT_EQ(record.defaultValue, row.defaultValue) << row.name;
        EXPECT_STREQ(record.defaultString, "") << row.name;
    }
    EXPECT_TRUE(records[0].isRunTime);
    EXPECT_FALSE(records[1].isRunTime);
    EXPECT_STREQ(factory.GetPrefix(), "TRACE");
}

// Release() comes first and the factory must still create instances. Id 300 is unknown and must
// not make that fail; 101, 203 and 17 reach the settings, and the cache tracing that no value
// names stays on.
TEST(KorrinTraceFactory, InstantiatesTheV8LayerEvenAfterReleaseIgnoringUnknownIds)
{
    ZIVO::v1::PluginFactory& factory = pluginFactory();
    factory.Release();
    Values values;
    values.text(0, korrin_test::tempPath("unused.log")).number(300, 1).number(101, 0).number(203, 5).number(17, 16);
    vadedi::CAInterface* created = factory.Instantiate("first", values.count(), values.data());
    ASSERT_NE(created, nullptr);
    // The pointer handed out is that of the PluginInstance part, so it is cast to that type first;
    // the dynamic cast then proves that the object is of the V8 layer.
    auto* instance = dynamic_cast<korrin::KorrinTraceV8*>(static_cast<ZIVO::v1::PluginInstance*>(created));
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetName(), "first");
    EXPECT_FALSE(instance->omnelSettings.traceMmu);
    EXPECT_TRUE(instance->omnelSettings.traceCache);
    EXPECT_EQ(instance->v8Settings.traceGicv3Comms, 5u);
    EXPECT_EQ(instance->settings.loadstoreDisplayWidth, 16u);
    EXPECT_TRUE(instance->simulationStateLines);
    instance->Release();
    // Without values the instance keeps its own display width.
    auto* plain = static_cast<korrin::KorrinTrace*>(
        static_cast<ZIVO::v1::PluginInstance*>(factory.Instantiate("second", 0, nullptr)));
    // The published default of this parameter is 8, but it does not take effect by itself: without
    // a value passed in, the instance keeps 4.
    EXPECT_EQ(plain->settings.loadstoreDisplayWidth, 4u);
    plain->Release();
}

// Each interface is a part of the instance with its own pointer. A lookup through any of the three
// must lead to the same pointer for a given name, so a caller can start from whichever it holds.
TEST(KorrinTraceInstance, EverySubObjectAnswersTheSameLookups)
{
    korrin_test::TraceRig rig;
    Values none;
    rig.create(none);
    korrin::KorrinTrace& instance = *rig.instance;
    vadedi::CAInterface* subObjects[] = {static_cast<ZIVO::v1::PluginInstance*>(&instance),
                                         static_cast<ZIVO::v0::ParameterInterface*>(&instance),
                                         static_cast<ToggleInterface::ToggleZIVOInterface*>(&instance)};
    for (vadedi::CAInterface* subObject : subObjects) {
        EXPECT_EQ(subObject->ObtainInterface("ToggleZIVOInterface", 0, nullptr), subObjects[2]);
        EXPECT_EQ(subObject->ObtainInterface("ToggleZIVOInterface", 1, nullptr), nullptr);
        EXPECT_EQ(subObject->ObtainInterface("ParameterInterface0", 0, nullptr), subObjects[1]);
        EXPECT_EQ(subObject->ObtainInterface("PluginInstance0", 1, nullptr), subObjects[0]);
        EXPECT_EQ(subObject->ObtainInterface("PluginInstance0", 2, nullptr), nullptr);
    }
}

// Values are taken in order, but a later one equal to the published default does not undo an
// earlier one: 500 then 10000 leaves 500, and 50 then 0 leaves 50. A negative end count becomes 0,
// and a flag given as 7 counts as true.
TEST(KorrinTraceInstance, StoresItsValuesWithTheirRules)
{
    korrin_test::TraceRig rig;
    Values values;
    values.number(16, 500).number(16, 10000).number(14, 50).number(14, 0).number(15, -3).number(19, 7)
        .number(3, 0).number(24, 1).text(2, "cluster1");
    rig.create(values);
    const korrin::BaseSettings& settings = rig.instance->settings;
    EXPECT_EQ(settings.quantumSize, 500);
    EXPECT_EQ(settings.startInstructionCount, 50u);
    EXPECT_EQ(settings.endInstructionCount, 0u);
    EXPECT_TRUE(settings.quiet);
    EXPECT_FALSE(settings.traceInstructions);
    // Counting at INST_END only counts with instruction-count time stamps.
    EXPECT_FALSE(settings.useInstEndForInstCounter);
    EXPECT_EQ(settings.traceInstStem, "cluster1");
}

}  // namespace
