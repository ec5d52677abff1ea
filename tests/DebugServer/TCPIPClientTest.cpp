// The debugger's side of the transport against real servers on loopback: a receive
// thread, and listeners of the test's own that answer with the bytes a case gives.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DebugServer/ipccommon.h"
#include "ReceiverRig.h"
#include "WireBytes.h"

using namespace vadedi;
using namespace vesk_test;

namespace {

// A listener on the first free port from `firstPort` on that answers each of the next
// `clients` connections with `answer`, then closes it; with `reset`, abortively, so that
// the client's next receive fails with ECONNRESET.
class AnsweringListener
{
public:
    AnsweringListener(std::string answer, int clients, int firstPort = 0, bool reset = false)
        : listener_(TCPIPConnection::createListener("127.0.0.1", firstPort, firstPort ? firstPort + 100 : 0))
    {
        if (!listener_)
            throw std::runtime_error("no listener");
        thread_ = std::thread([this, answer, clients, reset] {
            for (int served = 0; served < clients; ++served) {
                pollfd waiting{listener_->socket(), POLLIN, 0};
                if (poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0)
                    return;
                std::unique_ptr<TCPIPConnection> client = listener_->acceptConnection();
                if (!client)
                    continue;
                ::send(client->socket(), answer.data(), answer.size(), MSG_NOSIGNAL);
                const linger abortive{1, 0};
                if (reset)
                    setsockopt(client->socket(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            }
        });
    }
    ~AnsweringListener() { thread_.join(); }
    int port() const { return listener_->port(); }

private:
    std::unique_ptr<TCPIPConnection> listener_;
    std::thread thread_;
};

std::string connectCheck(uint32_t constant, uint32_t id)
{
    return WireBytes().u32(8).u32(constant).u32(id).str();
}

TEST(TCPIPClient, ConnectLearnsTheChannelIdAndFramesGoBothWays)
{
    ReceiverRig rig(true);
    TCPIPConnection client;
    ASSERT_TRUE(client.connect("localhost", rig.port()));
    ASSERT_TRUE(rig.waitFor([](auto&, auto& added, auto&) { return added.size() == 1; }));
    EXPECT_GT(client.channelId(), 0u);
    EXPECT_EQ(client.port(), rig.port());

    char ping[] = "ping";
    ASSERT_TRUE(client.send(DataBlock(ping, 4, true)));
    DataBlock echoed;
    ASSERT_TRUE(client.receiveWithTimeout(echoed, 10000));
    EXPECT_EQ(std::string(echoed.data(), echoed.size()), "ping");
}

TEST(TCPIPClient, ConnectRefusesAServerWhoseCheckIsNotTheConstant)
{
    const struct
    {
        const char* what;
        std::string answer;
    } cases[] = {
        {"length 4", WireBytes().u32(4).u32(g_magicNumber).str()},
        {"length 12", WireBytes().u32(12).u32(g_magicNumber).u32(1).u32(0).str()},
        {"another constant", connectCheck(0x12345678, 1)},
        {"the refusal", connectCheck(g_magicNumber + 1, 1)},
        {"closed at once", ""},
    };
    for (const auto& each : cases) {
        const AnsweringListener server(each.answer, 1);
        TCPIPConnection client;
        EXPECT_FALSE(client.connect("127.0.0.1", server.port())) << each.what;
        EXPECT_LT(client.socket(), 0) << each.what;
        EXPECT_EQ(client.channelId(), 0u) << each.what;
    }
}

// The transport log at `level` for one scope, both streams captured.
class CapturedLog
{
public:
    explicit CapturedLog(int level)
    {
        initLogging(level);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~CapturedLog()
    {
        if (!taken_)
            take();
    }
    void take()
    {
        traces = testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
        initLogging(0);
        taken_ = true;
    }

    std::string traces;
    std::string errors;

private:
    bool taken_ = false;
};

TEST(TCPIPClient, TheConnectCheckIsTracedAndTheScanTellsNoFailedReceive)
{
    const struct
    {
        const char* what;
        std::string answer;
        bool reset;
        bool scan;
        const char* received;  // the trace of the length word, or none
        const char* error;     // in the error lines, or none at all
    } cases[] = {
        {"a server, scanned", connectCheck(g_magicNumber, 5), false, true, "Received size 8", nullptr},
        {"a frame of 12, connected", WireBytes().u32(12).u32(g_magicNumber).u32(1).u32(0).str(), false, false,
         "Received size 12", "Handshake failed: Server: 127.0.0.1"},
        {"a peer that resets, connected", "", true, false, nullptr,
         "server:VESKComm: recv on connection failed, 104, errno = 104\n"},
        {"a peer that resets, scanned", "", true, true, nullptr, nullptr},
        {"an answer of another protocol, scanned", "HTTP/1.0 400 Bad Request\r\n\r\n", false, true, nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AnsweringListener peer(c.answer, 1, 0, c.reset);
        CapturedLog log(2);
        std::vector<TCPIPConnection> found;
        if (c.scan)
            EXPECT_TRUE(TCPIPConnection::getAvailableConnections("127.0.0.1", peer.port(), peer.port(), found));
        else
            EXPECT_FALSE(TCPIPConnection().connect("127.0.0.1", peer.port()));
        log.take();
        EXPECT_NE(log.traces.find("server:VESKComm: isValid " + std::to_string(peer.port()) + "\n"),
                  std::string::npos)
            << log.traces;
        if (c.received)
            EXPECT_NE(log.traces.find(std::string("server:VESKComm: ") + c.received + "\n"), std::string::npos)
                << log.traces;
        else
            EXPECT_EQ(log.traces.find("Received size"), std::string::npos) << log.traces;
        if (c.error)
            EXPECT_NE(log.errors.find(c.error), std::string::npos) << log.errors;
        else
            EXPECT_EQ(log.errors, "");
        EXPECT_EQ(found.size(), c.scan && c.received ? 1u : 0u);
    }
}

// Once a scanned server passed the connect check it is one of ours: what goes wrong on it
// later is reported as on any connection.
TEST(TCPIPClient, AServerFoundByTheScanReportsItsLaterFailedReceives)
{
    const struct
    {
        const char* what;
        bool reset;  // else a frame over the limit
        const char* error;
    } cases[] = {
        {"a frame over the limit", false, "Frame of 67108865 bytes is over the limit, closing channel id = 5, errno = "},
        {"a peer that resets", true, "recv on connection failed, 104, errno = 104\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
        ASSERT_NE(listener, nullptr);
        const int port = listener->port();
        std::vector<TCPIPConnection> found;
        auto scan = std::async(std::launch::async, [&found, port] {
            return TCPIPConnection::getAvailableConnections("127.0.0.1", port, port, found);
        });
        std::unique_ptr<TCPIPConnection> server = listener->acceptConnection();
        ASSERT_NE(server, nullptr);
        const std::string check = connectCheck(g_magicNumber, 5);
        ASSERT_EQ(::send(server->socket(), check.data(), check.size(), MSG_NOSIGNAL), static_cast<ssize_t>(check.size()));
        ASSERT_TRUE(scan.get());
        ASSERT_EQ(found.size(), 1u);

        if (c.reset) {
            const linger abortive{1, 0};
            setsockopt(server->socket(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            server.reset();
        } else {
            const std::string length = WireBytes().u32(kMaxFrameLength + 1).str();
            ASSERT_EQ(::send(server->socket(), length.data(), length.size(), MSG_NOSIGNAL), 4);
        }
        CapturedLog log(1);
        DataBlock block;
        EXPECT_FALSE(found[0].receiveWithTimeout(block, 10000));
        log.take();
        EXPECT_NE(log.errors.find(c.error), std::string::npos) << log.errors;
    }
}

TEST(TCPIPClient, NothingListeningFailsTheConnectAndTheProbe)
{
    int port = 0;
    {
        const auto closed = TCPIPConnection::createListener("127.0.0.1", 0, 0);
        ASSERT_NE(closed, nullptr);
        port = closed->port();
    }
    TCPIPConnection client;
    EXPECT_FALSE(client.ping("127.0.0.1", port));
    EXPECT_FALSE(client.connect("127.0.0.1", port));
    EXPECT_LT(client.socket(), 0);

    const AnsweringListener silent("", 1);
    EXPECT_TRUE(client.ping("127.0.0.1", silent.port()));
}

TEST(TCPIPClient, AFrameCutShortByTheTimeOutIsContinuedByTheNextReceive)
{
    const std::string frame = WireBytes::frame("whole at last");
    auto listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    ASSERT_NE(listener, nullptr);
    TCPIPConnection client;
    auto connected = std::async(std::launch::async, [&] { return client.connect("127.0.0.1", listener->port()); });
    std::unique_ptr<TCPIPConnection> server = listener->acceptConnection();
    ASSERT_NE(server, nullptr);
    const std::string first = connectCheck(g_magicNumber, 7) + frame.substr(0, 6);
    ASSERT_EQ(::send(server->socket(), first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(connected.get());
    EXPECT_EQ(client.channelId(), 7u);

    DataBlock block;
    EXPECT_FALSE(client.receiveWithTimeout(block, 20));
    const std::string rest = frame.substr(6);
    ASSERT_EQ(::send(server->socket(), rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    ASSERT_TRUE(client.receiveWithTimeout(block, 10000));
    EXPECT_EQ(std::string(block.data(), block.size()), "whole at last");

    server.reset();
    EXPECT_FALSE(client.receiveWithTimeout(block, 10000));
}

TEST(TCPIPClient, ThePortScanFindsTheServersOfTheRangeAndPassesOverTheRest)
{
    // A server, a listener that is not one, a server: on ports in this order, with free
    // ports between them perhaps.
    IPCReceiver first;
    ASSERT_TRUE(first.initialize(TCPIPConnection::createListener("127.0.0.1", 0, 0)));
    const AnsweringListener other("HTTP/1.0 400 Bad Request\r\n\r\n", 2, first.getListenPort() + 1);
    IPCReceiver second;
    ASSERT_TRUE(second.initialize(TCPIPConnection::createListener("127.0.0.1", other.port() + 1, other.port() + 100)));
    for (IPCReceiver* server : {&first, &second}) {
        server->start();
        server->enable();
    }

    for (const char* host : {"localhost", "127.0.0.1"}) {
        std::vector<TCPIPConnection> found;
        const int from = first.getListenPort(), to = second.getListenPort();
        ASSERT_TRUE(TCPIPConnection::getAvailableConnections(host, from, to, found)) << host;
        ASSERT_EQ(found.size(), 2u) << host;
        EXPECT_EQ(found[0].port(), first.getListenPort()) << host;
        EXPECT_EQ(found[1].port(), second.getListenPort()) << host;
        for (const TCPIPConnection& server : found) {
            EXPECT_GT(server.channelId(), 0u) << host;
            EXPECT_GE(server.socket(), 0) << host;
        }
    }
    std::vector<TCPIPConnection> none;
    EXPECT_TRUE(TCPIPConnection::getAvailableConnections("localhost", 7000, 6999, none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
