#pragma once

// What the simulation engine uses of the trace plug-in manager, which loads the
// plug-ins named in KV_TRACE_PLUGINS and KV_PLUGINS, collects their parameters and
// makes their instances.

#include <string>
#include <vector>

#include "Framework/Debug/VESKRecords.h"
#include "Plugins/ZIVOPlugin.h"

namespace quenta {
namespace r0main {
class QuentaInstance;
}
}  // namespace quenta

namespace fab {

class TracePluginManager
{
public:
    using Creator = TracePluginManager* (*)();
    // One loaded plug-in library or built-in.
    class Plugin;

    virtual ~TracePluginManager() {}
    // Reads KV_TRACE_PLUGINS, then KV_PLUGINS, and loads every plug-in named; false when
    // one of them (unless marked quiet) did not load, after saying why. The rest load.
    virtual bool LoadPlugins() = 0;
    // After LoadPlugins: false when an entry at this location (as listed) did not load and
    // was not marked quiet.
    virtual bool Loaded(const std::string& location) const = 0;
    virtual bool WasNewTranslatorPluginLoaded() = 0;
    // Every instance's parameters, each with its index in the list as its id.
    virtual std::vector<vadedi::VESKParameterInfo_t> GetParameterInfos() = 0;
    // Values carry the ids of GetParameterInfos; the instances come in plug-in order.
    virtual std::vector<ZIVO::v1::PluginInstance*> Instantiate(std::vector<vadedi::VESKParameterValue_t>& values) = 0;
    // Not owned.
    virtual void setQuentaInstance(quenta::r0main::QuentaInstance* instance) = 0;
    virtual bool load_quenta_plugin(const std::string& path) = 0;
    virtual bool instantiate_quenta_plugin(Plugin& plugin, const std::string& instanceName) = 0;
    // The values of one instance among `values`, with the plug-in's own ids.
    virtual void collect_parameters(Plugin& plugin, const std::string& instanceName,
                                    const std::vector<vadedi::VESKParameterValue_t>& values,
                                    std::vector<vadedi::VESKParameterValue_t>& out) = 0;

    // A new manager on every call, owned by the caller; null when none can be made.
    static TracePluginManager* GetInstance();
    // Replaces what GetInstance makes; null restores the default.
    static void setCreator(Creator creator);
};

}  // namespace fab
