#pragma once

// Connects the plug-in instances to the simulation: the registration phases, each
// instance's run-time parameters as a debug target, and the release at the end.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Plugins/ZIVOPlugin.h"

class ParameterIFtoVESK2Adapter;

namespace vadedi {
class VESK;
}

namespace fab {

class TracePluginInstancesManager
{
public:
    // The instances are released by ReleaseInstances, not owned.
    explicit TracePluginInstancesManager(std::vector<ZIVO::v1::PluginInstance*> instances);
    ~TracePluginInstancesManager();

    // One phase for every instance, through the plug-in interface registry, which
    // offers "fab.ComponentRegistry" of `globalRegistry` (and in phase 8 the system trace
    // interface); false when an instance reported an error.
    bool sendPluginRegistrationPhase(vadedi::CAInterface* globalRegistry, ZIVO::v1::PluginRegistrationPhase phase);
    bool RegisterInstances(vadedi::CAInterface* globalRegistry);
    // (instance name, debug interface) of the instances with run-time parameters; asked
    // once, the same list afterwards. The interfaces live as long as the manager.
    std::vector<std::pair<std::string, vadedi::VESK*>> ExtractRuntimeParameterVESKs();
    // Null when `index` is not below the number of parameter interfaces.
    vadedi::VESK* GetTarget(uint32_t index) const;
    // Releases every instance once; later calls do nothing.
    bool ReleaseInstances();
    // Copies `interfaceName` of `componentName` (of the global registry itself when null)
    // into the plug-in interface registry.
    void AddInterface(vadedi::CAInterface* globalRegistry, const char* componentName, const char* interfaceName,
                      uint32_t revision);

private:
    // 0 when the instance passed the phase, else the error status.
    vadedi::VESKReturn_t registerAtPhase(ZIVO::v1::PluginInstance& instance, ZIVO::v1::PluginRegistrationPhase phase);

    std::vector<ZIVO::v1::PluginInstance*> instances_;
    std::vector<std::pair<std::string, vadedi::VESK*>> parameterTargets_;
    std::vector<std::unique_ptr<ParameterIFtoVESK2Adapter>> adapters_;
    bool released_ = false;
    bool verbose_;
    std::unique_ptr<vadedi::CAInterfaceRegistry> pluginRegistry_;
};

}  // namespace fab
