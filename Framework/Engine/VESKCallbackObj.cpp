#include "Framework/Engine/VESKCallbackObj.h"

#include <cstdio>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

constexpr const char* CallbackTraceId = "VESKCallbackObj";

}  // namespace

VESKCallbackObj::VESKCallbackObj(SimulationEngine* engine, vadedi::VESK* target, const std::string& instanceName)
    : m_engine(engine), m_target(target), m_instanceName(instanceName), m_interfaces("zav::VESKCallbackObj", true)
{
    m_interfaces.RegisterInterface(vadedi::VESKCallbackObj::IFNAME(), vadedi::VESKCallbackObj::IFREVISION(), this);
}

VESKCallbackObj::~VESKCallbackObj()
{
    if (m_target && m_engine && m_engine->isRegisteredTarget(m_instanceName))
        m_target->VESKXfaceRemoveCallback(this);
}

vadedi::VESKReturn_t VESKCallbackObj::attach()
{
    return askFor(vadedi::VESK_CB_String);
}

vadedi::VESKReturn_t VESKCallbackObj::askFor(vadedi::VESKCallbackType_t type)
{
    m_enabled[type] = 1;
    return m_target->VESKXfaceAddCallback(this, m_enabled.data());
}

vadedi::CAInterface* VESKCallbackObj::ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev)
{
    return m_interfaces.ObtainInterface(name, minRev, actualRev);
}

void VESKCallbackObj::doString(const char* text)
{
    if (!text)
        return;
    fab::writeMessage(STDOUT_FILENO, text);
}

void VESKCallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    const char* name = m_instanceName.c_str();
    switch (newMode) {
    case vadedi::VESK_EXECMODE_Stop:
        ZAV_ENGINE_TRACE(CallbackTraceId, "modeChange('%s', newMode=VESK_EXECMODE_Stop)", name);
        break;
    case vadedi::VESK_EXECMODE_Run:
        ZAV_ENGINE_TRACE(CallbackTraceId, "modeChange('%s', newMode=VESK_EXECMODE_Run)", name);
        break;
    case vadedi::VESK_EXECMODE_Bpt:
        ZAV_ENGINE_TRACE(CallbackTraceId, "modeChange('%s', newMode=VESK_EXECMODE_Bpt, bptNumber=%u)", name,
                         bptNumber);
        if (m_engine)
            m_engine->noteBreakpointHit(m_instanceName, bptNumber);
        break;
    case vadedi::VESK_EXECMODE_Error:
        ZAV_ENGINE_TRACE(CallbackTraceId, "modeChange('%s', newMode=VESK_EXECMODE_Error)", name);
        break;
    case vadedi::VESK_EXECMODE_ResetDone:
        ZAV_ENGINE_TRACE(CallbackTraceId, "modeChange('%s', newMode=VESK_EXECMODE_ResetDone)", name);
        break;
    default:
        ZAV_ENGINE_TRACE(CallbackTraceId, "modeChange('%s', newMode=(unknown))", name);
        break;
    }
}

void VESKCallbackObj::reset(uint32_t)
{
    modeChange(vadedi::VESK_EXECMODE_ResetDone, 0);
}

}  // namespace zav
