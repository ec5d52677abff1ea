/*
 * Runs the peer's code in co-routines of the scheduler and deletes them once they are done.
 * setupThread stores a Runnable and starts a scheduler thread on it; that thread yields once, runs
 * the body through the control port and then puts itself on the finished list. A later setupThread
 * or wait, made by another thread or caller, empties that list. Without a scheduler from init,
 * setupThread does nothing.
 */
#include "Platform/Generated/Common/SchedulerThread.h"

#include <algorithm>

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Time.h"

namespace IoT_Halvane_2400_NMS {

Component__SchedulerThread::Runnable::Runnable(Component__SchedulerThread& owner, uint32_t id, void* data,
                                               uint64_t stackSize)
    : owner(owner), id(id), data(data), stackSize(stackSize)
{
}

Component__SchedulerThread::Runnable::~Runnable() = default;

const char* Component__SchedulerThread::Runnable::getName() const
{
    return owner.instancePath.c_str();
}

void Component__SchedulerThread::Runnable::threadProc()
{
    owner.wait_zero_time();
    if (!owner.control.threadProc.empty())
        owner.control.threadProc(id, data);
    // Must stay the last step: once listed, the runnable is deleted by the next garbage_collect,
    // which a further wait here would itself run.
    owner.finished(this);
}

bool Component__SchedulerThread::Runnable::getThreadProperty(ThreadProperty property, uint64_t& value)
{
    const bool known = property == TP_STACK_SIZE;
    // The value is written in either case: an unknown property gives 0 and the result false.
    value = known ? stackSize : 0;
    return known;
}

void Component__SchedulerThread::Runnable::start(fab::v1_scheduler::SchedulerThread* handle)
{
    thread.reset(handle);
    if (thread)
        thread->start();
}

// ---------------------------------------------------------------------------------------

Component__SchedulerThread::Component__SchedulerThread(const char* name, fab::SimulationContext* context,
                                                       const fab::Params& params)
    : GeneratedComponent(name, context, params), instancePath(getInstancePath())
{
    control.waitTicks.addBinding(fab::memberBinding(this, &Component__SchedulerThread::waitTicks));
    control.setupThread.addBinding(fab::memberBinding(this, &Component__SchedulerThread::setupThread));
}

Component__SchedulerThread::~Component__SchedulerThread()
{
    // Ends the threads while the lists, the ports and instancePath still exist; plain member
    // destruction would take finishedRunnables away before runnables.
    terminate();
}

const GeneratedDescription& Component__SchedulerThread::describe()
{
    static const PropertyTable properties = makePropertyTable(
        {"SchedulerThread", "Scheduler", "A SchedulerThread instance represents a co-routine thread in the simulation.",
         ReleaseVersionText});
    static const GeneratedDescription description{properties.data()};
    return description;
}

void Component__SchedulerThread::add_abstractports__()
{
    publishSlavePort("clk_in", clk_in);
    publishSlavePort("control", control);
}

void Component__SchedulerThread::init()
{
    scheduler = fab::getSchedulerInterfaceForComponents(simulationContext, "behavior init", instancePath);
    // Through the port, as a peer's request would come.
    if (scheduler)
        control.setupThread(0, nullptr, nullptr);
}

// Ends every thread, running or finished: a body that never returns would otherwise keep
// its runnable and its stack after the simulation.
void Component__SchedulerThread::terminate()
{
    // These pointers own nothing. They go first so that none is left pointing at a runnable
    // deleted below.
    finishedRunnables.clear();
    while (!runnables.empty()) {
        // Out of the list before it goes, in case the unwinding body calls back in.
        std::unique_ptr<Runnable> last = std::move(runnables.back());
        runnables.pop_back();
    }
}

void Component__SchedulerThread::setupThread(uint32_t id, void* data, const fab::SchedulerThreadParameters* params)
{
    if (!scheduler)
        return;
    runnables.emplace_back(new Runnable(*this, id, data, params ? params->stackSize : DefaultStackSize));
    // The raw pointer stays valid when the vector grows, because only the unique_ptr moves.
    Runnable* runnable = runnables.back().get();
    runnable->start(scheduler->createThread(getHierarchicalName().c_str(), runnable));
    garbage_collect();
}

void Component__SchedulerThread::waitTicks(uint64_t ticks)
{
    fab::v1_scheduler::FrequencySource* source = clock();
    // With no clock or no scheduler the call returns without sleeping.
    if (scheduler && source)
        scheduler->wait(fab::Time(ticks, source, scheduler));
    garbage_collect();
}

void Component__SchedulerThread::wait_zero_time()
{
    // waitTicks does not yield when no clock answers, so in that case the yield has to go straight
    // to the scheduler.
    if (clock()) {
        control.waitTicks(0);
        return;
    }
    // Needs no null check: this runs on a thread that setupThread created through the scheduler.
    scheduler->wait(uint64_t(0));
    garbage_collect();
}

void Component__SchedulerThread::garbage_collect()
{
    while (!finishedRunnables.empty()) {
        Runnable* runnable = finishedRunnables.back();
        finishedRunnables.pop_back();
        const auto owned = std::find_if(runnables.begin(), runnables.end(),
                                        [runnable](const std::unique_ptr<Runnable>& entry) { return entry.get() == runnable; });
        if (owned != runnables.end())
            runnables.erase(owned);
    }
}

void Component__SchedulerThread::finished(Runnable* runnable)
{
    finishedRunnables.push_back(runnable);
}

fab::v1_scheduler::FrequencySource* Component__SchedulerThread::clock()
{
    return clk_in.getClock.empty() ? nullptr : clk_in.getClock();
}

}  // namespace IoT_Halvane_2400_NMS
