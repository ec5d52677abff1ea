// The visualisation component's shell built through its factory on the test scheduler:
// its parameters as read and clamped, the idler's values, the debug target's register
// and parameter access, and what the factory publishes for it and its children.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Components/Visualisation/GUIPoll.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Platform/Generated/Visualisation/VisEventRecorder.h"
#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

#include "Generated/ClockTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using Window = Component__Visualisation_sdl2;

fab::Params paramsOf(std::initializer_list<const char*> assignments)
{
    fab::Params params;
    for (const char* assignment : assignments)
        params.set(assignment);
    return params;
}

class VisualisationShell : public ::testing::Test
{
protected:
    BuiltComponent<Window>& build(const fab::Params& params)
    {
        window.reset(new BuiltComponent<Window>(Visualisation_sdl2_GetFactory, scheduler, "top:vis", params));
        return *window;
    }
    ~VisualisationShell() override
    {
        if (window)
            window->terminate();
    }

    int64_t readInt(uint32_t id)
    {
        int64_t value = -1;
        EXPECT_EQ((*window)->parameter_read_func(id, &value), 0) << std::hex << id;
        return value;
    }
    std::string readText(uint32_t id)
    {
        std::string value = "unset";
        EXPECT_EQ((*window)->parameter_read_string_func(id, value), 0) << std::hex << id;
        return value;
    }

    halvane_test::TestScheduler scheduler;
    std::unique_ptr<BuiltComponent<Window>> window;
};

TEST_F(VisualisationShell, ParametersAreReadWithTheirDefaultsAndClampedIntoTheirRanges)
{
    struct Case
    {
        const char* given;
        uint32_t id;
        int64_t expected;
    };
    const Case cases[] = {
        {"diagnostics=9", 0x10000000, 4},   {"display_object=-1", 0x10000004, 0},
        {"display_object=5", 0x10000004, 2}, {"trap_key=12", 0x100000c5, 12},
        {"num_cps=3", 0x10000007, 3},        {"rate_limit-enable=true", 0x100000c6, 1},
    };
    for (const Case& row : cases) {
        build(paramsOf({row.given}));
        EXPECT_EQ(readInt(row.id), row.expected) << row.given;
    }
    build(fab::Params());
    EXPECT_EQ(readInt(0x100000c5), 74);
    EXPECT_EQ(readInt(0x10000007), 1);
    EXPECT_EQ(readInt(0x10000000), 0);
    EXPECT_EQ(readText(0x100000c7), "Kelvane - %cpu%");
    EXPECT_EQ(readText(0x10000003), "Dulmoth mid");
    EXPECT_EQ(readText(0x10000009), "SCP: Pellix-M9");
    EXPECT_EQ(readText(0x100000d7), "Application Processors");
    EXPECT_EQ(readText(0x10000002), "");
    for (uint32_t cluster = 1; cluster < 16; ++cluster)
        EXPECT_EQ(readText(0x100000c7 + cluster), "") << cluster;
    build(paramsOf({"cluster15_name=Little", "cluster0_name=Big"}));
    EXPECT_EQ(readText(0x100000d6), "Little");
    EXPECT_EQ(readText(0x10000002), "Big");
    EXPECT_EQ((*window)->paramNameToParamAccessFuncID("cluster15_name"), 0x100000d6u);
    EXPECT_EQ((*window)->paramNameToParamAccessFuncID("rate_limit-enable"), 0x100000c6u);
    EXPECT_EQ((*window)->paramNameToParamAccessFuncID(""), 0xFFFFFFFFu);
    EXPECT_EQ((*window)->paramNameToParamAccessFuncID("trap"), 0u);
}

TEST_F(VisualisationShell, UnknownIdsArePrintedAndRefused)
{
    build(fab::Params());
    int64_t value = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ((*window)->parameter_read_func(0, &value), 1);
    EXPECT_EQ((*window)->parameter_write_func(0x10000003, &value), 1);
    std::string text;
    EXPECT_EQ((*window)->parameter_read_string_func(0x100000c5, text), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: Component__Visualisation_sdl2::parameter_read_func: undefined parameter id '0x00000000'\n"
              "error: Component__Visualisation_sdl2::parameter_write_func: undefined parameter id '0x10000003'\n"
              "error: Component__Visualisation_sdl2::parameter_read_string_func: undefined parameter id "
              "'0x100000c5'\n");
    EXPECT_EQ(value, 7);
    EXPECT_EQ((*window)->parameter_read_func(0x10000000, nullptr), 3);
    // A debugger's write is not clamped.
    value = 9;
    EXPECT_EQ((*window)->parameter_write_func(0x10000000, &value), 0);
    EXPECT_EQ(readInt(0x10000000), 9);
}

TEST_F(VisualisationShell, TheIdlerPollsOnlyWithVisualisationAndItsPeriodIsTheUsers)
{
    struct Case
    {
        std::initializer_list<const char*> given;
        bool hasGui;
        uint32_t delayMs;
    };
    const Case cases[] = {
        {{}, true, 50},
        {{"disable_visualisation=true"}, false, 50},
        {{"disable_visualisation=true", "idler.has_gui=true"}, false, 50},
        {{"idler.has_gui=false", "idler.delay_ms=20"}, true, 20},
    };
    for (const Case& row : cases) {
        build(paramsOf(row.given));
        ASSERT_NE((*window)->idler(), nullptr);
        EXPECT_EQ((*window)->idler()->hasGui(), row.hasGui);
        EXPECT_EQ((*window)->idler()->delayMs(), row.delayMs);
        ASSERT_NE((*window)->recorder(), nullptr);
    }
}

TEST_F(VisualisationShell, TheDebugTargetShowsAnEmptyFeatureRegisterAndGoesAtTerminate)
{
    // No host window: the debug target is the subject.
    build(paramsOf({"recorder.verbose=1", "disable_visualisation=true"}));
    window->start();
    fab::VESKBase* target = (*window)->getDebugTarget();
    ASSERT_NE(target, nullptr);
    vadedi::VESKRegGroup_t groups[4];
    uint32_t groupCount = 0;
    ASSERT_EQ(target->VESKRegGetGroups(0, 4, &groupCount, groups), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(groupCount, 1u);
    EXPECT_STREQ(groups[0].name, "ExtendedTargetFeatureRegisterGroup");
    vadedi::VESKRegInfo_t info[2];
    uint32_t count = 0;
    ASSERT_EQ(target->VESKRegGetMap(groups[0].groupID, 0, 2, &count, info), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(info[0].name, "ETFR");
    vadedi::VESKReg_t reg{};
    reg.regNumber = info[0].regNumber;
    std::memset(reg.bytes, 'x', sizeof reg.bytes);
    uint32_t done = 0;
    ASSERT_EQ(target->VESKRegRead(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(reg.bytes[0], 0);
    // The recorder's parameters were given under its name.
    int64_t verbose = 0;
    EXPECT_EQ((*window)->recorder()->parameter_read_func(0x100000DE, &verbose), 0);
    EXPECT_EQ(verbose, 1);
    window->terminate();
    EXPECT_EQ((*window)->getDebugTarget(), nullptr);
    window.reset();
}

const vadedi::VESKParameterInfo_t* findParameter(const fab::TargetInfo* target, const char* name)
{
    for (uint32_t index = 0; index < target->parameterCount; ++index)
        if (std::strcmp(target->parameterInfo[index].name, name) == 0)
            return &target->parameterInfo[index];
    return nullptr;
}

TEST(VisualisationFactory, PublishesTheWindowAndItsChildrenThroughTheirFilters)
{
    fab::ComponentFactory* factory = Visualisation_sdl2_GetFactory();
    const uint32_t count = factory->getTargetCount();
    EXPECT_EQ(factory->getTargetInfo(count), nullptr);
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "Visualisation_sdl2");
    EXPECT_STREQ(own->targetInfo->instanceName, "");
    EXPECT_STREQ(own->targetInfo->version, "unreleased");
    EXPECT_STREQ(own->targetInfo->componentType, "Peripheral");
    ASSERT_EQ(own->parameterCount, 30u);
    EXPECT_STREQ(own->parameterInfo[0].name, "trap_key");
    EXPECT_STREQ(own->parameterInfo[1].name, "rate_limit-enable");
    EXPECT_STREQ(own->parameterInfo[20].name, "cluster15_name");
    EXPECT_EQ(own->parameterInfo[20].id, 0x100000d6u);
    EXPECT_STREQ(own->parameterInfo[29].name, "is_heterogeneous_cluster");

    const fab::TargetInfo* idler = factory->getTargetInfo("idler");
    ASSERT_NE(idler, nullptr);
    ASSERT_EQ(idler->parameterCount, 1u);
    const vadedi::VESKParameterInfo_t* delay = findParameter(idler, "delay_ms");
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->id, 1u);
    EXPECT_EQ(delay->defaultValue, 50);
    EXPECT_STREQ(delay->description,
                 "Determines the period, in milliseconds of real time, between gui_callback() calls.");
    EXPECT_EQ(findParameter(idler, "has_gui"), nullptr);

    const fab::TargetInfo* recorder = factory->getTargetInfo("recorder");
    ASSERT_NE(recorder, nullptr);
    EXPECT_STREQ(recorder->targetInfo->targetName, "VisEventRecorder");
    ASSERT_EQ(recorder->parameterCount, 5u);
    const char* const recorderParameters[] = {"recordingFileName", "playbackFileName", "recordingTimeBase",
                                              "verbose", "checkInstructionCount"};
    for (uint32_t index = 0; index < 5; ++index)
        EXPECT_STREQ(recorder->parameterInfo[index].name, recorderParameters[index]);
    EXPECT_EQ(recorder->parameterInfo[3].isRunTime, 1u);
    for (const char* divider : {"recorder.playbackDivider", "recorder.recordingDivider"}) {
        const fab::TargetInfo* published = factory->getTargetInfo(divider);
        ASSERT_NE(published, nullptr) << divider;
        EXPECT_EQ(findParameter(published, "mul"), nullptr) << divider;
    }
    EXPECT_NE(factory->getTargetInfo("recorder.playbackTimer"), nullptr);
    factory->dereference();
}

}  // namespace
