// The launcher's debug server with the real platform: it listens on loopback only, a
// WebSocket client lists the engine's and the components' instances and reads their
// properties, and an interrupt ends the run and the client's connection; the switches
// that start no server, and a help request, which lists and ends the launcher.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "Quenta/TransportClients.h"
#include "support/OwnLoopback.h"

namespace {

// Registers, lists the instances ("id name" a line), prints the properties of the first
// component, then waits until the server closes the connection.
const char* const listingClient = R"(
import asyncio, json, sys, websockets
async def call(ws, method, params, number):
    await ws.send(json.dumps({"jsonrpc": "2.0", "method": method, "params": params, "id": number}))
    return json.loads(await ws.recv())
async def main():
    async with websockets.connect("ws://127.0.0.1:%s/" % sys.argv[1], subprotocols=["QuentaJson"]) as ws:
        me = (await call(ws, "instanceRegistry_registerInstance", {"instName": "tool.lister"}, 0))["result"]["instId"]
        listed = (await call(ws, "instanceRegistry_getList", {}, (me << 32) | 1))["result"]
        for instance in listed:
            print(instance["instId"], instance["instName"], flush=True)
        component = [i for i in listed if i["instName"].startswith("component.")][0]
        properties = (await call(ws, "instance_getProperties", {"instId": component["instId"]}, (me << 32) | 2))["result"]
        print("properties", properties.get("componentName"), properties.get("executesSoftware"), flush=True)
        try:
            await ws.recv()
        except websockets.ConnectionClosed:
            print("closed", flush=True)
asyncio.run(main())
)";

// Listeners on 127.0.0.1 on every port from `first` to `last` that no other process holds
// already, in the calling thread's network namespace, while the object lives.
class HeldPorts
{
public:
    HeldPorts(uint16_t first, uint16_t last)
    {
        for (unsigned port = first; port <= last; ++port) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(uint16_t(port));
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 1) == 0)
                held_.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
    }
    ~HeldPorts()
    {
        for (const int fd : held_)
            ::close(fd);
    }
    HeldPorts(const HeldPorts&) = delete;
    HeldPorts& operator=(const HeldPorts&) = delete;

private:
    std::vector<int> held_;
};

}  // namespace

TEST(QuentaServerLauncher, ServesThePlatformOnLoopbackUntilInterrupted)
{
    const Scratch folder("halvane-quenta");
    BackgroundLauncher launcher(folder, demoWords() + quentaServerWords());
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    // Only on loopback: no other address of the process has the port.
    const std::string portText = ":" + std::to_string(port);
    std::set<std::string> onPort;
    for (const std::string& address : addressesListenedOnBy(pid))
        if (address.size() > portText.size() && address.compare(address.size() - portText.size(), portText.size(), portText) == 0)
            onPort.insert(address);
    EXPECT_EQ(onPort, std::set<std::string>{"127.0.0.1" + portText}) << launcher.output();

    quenta_test::ChildProcess client(quenta_test::pythonCommand("quenta_lister", listingClient, std::to_string(port)));
    std::set<std::string> instances;
    std::string line = client.line();
    for (; !line.empty() && line.rfind("properties", 0) != 0; line = client.line())
        instances.insert(line);
    EXPECT_EQ(instances.count("0 framework.GlobalInstance"), 1u) << line;
    EXPECT_EQ(instances.count("1 framework.SimulationEngine"), 1u) << line;
    size_t components = 0;
    for (const std::string& instance : instances)
        components += instance.find(" component.") != std::string::npos;
    EXPECT_GT(components, 3u);
    EXPECT_TRUE(std::regex_match(line, std::regex("properties [^ ]+ [0-9]+"))) << line;

    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(client.line(), "closed");
    EXPECT_EQ(client.finish(), 0);
    // Ends by its own signal once shut down, the components leaving the registry on the way.
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
    EXPECT_EQ(launcher.output().find("AddressSanitizer"), std::string::npos) << launcher.output();
}

TEST(QuentaServerLauncher, TheStartSwitchWinsOverAllowingRemoteClients)
{
    const Scratch folder("halvane-quenta-off");
    BackgroundLauncher launcher(folder, demoWords() + " --timelimit 2",
                                "QUENTA_START_SERVER=0 QUENTA_ALLOW_REMOTE_CONNECTION=1 QUENTA_PRINT_PORT_NUMBER=1");
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.output();
    EXPECT_EQ(launcher.output().find("Quenta server started"), std::string::npos) << launcher.output();
}

// Asked for, as --help is: the connection types on standard output, and the run ends
// there with status 0.
TEST(QuentaServerLauncher, HelpForTheConnectionListsItsTypesAndEndsTheLauncher)
{
    const Scratch folder("halvane-quenta-help");
    const HostRun run = runPlatformLauncher(folder, demoWords() + " --quenta-connect help 2>errors.txt");
    const std::string errors = contentsOf(folder.path() + "/errors.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output << errors;
    EXPECT_NE(run.output.find("Supported connection types:\ntcpserver[,port=PORT][,endport=ENDPORT][,allowRemote]\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
}

// The environment's start switch starts a server that stays: it listens on the port it
// printed for as long as the run lasts, here a run whose enclave spins until a signal ends
// it. The switch takes no ports, so the server scans the default range, 7100 to 7163: the
// case runs in a network namespace of its own, where no other process holds them, here
// every one held in the host's.
TEST(QuentaServerLauncher, TheStartSwitchAloneStartsAServerThatListens)
{
    const HeldPorts defaultRangeOnTheHost(7100, 7163);
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-quenta-env");
    BackgroundLauncher launcher(folder, spinningDemoWords() + " --timelimit 280",
                                "QUENTA_START_SERVER=1 QUENTA_PRINT_PORT_NUMBER=1");
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    EXPECT_GE(port, 7100) << launcher.output();
    EXPECT_LE(port, 7163) << launcher.output();
    // The platform is built after the command line is carried out: the server outlived it.
    ASSERT_FALSE(launcher.waitFor(std::regex("Listening for serial connection on port")).empty()) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    EXPECT_EQ(portsListenedOnBy(pid).count(std::to_string(port)), 1u) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.output();
}

// A server that --quenta-connect starts counts for --print-port-number, and one open to
// other hosts says so once. The run does not wait for a client (--run). It scans the default
// range, so it runs where no other process holds those ports.
TEST(QuentaServerLauncher, AConnectedServerPrintsItsPortAndWarnsWhenOpenToOtherHosts)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-quenta-connect");
    const HostRun run = runPlatformLauncher(folder, demoWords() + " --quenta-connect tcpserver,allowRemote -p --run");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex("Quenta server started listening to port [0-9]+\n")))
        << run.output;
    EXPECT_EQ(run.output.find("--print-port-number ignored"), std::string::npos) << run.output;
    EXPECT_EQ(occurrences(run.output, "is reachable from other hosts: any of them may connect, without a login\n"), 1u)
        << run.output;
}

// A server asked for on a port that is taken ends the run before it simulates, naming the
// port and the reason.
TEST(QuentaServerLauncher, APortThatIsTakenEndsTheRunWithStatus1)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const Scratch folder("halvane-quenta-taken");
    const HostRun run = runPlatformLauncher(folder, demoWords() + " --quenta-server --quenta-port " + port);
    ::close(taken);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Starting Quenta TCP server failed: Error starting TCP server on port " + port +
                              ": Address already in use."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Simulation is started"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Hello from host core 0"), std::string::npos) << run.output;
}
