#pragma once

// What the simulation engine uses of the trace plug-in manager: plug-in instances, the
// manager that loads the plug-ins named in KV_TRACE_PLUGINS and KV_PLUGINS, and the
// manager of the instances it made.
//
// The loader itself is not built yet. Until it is, the manager only reads the plug-in
// lists and records the names of their entries (built-in "<<internal><NAME>>" entries
// included); it loads no library, offers no parameter and makes no instance. The
// engine's side is complete, so the loader can replace this manager without changing
// it; tests put their own manager in place with setCreator.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Debug/CAInterface.h"
#include "Framework/Debug/VESKRecords.h"

namespace quenta {
namespace r0main {
class QuentaInstance;
}
}  // namespace quenta

namespace vadedi {
class VESK;
}

namespace ZIVO {
namespace v1 {

// One instance of a loaded plug-in.
class PluginInstance : public vadedi::CAInterface
{
public:
    virtual const char* GetName() const = 0;
    // Registration phase 0 (initial plug-in loading complete), 1 (plug-ins connect to
    // plug-ins) or 2 (the final registration); false when the instance refuses.
    virtual bool RegisterPhase(vadedi::CAInterface* registry, uint32_t phase) = 0;
    // The debug interface of the instance's run-time parameters; null without any.
    virtual vadedi::VESK* GetRuntimeParameterVESK() = 0;
    // The last call made on the instance.
    virtual void Release() = 0;
};

// An instance that forwards every call to the instance it wraps (not owned).
class PluginWrapper1 : public PluginInstance
{
public:
    explicit PluginWrapper1(PluginInstance* wrapped) : wrapped_(wrapped) {}
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        return wrapped_->ObtainInterface(name, revision, actualRevision);
    }
    const char* GetName() const override { return wrapped_->GetName(); }
    bool RegisterPhase(vadedi::CAInterface* registry, uint32_t phase) override
    {
        return wrapped_->RegisterPhase(registry, phase);
    }
    vadedi::VESK* GetRuntimeParameterVESK() override { return wrapped_->GetRuntimeParameterVESK(); }
    void Release() override { wrapped_->Release(); }

private:
    PluginInstance* wrapped_;
};

}  // namespace v1
}  // namespace ZIVO

namespace fab {

class TracePluginManager
{
public:
    using Creator = TracePluginManager* (*)();

    virtual ~TracePluginManager() {}
    // Reads KV_TRACE_PLUGINS, then KV_PLUGINS, and loads every plug-in named.
    virtual void LoadPlugins() = 0;
    virtual bool WasNewTranslatorPluginLoaded() = 0;
    virtual std::vector<vadedi::VESKParameterInfo_t> GetParameterInfos() = 0;
    virtual std::vector<ZIVO::v1::PluginInstance*> Instantiate(std::vector<vadedi::VESKParameterValue_t>& values) = 0;
    virtual void setQuentaInstance(quenta::r0main::QuentaInstance* instance) = 0;

    // A new manager on every call, owned by the caller; null when none can be made.
    static TracePluginManager* GetInstance();
    // Replaces what GetInstance makes; null restores the default.
    static void setCreator(Creator creator);
};

// The entry names of a plug-in list: entries are separated by ":" or ";", may begin
// with "|name=value|" pairs and are "name=path" or a path (whose name is the file's).
std::vector<std::string> pluginEntryNames(const std::string& list);

class TracePluginInstancesManager
{
public:
    explicit TracePluginInstancesManager(std::vector<ZIVO::v1::PluginInstance*> instances);
    // (instance name, debug interface) of the instances with run-time parameters.
    std::vector<std::pair<std::string, vadedi::VESK*>> ExtractRuntimeParameterVESKs();
    // Phase 0 or 1 to every instance; false as soon as one refuses.
    bool sendPluginRegistrationPhase(vadedi::CAInterface* registry, uint32_t phase);
    // The final phase.
    bool RegisterInstances(vadedi::CAInterface* registry);
    // Releases every instance once; later calls do nothing.
    void ReleaseInstances();

private:
    std::vector<ZIVO::v1::PluginInstance*> instances_;
    bool released_ = false;
};

}  // namespace fab
