// The telnet terminal's transmit path: bytes from dataTransmit (writeData, respecting
// CTS as the UART does) to a loopback client that reads at full speed, against a bare
// loopback send of the same bytes in the same chunks; and the CPU time the listener
// thread takes per second while a client is connected and idle (its 500 us poll).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Components/Visualisation/TelnetTerminal.h"
#include "Framework/Components/Core/FABParams.h"

namespace {

// Measures two transmit paths and one idle cost, with a Reader thread as the client end in each
// benchmark. In the throughput pair the sending thread pushes a fixed amount per iteration, then
// waits until the reader's running count reaches the total sent so far. That wait lies inside the
// timed loop, so a time covers delivery and not just queueing. The idle benchmark sends nothing
// and compares process CPU time with wall time.
constexpr size_t BytesPerIteration = 1 << 20;

// Returns a connected descriptor that the caller owns, or -1 when the connection fails.
int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

// Reads everything from `fd` on its own thread and counts it.
struct Reader
{
    explicit Reader(int fd) : fd(fd), thread([this] {
        char chunk[65536];
        ssize_t got;
        while ((got = ::recv(this->fd, chunk, sizeof chunk, 0)) > 0)
            received += size_t(got);
    })
    {
    }
    // Shutdown wakes a recv that is still blocked, so the join can finish. The descriptor is
    // closed only after the join, while no thread can still be using its number.
    ~Reader()
    {
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
    // The count is never reset, so `total` is the sum over all iterations: 1048576 after the
    // first, 2097152 after the second.
    void waitFor(size_t total)
    {
        while (received.load() < total)
            std::this_thread::yield();
    }
    int fd;
    std::atomic<size_t> received{0};
    // Declared last because members are initialised in declaration order: the thread reads `fd`
    // and adds to `received` as soon as it starts.
    std::thread thread;
};

std::unique_ptr<TelnetTerminal> makeTerminal()
{
    fab::Params params;
    fab::Params::ParamRef(params, "start_port") = "0";
    fab::Params::ParamRef(params, "start_telnet") = "false";
    fab::Params::ParamRef(params, "mode") = "raw";
    fab::Params::ParamRef(params, "quiet") = "true";
    std::unique_ptr<TelnetTerminal> terminal(
        static_cast<TelnetTerminal*>(TelnetTerminal_ComponentFactory("bench:terminal", nullptr, params)));
    // Callers connect to this port at once, so it must be nonzero before the terminal is handed
    // out.
    while (terminal->GetPort() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return terminal;
}

void BM_TerminalToLoopbackClient(benchmark::State& state)
{
    std::unique_ptr<TelnetTerminal> terminal = makeTerminal();
    Reader reader(connectTo(terminal->GetPort()));
    // A client's connect can succeed before the server has accepted it, so writing waits for the
    // terminal's own view of the connection.
    while (!terminal->server().IsConnected())
        std::this_thread::yield();
    size_t total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < BytesPerIteration; ++i) {
            while (!(terminal->readSignals() & RawTerminal::ClearToSend))
                std::this_thread::yield();
            // The value wraps every 256 bytes: i = 256 sends 0 again.
            terminal->writeData(uint8_t(i));
        }
        total += BytesPerIteration;
        reader.waitFor(total);
    }
    state.SetBytesProcessed(int64_t(total));
}
BENCHMARK(BM_TerminalToLoopbackClient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLoopbackSend(benchmark::State& state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    // The port was left 0 for the system to choose; getsockname fetches the chosen one for the
    // client.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Reader reader(connectTo(ntohs(address.sin_port)));
    // The listen backlog completes the connect above, so one thread can connect first and accept
    // afterwards.
    const int server = ::accept(listener, nullptr, nullptr);
    char chunk[4096] = {};
    size_t total = 0;
    for (auto _ : state) {
        for (size_t sent = 0; sent < BytesPerIteration;) {
            const ssize_t count = ::send(server, chunk, sizeof chunk, MSG_NOSIGNAL);
            // A send may take less than a chunk, so the bytes taken are counted; with full chunks
            // an iteration is 256 sends.
            if (count > 0)
                sent += size_t(count);
        }
        total += BytesPerIteration;
        reader.waitFor(total);
    }
    state.SetBytesProcessed(int64_t(total));
    ::close(server);
    ::close(listener);
}
BENCHMARK(BM_BareLoopbackSend)->Unit(benchmark::kMillisecond)->UseRealTime();

// User plus system time of all the process's threads.
double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The only running thread is the listener: the client's reader waits in recv.
void BM_ListenerCpuWithAnIdleClient(benchmark::State& state)
{
    std::unique_ptr<TelnetTerminal> terminal = makeTerminal();
    Reader reader(connectTo(terminal->GetPort()));
    while (!terminal->server().IsConnected())
        std::this_thread::yield();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Wall time is measured because a sleep may overrun its second.
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - before;
    }
    // For example, 0.006 s of CPU over 3 s of wall time gives 2.
    state.counters["listener_cpu_ms_per_s"] = 1000 * cpu / wall;
}
BENCHMARK(BM_ListenerCpuWithAnIdleClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
