#pragma once

// The remote debug server as a built-in plug-in: at the simulation's registration it
// serves every component debug target and the broker over TCP; its release shuts remote
// access down.

#include <memory>
#include <string>
#include <vector>

#include "DebugServer/HostInterface.h"
#include "Framework/Debug/VESKSimulation.h"
#include "Plugins/ZIVOPlugin.h"

namespace VESKIPCRemoteConnection {

constexpr const char* DEFAULT_LISTEN_ADDRESS = "127.0.0.1";
// Without enable_remote_vesk: loopback only, the first free port of this range.
constexpr const char* kLoopbackAddress = "127.0.0.1";
constexpr unsigned kLocalFirstPort = 7000;
constexpr unsigned kLocalLastPort = 7063;

enum ParameterId : uint32_t { EnableRemote = 0, ListenAddress = 1, Port = 2, Range = 3 };
constexpr uint32_t kDefaultPort = 31627;
constexpr uint32_t kDefaultRange = 0;

// The entry of the built-in plug-in table.
vadedi::CAInterface* GetCAInterface();

class Plugin : public ZIVO::v1::PluginInstance
{
public:
    Plugin(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values);

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override;
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) override;
    void Release() override;
    const char* GetName() const override { return m_instanceName.c_str(); }

private:
    ~Plugin() override;
    // "Error: <instance>: <text>" on the standard error stream; 1.
    vadedi::VESKReturn_t Error(const std::string& text) const;
    vadedi::VESKReturn_t registerTarget(vadedi::VESKSimulation* simulation, const vadedi::VESKTargetInfo_t& info);
    vadedi::VESKReturn_t collectTargets(vadedi::VESKSimulation* simulation);
    vadedi::VESKReturn_t startRemoteAccess();

    std::unique_ptr<HostInterface> m_hostInterface;
    std::vector<std::unique_ptr<VESKCallback>> m_callbacks;
    std::vector<std::unique_ptr<VESKWrapperHostInterface>> m_wrappers;
    std::vector<std::unique_ptr<vadedi::VESK>> m_loggers;  // call loggers around targets
    std::string m_instanceName;
    bool m_enableRemote = false;
    std::string m_listenAddress;
    uint32_t m_port = kDefaultPort;
    uint32_t m_range = kDefaultRange;
    int m_listenPort = -1;
};

}  // namespace VESKIPCRemoteConnection
