#pragma once

// A deterministic scheduler for unit tests of components: one event queue in simulated
// time with delta cycles, timers, thread signals, scheduler threads that run as
// co-routines, callbacks posted from any thread, and stop requests.
//
// The test's own thread is the simulation thread: it drives the simulation with
// runFor()/runUntil() and may set timers and call components between runs.
//
// Ordering: activity runs in order of time, then delta cycle, then the order in which it
// was scheduled. A timer set(0), a wait(0), a started thread and the service of posted
// callbacks run in the next delta cycle; a ThreadSignal wakes its waiters in the current
// one.
//
// Scheduler threads run on host threads of their own, but strictly one at a time and only
// while the simulation thread waits for them, handing control over inside wait() and
// stopAcknowledge(); deleting a thread that is still suspended unwinds its threadProc().
// Their stacks are the host default, not the sizes runnables ask for.
//
// Timers, thread signals and threads may outlive the scheduler (they are detached when it
// goes). The context forms of fab::Time cache the first scheduler they find for the whole
// process: use at most one TestScheduler's context() per test.

#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "SchedulerContext.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace halvane_test {

class TestSchedulerObject;
class TestThread;
class TestThreadSignal;
class TestTimer;

class TestScheduler : public fab::v1_scheduler::SchedulerInterfaceForComponents
{
public:
    using FrequencySource = fab::v1_scheduler::FrequencySource;
    using SchedulerCallback = fab::v1_scheduler::SchedulerCallback;
    using SchedulerRunnable = fab::v1_scheduler::SchedulerRunnable;
    using SchedulerThread = fab::v1_scheduler::SchedulerThread;
    using ThreadSignal = fab::v1_scheduler::ThreadSignal;
    using Timer = fab::v1_scheduler::Timer;
    using TimerCallback = fab::v1_scheduler::TimerCallback;
    template <typename T>
    using Tag = fab::v1_scheduler::Tag<T>;

    TestScheduler();
    ~TestScheduler() override;
    TestScheduler(const TestScheduler&) = delete;
    TestScheduler& operator=(const TestScheduler&) = delete;

    // Runs all activity up to and including `ticks` scheduler ticks from now (every delta
    // cycle at the end time too) and leaves the time there. Returns false when the
    // simulation stopped first (stopAcknowledge); the next run resumes from that point.
    // runFor(0) runs what is pending at the current time.
    bool runFor(uint64_t ticks);
    bool runUntil(uint64_t time);
    uint64_t now() const { return now_; }
    // Number of times the simulation paused in stopAcknowledge().
    unsigned stopCount() const { return stopCount_; }

    // Quantum sizes handed to runnables, and SchedulerThread::setFrequency() without a
    // warning; off by default, as in the system's scheduler.
    void setQuantumKeeping(bool on) { quantumKeeping_ = on; }

    // Warnings the scheduler reported, oldest first; also printed to standard error.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // A context from which components find this scheduler, as they do in the system.
    fab::SimulationContext* context() { return &context_; }

    // The interface.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRevision, uint32_t* actualRevision) override;
    Timer* createTimer(const char* name, TimerCallback* callback) override;
    ThreadSignal* createThreadSignal(const char* name) override;
    using SchedulerInterfaceForComponents::wait;
    void wait(uint64_t ticks) override;
    void wait(ThreadSignal* signal) override;
    using SchedulerInterfaceForComponents::setGlobalQuantum;
    void setGlobalQuantum(uint64_t ticks) override { globalQuantum_ = ticks; }
    using SchedulerInterfaceForComponents::getGlobalQuantum;
    uint64_t getGlobalQuantum(Tag<unsigned long>*) override { return globalQuantum_; }
    using SchedulerInterfaceForComponents::setMinSyncLatency;
    void setMinSyncLatency(uint64_t ticks) override { minSyncLatency_ = ticks; }
    using SchedulerInterfaceForComponents::getMinSyncLatency;
    uint64_t getMinSyncLatency(Tag<unsigned long>*) override { return minSyncLatency_; }
    using SchedulerInterfaceForComponents::addSynchronisationPoint;
    void addSynchronisationPoint(uint64_t) override {}
    using SchedulerInterfaceForComponents::getNextSyncPoint;
    uint64_t getNextSyncPoint(Tag<unsigned long>*) override;
    using SchedulerInterfaceForComponents::getNextSyncRange;
    void getNextSyncRange(uint64_t& min, uint64_t& max) override;
    void addCallback(SchedulerCallback* callback) override;
    void removeCallback(SchedulerCallback* callback) override;
    using SchedulerInterfaceForComponents::getCurrentSimulatedTime;
    uint64_t getCurrentSimulatedTime(Tag<unsigned long>*) override { return now_; }
    double getSimulatedTimeResolution() override { return resolution_; }
    // Accepted only before the first run.
    void setSimulatedTimeResolution(double seconds) override;
    SchedulerThread* currentThread() override;
    SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) override;
    void stopRequest() override;
    void stopAcknowledge(SchedulerRunnable* runnable) override;

private:
    friend class TestSchedulerObject;
    friend class TestTimer;
    friend class TestThreadSignal;
    friend class TestThread;

    struct Key
    {
        uint64_t time;
        uint64_t delta;
        uint64_t sequence;
        bool operator<(const Key& other) const
        {
            return std::tie(time, delta, sequence) < std::tie(other.time, other.delta, other.sequence);
        }
    };
    Key scheduleAfter(uint64_t ticks, std::function<void()> action);
    Key scheduleInCurrentDelta(std::function<void()> action);
    void unschedule(const Key& key) { queue_.erase(key); }
    void warn(const std::string& text);
    // Clock ticks of `clock` for a quantum of `ticks`: rounded up, and at least 1 unless
    // `ticks` is 0.
    uint64_t quantumInClockTicks(uint64_t ticks, FrequencySource* clock);
    bool keepsQuanta() const { return quantumKeeping_; }


    // Acknowledges the stops that no runnable took over.
    class StopRunnable : public SchedulerRunnable
    {
    public:
        explicit StopRunnable(TestScheduler& scheduler) : scheduler_(scheduler) {}
        const char* getName() const override { return "TestScheduler.stop"; }
        void threadProc() override {}
        void breakQuantum(uint64_t) override {}
        bool stopRequest() override { return false; }
        void clearStopRequest() override;
        bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
        bool getThreadProperty(ThreadProperty, uint64_t&) override { return false; }

    private:
        TestScheduler& scheduler_;
    };

    Key schedule(Key key, std::function<void()> action);
    bool insideSchedulerThread() const;
    void requestServiceLocked();
    void serveRequests();

    uint64_t now_ = 0;
    uint64_t delta_ = 0;
    uint64_t sequence_ = 0;
    std::map<Key, std::function<void()>> queue_;
    bool running_ = false;
    bool started_ = false;
    bool stopped_ = false;
    unsigned stopCount_ = 0;
    TestThread* parkedThread_ = nullptr;
    std::atomic<TestThread*> currentThread_{nullptr};

    double resolution_ = defaultResolution();
    uint64_t globalQuantum_ = 0;
    uint64_t minSyncLatency_ = 0;
    bool quantumKeeping_ = false;

    // Shared with other host threads.
    std::mutex requestMutex_;
    std::deque<SchedulerCallback*> callbacks_;
    bool stopPending_ = false;
    bool serviceRequested_ = false;
    std::atomic<bool> wake_{false};

    std::set<TestSchedulerObject*> objects_;
    std::set<TestThread*> threads_;  // not yet ended
    std::vector<std::string> warnings_;
    SchedulerContext context_;
    StopRunnable stopRunnable_;
};

// A runnable whose thread body is a function. It records the quantum sizes it is given,
// answers TP_LOCAL_TIME and TP_STACK_SIZE with `localTime` and `stackSize` when those are
// set, and accepts stop requests when `acceptsStop` is set.
class FunctionRunnable : public fab::v1_scheduler::SchedulerRunnable
{
public:
    explicit FunctionRunnable(std::function<void()> body, const char* name = "runnable")
        : body_(std::move(body)), name_(name)
    {
    }

    std::vector<std::pair<ThreadProperty, uint64_t>> propertiesSet;
    std::vector<uint64_t> quantumBreaks;
    bool acceptsStop = false;
    unsigned stopRequests = 0;
    unsigned clearedStopRequests = 0;
    bool hasLocalTime = false;
    uint64_t localTime = 0;
    bool hasStackSize = false;
    uint64_t stackSize = 0;

    const char* getName() const override { return name_; }
    void threadProc() override { body_(); }
    void breakQuantum(uint64_t ticks) override { quantumBreaks.push_back(ticks); }
    bool stopRequest() override
    {
        ++stopRequests;
        return acceptsStop;
    }
    void clearStopRequest() override { ++clearedStopRequests; }
    bool setThreadProperty(ThreadProperty property, uint64_t value) override
    {
        propertiesSet.emplace_back(property, value);
        return property == TP_BREAK_QUANTUM || property == TP_DEFAULT_QUANTUM_SIZE;
    }
    bool getThreadProperty(ThreadProperty property, uint64_t& value) override
    {
        if (property == TP_LOCAL_TIME && hasLocalTime)
            value = localTime;
        else if (property == TP_STACK_SIZE && hasStackSize)
            value = stackSize;
        else
            return false;
        return true;
    }

private:
    std::function<void()> body_;
    const char* name_;
};

}  // namespace halvane_test
