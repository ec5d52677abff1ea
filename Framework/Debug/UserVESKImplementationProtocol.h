#pragma once

// Through this port a component may supply its own version of some debug operations;
// a debug target calls a behaviour when it is bound and otherwise does its own work.
// All behaviours are implemented by the component (slave).

#include <cstdint>

#include "Framework/Debug/DebugConnectorInstances.h"
#include "Framework/Debug/PortConnectorTable.h"
#include "Framework/Debug/VESK.h"

#define HALVANE_USER_VESK_IMPLEMENTATION_BEHAVIOURS(BEHAVIOUR)                                                  \
    BEHAVIOUR(Slave, VESKBptGetList,                                                                            \
              (vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKBptDescription_t*)))             \
    BEHAVIOUR(Slave, VESKBptRead, (vadedi::VESKReturn_t(uint32_t, vadedi::VESKBptRequest_t*)))                  \
    BEHAVIOUR(Slave, VESKBptSet, (vadedi::VESKReturn_t(vadedi::VESKBptRequest_t*, uint32_t*)))                  \
    BEHAVIOUR(Slave, VESKBptClear, (vadedi::VESKReturn_t(uint32_t)))                                            \
    BEHAVIOUR(Slave, VESKBptConfigure, (vadedi::VESKReturn_t(uint32_t, vadedi::VESKBptConfigure_t)))            \
    BEHAVIOUR(Slave, VESKModifyTargetFeatures, (vadedi::VESKReturn_t(vadedi::VESKTargetFeatures_t*)))           \
    BEHAVIOUR(Slave, VESKGetDisassembler, (vadedi::VESKDisassembler*()))                                        \
    BEHAVIOUR(Slave, VESKExecSingleStep, (vadedi::VESKReturn_t(uint32_t, int8_t, int8_t)))                      \
    BEHAVIOUR(Slave, callbackModeChange, (void(uint32_t, uint32_t)))                                            \
    BEHAVIOUR(Slave, VESKGetInstructionCount, (vadedi::VESKReturn_t(uint64_t&)))                                \
    BEHAVIOUR(Slave, VESKGetCycleCount, (vadedi::VESKReturn_t(uint64_t&, bool)))

namespace fab {

class UserVESKImplementationProtocol : public Port
{
public:
    HALVANE_USER_VESK_IMPLEMENTATION_BEHAVIOURS(HALVANE_PORT_CONNECTOR_MEMBER)

    UserVESKImplementationProtocol() { HALVANE_USER_VESK_IMPLEMENTATION_BEHAVIOURS(HALVANE_PORT_CONNECTOR_REGISTRATION) }
    ~UserVESKImplementationProtocol() override {}
};

}  // namespace fab
