// Construction, the collection of the published parameters, instantiation and the
// lifecycle of the exported subsystem, and the top component's upward calls.

#include "Framework/Engine/ExportedVirtualSubsystem.h"

#include <unistd.h>

#include <cstring>
#include <ostream>
#include <stdexcept>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/Core/DependentParameterGenerator.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/GlobalAttributes.h"
#include "Framework/Components/Core/SecretParameters.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystemShared.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_ids.h"

namespace zav {

namespace {

template <class Connector, class Object, class Member>
void bindHandler(Connector& connector, Object* object, Member member)
{
    connector.addBinding(fastdelegate::MakeDelegate(object, member).GetMemento());
}

// The prefix a message is printed with when the engine could not take it.
const char* unhandledMessagePrefix(int type)
{
    switch (type) {
    case 0:
        return "WARNING: ";
    case 1:
        return "INFO: ";
    case 2:
        return "DEBUG: ";
    case -1:
        return "ERROR: ";
    case -2:
        return "FATAL ERROR: ";
    default:
        return "";
    }
}

fab::ComponentFactory* checkedFactory(const std::string& name, fab::ComponentFactory* factory)
{
    ZAV_ENGINE_TRACE(EvsTraceId, "ExportedVirtualSubsystem(name='%s')", name.c_str());
    if (!factory) {
        zav_get_curr_report_handler()->report_fatal(ZAV_ID_INVALID_FACTORY, __FILE__, __LINE__, "%s", name.c_str());
        throw std::runtime_error(std::string(ZAV_ID_INVALID_FACTORY) + ": " + name);
    }
    return factory;
}

}  // namespace

ExportedVirtualSubsystem::ExportedVirtualSubsystem(const std::string& name, fab::ComponentFactory* factory)
    : fab::ComponentWithPorts(name), m_engine(getSimulationEngine()), m_factory(checkedFactory(name, factory))
{
    bindHandler(m_control.callSimEngine, this, &ExportedVirtualSubsystem::controlPortCallSimEngine);
    bindHandler(m_control.quit, this, &ExportedVirtualSubsystem::controlPortQuit);
    bindHandler(m_control.message, this, &ExportedVirtualSubsystem::controlPortMessage);
    bindHandler(m_control.idle, this, &ExportedVirtualSubsystem::controlPortIdle);
    publishSlavePort("$control", m_control);
    initParams();
    m_engine->registerSubsystem(this);
}

ExportedVirtualSubsystem::~ExportedVirtualSubsystem()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "~ExportedVirtualSubsystem('%s')", getName().c_str());
    m_engine->unregisterSubsystem(this);
    if (m_resetDone && !m_terminated) {
        disconnect();
        terminate();
    }
    delete m_top;
    m_factory->dereference();
    SimulationEngine::destroyAfterLastEVS();
}

void ExportedVirtualSubsystem::initParams()
{
    for (uint32_t index = 0; index < m_factory->getTargetCount(); ++index) {
        const fab::TargetInfo* target = m_factory->getTargetInfo(index);
        if (!target || !target->parameterInfo)
            continue;
        const std::string prefix = targetPrefix(target->instanceName);
        for (uint32_t entry = 0; entry < target->parameterCount; ++entry)
            recordParameter(prefix, *target, target->parameterInfo[entry]);
    }
}

void ExportedVirtualSubsystem::recordParameter(const std::string& prefix, const fab::TargetInfo& target,
                                               const vadedi::VESKParameterInfo_t& info)
{
    const std::string name = prefix + info.name;
    const GlobalSystemAttributes* attributes = GlobalSystemAttributes::getGlobalSystemAttributes();
    if (attributes && !attributes->isParameterExposed(name))
        return;
    if (isWildcardParameter(info.name)) {
        if (!target.dependentParameterGenerator)
            zav_get_curr_report_handler()->report_fatal(
                ZAV_ID_INTERNAL_ERROR, __FILE__, __LINE__, "%s",
                "a TargetInfo with a wildcard parameter must have an associated dependent parameter generator.");
        m_wildcardParams[name] = &target;
        return;
    }
    std::string text;
    if (!defaultText(info, text))
        return;
    m_params.set(name, text);
    if (info.isRunTime) {
        vadedi::VESKParameterValue_t value;
        std::memset(static_cast<void*>(&value), 0, sizeof value);
        value.parameterID = info.id;
        value.dataType = info.dataType;
        value.intValue = info.defaultValue;
        vadedi::AssignString(value.stringValue, info.defaultString, sizeof value.stringValue);
        m_runTimeValues[name] = value;
    }
    m_paramInfos[name] = &info;
    if (fab::isSecretParameter(target, info.name))
        m_secretParams.insert(name);
}

void ExportedVirtualSubsystem::instantiate()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "instantiate('%s')", getName().c_str());
    if (!setDeferredParameters()) {
        m_engine->reportStartFailure();
        return;
    }
    m_top = m_factory->instantiate(getName(), &m_engine->getSimulationContext(), m_params);
    if (!m_top) {
        zav_get_curr_report_handler()->report_fatal(ZAV_ID_INSTANTIATE_FAILED, __FILE__, __LINE__, "%s",
                                                    getName().c_str());
        m_engine->reportStartFailure();
        return;
    }
    m_control.connectTo(m_top->findPort("$control"), fab::EdgeLabelPtr());
    checkThreadsImplementation();
}

void ExportedVirtualSubsystem::checkThreadsImplementation()
{
    if (!m_control.getProperty.empty() && m_control.getProperty("is_single_stepped") == "1")
        return;
    char implementation[128] = {};
    confstr(_CS_GNU_LIBPTHREAD_VERSION, implementation, sizeof implementation);
    if (std::strncmp(implementation, "NPTL", 4) != 0)
        zav_get_curr_report_handler()->report_fatal(ZAV_ID_INCOMPATIBLE_PTHREADS, __FILE__, __LINE__, "%s", "");
}

void ExportedVirtualSubsystem::configure()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "configure('%s')", getName().c_str());
    if (m_top && !m_control.configure.empty())
        m_control.configure(m_params);
}

void ExportedVirtualSubsystem::init()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "init('%s')", getName().c_str());
    if (m_top && !m_control.init.empty())
        m_control.init();
}

void ExportedVirtualSubsystem::interconnect()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "interconnect('%s')", getName().c_str());
    if (m_top && !m_control.interconnect.empty())
        m_control.interconnect();
}

void ExportedVirtualSubsystem::populateVeskMap()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "populateVeskMap('%s')", getName().c_str());
    if (!m_top || m_control.populateVESKMap.empty())
        return;
    m_control.populateVESKMap(m_veskMap, "");
    for (const auto& entry : m_veskMap)
        ZAV_ENGINE_TRACE(EvsTraceId, "populateVeskMap('%s'): '%s'=%p", getName().c_str(), entry.first.c_str(),
                         static_cast<void*>(entry.second));
}

void ExportedVirtualSubsystem::reset()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "reset('%s')", getName().c_str());
    if (m_top && !m_control.reset.empty())
        m_control.reset(0);
    m_resetDone = true;
}

void ExportedVirtualSubsystem::interrupt()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "interrupt('%s')", getName().c_str());
    if (m_top && !m_control.interrupt.empty())
        m_control.interrupt();
}

void ExportedVirtualSubsystem::disconnect()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "disconnect('%s')", getName().c_str());
    if (m_top && !m_control.disconnect.empty())
        m_control.disconnect();
}

void ExportedVirtualSubsystem::terminate()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "terminate('%s')", getName().c_str());
    m_terminated = true;
    if (m_top && !m_control.terminate.empty())
        m_control.terminate();
}

void ExportedVirtualSubsystem::idle()
{
    if (m_top && !m_control.idle.empty())
        m_control.idle();
}

uint32_t ExportedVirtualSubsystem::getTargetCount() const
{
    return m_factory->getTargetCount();
}

const fab::TargetInfo* ExportedVirtualSubsystem::getTargetInfo(uint32_t index) const
{
    return m_factory->getTargetInfo(index);
}

const fab::TargetInfo* ExportedVirtualSubsystem::getTargetInfo(const std::string& name) const
{
    return m_factory->getTargetInfo(name);
}

void ExportedVirtualSubsystem::updateTargetInstanceNameIfRequired()
{
    if (m_targetNamesUpdated)
        return;
    m_targetNamesUpdated = true;
    for (uint32_t index = 0; index < m_factory->getTargetCount(); ++index) {
        const fab::TargetInfo* target = m_factory->getTargetInfo(index);
        if (target && target->targetInfo && target->dependentParameterGenerator &&
            target->dependentParameterGenerator->updateTargetInfo(*target, m_params))
            m_engine->updateVESKTargetInfo(getVESKNamePrefix() + target->instanceName, target->targetInfo);
    }
}

void ExportedVirtualSubsystem::controlPortQuit()
{
    ZAV_ENGINE_TRACE(EvsTraceId, "controlPortQuit('%s')", getName().c_str());
    m_engine->shutdown();
}

void ExportedVirtualSubsystem::controlPortMessage(const std::string& text, int type)
{
    ZAV_ENGINE_TRACE(EvsTraceId, "controlPortMessage('%s')", getName().c_str());
    std::string copy = text;
    if (!copy.empty() && copy.back() == '\n')
        copy.pop_back();
    m_engine->setComponentMessage(true);
    try {
        m_engine->message(copy, type);
    } catch (...) {
        fab::writeMessage(STDOUT_FILENO, std::string(unhandledMessagePrefix(type)) + copy + "\n");
        if (type == -2)
            m_engine->shutdown();
    }
    m_engine->setComponentMessage(false);
}

void ExportedVirtualSubsystem::controlPortIdle()
{
    m_engine->notify_debuggable();
}

std::string ExportedVirtualSubsystem::controlPortCallSimEngine(const std::string& command)
{
    ZAV_ENGINE_TRACE(EvsTraceId, "controlPortCallSimEngine('%s', '%s')", getName().c_str(), command.c_str());
    return std::string();
}

bool ExportedVirtualSubsystem::isShutdownRequested() const
{
    return m_engine->isShuttingDown();
}

}  // namespace zav
