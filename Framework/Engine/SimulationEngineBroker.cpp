// The engine as the host's debug broker and simulation: the broker offers one
// simulation, the engine itself, whose operations the simulation implementation serves.

#include <cstring>

#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

vadedi::CAInterface* SimulationEngine::ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision)
{
    if (!name || !*name)
        return nullptr;
    uint32_t registered = 0;
    vadedi::CAInterface* found = veskSimulationInterfaceRegistry_.ObtainInterface(name, 0, &registered);
    if (!found || registered < revision)
        return nullptr;
    if (actualRevision)
        *actualRevision = registered;
    return found;
}

void SimulationEngine::Release(bool shutdown)
{
    simulationImpl_.Release(shutdown);
}

void SimulationEngine::AddCallbackObject(vadedi::VESKSimulationCallback* callback)
{
    simulationImpl_.AddCallbackObject(callback, nullptr);
}

void SimulationEngine::AddCallbackObject(vadedi::VESKSimulationCallback* callback, char* enableFlags)
{
    simulationImpl_.AddCallbackObject(callback, enableFlags);
}

void SimulationEngine::RemoveCallbackObject(vadedi::VESKSimulationCallback* callback)
{
    simulationImpl_.RemoveCallbackObject(callback);
}

vadedi::VESKReturn_t SimulationEngine::GetTargetInfos(uint32_t startIndex, uint32_t desiredCount,
                                                      vadedi::VESKTargetInfo_t* infos, uint32_t* actualCount)
{
    return simulationImpl_.GetTargetInfos(startIndex, desiredCount, infos, actualCount);
}

vadedi::VESK* SimulationEngine::GetTarget(uint32_t id)
{
    return simulationImpl_.GetTarget(id);
}

void SimulationEngine::Release()
{
    ZAV_ENGINE_TRACE("SimulationEngine", "Release()");
    {
        TxCriticalSection lock(callbacksMutex_, "callbacks mutex for Release");
        simulationCallbacks_.clear();
    }
    {
        TxCriticalSection lock(errorCallbacksMutex_, "error callbacks mutex for Release");
        errorCallbacks_.clear();
    }
    TxCriticalSection lock(selectionMutex_, "selection mutex for Release");
    selectionCount_ = 0;
}

vadedi::VESKReturn_t SimulationEngine::GetSimulationFactories(uint32_t, uint32_t, vadedi::VESKSimulationFactory** factories,
                                                              uint32_t* actualCount)
{
    return factories && actualCount ? vadedi::VESK_STATUS_CmdNotSupported : vadedi::VESK_STATUS_IllegalArgument;
}

vadedi::VESKReturn_t SimulationEngine::GetSimulationInfos(uint32_t startIndex, uint32_t desiredCount,
                                                          vadedi::VESKSimulationInfo_t* infos, uint32_t* actualCount)
{
    if (!actualCount || desiredCount == 0 || !infos)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (startIndex != 0) {
        *actualCount = 0;
        return vadedi::VESK_STATUS_OK;
    }
    infos[0].id = 0;
    vadedi::AssignString(infos[0].name, name_.c_str(), sizeof infos[0].name);
    vadedi::AssignString(infos[0].description, name_.c_str(), sizeof infos[0].description);
    *actualCount = 1;
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKSimulation* SimulationEngine::SelectSimulation(uint32_t simulationId,
                                                           vadedi::VESKErrorCallback* errorCallback,
                                                           vadedi::VESKSimulationCallback* simulationCallback,
                                                           char* enableFlags)
{
    ZAV_ENGINE_TRACE("SimulationEngine", "SelectSimulation(%u)", simulationId);
    if (simulationId != 0)
        return nullptr;
    if (simulationCallback)
        simulationImpl_.AddCallbackObject(simulationCallback, enableFlags);
    if (errorCallback)
        AddErrorCallbackObject(errorCallback);
    TxCriticalSection lock(selectionMutex_, "selection mutex for SelectSimulation");
    ++selectionCount_;
    return this;
}

void SimulationEngine::AddErrorCallbackObject(vadedi::VESKErrorCallback* callback)
{
    TxCriticalSection lock(errorCallbacksMutex_, "error callbacks mutex for AddErrorCallbackObject");
    if (callback)
        errorCallbacks_.push_back(callback);
}

}  // namespace zav
