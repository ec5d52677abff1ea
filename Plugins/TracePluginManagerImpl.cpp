#include "Plugins/TracePluginManagerImpl.h"

#include <cstdlib>
#include <cstring>

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/OtherBuilds.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Core/GlobalData.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Plugins/BuiltInPlugins.h"

namespace fab {

namespace {

constexpr const char* QuietPrefix = "<<quiet>>";
constexpr const char* ExecPathPrefix = "<<exec_path>>";
constexpr const char* NewTranslatorName = "newt";
// The report id of the loader's and the manager's own lines.
constexpr const char* LoaderId = "plug-in loader";
constexpr const char* ManagerId = "plug-in manager";
constexpr const char* NoEntryPoint =
    "Plugin does not contain GetCAInterface or Quenta entry points.Is this really a valid plugin ?";
// The numbered names a repeated instance name may take: name0 to name99.
constexpr unsigned NumberedNames = 100;

// Reads a list parameter's text as an unsigned number: "0x" hexadecimal, a leading 0
// octal, else decimal.
uint64_t numberOf(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 0);
}

TracePluginManager* makeTracePluginManager()
{
    return new TracePluginManagerImpl;
}

TracePluginManager::Creator& creator()
{
    static TracePluginManager::Creator current = makeTracePluginManager;
    return current;
}

}  // namespace

TracePluginManager* TracePluginManager::GetInstance()
{
    return creator()();
}

void TracePluginManager::setCreator(Creator replacement)
{
    creator() = replacement ? replacement : makeTracePluginManager;
}

// Plug-in records.

std::unique_ptr<TracePluginManager::Plugin> TracePluginManager::Plugin::load(const std::string& location,
                                                                            std::string& failure)
{
    std::unique_ptr<Plugin> plugin(new Plugin);
    constexpr std::size_t markers = sizeof BuiltInMarker - 1 + sizeof BuiltInEnd - 1;
    const bool builtIn = location.size() >= markers && hasPrefix(location.c_str(), BuiltInMarker) &&
                         hasSuffix(location.c_str(), BuiltInEnd);
    const bool loaded =
        builtIn ? plugin->loadBuiltIn(location.substr(sizeof BuiltInMarker - 1, location.size() - markers),
                                      failure)
                : plugin->loadLibrary(location, failure);
    if (!loaded)
        return nullptr;
    if (builtIn)
        plugin->path_ = location;
    return plugin;
}

TracePluginManager::Plugin::~Plugin()
{
    DynClose(library_);
}

bool TracePluginManager::Plugin::loadBuiltIn(const std::string& name, std::string& failure)
{
    PluginEntryFunction entry = findBuiltInPlugin(name);
    // Outside the table only a symbol named as an entry function is called as one.
    if (!entry && hasSuffix(name.c_str(), "GetCAInterface"))
        entry = reinterpret_cast<PluginEntryFunction>(DynSymDefault(name));
    if (!entry) {
        failure = NoEntryPoint;
        return false;
    }
    return obtainFactories(entry, failure);
}

bool TracePluginManager::Plugin::loadLibrary(const std::string& location, std::string& failure)
{
    path_ = location;
    const bool quiet = hasPrefix(path_.c_str(), QuietPrefix);
    if (quiet)
        path_.erase(0, std::strlen(QuietPrefix));
    if (hasPrefix(path_.c_str(), ExecPathPrefix)) {
        std::string directory;
        GetExecutableDir(directory);
        path_.replace(0, std::strlen(ExecPathPrefix), directory + "/");
    }
    // A plug-in of another build is refused before it runs, where it says its build, else
    // as soon as it has loaded: its records in this process are apart from this build's.
    library_ = openLibraryOfThisBuild(path_);
    if (!library_) {
        failure = quiet ? std::string() : "Error loading plugin: " + DynError();
        return false;
    }
    if (void* entry = DynSym(library_, "GetCAInterface"))
        return obtainFactories(reinterpret_cast<PluginEntryFunction>(entry), failure);
    if (DynSym(library_, "quentaInitPlugin")) {
        quenta_ = true;
        return true;
    }
    failure = NoEntryPoint;
    return false;
}

bool TracePluginManager::Plugin::obtainFactories(PluginEntryFunction entry, std::string& failure)
{
    entry_ = entry();
    if (!entry_) {
        failure = "Plugin's GetCAInterface method did return a 0 pointer.";
        return false;
    }
    factory0_ = static_cast<ZIVO::v0::PluginFactory*>(
        entry_->ObtainInterface(ZIVO::v0::PluginFactory::IFNAME(), ZIVO::v0::PluginFactory::IFREVISION(), nullptr));
    if (!factory0_) {
        failure = "Plugin does not implement a PluginFactory method.";
        return false;
    }
    factory1_ = static_cast<ZIVO::v1::PluginFactory*>(
        entry_->ObtainInterface(ZIVO::v1::PluginFactory::IFNAME(), ZIVO::v1::PluginFactory::IFREVISION(), nullptr));
    return true;
}

// Loading.

bool TracePluginManagerImpl::LoadPlugins()
{
    for (const char* variable : {"KV_TRACE_PLUGINS", "KV_PLUGINS"}) {
        std::string value;
        if (!get_env_as_string(variable, value, true) || value.empty())
            continue;
        for (PluginListEntry& entry : parsePluginList(value))
            if (!loadEntry(entry))
                notLoaded_.insert(entry.location);
    }
    LoadNewTranslatorPlugin();
    return notLoaded_.empty();
}

bool TracePluginManagerImpl::loadEntry(PluginListEntry& entry)
{
    const bool newTranslator = entry.instanceName == NewTranslatorName;
    if (newTranslator) {
        if (newTranslator_)
            return true;
        zav::getGlobalData()->useNewTranslator = true;
    }
    std::string name;
    if (!unusedName(entry.instanceName, name)) {
        zav::zav_get_curr_report_handler()->report_error("plug-in list", __FILE__, __LINE__,
                                                         "too many plug-in instances named '%s'",
                                                         entry.instanceName.c_str());
        return false;
    }
    listParameters_[name] = std::move(entry.parameters);
    // A quiet entry asks for a plug-in that may be missing.
    const bool loaded =
        loadRecordingRange(entry.location, name, true) || hasPrefix(entry.location.c_str(), QuietPrefix);
    if (newTranslator)
        newTranslator_ = true;
    return loaded;
}

bool TracePluginManagerImpl::unusedName(const std::string& name, std::string& unused) const
{
    unused = name;
    for (unsigned number = 0; ranges_.count(unused) != 0; ++number) {
        if (number == NumberedNames)
            return false;
        unused = name + std::to_string(number);
    }
    return true;
}

bool TracePluginManagerImpl::loadRecordingRange(const std::string& location, const std::string& instanceName,
                                                bool verbose)
{
    const auto first = static_cast<uint32_t>(parameters_.size());
    const bool loaded = LoadOnePlugin(location, instanceName, verbose);
    ranges_[instanceName] = InstanceRange{first, static_cast<uint32_t>(parameters_.size()) - first};
    return loaded;
}

bool TracePluginManagerImpl::LoadOnePlugin(const std::string& location, const std::string& instanceName,
                                           bool verbose)
{
    Plugin* plugin = nullptr;
    for (const std::unique_ptr<Plugin>& loaded : plugins_)
        if (loaded->path() == location) {
            plugin = loaded.get();
            break;
        }
    if (!plugin) {
        std::string failure;
        std::unique_ptr<Plugin> loaded = Plugin::load(location, failure);
        if (!loaded) {
            if (verbose && !failure.empty())
                zav::zav_get_curr_report_handler()->report_error(LoaderId, __FILE__, __LINE__,
                                                                 "When loading plugin \"%s\":\n%s", location.c_str(),
                                                                 failure.c_str());
            return false;
        }
        plugins_.push_back(std::move(loaded));
        plugin = plugins_.back().get();
    }
    plugin->instances().push_back(instanceName);
    if (plugin->isQuenta())
        return collectQuentaParameters(location, *plugin, instanceName);
    collectPluginParameters(*plugin, instanceName);
    return true;
}

void TracePluginManagerImpl::LoadNewTranslatorPlugin()
{
    if (newTranslator_)
        return;
    newTranslator_ = true;
    if (zav::getGlobalData()->useNewTranslator)
        loadRecordingRange("newt.so", NewTranslatorName, true);
}

// Parameter descriptions.

void TracePluginManagerImpl::collectPluginParameters(Plugin& plugin, const std::string& instanceName)
{
    const uint32_t count = plugin.factory()->GetNumberOfParameters();
    if (count == 0)
        return;
    std::vector<vadedi::VESKParameterInfo_t> infos(count);
    plugin.factory()->GetParameterInfos(infos.data());
    const std::string prefix =
        plugin.prefix() + "." + (instanceName == NewTranslatorName ? std::string() : instanceName + ".");
    for (vadedi::VESKParameterInfo_t& info : infos) {
        const std::string name = prefix + info.name;
        vadedi::AssignString(info.name, name.c_str(), sizeof info.name);
        parameters_.push_back(info);
    }
}

std::vector<vadedi::VESKParameterInfo_t> TracePluginManagerImpl::GetParameterInfos()
{
    std::vector<vadedi::VESKParameterInfo_t> infos = parameters_;
    for (uint32_t index = 0; index < infos.size(); ++index)
        infos[index].id = index;
    return infos;
}

// Instantiation.

void TracePluginManagerImpl::collect_parameters(Plugin& plugin, const std::string& instanceName,
                                                const std::vector<vadedi::VESKParameterValue_t>& values,
                                                std::vector<vadedi::VESKParameterValue_t>& out)
{
    const auto range = ranges_.find(instanceName);
    if (range == ranges_.end()) {
        zav::zav_get_curr_report_handler()->report_error(
            ManagerId, __FILE__, __LINE__, "Internal Error: Plugin instance '%s' parameter information is not present.",
            instanceName.c_str());
        return;
    }
    const InstanceRange& ids = range->second;
    for (const vadedi::VESKParameterValue_t& given : values) {
        if (given.parameterID < ids.first || given.parameterID - ids.first >= ids.count)
            continue;
        const vadedi::VESKParameterInfo_t& info = parameters_[given.parameterID];
        const std::string fullName = info.name;
        const std::size_t own = fullName.find(instanceName + ".");
        const std::size_t lastDot = fullName.rfind('.');
        const std::string shortName = own != std::string::npos ? fullName.substr(own + instanceName.size() + 1)
                                      : lastDot != std::string::npos ? fullName.substr(lastDot + 1)
                                                                     : fullName;
        vadedi::VESKParameterValue_t value = given;
        applyListParameter(instanceName, shortName, value);
        value.parameterID = info.id;
        out.push_back(value);
        if (plugin.isQuenta())
            addQuentaValue(plugin, instanceName, shortName, value);
    }
}

void TracePluginManagerImpl::applyListParameter(const std::string& instanceName, const std::string& shortName,
                                                vadedi::VESKParameterValue_t& value)
{
    std::map<std::string, std::string>& listed = listParameters_[instanceName];
    const auto found = listed.find(shortName);
    if (found == listed.end())
        return;
    const std::string& text = found->second;
    switch (value.dataType) {
    case vadedi::VESK_PARAM_BOOL:
        value.intValue = text.empty() || text[0] == 'T' || text[0] == 't'   ? 1
                         : text[0] == 'F' || text[0] == 'f'                 ? 0
                                                                            : static_cast<int64_t>(numberOf(text));
        break;
    case vadedi::VESK_PARAM_INT:
        value.intValue = static_cast<int64_t>(numberOf(text));
        break;
    case vadedi::VESK_PARAM_STRING:
        vadedi::AssignString(value.stringValue, text.c_str(), sizeof value.stringValue);
        break;
    default:
        zav::zav_get_curr_report_handler()->report_error(ManagerId, __FILE__, __LINE__,
                                                         "Internal Error: unknown vesk param type 0x%x",
                                                         static_cast<unsigned>(value.dataType));
        break;
    }
    listed.erase(found);
}

std::vector<ZIVO::v1::PluginInstance*> TracePluginManagerImpl::Instantiate(
    std::vector<vadedi::VESKParameterValue_t>& values)
{
    std::vector<ZIVO::v1::PluginInstance*> instances;
    for (const std::unique_ptr<Plugin>& plugin : plugins_)
        for (const std::string& instanceName : plugin->instances()) {
            std::vector<vadedi::VESKParameterValue_t> own;
            collect_parameters(*plugin, instanceName, values, own);
            const std::string fullName = (plugin->isQuenta() ? "TRACE" : plugin->prefix()) + "." + instanceName;
            for (const auto& unused : listParameters_[instanceName])
                zav::zav_get_curr_report_handler()->report_warning("plug-in list", __FILE__, __LINE__,
                                                                   "Unknown parameter |%s=%s| for %s",
                                                                   unused.first.c_str(), unused.second.c_str(),
                                                                   fullName.c_str());
            if (plugin->isQuenta()) {
                if (!instantiate_quenta_plugin(*plugin, instanceName))
                    reportNotInstantiated(*plugin, instanceName);
            } else if (ZIVO::v1::PluginInstance* instance = instantiatePlugin(*plugin, instanceName, fullName, own)) {
                instances.push_back(instance);
            }
        }
    return instances;
}

ZIVO::v1::PluginInstance* TracePluginManagerImpl::instantiatePlugin(Plugin& plugin, const std::string& instanceName,
                                                                    const std::string& fullName,
                                                                    std::vector<vadedi::VESKParameterValue_t>& values)
{
    vadedi::CAInterface* made = plugin.factory()->Instantiate(
        fullName.c_str(), static_cast<uint32_t>(values.size()), values.empty() ? nullptr : values.data());
    if (!made) {
        reportNotInstantiated(plugin, instanceName);
        return nullptr;
    }
    if (auto* instance = static_cast<ZIVO::v1::PluginInstance*>(made->ObtainInterface(
            ZIVO::v1::PluginInstance::IFNAME(), ZIVO::v1::PluginInstance::IFREVISION(), nullptr)))
        return instance;
    if (auto* instance = static_cast<ZIVO::v0::PluginInstance*>(made->ObtainInterface(
            ZIVO::v0::PluginInstance::IFNAME(), ZIVO::v0::PluginInstance::IFREVISION(), nullptr))) {
        wrappers_.emplace_back(new ZIVO::v1::PluginWrapper1(instance));
        return wrappers_.back().get();
    }
    zav::zav_get_curr_report_handler()->report_error(
        ManagerId, __FILE__, __LINE__,
        "Plugin \"%s\" does not implement PluginInstance interface of at least revision %u.\n"
        "Please update the plugin to a newer version.",
        plugin.path().c_str(), ZIVO::v1::PluginInstance::IFREVISION());
    return nullptr;
}

void TracePluginManagerImpl::reportNotInstantiated(const Plugin& plugin, const std::string& instanceName)
{
    zav::zav_get_curr_report_handler()->report_error(ManagerId, __FILE__, __LINE__,
                                                     "Failed to instantiate plugin \"%s\" instance \"%s\".",
                                                     plugin.path().c_str(), instanceName.c_str());
}

}  // namespace fab
