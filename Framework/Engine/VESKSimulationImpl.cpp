#include "Framework/Engine/VESKSimulationImpl.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

constexpr const char* TraceId = "SimulationEngine";

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

VESKSimulationImpl::VESKSimulationImpl(std::vector<Callback>* callbacks, TxMutex* callbackMutex,
                                       uint32_t* references, TxMutex* referencesMutex,
                                       std::atomic<bool>* shutdownNotified,
                                       std::list<TargetDescription>* targetInfos, bool* singleSubsystem,
                                       std::unordered_map<uint32_t, std::string>* targetsById,
                                       std::map<std::string, vadedi::CAInterface*>* targetsByName)
    : m_callbacks(callbacks),
      m_callbackMutex(callbackMutex),
      m_references(references),
      m_referencesMutex(referencesMutex),
      m_shutdownNotified(shutdownNotified),
      m_targetInfos(targetInfos),
      m_singleSubsystem(singleSubsystem),
      m_targetsById(targetsById),
      m_targetsByName(targetsByName)
{
}

void VESKSimulationImpl::Release(bool shutdown)
{
    ZAV_ENGINE_TRACE(TraceId, "Release(shutdown=%s)", boolText(shutdown));
    bool referencesRemain;
    {
        TxCriticalSection lock(*m_referencesMutex, "references mutex for Release");
        referencesRemain = *m_references > 1;
        if (*m_references > 0)
            --*m_references;
    }
    if (shutdown || (!referencesRemain && *m_shutdownNotified))
        getSimulationEngine()->shutdown();
}

void VESKSimulationImpl::AddCallbackObject(vadedi::VESKSimulationCallback* callback, const char* enableFlags)
{
    ZAV_ENGINE_TRACE(TraceId, "AddCallbackObject(callbackObj=%p, simCallbackEnableFlags=%p)",
                     static_cast<void*>(callback), static_cast<const void*>(enableFlags));
    auto enabled = [enableFlags](int k) { return !enableFlags || enableFlags[k] == 1; };
    TxCriticalSection lock(*m_callbackMutex, "callbacks mutex for AddCallbackObject");
    if (callback)
        m_callbacks->push_back(Callback{callback, enabled(0), enabled(1), enabled(2)});
}

void VESKSimulationImpl::RemoveCallbackObject(vadedi::VESKSimulationCallback* callback)
{
    ZAV_ENGINE_TRACE(TraceId, "RemoveCallbackObject(callbackObj=%p)", static_cast<void*>(callback));
    TxCriticalSection lock(*m_callbackMutex, "callbacks mutex for RemoveCallbackObject");
    if (!callback)
        return;
    m_callbacks->erase(std::remove_if(m_callbacks->begin(), m_callbacks->end(),
                                      [callback](const Callback& entry) { return entry.callback == callback; }),
                       m_callbacks->end());
}

vadedi::VESKReturn_t VESKSimulationImpl::GetTargetInfos(uint32_t startIndex, uint32_t desired,
                                                        vadedi::VESKTargetInfo_t* infos, uint32_t* actual)
{
    ZAV_ENGINE_TRACE(TraceId, "GetTargetInfos(desiredNumberOfTargetInfos=%u)", desired);
    if (!infos || !actual)
        return vadedi::VESK_STATUS_IllegalArgument;
    uint32_t n = 0;
    if (startIndex < m_targetInfos->size() && desired != 0) {
        auto entry = m_targetInfos->begin();
        std::advance(entry, startIndex);
        for (; entry != m_targetInfos->end() && n < desired; ++entry) {
            const vadedi::VESKTargetInfo_t info = entry->record();
            ZAV_ENGINE_TRACE(TraceId,
                             "GetTargetInfos(%p): instanceName='%s', id=%u, targetName='%s', executesSoftware=%s, "
                             "componentType='%s'",
                             static_cast<const void*>(&*entry), info.instanceName, info.id, info.targetName,
                             boolText(info.executesSoftware), info.componentType);
            vadedi::VESKTargetInfo_t copy = info;
            const char* dot = std::strchr(info.instanceName, '.');
            if (*m_singleSubsystem && dot)
                vadedi::AssignString(copy.instanceName, dot + 1, sizeof copy.instanceName);
            infos[n++] = copy;
        }
    }
    *actual = n;
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESK* VESKSimulationImpl::GetTarget(uint32_t id)
{
    ZAV_ENGINE_TRACE(TraceId, "GetTarget(id=%u)", id);
    const auto name = m_targetsById->find(id);
    if (name == m_targetsById->end())
        return nullptr;
    const auto target = m_targetsByName->find(name->second);
    if (target == m_targetsByName->end() || !target->second)
        return nullptr;
    // The map holds whatever interface the platform offered; the host gets its debug view.
    return static_cast<vadedi::VESK*>(
        target->second->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
}

}  // namespace zav
