// A debugger's register read from a host thread while the simulation is parked: the read
// is handed to the simulation thread, which the real simulation controller parks, served
// there and answered back. Against it, in the same run, a bare round trip between two
// threads on the same CPUs (a mutex and a condition variable each way), the least a
// hand-over can cost; "vs_bare" is the ratio. The host thread and the simulation thread
// share the first CPU the process may use ("cores:1"), or run on the first two, one each
// ("cores:2"; `taskset -c 3,4` chooses them).
// And the parked platform left alone, as a run parked by `-S` whose debugger stays away:
// the CPU time the process takes per second parked ("cpu_ms_per_s").

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "Framework/Base/Threads/TxSpin.h"
#include "Framework/Runtime/zav_simcontroller.h"
#include "ThreadPair.h"
#include "tests/Engine/EngineTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench_threads::allowedCpu;
using bench_threads::bareRoundTripSeconds;
using bench_threads::pinTo;

// The engine with the small platform, made on its own simulation thread, which the real
// controller parks until the rig ends.
class ParkedPlatform
{
public:
    ParkedPlatform()
    {
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        std::promise<void> built;
        simulation_ = std::thread([&] {
            zav::zav_initialize("IoT_Halvane_2400", &controller_);
            zav::SimulationEngine* engine = zav::getSimulationEngine();
            engine->enableDebug(false, false, true);
            evs_ = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new engine_test::TopFactory);
            engine_test::elaborateAndStart(engine, evs_);
            built.set_value();
            while (!ending_)
                controller_.stop_acknowledge(nullptr);
        });
        built.get_future().wait();
    }
    ~ParkedPlatform()
    {
        ending_ = true;
        controller_.run();
        simulation_.join();
        delete evs_;
    }
    fab::VESKBase& target() { return engine_test::TopFactory::lastTop->cpu->target; }
    // Pins the calling host thread and the simulation thread, and lets both see their new
    // affinity.
    void pin(int hostCpu, int simulationCpu)
    {
        pinTo(hostCpu);
        pinTo(simulation_.native_handle(), simulationCpu);
        std::this_thread::sleep_for(2 * TxSpinAffinityRefresh);
        vadedi::VESKReg_t reg{};
        uint32_t read = 0;
        for (int i = 0; i < 10; ++i)
            target().VESKRegRead(1, &reg, &read, false);
    }

private:
    // Outlives the engine, which is destroyed at exit.
    zav::zav_simcontroller& controller_ = *new zav::zav_simcontroller;
    zav::ExportedVirtualSubsystem* evs_ = nullptr;
    std::atomic<bool> ending_{false};
    std::thread simulation_;
};

ParkedPlatform& parkedPlatform()
{
    static ParkedPlatform platform;
    return platform;
}

void RegisterReadWhileParked(benchmark::State& state)
{
    const int hostCpu = allowedCpu(bench_threads::HostCpu);
    // One core: the host's.
    const int simulationCpu = allowedCpu(state.range(0) == 1 ? bench_threads::HostCpu : bench_threads::SimulationCpu);
    if (simulationCpu < 0) {
        state.SkipWithError("the process may use fewer CPUs");
        return;
    }
    ParkedPlatform& platform = parkedPlatform();
    platform.pin(hostCpu, simulationCpu);
    fab::VESKBase& target = platform.target();
    vadedi::VESKReg_t reg{};
    uint32_t read = 0;
    const double bare = bareRoundTripSeconds(2000, simulationCpu);
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(target.VESKRegRead(1, &reg, &read, false));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["bare_us"] = bare * 1e6;
    state.counters["vs_bare"] = seconds / double(state.iterations()) / bare;
}
BENCHMARK(RegisterReadWhileParked)->ArgName("cores")->Arg(1)->Arg(2)->UseRealTime()->Iterations(1000)->Repetitions(3);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void ParkedWithoutADebugger(benchmark::State& state)
{
    parkedPlatform();
    const auto parked = std::chrono::seconds(2);
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(parked);
        cpu += processCpuSeconds() - before;
    }
    state.counters["cpu_ms_per_s"] = cpu * 1e3 / (double(state.iterations()) * double(parked.count()));
}
BENCHMARK(ParkedWithoutADebugger)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
