// The Ethernet controller's frame paths as a guest driver works them through the
// registers: loopback round trips (allocate, 32-bit DATA writes, enqueue, the receive
// poll, 32-bit DATA reads, release) of 60- and 1514-byte frames against a memcpy of the
// same bytes, and frames through the packet pipe to an echo server on the loopback
// interface.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "networking/ControllerRig.h"

namespace {

using controller_test::Bytes;
using controller_test::Controller;

// Frames are sent and fetched back through the controller's registers, either looped inside the
// controller or carried over a TCP socket to an echo thread, with a plain memcpy as the baseline.
// A bank must be selected before its registers are written, as the same offsets serve several
// banks. Running the scheduler between transmit and receive lets the controller move the frame:
// one run is enough in loopback, while the pipe path repeats it until a frame arrives.
void loopbackRoundTrip(benchmark::State& state)
{
    const Bytes frame = controller_test::frameOf(std::size_t(state.range(0)));
    Controller controller;
    controller.start();
    controller.selectBank(0);
    controller.write(0, 0x2001);  // loopback, transmit enabled
    controller.selectBank(1);
    controller.write(12, 0x1A10);  // auto-release after sending
    for (auto _ : state) {
        controller.transmit(frame);
        controller.scheduler.runFor(0);
        benchmark::DoNotOptimize(controller.receive());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(loopbackRoundTrip)->Arg(60)->Arg(1514);

void memcpyOfTheFrame(benchmark::State& state)
{
    const Bytes frame = controller_test::frameOf(std::size_t(state.range(0)));
    Bytes copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(memcpyOfTheFrame)->Arg(60)->Arg(1514);

// A packet server that welcomes its client and sends every data message back.
class EchoServer
{
public:
    // Binding with port 0 lets the system pick a free port, which getsockname then reports. The
    // socket is listening before the port is published, so a client can connect even if the thread
    // has not reached accept yet.
    EchoServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }
    // The join returns when serve() ends, so a client must have connected and disconnected before
    // the server is destroyed.
    ~EchoServer()
    {
        worker.join();
        ::close(listener);
    }

    int port = 0;

private:
    void serve()
    {
        const int client = ::accept(listener, nullptr, nullptr);
        // A four-byte header followed by a 12-byte payload; bytes 2 and 3 hold the payload length,
        // low byte first.
        const uint8_t welcome[16] = {0x53, 0x02, 12, 0, 1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};
        ::send(client, welcome, sizeof welcome, MSG_NOSIGNAL);
        uint8_t message[2048];
        // MSG_WAITALL gathers a whole header even if TCP splits it. A closed connection gives
        // fewer than four bytes and ends the loop.
        while (::recv(client, message, 4, MSG_WAITALL) == 4) {
            // Little-endian length: 0xEA and 0x05 give 0x05EA = 1514.
            const std::size_t payload = message[2] | std::size_t(message[3]) << 8;
            if (payload && ::recv(client, message + 4, payload, MSG_WAITALL) != ssize_t(payload))
                break;
            // Other message types are read in full but not answered, which keeps the stream
            // aligned on the next header.
            if (message[1] == 3)
                ::send(client, message, payload + 4, MSG_NOSIGNAL);
        }
        ::close(client);
    }

    int listener = -1;
    std::thread worker;
};

void pipeEcho(benchmark::State& state)
{
    const Bytes frame = controller_test::frameOf(std::size_t(state.range(0)));
    EchoServer server;
    // Set before the controller is built and cleared after it is gone, so later benchmarks in the
    // process don't pick up the pipe.
    fab::set_env_non_empty_value("PLINTOR_SMSC_INTERFACE", ("pipe:" + std::to_string(server.port)).c_str());
    {
        Controller controller;
        controller.start();
        controller.selectBank(0);
        controller.write(0, 0x0001);
        controller.write(5, 0x01, 1);  // receiver enabled
        controller.selectBank(1);
        controller.write(12, 0x1A10);
        for (auto _ : state) {
            controller.transmit(frame);
            // The reply comes from another thread, so the scheduler is run until the FIFO head is
            // no longer 0x80, the value it shows while no frame is waiting.
            do
                controller.scheduler.runFor(0);
            while (controller.rxFifoHead() == 0x80);
            benchmark::DoNotOptimize(controller.receive());
        }
        // Closing the connection ends the server's receive loop; without that its destructor would
        // wait in join.
        controller.smsc->disconnect();
    }
    fab::unset_env("PLINTOR_SMSC_INTERFACE");
    state.SetItemsProcessed(state.iterations());
}
// Wall time is used because part of each round trip is spent in the server thread, outside this
// thread's CPU time.
BENCHMARK(pipeEcho)->Arg(60)->Arg(1514)->UseRealTime();

}  // namespace
