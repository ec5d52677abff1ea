// Image loads asked for by real network clients: a file load that reads a host file only
// when a setting allows it, and a pull whose client goes away in the middle.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InstanceRig.h"
#include "ServingThreadProxy.h"
#include "Quenta/Facets/QuentaInstanceImage.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "TransportClients.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

struct ImageOverTcp : testing::Test
{
    QuentaGlobalInstance global;
    ServingThreadProxy proxy;
    std::unique_ptr<QuentaInstance> local = instanceOn(global, "local");
    std::unique_ptr<QuentaInstance> target = instanceOn(global, "target");
    // Counted on the proxy's serving thread.
    std::atomic<int> writes{0};

    ImageOverTcp()
    {
        target->getBuilder()->getQuentaInstanceMemory()->addMemorySpace("ram").writeDelegate =
            QuentaInstanceMemory::WriteDelegate([this](const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t,
                                                       const QuentaValueMap&, const uint64_t*, MemoryWriteResult&) {
                ++writes;
                return E_ok;
            });
        target->getBuilder()->getQuentaInstanceImage();
        global.setQuentaProxyInterface(&proxy);
    }
    ~ImageOverTcp() override
    {
        callOf(*local, "tcpServer_stop", 0);
        global.setQuentaProxyInterface(nullptr);
    }

    // The port of a started server; `setting` is the remote file access setting, changed
    // only while no server thread runs.
    std::string start(const char* setting)
    {
        setenv("QUENTA_ALLOW_REMOTE_FILE_ACCESS", setting, 1);
        const Answer started = callOf(*local, "tcpServer_start", 0, "{connectionSpec:'" + serverOnFreshPorts() + "'}");
        EXPECT_EQ(started.code, E_ok) << started;
        const std::string prefix = "{\"port\":";
        return started.text.substr(prefix.size(), started.text.size() - prefix.size() - 1);
    }
    // The answers a client printed after its handshake and registration.
    std::vector<std::string> runClient(const std::string& name, const std::string& body, const std::string& port)
    {
        ChildProcess client(pythonCommand(name, std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.)" + name + R"(")
target = int(sys.argv[2])
)" + body,
                                          port + " " + std::to_string(target->getInstId()) + " " +
                                              ::testing::TempDir()));
        client.line();
        client.line();
        std::vector<std::string> lines;
        for (std::string line = client.line(); !line.empty(); line = client.line())
            lines.push_back(line);
        EXPECT_EQ(client.finish(), 0);
        return lines;
    }
};

const std::string remoteRawLoad = R"(
path = sys.argv[3] + "/image_remote.bin"
open(path, "wb").write(b"\x01\x02\x03")
send({"jsonrpc": "2.0", "method": "image_loadFile", "params": {"instId": target, "path": path, "rawAddr": 0,
      "rawSpaceId": 0}, "id": (inst << 32) | 1})
print(json.dumps(receive()), flush=True)
)";

TEST_F(ImageOverTcp, NetworkClientsLoadHostFilesOnlyWhenAllowed)
{
    for (const char* setting : {"", "0"}) {
        const std::vector<std::string> answers = runClient("file_loader", remoteRawLoad, start(setting));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_NE(answers[0].find("\"code\": 57625"), std::string::npos) << answers[0];
        EXPECT_NE(answers[0].find("image_loadFile is not allowed for network clients (set "
                                  "QUENTA_ALLOW_REMOTE_FILE_ACCESS=1 to allow it)"),
                  std::string::npos)
            << answers[0];
        EXPECT_EQ(callOf(*local, "tcpServer_stop", 0).code, E_ok);
    }
    EXPECT_EQ(writes.load(), 0);
    EXPECT_EQ(callOf(*local, "image_getMetaInfoList", target->getInstId()), (Answer{E_ok, "[]"}));
    const std::vector<std::string> answers = runClient("file_loader", remoteRawLoad, start("1"));
    unsetenv("QUENTA_ALLOW_REMOTE_FILE_ACCESS");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("\"result\": null"), std::string::npos) << answers[0];
    EXPECT_EQ(writes.load(), 1);
}

TEST_F(ImageOverTcp, APullWhoseClientClosesEndsAndTheServerGoesOn)
{
    const std::string port = start("");
    unsetenv("QUENTA_ALLOW_REMOTE_FILE_ACCESS");
    // The client asks for a pull, sees the first request for a piece and leaves.
    const std::vector<std::string> pulled = runClient("leaving_puller", R"(
send({"jsonrpc": "2.0", "method": "image_loadDataPull", "params": {"instId": target, "tag": 0, "rawAddr": 0,
      "rawSpaceId": 0}, "id": (inst << 32) | 1})
print(receive()["method"], flush=True)
s.close()
)",
                                                      port);
    EXPECT_EQ(pulled, (std::vector<std::string>{"image_loadDataRead"}));
    // Another client is served: the pull did not hold the server.
    const std::vector<std::string> listed = runClient("lister", R"(
send({"jsonrpc": "2.0", "method": "image_getMetaInfoList", "params": {"instId": target}, "id": (inst << 32) | 1})
print(json.dumps(receive()["result"]), flush=True)
)",
                                                      port);
    EXPECT_EQ(listed, (std::vector<std::string>{"[]"}));
    // The pull itself ended with the closed connection's error and loaded nothing.
    EXPECT_TRUE(eventually([&] { return proxy.deliveriesInProgress() == 0; }));
    EXPECT_EQ(writes.load(), 0);
}

}  // namespace
