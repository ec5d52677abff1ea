// A host thread's call into a running simulation: posted with the scheduler's addCallback
// while a core of the processor-model library runs its loop on the SystemC kernel (quanta
// of 10000 instructions at 100 MHz), served on the simulation thread (a 4-byte debug read
// of the counter word the core updates) and answered back through the waitable event a
// debugger's call uses. Against it, in the same run, a bare round trip between two threads
// on the same two CPUs; "vs_bare" is the ratio. The host thread and the simulation thread
// run on the first two CPUs the process may use (`taskset -c 3,4` chooses them).

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>

#include "ClusterOnRam.h"
#include "Framework/zav/AsyncEvent.h"
#include "ThreadPair.h"

namespace {

using bench_cluster::ClusterOnRam;
using bench_threads::allowedCpu;
using bench_threads::pinTo;
using Clock = std::chrono::steady_clock;

constexpr uint64_t CounterWord = 0x1000;  // core 0's

// One core running its loop on the kernel, which its own simulation thread drives until
// the rig ends.
class RunningCore
{
public:
    RunningCore()
    {
        std::promise<void> built;
        simulation_ = std::thread([&] {
            pinTo(allowedCpu(bench_threads::SimulationCpu));
            std::shared_ptr<halvane_test::SchedulerRig> rig =
                halvane_test::makeSchedulerRig(halvane_test::SchedulerKind::Kernel);
            {
                ClusterOnRam cluster(rig, {});
                cluster.run(1);
                scheduler_ = &rig->scheduler();
                target_ = cluster.targets[0];
                built.set_value();
                while (!ending_)
                    rig->runFor(bench_cluster::Millisecond);
            }
        });
        built.get_future().wait();
    }
    ~RunningCore()
    {
        ending_ = true;
        simulation_.join();
    }
    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() { return *scheduler_; }
    vadedi::VESK& target() { return *target_; }

private:
    fab::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    vadedi::VESK* target_ = nullptr;
    std::atomic<bool> ending_{false};
    std::thread simulation_;
};

// A 4-byte debug read handed over as a debugger's call is: a waitable event that the
// host waits for (spinning briefly, then blocking), run on the simulation thread by a
// callback the host posts.
class HandedOverRead : public fab::v1_scheduler::SchedulerCallback
{
public:
    explicit HandedOverRead(RunningCore& core) : core_(core) {}
    const char* getName() const override { return "bench.handed_over_read"; }

    uint32_t readFromHost()
    {
        uint32_t value = 0;
        ReadEvent* event = new ReadEvent(core_.target(), value);
        pending_.store(event);
        core_.scheduler().addCallback(this);
        event->Wait(0);
        return value;
    }

private:
    class ReadEvent : public FABAsyncEvent
    {
    public:
        ReadEvent(vadedi::VESK& target, uint32_t& value) : FABAsyncEvent(true), target_(target), value_(value) {}

    protected:
        bool execute() override
        {
            uint32_t read = 0;
            target_.VESKMemRead({0, {0, CounterWord}}, 4, 1, reinterpret_cast<uint8_t*>(&value_), &read, 0);
            return true;
        }

    private:
        vadedi::VESK& target_;
        uint32_t& value_;
    };

    void schedulerCallback() override { pending_.exchange(nullptr)->processEvent(); }

    RunningCore& core_;
    std::atomic<ReadEvent*> pending_{nullptr};
};

void MemoryReadWhileACoreRuns(benchmark::State& state)
{
    static RunningCore core;
    pinTo(allowedCpu(bench_threads::HostCpu));
    HandedOverRead read(core);
    const double bare = bench_threads::bareRoundTripSeconds(2000);
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(read.readFromHost());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["bare_us"] = bare * 1e6;
    state.counters["vs_bare"] = seconds / double(state.iterations()) / bare;
}
BENCHMARK(MemoryReadWhileACoreRuns)->UseRealTime()->Iterations(1000)->Repetitions(3);

}  // namespace
