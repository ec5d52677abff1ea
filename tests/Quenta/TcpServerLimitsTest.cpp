// What careless and hostile local clients cannot make the TCP server do: hold more
// connections than its cap, end it when descriptors run out, make it hold messages larger
// than allowed, hold up the other clients with one large answer, or leave an instance
// behind a registration that outlives its connection. Real clients on 127.0.0.1.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaTcpServer.h"
#include "ServingThreadProxy.h"
#include "TransportClients.h"

namespace {

using quenta::impl::QuentaTcpServer;
using namespace quenta::r0main;
using namespace quenta_test;

const char* const DramName = "component.board.dram";

// Offers only QuentaJson, so the frames that follow in both directions are text with a decimal
// length.
const std::string JsonHandshake = "CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaJson\r\n\r\n";

std::string jsonFrame(const std::string& text)
{
    // The length counts the text alone, without the closing newline: "{}" becomes
    // "QuentaJson:2:{}" and a newline.
    return "QuentaJson:" + std::to_string(text.size()) + ":" + text + "\n";
}

std::string registrationText(const std::string& name)
{
    // Request id 0 is used because a client has no instance id of its own yet to put into the
    // upper half.
    return R"({"jsonrpc":"2.0","method":"instanceRegistry_registerInstance","params":{"instName":")" + name +
           R"("},"id":0})";
}

// The "instId" of an answer in compact JSON, or 0.
uint64_t instIdOf(const std::string& text)
{
    const size_t at = text.find("\"instId\":");
    // The 9 skips the quoted key and its colon; stoull then stops at the first character that is
    // no digit.
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 9));
}

// An environment variable set for the life of the object.
class EnvironmentSetting
{
public:
    EnvironmentSetting(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    // The variable is removed, not set back to an earlier value.
    ~EnvironmentSetting() { unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
};

// A client past the debug server's own handshake.
bool handshakeDone(RawClient& client)
{
    client.send(JsonHandshake);
    // The status must stand at the very start of the reply, hence the comparison with 0 and not
    // with npos.
    const bool accepted = client.readUntilContains("\r\n\r\n").find("QuentaRpc/1.0 200 OK") == 0;
    // Drops the handshake's reply, so that later searches see only what came after it.
    client.forget();
    return accepted;
}

class TcpServerLimits : public ::testing::Test
{
protected:
    // Separate from the construction, so that a test can set variables or a proxy before the
    // server runs.
    void start() { port = uint16_t(server->startServer(serverOnFreshPorts())); }

    QuentaGlobalInstance global;
    // Declared after the global instance it points to, and so destroyed before it.
    std::unique_ptr<QuentaTcpServer> server = std::make_unique<QuentaTcpServer>(&global);
    uint16_t port = 0;
};

TEST_F(TcpServerLimits, ConnectionsBeyondTheCapAreRefusedUntilOneCloses)
{
    EnvironmentSetting cap("QUENTA_MAX_CONNECTIONS", "2");
    // The fixture's server was built before the variable was set; this one is built under the cap.
    server = std::make_unique<QuentaTcpServer>(&global);
    start();
    RawClient first(port), second(port);
    ASSERT_TRUE(handshakeDone(first));
    ASSERT_TRUE(handshakeDone(second));
    // The server writes its log to standard output, so the capture has to begin before the
    // connection that is refused.
    testing::internal::CaptureStdout();
    RawClient third(port);
    EXPECT_TRUE(third.waitForClose()) << "a third connection is closed at once";
    // The predicate accepts anything, so this yields what was received up to the close: no reply
    // is sent to a refused connection.
    EXPECT_EQ(third.readUntil([](const std::string&) { return true; }), "");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("refusing the connection from 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("QUENTA_MAX_CONNECTIONS"), std::string::npos) << log;
    first.close();
    // The server learns of the close in its own time, so this is tried again, with a new client
    // each time because a refused one is of no more use.
    EXPECT_TRUE(eventually([&] {
        RawClient next(port);
        return handshakeDone(next);
    })) << "the room of a closed connection is given to the next";
    second.send(jsonFrame(registrationText("tool.second")));
    // An id of at least 2 also proves that there was an answer, as instIdOf gives 0 without one.
    EXPECT_GE(instIdOf(second.readUntilContains("\"instId\":")), 2u) << "the connections within the cap are served on";
}

// Descriptors of /dev/null that take every one the process may still open, under a soft
// limit lowered for the purpose; both are given back at the end.
class DescriptorsUsedUp
{
public:
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        // At most 512 keeps the number of opens small where the process has a high limit. Only the
        // soft limit is changed, so it can be raised again afterwards.
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
        setrlimit(RLIMIT_NOFILE, &lowered);
        takeAll();
    }
    ~DescriptorsUsedUp()
    {
        // All descriptors are closed before the limit goes back, so the process leaves with what
        // it had.
        giveBack(taken_.size());
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    void takeAll()
    {
        // Ends at the first failed open, which is the sign that nothing is left. It can be called
        // again to take what was freed since.
        for (int fd = ::open("/dev/null", O_RDONLY); fd != -1; fd = ::open("/dev/null", O_RDONLY))
            taken_.push_back(fd);
    }
    void giveBack(size_t count)
    {
        // Stops early when fewer are held than asked for, so a count that is too large does no
        // harm.
        for (; count && !taken_.empty(); --count) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST_F(TcpServerLimits, RunningOutOfDescriptorsRefusesOnlyTheConnectionConcerned)
{
    start();
    {
        // The sanitizers' first look at a type needs a descriptor: it is had here, for a
        // refusal and for an error line.
        RawClient first(port);
        // The path is not '/', so the server answers with an error and closes: this is the refusal
        // to be gone through once beforehand.
        first.send("GET /x HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(first.waitForClose());
        RawClient second(port);
        ASSERT_TRUE(handshakeDone(second));
        // These seven bytes are no frame; the server skips them with a log line and still reads
        // the registration behind them.
        second.send("garbage");
        second.send(jsonFrame(registrationText("tool.warm")));
        ASSERT_GE(instIdOf(second.readUntilContains("\"instId\":")), 2u);
    }
    // Made while descriptors are left; it connects once none are.
    const int late = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(late, -1);
    testing::internal::CaptureStdout();
    {
        // Lives only in this block: its end gives the descriptors back before the log is read and
        // the last client connects.
        DescriptorsUsedUp used;
        // One for this client's socket, one for the server's side of it: then none is left
        // for the refusal of its handshake.
        used.giveBack(2);
        RawClient refused(port);
        ASSERT_TRUE(refused.isConnected());
        refused.send("GET /x HTTP/1.1\r\n\r\n");
        // The refusal must be sent in full although the process has no descriptor to spare while
        // it is written.
        EXPECT_EQ(refused.readUntilContains("\r\n\r\n"),
                  "HTTP/1.1 404 Not found (please always specify '/' as path)\r\n\r\n");
        EXPECT_TRUE(refused.waitForClose());
        // The server's side is closed already; with this one both descriptors of the connection
        // are free, and takeAll takes them again before the next connect.
        refused.close();
        used.takeAll();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Succeeds although the server cannot accept: the kernel completes a TCP connection in the
        // listen queue by itself.
        ASSERT_EQ(::connect(late, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        pollfd entry{late, POLLIN, 0};
        char byte = 0;
        // Waits at most five seconds for the server to act on the connection it had no descriptor
        // for.
        EXPECT_EQ(::poll(&entry, 1, 5000), 1);
        // A result of 0 is an orderly end of the stream, as opposed to -1 for an error.
        EXPECT_EQ(::recv(late, &byte, 1, 0), 0) << "the server could not take the connection and closed it";
    }
    ::close(late);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("refusing a connection: the process has no file descriptor left"), std::string::npos) << log;
    RawClient after(port);
    EXPECT_TRUE(handshakeDone(after)) << "the server goes on once descriptors are back";
}

TEST_F(TcpServerLimits, AMessageLargerThanAllowedClosesItsConnection)
{
    // Set after the server was built but before it starts, and it still applies to its
    // connections.
    EnvironmentSetting most("QUENTA_MAX_MESSAGE_SIZE", "4096");
    start();
    // The cases that announce 5000 bytes send one byte of the message or none, so it is the
    // announced length that is refused and not the amount received.
    const std::string tooLong = "message of 5000 bytes, more than the most allowed (4096, QUENTA_MAX_MESSAGE_SIZE)";
    const std::string endless = "an incomplete message is longer than the most allowed";
    // Beyond the most allowed and the room of a frame's head.
    const std::string endlessBytes(9000, 'x');
    // The U64 length is little-endian, 0x1388 = 5000, and the string is given its size of 18 (14
    // for the head, 4 for the length) because of the zeros in it. The WebSocket frame announces
    // 0x2710 = 10000 bytes and gets 9000, so it stays incomplete while growing past the limit.
    const struct
    {
        const char* what;
        // True where the bytes are a frame that needs a finished handshake; the others are
        // themselves the first thing a client sends.
        bool handshake;
        std::string bytes;
        const std::string& logged;
    } cases[] = {
        {"a QuentaJson length", true, "QuentaJson:5000:{", tooLong},
        {"a QuentaU64Json length", true, std::string("QuentaU64Json:\x88\x13\0\0", 18), tooLong},
        {"an HTTP Content-Length", false, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n{",
         tooLong},
        {"a handshake without end", false, "CONNECT / QuentaRpc/1.0\r\n" + endlessBytes, endless},
        {"a WebSocket frame without end", false,
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: QuentaJson\r\n\r\n" +
             std::string("\x81\x7E\x27\x10", 4) + endlessBytes,
         endless},
    };
    for (const auto& sent : cases) {
        // One capture for each case, so that a line logged for an earlier case cannot satisfy a
        // later one.
        testing::internal::CaptureStdout();
        RawClient client(port);
        if (sent.handshake) {
            ASSERT_TRUE(handshakeDone(client)) << sent.what;
        }
        client.send(sent.bytes);
        EXPECT_TRUE(client.waitForClose()) << sent.what;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(sent.logged), std::string::npos) << sent.what << ": " << log;
    }
}

TEST_F(TcpServerLimits, IncompleteMessagesOfAllConnectionsAreBounded)
{
    // Four whole messages at most, for all connections together.
    EnvironmentSetting most("QUENTA_MAX_MESSAGE_SIZE", "4096");
    // Built again so that the variable is there from the server's construction on.
    server = std::make_unique<QuentaTcpServer>(&global);
    start();
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::string> frames;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(handshakeDone(*clients.back()));
        std::string text = registrationText("tool.n" + std::to_string(i));
        // The last 9 characters close the params and give the id, so the padding lands inside
        // params. Its key and quotes take 13 characters, which brings each text to exactly 4000
        // bytes: a 70-byte text gets 3917 times 'p'.
        text.insert(text.size() - 9, R"(,"padding":")" + std::string(4000 - text.size() - 13, 'p') + "\"");
        frames.push_back(jsonFrame(text));
    }
    // Its answer comes after the server has taken what the others sent before.
    RawClient probe(port);
    ASSERT_TRUE(handshakeDone(probe));
    // Each call registers another name, since a name that is taken would be refused, and forgets
    // the previous answer, whose id would otherwise be found at once.
    const auto roundTrip = [&](size_t i) {
        probe.forget();
        probe.send(jsonFrame(registrationText("tool.probe" + std::to_string(i))));
        return instIdOf(probe.readUntilContains("\"instId\":")) >= 2;
    };
    testing::internal::CaptureStdout();
    // Each holds about 3.5 KB of a message of 4 KB: the fifth passes the bound.
    for (size_t i = 0; i < clients.size(); ++i) {
        // Four parts make 14000 bytes, within four messages of 4096 (16384); the fifth makes it
        // 17500. The round trip after each part fixes the order, so it is the last client that
        // goes over.
        clients[i]->send(frames[i].substr(0, 3500));
        EXPECT_TRUE(roundTrip(i));
    }
    // Awaited before the other four are completed, while their parts still count towards the
    // bound.
    const bool fifthClosed = clients[4]->waitForClose();
    std::vector<uint64_t> answered;
    for (size_t i = 0; i < 4; ++i) {
        // The remaining 517 bytes of the 4017-byte frame complete a message the server has kept
        // all along.
        clients[i]->send(frames[i].substr(3500));
        // The ids are collected here and compared after the capture has ended, so that a failure
        // is printed and not captured.
        answered.push_back(instIdOf(clients[i]->readUntilContains("\"instId\":")));
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fifthClosed) << log;
    for (size_t i = 0; i < answered.size(); ++i)
        EXPECT_GE(answered[i], 2u) << "client " << i;
    EXPECT_NE(log.find("the incomplete messages of all connections would pass their bound"), std::string::npos) << log;
}

// A memory of all ones: every word of an answer in JSON text takes its 20 digits.
struct OnesMemory
{
    QuentaErrorCode read(const MemorySpaceInfo&, uint64_t, uint64_t byteWidth, uint64_t count, const QuentaValueMap&,
                         MemoryReadResult& result)
    {
        // Rounds up to whole 64-bit words: 8 bytes times 524288 gives 524288 words, while 9 single
        // bytes would give 2.
        result.data.assign((byteWidth * count + 7) / 8, ~uint64_t(0));
        return E_ok;
    }
};

TEST_F(TcpServerLimits, ALargeAnswerHoldsUpNoOtherClient)
{
    // The answer is held back by its reader long before it is all sent.
    EnvironmentSetting sendLimit("QUENTA_TCP_SEND_BUFFER_LIMIT", "65536");
    OnesMemory ones;
    QuentaInstance dram(&global, DramName);
    QuentaInstanceMemory& memory = *dram.getBuilder()->getQuentaInstanceMemory();
    memory.setDefaultReadDelegate(QuentaInstanceMemory::ReadDelegate::bind(&ones, &OnesMemory::read));
    memory.addMemorySpace("ram");
    start();
    const std::string flag = ::testing::TempDir() + "/large_answer_read_now";
    // A file left by an earlier run would make the reader start at once, and nothing would be held
    // back.
    std::remove(flag.c_str());
    // 4 MiB of memory, about 11 MB of text, and a request behind it; the reader takes the
    // answers in only once told to.
    ChildProcess reader(pythonCommand("large_answer_reader", std::string(R"(
import json, os, socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect(("127.0.0.1", int(sys.argv[1])))
)") + JsonFraming + R"(
s.sendall(b"CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaJson\r\n\r\n")
while b"\r\n\r\n" not in rest:
    rest += s.recv(4096)
rest = rest.partition(b"\r\n\r\n")[2]
send({"jsonrpc": "2.0", "method": "instanceRegistry_registerInstance", "params": {"instName": "tool.reader"}, "id": 0})
inst = receive()["result"]["instId"]
send({"jsonrpc": "2.0", "method": "memory_read", "params": {"instId": int(sys.argv[2]), "spaceId": 0, "address": 0,
      "byteWidth": 8, "count": 524288}, "id": (inst << 32) | 1})
send({"jsonrpc": "2.0", "method": "instanceRegistry_getList", "params": {}, "id": (inst << 32) | 2})
print("asked", flush=True)
while not os.path.exists(sys.argv[3]):
    time.sleep(0.01)
while rest.count(b":") < 2:
    rest += s.recv(65536)
length, _, rest = rest[11:].partition(b":")
chunks, size = [rest], len(rest)
while size <= int(length):
    chunks.append(s.recv(1 << 20))
    size += len(chunks[-1])
    if not chunks[-1]:
        sys.exit("closed")
rest = b"".join(chunks)
data = json.loads(rest[:int(length)])["result"]["data"]
rest = rest[int(length) + 1:]
print(len(data), all(word == 18446744073709551615 for word in data), flush=True)
print(receive()["id"] & 0xFFFFFFFF, flush=True)
)",
                                     std::to_string(port) + " " + std::to_string(dram.getInstId()) + " " + flag));
    // Printed after both requests are sent and before anything more is received, so from here on
    // the large answer can pile up.
    ASSERT_EQ(reader.line(), "asked");
    ChildProcess other(pythonCommand("large_answer_other", std::string(JsonClient) + R"(
s.settimeout(5)
handshake(b"QuentaJson")
inst = register("tool.other")
send({"jsonrpc": "2.0", "method": "instanceRegistry_getList", "params": {}, "id": (inst << 32) | 1})
print(" ".join(i["instName"] for i in receive()["result"]), flush=True)
)",
                                    std::to_string(port)));
    // The first two lines are the handshake's reply and the registration; they are read only to
    // get past them.
    other.line();
    other.line();
    // Its socket times out after 5 seconds, so a server stuck on the large answer shows here as a
    // missing line. The reader is still listed: being slow does not cost it the connection.
    EXPECT_EQ(other.line(), std::string("framework.GlobalInstance ") + DramName + " tool.reader tool.other");
    EXPECT_EQ(other.finish(), 0);
    // The reader polls for this file and only then begins to empty its socket.
    std::ofstream(flag) << "now";
    // The script takes the length from behind the 11 characters of "QuentaJson:", reads that many
    // bytes and checks that each word is 18446744073709551615, so a lost or repeated piece would
    // be noticed.
    EXPECT_EQ(reader.line(), "524288 True") << "the whole answer arrives once its reader takes it";
    EXPECT_EQ(reader.line(), "2") << "a request sent behind it is answered after it";
    EXPECT_EQ(reader.finish(), 0);
    std::remove(flag.c_str());
}

// A function that holds the serving thread until released, as a long request does.
struct Gate
{
    // Guards the three flags below, which the serving thread and the test's thread both use.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    // Not set back once true, so a later gate_wait passes straight through.
    bool open = false;
    bool noted = false;
    // Must be set before the first call arrives, because the answers are sent through this
    // instance's interface.
    QuentaInstance* instance = nullptr;

    void impl_gate_wait(QuentaReceivedRequest& request)
    {
        // The wait gives the mutex up while it blocks, which lets the test ask hasEntered and call
        // release in the meantime.
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // The predicate covers a release that came before the wait began, and wake-ups without
        // cause.
        changed.wait(lock, [this] { return open; });
        request.generateOkNullResponse();
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    void impl_gate_note(QuentaReceivedRequest& request)
    {
        {
            // The inner block ends the lock before the answer is sent, so whoever has received the
            // answer finds the flag set.
            std::lock_guard<std::mutex> lock(mutex);
            noted = true;
        }
        request.generateOkNullResponse();
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    bool hasNoted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return noted;
    }
    bool hasEntered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Opens the gate, ends the server and takes the proxy back, in that order, before the proxy
// and the gate go.
struct GateUninstalled
{
    Gate& gate;
    std::unique_ptr<QuentaTcpServer>& server;
    QuentaGlobalInstance& global;
    ~GateUninstalled()
    {
        // Comes first because a request still held would keep the serving thread busy while the
        // server is ended. Where the test has opened the gate already, this changes nothing.
        gate.release();
        // Connections end while the proxy is still installed, so requests on their way have
        // somewhere to go.
        server.reset();
        global.setQuentaProxyInterface(nullptr);
    }
};

TEST_F(TcpServerLimits, ARegistrationThatOutlivesItsConnectionLeavesNoInstance)
{
    // Declared before the gate and the instances, so it is destroyed after all of them.
    ServingThreadProxy proxy;
    // Installed before the server starts, so that requests from clients run on the serving thread
    // and the server's own thread stays free while one is held.
    global.setQuentaProxyInterface(&proxy);
    Gate gate;
    QuentaInstance gated(&global, "test.gate");
    QuentaInstance asking(&global, "test.asking");
    gate.instance = &gated;
    gated.getFunctionDecoder().registerFunction(&gate, "gate_wait", &Gate::impl_gate_wait, "{}", "Gate");
    // Before the proxy goes, also when the test ends early.
    const GateUninstalled uninstalled{gate, server, global};
    start();

    RawClient holder(port);
    ASSERT_TRUE(handshakeDone(holder));
    holder.send(jsonFrame(registrationText("tool.holder")));
    const uint64_t holderId = instIdOf(holder.readUntilContains("\"instId\":"));
    ASSERT_GE(holderId, 2u);
    // The upper 32 bits of a request id name the calling instance and the lower ones number the
    // call: holder 5 gives 5 * 4294967296 + 1 = 21474836481.
    holder.send(jsonFrame(R"({"jsonrpc":"2.0","method":"gate_wait","params":{"instId":)" +
                          std::to_string(gated.getInstId()) + R"(},"id":)" + std::to_string(holderId << 32 | 1) + "}"));
    // Until the gate is entered, the registration below could still be served first and would not
    // outlive anything.
    ASSERT_TRUE(eventually([&] { return gate.hasEntered(); }));
    {
        // Its registration waits behind the held request; it leaves before the answer.
        RawClient leaving(port);
        // Handshakes get through although the serving thread is blocked; only requests queue up
        // behind it.
        ASSERT_TRUE(handshakeDone(leaving));
        leaving.send(jsonFrame(registrationText("tool.leaving")));
    }
    // Connected once the server has seen the other one go.
    RawClient next(port);
    ASSERT_TRUE(handshakeDone(next));
    gate.release();
    // The registration may run only now, after its client has gone, so the name can be known for a
    // moment; the test waits for it to vanish.
    EXPECT_TRUE(eventually([&] {
        return callOf(asking, "instanceRegistry_getInstanceInfoByName", 0, "{instName:'tool.leaving'}").code ==
               E_unknown_instance_name;
    })) << "the instance went with its connection";
    next.send(jsonFrame(registrationText("tool.next")));
    // This client connected after the other left, and the late answer for the other must not be
    // delivered to it.
    const std::string received = next.readUntilContains("\"instId\":");
    EXPECT_EQ(received.find("tool.leaving"), std::string::npos) << received;
    EXPECT_NE(received.find("tool.next"), std::string::npos) << received;
}

// A memory of zeros that notes, for each part of a read it is asked for, whether the
// gate had been noted before.
struct PartsMemory
{
    Gate* gate = nullptr;
    // One entry for each call of read, so its size tells in how many parts a read was done.
    std::vector<bool> notedBefore;

    QuentaErrorCode read(const MemorySpaceInfo&, uint64_t, uint64_t byteWidth, uint64_t count, const QuentaValueMap&,
                         MemoryReadResult& result)
    {
        // Asked before the data is made, so the entry shows what had been served when this part
        // began.
        notedBefore.push_back(gate->hasNoted());
        result.data.assign((byteWidth * count + 7) / 8, 0);
        return E_ok;
    }
};

TEST_F(TcpServerLimits, ALargeReadServesTheRequestsWaitingBehindItBetweenItsParts)
{
    ServingThreadProxy proxy;
    global.setQuentaProxyInterface(&proxy);
    Gate gate;
    QuentaInstance gated(&global, "test.gate");
    QuentaInstance asking(&global, "test.asking");
    gate.instance = &gated;
    gated.getFunctionDecoder().registerFunction(&gate, "gate_wait", &Gate::impl_gate_wait, "{}", "Gate");
    gated.getFunctionDecoder().registerFunction(&gate, "gate_note", &Gate::impl_gate_note, "{}", "Gate");
    PartsMemory parts;
    parts.gate = &gate;
    QuentaInstance dram(&global, DramName);
    QuentaInstanceMemory& memory = *dram.getBuilder()->getQuentaInstanceMemory();
    memory.setDefaultReadDelegate(QuentaInstanceMemory::ReadDelegate::bind(&parts, &PartsMemory::read));
    memory.addMemorySpace("ram");
    const GateUninstalled uninstalled{gate, server, global};
    start();
    RawClient reader(port), other(port);
    uint64_t ids[2] = {};
    RawClient* clients[2] = {&reader, &other};
    // Both clients register before the gate closes, as a registration would otherwise wait behind
    // it too.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(handshakeDone(*clients[i]));
        clients[i]->send(jsonFrame(registrationText("tool.c" + std::to_string(i))));
        ids[i] = instIdOf(clients[i]->readUntilContains("\"instId\":"));
        ASSERT_GE(ids[i], 2u);
        // The registration's answer contains "result" as well and would satisfy the search made
        // later.
        clients[i]->forget();
    }
    // The read waits behind a held request, the other's call behind the read.
    notify(asking, "gate_wait", gated.getInstId());
    ASSERT_TRUE(eventually([&] { return gate.hasEntered(); }));
    reader.send(jsonFrame(R"({"jsonrpc":"2.0","method":"memory_read","params":{"instId":)" +
                          std::to_string(dram.getInstId()) +
                          R"(,"spaceId":0,"address":0,"byteWidth":8,"count":655360},"id":)" +
                          std::to_string(ids[0] << 32 | 1) + "}"));
    // The held request is being served and no longer counts as queued, so 1 means that the read
    // has arrived. Waiting for it before the next send fixes the order of the two.
    ASSERT_TRUE(eventually([&] { return proxy.queued() == 1; }));
    other.send(jsonFrame(R"({"jsonrpc":"2.0","method":"gate_note","params":{"instId":)" +
                         std::to_string(gated.getInstId()) + R"(},"id":)" + std::to_string(ids[1] << 32 | 1) + "}"));
    ASSERT_TRUE(eventually([&] { return proxy.queued() == 2; }));
    gate.release();
    EXPECT_NE(other.readUntilContains("\"result\"").find("\"result\":null"), std::string::npos);
    // A frame ends in a brace and a newline; the minimum size keeps a short error answer from
    // passing for the data.
    const std::string answer = reader.readUntil([](const std::string& text) {
        return text.size() > 1000 && text.compare(text.size() - 2, 2, "}\n") == 0;
    });
    EXPECT_EQ(answer.substr(0, 11), "QuentaJson:");
    // 655360 words of 8 bytes are 5 MiB. A read in one piece would give a single false, and one
    // that let nobody in between would give false twice.
    EXPECT_EQ(parts.notedBefore, (std::vector<bool>{false, true})) << "5 MiB are read in two parts, the call between";
}

}  // namespace
