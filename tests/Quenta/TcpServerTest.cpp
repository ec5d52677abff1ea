// The TCP server on a real global instance, with real clients on 127.0.0.1: Python
// sockets, Python's WebSocket client and curl.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaTcpServer.h"
#include "support/OwnLoopback.h"
#include "tests/Quenta/InstanceRig.h"
#include "tests/Quenta/TransportClients.h"

namespace {

using quenta::impl::QuentaTcpServer;
using quenta::r0main::QuentaErrorException;
using quenta::r0main::QuentaGlobalInstance;
using quenta::r0main::QuentaInstance;
using quenta::r0main::QuentaReceivedRequest;
using namespace quenta_test;

// The answer's "instId", or 0.
uint64_t instIdIn(const std::string& line)
{
    // The Python clients print with json.dumps, which puts a space after the colon; the space
    // belongs to the key searched for, hence the 10 characters skipped.
    const size_t at = line.find("\"instId\": ");
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + 10));
}

class TcpServer : public ::testing::Test
{
protected:
    // Runs before each case, so the server is already listening when the body begins; cases that
    // need other settings stop it and start it again.
    void SetUp() override { port = uint16_t(server->startServer(serverOnFreshPorts())); }

    std::string run(const std::string& name, const std::string& script)
    {
        // The port is the script's first argument, sys.argv[1]; a case can append further ones to
        // the returned command.
        return pythonCommand(name, script, std::to_string(port));
    }

    QuentaGlobalInstance global;
    // Declared after the global instance, so the server and its connections end while that
    // instance still exists.
    std::unique_ptr<QuentaTcpServer> server = std::make_unique<QuentaTcpServer>(&global);
    uint16_t port = 0;
};

// Starts a server for the settings and gives the error as its code's name, a space and its
// message, or "started"; a server that did start ends on return.
std::string startFailure(const std::string& settings)
{
    QuentaGlobalInstance global;
    QuentaTcpServer server(&global);
    try {
        server.startServer(settings);
    } catch (const QuentaErrorException& failure) {
        return std::string(quenta::r0main::quentaErrorCodeCStr(failure.getErrorCode())) + " " + failure.getMessage();
    }
    return "started";
}

TEST(TcpServerSettings, RefusedSettings)
{
    // The settings are refused at different stages: unknown names, values that do not parse,
    // values out of range, and a choice of connection types that is not exactly one. "help" is no
    // failure of that kind; it takes precedence over "tcpserver" and carries the help text as its
    // message.
    const std::pair<const char*, const char*> cases[] = {
        {"tcpserver,porrt=8000", "E_not_connected Error in connection parameters: Unused parameter(s): porrt"},
        {"tcpserver,allowRemote=perhaps",
         "E_syntax_error Parse error in bool value 'perhaps' of parameter 'allowRemote'"},
        {"tcpserver,port=70000", "E_data_size_error port out of range [0..65535]"},
        {"tcpserver,port=0", "E_internal_error QuentaTcpSocket::bindAndListen(): Invalid ports specified"},
        {"tcpserver,port=x", "E_syntax_error Parse error in uint value 'x' of parameter 'port'"},
        {"", "E_not_connected Exactly one out of \"tcpserver\", \"socketfd\" and \"help\" must be specified. Specify "
             "\"help\" to get a list of all supported connection types."},
        {"tcpserver,socketfd=5", "E_not_connected Exactly one out of \"tcpserver\", \"socketfd\" and \"help\" must be "
                                 "specified. Specify \"help\" to get a list of all supported connection types."},
        {"help,tcpserver", "E_help_message "},
    };
    // Only "E_help_message" has an 'h' at position 2, so for that case the long help text is
    // appended instead of being written in the table.
    for (const auto& c : cases)
        EXPECT_EQ(startFailure(c.first), std::string(c.second) + (c.second[2] == 'h' ? QuentaTcpServer::helpText() : ""))
            << c.first;
}

TEST(TcpServerSettings, ListensOnLoopbackOnTheFirstFreePort)
{
    // Both the default ports and the listing below concern the whole host, so the case runs in a
    // network of its own.
    HALVANE_OWN_LOOPBACK_NETWORK();
    QuentaGlobalInstance global;
    QuentaTcpServer first(&global);
    QuentaTcpServer second(&global);
    const int64_t port = first.startServer("tcpserver");
    // Without a port given, the server searches a default range of 64 ports, 7100 to 7163.
    ASSERT_GE(port, 7100);
    // The second server is told to begin at the port in use and moves on to a higher one instead
    // of failing.
    ASSERT_LE(port, 7163);
    // The next server takes the next free port of the range.
    EXPECT_GT(second.startServer("tcpserver,port=" + std::to_string(port)), port);
    // Asks the system, not the server, which address the port is bound to.
    ChildProcess netstat("ss -ltnH 'sport = :" + std::to_string(port) + "'");
    const std::string listening = netstat.line();
    EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << listening;
    // With port and endport equal the range holds one port, and that is taken, so the search ends
    // in the socket's error.
    EXPECT_EQ(startFailure("tcpserver,port=" + std::to_string(port) + ",endport=" + std::to_string(port)),
              "E_socket_error Error starting TCP server on port " + std::to_string(port) + ": Address already in use.");
}

TEST(TcpServerSettings, ARestartedServerGetsItsPortBackAfterClosingConnections)
{
    // The same server object is started twice, which also shows that it can be used again after
    // stopServer.
    QuentaGlobalInstance global;
    QuentaTcpServer server(&global);
    const std::string port = std::to_string(server.startServer(serverOnFreshPorts()));
    {
        RawClient refused(uint16_t(std::stoi(port)));
        // The unknown method makes the server close first, and in TCP the side that closes first
        // keeps the port in TIME_WAIT.
        refused.send("HELLO / QuentaRpc/1.0\r\n\r\n");
        EXPECT_TRUE(refused.waitForClose()) << "closed by the server, which keeps the connection in TIME_WAIT";
    }
    server.stopServer();
    // The range is the one port just given up, so a bind refused because of the old connection
    // could not be hidden by moving to the next port.
    EXPECT_EQ(server.startServer("tcpserver,port=" + port + ",endport=" + port), std::stoi(port));
}

// Where the kernel hands out the top of the port space, a range of fresh ports still ends
// at 65535 at most, and a server starts on it.
TEST(TcpServerSettings, FreshPortsNearTheTopOfThePortSpaceStartAServer)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    // Leaves the kernel six ports to hand out, 65530 to 65535, so that a range built upwards from
    // one of them would run past the end. Writing here can fail without the right to do so.
    std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << "65530 65535\n";
    // Finds out whether the setting took effect by asking for a port; otherwise the case would
    // pass without testing the edge.
    if (halvane_test::freeLoopbackPort() < 65530)
        GTEST_SKIP() << "the namespace's local port range cannot be set";
    const std::string settings = serverOnFreshPorts();
    EXPECT_EQ(startFailure(settings), "started") << settings;
}

// The address the server listens on for the settings, with the variable set to
// `variable` (null: unset).
std::string listeningAddress(const std::string& settings, const char* variable)
{
    // The variable stays set until the server has started and is removed before the result is
    // read, so that it does not reach the next case.
    if (variable)
        setenv("QUENTA_ALLOW_REMOTE_CONNECTION", variable, 1);
    QuentaGlobalInstance global;
    QuentaTcpServer server(&global);
    const std::string port = std::to_string(server.startServer(settings));
    unsetenv("QUENTA_ALLOW_REMOTE_CONNECTION");
    // Filters by the port just given, so other listeners do not appear in the line.
    ChildProcess listing("ss -ltnH 'sport = :" + port + "'");
    const std::string line = listing.line();
    // An address that is neither of the two is returned as the whole line, which then shows in the
    // failure message.
    return line.find("127.0.0.1:" + port) != std::string::npos ? "loopback"
           : line.find("0.0.0.0:" + port) != std::string::npos ? "any"
                                                                : line;
}

TEST(TcpServerSettings, RemoteConnectionsOnlyWhenAllowed)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    // A value the variable does not know, "perhaps", leaves the server on loopback, whereas the
    // same word as a parameter is refused as a syntax error.
    const struct
    {
        const char* settings;
        const char* variable;
        const char* address;
    } cases[] = {
        {"tcpserver", nullptr, "loopback"},
        {"tcpserver,allowRemote", nullptr, "any"},
        {"tcpserver,allowRemote=no", "0", "loopback"},
        {"tcpserver", "1", "any"},
        {"tcpserver", "true", "any"},
        {"tcpserver", "perhaps", "loopback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listeningAddress(c.settings, c.variable), c.address)
            << c.settings << " " << (c.variable ? c.variable : "(unset)");
}

TEST_F(TcpServer, QuentaRpcHandshakeRegistrationAndResyncAfterGarbage)
{
    // Captured over the client's whole life, since the line about the garbage is logged while its
    // second request is read.
    testing::internal::CaptureStdout();
    ChildProcess client(run("json_client", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.python")
send({"jsonrpc": "2.0", "method": "instanceRegistry_getInstanceInfoByInstId",
      "params": {"aInstId": inst}, "id": (inst << 32) | 1}, garbage=b"abcd")
print(json.dumps(receive()), flush=True)
)"));
    // The script prints the reply as a Python bytes literal, which is why the line breaks appear
    // as backslash sequences. The server lists the formats it supports, not only the one asked
    // for.
    EXPECT_EQ(client.line(), "b'QuentaRpc/1.0 200 OK\\r\\nSupported-Formats: QuentaU64Json, QuentaJson, "
                             "JsonRpcOverHttp\\r\\n\\r\\n'");
    const std::string registered = client.line();
    const uint64_t instId = instIdIn(registered);
    EXPECT_GE(instId, 2u) << registered;
    EXPECT_NE(registered.find("\"instName\": \"tool.python\""), std::string::npos) << registered;
    // The request that had "abcd" in front of it: an answer shows that the server found the start
    // of the frame behind the four bytes.
    const std::string info = client.line();
    EXPECT_NE(info.find("\"instName\": \"tool.python\""), std::string::npos) << info;
    EXPECT_EQ(client.finish(), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Skipping 4 bytes of received garbage. Re-syncing."), std::string::npos) << log;
    // The server notices the end of the connection after the client has exited, so the name
    // disappears with a delay. An empty name means that the id is no longer known.
    EXPECT_TRUE(eventually([&] { return global.getInstName(instId).empty(); })) << "unregistered with its connection";
}

TEST_F(TcpServer, WebSocketClientRegistersListsPingsAndCloses)
{
    ChildProcess client(run("websocket_client", R"(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect("ws://127.0.0.1:%s/" % sys.argv[1], subprotocols=["QuentaJson"]) as ws:
        print(ws.subprotocol, flush=True)
        await ws.send(json.dumps({"jsonrpc": "2.0", "method": "instanceRegistry_registerInstance",
                                  "params": {"instName": "tool.ws"}, "id": 0}))
        inst = json.loads(await ws.recv())["result"]["instId"]
        await ws.send(json.dumps({"jsonrpc": "2.0", "method": "instanceRegistry_getList",
                                  "params": {}, "id": (inst << 32) | 1}))
        names = [i["instName"] for i in json.loads(await ws.recv())["result"]]
        print(" ".join(names), flush=True)
        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 5)
        print("pong", flush=True)
    print("closed", ws.close_code, flush=True)
asyncio.run(main())
)"));
    // The server confirms the subprotocol in the upgrade, and with it the format of the messages.
    EXPECT_EQ(client.line(), "QuentaJson");
    // The messages are bare JSON here: the WebSocket frame gives the length, so there is no
    // "QuentaJson:" head.
    EXPECT_EQ(client.line(), "framework.GlobalInstance tool.ws");
    EXPECT_EQ(client.line(), "pong") << "the pong echoes the ping's payload";
    // Code 1000 is WebSocket's normal closure, so the server answered the close frame instead of
    // dropping the connection.
    EXPECT_EQ(client.line(), "closed 1000");
    EXPECT_EQ(client.finish(), 0);
}

TEST_F(TcpServer, WebSocketAcceptKeyOfTheRfcSample)
{
    RawClient client(port);
    // Header names and the value "WebSocket" are in unusual case on purpose, as HTTP compares both
    // without regard to it. The key is the sample of RFC 6455, whose accept value is known.
    client.send("GET / HTTP/1.1\r\nHost: localhost\r\nUPGRADE: WebSocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: QuentaJson\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(client.readUntilContains("\r\n\r\n"),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Protocol: QuentaJson\r\n\r\n");
    // A close frame of under 20 bytes is answered with status 1000.
    client.forget();
    // A close frame with the mask bit set and length 0, followed by the four mask bytes a client
    // has to send. The size 6 is given because the string contains zeros.
    client.send(std::string("\x88\x80\x00\x00\x00\x00", 6));
    // 0x18 = 24 bytes follow: two for the status, 0x03E8 = 1000, and 22 for the text.
    EXPECT_EQ(client.readUntilContains("requested"), std::string("\x88\x18\x03\xE8", 4) + "Client close requested");
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(TcpServer, CurlPostGetsAnHttpAnswer)
{
    ChildProcess curl("curl -s -i --max-time 10 -H 'Content-Type: application/json' -d "
                      "'{\"jsonrpc\":\"2.0\",\"method\":\"instanceRegistry_registerInstance\",\"params\":{\"instName\":"
                      "\"framework.GlobalInstance\"},\"id\":7}' http://127.0.0.1:" +
                      std::to_string(port) + "/");
    std::string reply;
    // The blank line between headers and body still holds a carriage return, so it does not end
    // the loop; the first really empty line comes after the body.
    for (std::string line = curl.line(); !line.empty(); line = curl.line())
        reply += line + "\n";
    // A call that fails is still a successful HTTP exchange: the status is 200 and the error is
    // found in the JSON body.
    EXPECT_EQ(reply.substr(0, 17), "HTTP/1.1 200 OK\r\n") << reply;
    EXPECT_NE(reply.find("57615"), std::string::npos) << reply;
    // The quotes round the name are escaped because the message is itself a JSON string.
    EXPECT_NE(reply.find("instance \\\"framework.GlobalInstance\\\" already registered and uniquify=false"),
              std::string::npos)
        << reply;
}

TEST_F(TcpServer, HttpErrorRepliesAreHttp)
{
    RawClient client(port);
    // The error is written in the protocol of the request line: HTTP here, QuentaRpc for the
    // second client.
    client.send("GET /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readUntilContains("\r\n\r\n"), "HTTP/1.1 404 Not found (please always specify '/' as path)\r\n\r\n");
    EXPECT_TRUE(client.waitForClose());
    RawClient other(port);
    other.send("HELLO / QuentaRpc/1.0\r\n\r\n");
    EXPECT_EQ(other.readUntilContains("\r\n\r\n"),
              "QuentaRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n");
}

// The status line the server answers a WebSocket upgrade and a POST with these extra
// header lines.
std::pair<std::string, std::string> statusLinesFor(uint16_t port, const std::string& headers)
{
    // Registers a name that is already taken, so the POST is answered but leaves no instance
    // behind, and the helper can be called any number of times.
    const std::string body = R"({"jsonrpc":"2.0","method":"instanceRegistry_registerInstance",)"
                             R"("params":{"instName":"framework.GlobalInstance"},"id":7})";
    // The extra headers come last in both requests, directly before the blank line, so each must
    // end in its own line break.
    const std::string requests[] = {
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Protocol: QuentaJson\r\n" + headers + "\r\n",
        "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body};
    std::string lines[2];
    for (int i = 0; i < 2; ++i) {
        // A new connection for each request, since an upgrade or a refusal leaves the old one
        // unfit for the next.
        RawClient client(port);
        client.send(requests[i]);
        const std::string reply = client.readUntilContains("\r\n");
        // Cuts at the first line break, because more than the status line may have been received.
        lines[i] = reply.substr(0, reply.find("\r\n"));
    }
    return {lines[0], lines[1]};
}

const std::string Upgraded = "HTTP/1.1 101 Switching Protocols";
// Tells only that the request was let through; the call in it fails in the JSON body.
const std::string Served = "HTTP/1.1 200 OK";
// This is the answer as well when both the origin and the host are foreign.
const std::string ForeignOrigin = "HTTP/1.1 403 Forbidden (Origin is not a loopback origin)";
const std::string ForeignHost = "HTTP/1.1 403 Forbidden (Host is not a loopback name or address)";

TEST_F(TcpServer, BrowserRequestsOfForeignPagesAreRefused)
{
    const std::string p = std::to_string(port);
    const struct
    {
        std::string headers;
        std::string upgrade, post;
    } cases[] = {
        {"", Upgraded, Served},
        {"Origin: http://localhost:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", Upgraded, Served},
        {"origin: HTTP://127.8.9.10\r\nHOST: [::1]:" + p + "\r\n", Upgraded, Served},
        {"Origin: http://evil.example\r\nHost: 127.0.0.1:" + p + "\r\n", ForeignOrigin, ForeignOrigin},
        {"Origin: null\r\n", ForeignOrigin, ForeignOrigin},
        {"Origin: http://127.0.0.1.evil.example\r\n", ForeignOrigin, ForeignOrigin},
        {"Host: evil.example:" + p + "\r\n", ForeignHost, ForeignHost},
        {"Host: localhost.evil.example\r\n", ForeignHost, ForeignHost},
        {"Host: 128.0.0.1\r\n", ForeignHost, ForeignHost},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusLinesFor(port, c.headers), std::make_pair(c.upgrade, c.post)) << c.headers;

    // Real clients: a WebSocket client of a foreign page; curl with a rebound name; one of
    // the page's own origin, which is served.
    ChildProcess client(run("origin_client", R"(
import asyncio, json, sys, websockets
async def main():
    uri = "ws://127.0.0.1:%s/" % sys.argv[1]
    try:
        async with websockets.connect(uri, origin="http://evil.example", subprotocols=["QuentaJson"]):
            print("connected", flush=True)
    except websockets.exceptions.InvalidStatusCode as refused:
        print(refused.status_code, flush=True)
    async with websockets.connect(uri, origin="http://localhost:8080", subprotocols=["QuentaJson"]) as ws:
        await ws.send(json.dumps({"jsonrpc": "2.0", "method": "instanceRegistry_getList", "params": {},
                                  "id": 3}))
        print(json.loads(await ws.recv())["error"]["code"], flush=True)
        await ws.send('{"jsonrpc": "2.0", "method": "m", "params": {"n": 1e400}, "id": 4}')
        print(json.loads(await ws.recv())["error"]["code"], flush=True)
asyncio.run(main())
)"));
    EXPECT_EQ(client.line(), "403");
    // Request id 3 has 0 in its upper half and so names no instance of this client. That the call
    // gets this error shows that it passed the origin check and was handled.
    EXPECT_EQ(client.line(), std::to_string(int(quenta::r0main::E_unknown_instance_id))) << "served";
    // The number 1e400 is too large for a double, so the text cannot be converted; the connection
    // stays open for the answer.
    EXPECT_EQ(client.line(), "-177") << "a call that does not convert is answered here too";
    EXPECT_EQ(client.finish(), 0);
    ChildProcess curl("curl -s -i --max-time 10 -H 'Host: rebound.example' -d '{}' http://127.0.0.1:" + p + "/");
    EXPECT_EQ(curl.line(), ForeignHost + "\r");
}

TEST_F(TcpServer, ForeignPagesWhereAllowed)
{
    // The server started in SetUp has the default settings and must end before another start.
    server->stopServer();
    const std::string foreign = "Origin: http://evil.example\r\nHost: evil.example\r\n";
    // A server open to remote clients expects any name of this host, but no foreign page.
    port = uint16_t(server->startServer(serverOnFreshPorts() + ",allowRemote"));
    // The host check is dropped by allowRemote, as the server cannot know the names by which
    // remote clients reach this machine.
    EXPECT_EQ(statusLinesFor(port, "Host: buildhost.example:" + std::to_string(port) + "\r\n"),
              std::make_pair(Upgraded, Served));
    // The origin check stays in force, so opening the server to other machines does not open it to
    // web pages.
    EXPECT_EQ(statusLinesFor(port, foreign), std::make_pair(ForeignOrigin, ForeignOrigin));
    server->stopServer();
    // "0" must behave as if the variable were not there: its value counts, not its presence.
    for (const char* setting : {"1", "0"}) {
        // Set before the start, because the server takes the setting from the environment.
        setenv("QUENTA_ALLOW_ANY_ORIGIN", setting, 1);
        port = uint16_t(server->startServer(serverOnFreshPorts()));
        // With "1" the foreign host passes as well, so the variable lifts both checks.
        EXPECT_EQ(statusLinesFor(port, foreign), *setting == '1' ? std::make_pair(Upgraded, Served)
                                                                 : std::make_pair(ForeignOrigin, ForeignOrigin))
            << setting;
        server->stopServer();
    }
    unsetenv("QUENTA_ALLOW_ANY_ORIGIN");
}

// Spaced as json.dumps prints it, since the client parses the answer and prints it again. It also
// becomes part of a printf format below, so it must not contain a percent sign.
const std::string MalformedAnswer =
    R"("error": {"code": -177, "message": "Received malformatted request. Expecting optional id (NumberU64), )"
    R"(mandatory method (String), optional params (Object)."}})";

// Calls whose text does not convert: answered when their id reads; a notification and a
// response are dropped, the stream going on after them.
TEST_F(TcpServer, CallsThatDoNotConvertAreAnsweredWhereTheirIdReads)
{
    testing::internal::CaptureStdout();
    // The calls fail for different reasons: nesting of 600 levels, integers beyond 64 bits, a
    // number beyond a double, a negative id. Call 16 has a second "id" within its params, which
    // must not be taken for its own. Call 17 has an escaped quote and 600 braces inside a string,
    // which must not count as structure.
    ChildProcess client(run("malformed_calls", std::string(JsonClient) + R"(
def sendText(text):
    s.sendall(b"QuentaJson:%d:" % len(text) + text.encode() + b"\n")
head = '{"jsonrpc": "2.0", "method": "instanceRegistry_getList", '
calls = ['"params": {"deep": ' + "[" * 600 + "]" * 600 + '}, "id": 11',
         '"params": {"n": 18446744073709551616}, "id": 12',
         '"params": {"n": 1e400}, "id": 13',
         '"params": {"n": 123456789012345678901234567890}, "id": 14',
         '"params": {"instId": -1}, "id": 15',
         '"id": 16, "params": {"n": 1e400, "id": 99}',
         '"params": {"s": "x\\"}, ' + "{" * 600 + '", "n": 1e400}, "id": 17']
handshake(b"QuentaJson")
sendText(head + '"params": {"deep": ' + "[" * 600 + "]" * 600 + '}}')
sendText('{"jsonrpc": "2.0", "result": 1e400, "id": 18}')
sendText('{"jsonrpc": "2.0", "method": 5, "id": 19}')
for call in calls:
    sendText(head + call + "}")
for n in range(len(calls) + 1):
    print(json.dumps(receive()), flush=True)
register("tool.after")
)"));
    // The handshake's reply, which is not part of what is checked here.
    client.line();
    const std::string answer = R"({"jsonrpc": "2.0", "id": %d, )" + MalformedAnswer;
    // The answers come in the order of sending: 19 went out before the list of calls. The
    // notification has no id to answer to, and 18 is a response, so neither appears; an answer to
    // either would shift all the lines after it.
    for (int id : {19, 11, 12, 13, 14, 15, 16, 17}) {
        char expected[400];
        // The format is put together at run time from the common text, and %d takes the id.
        snprintf(expected, sizeof expected, answer.c_str(), id);
        EXPECT_EQ(client.line(), expected);
    }
    // A registration after all the malformed texts shows that each frame was consumed to its end.
    EXPECT_NE(client.line().find("\"instName\": \"tool.after\""), std::string::npos) << "and then served";
    EXPECT_EQ(client.finish(), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    // The limit is 512, so the 600 brackets of the first texts pass it; the parser gives up with a
    // log line instead of recursing further.
    EXPECT_NE(log.find("JSON text nested deeper than 512 arrays or objects"), std::string::npos) << log;
}

// The HTTP reply curl gets, headers and body.
std::string curlReply(uint16_t port, const std::string& options)
{
    // The option -i puts the headers into the output, and the time limit keeps a server that does
    // not answer from blocking the test.
    ChildProcess curl("curl -s -i --max-time 10 " + options + " http://127.0.0.1:" + std::to_string(port) + "/");
    std::string reply;
    for (std::string line = curl.line(); !line.empty(); line = curl.line())
        reply += line + "\n";
    return reply;
}

TEST_F(TcpServer, PostsThatCannotBeServedGetAnHttpAnswer)
{
    const std::string malformed = "HTTP/1.1 400 Bad Request (malformed JSON-RPC request)\r\n";
    // No id can be read from this text, so there is nobody to address an error to: the reply has
    // the status and an empty body.
    EXPECT_EQ(curlReply(port, "-d 'not json'"), malformed + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(curlReply(port, "-d '{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":{\"n\":1e400}}'"),
              malformed + "Content-Length: 0\r\n\r\n")
        << "a notification";
    // The same failure with a readable id: the status is still 400, but the body now carries the
    // JSON-RPC error for id 5.
    const std::string answered =
        curlReply(port, "-d '{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":{\"n\":1e400},\"id\":5}'");
    EXPECT_EQ(answered.substr(0, malformed.size()), malformed) << answered;
    EXPECT_NE(answered.find(R"({"jsonrpc":"2.0","id":5,"error":{"code":-177,"message":"Received malformatted)"),
              std::string::npos)
        << answered;
    const std::string missingLength = "HTTP/1.1 400 Bad Request (missing or invalid Content-Length)\r\n";
    // With this header curl sends the body in chunks and leaves Content-Length out, which the
    // server needs to find the end of the body.
    EXPECT_EQ(curlReply(port, "-H 'Transfer-Encoding: chunked' -d '{}'"), missingLength + "Content-Length: 0\r\n\r\n");

    // A connection goes on after a body that does not convert, and ends after a length
    // that does not read.
    RawClient client(port);
    // Exactly three bytes of body, as announced, so the server knows where the next request begins
    // although this one does not parse.
    client.send("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n{x:");
    EXPECT_EQ(client.readUntilContains("\r\n\r\n"), malformed + "Content-Length: 0\r\n\r\n");
    client.forget();
    // The body is valid JSON but an array, which is no call, so it gets the same answer.
    client.send("POST / HTTP/1.1\r\ncontent-length: 2\r\n\r\n[]");
    EXPECT_EQ(client.readUntilContains("\r\n\r\n"), malformed + "Content-Length: 0\r\n\r\n")
        << "the header's name in any case";
    client.forget();
    // "2x" must not be read as 2: the number has to fill the whole value.
    client.send("POST / HTTP/1.1\r\nContent-Length: 2x\r\n\r\n{}");
    EXPECT_EQ(client.readUntilContains("\r\n\r\n"), missingLength + "Content-Length: 0\r\n\r\n");
    // Without a usable length the server cannot tell the body from the next request, so the
    // connection cannot go on.
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(TcpServer, RequestInFlightToAClosedClientIsAnswered)
{
    ChildProcess client(run("closing_client", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.leaving")
print(json.dumps(receive()), flush=True)
s.close()
)"));
    client.line();
    // The client goes on to wait for a request, so it is connected and registered when the call
    // below is made.
    const uint64_t instId = instIdIn(client.line());
    ASSERT_GE(instId, 2u);
    QuentaInstance caller(&global, "test.caller");
    quenta::r0main::QuentaRequest request;
    startCall(request, "tool_ping", instId, "{}");
    // The call blocks until it is answered; the client reads the request and leaves, so it is the
    // server that has to produce an answer.
    const Answer answer = answerOf(request, caller.getNonThrowingAdapter().call(request));
    EXPECT_EQ(answer.code, quenta::r0main::E_not_connected);
    const uint64_t requestId = request.getRequestId();
    // The upper half of the id is the caller's instance id, by which the answer finds its way
    // back.
    EXPECT_EQ(requestId >> 32, caller.getInstId());
    char expected[160];
    snprintf(expected, sizeof expected,
             "Connection lost while waiting for a response (requestId=0x%llx, callerInstId=%llu)",
             static_cast<unsigned long long>(requestId), static_cast<unsigned long long>(caller.getInstId()));
    // The message repeats the id in hexadecimal and the caller in decimal, so that a lost call can
    // be found in a log.
    EXPECT_EQ(answer.text, expected);
    // The request did reach the client, so the error comes from the close and not from a failure
    // to send.
    EXPECT_NE(client.line().find("tool_ping"), std::string::npos);
    // The instance goes with the connection, not with the failed call, and may take a moment
    // longer.
    EXPECT_TRUE(eventually([&] { return global.getInstName(instId).empty(); }));
}

// A client's call and a local one are inside the same instance at once, on the events
// thread and on this one; the client's, which leaves first, is answered too.
TEST_F(TcpServer, TwoThreadsInsideOneInstanceAreEachAnswered)
{
    // Registered once its callback is there: the events thread sees it through the registry.
    QuentaInstance served(&global, "");
    // Atomic, as are the flag below and the shutdown counter further down: two threads use them
    // without a lock.
    std::atomic<int> entered{0};
    std::atomic<bool> firstLeft{false};
    served.registerEventCallback(
        "ec_probe",
        [&](uint64_t, const quenta::r0main::QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) {
            // The increment gives each thread a number of its own. The first waits until the
            // second is inside, the second until the first is leaving, so both are within the
            // instance at the same time and leave in the order they came.
            if (++entered == 1) {
                eventually([&] { return entered == 2; });
                firstLeft = true;
            } else {
                eventually([&] { return firstLeft.load(); });
            }
            return quenta::r0main::E_ok;
        },
        "Waits for the other caller.");
    // An instance with an empty name is not registered on construction; this call makes it visible
    // to the events thread, with its callback already in place.
    ASSERT_EQ(served.registerInstance("test.served", QuentaInstance::DEFAULT_FLAGS), quenta::r0main::E_ok);
    ChildProcess client(pythonCommand("probing_client", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
me = register("tool.prober")
send({"jsonrpc": "2.0", "method": "ec_probe", "id": (me << 32) | 1,
      "params": {"instId": int(sys.argv[2]), "esId": 0, "fields": {}, "time": 0, "sInstId": 0}})
s.settimeout(10)
try:
    print(json.dumps(receive()), flush=True)
except socket.timeout:
    print("no answer", flush=True)
)",
                                      std::to_string(port) + " " + std::to_string(served.getInstId())));
    client.line();
    client.line();
    // The client's call must be the first inside; if the local one began earlier, the roles would
    // be swapped.
    ASSERT_TRUE(eventually([&] { return entered == 1; }));
    QuentaInstance caller(&global, "test.caller");
    // Runs on this thread and enters as the second, which lets the waiting one go.
    EXPECT_EQ(callOf(caller, "ec_probe", served.getInstId(), "{esId:0,fields:{},time:0,sInstId:0}"),
              (Answer{quenta::r0main::E_ok, "null"}));
    // The client's answer must not get lost although another call was inside the instance when it
    // was finished.
    EXPECT_NE(client.line().find("\"result\": null"), std::string::npos);
}

TEST_F(TcpServer, PeerSpeaksOnlyForItsOwnInstances)
{
    // Lives in this process and was not registered over the connection, so the client must not act
    // in its name.
    QuentaInstance local(&global, "test.local");
    testing::internal::CaptureStdout();
    // The client tries three things with the other instance's id: a call with that id as the
    // caller, its removal, and a response to one of its calls. Between and after them its own id
    // must go on working.
    ChildProcess client(run("impostor", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
inst = register("tool.impostor")
local = int(sys.argv[2])
send({"jsonrpc": "2.0", "method": "instanceRegistry_getList", "params": {}, "id": (local << 32) | 9})
print(json.dumps(receive()), flush=True)
send({"jsonrpc": "2.0", "method": "instanceRegistry_unregisterInstance", "params": {"aInstId": local},
      "id": (inst << 32) | 1})
print(json.dumps(receive()), flush=True)
send({"jsonrpc": "2.0", "result": None, "id": (local << 32) | 77})
send({"jsonrpc": "2.0", "method": "instanceRegistry_unregisterInstance", "params": {"aInstId": inst},
      "id": (inst << 32) | 2})
print(json.dumps(receive()), flush=True)
)") + " " + std::to_string(local.getInstId()));
    // Handshake and registration are printed first; the answers of interest follow.
    client.line();
    client.line();
    const std::string foreignCaller = client.line();
    EXPECT_NE(foreignCaller.find("names no instance registered over this connection"), std::string::npos)
        << foreignCaller;
    const std::string foreignInstance = client.line();
    EXPECT_NE(foreignInstance.find("was not registered over this connection"), std::string::npos) << foreignInstance;
    // The forged response has no answer of its own, so the next line belongs to the request behind
    // it, which is allowed: a client may remove what it registered itself.
    const std::string own = client.line();
    EXPECT_NE(own.find("\"result\": null"), std::string::npos) << own;
    EXPECT_EQ(client.finish(), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    // The response is dropped with a log line, which is the only trace it leaves.
    EXPECT_NE(log.find("Dropping response with request id"), std::string::npos) << log;
    // The removal was not just answered with an error; it had no effect.
    EXPECT_EQ(global.getInstName(local.getInstId()), "test.local");
}

TEST_F(TcpServer, U64JsonFramesNotOfWholeWordsAreDropped)
{
    RawClient client(port);
    // Offers the binary format alone, so the server's answers are binary too.
    client.send("CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaU64Json\r\n\r\n");
    client.readUntilContains("\r\n\r\n");
    client.forget();
    // Holds the words that the frames point into, so it must live until they have been sent.
    quenta::r0main::QuentaU64JsonWriter words;
    quenta::r0main::convertJsonToU64Json(R"({"jsonrpc":"2.0","method":"instanceRegistry_registerInstance",)"
                                         R"("params":{"instName":"tool.raw"},"id":0})",
                                         words);
    // The head is followed by the size as four raw bytes in the machine's own order, then by the
    // words and a newline.
    const auto frame = [](const char* bytes, uint32_t size) {
        std::string framed = "QuentaU64Json:" + std::string(reinterpret_cast<const char*>(&size), 4);
        return framed + std::string(bytes, size) + "\n";
    };
    const char* bytes = reinterpret_cast<const char*>(words.getStart());
    // The frame counts bytes and the writer words of 8, hence the factor.
    const uint32_t size = uint32_t(words.size() * 8);
    testing::internal::CaptureStdout();
    // Cut short of a word, then short of the header's length, then whole.
    client.send(frame(bytes, size - 3) + frame(bytes, size - 8) + frame(bytes, size));
    // The three frames go out in one piece, and only the last is a request; once more than 40
    // bytes have come back, its answer has begun.
    const std::string reply = client.readUntil([](const std::string& data) { return data.size() > 40; });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.substr(0, 14), "QuentaU64Json:");
    // Size minus 3 is no multiple of 8. Size minus 8 is one, but it falls short of the length the
    // words themselves state, which gives the other message.
    EXPECT_NE(log.find("not a whole number of words"), std::string::npos) << log;
    EXPECT_NE(log.find("but only"), std::string::npos) << log;
}

TEST_F(TcpServer, RegistrationAsksForIntegersAsObjects)
{
    // The option is sent along with the registration and applies to the connection's later
    // answers; the script reads the id out of the registration's answer to build its next request.
    ChildProcess client(run("integer_objects", std::string(JsonClient) + R"(
handshake(b"QuentaJson")
send({"jsonrpc": "2.0", "method": "instanceRegistry_registerInstance",
      "params": {"instName": "tool.objects", "channelId": 99, "__sendIntegersAsObjects": True}, "id": 0})
inst = receive()["result"]["instId"]
send({"jsonrpc": "2.0", "method": "instanceRegistry_getList", "params": {}, "id": (inst << 32) | 1})
print(json.dumps(receive()["id"]), flush=True)
)"));
    client.line();
    // The request id passes 32 bits: it comes back as an integer object.
    EXPECT_NE(client.line().find("__QuentaU64H"), std::string::npos);
    EXPECT_EQ(client.finish(), 0);
}

TEST_F(TcpServer, ClientSideHandshake)
{
    // The logger, the socket and then the adapter are declared in this order, because each is used
    // by the next and must outlive it.
    quenta::r0main::QuentaLogger logger("test.client");
    quenta::impl::QuentaTcpSocket socket(&logger, 0);
    ASSERT_EQ(socket.create(), quenta::r0main::E_ok);
    // The handshake has a timeout of its own, which a blocking read would not respect.
    ASSERT_TRUE(socket.makeNonBlocking());
    ASSERT_EQ(socket.connect("127.0.0.1", port, 2000), quenta::r0main::E_ok);
    quenta::impl::QuentaRpcAdapterTcp adapter(&socket, nullptr, &global, quenta::impl::QuentaRpcAdapterTcp::ClientSide,
                                              logger, 0);
    std::string errorText;
    EXPECT_EQ(adapter.handshakeClient(errorText, 2000), quenta::r0main::E_ok) << errorText;
    EXPECT_EQ(adapter.getState(), quenta::impl::QuentaRpcAdapterTcp::Connected);
    EXPECT_EQ(adapter.getEffectiveSendingFormat(), 0u);
    // A handshake is possible only once: in the connected state it is refused without harm to
    // anything sent, and the old error text is replaced.
    EXPECT_EQ(adapter.handshakeClient(errorText, 2000), quenta::r0main::E_socket_error);
    EXPECT_EQ(errorText, "Not connected.");
}

TEST(TcpClientHandshake, SilentServerTimesOut)
{
    QuentaGlobalInstance global;
    quenta::r0main::QuentaLogger logger("test.client");
    quenta::impl::QuentaTcpSocket listener(&logger, 0);
    ASSERT_EQ(listener.create(), quenta::r0main::E_ok);
    // This range lies apart from the server's default ports, so the two do not get in each other's
    // way.
    ASSERT_EQ(listener.bindAndListen(7300, 7363, false), quenta::r0main::E_ok);
    quenta::impl::QuentaTcpSocket socket(&logger, 0);
    socket.create();
    socket.makeNonBlocking();
    // The listener does not accept, yet connecting succeeds because the kernel completes it; the
    // client then waits for a reply that does not come.
    ASSERT_EQ(socket.connect("localhost", listener.getLocalPort(), 2000), quenta::r0main::E_ok);
    quenta::impl::QuentaRpcAdapterTcp adapter(&socket, nullptr, &global, quenta::impl::QuentaRpcAdapterTcp::ClientSide,
                                              logger, 0);
    std::string errorText;
    EXPECT_EQ(adapter.handshakeClient(errorText, 200), quenta::r0main::E_timeout);
    EXPECT_EQ(errorText, "Timeout during handshake with server: No response for 200 ms.");
    // After the timeout the adapter is closed and not left half way through the handshake.
    EXPECT_EQ(adapter.getState(), quenta::impl::QuentaRpcAdapterTcp::Closed);
}

TEST(TcpServerSettings, VerboseOnlyRaisesTheLevel)
{
    // The default range, which another suite's case may hold on the host.
    HALVANE_OWN_LOOPBACK_NETWORK();
    setenv("QUENTA_TCP_SERVER_VERBOSE", "3", 1);
    QuentaGlobalInstance global;
    QuentaTcpServer server(&global);
    // Removed again before the start, so the level of 3 must have been read when the server was
    // constructed.
    unsetenv("QUENTA_TCP_SERVER_VERBOSE");
    testing::internal::CaptureStdout();
    // The parameters may come in any order, and a level of 1 does not lower the 3 from the
    // environment.
    server.startServer("verbose=1,tcpserver");
    EXPECT_EQ(server.getVerboseLevel(), 3u);
    server.stopServer();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("QuentaTcpServer::startServer(): started on port"),
              std::string::npos);
}

class Shutdown
{
public:
    // Only counts; it sends no response, as the test is interested in whether the request arrives.
    void impl_simulation_requestShutdown(QuentaReceivedRequest&) { ++requests; }
    std::atomic<int> requests{0};
};

TEST(TcpServerSocketFd, PeerCloseRequestsTheShutdown)
{
    QuentaGlobalInstance global;
    QuentaInstance engine(&global, "framework.SimulationEngine");
    // The first instance made after the global one gets id 1; the case stops here if that does not
    // hold.
    ASSERT_EQ(engine.getInstId(), 1u);
    Shutdown shutdown;
    engine.getFunctionDecoder().registerFunction(&shutdown, "simulation_requestShutdown",
                                                 &Shutdown::impl_simulation_requestShutdown, "{}", "Shutdown");
    int ends[2];
    // The two ends are connected from the beginning, so the server has nothing to listen for or
    // accept.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    QuentaTcpServer server(&global);
    // The result is -1 because there is no port to report. The unknown parameter "foo" does not
    // prevent the start here, unlike "porrt" with tcpserver. The server gets the first end, and
    // the test itself closes only the second.
    EXPECT_EQ(server.startServer("socketfd=" + std::to_string(ends[0]) + ",foo=1"), -1);
    const std::string connect = "CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaJson\r\n\r\n";
    ASSERT_EQ(::send(ends[1], connect.data(), connect.size(), 0), ssize_t(connect.size()));
    char reply[200];
    // Waits for the handshake's reply, so the close below hits an established connection and not
    // one still being set up.
    EXPECT_GT(::recv(ends[1], reply, sizeof reply, 0), 0);
    ::close(ends[1]);
    // When the peer of a socket handed over goes, the server asks the simulation to shut down, and
    // it does so exactly once.
    EXPECT_TRUE(eventually([&] { return shutdown.requests == 1; }));
}

}  // namespace
