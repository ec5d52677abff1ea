// The scheduler mapping on the SystemC kernel: interface look-up, scheduler threads and
// their quanta, synchronisation points, timers with their restart rules, thread signals,
// callbacks posted from other threads, and stops that a runnable takes over.
// The kernel exists once per process: every test case needs a process of its own.

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Runtime/zav_scheduler_mapping.h"

#include "support/KernelScheduler.h"
#include "support/RecordingReports.h"
#include "support/TestClock.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <systemc>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using fab::v1_scheduler::SchedulerCallback;
using fab::v1_scheduler::SchedulerThread;
using fab::v1_scheduler::Tag;
using fab::v1_scheduler::ThreadSignal;
using fab::v1_scheduler::Timer;
using fab::v1_scheduler::TimerCallback;
using halvane_test::FunctionRunnable;
using halvane_test::KernelScheduler;
using halvane_test::RecordingReports;
using halvane_test::Report;

// A runnable that offers the scheduler its quantum interrupt; what an interrupt does is
// each test's own.
struct InterruptibleRunnable : FunctionRunnable, fab::v1_scheduler::QuantumInterrupt
{
    using FunctionRunnable::FunctionRunnable;
    // Answers the interrupt property with a pointer packed into an integer. The cast to
    // QuantumInterrupt comes first because that base lies at another address than the object
    // itself, and the receiver turns the number straight back into the interface. Other
    // properties, such as the stack size, go to FunctionRunnable.
    bool getThreadProperty(ThreadProperty property, uint64_t& value) override
    {
        if (property != TP_QUANTUM_INTERRUPT)
            return FunctionRunnable::getThreadProperty(property, value);
        value = reinterpret_cast<uintptr_t>(static_cast<QuantumInterrupt*>(this));
        return true;
    }
};

// Its type alone matters: it picks the overloads that answer in kernel ticks, where those without
// it answer in seconds.
constexpr Tag<unsigned long>* TicksForm = nullptr;

// Gives each test a fresh kernel with its mapping and records the reports made meanwhile. A
// process can hold one such kernel, so a second test in the same process is skipped instead of run
// on a used kernel.
class Mapping : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!KernelScheduler::kernelFresh())
            GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it";
        setEnvironment();
        kernel.reset(new KernelScheduler);
        // Read after the kernel is built, so that a handler installed by that step is the one put
        // back later.
        previousHandler = zav::report_handler_ptr;
        zav::report_handler_ptr = &reports;
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too, and the pointer is still null then. Putting the
        // handler back here matters because reports is destroyed before kernel, which is declared
        // ahead of it: a late report would otherwise reach a dead object.
        if (previousHandler)
            zav::report_handler_ptr = previousHandler;
    }

    // Runs before the process's mapping is built.
    virtual void setEnvironment() {}

    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() { return kernel->scheduler(); }
    uint64_t now() { return kernel->now(); }

    std::unique_ptr<KernelScheduler> kernel;
    RecordingReports reports;
    zav::zav_report_handler_if* previousHandler = nullptr;
};

// A timer callback whose behaviour is a function, recording when it ran.
class FunctionTimer : public TimerCallback
{
public:
    explicit FunctionTimer(std::function<uint64_t()> body) : body(std::move(body)) {}
    const char* getName() const override { return "FunctionTimer"; }
    // The result decides what becomes of the timer: a number of ticks restarts it, and 0 leaves it
    // as the callback left it.
    uint64_t timerCallback() override { return body(); }
    std::function<uint64_t()> body;
};

// A posted callback whose behaviour is a function. The scheduler is handed its address, so the
// object has to live until the pass that runs it is over.
class FunctionCallback : public SchedulerCallback
{
public:
    explicit FunctionCallback(std::function<void()> body) : body(std::move(body)) {}
    const char* getName() const override { return "FunctionCallback"; }
    void schedulerCallback() override { body(); }
    std::function<void()> body;
};

TEST_F(Mapping, AnswersForTheSchedulerInterfaceUpToRevisionOne)
{
    vadedi::CAInterface* mapping = kernel->controller().get_scheduler();
    // Starts at a value that no interface answers with, so the checks below show that the call
    // really wrote it.
    uint32_t revision = 99;
    EXPECT_EQ(mapping->ObtainInterface("fab.SchedulerInterfaceForComponents", 2, &revision), nullptr);
    // Asking for the older revision 0 gives the same object, and the answer names the revision
    // offered, 1, not the one asked for.
    for (uint32_t wanted : {0u, 1u}) {
        EXPECT_EQ(mapping->ObtainInterface("fab.SchedulerInterfaceForComponents", wanted, &revision), &scheduler());
        EXPECT_EQ(revision, 1u);
    }
    EXPECT_NE(mapping->ObtainInterface("vadedi.CAInterface", 0, &revision), nullptr);
    EXPECT_EQ(revision, 0u);
}

TEST_F(Mapping, NullArgumentsAndNames)
{
    // Without a runnable or a callback there is nothing to run and no object is made. A missing
    // name is no such obstacle: the object gets a placeholder name, as the checks further down
    // show.
    EXPECT_EQ(scheduler().createThread("t", nullptr), nullptr);
    EXPECT_EQ(scheduler().createTimer("t", nullptr), nullptr);
    FunctionRunnable runnable([] {});
    FunctionTimer callback([] { return 0; });
    std::unique_ptr<SchedulerThread> thread(scheduler().createThread(nullptr, &runnable));
    std::unique_ptr<Timer> timer(scheduler().createTimer(nullptr, &callback));
    std::unique_ptr<ThreadSignal> signal(scheduler().createThreadSignal(nullptr));
    EXPECT_STREQ(thread->getName(), "_anonymous_thread_");
    EXPECT_STREQ(timer->getName(), "_anonymous_timer_");
    EXPECT_STREQ(signal->getName(), "_anonymous_thread_signal_");
    EXPECT_EQ(thread->getRunnable(), &runnable);
    scheduler().wait(static_cast<ThreadSignal*>(nullptr));  // returns at once, even outside a thread
}

TEST_F(Mapping, SchedulerThreadRunsItsQuantaAndYieldsByWaiting)
{
    std::vector<uint64_t> times;
    SchedulerThread* seen = nullptr;
    FunctionRunnable runnable([&] {
        seen = scheduler().currentThread();
        // Each wait gives the kernel its turn and ends 1000 ticks later, so the quanta start at 0,
        // 1000 and 2000, and the third wait ends at 3000. The zero wait that follows adds nothing,
        // which makes 3000 the last entry.
        for (int quantum = 0; quantum < 3; ++quantum) {
            times.push_back(now());
            scheduler().wait(1000);
        }
        scheduler().wait(uint64_t(0));  // one delta cycle: no time passes
        times.push_back(now());
    });
    std::unique_ptr<SchedulerThread> thread(scheduler().createThread("cpu", &runnable));
    thread->start();
    thread->start();  // one SystemC thread only
    // There is a current thread only while a scheduler thread executes; between runs the caller is
    // on the kernel's own stack and gets null.
    EXPECT_EQ(scheduler().currentThread(), nullptr);
    kernel->runFor(10000);
    EXPECT_EQ(seen, thread.get());
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 1000, 2000, 3000}));
    EXPECT_EQ(scheduler().currentThread(), nullptr);
    thread->start();  // finished: never again
    kernel->runFor(10000);
    EXPECT_EQ(times.size(), 4u);
}

TEST_F(Mapping, ThreadThatThrowsIsReportedAndTheSimulationGoesOn)
{
    FunctionRunnable failing([] { throw std::runtime_error("bad opcode"); }, "failing");
    FunctionRunnable anonymous([] { throw 42; }, "anonymous");
    std::unique_ptr<SchedulerThread> first(scheduler().createThread("cpu0", &failing));
    std::unique_ptr<SchedulerThread> second(scheduler().createThread("cpu1", &anonymous));
    first->start();
    second->start();
    EXPECT_TRUE(kernel->runFor(100));
    // The report carries the name given to createThread(), not that of the runnable. The text of a
    // standard exception is appended, while a thrown int has none to append. Either way that one
    // thread ends and the run still succeeds.
    EXPECT_TRUE(reports.contains({"warning", "cpu0", "Uncaught exception, thread terminated - bad opcode"}));
    EXPECT_TRUE(reports.contains({"warning", "cpu1", "Uncaught exception, thread terminated"}));
}

TEST_F(Mapping, FrequencyFormsConvertCyclesOfTheSource)
{
    // At 1 MHz three cycles last 3 microseconds, which are 3000000 ticks of one picosecond. A
    // clock of 0 Hz has no cycle length and a null source has no frequency; both waits return
    // without time passing, so the second entry equals the first.
    halvane_test::TestClock megahertz(1e6), stopped(0.0);
    std::vector<uint64_t> times;
    FunctionRunnable runnable([&] {
        scheduler().wait(3, &megahertz);
        times.push_back(now());
        scheduler().wait(3, &stopped);
        scheduler().wait(3, nullptr);
        times.push_back(now());
    });
    std::unique_ptr<SchedulerThread> thread(scheduler().createThread("cpu", &runnable));
    thread->start();
    kernel->runFor(10000000);
    EXPECT_EQ(times, (std::vector<uint64_t>{3000000, 3000000}));
}

TEST_F(Mapping, SetFrequencyWarnsUnlessQuantaAreHandedOver)
{
    FunctionRunnable runnable([] {});
    std::unique_ptr<SchedulerThread> thread(scheduler().createThread("cpu", &runnable));
    halvane_test::TestClock clock(1e6);
    // The thread still registers with the clock and leaves it again when given null, as the
    // observer counts show, even though the call is answered with a warning.
    thread->setFrequency(&clock);
    EXPECT_EQ(clock.observerCount(), 1u);
    thread->setFrequency(nullptr);
    EXPECT_EQ(clock.observerCount(), 0u);
    EXPECT_TRUE(reports.contains(
        {"warning", "/VANTOR/Kelvane/deprecated", "cpu: fab::SchedulerThread::setFrequency() is not supported"}));
}

TEST_F(Mapping, NextSyncPointIsPulledInOnlyToEventsClearOfTheMinimumLatency)
{
    scheduler().setGlobalQuantum(1000);
    EXPECT_EQ(scheduler().getGlobalQuantum(TicksForm), 1000u);
    scheduler().setMinSyncLatency(100);
    kernel->runFor(0);
    EXPECT_EQ(scheduler().getNextSyncPoint(TicksForm), 1000u);  // nothing pending

    FunctionTimer idle([] { return 0; });
    std::unique_ptr<Timer> timer(scheduler().createTimer("pending", &idle));
    // Time stays at 0 here, so the quantum ends at 1000. An event at 300 clears the latency of 100
    // on both sides and becomes the sync point. One at 950 lies just 50 before the end, and those
    // at 50 with latency 100 or at 300 with latency 600 come too soon, so the point stays at 1000.
    const struct
    {
        uint64_t eventIn, minLatency, expected;
    } cases[] = {{300, 100, 300}, {950, 100, 1000}, {300, 600, 1000}, {50, 100, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eventIn);
        // Setting the timer again replaces its earlier expiry, so each row has a single pending
        // event.
        timer->set(c.eventIn);
        scheduler().setMinSyncLatency(c.minLatency);
        EXPECT_EQ(scheduler().getNextSyncPoint(TicksForm), c.expected);
        uint64_t min = 0, max = 0;
        // The range runs from the minimum latency to the same sync point that getNextSyncPoint()
        // gives.
        scheduler().getNextSyncRange(min, max);
        EXPECT_EQ(min, c.minLatency);
        EXPECT_EQ(max, c.expected);
    }
}

TEST_F(Mapping, TimeAndResolutionAreTheKernels)
{
    // One tick is a picosecond, so 2500 ticks read as 2500e-12 seconds in the form without the
    // tag.
    EXPECT_DOUBLE_EQ(scheduler().getSimulatedTimeResolution(), 1e-12);
    kernel->runFor(2500);
    EXPECT_EQ(scheduler().getCurrentSimulatedTime(TicksForm), 2500u);
    EXPECT_DOUBLE_EQ(scheduler().getCurrentSimulatedTime(), 2500e-12);
}

// What a timer callback does on each expiry, and what the timer is left with.
TEST_F(Mapping, TimerRestartRules)
{
    struct Case
    {
        const char* what;
        uint64_t setInside;  // 0: no set() inside the callback
        uint64_t result;
        bool setAfter;
        uint64_t remainingAfter;
    } cases[] = {
        {"result restarts", 0, 5, true, 5},
        {"zero leaves it unset", 0, 0, false, 0},
        {"set inside and zero keeps the set", 9, 0, true, 9},
        {"the result replaces a set inside", 9, 5, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Timer* self = nullptr;
        int calls = 0;
        // The first call acts out the row. Later calls return 0 and set nothing, so a restarted
        // timer expires once more and then rests.
        FunctionTimer callback([&] {
            if (++calls == 1 && c.setInside)
                self->set(c.setInside);
            return calls == 1 ? c.result : 0;
        });
        std::unique_ptr<Timer> timer(scheduler().createTimer("t", &callback));
        // The callback needs the timer that is created with it, so the pointer is filled in after
        // creation and before the first expiry.
        self = timer.get();
        timer->set(10);
        kernel->runFor(10);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(timer->isSet(), c.setAfter);
        // The run ends at the very tick of the expiry, so the full new delay is still ahead: 5 for
        // a result of 5, also where the callback had set 9 itself.
        EXPECT_EQ(timer->remaining(), c.remainingAfter);
        // 20 ticks are more than any delay in the table, so a timer still set expires within them
        // and an unset one proves quiet.
        kernel->runFor(20);
        EXPECT_EQ(calls, c.setAfter ? 2 : 1);
    }
}

// Near the end of the kernel's clock a timer or a wait that would end past it never
// ends, and time goes on to where it is run: it neither wraps round nor stalls.
TEST_F(Mapping, NothingEndsPastTheEndOfTheClock)
{
    // The last tick the kernel can count to. Starting a million ticks before it, a delay of two
    // million would be due a million past the end; added without care, the sum would wrap round to
    // a small time that is already over.
    const uint64_t endOfClock = sc_core::sc_max_time().value();
    const uint64_t margin = 1000000;
    int fired = 0;
    FunctionTimer callback([&] {
        ++fired;
        return 0;
    });
    std::unique_ptr<Timer> timer(scheduler().createTimer("late", &callback));
    bool woke = false;
    FunctionRunnable sleeper([&] {
        scheduler().wait(2 * margin);
        woke = true;
    });
    ASSERT_TRUE(kernel->runFor(endOfClock - margin));
    timer->set(2 * margin);
    std::unique_ptr<SchedulerThread> thread(scheduler().createThread("sleeper", &sleeper));
    thread->start();
    ASSERT_TRUE(kernel->runFor(margin / 2));
    // The exact time matters as much as the silence of the timer: a wait stuck at the end of the
    // clock must not keep the run from reaching its own end.
    EXPECT_EQ(now(), endOfClock - margin / 2);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(woke);
}

TEST_F(Mapping, TimerSetZeroRestartAndCancel)
{
    std::vector<uint64_t> fired;
    FunctionTimer callback([&] {
        fired.push_back(now());
        return 0;
    });
    std::unique_ptr<Timer> timer(scheduler().createTimer("t", &callback));
    EXPECT_FALSE(timer->isSet());
    EXPECT_EQ(timer->remaining(), 0u);
    EXPECT_TRUE(timer->set(0));
    EXPECT_TRUE(fired.empty());  // never inside the call
    // A run of no length is enough for a delay of 0, as the expiry comes at the current time.
    kernel->runFor(0);
    EXPECT_EQ(fired, std::vector<uint64_t>{0});

    // Set at 0 for 100 and set again at 60, the timer is due at 160. The run to 120 passes the
    // first due time of 100 without a call, and the next 40 ticks reach 160.
    timer->set(100);
    kernel->runFor(60);
    timer->set(100);  // restarts from now
    EXPECT_EQ(timer->remaining(), 100u);
    kernel->runFor(60);
    EXPECT_EQ(fired.size(), 1u);
    kernel->runFor(40);
    EXPECT_EQ(fired, (std::vector<uint64_t>{0, 160}));

    timer->set(10);
    // Cancelling drops the pending expiry, so the 100 ticks that follow add no entry.
    timer->cancel();
    EXPECT_FALSE(timer->isSet());
    kernel->runFor(100);
    EXPECT_EQ(fired.size(), 2u);
    timer->setFrequency(nullptr);
    EXPECT_TRUE(
        reports.contains({"warning", "/VANTOR/Kelvane/deprecated", "t: fab::Timer::setFrequency() is not supported"}));
}

TEST_F(Mapping, TimerWhoseCallbackThrowsIsNeverCalledAgain)
{
    int calls = 0;
    // The return type has to be written out: the body just throws, and a deduced type would be
    // void.
    FunctionTimer callback([&]() -> uint64_t {
        ++calls;
        throw std::runtime_error("device fault");
    });
    std::unique_ptr<Timer> timer(scheduler().createTimer("uart.tx", &callback));
    timer->set(5);
    EXPECT_TRUE(kernel->runFor(10));
    EXPECT_TRUE(reports.contains({"warning", "uart.tx", "Uncaught exception, method terminated - device fault"}));
    EXPECT_FALSE(timer->isSet());
    // Setting the timer is still answered with true after the exception, but the callback stays
    // out of use: the count remains 1 after the next run.
    EXPECT_TRUE(timer->set(5));
    kernel->runFor(10);
    EXPECT_EQ(calls, 1);
}

TEST_F(Mapping, TimerDeletedInsideItsCallback)
{
    Timer* timer = nullptr;
    FunctionTimer callback([&] {
        // Returns 7 after the deletion, which would normally restart the timer. The mapping must
        // not touch the object on the way back from the callback, so the result has to go unused.
        delete timer;
        return 7;
    });
    timer = scheduler().createTimer("once", &callback);
    timer->set(1);
    EXPECT_TRUE(kernel->runFor(100));
}

TEST_F(Mapping, ThreadSignalWakesEveryWaiterNotifiedWhileWaiting)
{
    std::unique_ptr<ThreadSignal> signal(scheduler().createThreadSignal("go"));
    signal->notify();  // before the simulation: no error, nobody woken
    std::vector<std::pair<int, uint64_t>> woken;
    FunctionRunnable first([&] {
        scheduler().wait(signal.get());
        woken.push_back({1, now()});
    });
    FunctionRunnable second([&] {
        scheduler().wait(signal.get());
        woken.push_back({2, now()});
    });
    FunctionTimer notifier([&] {
        signal->notify();
        return 0;
    });
    std::unique_ptr<SchedulerThread> a(scheduler().createThread("a", &first));
    std::unique_ptr<SchedulerThread> b(scheduler().createThread("b", &second));
    std::unique_ptr<Timer> timer(scheduler().createTimer("notifier", &notifier));
    a->start();
    b->start();
    timer->set(0);  // in the delta in which the threads start: may come before their waits
    kernel->runFor(10);
    // Kept apart from the final count, so that a wake-up by the first notification would be told
    // from one by the second.
    const size_t early = woken.size();
    // Set at time 10, this expires at 60. One notify() then wakes both threads, and each of them
    // notes 60.
    timer->set(50);
    kernel->runFor(100);
    ASSERT_EQ(woken.size(), 2u);
    EXPECT_EQ(early, 0u);
    EXPECT_EQ(woken[0].second, 60u);
    EXPECT_EQ(woken[1].second, 60u);
}

// Simulated time follows the wall clock only while every scheduler thread waits for a
// signal: a thread that runs software (waits for time, quantum after quantum) beside one
// in wfi is never held back, and timers alone are paced. Wall time is compared with
// simulated time with wide margins: a paced run cannot end sooner than its simulated
// time, an unpaced one here needs a fraction of it.
constexpr uint64_t TicksPerMillisecond = 1000000000;

// Uses the steady clock, which a change of the system's time does not move.
double wallSecondsOf(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Mapping, AThreadRunningSoftwareBesideOneInWfiIsNotPaced)
{
    std::unique_ptr<ThreadSignal> interrupt(scheduler().createThreadSignal("interrupt"));
    FunctionRunnable waiting([&] { scheduler().wait(interrupt.get()); });
    // Never returns by itself; the run ends when the simulated time is used up. Each wait is a
    // fifth of a millisecond, so 2000 ms take 10000 quanta.
    FunctionRunnable running([&] {
        for (;;)
            scheduler().wait(TicksPerMillisecond / 5);  // a quantum of software
    });
    std::unique_ptr<SchedulerThread> wfi(scheduler().createThread("wfi", &waiting));
    std::unique_ptr<SchedulerThread> core(scheduler().createThread("core", &running));
    wfi->start();
    core->start();
    const double wall = wallSecondsOf([&] { kernel->runFor(2000 * TicksPerMillisecond); });
    EXPECT_EQ(now(), 2000 * TicksPerMillisecond);
    // A paced run would need at least the 2 seconds it simulates, so staying under one second
    // shows that the waiting thread did not slow the other down.
    EXPECT_LT(wall, 1.0) << "2 s of simulated time";
}

TEST_F(Mapping, WhileEveryThreadWaitsForASignalTimersFollowTheWallClock)
{
    std::unique_ptr<ThreadSignal> interrupt(scheduler().createThreadSignal("interrupt"));
    FunctionRunnable waiting([&] { scheduler().wait(interrupt.get()); });
    std::unique_ptr<SchedulerThread> wfi(scheduler().createThread("wfi", &waiting));
    wfi->start();
    int fired = 0;
    FunctionTimer tick([&] {
        ++fired;
        // The result restarts the timer every 10 ms. Over 300 ms that makes 30 calls, the one due
        // exactly at the end included.
        return 10 * TicksPerMillisecond;
    });
    std::unique_ptr<Timer> timer(scheduler().createTimer("tick", &tick));
    timer->set(10 * TicksPerMillisecond);
    const double wall = wallSecondsOf([&] { kernel->runFor(300 * TicksPerMillisecond); });
    EXPECT_EQ(fired, 30);
    // The bound is a little below the 0.3 seconds simulated, to leave room for coarse pacing; a
    // run without pacing would end far sooner.
    EXPECT_GE(wall, 0.25) << "0.3 s of simulated time";
}

TEST_F(Mapping, CallbacksFromAnotherThreadRunOnTheSimulationThreadInOnePass)
{
    const std::thread::id simulationThread = std::this_thread::get_id();
    std::vector<std::string> ran;
    bool allOnSimulationThread = true;
    // Notes the order and checks the thread. The list needs no lock, since the callbacks are
    // expected on the simulation thread and the posting thread has been joined before they run.
    auto record = [&](const char* name) {
        ran.push_back(name);
        allOnSimulationThread = allOnSimulationThread && std::this_thread::get_id() == simulationThread;
    };
    FunctionCallback twice([&] { record("twice"); });
    FunctionCallback withdrawn([&] { record("withdrawn"); });
    FunctionCallback chained([&] { record("chained"); });
    FunctionCallback chaining([&] {
        record("chaining");
        scheduler().addCallback(&chained);
    });
    std::thread host([&] {
        scheduler().addCallback(&twice);
        scheduler().addCallback(&withdrawn);
        // Posting the same callback again does not merge with the first entry: it is expected to
        // run two times. The null one is ignored, and the withdrawn one is taken out before the
        // kernel looks.
        scheduler().addCallback(&twice);
        scheduler().addCallback(nullptr);
        scheduler().removeCallback(&withdrawn);
        scheduler().addCallback(&chaining);
    });
    host.join();
    EXPECT_TRUE(ran.empty());
    kernel->runFor(0);
    // The callback posted from inside another one still runs within the same run of no length,
    // after those queued before it.
    EXPECT_EQ(ran, (std::vector<std::string>{"twice", "twice", "chaining", "chained"}));
    EXPECT_TRUE(allOnSimulationThread);
    EXPECT_EQ(now(), 0u);
}

// A runnable amid a long quantum that offers its interrupt: a callback another thread posts
// ends that quantum at once instead of at its end, and runs before the runnable resumes;
// a thread waiting meanwhile is not interrupted, nor is anyone by the simulation thread's
// own callbacks.
TEST_F(Mapping, ACallbackFromAnotherThreadEndsTheRunningQuantum)
{
    struct Interruptible : InterruptibleRunnable
    {
        using InterruptibleRunnable::InterruptibleRunnable;
        void interruptQuantum() override
        {
            ++interrupts;
            // Counts an interrupt that came before the host posted anything. The runnable's own
            // addCallback() happens in that span, so it would show here if the simulation thread's
            // callbacks interrupted too. The count is atomic because the interrupt comes from the
            // posting thread.
            unasked += posting == nullptr || !*posting;
        }
        std::atomic<unsigned> interrupts{0};
        std::atomic<unsigned> unasked{0};  // before the host posted
        const std::atomic<bool>* posting = nullptr;
    };
    std::atomic<bool> posting{false};
    std::unique_ptr<ThreadSignal> never(scheduler().createThreadSignal("never"));
    Interruptible waiting([&] { scheduler().wait(never.get()); });
    // Tells the host that the quantum has begun, so that its callback arrives in the middle of it
    // and not before.
    std::atomic<bool> inQuantum{false};
    bool endedByTheInterrupt = false;
    std::vector<std::string> ran;
    FunctionCallback served([&] { ran.push_back("served at " + std::to_string(now())); });
    FunctionCallback own([&] { ran.push_back("own"); });
    Interruptible* self = nullptr;
    Interruptible running([&] {
        scheduler().addCallback(&own);
        inQuantum = true;
        // Software that would run far longer than any test without the interrupt.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Spins without giving the kernel a turn, as software amid a quantum does. The deadline
        // merely keeps the test from hanging if no interrupt comes.
        while (self->interrupts == 0 && std::chrono::steady_clock::now() < deadline) {
        }
        endedByTheInterrupt = self->interrupts != 0;
        ran.push_back("quantum ended");
        // This wait hands control back to the kernel, which now runs the queued callbacks. No time
        // has passed by then, hence "served at 0", and the runnable resumes after them at 500.
        scheduler().wait(500);
        ran.push_back("resumed");
    });
    self = &running;
    running.posting = &posting;
    std::unique_ptr<SchedulerThread> wfi(scheduler().createThread("wfi", &waiting));
    std::unique_ptr<SchedulerThread> core(scheduler().createThread("core", &running));
    wfi->start();
    core->start();
    std::thread host([&] {
        while (!inQuantum)
            std::this_thread::yield();
        // Set before the post, so that the interrupt the post causes already finds it true and is
        // not counted as unasked.
        posting = true;
        scheduler().addCallback(&served);
    });
    kernel->runFor(1000);
    host.join();
    EXPECT_TRUE(endedByTheInterrupt);
    EXPECT_EQ(running.interrupts, 1u);
    EXPECT_EQ(running.unasked, 0u);
    EXPECT_EQ(waiting.interrupts, 0u);
    EXPECT_EQ(ran, (std::vector<std::string>{"quantum ended", "own", "served at 0", "resumed"}));
}

// A runnable that takes the scheduler's hand-over service serves a callback another thread
// posts amid its quantum itself, at the quantum's time, and goes on with the quantum: the
// kernel's own thread never runs it. Each row is one such hand-over; the service refuses
// where the quantum must end instead: asked again from inside a callback, and once a
// callback shut the simulation down.
TEST_F(Mapping, ARunnableThatTakesTheHandOverServiceServesCallbacksInsideItsQuantum)
{
    struct Serving : InterruptibleRunnable
    {
        using InterruptibleRunnable::InterruptibleRunnable;
        bool setThreadProperty(ThreadProperty property, uint64_t value) override
        {
            // The scheduler offers its service as a pointer packed into an integer. Returning true
            // takes the offer; other properties go on to FunctionRunnable.
            if (property != TP_HAND_OVER_SERVICE)
                return FunctionRunnable::setThreadProperty(property, value);
            service = reinterpret_cast<fab::v1_scheduler::HandOverService*>(static_cast<uintptr_t>(value));
            return true;
        }
        void interruptQuantum() override { interrupted = true; }
        fab::v1_scheduler::HandOverService* service = nullptr;
        std::atomic<bool> interrupted{false};
    };
    std::vector<std::string> ran;
    Serving* self = nullptr;
    FunctionCallback followUp([&] { ran.push_back("its follow-up"); });
    // Each callback is posted during the quantum and served by the runnable itself. The answer
    // expected beside it tells whether the quantum may go on: true for the first three rows, and
    // false for the one that shuts the simulation down.
    struct
    {
        FunctionCallback callback;
        bool served;  // what the service answers the runnable
    } rows[] = {
        {FunctionCallback([&] { ran.push_back("served at " + std::to_string(now())); }), true},
        {FunctionCallback([&] {
             ran.push_back("posts");
             scheduler().addCallback(&followUp);
         }),
         true},
        {FunctionCallback([&] { ran.push_back(self->service->serveHandedOver() ? "again: served" : "again: refused"); }),
         true},
        {FunctionCallback([&] {
             ran.push_back("shuts down");
             kernel->controller().shutdown();
         }),
         false},
    };
    constexpr size_t Rows = sizeof(rows) / sizeof(rows[0]);
    // Keeps the two threads in step: the runnable publishes the row it waits for, and the host
    // posts that row's callback and no earlier one.
    std::atomic<size_t> awaiting{0};  // the row whose callback the quantum waits for, from 1
    std::vector<bool> answers;
    Serving running([&] {
        for (size_t row = 1; row <= Rows; ++row) {
            awaiting = row;
            // Software that would run far longer than any test without the interrupt: the
            // callback is served only once the interrupt came.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool interrupted = false;
            // The exchange reads and clears the flag in one step, so each row needs an interrupt
            // of its own and none is lost between a read and a reset.
            while (!(interrupted = self->interrupted.exchange(false)) && std::chrono::steady_clock::now() < deadline) {
            }
            if (!interrupted) {
                ran.push_back("no interrupt within 20 s");
                // A number past the last row tells the host to give up. Without it the host would
                // spin for a row that never comes, and the join at the end would not return.
                awaiting = Rows + 1;
                return;
            }
            answers.push_back(self->service && self->service->serveHandedOver());
            ran.push_back("quantum goes on");
        }
        // After the shutdown this wait does not return, so the entry behind it is missing from the
        // expected list.
        scheduler().wait(500);
        ran.push_back("ran on after the shutdown");
    });
    self = &running;
    std::unique_ptr<SchedulerThread> core(scheduler().createThread("core", &running));
    core->start();
    std::thread host([&] {
        for (size_t row = 1; row <= Rows; ++row) {
            size_t now;
            while ((now = awaiting) < row)
                std::this_thread::yield();
            // The runnable moves on by one row after each post, so a number beyond the awaited row
            // means that it gave up.
            if (now != row)
                return;
            scheduler().addCallback(&rows[row - 1].callback);
        }
    });
    kernel->runFor(1000);
    host.join();
    std::vector<bool> expected;
    for (const auto& row : rows)
        expected.push_back(row.served);
    EXPECT_EQ(answers, expected);
    // The follow-up stands before "quantum goes on": a callback posted while the service runs is
    // served in the same request, before the runnable gets its answer.
    EXPECT_EQ(ran, (std::vector<std::string>{"served at 0", "quantum goes on", "posts", "its follow-up",
                                             "quantum goes on", "again: refused", "quantum goes on", "shuts down",
                                             "quantum goes on"}));
}

// A runnable that accepts the stop parks the simulation only when it acknowledges.
TEST_F(Mapping, StopTakenOverByTheRunnableParksWhereItAcknowledges)
{
    class Callbacks : public zav::zav_simcallback_if
    {
    public:
        std::vector<uint64_t> stoppedAt;
        zav::zav_simcontrol_if* controller = nullptr;
        void notify_running() override {}
        void notify_stopped() override { stoppedAt.push_back(sc_now()); }
        // Lets the simulation run on whenever it is parked, as nobody else would resume it and
        // runFor() could not finish.
        void notify_debuggable() override { controller->run(); }
        void notify_idle() override {}
        std::function<uint64_t()> sc_now;
    } callbacks;
    callbacks.controller = &kernel->controller();
    callbacks.sc_now = [this] { return now(); };
    kernel->controller().add_callback(&callbacks);

    FunctionRunnable* self = nullptr;
    FunctionRunnable runnable([&] {
        // The runnable accepts the stop, so this call returns with the simulation still running.
        // The park comes 300 ticks later with the acknowledgement, and the callback is expected to
        // note 300 and not 0.
        scheduler().stopRequest();  // taken over: no park here
        scheduler().wait(300);
        scheduler().stopAcknowledge(self);
    });
    runnable.acceptsStop = true;
    self = &runnable;
    std::unique_ptr<SchedulerThread> thread(scheduler().createThread("cpu", &runnable));
    thread->start();
    kernel->runFor(1000);
    // The callbacks object is local and goes before the kernel does, so the controller must let go
    // of it here.
    kernel->controller().remove_callback(&callbacks);
    EXPECT_EQ(runnable.stopRequests, 1u);
    EXPECT_EQ(runnable.clearedStopRequests, 1u);
    EXPECT_EQ(callbacks.stoppedAt, std::vector<uint64_t>{300});
}

// Threads and kernel-level messages, but not timers.
class TracedMapping : public Mapping
{
protected:
    // Set here because the fixture calls this before it builds the kernel. The test clears the
    // variable itself at its end, as the fixture does not.
    void setEnvironment() override { fab::set_env_non_empty_value("ZAV_EVS_VERBOSE", "0x22"); }
};

TEST_F(TracedMapping, TracesWhatTheFlagsSelectAndStacksAreWholePagesOfAtLeast128KiBOrTheKernelsForServingWork)
{
    // Raises what the recorder lets through, so that the trace reports are kept for the checks.
    reports.verbosity = 500;
    FunctionRunnable small([] {}, "small"), large([] {}, "large");
    small.hasStackSize = large.hasStackSize = true;
    // 0x1FFFF is one byte short of 128 KiB and is raised to 131072. 0x20001 is one byte over, and
    // rounding up to whole pages of 4096 makes it 33 pages, 135168 bytes.
    small.stackSize = 0x1FFFF;
    large.stackSize = 0x20001;
    // Serves handed-over work amid its quanta on its stack, as large as the kernel's own
    // thread's.
    struct : InterruptibleRunnable
    {
        using InterruptibleRunnable::InterruptibleRunnable;
        void interruptQuantum() override {}
    } serving([] {}, "serving");
    serving.hasStackSize = true;
    // The same size as for "large", but this runnable offers the quantum interrupt, so its stack
    // becomes the larger of 128 KiB and SystemC's default instead of 33 pages.
    serving.stackSize = 0x20001;
    std::unique_ptr<SchedulerThread> a(scheduler().createThread("a", &small));
    std::unique_ptr<SchedulerThread> b(scheduler().createThread("b", &large));
    std::unique_ptr<SchedulerThread> c(scheduler().createThread("c", &serving));
    FunctionTimer callback([] { return 0; });
    std::unique_ptr<Timer> timer(scheduler().createTimer("t", &callback));
    a->start();
    b->start();
    c->start();
    const char* const id = "zav::scheduler_mapping_sc_thread";
    EXPECT_TRUE(reports.contains({"info", "zav::scheduler_mapping", "createThread(name=a, runnable=small)"}));
    EXPECT_TRUE(reports.contains({"info", id, "scheduler_mapping_sc_thread('a'): sc_core::sc_spawn(thread_proc, stack_size=131072)"}));
    EXPECT_TRUE(reports.contains({"info", id, "scheduler_mapping_sc_thread('b'): sc_core::sc_spawn(thread_proc, stack_size=135168)"}));
    EXPECT_TRUE(reports.contains({"info", id, "scheduler_mapping_sc_thread('c'): sc_core::sc_spawn(thread_proc, stack_size=" +
                                                  std::to_string(std::max(0x20000, sc_core::SC_DEFAULT_STACK_SIZE)) + ")"}));
    // A timer was created above, so the missing trace shows that the flags leave timers out, not
    // that nothing happened.
    EXPECT_FALSE(reports.contains({"info", "zav::scheduler_mapping", "createTimer(name=t)"}));
    fab::unset_env("ZAV_EVS_VERBOSE");
}

TEST(MappingCreation, NullControllerGivesNoMapping)
{
    // These null cases need no kernel, so the test does without the fixture and can share a
    // process with others.
    EXPECT_EQ(zav::zav_create_default_scheduler_mapping(nullptr), nullptr);
    EXPECT_EQ(zav::zav_current_runnable(nullptr), nullptr);
}

}  // namespace
