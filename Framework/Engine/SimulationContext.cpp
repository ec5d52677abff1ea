#include "Framework/Engine/SimulationContext.h"

#include "Framework/Engine/SimulationEngine.h"

namespace zav {

SimulationContext::SimulationContext()
    : m_interfaceRegistry("zav::SimulationContext::m_interfaceRegistry", true), m_componentRegistry(&m_interfaceRegistry)
{
}

fab::ComponentBase* SimulationContext::getSimulationEngine()
{
    return m_engine;
}

}  // namespace zav
