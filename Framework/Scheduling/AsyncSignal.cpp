#include "Framework/Scheduling/AsyncSignal.h"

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
    async_control.signal.addBinding(fastdelegate::MakeDelegate(this, &AsyncSignal::signal).GetMemento());
    callback_ = std::make_unique<AsyncSignalSchedulerCallback>(*this);
    async_callback.signal.addDefaultBinding(fastdelegate::MakeDelegate(this, &AsyncSignal::default_callback).GetMemento());
}

AsyncSignal::~AsyncSignal()
{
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
