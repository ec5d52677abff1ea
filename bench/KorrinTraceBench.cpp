// The cost of instruction tracing: the core benchmark's loop on one core of the stand-in
// cluster, on the deterministic test scheduler, untraced, traced into a file through the
// real plug-in library (loaded as the plug-in manager loads it), and traced with the
// window's start past the run, so that only the periodic events reach the plug-in. The
// file is written with the register, the load and store and the bus access records on or
// off. Times are
// the process's CPU time, which a machine shared with other work disturbs less than the
// wall clock. The traced forms report the heap allocations per iteration of a million
// instructions, the lines written per second ("records"), "slowdown": the untraced
// run's instructions per second (BM_Untraced, run first) over theirs, and "of_floor":
// their lines per second over those of BM_BareLineWrite (run first too), which writes a
// finished 72-byte line into a file of the same place and buffering: the cost of the
// write alone, the floor under any record.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "AllocationCounter.h"
#include "ClusterOnRam.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/zav/SimpleComponentRegistry.h"
#include "Plugins/FABTraceManager.h"
#include "Plugins/ZIVOPlugin.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

using bench_cluster::ClusterOnRam;
using bench_cluster::Millisecond;

// In memory where the system has it, so that the disk's write-back (on a shared machine,
// others' too) does not stand in for the plug-in's cost.
std::string traceFileName(const char* stem)
{
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/" + stem + "_" +
           std::to_string(::getpid()) + ".log";
}

// One plug-in instance registered with the cluster's cores, as the simulation registers it.
class TracedCluster
{
public:
    TracedCluster(ClusterOnRam& cluster, int64_t start, bool registers, bool loadsStores, bool busAccesses) : manager_(cluster.map)
    {
        library_ = dlopen(buildPath("KORRIN_TRACE_LIBRARY").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_)
            return;
        auto entry = reinterpret_cast<vadedi::CAInterface* (*)()>(dlsym(library_, "GetCAInterface"));
        auto* factory = static_cast<ZIVO::v1::PluginFactory*>(entry()->ObtainInterface("PluginFactory0", 1, nullptr));
        registry_.registerComponent("scheduler", &cluster.rig->scheduler());
        simulation_.RegisterInterface("fab.ComponentRegistry", 0, &registry_);
        simulation_.RegisterInterface("SystemTraceInterface1", 0, &manager_);
        vadedi::VESKParameterValue_t values[6] = {};
        values[0].parameterID = 0;
        vadedi::AssignString(values[0].stringValue, file_.c_str(), sizeof values[0].stringValue);
        values[1].parameterID = 14;
        values[1].intValue = start;
        values[2].parameterID = 19;  // quiet
        values[2].intValue = 1;
        values[3].parameterID = 4;  // trace_core_registers
        values[3].intValue = registers;
        values[4].parameterID = 8;  // trace_loads_stores
        values[4].intValue = loadsStores;
        values[5].parameterID = 10;  // trace_bus_accesses
        values[5].intValue = busAccesses;
        auto* created = factory->Instantiate("bench", 6, values);
        instance_ = static_cast<ZIVO::v1::PluginInstance*>(
            created->ObtainInterface("PluginInstance0", 1, nullptr));
        instance_->RegisterSimulation(&simulation_);
    }
    ~TracedCluster()
    {
        release();
        std::remove(file_.c_str());
    }
    bool loaded() const { return instance_ != nullptr; }
    // The lines in the file; with the instance released, every line written.
    uint64_t lines() const
    {
        std::ifstream file(file_, std::ios::binary);
        uint64_t count = 0;
        char block[1 << 16];
        while (file.read(block, sizeof block) || file.gcount() > 0)
            for (std::streamsize i = 0; i < file.gcount(); ++i)
                count += block[i] == '\n';
        return count;
    }
    void release()
    {
        if (instance_)
            instance_->Release();
        instance_ = nullptr;
    }

private:
    FABTraceManager manager_;
    fab::SimpleComponentRegistry registry_;
    vadedi::CAInterfaceRegistry simulation_{"simulation", true};
    void* library_ = nullptr;  // stays loaded, as the engine keeps plug-in libraries
    ZIVO::v1::PluginInstance* instance_ = nullptr;
    std::string file_ = traceFileName("korrin_bench");
};

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Instructions per CPU second of the untraced run; lines per CPU second of the bare write.
double untracedRate = 0;
double bareLineRate = 0;

// Runs one core a million instructions per iteration, untraced or traced from `start`
// with the register, memory and bus access records as the arguments 0, 1 and 2 say.
void runTraced(benchmark::State& state, bool traced, int64_t start)
{
    ClusterOnRam cluster(halvane_test::SchedulerKind::Test);
    std::unique_ptr<TracedCluster> trace;
    if (traced) {
        trace.reset(new TracedCluster(cluster, start, state.range(0) != 0, state.range(1) != 0,
                                      state.range(2) != 0));
        if (!trace->loaded()) {
            state.SkipWithError("the plug-in library does not load");
            return;
        }
    }
    cluster.run(1);
    cluster.rig->runFor(Millisecond);  // warm: buffers at their working size
    const uint64_t before = cluster.instructions();
    // Lines still in the stream's buffer are counted as timed: a few thousand of millions.
    const uint64_t linesBefore = trace ? trace->lines() : 0;
    const double began = processSeconds();
    {
        AllocationCounter allocations(state);
        for (auto _ : state)
            cluster.rig->runFor(10 * Millisecond);
    }
    const double rate = double(cluster.instructions() - before) / (processSeconds() - began);
    state.SetItemsProcessed(int64_t(cluster.instructions() - before));
    if (!trace) {
        untracedRate = rate;
        return;
    }
    const double seconds = processSeconds() - began;
    trace->release();
    const double lines = double(trace->lines() - linesBefore);
    state.counters["records"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    if (untracedRate > 0)
        state.counters["slowdown"] = untracedRate / rate;
    if (bareLineRate > 0 && lines > 0)
        state.counters["of_floor"] = lines / seconds / bareLineRate;
}

// A million finished lines of an instruction record's length per iteration, each with a
// write of its own into a stream buffered as the plug-in's trace files are (the plug-in
// itself hands the stream 64 KiB blocks of lines).
void BM_BareLineWrite(benchmark::State& state)
{
    const std::string name = traceFileName("korrin_bare");
    FILE* file = std::fopen(name.c_str(), "w");
    if (!file) {
        state.SkipWithError("no file to write");
        return;
    }
    std::setvbuf(file, nullptr, _IOFBF, 256 * 1024);
    static const char Line[] = "100000000 ps cluster.cpu0 IT (5000000) 00000014 00000003 O thread : add\n";
    static_assert(sizeof Line - 1 == 72, "an instruction record's length");
    constexpr int Lines = 1000000;
    const double began = processSeconds();
    for (auto _ : state)
        for (int i = 0; i < Lines; ++i)
            fwrite_unlocked(Line, 1, sizeof Line - 1, file);
    std::fclose(file);
    bareLineRate = double(state.iterations()) * Lines / (processSeconds() - began);
    std::remove(name.c_str());
    state.counters["records"] = benchmark::Counter(double(state.iterations()) * Lines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareLineWrite)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_Untraced(benchmark::State& state)
{
    runTraced(state, false, 0);
}
BENCHMARK(BM_Untraced)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_TracedIntoAFile(benchmark::State& state)
{
    runTraced(state, true, 0);
}
BENCHMARK(BM_TracedIntoAFile)
    ->ArgNames({"registers", "loads_stores", "bus_accesses"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_WindowPastTheRun(benchmark::State& state)
{
    runTraced(state, true, int64_t(1) << 60);
}
BENCHMARK(BM_WindowPastTheRun)->Args({1, 1, 0})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
