#pragma once

// The simulation context the engine hands to every component it builds: the engine
// itself and the process's global interface registry, in which the engine registers the
// interfaces that components and plug-ins obtain by name, among them the component
// registry "fab.ComponentRegistry".

#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/zav/SimpleComponentRegistry.h"

namespace zav {

class SimulationEngine;

class SimulationContext : public fab::SimulationContext
{
public:
    SimulationContext();

    fab::ComponentBase* getSimulationEngine() override;
    vadedi::CAInterface* getGlobalInterface() override { return &m_interfaceRegistry; }

    SimulationEngine* engine() const { return m_engine; }
    void setEngine(SimulationEngine* engine) { m_engine = engine; }
    vadedi::CAInterfaceRegistry& interfaceRegistry() { return m_interfaceRegistry; }
    fab::SimpleComponentRegistry& componentRegistry() { return m_componentRegistry; }

private:
    SimulationEngine* m_engine = nullptr;
    vadedi::CAInterfaceRegistry m_interfaceRegistry;
    fab::SimpleComponentRegistry m_componentRegistry;
};

}  // namespace zav
