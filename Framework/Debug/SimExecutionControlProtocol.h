#pragma once

// The simulation engine's own execution-control port, published as "simExec": the
// engine implements every behaviour; components and debug targets connect a port of
// this class to it to stop or shut down the simulation, report, or reach the engine's
// global interface.

#include <string>

#include "Framework/Debug/CAInterface.h"
#include "Framework/Debug/DebugConnectorInstances.h"
#include "Framework/Debug/PortConnectorTable.h"

#define HALVANE_SIM_EXECUTION_CONTROL_BEHAVIOURS(BEHAVIOUR)     \
    BEHAVIOUR(Slave, stop, (void()))                            \
    BEHAVIOUR(Slave, stopAndFatalError, (void(const std::string&))) \
    BEHAVIOUR(Slave, simShutdown, (void()))                     \
    BEHAVIOUR(Slave, simMessage, (void(const char*)))           \
    BEHAVIOUR(Slave, simKilled, (void()))                       \
    BEHAVIOUR(Slave, getGlobalInterface, (vadedi::CAInterface*()))

namespace fab {

class SimExecutionControlProtocolFabrion : public Port
{
public:
    HALVANE_SIM_EXECUTION_CONTROL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_MEMBER)

    SimExecutionControlProtocolFabrion() { HALVANE_SIM_EXECUTION_CONTROL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_REGISTRATION) }
    ~SimExecutionControlProtocolFabrion() override {}
};

}  // namespace fab
