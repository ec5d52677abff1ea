// The system counter's client calls, getCounterValue and requestSignalUpdate through the
// counter port, against a bare remaining() of a 64-bit clock timer; and simulated time per
// host second of a workload (a scheduler timer every microsecond) with two generic timer
// frames and two watchdogs armed far ahead on the counter, against none armed. The counter
// does no per-tick work, so the two rates should be close.

#include <benchmark/benchmark.h>

#include <memory>

#include "Components/counter/MemoryMappedCounterModule.h"
#include "Framework/Scheduling/ClockTimer.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Host/MemoryMappedGenericTimer.h"
#include "Platform/Generated/Host/MemoryMappedGenericWatchdog.h"
#include "Platform/Generated/Protocols/CounterInterface_63.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

constexpr double ClockHz = 100e6;

fab::ComponentFactory* counterFactory()
{
    return MemoryMappedCounterModule_GetFactory();
}
fab::ComponentFactory* timerFactory()
{
    return MemoryMappedGenericTimer_GetFactory();
}
fab::ComponentFactory* watchdogFactory()
{
    return MemoryMappedGenericWatchdog_GetFactory();
}

fab::Params startedCounter()
{
    fab::Params params;
    params.set("non_arch_start_at_default=true");
    return params;
}

struct CounterBench
{
    CounterBench() : counter(counterFactory, scheduler, "bench.counter", startedCounter()), feed(ClockHz)
    {
        feed.feed(counter->findPort("clk_in"));
        port.signalUpdate.addBinding(fab::memberBinding(this, &CounterBench::onSignal));
        counter->findPort("cntvalueb") >> port;
        counter.start();
        scheduler.runFor(1000000);
    }
    ~CounterBench() { counter.terminate(); }
    void onSignal() { ++signals; }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<MemoryMappedCounterModule> counter;
    halvane_test::ClockFeed feed;
    CounterInterface_63 port;
    uint64_t signals = 0;
};

void BM_GetCounterValueThroughThePort(benchmark::State& state)
{
    CounterBench bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.port.getCounterValue());
}
BENCHMARK(BM_GetCounterValueThroughThePort);

void BM_RequestSignalUpdateAlreadyReached(benchmark::State& state)
{
    CounterBench bench;
    for (auto _ : state)
        bench.port.requestSignalUpdate(1);
    benchmark::DoNotOptimize(bench.signals);
}
BENCHMARK(BM_RequestSignalUpdateAlreadyReached);

void BM_ClockTimer64Remaining(benchmark::State& state)
{
    halvane_test::TestScheduler scheduler;
    fab::ClockTimer64 timer("bench.timer", scheduler.context());
    halvane_test::ClockFeed feed(ClockHz);
    feed.feed(timer.clk_in);
    timer.set(~0ul);
    scheduler.runFor(1000000);
    for (auto _ : state)
        benchmark::DoNotOptimize(timer.remaining());
}
BENCHMARK(BM_ClockTimer64Remaining);

// A scheduler timer every microsecond: the work of the rest of the platform.
class Workload : public fab::v1_scheduler::TimerCallback
{
public:
    const char* getName() const override { return "workload"; }
    uint64_t timerCallback() override { return period; }
    uint64_t period = 0;
};

void BM_SimulatedTimePerHostSecond(benchmark::State& state)
{
    const bool armed = state.range(0) != 0;
    CounterBench bench;
    halvane_test::BuiltComponent<Component__MemoryMappedGenericTimer> timer(timerFactory, bench.scheduler,
                                                                            "bench.timer",
                                                                            [] {
                                                                                fab::Params params;
                                                                                params.set("num_timers=2");
                                                                                return params;
                                                                            }());
    bench.counter->findPort("cntvalueb") >> timer->findPort("cntvalueb");
    timer.start();
    std::unique_ptr<halvane_test::BuiltComponent<Component__MemoryMappedGenericWatchdog>> watchdogs[2];
    for (auto& watchdog : watchdogs) {
        fab::Params params;
        params.set("NONSECURE=true");
        watchdog = std::make_unique<halvane_test::BuiltComponent<Component__MemoryMappedGenericWatchdog>>(
            watchdogFactory, bench.scheduler, "bench.watchdog", params);
        bench.counter->findPort("cntvalueb") >> (*watchdog)->findPort("cntvalueb");
        watchdog->start();
    }
    if (armed) {
        register_test::BusMaster control(timer->findPort("pvbus_ctlbase_s"));
        for (int frame = 0; frame < 2; ++frame) {
            control.write32(0x40 + 4 * frame, 0x3F);
            register_test::BusMaster bus(timer->findPort("pvbus_base_s", frame));
            bus.write32(0x28, 0x7FFFFFFF);  // TVAL: 21 s ahead at 100 MHz
            bus.write32(0x2C, 1);
        }
        for (auto& watchdog : watchdogs) {
            register_test::BusMaster bus((*watchdog)->findPort("ctl_pvbus_s"));
            bus.write32(0x008, 0xFFFFFFFF);
            bus.write32(0x000, 1);
        }
    }
    Workload workload;
    const double resolution = bench.scheduler.getSimulatedTimeResolution();
    workload.period = uint64_t(1e-6 / resolution);
    fab::v1_scheduler::Timer* ticker = bench.scheduler.createTimer("workload", &workload);
    ticker->set(workload.period);
    const uint64_t slice = uint64_t(1e-3 / resolution);  // 1 ms of simulated time
    for (auto _ : state)
        bench.scheduler.runFor(slice);
    state.counters["sim_s_per_host_s"] =
        benchmark::Counter(double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate);
    ticker->cancel();
    delete ticker;
    for (auto& watchdog : watchdogs)
        watchdog->terminate();
    timer.terminate();
}
BENCHMARK(BM_SimulatedTimePerHostSecond)->Arg(0)->Arg(1)->ArgName("armed")->Unit(benchmark::kMillisecond);

}  // namespace
