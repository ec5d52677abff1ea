#pragma once

// The scheduler interface of components and processor models on the SystemC kernel:
// scheduler threads are SystemC thread processes, timers are method processes triggered
// by an event of their own, thread signals are events, time is kernel time and the
// quantum is the TLM global quantum. Stop requests and callbacks from any thread reach
// the kernel through the mapping's own SystemC thread "zav__async_thread".
//
// The mapping is built on the simulation thread before elaboration ends (its channels
// are SystemC primitive channels) and lives until after the simulation.
//
// ZAV_EVS_VERBOSE selects trace messages (info at verbosity 500): 0x1 all, 0x2 kernel
// level, 0x10 timers, 0x20 threads, 0x40 thread signals, 0x80 callbacks, 0x100 stops,
// 0x800 quantum and synchronisation points. PLINTOR_DISABLE_TA "1" hands quantum sizes
// to the runnables as thread properties.

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

namespace zav {

class zav_simcontrol_if;

using scheduler_mapping_if = fab::v1_scheduler::SchedulerInterfaceForComponents;

// A new mapping that parks the simulation through `simcontrol`; null for a null
// controller. The caller owns it.
scheduler_mapping_if* zav_create_default_scheduler_mapping(zav_simcontrol_if* simcontrol);

// The runnable of the scheduler thread of `mapping` that is running now, else null.
fab::v1_scheduler::SchedulerRunnable* zav_current_runnable(scheduler_mapping_if* mapping);

// Asks the runnable of every scheduler thread of `mapping` to stop at its next safe
// point, before it runs on; does nothing for a null mapping.
void zav_stop_every_runnable(scheduler_mapping_if* mapping);

}  // namespace zav
