#pragma once

// What the synchronisation and limit functions use of the simulation runtime: the
// report handler, the simulation controller and the process's one simulation engine.
//
// Stand-in for the engine, until the runtime has it. zav_initialize here only makes the
// controller's report handler current and creates the engine; the engine only holds the
// controller, the scheduler it obtained from the controller, and the cycle limit.

#include "Framework/Debug/CAInterface.h"
#include "Framework/Runtime/zav_ids.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Runtime/zav_simcontrol_if.h"

#include <cstdint>
#include <string>

namespace fab {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
}  // namespace fab

namespace zav {

class SimulationEngine
{
public:
    using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

    // Creates the process's engine; a second call does nothing.
    static void create(const std::string& name, zav_simcontrol_if* simcontrol);

    zav_simcontrol_if* getSimControl() const { return simcontrol_; }
    // The scheduler as obtained from the controller (null when it offers none), and the
    // interface it was obtained from.
    Scheduler* getScheduler() const { return scheduler_; }
    vadedi::CAInterface* getSchedulerMapping() const { return mapping_; }
    // Cycles of the first processor target; 0 for none. Read at the start of simulation.
    uint64_t getCycleLimit() const { return cycleLimit_; }
    void setCycleLimit(uint64_t cycles) { cycleLimit_ = cycles; }

private:
    SimulationEngine(const std::string& name, zav_simcontrol_if* simcontrol);

    std::string name_;
    zav_simcontrol_if* simcontrol_;
    vadedi::CAInterface* mapping_;
    Scheduler* scheduler_;
    uint64_t cycleLimit_ = 0;
};

// The engine; without one, a fatal line on standard error and exit status 1.
SimulationEngine* getSimulationEngine();

// Makes the controller's report handler current and creates the engine named `id`. A
// controller without a report handler ends the process with exit status 1.
void zav_initialize(const std::string& id, zav_simcontrol_if* simcontrol);

}  // namespace zav
