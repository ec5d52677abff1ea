// Calls of a remote debugger through the whole debug server over loopback (framing,
// receive thread, call layer, dispatch, target, response) against the same operation
// called on the target directly: a 4 KiB memory read and a one-register read.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "ServedTarget.h"

namespace {

using namespace vadedi;
using vesk_client::Bytes;

constexpr uint32_t kMemoryBytes = 4096;
constexpr uint32_t kRegister = 7;

// Memory that reads as its address's low byte, and one register.
class BenchTarget : public fab::VESKAllUnsupported
{
public:
    Status VESKMemRead(VESKAddrComplete_t start, uint32_t units, uint32_t unitSize, uint8_t* data, uint32_t* read,
                       uint8_t) override
    {
        for (uint64_t i = 0; i < uint64_t{units} * unitSize; ++i)
            data[i] = static_cast<uint8_t>(start.location.addr + i);
        *read = units;
        return VESK_STATUS_OK;
    }
    Status VESKRegRead(uint32_t count, VESKReg_t* regs, uint32_t* read, uint8_t) override
    {
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(regs[i].bytes, &value, sizeof value);
        *read = count;
        return VESK_STATUS_OK;
    }
    uint64_t value = 0x1234;
};

// One target served over loopback and a debugger bound to it.
struct Served
{
    BenchTarget target;
    bench_vesk::ServedTarget served{target};
    std::unique_ptr<vesk_client::Client>& client = served.client;
};

void roundTrips(benchmark::State& state, uint32_t id, const std::string& arguments, std::size_t answerBytes)
{
    Served served;
    for (auto _ : state) {
        bool ok = false;
        const std::string answer = served.client->call(id, arguments, ok);
        if (!ok || answer.size() != answerBytes) {
            state.SkipWithError("the call broke off");
            break;
        }
        benchmark::DoNotOptimize(answer.data());
    }
    state.SetItemsProcessed(state.iterations());
}

std::string registerRecord()
{
    return Bytes().u32(kRegister).zeros(16).u16(0).u8(0).u32(0).str();
}

void BM_MemRead4KiBThroughTheServer(benchmark::State& state)
{
    const std::string arguments =
        Bytes().u32(0).u32(0).u64(0x1000).u32(kMemoryBytes).u32(1).u8(0).str();
    roundTrips(state, 25, arguments, 4 + kMemoryBytes + 4);
}
BENCHMARK(BM_MemRead4KiBThroughTheServer)->UseRealTime();

void BM_MemRead4KiBDirect(benchmark::State& state)
{
    BenchTarget target;
    std::vector<uint8_t> data(kMemoryBytes);
    const VESKAddrComplete_t start{0, {0, 0x1000}};
    for (auto _ : state) {
        uint32_t read = 0;
        target.VESKMemRead(start, kMemoryBytes, 1, data.data(), &read, 0);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemRead4KiBDirect);

void BM_RegReadThroughTheServer(benchmark::State& state)
{
    roundTrips(state, 31, Bytes().u32(1).raw(registerRecord()).u8(0).str(), 4 + 27 + 4);
}
BENCHMARK(BM_RegReadThroughTheServer)->UseRealTime();

void BM_RegReadDirect(benchmark::State& state)
{
    BenchTarget target;
    VESKReg_t reg{};
    reg.regNumber = kRegister;
    for (auto _ : state) {
        uint32_t read = 0;
        target.VESKRegRead(1, &reg, &read, 0);
        benchmark::DoNotOptimize(reg.bytes);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegReadDirect);

}  // namespace
