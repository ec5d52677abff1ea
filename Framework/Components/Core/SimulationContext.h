#pragma once

// What a component is given at construction to reach the simulation engine and, through
// the engine's global interface registry, process services such as the scheduler.

namespace vadedi {
class CAInterface;
}

namespace fab {

class ComponentBase;

class SimulationContext
{
public:
    virtual ~SimulationContext() {}
    // The component standing for the simulation engine; null in the base class.
    virtual ComponentBase* getSimulationEngine() { return nullptr; }
    // The registry that answers "fab.ComponentRegistry"; null in the base class.
    virtual vadedi::CAInterface* getGlobalInterface() { return nullptr; }
};

}  // namespace fab
