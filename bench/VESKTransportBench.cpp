// Round trips of one frame between a client and the remote debug server's receive thread
// over loopback (the thread echoes each message back through its send), against a bare
// loopback echo of the same frames by a thread with blocking sockets. The ratio of the
// two rates is what the receive thread's wait set, lock and framing cost.

#include <benchmark/benchmark.h>

#include <thread>

#include "DebugServer/ReceiverRig.h"

namespace {

using vesk_test::RawClient;

std::string frameOf(std::size_t payload)
{
    std::string frame(4 + payload, 'p');
    const uint32_t length = static_cast<uint32_t>(payload);
    std::memcpy(&frame[0], &length, sizeof length);
    return frame;
}

void roundTrips(benchmark::State& state, RawClient& client)
{
    const std::string frame = frameOf(static_cast<std::size_t>(state.range(0)));
    std::string reply(frame.size(), '\0');
    for (auto _ : state) {
        if (!client.write(frame) || client.readInto(&reply[0], reply.size()) != reply.size()) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()) * 2);
}

// A receive thread that sends every message straight back on its channel.
class EchoingReceiver : public vadedi::IReceiveMessageCB
{
public:
    EchoingReceiver()
    {
        receiver_.initialize(vadedi::TCPIPConnection::createListener("127.0.0.1", 0, 0));
        receiver_.setMessageCB(this);
        receiver_.start();
        receiver_.enable();
    }
    ~EchoingReceiver() override { receiver_.stop(); }
    int port() const { return receiver_.getListenPort(); }

    void receivedMessage(vadedi::ChannelInfo* channel, const vadedi::DataBlock& message) override
    {
        receiver_.send(message, channel);
    }

private:
    vadedi::IPCReceiver receiver_;
};

void BM_ReceiveThreadRoundTrip(benchmark::State& state)
{
    EchoingReceiver receiver;
    RawClient client(receiver.port());
    client.readConnectCheck();
    roundTrips(state, client);
}

// Echoes whole frames on one accepted connection until the client leaves.
class BareEcho
{
public:
    BareEcho() : listener_(vadedi::TCPIPConnection::createListener("127.0.0.1", 0, 0))
    {
        thread_ = std::thread([this] {
            const int peer = accept(listener_->socket(), nullptr, nullptr);
            const int on = 1;
            setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::vector<char> buffer;
            for (;;) {
                uint32_t length;
                if (!readAll(peer, &length, sizeof length))
                    break;
                buffer.resize(sizeof length + length);
                std::memcpy(buffer.data(), &length, sizeof length);
                if (!readAll(peer, buffer.data() + sizeof length, length) ||
                    ::send(peer, buffer.data(), buffer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(buffer.size()))
                    break;
            }
            ::close(peer);
        });
    }
    ~BareEcho() { thread_.join(); }
    int port() const { return listener_->port(); }

private:
    static bool readAll(int socket, void* bytes, std::size_t count)
    {
        char* at = static_cast<char*>(bytes);
        while (count > 0) {
            const ssize_t got = recv(socket, at, count, 0);
            if (got <= 0)
                return false;
            at += got;
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

    std::unique_ptr<vadedi::TCPIPConnection> listener_;
    std::thread thread_;
};

void BM_BareLoopbackEcho(benchmark::State& state)
{
    BareEcho echo;
    RawClient client(echo.port());
    roundTrips(state, client);
    client.close();
}

}  // namespace

BENCHMARK(BM_ReceiveThreadRoundTrip)->Arg(16)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_BareLoopbackEcho)->Arg(16)->Arg(64 * 1024)->UseRealTime();
