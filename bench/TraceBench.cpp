// Cost of firing a trace event: with nobody listening (the common case: two tests),
// with one callback on a class of all fields, and with a counter only.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Framework/Components/Trace/FABEventSource.h"

namespace {

using ZIVO::v1::EventFieldType;

// A bus access as the bus logger traces it: address, data, width, a flag.
struct AccessSource : fab::EventSourceBase
{
    AccessSource() : EventSourceBase("Access", "")
    {
        AddField("ADDR", "", EventFieldType::FT_UINT, 8, 0);
        AddField("DATA", "", EventFieldType::FT_UINT, 8, 0);
        AddField("WIDTH", "", EventFieldType::FT_UINT, 1, 0);
        AddField("NS", "", EventFieldType::FT_BOOL, 1, 0);
    }
};

void consume(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    benchmark::DoNotOptimize(record);
    ++*static_cast<uint64_t*>(user);
}

void fire(benchmark::State& state, AccessSource& source)
{
    uint64_t address = 0;
    for (auto _ : state) {
        source.fireEvent(address, address ^ 0x5a5a, uint8_t(4), true);
        ++address;
        benchmark::ClobberMemory();
    }
}

void BM_FireWithoutConsumer(benchmark::State& state)
{
    unsetenv("KV_TRACE_BYPASS");
    AccessSource source;
    fire(state, source);
}
BENCHMARK(BM_FireWithoutConsumer);

void BM_FireWithCallback(benchmark::State& state)
{
    unsetenv("KV_TRACE_BYPASS");
    AccessSource source;
    uint64_t delivered = 0;
    ZIVO::v1::EventClass* all = source.CreateEventClass(0xF);
    all->RegisterCallback(&consume, &delivered);
    fire(state, source);
    all->UnregisterCallback(&consume, &delivered);
    state.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(BM_FireWithCallback);

void BM_FireWithCounter(benchmark::State& state)
{
    unsetenv("KV_TRACE_BYPASS");
    AccessSource source;
    uint64_t counted = 0;
    source.RegisterCounter(&counted);
    fire(state, source);
    source.UnregisterCounter(&counted);
}
BENCHMARK(BM_FireWithCounter);

}  // namespace
