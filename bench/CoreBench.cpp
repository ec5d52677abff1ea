// Simulated instructions per host second of the script-driven cores of the processor-model
// library, loaded through the loader: one core, and all four cores of the cluster, each
// running a loop of loads, stores, adds and branches on RAM with direct memory, against a
// plain C++ loop doing the same work. The cores run on the deterministic test scheduler, in
// their default quantum (10000 instructions) at 100 MHz, on the SystemC kernel through the
// system's scheduler mapping and on the deterministic test scheduler (which hands over
// between host threads at every quantum; the figures include it). The platform's shape: a
// core running a loop of an add, a compare and a taken branch with the built-in
// instruction prefetch plug-in's handler attached, as every simulation loads it, beside
// the same loop on a bare core; "vs_bare" is the rate with the handler over the bare one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "ClusterOnRam.h"
#include "Framework/zav/SimpleComponentRegistry.h"
#include "Plugins/InstPrefetch/InstPrefetchFactoryPlugin.h"

namespace {

using bench_cluster::ClusterOnRam;
using bench_cluster::LoopInstructions;
using bench_cluster::Millisecond;

// Items are simulated instructions of all cores; the cores of the test scheduler run on
// host threads of their own, so the rates are per second of wall time. The kernel exists
// once per process: all of its benchmarks share one rig, and its clusters are made
// together before it first runs.
struct KernelClusters
{
    // The context of a simulation that loaded the instruction prefetch plug-in: the cores
    // find the scheduler and the plug-in's factory in its registry.
    struct PrefetchContext : fab::SimulationContext
    {
        vadedi::CAInterface* getGlobalInterface() override { return &registry; }
        fab::SimpleComponentRegistry registry;
    };

    KernelClusters()
        : rig(halvane_test::makeSchedulerRig(halvane_test::SchedulerKind::Kernel)), loop(rig, {}),
          bare(rig, {1, bench_cluster::BranchLoop, nullptr, {}}), withPrefetch(rig, prefetchSetup())
    {
    }

    ClusterOnRam::Setup prefetchSetup()
    {
        context.registry.registerComponent("scheduler", &rig->scheduler());
        // The cores publish their registration points when they are made and take the
        // handlers at their first reset.
        return {2, bench_cluster::BranchLoop, &context, [this] { plugin.RegisterSimulation(&context.registry); }};
    }

    std::shared_ptr<halvane_test::SchedulerRig> rig;
    PrefetchContext context;
    fab::InstPrefetchFactoryPlugin plugin{"InstPrefetch.InstPrefetch", 0, nullptr};
    ClusterOnRam loop;
    ClusterOnRam bare;
    ClusterOnRam withPrefetch;
};

KernelClusters& kernelClusters()
{
    static KernelClusters clusters;
    return clusters;
}

// `cores` of `cluster` run, every other core on the kernel is held in reset.
void runOnlyOnKernel(ClusterOnRam& cluster, unsigned cores)
{
    KernelClusters& all = kernelClusters();
    for (ClusterOnRam* each : {&all.loop, &all.bare, &all.withPrefetch})
        each->run(each == &cluster ? cores : 0);
}

ClusterOnRam& rigOn(halvane_test::SchedulerKind kind)
{
    static std::unique_ptr<ClusterOnRam> test;
    if (kind == halvane_test::SchedulerKind::Kernel)
        return kernelClusters().loop;
    test.reset(new ClusterOnRam(kind));
    return *test;
}

// Runs `cluster`'s first core alone on the kernel for the iterations of `state`; the
// instructions per wall second.
double runAlone(benchmark::State& state, ClusterOnRam& cluster)
{
    runOnlyOnKernel(cluster, 1);
    const uint64_t before = cluster.instructions();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        cluster.rig->runFor(10 * Millisecond);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const uint64_t done = cluster.instructions() - before;
    state.SetItemsProcessed(int64_t(done));
    return double(done) / spent.count();
}

void runCores(benchmark::State& state, unsigned cores, halvane_test::SchedulerKind kind)
{
    ClusterOnRam& rig = rigOn(kind);
    if (kind == halvane_test::SchedulerKind::Kernel)
        runOnlyOnKernel(rig, cores);
    else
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

// The bare core's rate on the branch loop, kept for the ratio of the next benchmark.
double bareBranchLoopRate = 0;

void BM_OneCoreBranchLoop_Bare_SystemC(benchmark::State& state)
{
    bareBranchLoopRate = runAlone(state, kernelClusters().bare);
}
BENCHMARK(BM_OneCoreBranchLoop_Bare_SystemC)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OneCoreBranchLoop_InstPrefetch_SystemC(benchmark::State& state)
{
    const double rate = runAlone(state, kernelClusters().withPrefetch);
    if (bareBranchLoopRate > 0)
        state.counters["vs_bare"] = rate / bareBranchLoopRate;
}
BENCHMARK(BM_OneCoreBranchLoop_InstPrefetch_SystemC)->UseRealTime()->Unit(benchmark::kMillisecond);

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
