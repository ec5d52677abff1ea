// The registry-change events of instance 0 as a remote tool sees them over WebSocket.

#include <gtest/gtest.h>

#include <memory>

#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaTcpServer.h"
#include "TransportClients.h"

using namespace quenta_test;

namespace {

// Client a subscribes to the registry changes; client b comes under a's name and leaves.
const char* const RegistryWatcher = R"(
import asyncio, json, sys, websockets
async def call(ws, method, params, id):
    await ws.send(json.dumps({"jsonrpc": "2.0", "method": method, "params": params, "id": id}))
    while True:
        message = json.loads(await ws.recv())
        if message.get("id") == id:
            return message
async def event(ws):
    while True:
        message = json.loads(await ws.recv())
        if "id" not in message:
            fields = message["params"]["fields"]
            return "%s %s %s" % (message["method"], fields["EVENT"], fields["INST_NAME"])
async def main():
    url = "ws://127.0.0.1:%s/" % sys.argv[1]
    async with websockets.connect(url, subprotocols=["QuentaJson"]) as a:
        inst = (await call(a, "instanceRegistry_registerInstance", {"instName": "tool.ws"}, 0))["result"]["instId"]
        source = await call(a, "event_getEventSource", {"instId": 0, "name": "QUENTA_INSTANCE_REGISTRY_CHANGED"},
                            (inst << 32) | 1)
        created = await call(a, "eventStream_create",
                             {"instId": 0, "evSrcId": source["result"]["evSrcId"], "ecInstId": inst}, (inst << 32) | 2)
        print("stream", created["result"], flush=True)
        async with websockets.connect(url, subprotocols=["QuentaJson"]) as b:
            second = await call(b, "instanceRegistry_registerInstance", {"instName": "tool.ws", "uniquify": True}, 0)
            print("second", second["result"]["instName"], flush=True)
            print(await asyncio.wait_for(event(a), 5), flush=True)
        print(await asyncio.wait_for(event(a), 5), flush=True)
asyncio.run(main())
)";

}  // namespace

TEST(GlobalEventsOverTcp, AWebSocketToolHearsAnotherComeAndGoAndItsStreamGoesWithIt)
{
    quenta::r0main::QuentaGlobalInstance global;
    auto server = std::make_unique<quenta::impl::QuentaTcpServer>(&global);
    const uint16_t port = uint16_t(server->startServer(serverOnFreshPorts()));
    ChildProcess client(pythonCommand("registry_watcher", RegistryWatcher, std::to_string(port)));
    const std::string stream = client.line();
    ASSERT_EQ(stream.substr(0, 7), "stream ") << stream;
    const uint64_t esId = std::stoull(stream.substr(7));
    EXPECT_EQ(client.line(), "second tool.ws_1");
    EXPECT_EQ(client.line(), "ec_QUENTA_INSTANCE_REGISTRY_CHANGED added tool.ws_1");
    EXPECT_EQ(client.line(), "ec_QUENTA_INSTANCE_REGISTRY_CHANGED removed tool.ws_1");
    EXPECT_EQ(client.finish(), 0);
    // Read once the events thread, which serves instance 0 meanwhile, has ended.
    server.reset();
    EXPECT_EQ(global.getEventFacet().getEventStream(esId), nullptr) << "the stream of the tool that left is released";
}
