#include "Framework/Scheduling/SimulationLimits.h"

#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Scheduling/RuntimeServices.h"
#include "Framework/Scheduling/Time.h"

#include <memory>

namespace zav {

namespace {

using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

Scheduler* scheduler()
{
    return getSimulationEngineServices()->getScheduler();
}

TxMutex simLimitMutex;
// Kept to the end of the process and never destroyed: its scheduler thread belongs to the
// scheduler mapping, which may be gone by the time static objects are destroyed.
SimLimit* simLimit = nullptr;

}  // namespace

void zav_sync(double seconds)
{
    zav_get_curr_report_handler()->report_warning(
        ZAV_ID_KV_DEPRECATION, __FILE__, __LINE__,
        "zav::zav_sync(): deprecated, use sc_core::sc_prim_channel::async_request_update() instead.");
    if (Scheduler* s = scheduler())
        s->addSynchronisationPoint(fab::Time::fromSeconds(seconds, s));
}

void zav_set_min_sync_latency(double seconds)
{
    if (Scheduler* s = scheduler())
        s->setMinSyncLatency(fab::Time::fromSeconds(seconds, s));
}

void zav_set_min_sync_latency(uint64_t ticks)
{
    if (Scheduler* s = scheduler())
        s->setMinSyncLatency(ticks);
}

double zav_get_min_sync_latency()
{
    Scheduler* s = scheduler();
    return s ? fab::Time(s->getMinSyncLatency(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)))
                   .toSeconds(s)
             : 0.0;
}

uint64_t zav_get_min_sync_latency(fab::v1_scheduler::Tag<unsigned long>* tag)
{
    Scheduler* s = scheduler();
    return s ? s->getMinSyncLatency(tag) : 0;
}

void zav_simlimit(double seconds)
{
    if (!(seconds > 0))
        return;
    TxCriticalSection lock(simLimitMutex, "zav_simlimit");
    if (simLimit)
        return;
    Scheduler* s = scheduler();
    simLimit = new SimLimit(fab::Time::fromSeconds(seconds, s));
    simLimit->start(s);
}

void zav_cyclelimit(uint64_t cycles)
{
    getSimulationEngineServices()->setCycleLimit(cycles);
}

vadedi::CAInterface* zav_get_curr_scheduler_mapping()
{
    return getSimulationEngineServices()->getSchedulerMapping();
}

SimLimit::~SimLimit()
{
    delete thread_;
}

void SimLimit::start(Scheduler* scheduler)
{
    scheduler_ = scheduler;
    thread_ = scheduler ? scheduler->createThread("$simlimit", this) : nullptr;
    if (thread_)
        thread_->start();
}

void SimLimit::threadProc()
{
    scheduler_->wait(limit_);
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    if (reports->get_verbosity_level() > 199)
        reports->report_info("Simulation is stopping. Reason", __FILE__, __LINE__, "Simulated time has been exceeded.");
    if (zav_simcontrol_if* control = getSimulationEngineServices()->getSimControl())
        control->shutdown();
}

}  // namespace zav
