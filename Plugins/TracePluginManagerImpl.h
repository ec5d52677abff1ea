#pragma once

// The trace plug-in manager behind TracePluginManager::GetInstance. A ZIVO plug-in is
// reached through its factory interfaces; a debug-server plug-in (one exporting
// quentaInitPlugin) is loaded, described and instantiated by requests through the
// engine's debug-server instance.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Plugins/PluginList.h"
#include "Plugins/PluginWrapper1.h"
#include "Plugins/TracePluginManager.h"
#include "Quenta/Core/QuentaRecords.h"

namespace fab {

class TracePluginManager::Plugin
{
public:
    // The plug-in `location` names; null when it cannot be loaded, with the reason
    // in `failure` (empty for a quiet library that is missing).
    static std::unique_ptr<Plugin> load(const std::string& location, std::string& failure);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The location less "<<quiet>>", with "<<exec_path>>" expanded.
    const std::string& path() const { return path_; }
    std::vector<std::string>& instances() { return instances_; }
    bool isQuenta() const { return quenta_; }
    ZIVO::v0::PluginFactory* factory() const { return factory0_; }
    // The first part of the instance parameters' and instances' full names.
    std::string prefix() const { return factory1_ ? factory1_->GetPrefix() : "TRACE"; }

private:
    Plugin() = default;
    bool loadBuiltIn(const std::string& name, std::string& failure);
    bool loadLibrary(const std::string& location, std::string& failure);
    bool obtainFactories(vadedi::CAInterface* (*entry)(), std::string& failure);

    std::string path_;
    std::vector<std::string> instances_;
    bool quenta_ = false;
    void* library_ = nullptr;
    vadedi::CAInterface* entry_ = nullptr;
    ZIVO::v0::PluginFactory* factory0_ = nullptr;
    ZIVO::v1::PluginFactory* factory1_ = nullptr;
};

class TracePluginManagerImpl : public TracePluginManager
{
public:
    bool LoadPlugins() override;
    bool Loaded(const std::string& location) const override { return notLoaded_.count(location) == 0; }
    bool WasNewTranslatorPluginLoaded() override { return newTranslator_; }
    std::vector<vadedi::VESKParameterInfo_t> GetParameterInfos() override;
    std::vector<ZIVO::v1::PluginInstance*> Instantiate(std::vector<vadedi::VESKParameterValue_t>& values) override;
    void setQuentaInstance(quenta::r0main::QuentaInstance* instance) override { quenta_ = instance; }
    bool load_quenta_plugin(const std::string& path) override;
    bool instantiate_quenta_plugin(Plugin& plugin, const std::string& instanceName) override;
    void collect_parameters(Plugin& plugin, const std::string& instanceName,
                            const std::vector<vadedi::VESKParameterValue_t>& values,
                            std::vector<vadedi::VESKParameterValue_t>& out) override;

    // Loads (or finds) the plug-in of one entry, records the instance and collects its
    // parameter descriptions. Failures are reported only when `verbose` is set.
    bool LoadOnePlugin(const std::string& location, const std::string& instanceName, bool verbose);
    // The alternative translator "newt.so", unless a "newt" entry was loaded; tried only
    // when the process asked for it.
    void LoadNewTranslatorPlugin();

private:
    struct InstanceRange
    {
        uint32_t first;
        uint32_t count;
    };

    // False when the entry's plug-in did not load and the entry is not quiet.
    bool loadEntry(PluginListEntry& entry);
    // `name`, else the first of name0 ... name99 not yet taken; false when all are.
    bool unusedName(const std::string& name, std::string& unused) const;
    bool loadRecordingRange(const std::string& location, const std::string& instanceName, bool verbose);
    void collectPluginParameters(Plugin& plugin, const std::string& instanceName);
    bool collectQuentaParameters(const std::string& location, Plugin& plugin, const std::string& instanceName);
    // Applies the instance's list parameter of that name, if any, and consumes it.
    void applyListParameter(const std::string& instanceName, const std::string& shortName,
                            vadedi::VESKParameterValue_t& value);
    void addQuentaValue(Plugin& plugin, const std::string& instanceName, const std::string& shortName,
                        const vadedi::VESKParameterValue_t& value);
    ZIVO::v1::PluginInstance* instantiatePlugin(Plugin& plugin, const std::string& instanceName,
                                                const std::string& fullName,
                                                std::vector<vadedi::VESKParameterValue_t>& values);
    static void reportNotInstantiated(const Plugin& plugin, const std::string& instanceName);

    std::vector<vadedi::VESKParameterInfo_t> parameters_;
    bool newTranslator_ = false;
    // The locations of the entries that did not load.
    std::set<std::string> notLoaded_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::string, InstanceRange> ranges_;
    std::map<std::string, std::map<std::string, std::string>> listParameters_;
    quenta::r0main::QuentaInstance* quenta_ = nullptr;
    // By plug-in path: the factory instances that instantiate, and the parameters
    // they take.
    std::map<std::string, std::vector<uint64_t>> quentaFactories_;
    std::map<std::string, std::vector<quenta::r0main::ResourceInfo>> quentaParameterInfos_;
    // By instance name, so that no instance receives another's values.
    std::map<std::string, std::vector<quenta::r0main::InstantiationParameterValue>> quentaParameterValues_;
    // The wrappers of revision-0 instances, freed with the manager (after the release).
    std::vector<std::unique_ptr<ZIVO::v1::PluginWrapper1>> wrappers_;
};

}  // namespace fab
