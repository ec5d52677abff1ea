#pragma once

// The system's scheduler for tests: the process's default simulation controller, its
// scheduler mapping and the SystemC kernel of this process, with the test's own thread
// as the simulation thread. The kernel exists once per process and never restarts once
// it has been stopped, so each test that runs it needs a process of its own; kernelFresh()
// says whether this one still is, and a case that finds it used skips with OwnProcessSkip.

#include "Framework/Runtime/zav_simcontrol_if.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "support/OwnProcess.h"
#include "support/SchedulerContext.h"

#include <cstdint>

namespace halvane_test {

class KernelScheduler
{
public:
    // Builds the controller, the engine stand-in and the mapping on the first use.
    KernelScheduler();

    // False once an earlier test of this process ran the kernel.
    static bool kernelFresh();

    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() { return *scheduler_; }
    zav::zav_simcontrol_if& controller() { return *controller_; }
    fab::SimulationContext* context() { return &context_; }

    // Runs the kernel for `ticks` and every delta cycle at the end time; runFor(0) runs
    // what is pending now. False once the kernel has been stopped.
    bool runFor(uint64_t ticks);
    // Runs the kernel until it is stopped (or has nothing left to do).
    void runUntilStopped();
    uint64_t now() const;

private:
    zav::zav_simcontrol_if* controller_;
    fab::v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    SchedulerContext context_;
};

}  // namespace halvane_test
