// The scheduler mapping against bare SystemC, on one kernel:
// - a scheduler thread's quantum switch (wait through the mapping) against an SC_THREAD
//   doing wait(t): items are quantum switches;
// - a timer expiry with its restart against an sc_event re-notified by an SC_METHOD:
//   items are expiries;
// - the round trip of a debug request from a host thread to the parked simulation and
//   back: the poll period is a minute, so only the announcement can wake the loop.
// The round trip runs last: the kernel then moves to a thread of its own and stays parked
// there until the end.

#define SC_INCLUDE_DYNAMIC_PROCESSES
#include <systemc>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Runtime/zav_simcontroller.h"
#include "Framework/Scheduling/RuntimeServices.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using fab::v1_scheduler::SchedulerRunnable;
using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

constexpr uint64_t Quantum = 1000;  // ticks of 1 ps
constexpr uint64_t SwitchesPerRun = 1000;

Scheduler* scheduler = nullptr;
zav::zav_simcontrol_if* controller = nullptr;

void runSwitches()
{
    sc_core::sc_start(sc_core::sc_time::from_value(Quantum * SwitchesPerRun));
}

class QuantumRunnable : public SchedulerRunnable
{
public:
    std::atomic<bool> finish{false};
    const char* getName() const override { return "bench.cpu"; }
    void threadProc() override
    {
        while (!finish)
            scheduler->wait(Quantum);
    }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t&) override { return false; }
};

void BM_QuantumSwitchThroughMapping(benchmark::State& state)
{
    QuantumRunnable runnable;
    std::unique_ptr<fab::v1_scheduler::SchedulerThread> thread(scheduler->createThread("cpu", &runnable));
    thread->start();
    for (auto _ : state)
        runSwitches();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SwitchesPerRun));
    runnable.finish = true;
    sc_core::sc_start(sc_core::sc_time::from_value(Quantum));
}
BENCHMARK(BM_QuantumSwitchThroughMapping);

void BM_QuantumSwitchBareScThread(benchmark::State& state)
{
    auto finish = std::make_shared<std::atomic<bool>>(false);
    sc_core::sc_spawn([finish] {
        const sc_core::sc_time quantum = sc_core::sc_time::from_value(Quantum);
        while (!*finish)
            sc_core::wait(quantum);
    });
    for (auto _ : state)
        runSwitches();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SwitchesPerRun));
    *finish = true;
    sc_core::sc_start(sc_core::sc_time::from_value(Quantum));
}
BENCHMARK(BM_QuantumSwitchBareScThread);

class RestartingTimer : public fab::v1_scheduler::TimerCallback
{
public:
    const char* getName() const override { return "bench.timer"; }
    uint64_t timerCallback() override { return Quantum; }
};

void BM_TimerExpiryThroughMapping(benchmark::State& state)
{
    RestartingTimer callback;
    std::unique_ptr<fab::v1_scheduler::Timer> timer(scheduler->createTimer("timer", &callback));
    timer->set(Quantum);
    for (auto _ : state)
        runSwitches();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SwitchesPerRun));
    timer->cancel();
}
BENCHMARK(BM_TimerExpiryThroughMapping);

void BM_TimerExpiryBareScEventAndMethod(benchmark::State& state)
{
    auto event = std::make_shared<sc_core::sc_event>();
    auto finish = std::make_shared<bool>(false);
    const sc_core::sc_time period = sc_core::sc_time::from_value(Quantum);
    sc_core::sc_spawn_options options;
    options.spawn_method();
    options.dont_initialize();
    options.set_sensitivity(event.get());
    sc_core::sc_spawn(
        [event, finish, period] {
            if (!*finish)
                event->notify(period);
        },
        nullptr, &options);
    event->notify(period);
    for (auto _ : state)
        runSwitches();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SwitchesPerRun));
    *finish = true;
    sc_core::sc_start(sc_core::sc_time::from_value(Quantum));
}
BENCHMARK(BM_TimerExpiryBareScEventAndMethod);

// The engine's side of a parked simulation: debug work asked for by a host thread.
class DebugServer : public zav::zav_simcallback_if
{
public:
    void notify_running() override {}
    void notify_stopped() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    void notify_debuggable() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (requested) {
            requested = false;
            ++served;
            changed.notify_all();
        }
    }
    void notify_idle() override {}

    // From the host: queue one request and wait until the parked loop served it.
    void roundTrip()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const uint64_t before = served;
        requested = true;
        controller->notify_pending_debug();
        changed.wait(lock, [&] { return served != before; });
    }
    void waitUntilStopped()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stopped; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
    bool stopped = false;
    uint64_t served = 0;
};

// Keeps the kernel busy until it parks, and asks for the stop from inside the kernel:
// from now on the kernel runs on the thread of its own, and only that thread touches it.
class StoppingTicker : public fab::v1_scheduler::TimerCallback
{
public:
    const char* getName() const override { return "bench.ticker"; }
    uint64_t timerCallback() override
    {
        if (!stopAsked) {
            stopAsked = true;
            controller->stop();
        }
        return Quantum;
    }

private:
    bool stopAsked = false;
};

DebugServer debugServer;
std::thread simulation;
StoppingTicker keepBusy;
std::unique_ptr<fab::v1_scheduler::Timer> ticker;

void parkOnItsOwnThread()
{
    if (simulation.joinable())
        return;
    controller->add_callback(&debugServer);
    ticker.reset(scheduler->createTimer("ticker", &keepBusy));
    ticker->set(Quantum);
    simulation = std::thread([] { sc_core::sc_start(); });
    debugServer.waitUntilStopped();
}

void BM_ParkedDebugRoundTrip(benchmark::State& state)
{
    parkOnItsOwnThread();
    for (auto _ : state)
        debugServer.roundTrip();
}
BENCHMARK(BM_ParkedDebugRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // A minute: a round trip that waited for the poll would show it.
    fab::set_env_non_empty_value("KV_ZAV_STOP_PERIOD", "60000");
    fab::set_env_non_empty_value("KV_ZAV_DISABLE_IDLE", "1");
    controller = zav::zav_get_default_simcontrol();
    zav::zav_initialize("bench", controller);
    scheduler = zav::getSimulationEngineServices()->getScheduler();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (simulation.joinable()) {
        controller->shutdown();
        simulation.join();
    }
    ticker.reset();
    return 0;
}
