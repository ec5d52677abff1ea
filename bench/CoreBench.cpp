// Simulated instructions per host second of the script-driven cores of the processor-model
// library, loaded through the loader: one core, and all four cores of the cluster, each
// running a loop of loads, stores, adds and branches on RAM with direct memory, against a
// plain C++ loop doing the same work. The cores run on the deterministic test scheduler, in
// their default quantum (10000 instructions) at 100 MHz, on the SystemC kernel through the
// system's scheduler mapping and on the deterministic test scheduler (which hands over
// between host threads at every quantum; the figures include it).

#include <benchmark/benchmark.h>

#include <memory>

#include "ClusterOnRam.h"

namespace {

using bench_cluster::ClusterOnRam;
using bench_cluster::LoopInstructions;
using bench_cluster::Millisecond;

// Items are simulated instructions of all cores; the cores of the test scheduler run on
// host threads of their own, so the rates are per second of wall time. The kernel exists
// once per process: both of its benchmarks share one cluster.
ClusterOnRam& rigOn(halvane_test::SchedulerKind kind)
{
    static ClusterOnRam kernel(halvane_test::SchedulerKind::Kernel);
    static std::unique_ptr<ClusterOnRam> test;
    if (kind == halvane_test::SchedulerKind::Kernel)
        return kernel;
    test.reset(new ClusterOnRam(kind));
    return *test;
}

void runCores(benchmark::State& state, unsigned cores, halvane_test::SchedulerKind kind)
{
    ClusterOnRam& rig = rigOn(kind);
    rig.run(cores);
    const uint64_t before = rig.instructions();
    for (auto _ : state)
        rig.rig->runFor(10 * Millisecond);  // a million instructions per core
    state.SetItemsProcessed(int64_t(rig.instructions() - before));
    state.counters["quantum"] = 10000;
}

void BM_OneCore_SystemC(benchmark::State& state)
{
    runCores(state, 1, halvane_test::SchedulerKind::Kernel);
}
BENCHMARK(BM_OneCore_SystemC)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FourCores_SystemC(benchmark::State& state)
{
    runCores(state, 4, halvane_test::SchedulerKind::Kernel);
}
BENCHMARK(BM_FourCores_SystemC)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OneCore_TestScheduler(benchmark::State& state)
{
    runCores(state, 1, halvane_test::SchedulerKind::Test);
}
BENCHMARK(BM_OneCore_TestScheduler)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FourCores_TestScheduler(benchmark::State& state)
{
    runCores(state, 4, halvane_test::SchedulerKind::Test);
}
BENCHMARK(BM_FourCores_TestScheduler)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same work in plain C++: load, add, store, count, compare and branch per iteration,
// counted as six instructions.
void BM_PlainLoopSameWork(benchmark::State& state)
{
    static uint64_t memory[64];
    uint64_t* word = &memory[8];
    uint64_t iterations = 0;
    const uint64_t perRound = 100000 / LoopInstructions;
    for (auto _ : state) {
        for (uint64_t i = 0; i < perRound; ++i) {
            benchmark::DoNotOptimize(word);
            *word = *word + 1;
            benchmark::ClobberMemory();
        }
        iterations += perRound;
    }
    state.SetItemsProcessed(int64_t(iterations * LoopInstructions));
}
BENCHMARK(BM_PlainLoopSameWork);

}  // namespace
