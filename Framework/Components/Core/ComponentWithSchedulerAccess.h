#pragma once

// How components reach the scheduler: from the simulation context's global interface
// the component registry ("fab.ComponentRegistry" revision 0), from that the component
// "scheduler", and from that "fab.SchedulerInterfaceForComponents" revision 1.

#include <string>

#include "Framework/Components/Core/FABComponent.h"

namespace fab {

class SimulationContext;

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

// The scheduler, or null; on failure `*failure` (when given) receives the printf format
// of the step that failed, with a %s for the caller and one for the instance.
v1_scheduler::SchedulerInterfaceForComponents* findSchedulerInterface(SimulationContext* context,
                                                                     const char** failure = nullptr);

// The same; a failure is printed to the standard output naming `caller` and `instance`.
v1_scheduler::SchedulerInterfaceForComponents* getSchedulerInterfaceForComponents(SimulationContext* context,
                                                                                 const char* caller,
                                                                                 const std::string& instance);

// A component that looks the scheduler up once, when it is built (null when that fails);
// a scheduler registered later is not seen.
class ComponentWithSchedulerAccess : public Component
{
public:
    ComponentWithSchedulerAccess(const std::string& name, SimulationContext* context);

protected:
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
};

}  // namespace fab
