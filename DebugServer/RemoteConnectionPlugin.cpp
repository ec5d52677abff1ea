#include "DebugServer/RemoteConnectionPlugin.h"

#include <algorithm>
#include <cstring>

#include "DebugLogger/VESKLogger.h"
#include "DebugServer/VSKRegistry.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESKSimulation.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace VESKIPCRemoteConnection {

namespace {

using vadedi::VESKParameterInfo_t;
using vadedi::VESKReturn_t;

constexpr uint32_t kTargetBatch = 100;
constexpr const char* kSimulationComponent = "veskSimulation";

const VESKParameterInfo_t kParameters[] = {
    VESKParameterInfo_t(EnableRemote, "enable_remote_vesk", vadedi::VESK_PARAM_BOOL,
                        "Allow connections from remote hosts", 0, 0, 1, 0, ""),
    VESKParameterInfo_t(ListenAddress, "listen_address", vadedi::VESK_PARAM_STRING,
                        "If enable_remote_vesk is set, the network address the server listens on. The default is "
                        "127.0.0.1",
                        0, 0, 0, 0, DEFAULT_LISTEN_ADDRESS),
    VESKParameterInfo_t(Port, "port", vadedi::VESK_PARAM_INT,
                        "If enable_remote_vesk is set, the TCP port the server listens on. The default is 31627", 0, 1,
                        65535, kDefaultPort, ""),
    VESKParameterInfo_t(Range, "range", vadedi::VESK_PARAM_INT,
                        "If the requested port is not available, search for the next available port in the range "
                        "[port:port+range]. The default is zero, which means only try the requested port.",
                        0, 0, 100, kDefaultRange, ""),
};
constexpr uint32_t kParameterCount = sizeof kParameters / sizeof kParameters[0];

// "name" asked with a revision up to `newest`: the object, with `revision` stored.
bool offers(const char* asked, uint32_t askedRevision, const char* name, uint32_t newest)
{
    return asked && std::strcmp(asked, name) == 0 && askedRevision <= newest;
}

void storeRevision(uint32_t* actualRevision, uint32_t revision)
{
    if (actualRevision)
        *actualRevision = revision;
}

class PluginFactory : public ZIVO::v1::PluginFactory
{
public:
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        if (offers(name, revision, ZIVO::v1::PluginFactory::IFNAME(), 1)) {
            storeRevision(actualRevision, 1);
            return this;
        }
        if (offers(name, revision, vadedi::CAInterface::IFNAME(), 0)) {
            storeRevision(actualRevision, 0);
            return this;
        }
        return nullptr;
    }
    uint32_t GetNumberOfParameters() override { return kParameterCount; }
    VESKReturn_t GetParameterInfos(VESKParameterInfo_t* infos) override
    {
        if (!infos)
            return vadedi::VESK_STATUS_IllegalArgument;
        std::copy(std::begin(kParameters), std::end(kParameters), infos);
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     vadedi::VESKParameterValue_t* values) override
    {
        return instanceName ? new Plugin(instanceName, count, values) : nullptr;
    }
    void Release() override {}
    const char* GetPrefix() override { return "REMOTE_CONNECTION"; }
};

PluginFactory factory;

template <typename Interface>
Interface* obtain(vadedi::CAInterface* from)
{
    return from ? static_cast<Interface*>(from->ObtainInterface(Interface::IFNAME(), 0, nullptr)) : nullptr;
}

}  // namespace

vadedi::CAInterface* GetCAInterface()
{
    return &factory;
}

Plugin::Plugin(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values)
    : m_instanceName(instanceName)
{
    for (uint32_t i = 0; values && i < count; ++i) {
        const vadedi::VESKParameterValue_t& value = values[i];
        switch (value.parameterID) {
        case EnableRemote: m_enableRemote = value.intValue != 0; break;
        case ListenAddress: m_listenAddress = value.stringValue; break;
        case Port: m_port = static_cast<uint32_t>(value.intValue); break;
        case Range: m_range = static_cast<uint32_t>(value.intValue); break;
        default: break;
        }
    }
}

Plugin::~Plugin() = default;

vadedi::CAInterface* Plugin::ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision)
{
    if (offers(name, revision, ZIVO::v1::PluginInstance::IFNAME(), 1)) {
        storeRevision(actualRevision, 1);
        return this;
    }
    if (offers(name, revision, vadedi::CAInterface::IFNAME(), 0)) {
        storeRevision(actualRevision, 0);
        return this;
    }
    return nullptr;
}

VESKReturn_t Plugin::Error(const std::string& text) const
{
    zav::zav_get_curr_report_handler()->report_error(m_instanceName.c_str(), __FILE__, __LINE__, "%s", text.c_str());
    return vadedi::VESK_STATUS_GeneralError;
}

VESKReturn_t Plugin::RegisterSimulation(vadedi::CAInterface* simulation)
{
    auto* components = obtain<fab::ComponentRegistry>(simulation);
    if (!components)
        return Error("cannot get ComponentRegistry interface");
    vadedi::CAInterface* component = components->lookupComponent(kSimulationComponent);
    if (!component)
        return Error("cannot get veskSimulation component");
    auto* veskSimulation = obtain<vadedi::VESKSimulation>(component);
    if (!veskSimulation)
        return Error("cannot get VESKSimulation interface");
    m_hostInterface = std::make_unique<HostInterface>();
    vadedi::VSKRegistry::getVSKRegistry()->registerVESKHostInterface(m_hostInterface.get());
    if (collectTargets(veskSimulation) != vadedi::VESK_STATUS_OK)
        return vadedi::VESK_STATUS_GeneralError;
    component = components->lookupComponent(kSimulationComponent);
    if (!component)
        return Error("cannot get veskBroker component");
    auto* broker = obtain<vadedi::VESKBroker>(component);
    if (!broker)
        return Error("cannot get VESKBroker interface");
    vadedi::VSKRegistry::getVSKRegistry()->registerBroker(broker);
    return startRemoteAccess();
}

VESKReturn_t Plugin::collectTargets(vadedi::VESKSimulation* simulation)
{
    std::vector<vadedi::VESKTargetInfo_t> batch(kTargetBatch);
    uint32_t start = 0;
    for (;;) {
        uint32_t actual = 0;
        const VESKReturn_t status = simulation->GetTargetInfos(start, kTargetBatch, batch.data(), &actual);
        if (start > 0 && status == vadedi::VESK_STATUS_IllegalArgument)
            return vadedi::VESK_STATUS_OK;
        if (status != vadedi::VESK_STATUS_OK)
            return Error("error: cannot GetTargetInfos");
        actual = std::min(actual, kTargetBatch);
        for (uint32_t i = 0; i < actual; ++i)
            if (registerTarget(simulation, batch[i]) != vadedi::VESK_STATUS_OK)
                return vadedi::VESK_STATUS_GeneralError;
        if (actual < kTargetBatch)
            return vadedi::VESK_STATUS_OK;
        start += actual;
    }
}

VESKReturn_t Plugin::registerTarget(vadedi::VESKSimulation* simulation, const vadedi::VESKTargetInfo_t& info)
{
    m_hostInterface->addTargetInfo(info);
    auto* target = obtain<vadedi::VESK>(simulation->GetTarget(info.id));
    if (!target)
        return Error("error: failed to get VESK interface for target " + std::to_string(info.id));
    if (fab::is_env_present("FAB_ENABLE_VESK_LOG")) {
        m_loggers.push_back(
            std::make_unique<VESK2Logger::VESKLogger>(target, std::string("VESKlog-") + info.instanceName, ""));
        target = m_loggers.back().get();
    }
    m_callbacks.push_back(std::make_unique<VESKCallback>());
    char enable[vadedi::VESK_CB_COUNT] = {};
    const VESKReturn_t status = target->VESKXfaceAddCallback(m_callbacks.back().get(), enable);
    if (status != vadedi::VESK_STATUS_OK && status != vadedi::VESK_STATUS_CmdNotSupported)
        return Error("error: failed to set VESK callback for target " + std::to_string(info.id));
    m_wrappers.push_back(std::make_unique<VESKWrapperHostInterface>(target));
    vadedi::VSKRegistry::getVSKRegistry()->registerTarget(info.instanceName, m_wrappers.back().get(),
                                                          info.targetName);
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t Plugin::startRemoteAccess()
{
    vadedi::VSKRegistry* registry = vadedi::VSKRegistry::getVSKRegistry();
    if (m_enableRemote) {
        const std::string address = m_listenAddress.empty() ? DEFAULT_LISTEN_ADDRESS : m_listenAddress;
        zav::zav_get_curr_report_handler()->report_warning(
            m_instanceName.c_str(), __FILE__, __LINE__,
            "enable_remote_vesk is set: any host that reaches %s may connect to the debug targets without a login",
            address.c_str());
        m_listenPort = registry->initRemoteAccess(address.c_str(), m_port, m_port + m_range);
    } else {
        m_listenPort = registry->initRemoteAccess(kLoopbackAddress, kLocalFirstPort, kLocalLastPort);
    }
    if (m_listenPort == -1)
        return Error(m_enableRemote ? "failed to bind to specified port (" + std::to_string(m_port) + ")"
                                    : "failed to bind to any port in range");
    registry->enableVESKServer();
    return vadedi::VESK_STATUS_OK;
}

void Plugin::Release()
{
    if (m_listenPort != -1) {
        vadedi::VSKRegistry* registry = vadedi::VSKRegistry::getVSKRegistry();
        registry->shutdownClients();
        registry->killClientInterfaces(nullptr);
        registry->disableVESKServer();
        registry->terminateRemoteAccess();
    }
    vadedi::VSKRegistry::deleteVSKRegistry();
    delete this;
}

}  // namespace VESKIPCRemoteConnection
