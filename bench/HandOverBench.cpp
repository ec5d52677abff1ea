// A debugger's register read from a host thread while the simulation is parked: the read
// is handed to the simulation thread, which the real simulation controller parks, served
// there and answered back. Against it, in the same run, a bare round trip between two
// threads on the same two cores (a mutex and a condition variable each way), the least
// a hand-over can cost; "vs_bare" is the ratio. The host thread and the simulation thread
// run on the first two CPUs the process may use (`taskset -c 3,4` chooses them).

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "Framework/Runtime/zav_simcontroller.h"
#include "tests/Engine/EngineTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The n-th CPU the process may run on; -1 when there is none.
int allowedCpu(int n)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed) && n-- == 0)
            return cpu;
    return -1;
}

void pinTo(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

constexpr int HostCpu = 0;
constexpr int SimulationCpu = 1;

// Seconds per round trip of a bare hand-over between this thread and a partner thread.
double bareRoundTripSeconds(int rounds)
{
    std::mutex mutex;
    std::condition_variable asked, answered;
    int question = 0, answer = 0;
    std::thread partner([&] {
        pinTo(allowedCpu(SimulationCpu));
        std::unique_lock<std::mutex> lock(mutex);
        for (int i = 1; i <= rounds; ++i) {
            asked.wait(lock, [&] { return question == i; });
            answer = i;
            answered.notify_one();
        }
    });
    const auto start = Clock::now();
    for (int i = 1; i <= rounds; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        question = i;
        asked.notify_one();
        answered.wait(lock, [&] { return answer == i; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    partner.join();
    return seconds / rounds;
}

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
            pinTo(allowedCpu(SimulationCpu));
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

private:
    // Outlives the engine, which is destroyed at exit.
    zav::zav_simcontroller& controller_ = *new zav::zav_simcontroller;
    zav::ExportedVirtualSubsystem* evs_ = nullptr;
    std::atomic<bool> ending_{false};
    std::thread simulation_;
};

void RegisterReadWhileParked(benchmark::State& state)
{
    static ParkedPlatform platform;
    pinTo(allowedCpu(HostCpu));
    fab::VESKBase& target = platform.target();
    vadedi::VESKReg_t reg{};
    uint32_t read = 0;
    const double bare = bareRoundTripSeconds(2000);
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(target.VESKRegRead(1, &reg, &read, false));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["bare_us"] = bare * 1e6;
    state.counters["vs_bare"] = seconds / double(state.iterations()) / bare;
}
BENCHMARK(RegisterReadWhileParked)->UseRealTime()->Iterations(1000)->Repetitions(3);

}  // namespace
