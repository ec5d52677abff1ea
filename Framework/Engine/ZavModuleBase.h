#pragma once

// The bases that give the platform's SystemC top module its behaviour (neither is a
// SystemC module itself: the top module derives from sc_module and from zav_evs_base,
// and its own phase callbacks call these).
//
// zav_module_base turns SystemC's four phase callbacks into calls on the one simulation
// engine. zav_evs_base adds ownership of the exported subsystem that builds the platform
// from its top factory, hands it to the engine in the phases that need it, and offers its
// loading, parameter and port operations to the module. Simulation thread only.

#include <map>
#include <memory>
#include <string>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABPort.h"

namespace zav {

class ExportedVirtualSubsystem;

class zav_module_base
{
public:
    explicit zav_module_base(const std::string& name);
    zav_module_base(const zav_module_base&) = delete;
    zav_module_base& operator=(const zav_module_base&) = delete;

    // Each writes a trace at verbosity 500, then calls the engine without a subsystem.
    void before_end_of_elaboration();
    void end_of_elaboration();
    void start_of_simulation();
    void end_of_simulation();

protected:
    const std::string& moduleName() const { return m_name; }

private:
    std::string m_name;
};

class zav_evs_base : public zav_module_base
{
public:
    // Creates the exported subsystem around `factory`, taking over the caller's reference;
    // what its construction throws propagates.
    zav_evs_base(const std::string& name, fab::ComponentFactory* factory);
    virtual ~zav_evs_base();

    // The engine's phases with this module's subsystem.
    void before_end_of_elaboration();
    void start_of_simulation();

    // The subsystem's operations; without a subsystem they do nothing and answer false,
    // an empty list or the null port.
    void load_application(const std::string& instance, const std::string& file);
    void load_data(const std::string& instance, const std::string& file, const std::string& address);
    // Wildcard deferral allowed.
    bool set_parameter(const std::string& name, const std::string& value);
    bool get_parameter(const std::string& name, std::string& value) const;
    std::map<std::string, std::string> get_parameter_list() const;
    // A port of the platform's top component; the null port before it is built.
    fab::Port& find_fab_port(const std::string& name);
    fab::Port& find_fab_port(const std::string& name, unsigned int index);
    // Publish a port of the module on the subsystem (all as peer ports).
    bool publish_master_port(const std::string& name, fab::Port& port);
    bool publish_master_port_index(const std::string& name, fab::Port& port, unsigned int index);
    bool publish_slave_port(const std::string& name, fab::Port& port);
    bool publish_slave_port_index(const std::string& name, fab::Port& port, unsigned int index);

    ExportedVirtualSubsystem* subsystem() const { return m_subsystem.get(); }

private:
    std::unique_ptr<ExportedVirtualSubsystem> m_subsystem;
};

}  // namespace zav
