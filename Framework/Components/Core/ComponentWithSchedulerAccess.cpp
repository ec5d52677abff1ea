#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"

#include <cstdio>
#include <cstring>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

namespace fab {

using v1_scheduler::SchedulerInterfaceForComponents;

namespace {

// The report of each lookup step that can fail, by the reason the lookup gives.
struct FailedStep
{
    const char* reason;
    const char* report;
};
constexpr FailedStep FailedSteps[] = {
    {"componentRegistryInterface pointer may not be NULL",
     "Fatal internal error: %s(instance=%s): global interface registry not available!\n"},
    {"ComponentRegistry interface not found",
     "Fatal internal error: %s(instance=%s): global component registry not available!\n"},
    {"component not found in component registry",
     "Fatal internal error: %s(instance=%s): global 'scheduler' component not available!\n"},
    {"interface not found", "Fatal internal error: %s(instance=%s): SchedulerInterfaceForComponents not available!\n"},
};

const char* reportOf(const char* reason)
{
    for (const FailedStep& step : FailedSteps)
        if (std::strcmp(step.reason, reason) == 0)
            return step.report;
    return reason;
}

}  // namespace

SchedulerInterfaceForComponents* findSchedulerInterface(SimulationContext* context, const char** failure)
{
    if (!context) {
        if (failure)
            *failure = "Fatal internal error: %s(instance=%s): simulation context may not be NULL!\n";
        return nullptr;
    }
    const char* reason = nullptr;
    auto* scheduler = static_cast<SchedulerInterfaceForComponents*>(
        obtainComponentInterface(context->getGlobalInterface(), "scheduler", SchedulerInterfaceForComponents::IFNAME(),
                                 SchedulerInterfaceForComponents::IFREVISION(), nullptr, &reason));
    if (failure)
        *failure = scheduler ? nullptr : reportOf(reason);
    return scheduler;
}

SchedulerInterfaceForComponents* getSchedulerInterfaceForComponents(SimulationContext* context, const char* caller,
                                                                    const std::string& instance)
{
    const char* failure = nullptr;
    SchedulerInterfaceForComponents* scheduler = findSchedulerInterface(context, &failure);
    if (failure)
        printMessage(STDOUT_FILENO, failure, caller, instance.c_str());
    return scheduler;
}

ComponentWithSchedulerAccess::ComponentWithSchedulerAccess(const std::string& name, SimulationContext* context)
    : Component(name, context),
      scheduler(getSchedulerInterfaceForComponents(context, "ComponentWithSchedulerAccess::ComponentWithSchedulerAccess",
                                                   name))
{
}

}  // namespace fab
