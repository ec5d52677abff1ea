#include "support/KernelScheduler.h"

#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_simcontroller.h"

#include <systemc>

#if defined(__SANITIZE_ADDRESS__)
#define HALVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef HALVANE_ADDRESS_SANITIZER
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#endif

namespace halvane_test {

namespace {

using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

bool kernelUsed = false;

#ifdef HALVANE_ADDRESS_SANITIZER
// SystemC tells the sanitizer of its switches between coroutine stacks, and the main
// thread can stay recorded as on a coroutine's stack once the kernel stops. The leak check
// at exit would then scan that stack, which may be freed, and fault. Put the main
// thread's own stack back on record first.
void recordTheMainStackAgain()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* base = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known)
        return;
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, base, size);
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
}
#endif

Scheduler* engineScheduler()
{
    static Scheduler* const scheduler = [] {
#ifdef HALVANE_ADDRESS_SANITIZER
        std::atexit(recordTheMainStackAgain);
#endif
        zav::zav_initialize("test", zav::zav_get_default_simcontrol());
        // As the platform's sc_main does: a debugger drives the simulation, so a stop
        // parks the kernel instead of ending the simulation.
        zav::getSimulationEngine()->enableDebug(false, false, true);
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
