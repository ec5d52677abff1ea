// The cost of one clock timer expiry (the owner's callback and the conversion of its
// answer to scheduler ticks), of reading the remaining ticks, and of a frequency change
// that reprograms a running timer. The scheduler is a stub that only keeps one number,
// so that the engine's own work is what is measured.

#include <benchmark/benchmark.h>

#include "Framework/Scheduling/ClockTimer.h"

namespace {

using namespace fab::v1_scheduler;

class StubTimer : public Timer
{
public:
    const char* getName() const override { return "stub"; }
    void setFrequency(FrequencySource*) override {}
    void cancel() override { set_ = false; }
    bool set(uint64_t ticks) override
    {
        ticks_ = ticks;
        set_ = true;
        return true;
    }
    bool isSet() override { return set_; }
    uint64_t remaining() override { return set_ ? ticks_ / 2 : 0; }

private:
    uint64_t ticks_ = 0;
    bool set_ = false;
};

class StubScheduler : public SchedulerInterfaceForComponents
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
    // Owned and deleted by the engine.
    Timer* createTimer(const char*, TimerCallback*) override { return new StubTimer; }
    ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    using SchedulerInterfaceForComponents::wait;
    void wait(uint64_t) override {}
    void wait(ThreadSignal*) override {}
    uint64_t getNextSyncPoint(Tag<unsigned long>*) override { return 0; }
    void getNextSyncRange(uint64_t&, uint64_t&) override {}
    void addCallback(SchedulerCallback*) override {}
    void removeCallback(SchedulerCallback*) override {}
    void setSimulatedTimeResolution(double) override {}
    SchedulerThread* createThread(const char*, SchedulerRunnable*) override { return nullptr; }
    void stopRequest() override {}
    void stopAcknowledge(SchedulerRunnable*) override {}
};

class FixedClock : public FrequencySource
{
public:
    const char* getName() const override { return "clock"; }
    void registerFrequencyObserver(FrequencyObserver*) override {}
    void unregisterFrequencyObserver(FrequencyObserver*) override {}
    double getFrequency() override { return hz; }
    void notifyFrequencyObservers() override {}
    double hz = 24e6;
};

class PeriodicTimer : public fab::ClockTimer64_Impl
{
public:
    explicit PeriodicTimer(SchedulerInterfaceForComponents* scheduler) : ClockTimer64_Impl("bench.timer", scheduler) {}
    uint64_t do_timer_callback_signal() override { return 1000; }
};

struct Fixture
{
    StubScheduler scheduler;
    FixedClock clock;
    PeriodicTimer timer{&scheduler};
    Fixture()
    {
        timer.setClock(&clock);
        timer.set(1000);
    }
};

void Expiry(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.timer.timerCallback());
}
BENCHMARK(Expiry);

void Remaining(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.timer.remaining());
}
BENCHMARK(Remaining);

void FrequencyChange(benchmark::State& state)
{
    Fixture f;
    bool fast = false;
    for (auto _ : state) {
        fast = !fast;
        f.clock.hz = fast ? 48e6 : 24e6;
        f.timer.notifyFrequencyChanged(&f.clock);
    }
}
BENCHMARK(FrequencyChange);

}  // namespace
