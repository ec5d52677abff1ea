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
// The platform itself: host core 0 of the launcher's run, released by the demo's enclave
// firmware, running a loop of four ALU instructions 400 M instructions long, in
// instructions per wall second of the run's own statistics; "vs_corebench" is that rate over
// the median one-core rate on SystemC of the same run, "cpu_busy" the run's CPU time over
// its wall time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClusterOnRam.h"
#include "LauncherProcess.h"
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

// The one-core rates of this run, for the platform's ratio.
std::vector<double> oneCoreRates;

void BM_OneCore_SystemC(benchmark::State& state)
{
    oneCoreRates.push_back(runAlone(state, kernelClusters().loop));
    state.counters["quantum"] = 10000;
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

// Host core 0 counts r7 down from 100 M in four instructions a round, then ends the run.
const char* const HostAluLoop = R"(
        .org 0x80000000
start:  mov r7, #100000000
loop:   add r3, r3, #1
        sub r7, r7, #1
        cmp r7, #0
        bne loop
        mov r0, #0
        svc #0
)";

// What the end-of-run statistics say of a run; all 0 where a line is missing.
struct RunStatistics
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double hostCoreInstructions = 0;
};

double statisticsValue(const std::string& output, const std::string& title)
{
    const std::size_t at = output.find("\n" + title + " ");
    const std::size_t colon = at == std::string::npos ? at : output.find(':', at);
    if (colon == std::string::npos)
        return 0;
    double value = 0;
    std::sscanf(output.c_str() + colon + 1, "%lf", &value);
    return value;
}

RunStatistics statisticsOf(const std::string& output)
{
    RunStatistics statistics;
    statistics.wallSeconds = statisticsValue(output, "Wall time");
    statistics.cpuSeconds = statisticsValue(output, "User time") + statisticsValue(output, "System time");
    const std::size_t core = output.find("\nhost.cluster0.cpu0 ");
    const std::size_t count = core == std::string::npos ? core : output.find('(', core);
    if (count != std::string::npos)
        std::sscanf(output.c_str() + count + 1, "%lf", &statistics.hostCoreInstructions);
    return statistics;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_HostCoreAluLoop_Platform(benchmark::State& state)
{
    const std::string program = bench_launcher::writeProgram("core_bench_host_loop", HostAluLoop);
    if (program.empty()) {
        state.SkipWithError("host core 0's program could not be written");
        return;
    }
    RunStatistics total;
    for (auto _ : state) {
        const bench_launcher::LauncherRun run = bench_launcher::runLauncher(
            {"-a", "se.cpu=" + halvane_test::buildPath("DEMO_ENCLAVE"), "-a", "host.cluster0.cpu0=" + program, "--stat"},
            "software exited with code 0");
        const RunStatistics statistics = statisticsOf(run.output);
        if (run.markSeconds == 0 || statistics.wallSeconds <= 0 || statistics.hostCoreInstructions <= 0) {
            state.SkipWithError(("the run did not end through host core 0's software: " + run.output).c_str());
            break;
        }
        state.SetIterationTime(statistics.wallSeconds);
        total.wallSeconds += statistics.wallSeconds;
        total.cpuSeconds += statistics.cpuSeconds;
        total.hostCoreInstructions += statistics.hostCoreInstructions;
    }
    std::remove(program.c_str());
    if (total.wallSeconds <= 0)
        return;
    state.SetItemsProcessed(int64_t(total.hostCoreInstructions));
    state.counters["cpu_busy"] = total.cpuSeconds / total.wallSeconds;
    if (!oneCoreRates.empty())
        state.counters["vs_corebench"] = total.hostCoreInstructions / total.wallSeconds / median(oneCoreRates);
}
BENCHMARK(BM_HostCoreAluLoop_Platform)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
