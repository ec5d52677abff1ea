// Memory of the board's DRAM device (a RAM device of the board's 2 GiB) through the
// debug-target adapter: "memory_read" of 8 bytes and of 1 MiB from a caller in process
// and from a remote tool over loopback TCP in the word format, against one direct read of
// the target's debug interface. Reports bytes per second, the time of one call (the
// benchmark's own time) and the ratio to the direct read ("vs_direct").
// Trace events: one event of a component trace per iteration through the adapter's
// stream to a subscriber in process, against the same event with nobody subscribed;
// events per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "QuentaLoopback.h"
#include "Quenta/Adapter/VESKQuentaAdapter.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaTcpServer.h"
#include "tests/Quenta/ServingThreadProxy.h"
#include "support/TestScheduler.h"

using namespace quenta::r0main;

namespace {

constexpr uint64_t DramBase = 0x1000;

fab::Params dramParameters()
{
    fab::Params params;
    params.set("size=0x80000000");
    return params;
}

// The DRAM device, started, with an adapter on its instance.
struct AdaptedDram
{
    AdaptedDram() : dram(IoT_Halvane_2400_NMS::RAMDevice_GetFactory, scheduler, "dram", dramParameters())
    {
        dram.start();
        vesk = dram->getDebugTarget();
        adapter.reset(new fab::VESKQuentaAdapter(&instance, vesk, nullptr, nullptr));
    }
    ~AdaptedDram()
    {
        adapter.reset();
        dram.terminate();
    }

    // Seconds of one direct read of `bytes` by the target's debug interface.
    double directSeconds(uint64_t bytes, int rounds)
    {
        std::vector<uint8_t> buffer(bytes);
        // The first read makes the host pages of the range.
        readDirectly(buffer, bytes);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            readDirectly(buffer, bytes);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    }
    void readDirectly(std::vector<uint8_t>& buffer, uint64_t bytes)
    {
        vadedi::VESKAddrComplete_t address{};
        address.location.addr = DramBase;
        uint32_t done = 0;
        vesk->VESKMemRead(address, uint32_t(bytes / 8), 8, buffer.data(), &done, 0);
        benchmark::DoNotOptimize(done);
    }
    std::string readRequest(uint64_t bytes, uint64_t id) const
    {
        return R"({"jsonrpc":"2.0","method":"memory_read","params":{"instId":)" + std::to_string(instance.getInstId()) +
               R"(,"spaceId":0,"address":)" + std::to_string(DramBase) + R"(,"byteWidth":8,"count":)" +
               std::to_string(bytes / 8) + R"(},"id":)" + std::to_string(id) + "}";
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<IoT_Halvane_2400_NMS::Component__RAMDevice> dram;
    vadedi::VESK* vesk = nullptr;
    QuentaGlobalInstance global;
    QuentaInstance caller{&global, "bench.caller"};
    QuentaInstance instance{&global, "component.board.dram"};
    std::unique_ptr<fab::VESKQuentaAdapter> adapter;
};

void reportMemory(benchmark::State& state, double seconds, double direct)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["vs_direct"] = seconds / double(state.iterations()) / direct;
}

void MemoryReadDirect(benchmark::State& state)
{
    AdaptedDram board;
    std::vector<uint8_t> buffer(state.range(0));
    board.readDirectly(buffer, state.range(0));
    for (auto _ : state)
        board.readDirectly(buffer, state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(MemoryReadDirect)->Arg(8)->Arg(1 << 20);

void MemoryReadInProcess(benchmark::State& state)
{
    AdaptedDram board;
    const double direct = board.directSeconds(state.range(0), 200);
    const uint64_t target = board.instance.getInstId();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QuentaRequest request;
        request.initRequest(std::string("memory_read"), target);
        QuentaU64JsonWriter::Request& arguments = *request.getOpenRequest();
        arguments.member("spaceId", uint64_t(0));
        arguments.member("address", DramBase);
        arguments.member("byteWidth", uint64_t(8));
        arguments.member("count", uint64_t(state.range(0) / 8));
        board.caller.getThrowingAdapter().call(request);
        benchmark::DoNotOptimize(request.getResult().getPosition());
    }
    reportMemory(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), direct);
}
BENCHMARK(MemoryReadInProcess)->Arg(8)->Arg(1 << 20);

void MemoryReadOverTcp(benchmark::State& state)
{
    AdaptedDram board;
    const double direct = board.directSeconds(state.range(0), 200);
    quenta::impl::QuentaTcpServer server(&board.global);
    quenta_bench::RemoteTool tool(uint16_t(server.startServer("tcpserver")), true);
    if (!tool.ok() || !tool.getInstId()) {
        state.SkipWithError("the tool could not register");
        return;
    }
    uint64_t id = (tool.getInstId() << 32) | 0x10000000;
    std::string framed = tool.frame(board.readRequest(state.range(0), id));
    // Each round only numbers the one encoded frame anew: word 1 of the message.
    const size_t idAt = 18 + 8;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++id;
        std::memcpy(&framed[idAt], &id, 8);
        tool.sendFramed(framed);
        benchmark::DoNotOptimize(tool.receiveAnswer());
    }
    reportMemory(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), direct);
}
BENCHMARK(MemoryReadOverTcp)->Arg(8)->Arg(1 << 20)->UseRealTime();

// The peak resident size from now on is measured anew (Linux).
void resetPeakResidentSize()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Bytes of the peak resident size, and of the current one.
uint64_t residentBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::stoull(line.substr(std::strlen(field) + 1)) * 1024;
    return 0;
}

// A large read by a remote tool in the text format (Args: MiB, and 1 when requests are
// served on a thread of their own, as the engine's simulation thread serves them, 0 when
// on the server's events thread) from memory of mixed words:
// time to the first byte and to the last, the peak resident size beyond what the process
// held before ("peak_extra_MB") against the answer's text ("answer_MB"), and how long a
// second tool waited for an answer to "instanceRegistry_getList" sent while the big answer
// was built and sent ("other_ms").
void LargeMemoryReadOverTcp(benchmark::State& state)
{
    AdaptedDram board;
    const uint64_t bytes = uint64_t(state.range(0)) << 20;
    std::vector<uint64_t> words(bytes / 8);
    uint64_t mixed = 0x9E3779B97F4A7C15ull;
    for (uint64_t& word : words)
        word = mixed = mixed * 6364136223846793005ull + 1442695040888963407ull;
    vadedi::VESKAddrComplete_t address{};
    address.location.addr = DramBase;
    uint32_t done = 0;
    board.vesk->VESKMemWrite(address, uint32_t(words.size()), 8, reinterpret_cast<const uint8_t*>(words.data()), &done, 0);
    std::vector<uint64_t>().swap(words);
    quenta_test::ServingThreadProxy proxy;
    // Undone before the proxy goes.
    struct Proxied
    {
        QuentaGlobalInstance& global;
        ~Proxied() { global.setQuentaProxyInterface(nullptr); }
    } proxied{board.global};
    if (state.range(1))
        board.global.setQuentaProxyInterface(&proxy);
    quenta::impl::QuentaTcpServer server(&board.global);
    const uint16_t port = uint16_t(server.startServer("tcpserver"));
    quenta_bench::RemoteTool tool(port, false);
    quenta_bench::RemoteTool other(port, false);
    if (!tool.ok() || !tool.getInstId() || !other.getInstId()) {
        state.SkipWithError("the tools could not register");
        return;
    }
    const std::string list = R"({"jsonrpc":"2.0","method":"instanceRegistry_getList","params":{},"id":)" +
                             std::to_string(other.getInstId() << 32 | 1) + "}";
    double firstByte = 0, last = 0, otherMs = 0, answer = 0, peak = 0;
    for (auto _ : state) {
        const uint64_t before = residentBytes("VmRSS:");
        resetPeakResidentSize();
        const auto start = std::chrono::steady_clock::now();
        tool.sendFramed(tool.frame(board.readRequest(bytes, tool.getInstId() << 32 | 2)));
        std::thread asking([&] {
            const auto asked = std::chrono::steady_clock::now();
            other.call(list);
            otherMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
        });
        const size_t length = tool.dropJsonAnswer([&] {
            firstByte = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        last = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        asking.join();
        answer = double(length);
        peak = double(residentBytes("VmHWM:") - before);
    }
    state.counters["first_byte_s"] = firstByte;
    state.counters["last_byte_s"] = last;
    state.counters["other_ms"] = otherMs;
    state.counters["answer_MB"] = answer / 1e6;
    state.counters["peak_extra_MB"] = peak / 1e6;
}
BENCHMARK(LargeMemoryReadOverTcp)
    ->Args({128, 0})
    ->Args({128, 1})
    ->Args({1024, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A traced component of one source of three fields, served by the adapter, and a
// subscriber whose callback only counts.
struct TracedSource
{
    TracedSource()
    {
        source = new fab::EventSourceBase("INST", "Instructions.");
        source->AddField("PC", "", ZIVO::v1::EventFieldType::FT_UINT, 8, 0);
        source->AddField("OPCODE", "", ZIVO::v1::EventFieldType::FT_UINT, 4, 0);
        source->AddField("CORE", "", ZIVO::v1::EventFieldType::FT_UINT, 1, 0);
        trace.AddTraceSource(source);
        adapter.reset(new fab::VESKQuentaAdapter(&instance, &trace, nullptr, nullptr));
        subscriber.registerEventCallback(
            "ec_INST",
            [this](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) {
                ++received;
                return E_ok;
            },
            "Counts.");
    }
    bool subscribe()
    {
        QuentaRequest request;
        request.initRequest(std::string("eventStream_create"), instance.getInstId());
        request.getOpenRequest()->member("evSrcId", uint64_t(0));
        request.getOpenRequest()->member("ecInstId", subscriber.getInstId());
        return subscriber.getNonThrowingAdapter().call(request) == E_ok;
    }

    fab::ComponentTrace trace{"Core", "1.0"};
    fab::EventSourceBase* source = nullptr;
    QuentaGlobalInstance global;
    QuentaInstance instance{&global, "component.core"};
    QuentaInstance subscriber{&global, "bench.subscriber"};
    std::unique_ptr<fab::VESKQuentaAdapter> adapter;
    uint64_t received = 0;
};

void TraceEventsThroughTheAdapter(benchmark::State& state)
{
    TracedSource traced;
    if (state.range(0) && !traced.subscribe()) {
        state.SkipWithError("no stream");
        return;
    }
    uint64_t pc = 0x8000;
    for (auto _ : state)
        traced.source->fireEvent(pc += 4, uint32_t(0xE1A00000), uint8_t(0));
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["received"] = double(traced.received);
    state.SetLabel(state.range(0) ? "one stream" : "none subscribed");
}
BENCHMARK(TraceEventsThroughTheAdapter)->Arg(0)->Arg(1);

}  // namespace
