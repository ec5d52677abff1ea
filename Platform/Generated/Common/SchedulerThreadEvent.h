#pragma once

// Component__SchedulerThreadEvent: one thread signal of the scheduler behind a port. A
// scheduler thread that calls wait() on "control" sleeps until someone calls notify();
// a notify with nobody waiting is not remembered. The signal exists from init to
// terminate; before and after, both calls do nothing.

#include <memory>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/SchedulerThreadEventControl_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__SchedulerThreadEvent
    : public GeneratedComponent<Component__SchedulerThreadEvent, Component__SchedulerThreadEvent_VESK>
{
public:
    Component__SchedulerThreadEvent(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__SchedulerThreadEvent() override;
    static const GeneratedDescription& describe();

    SchedulerThreadEventControl_63 control;

protected:
    void add_abstractports__() override;
    void init() override;
    void terminate() override;

private:
    void wait();
    void notify();

    std::unique_ptr<fab::v1_scheduler::ThreadSignal> signal;
};
HALVANE_GENERATED_FACTORY(SchedulerThreadEvent)

}  // namespace IoT_Halvane_2400_NMS
