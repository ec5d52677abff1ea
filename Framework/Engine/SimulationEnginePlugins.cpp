// Plug-ins of the simulation: requests through KV_PLUGINS, loading with the built-in
// entries last, their parameters, instantiation with the values set by then, the
// registration phases and the release.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/Core/GlobalAttributes.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Plugins/BuiltInPlugins.h"
#include "Plugins/FABTraceManager.h"
#include "Plugins/PluginList.h"
#include "Plugins/TracePluginInstancesManager.h"
#include "Plugins/TracePluginManager.h"

namespace zav {

namespace {

constexpr const char* PluginTraceId = "SimulationEngine";
struct BuiltInEntry
{
    const char* plugin;
    const char* entry;
};
constexpr BuiltInEntry BuiltInPlugins[] = {{"VESKIPCRemoteConnection", "VESKServer=<<internal><VESKIPCRemoteConnection>>"},
                                           {"UnpredArchMsg", "UnpredArchMsg=<<internal><UnpredArchMsg>>"}};

bool pluginsVerbose()
{
    return fab::is_env_present("KV_PLUGINS_VERBOSE") || fab::is_env_present("KV_TRACE_PLUGINS_VERBOSE");
}

// The default of a parameter as the value text of the plug-in parameters; false for a
// data type without a value.
bool defaultText(const vadedi::VESKParameterInfo_t& info, std::string& text)
{
    switch (info.dataType) {
    case vadedi::VESK_PARAM_BOOL:
        text = std::to_string(info.defaultValue);
        return true;
    case vadedi::VESK_PARAM_INT:
        // A range whose maximum lies below its minimum read as signed is unsigned.
        text = info.maxValue < info.minValue ? std::to_string(static_cast<uint64_t>(info.defaultValue))
                                             : std::to_string(info.defaultValue);
        return true;
    case vadedi::VESK_PARAM_STRING:
        text = info.defaultString;
        return true;
    default:
        return false;
    }
}

bool startsWith(const char* name, const char* prefix)
{
    return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void SimulationEngine::loadPlugin(const std::string& entry)
{
    if (pluginManager_) {
        zav_get_curr_report_handler()->report_warning(
            entry.c_str(), __FILE__, __LINE__,
            "plug-in not loaded: zav_get_parameter() or zav_set_parameter() already called?");
        return;
    }
    std::string current;
    std::string list = entry;
    if (fab::get_env_as_string("KV_PLUGINS", current, true)) {
        if (!current.empty())
            list = current + ";" + entry;
        else
            zav_get_curr_report_handler()->report_warning("KV_PLUGINS", __FILE__, __LINE__,
                                                          "environment variable set with empty string");
    }
    fab::set_env_non_empty_value("KV_PLUGINS", list.c_str());
}

void SimulationEngine::loadPlugins()
{
    if (pluginManager_ || pluginsLoadFailed_)
        return;
    for (const BuiltInEntry& builtIn : BuiltInPlugins)
        if (fab::isBuiltInPlugin(builtIn.plugin))
            loadPlugin(builtIn.entry);
    pluginManager_.reset(fab::TracePluginManager::GetInstance());
    if (!pluginManager_) {
        pluginsLoadFailed_ = true;
        zav_get_curr_report_handler()->report_warning("load plug-ins failed", __FILE__, __LINE__, "%s",
                                                      name_.c_str());
        return;
    }
    pluginManager_->setQuentaInstance(quentaInstance_.get());
    pluginManager_->LoadPlugins();
    newTranslatorLoaded_ = pluginManager_->WasNewTranslatorPluginLoaded();
    const GlobalSystemAttributes* attributes = GlobalSystemAttributes::getGlobalSystemAttributes();
    for (const vadedi::VESKParameterInfo_t& info : pluginManager_->GetParameterInfos()) {
        if (attributes && !attributes->isParameterExposed(info.name))
            continue;
        pluginParameterInfos_.push_back(info);
        std::string text;
        if (defaultText(info, text))
            pluginParameters_[info.name] = text;
    }
}

bool SimulationEngine::pluginLoaded(const std::string& entry)
{
    loadPlugins();
    if (!pluginManager_)
        return false;
    for (const fab::PluginListEntry& parsed : fab::parsePluginList(entry))
        if (!pluginManager_->Loaded(parsed.location))
            return false;
    return true;
}

bool SimulationEngine::instantiatePlugins()
{
    if (!pluginManager_)
        return false;
    if (pluginInstances_)
        return true;
    std::vector<vadedi::VESKParameterValue_t> values;
    for (const vadedi::VESKParameterInfo_t& info : pluginParameterInfos_) {
        vadedi::VESKParameterValue_t value{};
        value.parameterID = info.id;
        value.dataType = info.dataType;
        value.intValue = info.defaultValue;
        vadedi::AssignString(value.stringValue, info.defaultString, sizeof value.stringValue);
        const auto text = pluginParameters_.find(info.name);
        if (text != pluginParameters_.end()) {
            vadedi::VESKParameterValue_t parsed = value;
            if (fab::VESKParameterValue_fromString(parsed, text->second) == vadedi::VESK_STATUS_OK)
                value = parsed;
            else
                zav_get_curr_report_handler()->report_warning(
                    "parameter error", __FILE__, __LINE__,
                    "'%s': invalid parameter value: '%s', default value will be used instead", info.name,
                    text->second.c_str());
        }
        values.push_back(value);
    }
    std::vector<ZIVO::v1::PluginInstance*> kept;
    for (ZIVO::v1::PluginInstance* instance : pluginManager_->Instantiate(values)) {
        const char* name = instance->GetName();
        if (!veskServerRequested_ && startsWith(name, "REMOTE_CONNECTION.VESKServer")) {
            instance->Release();  // the debug server was not asked for
            continue;
        }
        if (subsystems_.empty() && startsWith(name, "InstPrefetch.InstPrefetch"))
            continue;
        if (pluginsVerbose())
            fab::printMessage(STDOUT_FILENO, "Registering plug-in '%s'.\n", name);
        kept.push_back(instance);
    }
    pluginInstances_.reset(new fab::TracePluginInstancesManager(kept));
    if (debugEnabled_)
        for (const auto& runtime : pluginInstances_->ExtractRuntimeParameterVESKs()) {
            vadedi::VESKTargetInfo_t description;
            vadedi::AssignString(description.targetName, runtime.first.c_str(), sizeof description.targetName);
            vadedi::AssignString(description.instanceName, runtime.first.c_str(), sizeof description.instanceName);
            vadedi::AssignString(description.componentType, "Plugin", sizeof description.componentType);
            if (pluginsVerbose())
                fab::printMessage(STDOUT_FILENO, "Adding plug-in '%s' as target.\n", runtime.first.c_str());
            registerTarget(&description, runtime.second, false);
        }
    vadedi::CAInterface* registry = context_.getGlobalInterface();
    if (!pluginInstances_->sendPluginRegistrationPhase(registry, ZIVO::v1::INITIAL_PLUGIN_LOADING_COMPLETE)) {
        zav_get_curr_report_handler()->report_error("register plug-ins failed", __FILE__, __LINE__,
                                                    "%s (during INITIAL_PLUGIN_LOADING_COMPLETE)", name_.c_str());
        return false;
    }
    if (!pluginInstances_->sendPluginRegistrationPhase(registry, ZIVO::v1::PLUGINS_CONNECT_TO_PLUGINS)) {
        zav_get_curr_report_handler()->report_error("register plug-ins failed", __FILE__, __LINE__,
                                                    "%s (during PLUGINS_CONNECT_TO_PLUGINS)", name_.c_str());
        return false;
    }
    return true;
}

bool SimulationEngine::registerPlugins()
{
    if (pluginInstances_ && pluginInstances_->RegisterInstances(context_.getGlobalInterface()))
        return true;
    zav_get_curr_report_handler()->report_error("register plug-ins failed", __FILE__, __LINE__,
                                                "%s (during RegisterInstances)", name_.c_str());
    return false;
}

vadedi::CAInterface* PluginErrorReports::ObtainInterface(const char* name, uint32_t minimumRevision,
                                                        uint32_t* actualRevision)
{
    if (!name || minimumRevision > IFREVISION() ||
        (std::strcmp(name, IFNAME()) != 0 && std::strcmp(name, vadedi::CAInterface::IFNAME()) != 0))
        return nullptr;
    if (actualRevision)
        *actualRevision = IFREVISION();
    return this;
}

void PluginErrorReports::ReportError(const char* source, const char* text)
{
    // No source position: the line is the plug-in's, not a place in the model's code.
    zav_get_curr_report_handler()->report_error("plug-in error", nullptr, 0, "%s: %s", source ? source : "plug-in",
                                                text ? text : "");
}

void PluginErrorReports::ReportWarning(const char* source, const char* text)
{
    zav_get_curr_report_handler()->report_warning("plug-in warning", nullptr, 0, "%s: %s",
                                                  source ? source : "plug-in", text ? text : "");
}

void SimulationEngine::releasePlugins()
{
    if (pluginInstances_)
        pluginInstances_->ReleaseInstances();
}

void SimulationEngine::deletePlugins(bool quiet)
{
    if (!quiet)
        ZAV_ENGINE_TRACE(PluginTraceId, "deletePlugins()");
    pluginInstances_.reset();
    pluginManager_.reset();
    traceManager_.reset();
}

bool SimulationEngine::getPluginParameter(const std::string& name, std::string& value)
{
    loadPlugins();
    const auto found = pluginParameters_.find(name);
    if (found == pluginParameters_.end())
        return false;
    value = found->second;
    return true;
}

std::map<std::string, std::string> SimulationEngine::getPluginParameterList()
{
    loadPlugins();
    return pluginParameters_;
}

std::map<std::string, std::string> SimulationEngine::getPluginParameterInfos()
{
    loadPlugins();
    std::map<std::string, std::string> infos;
    for (const vadedi::VESKParameterInfo_t& info : pluginParameterInfos_)
        infos.emplace(info.name, info.description);
    return infos;
}

bool SimulationEngine::includePluginParam(const std::string& name)
{
    loadPlugins();
    return pluginParameters_.count(name) != 0;
}

bool SimulationEngine::setPluginParameter(const std::string& name, const std::string& value)
{
    loadPlugins();
    const auto info = std::find_if(pluginParameterInfos_.begin(), pluginParameterInfos_.end(),
                                   [&](const vadedi::VESKParameterInfo_t& one) { return name == one.name; });
    if (pluginParameters_.count(name) == 0 || info == pluginParameterInfos_.end()) {
        zav_get_curr_report_handler()->report_warning("parameter error", __FILE__, __LINE__,
                                                      "'%s': parameter not found", name.c_str());
        return false;
    }
    // Checked here, as a component's parameters are: the plug-in takes what it is given.
    vadedi::VESKFactoryErrorMessage_t error{};
    if (!fab::VESKParameterInfo_checkString(*info, value, error)) {
        const std::string range = error.errorCode == vadedi::VESKFACT_ERROR_OUT_OF_RANGE
                                      ? " (range " + fab::VESKParameterInfo_rangeText(*info) + ")"
                                      : std::string();
        zav_get_curr_report_handler()->report_warning("parameter error", __FILE__, __LINE__, "'%s': %s: '%s'%s",
                                                      name.c_str(), error.message, value.c_str(), range.c_str());
        return false;
    }
    pluginParameters_[name] = value;
    return true;
}

}  // namespace zav
