// Plug-ins of the debug server through the platform's launcher: one named with --plugin,
// one in KV_PLUGINS, both loaded by the server while the simulation is built; a TCP
// client of the server finds their instances and gets their answers.

#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <string>

#include "BackgroundLauncher.h"
#include "Quenta/TransportClients.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// Prints "instance <name>" for every instance, then "<name> <answer as JSON>" for the
// properties asked of each plug-in instance.
const std::string pluginClient = quenta_test::JsonClient + R"(
handshake(b"QuentaJson")
me = register("tool.plugins")
receive_id = [0]
def call(method, params):
    receive_id[0] += 1
    send({"jsonrpc": "2.0", "method": method, "params": params, "id": (me << 32) | receive_id[0]})
    return receive()
listed = call("instanceRegistry_getList", {})["result"]
for i in listed:
    print("instance", i["instName"], flush=True)
for i in listed:
    if i["instName"].startswith(("plugin.", "other.")):
        answer = call("instance_getProperties", {"instId": i["instId"]})
        print(i["instName"], json.dumps({k: v for k, v in answer.items() if k != "id"}, sort_keys=True), flush=True)
)";

}  // namespace

TEST(QuentaPluginLauncher, PluginsNamedOnTheCommandLineAndInTheEnvironmentServeTheirInstances)
{
    const Scratch folder("halvane-quenta-plugins");
    BackgroundLauncher launcher(folder,
                                demoWords() + quentaServerWords() + " --plugin qp=" +
                                    buildPath("QUENTA_TEST_PLUGIN"),
                                "KV_PLUGINS=" + buildPath("QUENTA_OTHER_TEST_PLUGIN"));
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();

    quenta_test::ChildProcess client(quenta_test::pythonCommand("quenta_plugins", pluginClient, std::to_string(port)));
    std::map<std::string, size_t> instances;
    std::map<std::string, std::string> answers;
    for (std::string line = client.line(); !line.empty(); line = client.line()) {
        const size_t space = line.find(' ');
        if (line.compare(0, space, "instance") == 0)
            ++instances[line.substr(space + 1)];
        else if (space != std::string::npos)
            answers[line.substr(0, space)] = line.substr(space + 1);
    }
    EXPECT_EQ(client.finish(), 0);
    const std::string answered = "{\"jsonrpc\": \"2.0\", \"result\": null}";
    for (const char* name : {"plugin.first", "plugin.second", "other.first", "other.second"}) {
        EXPECT_EQ(instances[name], 1u) << name << "\n" << launcher.output();
        EXPECT_EQ(answers[name], answered) << name;
    }
    EXPECT_EQ(instances.count("component.IoT_Halvane_2400"), 1u) << "the platform is there as well";

    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
    EXPECT_EQ(launcher.output().find("When loading plugin"), std::string::npos) << launcher.output();
    EXPECT_EQ(launcher.output().find("AddressSanitizer"), std::string::npos) << launcher.output();
}
