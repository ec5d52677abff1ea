#pragma once

// The phases of a simulation's life that the debug server announces to its clients, in
// the order the simulation engine passes them.

#include <cstdint>

namespace quenta {
namespace r0main {

enum QuentaSimulationPhase : uint32_t
{
    QUENTA_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE = 0,
    QUENTA_SIM_PHASE_INSTANTIATE_ENTER = 1,
    QUENTA_SIM_PHASE_INSTANTIATE = 2,
    QUENTA_SIM_PHASE_INSTANTIATE_LEAVE = 3,
    QUENTA_SIM_PHASE_INIT_ENTER = 4,
    QUENTA_SIM_PHASE_INIT = 5,
    QUENTA_SIM_PHASE_INIT_LEAVE = 6,
    QUENTA_SIM_PHASE_BEFORE_END_OF_ELABORATION = 7,
    QUENTA_SIM_PHASE_END_OF_ELABORATION = 8,
    QUENTA_SIM_PHASE_INITIAL_RESET_ENTER = 9,
    QUENTA_SIM_PHASE_INITIAL_RESET = 10,
    QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE = 11,
    QUENTA_SIM_PHASE_START_OF_SIMULATION = 12,
    QUENTA_SIM_PHASE_RESET_ENTER = 13,
    QUENTA_SIM_PHASE_RESET = 14,
    QUENTA_SIM_PHASE_RESET_LEAVE = 15,
    QUENTA_SIM_PHASE_END_OF_SIMULATION = 16,
    QUENTA_SIM_PHASE_TERMINATE_ENTER = 17,
    QUENTA_SIM_PHASE_TERMINATE = 18,
    QUENTA_SIM_PHASE_TERMINATE_LEAVE = 19,
    // The number of phases; no phase itself.
    QUENTA_SIM_PHASE_NUM = 20,
};

}  // namespace r0main
}  // namespace quenta
