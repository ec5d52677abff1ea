#pragma once

// The interfaces between the model library and every loadable plug-in: factories,
// instances, run-time parameters, the system trace interface and error reports. Plug-ins are built
// against these classes, so the virtual operations are in binary slot order (after
// ObtainInterface): never reorder, insert or remove one. Nothing here may depend on the
// engine or on SystemC.
//
// A plug-in library exports, unmangled, `GetCAInterface` (returning an interface that
// offers "PluginFactory0") or, for a debug-server plug-in, `quentaInitPlugin`.

#include <cstdint>
#include <set>

#include "Framework/Debug/CAInterface.h"
#include "Framework/Debug/VESKRecords.h"

namespace ZIVO {

namespace v0 {

class PluginFactory : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "PluginFactory0"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual uint32_t GetNumberOfParameters() = 0;
    // Fills GetNumberOfParameters() records.
    virtual vadedi::VESKReturn_t GetParameterInfos(vadedi::VESKParameterInfo_t* parameterInfos) = 0;
    // A new instance with the given values (ids are the factory's own); null on failure.
    virtual vadedi::CAInterface* Instantiate(const char* instanceName, uint32_t numberOfParameters,
                                             vadedi::VESKParameterValue_t* parameterValues) = 0;
    virtual void Release() = 0;
};

class PluginInstance : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "PluginInstance0"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // `simulation` is the plug-in interface registry; it outlives the instance.
    virtual vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) = 0;
    // The last call made on the instance.
    virtual void Release() = 0;
    virtual const char* GetName() const = 0;
};

// Run-time parameters of an instance, with the semantics of the debug interface's
// parameter calls.
class ParameterInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "ParameterInterface0"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual vadedi::VESKReturn_t GetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                               uint32_t* actualNumOfParams,
                                               vadedi::VESKParameterInfo_t* params) = 0;
    virtual vadedi::VESKReturn_t GetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param) = 0;
    virtual vadedi::VESKReturn_t GetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                    vadedi::VESKParameterValue_t* paramValuesOut) = 0;
    virtual vadedi::VESKReturn_t SetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                               vadedi::VESKFactoryErrorMessage_t* error) = 0;
};

}  // namespace v0

namespace v1 {

class ComponentTraceInterface;

class PluginFactory : public v0::PluginFactory
{
public:
    static constexpr uint32_t IFREVISION() { return 1; }

    // The first part of the instance's parameter names; never null.
    virtual const char* GetPrefix() { return "TRACE"; }
};

enum PluginRegistrationPhase : uint32_t
{
    INITIAL_PLUGIN_LOADING_COMPLETE = 0,
    PLUGINS_CONNECT_TO_PLUGINS = 1,
    REGISTER_SIMULATION = 8
};

class PluginInstance : public v0::PluginInstance
{
public:
    static constexpr uint32_t IFREVISION() { return 1; }

    virtual vadedi::VESKReturn_t RegisterSimulationAtPhase(vadedi::CAInterface* /*simulation*/,
                                                           PluginRegistrationPhase /*phase*/)
    {
        return vadedi::VESK_STATUS_OK;
    }
    virtual bool WantsPhase(PluginRegistrationPhase phase) { return phase == INITIAL_PLUGIN_LOADING_COMPLETE; }
    virtual vadedi::VESKReturn_t LoaderOffersPhases(const std::set<PluginRegistrationPhase>& /*phases*/)
    {
        return vadedi::VESK_STATUS_OK;
    }
};

// The trace interfaces of all components, sorted by hierarchical path.
class SystemTraceInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "SystemTraceInterface1"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual int GetNumOfTraceComponents() const = 0;
    // Null outside 0 to GetNumOfTraceComponents() - 1.
    virtual const char* GetComponentTracePath(int index) const = 0;
    virtual ComponentTraceInterface* GetComponentTrace(int index) const = 0;
    // Null for an unknown or null path.
    virtual ComponentTraceInterface* GetComponentTrace(const char* path) const = 0;
};

// Offered to plug-ins at registration: an error reported here is one of the platform's
// own error reports, shown as one line, and the run ends with status 1; a warning is one
// of its warnings. Revision 1 added the warnings.
class ErrorReportInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "ZIVOErrorReport0"; }
    static constexpr uint32_t IFREVISION() { return 1; }

    // `source` says who reports (a plug-in instance's name); `text` is one line, without "Error:".
    virtual void ReportError(const char* source, const char* text) = 0;
    // As ReportError, for a warning; the run goes on.
    virtual void ReportWarning(const char* source, const char* text) = 0;
};

}  // namespace v1
}  // namespace ZIVO
