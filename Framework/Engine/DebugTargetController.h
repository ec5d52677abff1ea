#pragma once

// Stand-in for the debug-target controller that coordinates runs and stops of
// debug-controlled targets (processor models) with the simulation controller, until the
// runtime has it. No target registers with this one: a run is the simulation
// controller's run() and a stop its stop().

#include <cstdint>

#include "Framework/Scheduling/RuntimeServices.h"

namespace zav {

class zav_debug_control_if;

class DebugTargetController
{
public:
    explicit DebugTargetController(zav_simcontrol_if* simcontrol) : simcontrol_(simcontrol) {}

    // Runs (null target) or steps `target`; true when the simulation may run.
    bool broadcastRunOrStep(zav_debug_control_if* target, uint32_t count);
    // true: the simulation was asked to stop now.
    bool controlStop(zav_debug_control_if* target);
    // Ends the stop-timeout watchdog; there is none here.
    void cleanupStopTimeoutThread() {}

private:
    zav_simcontrol_if* simcontrol_;
};

}  // namespace zav
