#pragma once

// The execution-control link between every debug target and the one simulation
// engine. The engine implements the slave behaviours (run, stop, reset, describe a
// target, report the mode, run work on the simulation thread); the targets implement the
// master ones, the engine's notifications, which reach every connected target.

#include <cstdint>
#include <string>

#include "Framework/Debug/DebugConnectorInstances.h"
#include "Framework/Debug/PortConnectorTable.h"
#include "Framework/Debug/Runnable.h"
#include "Framework/Debug/VESK.h"

#define HALVANE_VESK_EXECUTION_CONTROL_BEHAVIOURS(BEHAVIOUR)                          \
    BEHAVIOUR(Slave, run, (vadedi::VESKReturn_t()))                                    \
    BEHAVIOUR(Slave, stepCycle, (vadedi::VESKReturn_t(uint64_t)))                      \
    BEHAVIOUR(Slave, stop, (vadedi::VESKReturn_t()))                                   \
    BEHAVIOUR(Slave, reset, (vadedi::VESKReturn_t(uint32_t)))                          \
    BEHAVIOUR(Slave, getSystemProperty, (std::string(const std::string&)))             \
    BEHAVIOUR(Slave, getTargetInfo, (vadedi::VESKReturn_t(vadedi::VESK*, vadedi::VESKTargetInfo_t*))) \
    BEHAVIOUR(Slave, getExecMode, (uint32_t()))                                        \
    BEHAVIOUR(Slave, lockSimState, (void*()))                                          \
    BEHAVIOUR(Slave, releaseSimState, (void(void*)))                                   \
    BEHAVIOUR(Slave, runRunnable, (vadedi::VESKReturn_t(fab::Runnable&)))              \
    BEHAVIOUR(Slave, getProxyingOK, (bool()))                                          \
    BEHAVIOUR(Master, callbackModeChangeRun, (void()))                                 \
    BEHAVIOUR(Master, callbackModeChangeStop, (void()))                                \
    BEHAVIOUR(Master, callbackReset, (void(uint32_t)))                                 \
    BEHAVIOUR(Master, callbackKillInterface, (void()))                                 \
    BEHAVIOUR(Master, callbackMessage, (void(const std::string&)))

namespace fab {

class VESKExecutionControlProtocolFabrion : public Port
{
public:
    HALVANE_VESK_EXECUTION_CONTROL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_MEMBER)

    VESKExecutionControlProtocolFabrion()
    {
        HALVANE_VESK_EXECUTION_CONTROL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_REGISTRATION)
    }
    ~VESKExecutionControlProtocolFabrion() override {}
};

}  // namespace fab
