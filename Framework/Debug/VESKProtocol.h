#pragma once

// The debug port between a component and its debug target. The component implements
// the slave behaviours (its parameters, counters, properties and applications), which
// the target calls when they are bound; the target implements the master ones, through
// which the component asks for shut-down or tells of changed state.

#include <cstdint>
#include <map>
#include <string>

#include "Framework/Debug/DebugConnectorInstances.h"
#include "Framework/Debug/PortConnectorTable.h"
#include "Framework/Debug/VESKRecords.h"

#define HALVANE_VESK_PROTOCOL_BEHAVIOURS(BEHAVIOUR)                                                             \
    BEHAVIOUR(Slave, GetParameters,                                                                             \
              (vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKParameterInfo_t*)))              \
    BEHAVIOUR(Slave, GetParameterInfo, (vadedi::VESKReturn_t(const std::string&, vadedi::VESKParameterInfo_t*)))  \
    BEHAVIOUR(Slave, GetParameterValues, (vadedi::VESKReturn_t(uint32_t, uint32_t*, vadedi::VESKParameterValue_t*))) \
    BEHAVIOUR(Slave, SetParameters,                                                                             \
              (vadedi::VESKReturn_t(uint32_t, vadedi::VESKParameterValue_t*, vadedi::VESKFactoryErrorMessage_t*))) \
    BEHAVIOUR(Slave, GetInstructionCount, (vadedi::VESKReturn_t(uint64_t&)))                                    \
    BEHAVIOUR(Slave, GetCycleCount, (vadedi::VESKReturn_t(uint64_t&, bool)))                                    \
    BEHAVIOUR(Slave, LoadApplicationFile, (void(const std::string&)))                                           \
    BEHAVIOUR(Slave, GetProperty, (vadedi::VESKReturn_t(const std::string&, std::string&)))                     \
    BEHAVIOUR(Slave, GetApplicationsAndCommandLineParams, (void(std::map<std::string, std::string>&)))          \
    BEHAVIOUR(Master, simShutdown, (void()))                                                                    \
    BEHAVIOUR(Master, veskRefresh, (void(uint32_t)))

namespace fab {

class VESKProtocol : public Port
{
public:
    HALVANE_VESK_PROTOCOL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_MEMBER)

    VESKProtocol() { HALVANE_VESK_PROTOCOL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_REGISTRATION) }
    ~VESKProtocol() override {}
};

}  // namespace fab
