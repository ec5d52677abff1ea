// A host thread's call into a running simulation: posted with the scheduler's addCallback
// while a core of the processor-model library runs its loop on the SystemC kernel (quanta
// of 10000 instructions at 100 MHz), served on the simulation thread (a 4-byte debug read
// of the counter word the core updates) and answered back through the waitable event a
// debugger's call uses. Against it, in the same run, a bare round trip between two threads
// on the same two CPUs; "vs_bare" is the ratio. And the same read as a remote debugger's
// DNDI_MEM_READ through the debug server over loopback, whose receive thread hands it over
// so, against a bare TCP echo of the request's size ("vs_bare_tcp"). The host thread and
// the simulation thread run on the first two CPUs the process may use (`taskset -c 3,4`
// chooses them).

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <future>

#include "ClusterOnRam.h"
#include "QuentaLoopback.h"
#include "ServedTarget.h"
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

// A debug memory read handed over as a debugger's call is: a waitable event that the
// calling thread waits for (spinning briefly, then blocking), run on the simulation thread
// by a callback it posts.
class HandedOverRead : public fab::v1_scheduler::SchedulerCallback
{
public:
    explicit HandedOverRead(RunningCore& core) : core_(core) {}
    const char* getName() const override { return "bench.handed_over_read"; }

    vadedi::VESKReturn_t read(vadedi::VESKAddrComplete_t start, uint32_t units, uint32_t unitSize, uint8_t* data,
                              uint32_t* done)
    {
        vadedi::VESKReturn_t status = vadedi::VESK_STATUS_OK;
        ReadEvent* event = new ReadEvent([&] { status = core_.target().VESKMemRead(start, units, unitSize, data, done, 0); });
        pending_.store(event);
        core_.scheduler().addCallback(this);
        event->Wait(0);
        return status;
    }
    uint32_t readCounter()
    {
        uint32_t value = 0, done = 0;
        read({0, {0, CounterWord}}, 4, 1, reinterpret_cast<uint8_t*>(&value), &done);
        return value;
    }

private:
    class ReadEvent : public FABAsyncEvent
    {
    public:
        explicit ReadEvent(std::function<void()> body) : FABAsyncEvent(true), body_(std::move(body)) {}

    protected:
        bool execute() override
        {
            body_();
            return true;
        }

    private:
        std::function<void()> body_;
    };

    void schedulerCallback() override { pending_.exchange(nullptr)->processEvent(); }

    RunningCore& core_;
    std::atomic<ReadEvent*> pending_{nullptr};
};

// The core's memory as a debug target whose reads are handed over to the simulation thread.
class HandingOverTarget : public fab::VESKAllUnsupported
{
public:
    explicit HandingOverTarget(HandedOverRead& read) : read_(read) {}
    vadedi::VESKReturn_t VESKMemRead(vadedi::VESKAddrComplete_t start, uint32_t units, uint32_t unitSize,
                                     uint8_t* data, uint32_t* done, uint8_t) override
    {
        return read_.read(start, units, unitSize, data, done);
    }

private:
    HandedOverRead& read_;
};

RunningCore& runningCore()
{
    static RunningCore core;
    return core;
}

void MemoryReadWhileACoreRuns(benchmark::State& state)
{
    RunningCore& core = runningCore();
    pinTo(allowedCpu(bench_threads::HostCpu));
    HandedOverRead read(core);
    const double bare = bench_threads::bareRoundTripSeconds(2000, allowedCpu(bench_threads::SimulationCpu));
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(read.readCounter());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["bare_us"] = bare * 1e6;
    state.counters["vs_bare"] = seconds / double(state.iterations()) / bare;
}
BENCHMARK(MemoryReadWhileACoreRuns)->UseRealTime()->Iterations(1000)->Repetitions(3);

void DebugServerMemoryReadWhileACoreRuns(benchmark::State& state)
{
    RunningCore& core = runningCore();
    pinTo(allowedCpu(bench_threads::HostCpu));
    HandedOverRead read(core);
    HandingOverTarget target(read);
    bench_vesk::ServedTarget served(target);
    // DNDI_MEM_READ: address, 4 units of 1 byte, no side effects.
    const std::string arguments = vesk_client::Bytes().u32(0).u32(0).u64(CounterWord).u32(4).u32(1).u8(0).str();
    // The prefix, the call header and the arguments.
    const double bare = quenta_bench::bareEchoSeconds(16 + arguments.size(), 2000);
    const auto start = Clock::now();
    for (auto _ : state) {
        bool ok = false;
        const std::string answer = served.client->call(25, arguments, ok);
        if (!ok || answer.size() != 4 + 4 + 4) {
            state.SkipWithError("the read broke off");
            return;
        }
        benchmark::DoNotOptimize(answer.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["bare_tcp_us"] = bare * 1e6;
    state.counters["vs_bare_tcp"] = seconds / double(state.iterations()) / bare;
}
BENCHMARK(DebugServerMemoryReadWhileACoreRuns)->UseRealTime()->Iterations(1000)->Repetitions(3);

}  // namespace
