/*
 * Forwards wait and notify from the control port to one scheduler signal. The constructor binds
 * the two handlers, init creates the signal and terminate deletes it. Both handlers test the
 * pointer first, so a call outside that span returns without sleeping or waking anyone.
 */
#include "Platform/Generated/Common/SchedulerThreadEvent.h"

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

Component__SchedulerThreadEvent::Component__SchedulerThreadEvent(const char* name, fab::SimulationContext* context,
                                                                 const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    control.wait.addBinding(fab::memberBinding(this, &Component__SchedulerThreadEvent::wait));
    control.notify.addBinding(fab::memberBinding(this, &Component__SchedulerThreadEvent::notify));
}

// A component destroyed without terminate still gives its signal back.
Component__SchedulerThreadEvent::~Component__SchedulerThreadEvent() = default;

const GeneratedDescription& Component__SchedulerThreadEvent::describe()
{
    static const PropertyTable properties = makePropertyTable(
        {"SchedulerThreadEvent", "Scheduler",
         "A SchedulerThreadEvent instance is an auto-reset boolean condition variable other threads can wait on.",
         ReleaseVersionText});
    static const GeneratedDescription description{properties.data()};
    return description;
}

void Component__SchedulerThreadEvent::add_abstractports__()
{
    publishSlavePort("control", control);
}

void Component__SchedulerThreadEvent::init()
{
    scheduler = fab::getSchedulerInterfaceForComponents(simulationContext, "behavior init", getInstancePath());
    // The signal is created only with a scheduler at hand, so in wait() a non-null signal also
    // vouches for the scheduler pointer.
    if (scheduler)
        signal.reset(scheduler->createThreadSignal(getHierarchicalName().c_str()));
}

void Component__SchedulerThreadEvent::terminate()
{
    signal.reset();
}

void Component__SchedulerThreadEvent::wait()
{
    // Without a signal the caller goes on at once, so a body that loops on wait() would spin
    // without yielding.
    if (signal)
        scheduler->wait(signal.get());
}

void Component__SchedulerThreadEvent::notify()
{
    if (signal)
        signal->notify();
}

}  // namespace IoT_Halvane_2400_NMS
