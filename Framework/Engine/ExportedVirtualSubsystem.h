#pragma once

// The component between the simulation engine and the platform's top component: it
// builds the top component through its factory, connects its own control port to the
// top component's "$control", and carries the top component through the lifecycle the
// engine drives. It also keeps the map of the platform's debug interfaces by
// hierarchical instance name, and answers the top component's upward calls (quit,
// message, idle).
//
// This is the lifecycle core; instantiation parameters and the loading of applications
// and data are not kept yet, so the top component is built with empty parameters.

#include <cstdint>
#include <map>
#include <string>

#include "Framework/Components/FABComponentFactory.h"
#include "Framework/Components/FABComponentWithPorts.h"
#include "Framework/Components/FABControlProtocol.h"
#include "Framework/Components/FABParams.h"

namespace zav {

class SimulationEngine;

class ExportedVirtualSubsystem : public fab::ComponentWithPorts
{
public:
    using VeskMap = std::map<std::string, vadedi::CAInterface*>;

    // Takes over the caller's reference on `factory` and registers with the engine.
    ExportedVirtualSubsystem(const std::string& name, fab::ComponentFactory* factory);
    // Unregisters, ends a platform that was reset but not terminated, deletes it and lets
    // the engine go once no subsystem is left.
    ~ExportedVirtualSubsystem() override;

    void instantiate();
    void configure();
    void init();
    void interconnect();
    void populateVeskMap();
    // The loads requested before the first reset; there are none yet.
    void loadPendingApplicationsAndData() {}
    void reset();
    void interrupt();
    void disconnect();
    void terminate();
    void idle();

    uint32_t getTargetCount() const;
    const fab::TargetInfo* getTargetInfo(uint32_t index) const;
    // The name followed by ".".
    std::string getVESKNamePrefix() const { return getName() + "."; }
    const VeskMap& getVeskMap() const { return m_veskMap; }
    fab::ComponentBase* getTop() const { return m_top; }

private:
    void controlPortQuit();
    void controlPortMessage(const std::string& text, int type);
    void controlPortIdle();
    std::string controlPortCallSimEngine(const std::string& command);

    fab::Params m_params;
    SimulationEngine* m_engine;
    fab::ComponentFactory* m_factory;
    fab::ComponentBase* m_top = nullptr;
    fab::FABControlProtocol m_control;
    VeskMap m_veskMap;
    bool m_resetDone = false;
    bool m_terminated = false;
};

}  // namespace zav
