// The service client through "service_connect" and "service_disconnect": a child process
// serves as the second server, whose instance registers with this router over the
// connection as a service does, and a Python listener that never answers.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <initializer_list>
#include <string>

#include "InstanceRig.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "TransportClients.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// A service on a free loopback port, which it prints first. After the handshake it
// registers "service.echo" with the connecting router and prints the id it got; it
// answers "echo_ping" with its payload and ends at "echo_hold" without answering, or
// when the connection closes.
// With the argument "silent" it accepts and never says a word until the peer closes.
const std::string ServiceScript = R"(
import json, socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
s, _ = listener.accept()
if sys.argv[1] == "silent":
    s.recv(1)
    sys.exit(0)
)" + JsonFraming + R"(
while b"\r\n\r\n" not in rest:
    rest += s.recv(4096)
rest = rest.partition(b"\r\n\r\n")[2]
s.sendall(b"QuentaRpc/1.0 200 OK\r\nSupported-Formats: QuentaJson\r\n\r\n")
send({"jsonrpc": "2.0", "method": "instanceRegistry_registerInstance", "params": {"instName": "service.echo"},
      "id": 1})
print(receive()["result"]["instId"], flush=True)
while True:
    request = receive()
    if request["method"] == "echo_hold":
        sys.exit(0)
    send({"jsonrpc": "2.0", "result": request["params"].get("payload"), "id": request["id"]})
)";

struct ServiceClient : testing::Test
{
    QuentaGlobalInstance global;
    std::unique_ptr<QuentaInstance> caller = instanceOn(global, "caller");

    Answer call(const std::string& method, const std::string& arguments)
    {
        return callOf(*caller, method, 0, arguments);
    }
    static std::string address(const std::string& host, uint64_t port)
    {
        return "{hostname:'" + host + "',port:" + std::to_string(port) + "}";
    }
};

const Answer disconnectFailure{E_not_connected, "Failed to disconnect from QuentaService."};

TEST_F(ServiceClient, ServiceInstancesAreReachedUntilTheServiceEnds)
{
    EXPECT_EQ(call("service_disconnect", address("localhost", 7100)),
              (Answer{E_internal_error, "Cannot disconnect Quenta Client.Quenta client not created"}));
    ChildProcess service(pythonCommand("echo_service", ServiceScript, "echo"));
    const uint64_t port = std::stoull(service.line());
    ASSERT_EQ(call("service_connect", address("localhost", port)), (Answer{E_ok, "null"}));
    const uint64_t echo = std::stoull(service.line());
    EXPECT_EQ(global.getInstName(echo), "service.echo");
    EXPECT_EQ(callOf(*caller, "echo_ping", echo, "{payload:[1,'two']}"), (Answer{E_ok, "[1,\"two\"]"}));

    EXPECT_EQ(call("service_connect", address("localhost", port)),
              (Answer{E_already_connected, "Failed to connect to QuentaService"}));
    EXPECT_EQ(call("service_disconnect", address("127.0.0.1", port)), disconnectFailure) << "another host text";

    const Answer held = callOf(*caller, "echo_hold", echo);
    EXPECT_EQ(held.code, E_not_connected) << held;
    EXPECT_NE(held.text.find("Connection lost while waiting for a response"), std::string::npos) << held;
    EXPECT_EQ(service.finish(), 0);
    EXPECT_TRUE(eventually([&] { return global.getInstName(echo).empty(); }));
    EXPECT_TRUE(
        eventually([&] { return call("service_disconnect", address("localhost", port)) == disconnectFailure; }));
}

TEST_F(ServiceClient, DisconnectUsesTheLowSixteenBitsOfThePort)
{
    ChildProcess service(pythonCommand("staying_service", ServiceScript, "echo"));
    const uint64_t port = std::stoull(service.line());
    ASSERT_EQ(call("service_connect", address("localhost", port)).code, E_ok);
    const uint64_t echo = std::stoull(service.line());
    EXPECT_EQ(call("service_disconnect", address("localhost", port + 65536)), (Answer{E_ok, "null"}));
    EXPECT_TRUE(eventually([&] { return global.getInstName(echo).empty(); })) << "dropped by the next pass";
}

TEST(ServiceClientEnd, TheGlobalInstanceClosesEveryServiceConnection)
{
    ChildProcess first(pythonCommand("first_service", ServiceScript, "echo"));
    ChildProcess second(pythonCommand("second_service", ServiceScript, "echo"));
    {
        QuentaGlobalInstance global;
        QuentaInstance caller(&global, "caller");
        for (ChildProcess* service : {&first, &second}) {
            const std::string port = service->line();
            EXPECT_EQ(callOf(caller, "service_connect", 0, "{hostname:'localhost',port:" + port + "}").code, E_ok);
            EXPECT_FALSE(service->line().empty()) << "registered";
        }
    }
    // Each service ends as its connection closes (by end of file or reset), long before
    // the time limit of the test scripts.
    EXPECT_EQ(WEXITSTATUS(first.finish()), 1);
    EXPECT_EQ(WEXITSTATUS(second.finish()), 1);
}

TEST_F(ServiceClient, RefusedArguments)
{
    const uint16_t refusing = halvane_test::freeLoopbackPort();
    EXPECT_EQ(call("service_connect", address("127.0.0.1", refusing)),
              (Answer{E_connection_refused, "Failed to connect to QuentaService"}));
    EXPECT_EQ(call("service_disconnect", address("127.0.0.1", refusing)), disconnectFailure) << "nothing stored";
    EXPECT_EQ(call("service_connect", address("localhost", 70000)), (Answer{E_data_size_error, "Port is too large"}));
    EXPECT_EQ(call("service_disconnect", address("localhost", 70000)), disconnectFailure) << "the client exists";
    EXPECT_EQ(call("service_connect", "{port:7100}"),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"hostname\"}"}));
}

TEST_F(ServiceClient, ASilentServerTimesOut)
{
    ChildProcess listener(pythonCommand("silent_service", ServiceScript, "silent"));
    const uint64_t port = std::stoull(listener.line());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call("service_connect", address("127.0.0.1", port)),
              (Answer{E_timeout, "Failed to connect to QuentaService"}));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_EQ(call("service_disconnect", address("127.0.0.1", port)), disconnectFailure)
        << "nothing of the attempt stays";
}

}  // namespace
