#include "support/KernelScheduler.h"

#include "Framework/Runtime/zav_simcontroller.h"
#include "Framework/Scheduling/RuntimeServices.h"

#include <systemc>

namespace halvane_test {

namespace {

using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

bool kernelUsed = false;

Scheduler* engineScheduler()
{
    static Scheduler* const scheduler = [] {
        zav::zav_initialize("test", zav::zav_get_default_simcontrol());
        return zav::getSimulationEngine()->getScheduler();
    }();
    return scheduler;
}

bool kernelStopped()
{
    const sc_core::sc_status status = sc_core::sc_get_status();
    return status == sc_core::SC_STOPPED || status == sc_core::SC_END_OF_SIMULATION;
}

}  // namespace

KernelScheduler::KernelScheduler()
    : controller_(zav::zav_get_default_simcontrol()), scheduler_(engineScheduler()), context_(*scheduler_)
{
}

bool KernelScheduler::kernelFresh()
{
    return !kernelUsed;
}

bool KernelScheduler::runFor(uint64_t ticks)
{
    kernelUsed = true;
    if (kernelStopped())
        return false;
    sc_core::sc_start(sc_core::sc_time::from_value(ticks));
    while (!kernelStopped() && sc_core::sc_pending_activity_at_current_time())
        sc_core::sc_start(sc_core::SC_ZERO_TIME);
    return !kernelStopped();
}

void KernelScheduler::runUntilStopped()
{
    kernelUsed = true;
    if (!kernelStopped())
        sc_core::sc_start();
}

uint64_t KernelScheduler::now() const
{
    return sc_core::sc_time_stamp().value();
}

}  // namespace halvane_test
