// Round trips of a UDP echo: from a test master on a host bridge's link through the
// user-mode stack (worker thread, host socket) to an echo server on the host's loopback
// and back to the link, against the same echo over plain loopback sockets. The ratio of
// the two rates is what the stack and its two thread crossings cost.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "networking/UserNetBridgeRig.h"

namespace {

using namespace userstack_test;

// Echoes every datagram on a loopback port from a thread of its own.
class LoopbackEcho
{
public:
    LoopbackEcho()
    {
        descriptor = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        bind(descriptor, reinterpret_cast<sockaddr*>(&local), size);
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size);
        port = ntohs(local.sin_port);
        timeval tick{0, 100000};
        setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        server = std::thread([this] {
            char buffer[2048];
            sockaddr_in peer{};
            while (!done) {
                socklen_t peerSize = sizeof peer;
                ssize_t got = recvfrom(descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
                if (got > 0)
                    sendto(descriptor, buffer, size_t(got), 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
            }
        });
    }
    ~LoopbackEcho()
    {
        done = true;
        server.join();
        close(descriptor);
    }
    int port = 0;

private:
    int descriptor;
    std::atomic<bool> done{false};
    std::thread server;
};

constexpr size_t payloadSize = 64;

void BM_PlainLoopbackEcho(benchmark::State& state)
{
    LoopbackEcho echo;
    int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(echo.port));
    char payload[payloadSize] = {};
    char answer[2048];
    for (auto _ : state) {
        sendto(client, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
        recv(client, answer, sizeof answer, 0);
    }
    close(client);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainLoopbackEcho)->UseRealTime();

void BM_UserNetUdpEcho(benchmark::State& state)
{
    LoopbackEcho echo;
    setenv("PLINTOR_USERNET_ALLOW_LOOPBACK", "1", 1);
    UserNetBridgeRig rig;
    unsetenv("PLINTOR_USERNET_ALLOW_LOOPBACK");
    rig.master.send(ethernet(broadcastMac, guestMac, 0x0806, arp(2, guestMac, firstGuest, guestMac, firstGuest)));
    uint32_t host = ip(127, 0, 0, 1);
    Bytes frame = ethernet(broadcastMac, guestMac, 0x0800,
                           ipv4(firstGuest, host, 17, udp(firstGuest, host, 5000, unsigned(echo.port), Bytes(payloadSize))));
    for (auto _ : state) {
        rig.master.frames.clear();
        rig.master.send(frame);
        while (rig.master.frames.empty())
            rig.scheduler.runFor(0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UserNetUdpEcho)->UseRealTime();

}  // namespace
