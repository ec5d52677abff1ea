#include "Plugins/BuiltInPlugins.h"

#include <array>

#include "DebugServer/RemoteConnectionPlugin.h"
#include "Plugins/ArchMsgTraceFactories.h"
#include "Plugins/CPIPerClass/CPIPerClassPlugin.h"
#include "Plugins/DataPrefetch/DataPrefetchFactoryPlugin.h"
#include "Plugins/InstPrefetch/InstPrefetchFactoryPlugin.h"

namespace fab {

namespace {

struct BuiltInPlugin
{
    const char* name;
    PluginEntryFunction entry;
};

// A row per plug-in the model library holds; the runtime names a built-in in its
// plug-in list only once its row is here.
constexpr std::array<BuiltInPlugin, 5> BuiltInPluginTable{{
    {"UnpredArchMsg", &UnpredArchMsg_GetCAInterface},
    {"InstPrefetch", &InstPrefetchFactoryPlugin_GetCAInterface},
    {"DataPrefetch", &DataPrefetchFactoryPlugin_GetCAInterface},
    {"CPIPerClass", &CPIPerClassPlugin_GetCAInterface},
    {"VESKIPCRemoteConnection", &VESKIPCRemoteConnection::GetCAInterface},
}};

}  // namespace

PluginEntryFunction findBuiltInPlugin(const std::string& name)
{
    for (const BuiltInPlugin& plugin : BuiltInPluginTable)
        if (name == plugin.name)
            return plugin.entry;
    return nullptr;
}

}  // namespace fab
