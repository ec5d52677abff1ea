#include "Framework/Engine/ZavModuleBase.h"

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

constexpr const char* ModuleTraceId = "zav_module_base";
constexpr const char* EvsBaseTraceId = "zav_evs_base";

}  // namespace

zav_module_base::zav_module_base(const std::string& name) : m_name(name) {}

void zav_module_base::before_end_of_elaboration()
{
    ZAV_ENGINE_TRACE(ModuleTraceId, "before_end_of_elaboration('%s')", m_name.c_str());
    getSimulationEngine()->connect(nullptr);
}

void zav_module_base::end_of_elaboration()
{
    ZAV_ENGINE_TRACE(ModuleTraceId, "end_of_elaboration('%s')", m_name.c_str());
    getSimulationEngine()->init();
}

void zav_module_base::start_of_simulation()
{
    ZAV_ENGINE_TRACE(ModuleTraceId, "start_of_simulation('%s')", m_name.c_str());
    getSimulationEngine()->reset(nullptr);
}

void zav_module_base::end_of_simulation()
{
    ZAV_ENGINE_TRACE(ModuleTraceId, "end_of_simulation('%s')", m_name.c_str());
    getSimulationEngine()->end();
}

zav_evs_base::zav_evs_base(const std::string& name, fab::ComponentFactory* factory)
    : zav_module_base(name), m_subsystem(new ExportedVirtualSubsystem(name, factory))
{
}

zav_evs_base::~zav_evs_base() = default;

void zav_evs_base::before_end_of_elaboration()
{
    ZAV_ENGINE_TRACE(EvsBaseTraceId, "before_end_of_elaboration('%s')", moduleName().c_str());
    getSimulationEngine()->connect(m_subsystem.get());
}

void zav_evs_base::start_of_simulation()
{
    ZAV_ENGINE_TRACE(EvsBaseTraceId, "start_of_simulation('%s')", moduleName().c_str());
    getSimulationEngine()->reset(m_subsystem.get());
}

void zav_evs_base::load_application(const std::string& instance, const std::string& file)
{
    if (m_subsystem)
        m_subsystem->loadApplication(instance, file);
}

void zav_evs_base::load_data(const std::string& instance, const std::string& file, const std::string& address)
{
    if (m_subsystem)
        m_subsystem->loadData(instance, file, address);
}

bool zav_evs_base::set_parameter(const std::string& name, const std::string& value)
{
    return m_subsystem && m_subsystem->setParameter(name, value, true);
}

bool zav_evs_base::get_parameter(const std::string& name, std::string& value) const
{
    return m_subsystem && m_subsystem->getParameter(name, value);
}

std::map<std::string, std::string> zav_evs_base::get_parameter_list() const
{
    return m_subsystem ? m_subsystem->getParameterList() : std::map<std::string, std::string>();
}

fab::Port& zav_evs_base::find_fab_port(const std::string& name)
{
    fab::ComponentBase* top = m_subsystem ? m_subsystem->getTop() : nullptr;
    return top ? top->findPort(name) : fab::ComponentBase::NoPort;
}

fab::Port& zav_evs_base::find_fab_port(const std::string& name, unsigned int index)
{
    fab::ComponentBase* top = m_subsystem ? m_subsystem->getTop() : nullptr;
    return top ? top->findPort(name, static_cast<int>(index)) : fab::ComponentBase::NoPort;
}

bool zav_evs_base::publish_master_port(const std::string& name, fab::Port& port)
{
    return m_subsystem && m_subsystem->publishMasterPort(name, port);
}

bool zav_evs_base::publish_master_port_index(const std::string& name, fab::Port& port, unsigned int index)
{
    return m_subsystem && m_subsystem->publishMasterPortIndex(name, port, index);
}

bool zav_evs_base::publish_slave_port(const std::string& name, fab::Port& port)
{
    return m_subsystem && m_subsystem->publishSlavePort(name, port);
}

bool zav_evs_base::publish_slave_port_index(const std::string& name, fab::Port& port, unsigned int index)
{
    return m_subsystem && m_subsystem->publishSlavePortIndex(name, port, index);
}

}  // namespace zav
