/*
 * Reaches the scheduler from a simulation context and provides the component base that does so
 * once, during construction. findSchedulerInterface makes the lookups and hands back a message
 * format for the step that failed, which getSchedulerInterfaceForComponents fills in and prints. A
 * failed lookup does not stop the construction: the component then exists with a null scheduler,
 * which code using that pointer has to check.
 */
#include "Framework/Components/ComponentWithSchedulerAccess.h"

#include <cstdio>
#include <typeinfo>

#include "Framework/Components/ComponentRegistry.h"
#include "Framework/Components/FABPort.h"
#include "Framework/Components/SimulationContext.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

namespace fab {

using v1_scheduler::SchedulerInterfaceForComponents;

SchedulerInterfaceForComponents* findSchedulerInterface(SimulationContext* context, const char** failure)
{
    const char* reason = nullptr;
    SchedulerInterfaceForComponents* scheduler = nullptr;
    // Each lookup runs only when the one before it gave a pointer, so the first null carries
    // through to the result and is never dereferenced.
    vadedi::CAInterface* global = context ? context->getGlobalInterface() : nullptr;
    auto* registry = global ? static_cast<ComponentRegistry*>(global->ObtainInterface("fab.ComponentRegistry", 0, nullptr))
                            : nullptr;
    vadedi::CAInterface* component = registry ? registry->lookupComponent("scheduler") : nullptr;
    if (component)
        scheduler = static_cast<SchedulerInterfaceForComponents*>(component->ObtainInterface(
            SchedulerInterfaceForComponents::IFNAME(), SchedulerInterfaceForComponents::IFREVISION(), nullptr));
    // Tested in the order of the lookups, so the text names the first step that failed: with a
    // registry but no component, `component` and `scheduler` are both null and the component is
    // reported. On success the reason stays null, which is how the caller tells the two apart.
    if (!context)
        reason = "Fatal internal error: %s(instance=%s): simulation context may not be NULL!\n";
    else if (!global)
        reason = "Fatal internal error: %s(instance=%s): global interface registry not available!\n";
    else if (!registry)
        reason = "Fatal internal error: %s(instance=%s): global component registry not available!\n";
    else if (!component)
        reason = "Fatal internal error: %s(instance=%s): global 'scheduler' component not available!\n";
    else if (!scheduler)
        reason = "Fatal internal error: %s(instance=%s): SchedulerInterfaceForComponents not available!\n";
    if (failure)
        *failure = reason;
    return scheduler;
}

SchedulerInterfaceForComponents* getSchedulerInterfaceForComponents(SimulationContext* context, const char* caller,
                                                                    const std::string& instance)
{
    const char* failure = nullptr;
    SchedulerInterfaceForComponents* scheduler = findSchedulerInterface(context, &failure);
    if (failure) {
        // Every format set above takes exactly two strings, the caller and then the instance; a
        // new one must do the same.
        std::printf(failure, caller, instance.c_str());
        std::fflush(stdout);
    }
    return scheduler;
}

ComponentWithSchedulerAccess::ComponentWithSchedulerAccess(const std::string& name, SimulationContext* context)
    : NodeImplWithBase<Node>(name),
      scheduler(getSchedulerInterfaceForComponents(context, "ComponentWithSchedulerAccess::ComponentWithSchedulerAccess",
                                                   name))
{
}

std::string ComponentWithSchedulerAccess::getClassName() const
{
    // The type is the dynamic one, so a derived component gets its own class name without
    // overriding this.
    const char* name = typeid(*this).name();
    return name[0] == '*' ? name + 1 : name;
}

bool ComponentWithSchedulerAccess::publishPeerPort(const std::string& name, Port& port)
{
    port.setName(name);
    port.setParent(this);
    return true;
}

}  // namespace fab
