#include "Plugins/TracePluginInstancesManager.h"

#include <cstdio>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Plugins/ParameterIFtoVESK2Adapter.h"

namespace fab {

namespace {

using Phase = ZIVO::v1::PluginRegistrationPhase;

constexpr const char* StatusNames[] = {"OK",
                                       "GeneralError",
                                       "UnknownCommand",
                                       "IllegalArgument",
                                       "CmdNotSupported",
                                       "ArgNotSupported",
                                       "InsufficientResources",
                                       "TargetNotResponding",
                                       "TargetBusy",
                                       "BufferSize",
                                       "SecurityViolation",
                                       "PermissionDenied"};

constexpr const char* ReportId = "plug-in registration";

const char* statusName(vadedi::VESKReturn_t status)
{
    return status < sizeof StatusNames / sizeof StatusNames[0] ? StatusNames[status] : "(unknown)";
}

}  // namespace

TracePluginInstancesManager::TracePluginInstancesManager(std::vector<ZIVO::v1::PluginInstance*> instances)
    : instances_(std::move(instances)),
      verbose_(is_env_present("KV_TRACE_PLUGINS_VERBOSE") || is_env_present("KV_PLUGINS_VERBOSE"))
{
}

TracePluginInstancesManager::~TracePluginInstancesManager() = default;

bool TracePluginInstancesManager::sendPluginRegistrationPhase(vadedi::CAInterface* globalRegistry, Phase phase)
{
    if (!pluginRegistry_)
        pluginRegistry_.reset(
            new vadedi::CAInterfaceRegistry("TracePluginInstancesManager::RegisterInstances::pluginInterfaceRegistry",
                                            false));
    AddInterface(globalRegistry, nullptr, ComponentRegistry::IFNAME(), ComponentRegistry::IFREVISION());
    if (phase == ZIVO::v1::REGISTER_SIMULATION) {
        AddInterface(globalRegistry, "zivoRegistry", ZIVO::v1::SystemTraceInterface::IFNAME(),
                     ZIVO::v1::SystemTraceInterface::IFREVISION());
        AddInterface(globalRegistry, "zivoRegistry", ZIVO::v1::ErrorReportInterface::IFNAME(),
                     ZIVO::v1::ErrorReportInterface::IFREVISION());
    }
    bool failed = false;
    for (ZIVO::v1::PluginInstance* instance : instances_) {
        const vadedi::VESKReturn_t status = registerAtPhase(*instance, phase);
        if (status == vadedi::VESK_STATUS_OK) {
            if (verbose_)
                fab::printMessage(STDOUT_FILENO, "Successfully registered plugin \"%s\" with simulation.\n",
                                  instance->GetName());
            continue;
        }
        zav::zav_get_curr_report_handler()->report_error(
            ReportId, __FILE__, __LINE__,
            "RegisterSimulation() call of plugin instance \"%s\" returned error VESK_STATUS_%s.",
            instance->GetName(), statusName(status));
        failed = true;
    }
    if (failed)
        zav::zav_get_curr_report_handler()->report_error(ReportId, __FILE__, __LINE__,
                                                         "Error in plugin detected, aborting.");
    return !failed;
}

vadedi::VESKReturn_t TracePluginInstancesManager::registerAtPhase(ZIVO::v1::PluginInstance& instance, Phase phase)
{
    if (phase == ZIVO::v1::INITIAL_PLUGIN_LOADING_COMPLETE) {
        const vadedi::VESKReturn_t offered = instance.LoaderOffersPhases(
            {ZIVO::v1::INITIAL_PLUGIN_LOADING_COMPLETE, ZIVO::v1::PLUGINS_CONNECT_TO_PLUGINS,
             ZIVO::v1::REGISTER_SIMULATION});
        if (offered != vadedi::VESK_STATUS_OK)
            return offered;
    }
    if (instance.WantsPhase(phase))
        return instance.RegisterSimulationAtPhase(pluginRegistry_.get(), phase);
    if (phase == ZIVO::v1::REGISTER_SIMULATION)
        return instance.RegisterSimulation(pluginRegistry_.get());
    return vadedi::VESK_STATUS_OK;
}

bool TracePluginInstancesManager::RegisterInstances(vadedi::CAInterface* globalRegistry)
{
    return sendPluginRegistrationPhase(globalRegistry, ZIVO::v1::REGISTER_SIMULATION);
}

void TracePluginInstancesManager::AddInterface(vadedi::CAInterface* globalRegistry, const char* componentName,
                                               const char* interfaceName, uint32_t revision)
{
    if (!pluginRegistry_ || !globalRegistry || !interfaceName)
        return;
    vadedi::CAInterface* owner = globalRegistry;
    if (componentName) {
        auto* components = static_cast<ComponentRegistry*>(
            globalRegistry->ObtainInterface(ComponentRegistry::IFNAME(), ComponentRegistry::IFREVISION(), nullptr));
        if (!components) {
            zav::zav_get_curr_report_handler()->report_warning(
                ReportId, __FILE__, __LINE__,
                "TracePluginInstancesManager::AddInterface(): component registry not found in global interface "
                "registry");
            return;
        }
        owner = components->lookupComponent(componentName);
        if (!owner) {
            zav::zav_get_curr_report_handler()->report_warning(
                ReportId, __FILE__, __LINE__, "TracePluginInstancesManager::AddInterface(): component '%s' not found",
                componentName);
            return;
        }
    }
    uint32_t actualRevision = revision;
    vadedi::CAInterface* found = owner->ObtainInterface(interfaceName, revision, &actualRevision);
    if (!found) {
        zav::zav_get_curr_report_handler()->report_warning(
            ReportId, __FILE__, __LINE__,
            "TracePluginInstancesManager::AddInterface(): interface '%s' not found (in component %s)", interfaceName,
            componentName ? componentName : "(global interface registry)");
        return;
    }
    pluginRegistry_->RegisterInterface(interfaceName, actualRevision, found);
}

std::vector<std::pair<std::string, vadedi::VESK*>> TracePluginInstancesManager::ExtractRuntimeParameterVESKs()
{
    if (!parameterTargets_.empty())
        return parameterTargets_;
    for (ZIVO::v1::PluginInstance* instance : instances_) {
        auto* parameters = static_cast<ZIVO::v0::ParameterInterface*>(instance->ObtainInterface(
            ZIVO::v0::ParameterInterface::IFNAME(), ZIVO::v0::ParameterInterface::IFREVISION(), nullptr));
        if (!parameters)
            continue;
        adapters_.emplace_back(new ParameterIFtoVESK2Adapter(parameters));
        parameterTargets_.emplace_back(instance->GetName(), adapters_.back().get());
        if (verbose_)
            fab::printMessage(STDOUT_FILENO, "Adding VESK interface for plugin %s\n", instance->GetName());
    }
    return parameterTargets_;
}

vadedi::VESK* TracePluginInstancesManager::GetTarget(uint32_t index) const
{
    return index < parameterTargets_.size() ? parameterTargets_[index].second : nullptr;
}

bool TracePluginInstancesManager::ReleaseInstances()
{
    if (released_)
        return true;
    released_ = true;
    for (ZIVO::v1::PluginInstance* instance : instances_)
        instance->Release();
    return true;
}

}  // namespace fab
