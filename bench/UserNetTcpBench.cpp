// TCP through the user-mode stack. Transfers of 64 MiB each way between a host client on
// loopback and a guest socat on tap0 (a TAP bridge joined to a user-mode bridge through the
// forward 18022=5000 / 18023=5001, in a network namespace of the benchmark's own), with the
// default options and with tcp.dack=off,tcp.recv_limit=256k, against the same transfer over
// plain loopback TCP. Also the stack's connection set-up and one pass of the host side's
// loop with 200 idle connections, on the stack driven directly.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <thread>

#include "networking/LoopbackSockets.h"
#include "networking/UserNetRelay.h"
#include "networking/UserNetTcpFrames.h"
#include "networking/UserStackRig.h"

namespace {

using namespace userstack_test;

constexpr size_t transferBytes = 64u << 20;

// Writes `count` bytes; true when all went.
bool sendAll(int descriptor, size_t count)
{
    static char const chunk[65536] = {};
    while (count > 0) {
        ssize_t n = ::send(descriptor, chunk, std::min(count, sizeof chunk), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        count -= size_t(n);
    }
    shutdown(descriptor, SHUT_WR);
    return true;
}

// Reads to the end; the bytes read.
size_t drain(int descriptor)
{
    static char buffer[65536];
    size_t total = 0;
    ssize_t n;
    while ((n = recv(descriptor, buffer, sizeof buffer, 0)) > 0)
        total += size_t(n);
    return total;
}

// 0: host to guest; 1: guest to host.
void BM_PlainLoopbackTcp(benchmark::State& state)
{
    unsigned port = 0;
    int listener = listenOnLoopback(port, 256);
    bool towardClient = state.range(0) == 1;
    for (auto _ : state) {
        std::thread server([&] {
            int peer = accept(listener, nullptr, nullptr);
            if (towardClient)
                sendAll(peer, transferBytes);
            else
                drain(peer);
            close(peer);
        });
        int client = connectToLoopback(port);
        if (towardClient)
            drain(client);
        else
            sendAll(client, transferBytes);
        server.join();
        close(client);
    }
    close(listener);
    state.SetBytesProcessed(int64_t(state.iterations() * transferBytes));
}
BENCHMARK(BM_PlainLoopbackTcp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0) 0: host to guest, 1: guest to host; range(1) 0: default options, 1: no delayed
// acknowledgement and a 256 KiB burst limit.
void BM_UserNetTcpThroughRelay(benchmark::State& state)
{
    bool towardHost = state.range(0) == 1;
    std::string options = state.range(1) == 1 ? "tcp.dack=off,tcp.recv_limit=256k" : "";
    std::string refused;
    if (!network_test::enterNetworkNamespace(refused)) {
        state.SkipWithError(("needs a network namespace of its own: " + refused).c_str());
        return;
    }
    {
        ChildProgram up({"ip", "link", "set", "dev", "lo", "up"});
        while (!up.finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::pair<std::string, std::string>> params = {{"userNetPorts", "18022=5000,18023=5001"}};
    if (!options.empty())
        params.emplace_back("userNetOptions", options);
    TapToUserNet net(params);
    if (!net.ready()) {
        state.SkipWithError("the TAP device could not be made");
        return;
    }
    net.run({"ip", "link", "set", "dev", "tap0", "up"});
    net.run({"ip", "addr", "add", "172.20.51.1/24", "dev", "tap0"});
    std::string count = std::to_string(transferBytes);
    ChildProgram sink({"socat", "-u", "TCP-LISTEN:5000,bind=172.20.51.1,reuseaddr,fork", "OPEN:/dev/null"});
    ChildProgram source({"socat", "-U", "TCP-LISTEN:5001,bind=172.20.51.1,reuseaddr,fork",
                         "SYSTEM:head -c " + count + " /dev/zero"});
    net.serveUntil([] { return false; }, 1);  // socat starts listening
    for (auto _ : state) {
        std::atomic<size_t> moved{0};
        std::atomic<bool> done{false};
        std::thread client([&] {
            int descriptor = connectToLoopback(towardHost ? 18023 : 18022);
            if (descriptor >= 0) {
                if (towardHost)
                    moved = drain(descriptor);
                else
                    moved = sendAll(descriptor, transferBytes) ? transferBytes : 0;
                close(descriptor);
            }
            done = true;
        });
        net.serveUntil([&] { return done.load(); }, 300);
        client.join();
        if (moved != transferBytes) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * transferBytes));
}
BENCHMARK(BM_UserNetTcpThroughRelay)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

UserNetProxy::StackSettings loopbackAllowed()
{
    UserNetProxy::StackSettings settings;
    settings.allowLoopback = true;
    return settings;
}

// Opens a connection from the guest to a loopback listener: SYN, the stack's SYN | ACK,
// the guest's ACK. The guest's next sequence number and the stack's.
std::pair<uint32_t, uint32_t> openConnection(StackRig& rig, unsigned guestPort, unsigned port)
{
    constexpr uint32_t guestAddress = ip(172, 20, 51, 5);
    TcpFields syn;
    syn.sourcePort = guestPort;
    syn.destinationPort = port;
    syn.options = mssOption(1460);
    rig.frames.clear();
    rig.send(tcpFrame(guestAddress, ip(127, 0, 0, 1), syn));
    rig.runUntil([&] { return !tcpSegments(rig.frames).empty(); });
    std::vector<TcpSegment> reply = tcpSegments(rig.frames);
    uint32_t stackNext = reply.empty() ? 0 : reply[0].seq + 1;
    TcpFields ack = syn;
    ack.options.clear();
    ack.seq = syn.seq + 1;
    ack.ack = stackNext;
    ack.flags = tcpAck;
    rig.send(tcpFrame(guestAddress, ip(127, 0, 0, 1), ack));
    return {ack.seq, stackNext};
}

void BM_UserNetTcpSetUp(benchmark::State& state)
{
    StackRig rig(loopbackAllowed());
    rig.announce(ip(172, 20, 51, 5));
    unsigned port = 0;
    int listener = listenOnLoopback(port, 256);
    unsigned guestPort = 10000;
    for (auto _ : state) {
        auto next = openConnection(rig, guestPort, port);
        state.PauseTiming();
        TcpFields reset;
        reset.sourcePort = guestPort++;
        reset.destinationPort = port;
        reset.seq = next.first;
        reset.flags = tcpRst;
        rig.send(tcpFrame(ip(172, 20, 51, 5), ip(127, 0, 0, 1), reset));
        close(accept(listener, nullptr, nullptr));
        if (guestPort > 60000)
            guestPort = 10000;
        state.ResumeTiming();
    }
    close(listener);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UserNetTcpSetUp)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UserNetSelectPassWith200IdleConnections(benchmark::State& state)
{
    StackRig rig(loopbackAllowed());
    rig.announce(ip(172, 20, 51, 5));
    unsigned port = 0;
    int listener = listenOnLoopback(port, 256);
    std::vector<int> peers;
    for (unsigned i = 0; i < 200; ++i) {
        openConnection(rig, 20000 + i, port);
        peers.push_back(accept(listener, nullptr, nullptr));
    }
    if (rig.stack.tcp->connectionCount() != 200)
        state.SkipWithError("not every connection opened");
    for (auto _ : state)
        rig.pass();
    for (int peer : peers)
        close(peer);
    close(listener);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UserNetSelectPassWith200IdleConnections)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
