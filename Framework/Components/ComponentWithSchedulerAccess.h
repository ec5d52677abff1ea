#pragma once

// How components reach the scheduler: from the simulation context's global interface
// the component registry ("fab.ComponentRegistry" revision 0), from that the component
// "scheduler", and from that "fab.SchedulerInterfaceForComponents" revision 1.

#include <string>

#include "Framework/Components/FABNode.h"

namespace fab {

class Port;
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

// A component that looks the scheduler up once, when it is built (null when that fails).
//
// Stand-in: only the parts the clock timers and the asynchronous signal use, until the
// component base exists: a name, and ports published by naming them and becoming their
// parent.
class ComponentWithSchedulerAccess : public NodeImplWithBase<Node>
{
public:
    ComponentWithSchedulerAccess(const std::string& name, SimulationContext* context);

    std::string getClassName() const override;

    bool publishPeerPort(const std::string& name, Port& port);
    bool publishMasterPort(const std::string& name, Port& port) { return publishPeerPort(name, port); }
    bool publishSlavePort(const std::string& name, Port& port) { return publishPeerPort(name, port); }

protected:
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
};

}  // namespace fab
