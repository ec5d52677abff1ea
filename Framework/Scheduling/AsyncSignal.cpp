/*
 * Turns each signal() call into a queued run of one shared scheduler callback object, which calls
 * back through its owner into async_callback.
 */
#include "Framework/Scheduling/AsyncSignal.h"

#include "Framework/Scheduling/PortBinding.h"

namespace fab {

AsyncSignalSchedulerCallback::AsyncSignalSchedulerCallback(AsyncSignal& owner)
    : owner_(owner), name_(owner.getHierarchicalName())
{
}

void AsyncSignalSchedulerCallback::schedulerCallback()
{
    owner_.schedulerCallback();
}

AsyncSignal::AsyncSignal(const std::string& name, SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context)
{
    publishPeerPort("async_callback", async_callback);
    publishPeerPort("async_control", async_control);
    async_control.signal.addBinding(memberBinding(this, &AsyncSignal::signal));
    callback_ = std::make_unique<AsyncSignalSchedulerCallback>(*this);
    // With no handler bound, a run ends in the empty default_callback().
    async_callback.signal.addDefaultBinding(memberBinding(this, &AsyncSignal::default_callback));
}

AsyncSignal::~AsyncSignal()
{
    // The scheduler was given a raw pointer; callback_ is freed only after this body, so the
    // withdrawal still names a live object.
    if (scheduler)
        scheduler->removeCallback(callback_.get());
}

void AsyncSignal::signal()
{
    // Each call adds a run, whether or not one is pending already.
    if (scheduler)
        scheduler->addCallback(callback_.get());
}

}  // namespace fab
