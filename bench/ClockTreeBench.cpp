// What devices pay to ask a clock for its rate and its tick count through a clock port,
// and what a rate change at the root of a chain of dividers costs as it ripples down to
// an observer at the leaf. The scheduler is a stub that only holds the current time.

#include <benchmark/benchmark.h>

#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Scheduling/ClockDivider.h"
#include "Framework/Scheduling/MasterClock.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fab::v1_scheduler;

class FixedTimeScheduler : public SchedulerInterfaceForComponents
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
    Timer* createTimer(const char*, TimerCallback*) override { return nullptr; }
    ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    using SchedulerInterfaceForComponents::wait;
    void wait(uint64_t) override {}
    void wait(ThreadSignal*) override {}
    uint64_t getNextSyncPoint(Tag<unsigned long>*) override { return 0; }
    void getNextSyncRange(uint64_t&, uint64_t&) override {}
    void addCallback(SchedulerCallback*) override {}
    void removeCallback(SchedulerCallback*) override {}
    using SchedulerInterfaceForComponents::getCurrentSimulatedTime;
    uint64_t getCurrentSimulatedTime(Tag<unsigned long>*) override { return now; }
    void setSimulatedTimeResolution(double) override {}
    SchedulerThread* createThread(const char*, SchedulerRunnable*) override { return nullptr; }
    void stopRequest() override {}
    void stopAcknowledge(SchedulerRunnable*) override {}

    uint64_t now = 123456789012;
};

class Registry : public fab::ComponentRegistry
{
public:
    explicit Registry(FixedTimeScheduler& scheduler) : scheduler_(scheduler) {}
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    vadedi::CAInterface* lookupComponent(const char* name) const override
    {
        return std::strcmp(name, "scheduler") == 0 ? &scheduler_ : nullptr;
    }

private:
    FixedTimeScheduler& scheduler_;
};

class Context : public fab::SimulationContext
{
public:
    Context() : registry_(scheduler_) {}
    vadedi::CAInterface* getGlobalInterface() override { return &registry_; }

private:
    FixedTimeScheduler scheduler_;
    Registry registry_;
};

class CountingObserver : public FrequencyObserver
{
public:
    const char* getName() const override { return "observer"; }
    void notifyFrequencyChanged(FrequencySource*) override { ++changes; }
    void notifyFrequencySourceDestroyed(FrequencySource*) override {}
    uint64_t changes = 0;
};

// A master clock feeding `length` dividers in a chain, wired by interconnect.
struct Chain
{
    explicit Chain(unsigned length) : master("m", &context)
    {
        fab::ClockSignal* upstream = &master.clk_out;
        for (unsigned i = 0; i < length; ++i) {
            dividers.push_back(std::make_unique<fab::ClockDivider>("d" + std::to_string(i), &context, 24000000, 1));
            *upstream >> dividers.back()->clk_in;
            upstream = &dividers.back()->clk_out;
        }
        master.interconnect();
        for (auto& divider : dividers)
            divider->interconnect();
    }
    ~Chain()
    {
        // Leaves first, so that no destruction ripples down the rest of the chain.
        while (!dividers.empty())
            dividers.pop_back();
    }

    Context context;
    fab::MasterClock master;
    std::vector<std::unique_ptr<fab::ClockDivider>> dividers;
};

void BM_RateThroughClockPort(benchmark::State& state)
{
    Chain chain(1);
    fab::ClockSignal input;
    chain.dividers.back()->clk_out >> input;
    for (auto _ : state)
        benchmark::DoNotOptimize(input.rateInHz());
}
BENCHMARK(BM_RateThroughClockPort);

void BM_CurrentTicksThroughClockPort(benchmark::State& state)
{
    Chain chain(1);
    fab::ClockSignal input;
    chain.dividers.back()->clk_out >> input;
    for (auto _ : state)
        benchmark::DoNotOptimize(input.currentTicks());
}
BENCHMARK(BM_CurrentTicksThroughClockPort);

// Each change alternates the root ratio, so every level recomputes and notifies once.
void BM_RateChangeRipplesDownChain(benchmark::State& state)
{
    Chain chain(static_cast<unsigned>(state.range(0)));
    CountingObserver leaf;
    chain.dividers.back()->getOutputClock()->registerFrequencyObserver(&leaf);
    unsigned mul = 1;
    for (auto _ : state) {
        mul = 3 - mul;
        chain.dividers.front()->setRate(mul, 1);
    }
    chain.dividers.back()->getOutputClock()->unregisterFrequencyObserver(&leaf);
    state.counters["leaf notifications per change"] =
        benchmark::Counter(static_cast<double>(leaf.changes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RateChangeRipplesDownChain)->Arg(1)->Arg(8)->Arg(32);

}  // namespace
