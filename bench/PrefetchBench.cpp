// The prefetch plug-ins' per-event paths at their published defaults: the stride
// prefetcher's handle() per data access, on a strided and on a random stream, and the
// instruction prefetcher's waypoint() per taken branch of a loop that walks through
// code. The caches are direct-mapped sets of 512 lines of 64 bytes that an access or a
// prefetch fills. "allocs" is heap allocations per call after reset().

#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "Plugins/DataPrefetch/DataPrefetchFactoryPlugin.h"
#include "Plugins/InstPrefetch/InstPrefetchFactoryPlugin.h"

namespace {

class DirectMapped
{
public:
    bool contains(uint64_t address) const { return lines[slot(address)] == tag(address); }
    void fill(uint64_t address) { lines[slot(address)] = tag(address); }

private:
    static constexpr unsigned Lines = 512;
    static size_t slot(uint64_t address) { return (address >> 6) % Lines; }
    static uint64_t tag(uint64_t address) { return (address >> 6) | (uint64_t(1) << 63); }
    uint64_t lines[Lines] = {};
};

class DataCache : public fab::DataPrefetchCacheInterface
{
public:
    bool isPAInDataCache(uint64_t pa, const pv::TransactionAttributes*, uint32_t) override { return set.contains(pa); }
    void prefetchInDataCache(uint64_t pa, const pv::TransactionAttributes*, uint32_t) override { set.fill(pa); }
    DirectMapped set;
};

class InstCache : public fab::InstPrefetchCacheInterface
{
public:
    bool isInInstCache(uint64_t address, uint32_t) override { return set.contains(address); }
    void prefetchInInstCache(uint64_t address, uint32_t) override { set.fill(address); }
    DirectMapped set;
};

// The published defaults, as the simulation passes them.
fab::ParameterValues publishedDefaults()
{
    std::vector<vadedi::VESKParameterInfo_t> infos;
    fab::DataPrefetchFactoryPlugin::getParameters(infos);
    fab::ParameterValues values;
    for (const vadedi::VESKParameterInfo_t& info : infos) {
        vadedi::VESKParameterValue_t value{};
        value.parameterID = info.id;
        value.dataType = info.dataType;
        value.intValue = info.defaultValue;
        values[info.id] = value;
    }
    return values;
}

void runDataStream(benchmark::State& state, const std::vector<uint64_t>& addresses)
{
    DataCache cache;
    fab::DataPrefetchPlugin plugin("DataPrefetch.bench", publishedDefaults());
    fab::DataPrefetchHandlerInterface* handler = plugin.createHandler(&cache);
    handler->reset();
    const pv::TransactionAttributes* attributes = nullptr;
    size_t next = 0;
    {
        AllocationCounter counter(state);
        for (auto _ : state) {
            const uint64_t address = addresses[next];
            handler->handle(address, address, address, attributes);
            cache.set.fill(address);
            next = next + 1 == addresses.size() ? 0 : next + 1;
        }
    }
    handler->release();
}

// 8-byte loads through 64 KiB, a line every eighth access.
void BM_DataHandleStrided(benchmark::State& state)
{
    std::vector<uint64_t> addresses;
    for (uint64_t offset = 0; offset < 0x10000; offset += 8)
        addresses.push_back(0x80000000 + offset);
    runDataStream(state, addresses);
}
BENCHMARK(BM_DataHandleStrided);

// Loads anywhere in 16 MiB.
void BM_DataHandleRandom(benchmark::State& state)
{
    std::mt19937_64 random(1);
    std::vector<uint64_t> addresses(8192);
    for (uint64_t& address : addresses)
        address = 0x80000000 + (random() % 0x1000000 & ~uint64_t(7));
    runDataStream(state, addresses);
}
BENCHMARK(BM_DataHandleRandom);

// A loop of 256 bytes of straight code ending in a branch back, moved on by 192 bytes
// every 64 iterations, with 2 lines of 64 bytes of look-ahead.
void BM_InstWaypoint(benchmark::State& state)
{
    InstCache cache;
    fab::InstPrefetchPlugin plugin;
    fab::InstPrefetchHandlerInterface* handler = plugin.createHandler(&cache, 2, 0, 64);
    uint64_t loop = 0x80000000;
    unsigned iteration = 0;
    {
        AllocationCounter counter(state);
        for (auto _ : state) {
            handler->waypoint(loop + 0xFC, fab::CODE_TYPE_A64, loop, fab::CODE_TYPE_A64, true, false, 0);
            if (++iteration % 64 == 0)
                loop += 0xC0;
        }
    }
    handler->release();
}
BENCHMARK(BM_InstWaypoint);

}  // namespace
