// Several clients of the debug server at once, each over its own socket pair, through the
// server side of the transport (handshake, receive, dispatch) as the TCP server serves
// its connections, on a router with a component instance over a small debug target. After
// every step each connection gets one pass, as the events thread gives it; what the
// server sends is read at once. When every client has gone, no instance of theirs is left.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionScript.h"
#include "FuzzChecks.h"
#include "Quenta/Adapter/VESKQuentaAdapter.h"
#include "Quenta/QuentaCppAdapter.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"
#include "support/FakeDebugTarget.h"

namespace halvane_fuzz {

namespace {

using quenta::impl::QuentaRpcAdapterTcp;
using quenta::impl::QuentaTcpSocket;
using quenta::impl::QuentaTcpSocketSet;
using quenta::r0main::InstanceInfo;
using quenta::r0main::QuentaGlobalInstance;
using quenta::r0main::QuentaInstance;
using quenta::r0main::QuentaLogger;

const char* const greetings[] = {
    "CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaU64Json\r\n\r\n",
    "CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaJson\r\n\r\n",
    "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
    "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Protocol: QuentaU64Json\r\n\r\n",
    "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Protocol: QuentaJson\r\n\r\n",
};
constexpr unsigned kGreetings = sizeof greetings / sizeof greetings[0];

// One client: its end of the pair, and the server's socket and adapter for the other.
struct Client
{
    int peer = -1;
    std::unique_ptr<QuentaTcpSocket> socket;
    std::unique_ptr<QuentaRpcAdapterTcp> adapter;
};

class Server
{
public:
    Server() : logger_("fuzz.QuentaServer"), sockets_(logger_, 0)
    {
        target_.addSpace(0, "memory", true);
        target_.addSpace(1, "registers");
        component_ = std::make_unique<fab::VESKQuentaAdapter>(&core_, &target_, nullptr, nullptr);
    }
    ~Server()
    {
        for (Client& client : clients_)
            drop(client);
    }

    void run(const ClientStep& step)
    {
        Client& client = clients_[step.connection];
        if (step.action == ClientStep::Close) {
            if (client.peer >= 0)
                ::close(client.peer);
            client.peer = -1;
        } else if (step.action == ClientStep::Open) {
            drop(client);
            open(client);
            if (step.greeting < kGreetings)
                write(client, greetings[step.greeting]);
        } else {
            if (!client.adapter)
                open(client);
            write(client, step.bytes);
        }
        pass();
    }

    // Every client gone: closed, served once more, and removed.
    void finish()
    {
        for (Client& client : clients_) {
            if (client.peer >= 0)
                ::close(client.peer);
            client.peer = -1;
        }
        pass();
        for (Client& client : clients_)
            drop(client);
    }

    std::vector<std::string> instanceNames()
    {
        std::vector<InstanceInfo> instances;
        observer_.getNonThrowingAdapter().instanceRegistry_getList(instances, "", false);
        std::vector<std::string> names;
        for (const InstanceInfo& info : instances)
            names.push_back(info.instName);
        return names;
    }

private:
    void open(Client& client)
    {
        int ends[2];
        require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
        client.peer = ends[1];
        client.socket = std::make_unique<QuentaTcpSocket>(&logger_, 0);
        client.socket->adopt(ends[0]);
        sockets_.addSocket(client.socket.get());
        client.adapter = std::make_unique<QuentaRpcAdapterTcp>(client.socket.get(), &sockets_, &router_,
                                                               QuentaRpcAdapterTcp::ServerSide, logger_, 0);
    }

    void drop(Client& client)
    {
        if (client.adapter) {
            client.adapter->cancelInFlightRequests();
            client.adapter.reset();
        }
        if (client.socket) {
            sockets_.removeSocket(client.socket.get());
            client.socket.reset();
        }
        if (client.peer >= 0)
            ::close(client.peer);
        client.peer = -1;
    }

    // Writes everything, serving all connections meanwhile so that no side blocks.
    void write(Client& client, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size() && client.peer >= 0 && client.socket->isConnected();) {
            const ssize_t n =
                ::send(client.peer, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            pass();
        }
    }

    // One step of every connection, as the server's events thread takes them; closed ones
    // are removed.
    void pass()
    {
        for (Client& client : clients_) {
            if (!client.adapter)
                continue;
            client.adapter->processEventsServer();
            if (client.socket->isConnected())
                client.socket->sendPendingData();
            else
                drop(client);
        }
        for (Client& client : clients_)
            drain(client);
    }

    static void drain(Client& client)
    {
        char chunk[65536];
        while (client.peer >= 0 && ::recv(client.peer, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
        }
    }

    QuentaLogger logger_;
    QuentaGlobalInstance router_;
    QuentaInstance observer_{&router_, "fuzz.observer"};
    QuentaInstance core_{&router_, "component.core"};
    halvane_test::FakeDebugTarget target_;
    std::unique_ptr<fab::VESKQuentaAdapter> component_;
    QuentaTcpSocketSet sockets_;
    Client clients_[kScriptConnections];
};

}  // namespace

void checkQuentaServer(const uint8_t* data, size_t size)
{
    Server server;
    const std::vector<std::string> before = server.instanceNames();
    for (const ClientStep& step : clientScript(data, size))
        server.run(step);
    server.finish();
    require(server.instanceNames() == before, "instances of clients outlive their connections");
}

}  // namespace halvane_fuzz
