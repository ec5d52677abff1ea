#pragma once

// The interfaces between a host program (a debugger) and a simulation: the broker the
// host obtains first, the simulation it selects, and the callbacks through which the
// simulation reports to the host. They cross the library boundary as plain interface
// pointers, so their slot order is fixed.

#include <cstdint>

#include "Framework/Debug/CAInterface.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Debug/VESKRecords.h"

namespace vadedi {

// Told of errors and fatal errors of the simulation. Severity 0 OK, 1 warning, 2 error.
class VESKErrorCallback : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESKErrorCallback2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual void Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* message) = 0;
};

// Told of what the simulation says to its host.
class VESKSimulationCallback : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESKSimulationCallback2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual void simMessage(const char* message) = 0;
    // The platform asks to end the simulation; the host decides, typically by releasing it.
    virtual void simShutdown() = 0;
    virtual void simKilled() = 0;
};

// One running simulation and its debug targets.
class VESKSimulation : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESKSimulation2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // Gives the host's reference back; `shutdown` ends the simulation in any case.
    virtual void Release(bool shutdown) = 0;
    virtual void AddCallbackObject(VESKSimulationCallback* callback) = 0;
    virtual void RemoveCallbackObject(VESKSimulationCallback* callback) = 0;
    virtual VESKReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                        VESKTargetInfo_t* targetInfos, uint32_t* actualNumberOfTargetInfos) = 0;
    // Null for an unknown id.
    virtual VESK* GetTarget(uint32_t targetId) = 0;
};

// Makes the one simulation of a broker, with parameter values from the host.
class VESKSimulationFactory : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESKSimulationFactory2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // The broker owns the factory: this only traces.
    virtual void Release() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual VESKReturn_t GetParameterInfos(uint32_t startIndex, uint32_t desiredCount, VESKParameterInfo_t* infos,
                                           uint32_t* actualCount) = 0;
    // `values` ends with an element whose parameter id is VESK_PARAMETER_LIST_END;
    // `enableFlags` as for VESKBroker::SelectSimulation. Null when the simulation failed
    // to start.
    virtual VESKSimulation* Instantiate(VESKParameterValue_t* values, VESKErrorCallback* errorCallback,
                                        VESKSimulationCallback* simulationCallback, char* enableFlags) = 0;
};

// What the host obtains first: the simulations it can start or select.
class VESKBroker : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESKBroker2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual void Release() = 0;
    virtual VESKReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredCount,
                                                VESKSimulationFactory** factories, uint32_t* actualCount) = 0;
    virtual VESKReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredCount, VESKSimulationInfo_t* infos,
                                            uint32_t* actualCount) = 0;
    // `enableFlags`, when given, enables simMessage, simShutdown and simKilled by bytes
    // 0 to 2 equal to 1; null enables all three.
    virtual VESKSimulation* SelectSimulation(uint32_t simulationId, VESKErrorCallback* errorCallback,
                                             VESKSimulationCallback* simulationCallback, char* enableFlags) = 0;
};

}  // namespace vadedi
