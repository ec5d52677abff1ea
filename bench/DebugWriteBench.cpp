// A debugger's large memory access through a core's debug target: the RAM of the cluster
// (1 MiB, direct memory) written and read in chunks of 8192 bytes of one-byte units, as the
// launcher's data files are loaded, against a plain memcpy of the same chunks between two
// host buffers; and a page whose first byte the bus serves otherwise (it drops writes
// there), which it grants no direct access at. The cores are held in reset; bytes per
// second of wall time.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ClusterOnRam.h"

namespace {

using bench_cluster::ClusterOnRam;
using bench_cluster::RamSize;

constexpr uint32_t Chunk = 8192;

std::vector<uint8_t> pattern()
{
    std::vector<uint8_t> bytes(RamSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + i / 4096);
    return bytes;
}

template <bool Write>
void debugAccess(benchmark::State& state)
{
    ClusterOnRam cluster(halvane_test::SchedulerKind::Test);
    vadedi::VESK* target = cluster.targets[0];
    std::vector<uint8_t> bytes = pattern();
    for (auto _ : state) {
        for (uint64_t at = 0; at < RamSize; at += Chunk) {
            uint32_t done = 0;
            const vadedi::VESKAddrComplete_t start = {0, {0, at}};
            const vadedi::VESKReturn_t status = Write
                                                    ? target->VESKMemWrite(start, Chunk, 1, &bytes[at], &done, 0)
                                                    : target->VESKMemRead(start, Chunk, 1, &bytes[at], &done, 0);
            if (status != vadedi::VESK_STATUS_OK || done != Chunk) {
                state.SkipWithError("the debug access failed");
                return;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RamSize));
}

void BM_DebugWriteOfRam(benchmark::State& state)
{
    debugAccess<true>(state);
}
BENCHMARK(BM_DebugWriteOfRam)->Unit(benchmark::kMicrosecond);

void BM_DebugReadOfRam(benchmark::State& state)
{
    debugAccess<false>(state);
}
BENCHMARK(BM_DebugReadOfRam)->Unit(benchmark::kMicrosecond);

// The whole page, written as one access of one-byte units.
void BM_DebugWriteOfAPageADeviceDivides(benchmark::State& state)
{
    constexpr uint64_t Page = 0x8000;
    constexpr uint32_t PageSize = 0x1000;
    ClusterOnRam cluster(halvane_test::SchedulerKind::Test);
    cluster.ram.getSlaveControl().setAccess(Page, Page + 1, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_IGNORE);
    vadedi::VESK* target = cluster.targets[0];
    std::vector<uint8_t> bytes = pattern();
    for (auto _ : state) {
        uint32_t done = 0;
        const vadedi::VESKAddrComplete_t start = {0, {0, Page}};
        if (target->VESKMemWrite(start, PageSize, 1, &bytes[Page], &done, 0) != vadedi::VESK_STATUS_OK ||
            done != PageSize) {
            state.SkipWithError("the debug access failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PageSize);
}
BENCHMARK(BM_DebugWriteOfAPageADeviceDivides)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheSameChunks(benchmark::State& state)
{
    std::vector<uint8_t> source = pattern(), destination(RamSize);
    for (auto _ : state) {
        for (uint64_t at = 0; at < RamSize; at += Chunk)
            std::memcpy(&destination[at], &source[at], Chunk);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RamSize));
}
BENCHMARK(BM_MemcpyOfTheSameChunks)->Unit(benchmark::kMicrosecond);

}  // namespace
