// The factories of the clock and timer components: what they publish and what they build.

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/AsyncSignal.h"
#include "Framework/Scheduling/ClockDivider.h"
#include "Framework/Scheduling/ClockTimer.h"
#include "Framework/Scheduling/MasterClock.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"

#include "support/TestClock.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// A factory is released by giving up a reference, not by delete. As the deleter of FactoryHandle
// this does so on every way out of a test, including a failed assertion.
struct Dereference
{
    void operator()(fab::ComponentFactory* factory) const { factory->dereference(); }
};
using FactoryHandle = std::unique_ptr<fab::ComponentFactory, Dereference>;

// These four factories build components but describe no targets. The table pairs each one with a
// check of the concrete type, since instantiate returns only the base class.
TEST(SchedulerFactory, ComponentFactoriesPublishNothingAndBuildTheirType)
{
    halvane_test::TestScheduler scheduler;
    const struct
    {
        const char* name;
        // Holds the function and not a factory, so a factory is created and released within its
        // own pass of the loop.
        fab::ComponentFactory* (*getFactory)();
        std::function<bool(fab::ComponentBase*)> isRightType;
    } cases[] = {
        {"MasterClock", fab::MasterClock_GetFactory,
         [](fab::ComponentBase* c) { return dynamic_cast<fab::MasterClock*>(c) != nullptr; }},
        {"ClockTimer", fab::ClockTimer_GetFactory,
         [](fab::ComponentBase* c) { return dynamic_cast<fab::ClockTimer*>(c) != nullptr; }},
        {"ClockTimer64", fab::ClockTimer64_GetFactory,
         [](fab::ComponentBase* c) { return dynamic_cast<fab::ClockTimer64*>(c) != nullptr; }},
        {"AsyncSignal", fab::AsyncSignal_GetFactory,
         [](fab::ComponentBase* c) { return dynamic_cast<fab::AsyncSignal*>(c) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactoryHandle factory(c.getFactory());
        EXPECT_EQ(factory->getTargetCount(), 0u);
        // With a count of zero, index 0 is already past the end, and the answer must be null.
        EXPECT_EQ(factory->getTargetInfo(0u), nullptr);
        // Declared after the factory and the scheduler, so the component is destroyed before both
        // of them.
        std::unique_ptr<fab::ComponentBase> component(
            factory->instantiate("top:clock", scheduler.context(), fab::Params()));
        EXPECT_TRUE(c.isRightType(component.get()));
        // The component keeps only the part of "top:clock" after the colon.
        EXPECT_EQ(component->getName(), "clock");
    }
}

// Unlike the other factories, this one publishes a target with two parameters, and separate
// factory objects must hand out the same description.
TEST(SchedulerFactory, ClockDividerTargetIsDescribedOnceWithItsParameters)
{
    FactoryHandle first(fab::ClockDivider_GetFactory()), second(fab::ClockDivider_GetFactory());
    // The two handles must hold different objects; otherwise the comparison of their descriptions
    // below would prove nothing.
    ASSERT_NE(first.get(), second.get());
    ASSERT_EQ(first->getTargetCount(), 1u);
    const fab::TargetInfo* target = first->getTargetInfo("");
    ASSERT_NE(target, nullptr);
    // Compares addresses, not contents: the description exists once and both factories point to
    // it.
    EXPECT_EQ(target->targetInfo, second->getTargetInfo(0u)->targetInfo);
    EXPECT_STREQ(target->targetInfo->targetName, "ClockDivider");
    EXPECT_STREQ(target->targetInfo->componentType, "Peripheral");
    // Only the first 37 characters are compared, which is exactly the length of the literal.
    // Changing the literal means changing the count with it.
    EXPECT_EQ(std::strncmp(target->targetInfo->description, "A ClockDivider is a library component", 37), 0);
    // The loop below indexes two records, so the count has to be right before it starts.
    ASSERT_EQ(target->parameterCount, 2u);
    const struct
    {
        const char* name;
        const char* description;
    } parameters[] = {
        {"mul", "Clock Rate Multiplier. This parameter is not exposed via VESK and can only be set in Morvic"},
        {"div", "Clock Rate Divider. This parameter is not exposed via VESK and can only be set in Morvic"},
    };
    for (unsigned i = 0; i < 2; ++i) {
        const vadedi::VESKParameterInfo_t& record = target->parameterInfo[i];
        EXPECT_STREQ(record.name, parameters[i].name);
        EXPECT_STREQ(record.description, parameters[i].description);
        EXPECT_EQ(record.minValue, 0);
        // The cast turns this into a comparison of unsigned 64-bit values; a signed field with all
        // bits set, which reads as -1, would convert to UINT64_MAX.
        EXPECT_EQ(static_cast<uint64_t>(record.maxValue), UINT64_MAX);
        // A default of 1 for both multiplier and divider leaves the input rate unchanged.
        EXPECT_EQ(record.defaultValue, 1);
        EXPECT_EQ(record.isRunTime, 0u);
    }
}

TEST(SchedulerFactory, ClockDividerIsBuiltFromItsParameters)
{
    halvane_test::TestScheduler scheduler;
    // Declared before the components that receive its address, so it is still alive when they are
    // destroyed.
    halvane_test::TestClock input(6000);
    FactoryHandle factory(fab::ClockDivider_GetFactory());
    fab::Params params;
    // Built while params is still empty, so this divider runs on its defaults. The values set
    // below affect only the second one.
    std::unique_ptr<fab::ComponentBase> passThrough(factory->instantiate("p", scheduler.context(), params));
    params.set("mul", 2ul);
    params.set("div", 3ul);
    std::unique_ptr<fab::ComponentBase> scaling(factory->instantiate("s", scheduler.context(), params));
    auto* p = dynamic_cast<fab::ClockDivider*>(passThrough.get());
    auto* s = dynamic_cast<fab::ClockDivider*>(scaling.get());
    // Guards the calls below against a failed cast, which would leave a null pointer.
    ASSERT_TRUE(p && s);
    p->setMasterClock(&input);
    s->setMasterClock(&input);
    // Both dividers get the same 6000 Hz input. Without parameters the rate stays 6000; with mul 2
    // and div 3 it becomes 6000 * 2 / 3 = 4000.
    EXPECT_EQ(p->rateInHz(), 6000.0);
    EXPECT_EQ(s->rateInHz(), 4000.0);
}

}  // namespace
