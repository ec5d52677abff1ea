// The remote debug plug-in and the target registry on a small simulation of the test's
// own: its factory, the listener it starts, the failure to bind, and the settings read
// from the environment.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DebugServer/RemoteConnectionPlugin.h"
#include "DebugServer/VSKRegistry.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "support/FakeDebugTarget.h"
#include "support/RecordingReports.h"
#include "support/VeskTestClient.h"

using namespace vadedi;

namespace {

// "veskSimulation" with one target, and the registry that finds it.
class Simulation : public fab::ComponentRegistry, public VESKSimulation, public VESKBroker
{
public:
    CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        if (std::strcmp(name, fab::ComponentRegistry::IFNAME()) == 0)
            return static_cast<fab::ComponentRegistry*>(this);
        if (std::strcmp(name, VESKSimulation::IFNAME()) == 0)
            return static_cast<VESKSimulation*>(this);
        if (std::strcmp(name, VESKBroker::IFNAME()) == 0)
            return static_cast<VESKBroker*>(this);
        return nullptr;
    }
    CAInterface* lookupComponent(const char* name) const override
    {
        return std::strcmp(name, "veskSimulation") == 0 ? const_cast<VESKSimulation*>(static_cast<const VESKSimulation*>(this))
                                                       : nullptr;
    }
    void Release(bool) override {}
    void AddCallbackObject(VESKSimulationCallback*) override {}
    void RemoveCallbackObject(VESKSimulationCallback*) override {}
    VESKReturn_t GetTargetInfos(uint32_t start, uint32_t, VESKTargetInfo_t* infos, uint32_t* actual) override
    {
        *actual = start == 0 ? 1 : 0;
        infos[0] = VESKTargetInfo_t(3, "Core", "se.cpu", "1.0", "", "Core", 0, true, 0, "", 0, "", false);
        return VESK_STATUS_OK;
    }
    VESK* GetTarget(uint32_t id) override { return id == 3 ? &target : nullptr; }
    void Release() override {}
    VESKReturn_t GetSimulationFactories(uint32_t, uint32_t, VESKSimulationFactory**, uint32_t* actual) override
    {
        *actual = 0;
        return VESK_STATUS_OK;
    }
    VESKReturn_t GetSimulationInfos(uint32_t, uint32_t, VESKSimulationInfo_t*, uint32_t* actual) override
    {
        *actual = 0;
        return VESK_STATUS_OK;
    }
    VESKSimulation* SelectSimulation(uint32_t, VESKErrorCallback*, VESKSimulationCallback*, char*) override
    {
        return this;
    }

    halvane_test::FakeDebugTarget target;
};

ZIVO::v1::PluginInstance* instantiate(bool remote, uint32_t port)
{
    CAInterface* entry = VESKIPCRemoteConnection::GetCAInterface();
    auto* factory = static_cast<ZIVO::v1::PluginFactory*>(entry->ObtainInterface("PluginFactory0", 1, nullptr));
    VESKParameterValue_t values[2] = {};
    values[0].parameterID = VESKIPCRemoteConnection::EnableRemote;
    values[0].intValue = remote ? 1 : 0;
    values[1].parameterID = VESKIPCRemoteConnection::Port;
    values[1].intValue = port;
    return static_cast<ZIVO::v1::PluginInstance*>(factory->Instantiate("REMOTE_CONNECTION.VESKServer", 2, values));
}

// A loopback port held open by the object.
class BusyPort
{
public:
    BusyPort()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 1);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~BusyPort() { ::close(socket_); }
    uint32_t port() const { return port_; }

private:
    int socket_ = -1;
    uint32_t port_ = 0;
};

TEST(RemoteConnectionPlugin, TheFactoryOffersItsInterfacesAndFourParameters)
{
    CAInterface* entry = VESKIPCRemoteConnection::GetCAInterface();
    uint32_t revision = 7;
    auto* factory = static_cast<ZIVO::v1::PluginFactory*>(entry->ObtainInterface("PluginFactory0", 0, &revision));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(revision, 1u);
    EXPECT_EQ(entry->ObtainInterface("PluginFactory0", 2, nullptr), nullptr);
    EXPECT_EQ(entry->ObtainInterface("vadedi.CAInterface", 1, nullptr), nullptr);
    EXPECT_EQ(factory->GetNumberOfParameters(), 4u);
    EXPECT_EQ(factory->GetParameterInfos(nullptr), VESK_STATUS_IllegalArgument);
    VESKParameterInfo_t infos[4];
    EXPECT_EQ(factory->GetParameterInfos(infos), VESK_STATUS_OK);
    EXPECT_STREQ(infos[0].name, "enable_remote_vesk");
    EXPECT_STREQ(infos[1].defaultString, "127.0.0.1");
    EXPECT_EQ(infos[2].defaultValue, 31627);
    EXPECT_STREQ(factory->GetPrefix(), "REMOTE_CONNECTION");
}

TEST(RemoteConnectionPlugin, ServesTheTargetsOnItsPortUntilReleased)
{
    Simulation simulation;
    uint32_t port = 0;
    {
        const BusyPort probe;
        port = probe.port();
    }
    ZIVO::v1::PluginInstance* plugin = instantiate(true, port);
    const halvane_test::InstalledReports reports;
    ASSERT_EQ(plugin->RegisterSimulation(static_cast<fab::ComponentRegistry*>(&simulation)), VESK_STATUS_OK);
    EXPECT_EQ(reports.reports(), (std::vector<halvane_test::Report>{
                                     {"warning", "REMOTE_CONNECTION.VESKServer",
                                      "enable_remote_vesk is set: any host that reaches 127.0.0.1 may connect to the "
                                      "debug targets without a login"}}));
    {
        vesk_client::Client debugger(static_cast<int>(port));
        ASSERT_TRUE(debugger.bind("se.cpu"));
        const std::string features = debugger.call(2);
        ASSERT_GE(features.size(), 4u);
        EXPECT_EQ(features.substr(features.size() - 4), std::string(4, '\0'));
    }
    plugin->Release();
    EXPECT_FALSE(TCPIPConnection().ping("127.0.0.1", static_cast<int>(port)));
}

TEST(RemoteConnectionPlugin, AnOccupiedPortFailsWithItsNumber)
{
    Simulation simulation;
    const BusyPort busy;
    ZIVO::v1::PluginInstance* plugin = instantiate(true, busy.port());
    const halvane_test::InstalledReports reports;
    EXPECT_EQ(plugin->RegisterSimulation(static_cast<fab::ComponentRegistry*>(&simulation)), VESK_STATUS_GeneralError);
    const std::vector<halvane_test::Report> made = reports.reports();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), (halvane_test::Report{"error", "REMOTE_CONNECTION.VESKServer",
                                                 "failed to bind to specified port (" + std::to_string(busy.port()) +
                                                     ")"}));
    plugin->Release();
}

TEST(TargetRegistry, DebugLevelAndCallTimeOutComeFromTheEnvironment)
{
    VSKRegistry::deleteVSKRegistry();
    setenv("VSKSERVER_DEBUG", "0x10", 1);
    testing::internal::CaptureStdout();
    VSKRegistry::getVSKRegistry();
    VSKRegistry::getVSKRegistry();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VESKServer: TCP-only-version p0\n");
    EXPECT_EQ(gVSKServerDebug, 16);
    unsetenv("VSKSERVER_DEBUG");
    gVSKServerDebug = 0;
    VSKRegistry::deleteVSKRegistry();

    const struct
    {
        const char* value;
        int timeout;
        bool warned;
    } cases[] = {{nullptr, 5000, false}, {"250", 250, false}, {"abc", 5000, true}, {"0", 5000, true}, {"-3", 5000, true}};
    for (const auto& each : cases) {
        if (each.value)
            setenv("SERVER_VESK_TIMEOUT", each.value, 1);
        else
            unsetenv("SERVER_VESK_TIMEOUT");
        const halvane_test::InstalledReports reports;
        EXPECT_EQ(VSKRegistry::callTimeoutMs(), each.timeout) << (each.value ? each.value : "unset");
        EXPECT_EQ(reports.reports().size(), each.warned ? 1u : 0u) << (each.value ? each.value : "unset");
    }
    unsetenv("SERVER_VESK_TIMEOUT");
}

}  // namespace
