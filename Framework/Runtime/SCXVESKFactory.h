#pragma once

// What the host program sees of the system: the debug broker, its one simulation factory
// and the simulation object. They are thin: callbacks, targets and parameters belong to
// the simulation engine. Each registers itself in the engine's "veskSimulation" interface
// registry, replacing the engine's own entry of the same name, so any of them can be
// obtained from the others. All operations run on host threads, never on the simulation
// thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESKSimulation.h"

namespace zav {

class SimulationEngine;

// A hook of the simulation thread: no arguments, no result.
using SimulationHook = void (*)();

class VESKSimulation : public vadedi::VESKSimulation
{
public:
    // Registers itself, then starts the simulation through `resume`; what the hook
    // throws passes on, with the registration withdrawn.
    VESKSimulation(SimulationEngine* engine, SimulationHook resume);
    // Gives "vadedi.VESKSimulation2" back to the engine.
    ~VESKSimulation() override;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev) override;
    void Release(bool shutdown) override;
    void AddCallbackObject(vadedi::VESKSimulationCallback* callback) override;
    void RemoveCallbackObject(vadedi::VESKSimulationCallback* callback) override;
    vadedi::VESKReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desired, vadedi::VESKTargetInfo_t* infos,
                                        uint32_t* actual) override;
    vadedi::VESK* GetTarget(uint32_t targetId) override;

private:
    SimulationEngine* m_engine;
};

class VESKSimulationFactory : public vadedi::VESKSimulationFactory
{
public:
    // Registers itself and takes a snapshot of the engine's parameter descriptions,
    // renumbered so that each id is its index.
    VESKSimulationFactory(const std::string& name, SimulationEngine* engine, SimulationHook resume);
    ~VESKSimulationFactory() override;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev) override;
    void Release() override;
    const char* GetName() override { return m_name.c_str(); }
    const char* GetDescription() override { return m_name.c_str(); }
    vadedi::VESKReturn_t GetParameterInfos(uint32_t startIndex, uint32_t desired, vadedi::VESKParameterInfo_t* infos,
                                           uint32_t* actual) override;
    vadedi::VESKSimulation* Instantiate(vadedi::VESKParameterValue_t* values, vadedi::VESKErrorCallback* errorCallback,
                                        vadedi::VESKSimulationCallback* simulationCallback,
                                        char* callbackEnables) override;

    // The simulation object, started on the first call; null while starting fails.
    VESKSimulation* setSimulation(SimulationEngine* engine);

private:
    const std::vector<vadedi::VESKParameterInfo_t>& parameterInfos();

    SimulationEngine* m_engine;
    SimulationHook m_resume;
    std::string m_name;
    std::vector<vadedi::VESKParameterInfo_t> m_paramInfos;
    bool m_paramInfosMade = false;
    // Held while the simulation starts, which waits for the simulation thread.
    TxMutex m_simulationMutex;
    VESKSimulation* m_simulation = nullptr;
};

class VESKBroker : public vadedi::VESKBroker
{
public:
    VESKBroker(const char* name, SimulationHook resume, SimulationHook join);
    ~VESKBroker() override;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev) override;
    // Shuts the engine down, joins the simulation thread and puts the released stand-in in
    // the broker's place (ReleasedBroker), which answers the calls that come after.
    void Release() override;
    vadedi::VESKReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desired,
                                                vadedi::VESKSimulationFactory** factories, uint32_t* actual) override;
    vadedi::VESKReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desired, vadedi::VESKSimulationInfo_t* infos,
                                            uint32_t* actual) override;
    vadedi::VESKSimulation* SelectSimulation(uint32_t simulationId, vadedi::VESKErrorCallback* errorCallback,
                                             vadedi::VESKSimulationCallback* simulationCallback,
                                             char* callbackEnables) override;

    // Release()'s work, under the release's lock (which the exit's release holds too): the
    // broker is the released stand-in after it.
    void releaseHeld();

private:
    SimulationEngine* m_engine;
    SimulationHook m_join;
    VESKSimulationFactory m_factory;
};

// A new broker for the simulation `name`; the caller frees it with Release(). A host that
// exits without it has it released by the exit, as Release does.
vadedi::VESKBroker* CreateVESKBroker(const char* name, SimulationHook resume, SimulationHook join);

// The interface registry of the named component of the engine's component registry; a
// missing component is a fatal report.
vadedi::CAInterfaceRegistryIF* get_interface_registry(SimulationEngine* engine, const char* component);

}  // namespace zav
