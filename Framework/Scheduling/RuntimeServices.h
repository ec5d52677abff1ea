#pragma once

// What the scheduling layer uses of the simulation runtime: the report handler, the
// simulation controller and the process's one simulation engine, which the runtime's
// engine (Framework/Engine) implements.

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

// What the scheduling layer asks of the process's simulation engine.
class SimulationEngineServices
{
public:
    using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

    virtual zav_simcontrol_if* getSimControl() const = 0;
    // The scheduler as obtained from the controller (null when it offers none), and the
    // interface it was obtained from.
    virtual Scheduler* getScheduler() const = 0;
    virtual vadedi::CAInterface* getSchedulerMapping() const = 0;
    // Cycles of the first processor target; 0 for none. Read at the start of simulation.
    virtual uint64_t getCycleLimit() const = 0;
    virtual void setCycleLimit(uint64_t cycles) = 0;

protected:
    ~SimulationEngineServices() = default;
};

// The engine; without one, a fatal line on standard error and exit status 1.
SimulationEngineServices* getSimulationEngineServices();

// Makes the controller's report handler current and creates the engine named `id`. A
// controller without a report handler ends the process with exit status 1.
void zav_initialize(const std::string& id, zav_simcontrol_if* simcontrol);

}  // namespace zav
