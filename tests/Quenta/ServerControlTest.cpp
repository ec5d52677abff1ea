// The global functions that start, stop and query the TCP server, called in process and
// by a real client over the server itself, and the methods a network client may call
// only when a setting allows it.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaTcpServer.h"
#include "TransportClients.h"
#include "support/OwnLoopback.h"
#include "support/TestPaths.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

struct ServerControl : testing::Test
{
    QuentaGlobalInstance global;
    std::unique_ptr<QuentaInstance> caller = instanceOn(global, "caller");

    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*caller, method, 0, arguments);
    }
    // The port of a {"port":N} answer, or 0.
    static uint64_t portIn(const Answer& answer)
    {
        const std::string prefix = "{\"port\":";
        return answer.text.compare(0, prefix.size(), prefix) == 0 ? std::stoull(answer.text.substr(prefix.size())) : 0;
    }
};

const Answer notRunning{E_server_not_running, "Failed to get server port. Quenta server is not running"};

TEST_F(ServerControl, StartQueryAndStopTheOneServer)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    EXPECT_EQ(call("tcpServer_start", "{connectionSpec:'help'}"),
              (Answer{E_help_message, quenta::impl::QuentaTcpServer::helpText()}));
    EXPECT_EQ(call("tcpServer_getPort"), notRunning) << "a failed start leaves no server";

    const Answer started = call("tcpServer_start", "{connectionSpec:'tcpserver'}");
    ASSERT_EQ(started.code, E_ok) << started;
    const uint64_t port = portIn(started);
    EXPECT_GE(port, 7100u) << started;
    EXPECT_LE(port, 7163u) << started;
    EXPECT_EQ(call("tcpServer_start", "{connectionSpec:'tcpserver'}"),
              (Answer{E_server_already_running, "Failed to start Quenta server. Quenta server is already running"}));
    EXPECT_EQ(call("tcpServer_getPort"), (Answer{E_ok, std::to_string(port)})) << "the first server goes on";
    RawClient client{uint16_t(port)};
    EXPECT_TRUE(client.isConnected());

    EXPECT_EQ(call("tcpServer_stop"), (Answer{E_ok, "null"}));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(call("tcpServer_getPort"), notRunning);
    EXPECT_EQ(call("tcpServer_stop"),
              (Answer{E_server_not_running, "Cannot stop Quenta server. Quenta server is not running"}));

    const Answer pair = call("tcpServer_start", "{minPort:8000,maxPort:8010}");
    ASSERT_EQ(pair.code, E_ok) << pair;
    EXPECT_GE(std::stoull(pair.text), 8000u) << "the bare port";
    EXPECT_LE(std::stoull(pair.text), 8010u);
    EXPECT_EQ(call("tcpServer_stop").code, E_ok);
    EXPECT_EQ(call("tcpServer_start", "{maxPort:8010}"),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"minPort\"}"}));
}

TEST_F(ServerControl, AnAdoptedSocketHasNoPort)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_EQ(call("tcpServer_start", "{connectionSpec:'socketfd=" + std::to_string(ends[0]) + "'}"),
              (Answer{E_ok, "{}"}));
    EXPECT_EQ(call("tcpServer_getPort"), (Answer{E_ok, "0"}));
    EXPECT_EQ(call("tcpServer_stop").code, E_ok);
    ::close(ends[1]);
}

TEST(ServerControlChecked, EveryArgumentOfTheStartPassesTheArgumentCheck)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    setenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS", "1", 1);
    QuentaGlobalInstance global;
    unsetenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS");
    QuentaInstance caller(&global, "caller");
    EXPECT_EQ(callOf(caller, "tcpServer_start", 0, "{minPort:8020,maxPort:8030}").code, E_ok);
    EXPECT_EQ(callOf(caller, "tcpServer_stop", 0).code, E_ok);
    EXPECT_EQ(callOf(caller, "tcpServer_start", 0, "{connectionSpec:'tcpserver'}").code, E_ok);
    EXPECT_EQ(callOf(caller, "tcpServer_stop", 0, "{port:1}"),
              (Answer{E_unsupported_argument_name, "Unsupported argument data={\"name\":\"port\"}"}));
}

// A client that stops the server over the server itself, where allowed: the request is
// served on the server's own events thread.
TEST_F(ServerControl, StopSentOverTheServerItselfIsAnswered)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    setenv("QUENTA_ALLOW_REMOTE_SERVER_CONTROL", "1", 1);
    const uint64_t port = portIn(call("tcpServer_start", "{connectionSpec:'" + serverOnFreshPorts() + "'}"));
    ASSERT_NE(port, 0u);
    ChildProcess client(pythonCommand("stopping_client", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.stopper")
send({"jsonrpc": "2.0", "method": "tcpServer_stop", "params": {}, "id": (inst << 32) | 1})
print(json.dumps(receive()), flush=True)
while s.recv(4096):
    pass
print("closed", flush=True)
)",
                                      std::to_string(port)));
    client.line();
    client.line();
    EXPECT_NE(client.line().find("\"result\": null"), std::string::npos);
    EXPECT_EQ(client.line(), "closed");
    EXPECT_EQ(client.finish(), 0);
    EXPECT_EQ(call("tcpServer_getPort"), notRunning);
    unsetenv("QUENTA_ALLOW_REMOTE_SERVER_CONTROL");
    EXPECT_EQ(call("tcpServer_start", "{connectionSpec:'tcpserver'}").code, E_ok) << "a new server may start";
}

// What a network client hears for a "plugin_load" request, sent after the same call as
// a notification when `notifyFirst`.
std::string remotePluginLoad(uint16_t port, bool notifyFirst)
{
    ChildProcess client(pythonCommand("remote_loader", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.loader")
if sys.argv[3] == "notify":
    send({"jsonrpc": "2.0", "method": "plugin_load", "params": {"path": sys.argv[2]}})
send({"jsonrpc": "2.0", "method": "plugin_load", "params": {"path": sys.argv[2]}, "id": (inst << 32) | 1})
print(json.dumps(receive()), flush=True)
)",
                                      std::to_string(port) + " " + halvane_test::buildPath("QUENTA_TEST_PLUGIN") +
                                          (notifyFirst ? " notify" : " request")));
    client.line();
    client.line();
    const std::string answer = client.line();
    EXPECT_EQ(client.finish(), 0);
    return answer;
}

const char* const PluginLoadRefusal =
    "plugin_load is not allowed for network clients (set QUENTA_ALLOW_REMOTE_PLUGIN_LOAD=1 to allow it)";

TEST_F(ServerControl, NetworkClientsLoadPluginsOnlyWhenAllowed)
{
    // The setting is changed only while no server thread runs.
    const auto startWith = [&](const char* setting) {
        setenv("QUENTA_ALLOW_REMOTE_PLUGIN_LOAD", setting, 1);
        return uint16_t(portIn(call("tcpServer_start", "{connectionSpec:'" + serverOnFreshPorts() + "'}")));
    };
    for (const char* setting : {"", "0", "perhaps"}) {
        const uint16_t port = startWith(setting);
        ASSERT_NE(port, 0u);
        testing::internal::CaptureStdout();
        const std::string refused = remotePluginLoad(port, true);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(refused.find("\"code\": 57616"), std::string::npos) << refused;
        EXPECT_NE(refused.find(PluginLoadRefusal), std::string::npos) << refused;
        // Once for the notification, once for the request.
        const size_t first = log.find(PluginLoadRefusal);
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find(PluginLoadRefusal, first + 1), std::string::npos) << log;
        EXPECT_EQ(call("tcpServer_stop").code, E_ok);
    }
    EXPECT_TRUE(global.getInstancesOfOrigin(halvane_test::buildPath("QUENTA_TEST_PLUGIN")).empty());
    const std::string loaded = remotePluginLoad(startWith("1"), false);
    EXPECT_EQ(call("tcpServer_stop").code, E_ok);
    unsetenv("QUENTA_ALLOW_REMOTE_PLUGIN_LOAD");
    EXPECT_NE(loaded.find("\"instName\": \"plugin.first\""), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("\"instName\": \"plugin.second\""), std::string::npos) << loaded;
}

// The calls of a network client that change what this host listens on or connects to,
// each answer printed as "code message"; with `notifyFirst` sent before as notifications
// of an unregistered connection, "tcpServer_stop" first.
std::vector<std::string> remoteServerControl(uint16_t port, bool notifyFirst)
{
    ChildProcess client(pythonCommand("remote_controller", std::string(JsonClient) + R"(
other = int(sys.argv[1]) + 1
calls = [("tcpServer_start", {"connectionSpec": "tcpserver,allowRemote,port=%d,endport=%d" % (other, other)}),
         ("service_connect", {"hostname": "127.0.0.1", "port": 70000}),
         ("service_disconnect", {"hostname": "127.0.0.1", "port": 7100}),
         ("tcpServer_stop", {})]
handshake(b"QuentaJson")
if sys.argv[2] == "notify":
    for method, params in calls[-1:] + calls[:-1]:
        send({"jsonrpc": "2.0", "method": method, "params": params})
inst = register("tool.controller")
for n, (method, params) in enumerate(calls):
    send({"jsonrpc": "2.0", "method": method, "params": params, "id": (inst << 32) | (n + 1)})
    error = receive().get("error", {"code": 0, "message": ""})
    print(error["code"], error["message"], flush=True)
)",
                                      std::to_string(port) + (notifyFirst ? " notify" : " request")));
    client.line();
    client.line();
    std::vector<std::string> answers;
    for (std::string line = client.line(); !line.empty(); line = client.line())
        answers.push_back(line);
    EXPECT_EQ(client.finish(), 0);
    return answers;
}

std::string codeAndText(QuentaErrorCode code, const std::string& text)
{
    return std::to_string(int(code)) + " " + text;
}

TEST_F(ServerControl, NetworkClientsControlServersOnlyWhenAllowed)
{
    const auto startWith = [&](const char* setting) {
        setenv("QUENTA_ALLOW_REMOTE_SERVER_CONTROL", setting, 1);
        return uint16_t(portIn(call("tcpServer_start", "{connectionSpec:'" + serverOnFreshPorts() + "'}")));
    };
    const uint16_t port = startWith("0");
    ASSERT_NE(port, 0u);
    testing::internal::CaptureStdout();
    const std::vector<std::string> refused = remoteServerControl(port, true);
    const std::string log = testing::internal::GetCapturedStdout();
    const char* const methods[] = {"tcpServer_start", "service_connect", "service_disconnect", "tcpServer_stop"};
    ASSERT_EQ(refused.size(), 4u) << log;
    for (size_t i = 0; i < 4; ++i) {
        const std::string refusal = std::string(methods[i]) +
                                    " is not allowed for network clients (set "
                                    "QUENTA_ALLOW_REMOTE_SERVER_CONTROL=1 to allow it)";
        EXPECT_EQ(refused[i], codeAndText(E_function_not_supported_by_instance, refusal));
        const size_t notified = log.find(refusal);
        EXPECT_NE(notified, std::string::npos) << log;
        EXPECT_NE(log.find(refusal, notified + 1), std::string::npos) << "the notification is refused too";
    }
    EXPECT_EQ(call("tcpServer_getPort"), (Answer{E_ok, std::to_string(port)})) << "the server goes on";
    EXPECT_EQ(call("service_disconnect", "{hostname:'127.0.0.1',port:7100}"),
              (Answer{E_internal_error, "Cannot disconnect Quenta Client.Quenta client not created"}))
        << "no service connection was tried";
    EXPECT_EQ(call("tcpServer_stop").code, E_ok);

    // Allowed, the calls reach the functions; the last stops the server.
    const std::vector<std::string> served = remoteServerControl(startWith("1"), false);
    unsetenv("QUENTA_ALLOW_REMOTE_SERVER_CONTROL");
    const std::vector<std::string> expected = {
        codeAndText(E_server_already_running, "Failed to start Quenta server. Quenta server is already running"),
        codeAndText(E_data_size_error, "Port is too large"),
        codeAndText(E_not_connected, "Failed to disconnect from QuentaService."), "0 "};
    EXPECT_EQ(served, expected);
    EXPECT_EQ(call("tcpServer_getPort"), notRunning);
}

}  // namespace
