// Plug-in loading: "plugin_load" opens a library, calls its entry point with the C
// bridge and answers with the instances the plug-in registered meanwhile.

#include "Quenta/Server/QuentaPlugins.h"

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/QuentaGlobalInstance.h"

namespace quenta {
namespace impl {

using namespace r0main;

namespace {

uint64_t codeWord(QuentaErrorCode code)
{
    return uint64_t(int64_t(code));
}

// The bridge's one way out: a code, never an exception into the plug-in.
template <typename Body>
uint64_t bridged(Body body)
{
    try {
        body();
        return codeWord(E_ok);
    } catch (const QuentaErrorException& failure) {
        return codeWord(failure.getErrorCode());
    } catch (...) {
        return codeWord(E_internal_error);
    }
}

QuentaGlobalInstance& ownerOf(void* context)
{
    return *static_cast<QuentaPlugin*>(context)->getOwner();
}

uint64_t registerChannelBridge(void* context, const QuentaC_CommunicationChannel* channel, uint64_t* channelId)
{
    if (!channel || !channel->handler || !channelId)
        return codeWord(E_unsupported_argument_value);
    if (!context)
        return codeWord(E_invalid_context);
    return bridged([&] {
        QuentaPlugin& plugin = *static_cast<QuentaPlugin*>(context);
        *channelId = plugin.getOwner()->registerChannel(channel, plugin.getPath());
    });
}

uint64_t unregisterChannelBridge(void* context, uint64_t channelId)
{
    if (!context)
        return codeWord(E_invalid_context);
    return bridged([&] { ownerOf(context).unregisterChannel(channelId); });
}

uint64_t handleMessageBridge(void* context, const uint64_t* message)
{
    if (!context)
        return codeWord(E_invalid_context);
    if (!message || message[0] >> 60 != 0xE)
        return codeWord(E_malformatted_request);
    return bridged([&] { ownerOf(context).quentaHandleMessage(message); });
}

uint64_t processAsyncMessagesBridge(void* context, bool waitForMessage)
{
    if (!context)
        return codeWord(E_invalid_context);
    QuentaErrorCode result = E_ok;
    const uint64_t failed = bridged([&] { result = ownerOf(context).processAsyncMessages(waitForMessage); });
    return failed != codeWord(E_ok) ? failed : codeWord(result);
}

}  // namespace

QuentaC_PluginFunctions QuentaPlugin::getFunctions()
{
    return {0, this, registerChannelBridge, unregisterChannelBridge, handleMessageBridge, processAsyncMessagesBridge};
}

void QuentaPlugin::load()
{
    library_.reset(new QuentaDSO(path_));
    if (!library_->isOpen())
        throw QuentaErrorExceptionString(E_error_loading_dso, "Failed to open DSO \"" + path_ + "\"", "");
    void* entry = library_->lookupSymbol("quentaInitPlugin");
    if (!entry)
        throw QuentaErrorExceptionString(E_invalid_plugin, "Invalid plugin entry point", "");
    const QuentaC_PluginFunctions functions = getFunctions();
    entered_ = true;
    reinterpret_cast<QuentaC_PluginEntry>(entry)(&functions);
}

}  // namespace impl

namespace r0main {

void QuentaGlobalInstance::loadPlugin(const std::string& path)
{
    std::lock_guard<std::mutex> lock(plugins_.lock);
    if (plugins_.plugins.count(path))
        throw QuentaErrorExceptionString(E_plugin_already_loaded, "Plugin \"" + path + "\" has already been loaded",
                                         "");
    std::unique_ptr<impl::QuentaPlugin> plugin(new impl::QuentaPlugin(path, this));
    try {
        plugin->load();
    } catch (...) {
        if (plugin->hasRunEntryPoint())
            plugins_.retained.push_back(std::move(plugin));
        throw;
    }
    plugins_.plugins.emplace(path, std::move(plugin));
}

void QuentaGlobalInstance::impl_plugin_load(QuentaReceivedRequest& request)
{
    std::string path;
    request.getArg("path", path);
    std::vector<InstanceInfo> instances;
    if (!answerFailureOf(request, "Error loading plugin", [&] {
            loadPlugin(path);
            instances = getInstancesOfOrigin(path);
        }))
        return;
    PersistPSH<QuentaU64JsonWriter, std::vector<InstanceInfo>>::persist(request.startOkResponse(), instances);
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
