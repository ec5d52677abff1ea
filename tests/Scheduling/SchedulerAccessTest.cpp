// How components find the scheduler, and what they print when a step is missing.

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"

#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using halvane_test::TestScheduler;

// A chain of lookups that can be cut at any step.
struct PartialContext : fab::SimulationContext, fab::ComponentRegistry
{
    // With all flags left true the chain still fails, but at its last step, because the component
    // found offers no interface. Clearing a flag makes the lookup fail earlier.
    bool hasGlobal = true, hasRegistry = true, hasSchedulerComponent = true;
    // Stands for a scheduler component that exists but answers every interface request with null.
    struct Component : vadedi::CAInterface
    {
        vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    } schedulerWithoutInterface;

    // The object plays the global interface and the registry itself, so a successful step simply
    // returns this and the next lookup comes back to the same flags.
    vadedi::CAInterface* getGlobalInterface() override { return hasGlobal ? this : nullptr; }
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        // The name must match exactly; the revision argument is ignored.
        return hasRegistry && std::strcmp(name, "fab.ComponentRegistry") == 0 ? this : nullptr;
    }
    vadedi::CAInterface* lookupComponent(const char* name) const override
    {
        // The lookup is const but has to hand out a mutable interface. Removing const is valid
        // here because the tests create their contexts as non-const objects.
        auto* self = const_cast<PartialContext*>(this);
        return hasSchedulerComponent && std::strcmp(name, "scheduler") == 0 ? &self->schedulerWithoutInterface
                                                                              : nullptr;
    }
};

// Captures standard output around one failing lookup and returns it. The null result is checked
// here too, so each use of this helper covers both the answer and the message. Captures cannot be
// nested, so callers must not have one active.
std::string lookUpPrinting(fab::SimulationContext* context)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(fab::getSchedulerInterfaceForComponents(context, "caller", "top.dev"), nullptr);
    return testing::internal::GetCapturedStdout();
}

TEST(SchedulerAccess, EachMissingStepIsReported)
{
    const std::string prefix = "Fatal internal error: caller(instance=top.dev): ";
    EXPECT_EQ(lookUpPrinting(nullptr), prefix + "simulation context may not be NULL!\n");
    // The plain context offers no global interface, so it fails one step later than a null context
    // does.
    fab::SimulationContext bare;
    EXPECT_EQ(lookUpPrinting(&bare), prefix + "global interface registry not available!\n");

    // The rows follow the lookup order: the cleared flag moves from the global interface to the
    // registry and then to the component. The last row clears none and so reaches the missing
    // scheduler interface.
    const struct
    {
        bool global, registry, component;
        const char* text;
    } cases[] = {
        {false, true, true, "global interface registry not available!\n"},
        {true, false, true, "global component registry not available!\n"},
        {true, true, false, "global 'scheduler' component not available!\n"},
        {true, true, true, "SchedulerInterfaceForComponents not available!\n"},
    };
    for (const auto& c : cases) {
        // A fresh context for each row keeps the flags of one case from leaking into the next.
        PartialContext context;
        context.hasGlobal = c.global;
        context.hasRegistry = c.registry;
        context.hasSchedulerComponent = c.component;
        EXPECT_EQ(lookUpPrinting(&context), prefix + c.text);
        // The variant without caller and instance names must fail at the same steps, here without
        // being asked for a reason.
        EXPECT_EQ(fab::findSchedulerInterface(&context), nullptr);
    }
}

TEST(SchedulerAccess, FoundSilently)
{
    TestScheduler scheduler;
    // One capture spans both lookups, so the final check shows that neither of them prints on
    // success.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fab::getSchedulerInterfaceForComponents(scheduler.context(), "caller", "x"), &scheduler);
    // Starts as a non-null text, so the null found afterwards proves that a successful lookup
    // clears the reason and does not just leave it alone.
    const char* failure = "untouched";
    EXPECT_EQ(fab::findSchedulerInterface(scheduler.context(), &failure), &scheduler);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
