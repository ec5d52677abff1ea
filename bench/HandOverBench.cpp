// A debugger's register read from a host thread while the simulation is parked: the read
// is handed to the simulation thread, which the real simulation controller parks, served
// there and answered back. Against it, in the same run, a bare round trip between two
// threads on the same CPUs (a mutex and a condition variable each way), the least a
// hand-over can cost; "vs_bare" is the ratio. Both threads share one CPU ("cores:1"), or
// the two of "cores:2": the first CPUs the process may use (`taskset -c 3,4` chooses them).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "Framework/Base/TxSpin.h"
#include "Framework/Runtime/zav_simcontroller.h"
#include "ThreadPair.h"
#include "tests/Engine/EngineTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench_threads::bareRoundTripSeconds;
using bench_threads::confine;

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
    // Moves the calling host thread and the simulation thread to `cpus`, and lets both see
    // their new affinity.
    void confineBothTo(const cpu_set_t& cpus)
    {
        confine(cpus);
        confine(simulation_.native_handle(), cpus);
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

void RegisterReadWhileParked(benchmark::State& state)
{
    const cpu_set_t cpus = bench_threads::firstAllowedCpus(static_cast<int>(state.range(0)));
    if (CPU_COUNT(&cpus) == 0) {
        state.SkipWithError("the process may use fewer CPUs");
        return;
    }
    static ParkedPlatform platform;
    platform.confineBothTo(cpus);
    fab::VESKBase& target = platform.target();
    vadedi::VESKReg_t reg{};
    uint32_t read = 0;
    const double bare = bareRoundTripSeconds(2000, cpus);
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(target.VESKRegRead(1, &reg, &read, false));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["bare_us"] = bare * 1e6;
    state.counters["vs_bare"] = seconds / double(state.iterations()) / bare;
}
BENCHMARK(RegisterReadWhileParked)->ArgName("cores")->Arg(1)->Arg(2)->UseRealTime()->Iterations(1000)->Repetitions(3);

}  // namespace
