#include "Framework/Engine/ExportedVirtualSubsystem.h"

#include <iostream>

#include "Framework/Components/FABComponent.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_report_handler_if.h"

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

}  // namespace

ExportedVirtualSubsystem::ExportedVirtualSubsystem(const std::string& name, fab::ComponentFactory* factory)
    : fab::ComponentWithPorts(name), m_engine(getSimulationEngine()), m_factory(factory)
{
    if (!factory)
        zav_get_curr_report_handler()->report_fatal("factory pointer must not be NULL", __FILE__, __LINE__, "%s",
                                                    name.c_str());
    bindHandler(m_control.callSimEngine, this, &ExportedVirtualSubsystem::controlPortCallSimEngine);
    bindHandler(m_control.quit, this, &ExportedVirtualSubsystem::controlPortQuit);
    bindHandler(m_control.message, this, &ExportedVirtualSubsystem::controlPortMessage);
    bindHandler(m_control.idle, this, &ExportedVirtualSubsystem::controlPortIdle);
    publishSlavePort("$control", m_control);
    m_engine->registerSubsystem(this);
}

ExportedVirtualSubsystem::~ExportedVirtualSubsystem()
{
    m_engine->unregisterSubsystem(this);
    if (m_resetDone && !m_terminated) {
        disconnect();
        terminate();
    }
    delete m_top;
    if (m_factory)
        m_factory->dereference();
    SimulationEngine::destroyAfterLastEVS();
}

void ExportedVirtualSubsystem::instantiate()
{
    if (!m_factory)
        return;
    m_top = m_factory->instantiate(getName(), &m_engine->getSimulationContext(), m_params);
    if (!m_top) {
        zav_get_curr_report_handler()->report_fatal("instantiate() failed", __FILE__, __LINE__, "%s",
                                                    getName().c_str());
        return;
    }
    m_control.connectTo(m_top->findPort("$control"), fab::EdgeLabelPtr());
}

void ExportedVirtualSubsystem::configure()
{
    if (m_top && !m_control.configure.empty())
        m_control.configure(m_params);
}

void ExportedVirtualSubsystem::init()
{
    if (m_top && !m_control.init.empty())
        m_control.init();
}

void ExportedVirtualSubsystem::interconnect()
{
    if (m_top && !m_control.interconnect.empty())
        m_control.interconnect();
}

void ExportedVirtualSubsystem::populateVeskMap()
{
    if (m_top && !m_control.populateVESKMap.empty())
        m_control.populateVESKMap(m_veskMap, "");
}

void ExportedVirtualSubsystem::reset()
{
    if (m_top && !m_control.reset.empty())
        m_control.reset(0);
    m_resetDone = true;
}

void ExportedVirtualSubsystem::interrupt()
{
    if (m_top && !m_control.interrupt.empty())
        m_control.interrupt();
}

void ExportedVirtualSubsystem::disconnect()
{
    if (m_top && !m_control.disconnect.empty())
        m_control.disconnect();
}

void ExportedVirtualSubsystem::terminate()
{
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
    return m_factory ? m_factory->getTargetCount() : 0;
}

const fab::TargetInfo* ExportedVirtualSubsystem::getTargetInfo(uint32_t index) const
{
    return m_factory ? m_factory->getTargetInfo(index) : nullptr;
}

void ExportedVirtualSubsystem::controlPortQuit()
{
    m_engine->shutdown();
}

void ExportedVirtualSubsystem::controlPortMessage(const std::string& text, int type)
{
    std::string copy = text;
    if (!copy.empty() && copy.back() == '\n')
        copy.pop_back();
    m_engine->setComponentMessage(true);
    try {
        m_engine->message(copy, type);
    } catch (...) {
        std::cout << unhandledMessagePrefix(type) << copy << std::endl;
        if (type == -2)
            m_engine->shutdown();
    }
    m_engine->setComponentMessage(false);
}

void ExportedVirtualSubsystem::controlPortIdle()
{
    m_engine->notify_debuggable();
}

std::string ExportedVirtualSubsystem::controlPortCallSimEngine(const std::string&)
{
    return std::string();
}

}  // namespace zav
