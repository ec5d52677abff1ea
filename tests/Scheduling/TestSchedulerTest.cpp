// The scheduler contract that components rely on, as the test scheduler keeps it.

#include "support/TestClock.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fab::v1_scheduler;
using halvane_test::FunctionRunnable;
using halvane_test::TestClock;
using halvane_test::TestScheduler;

// Records the times of its expiries and returns what `next` says.
struct RecordingCallback : TimerCallback
{
    TestScheduler& scheduler;
    std::vector<uint64_t> expiries;
    // A result of 0 leaves the timer idle, so by default a set timer expires once.
    std::function<uint64_t()> next = [] { return 0; };
    explicit RecordingCallback(TestScheduler& s) : scheduler(s) {}
    const char* getName() const override { return "callback"; }
    uint64_t timerCallback() override
    {
        // Recorded before next is called, so next can use expiries.size() as the number of the
        // current expiry, starting at 1.
        expiries.push_back(scheduler.now());
        return next();
    }
};

// Several of these share one log, which then shows the order in which the scheduler ran them. The
// name is logged before also runs, so also sees its own entry in the log.
struct Posted : SchedulerCallback
{
    std::vector<std::string>& log;
    std::string name;
    std::function<void()> also = [] {};
    Posted(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
    const char* getName() const override { return name.c_str(); }
    void schedulerCallback() override
    {
        log.push_back(name);
        also();
    }
};

TEST(TestSchedulerTimer, ExpiresOnceAtTheLastSetting)
{
    TestScheduler scheduler;
    RecordingCallback callback(scheduler);
    std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
    EXPECT_FALSE(timer->isSet());
    EXPECT_EQ(timer->remaining(), 0u);
    timer->set(100);
    scheduler.runFor(40);
    EXPECT_EQ(timer->remaining(), 60u);
    // Replaces the pending expiry instead of adding one: the timer was due at 100, and set again
    // at 40 it is due at 40 + 100 = 140. The long run that follows would reveal a leftover expiry
    // at 100.
    timer->set(100);
    EXPECT_TRUE(timer->isSet());
    scheduler.runFor(1000);
    EXPECT_EQ(callback.expiries, std::vector<uint64_t>{140});
    EXPECT_FALSE(timer->isSet());
}

TEST(TestSchedulerTimer, SetZeroExpiresInTheNextDeltaCycle)
{
    TestScheduler scheduler;
    RecordingCallback callback(scheduler);
    std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
    scheduler.runFor(10);
    // The callback must not run from inside set. Until the scheduler runs again the timer counts
    // as set with nothing remaining.
    timer->set(0);
    EXPECT_TRUE(callback.expiries.empty());
    EXPECT_TRUE(timer->isSet());
    EXPECT_EQ(timer->remaining(), 0u);
    // A run of length 0 still processes what is due now, without moving time: the expiry is
    // recorded at 10.
    scheduler.runFor(0);
    EXPECT_EQ(callback.expiries, std::vector<uint64_t>{10});
}

TEST(TestSchedulerTimer, CallbackResultRestartsTheTimer)
{
    // A nonzero result restarts the timer from the expiry and wins over a set made inside the
    // callback: with "sets 10, returns 5" the second expiry is at 10 + 5 = 15, not 20. A result of
    // 0 leaves such a set in place: 10 + 7 = 17.
    const struct
    {
        const char* what;
        uint64_t setInside;  // 0: no set inside the callback
        uint64_t result;
        std::vector<uint64_t> expiries;
    } cases[] = {
        {"returns 5", 0, 5, {10, 15, 20}},
        {"returns 0", 0, 0, {10}},
        {"sets 10, returns 5", 10, 5, {10, 15, 20}},
        {"sets 7, returns 0", 7, 0, {10, 17}},
    };
    for (const auto& c : cases) {
        TestScheduler scheduler;
        RecordingCallback callback(scheduler);
        std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
        bool idleInside = false;
        callback.next = [&] {
            // By the time the callback runs, the timer has already become idle; otherwise a set
            // inside it could not be told from the setting that just expired.
            idleInside = !timer->isSet() && timer->remaining() == 0;
            // Limited to the first expiry, so the row that sets 7 ends after 17.
            if (c.setInside != 0 && callback.expiries.size() == 1)
                timer->set(c.setInside);
            // The first two expiries return the row's result and the third returns 0, which ends
            // the series: 10, 15, 20. Without this bound the timer would keep restarting until the
            // run is over.
            return callback.expiries.size() < 3 ? c.result : 0;
        };
        timer->set(10);
        scheduler.runFor(100);
        EXPECT_EQ(callback.expiries, c.expiries) << c.what;
        EXPECT_TRUE(idleInside) << c.what;
    }
}

TEST(TestSchedulerTimer, CancelDeleteAndNames)
{
    TestScheduler scheduler;
    RecordingCallback callback(scheduler);
    // A timer without a callback is refused with null, while a missing name is replaced by a
    // default one.
    EXPECT_EQ(scheduler.createTimer("t", nullptr), nullptr);
    std::unique_ptr<Timer> anonymous(scheduler.createTimer(nullptr, &callback));
    EXPECT_STREQ(anonymous->getName(), "_anonymous_timer_");
    anonymous->cancel();  // idle: nothing happens
    anonymous->set(5);
    anonymous->cancel();
    EXPECT_FALSE(anonymous->isSet());

    // A callback may delete its own timer.
    Timer* selfDeleting = scheduler.createTimer("self", &callback);
    // The callback's result of 5 arrives after the timer is gone, so the scheduler must not use it
    // to restart anything; a single expiry at 5 proves that. A raw pointer is used because the
    // callback itself frees the timer.
    callback.next = [&] {
        delete selfDeleting;
        return 5;
    };
    selfDeleting->set(5);
    scheduler.runFor(100);
    EXPECT_EQ(callback.expiries, std::vector<uint64_t>{5});

    // Unsupported here, which shows as a warning that starts with the timer's name. The size is
    // asserted first because the next line reads element 0.
    anonymous->setFrequency(nullptr);
    ASSERT_EQ(scheduler.warnings().size(), 1u);
    EXPECT_EQ(scheduler.warnings()[0], "_anonymous_timer_: fab::Timer::setFrequency() is not supported");
}

TEST(TestSchedulerTimer, ObjectsMayOutliveTheScheduler)
{
    auto scheduler = std::make_unique<TestScheduler>();
    RecordingCallback callback(*scheduler);
    std::unique_ptr<Timer> timer(scheduler->createTimer("t", &callback));
    std::unique_ptr<ThreadSignal> signal(scheduler->createThreadSignal(nullptr));
    EXPECT_STREQ(signal->getName(), "_anonymous_thread_signal_");
    timer->set(10);
    // The scheduler goes while the timer is still set. From here on the timer has to answer
    // without it: it counts as idle and refuses a new setting by returning false, and notify on
    // the signal does nothing.
    scheduler.reset();
    EXPECT_FALSE(timer->isSet());
    EXPECT_FALSE(timer->set(5));
    signal->notify();
}

TEST(TestSchedulerCallbacks, RunInOrderAddedAndCanBeWithdrawn)
{
    TestScheduler scheduler;
    std::vector<std::string> log;
    Posted a(log, "a"), b(log, "b"), c(log, "c");
    scheduler.addCallback(&a);
    scheduler.addCallback(&b);
    // The same callback may be queued more than once and then runs once per entry, so the log has
    // "a" on both sides of "b".
    scheduler.addCallback(&a);
    scheduler.addCallback(&c);
    scheduler.addCallback(&c);
    // One removal withdraws both pending entries of c, not just one of them.
    scheduler.removeCallback(&c);
    // Adding only queues; nothing runs before the scheduler does.
    EXPECT_TRUE(log.empty());
    scheduler.runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
}

TEST(TestSchedulerCallbacks, AddedWhileRunningRunInTheSamePass)
{
    TestScheduler scheduler;
    std::vector<std::string> log;
    Posted first(log, "first"), second(log, "second");
    first.also = [&] {
        // True only during the first run of this callback, when its own entry is the only one. On
        // its second run the log has three entries, so it doesn't queue itself again and the pass
        // can end.
        if (log.size() == 1) {
            scheduler.addCallback(&second);
            scheduler.addCallback(&first);
        }
    };
    scheduler.addCallback(&first);
    scheduler.runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "first"}));
}

TEST(TestSchedulerCallbacks, PostedFromAnotherThread)
{
    TestScheduler scheduler;
    std::vector<std::string> log;
    Posted posted(log, "p");
    // The worker only queues. The callbacks run later on the thread that calls runFor, so the log
    // needs no lock, and the three posts of one object are not merged.
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            scheduler.addCallback(&posted);
    });
    // Joined before the run, so all three posts are in the queue by then.
    worker.join();
    EXPECT_TRUE(log.empty());
    scheduler.runFor(0);
    EXPECT_EQ(log.size(), 3u);
}

TEST(TestSchedulerThreads, WaitAdvancesTheThreadsTime)
{
    TestScheduler scheduler;
    std::vector<uint64_t> times;
    SchedulerThread* current = nullptr;
    FunctionRunnable runnable([&] {
        current = scheduler.currentThread();
        times.push_back(scheduler.now());
        scheduler.wait(100);
        times.push_back(scheduler.now());
        // The cast is needed because a plain 0 could also convert to a null ThreadSignal pointer.
        // A wait of 0 comes back at the same time, hence the second 100.
        scheduler.wait(uint64_t(0));
        times.push_back(scheduler.now());
        scheduler.wait(static_cast<ThreadSignal*>(nullptr));  // returns at once
        scheduler.wait(50);
        times.push_back(scheduler.now());
    });
    EXPECT_EQ(scheduler.createThread("t", nullptr), nullptr);
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("t", &runnable));
    EXPECT_EQ(thread->getRunnable(), &runnable);
    // start only makes the thread ready; its body first runs inside runFor, so times is still
    // empty.
    thread->start();
    EXPECT_TRUE(times.empty());
    // The run ends at 120, while the thread waits from 100 until 150. The fourth time therefore
    // appears only after the next run.
    scheduler.runFor(120);
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 100, 100}));
    scheduler.runFor(1000);
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 100, 100, 150}));
    EXPECT_EQ(current, thread.get());
    // Outside a scheduler thread there is no current thread, and a timed wait throws because there
    // is nothing to suspend.
    EXPECT_EQ(scheduler.currentThread(), nullptr);
    EXPECT_THROW(scheduler.wait(1), std::logic_error);
}

TEST(TestSchedulerThreads, SignalWakesTheThreadsWaitingNow)
{
    TestScheduler scheduler;
    std::unique_ptr<ThreadSignal> signal(scheduler.createThreadSignal("s"));
    std::vector<std::string> log;
    auto waiter = [&](const char* name) {
        // The name is captured by value because the parameter is gone once waiter has returned;
        // the other objects outlive the threads' run and are captured by reference.
        return [&, name] {
            scheduler.wait(signal.get());
            log.push_back(std::string(name) + "@" + std::to_string(scheduler.now()));
        };
    };
    FunctionRunnable a(waiter("a")), b(waiter("b"));
    std::unique_ptr<SchedulerThread> ta(scheduler.createThread("a", &a)), tb(scheduler.createThread("b", &b));
    // If this were remembered, the waits that begin in the next run would return at once and the
    // log would not be empty at time 10.
    signal->notify();  // nobody waits yet: not remembered
    ta->start();
    tb->start();
    scheduler.runFor(10);
    EXPECT_TRUE(log.empty());
    // Wakes both waiting threads, in the order they were started. They continue in the next run,
    // not inside notify, and time is still 10.
    signal->notify();
    scheduler.runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a@10", "b@10"}));
}

TEST(TestSchedulerThreads, EscapingExceptionsEndOnlyThatThread)
{
    TestScheduler scheduler;
    // The warnings carry the runnable's name, not the name "1" or "2" given to the thread. What a
    // std::exception says is appended to the warning; a thrown int has no text to add.
    FunctionRunnable failing([] { throw std::runtime_error("boom"); }, "failing");
    FunctionRunnable odd([] { throw 42; }, "odd");
    bool otherRan = false;
    FunctionRunnable other([&] { otherRan = true; });
    std::unique_ptr<SchedulerThread> t1(scheduler.createThread("1", &failing)), t2(scheduler.createThread("2", &odd)),
        t3(scheduler.createThread("3", &other));
    t1->start();
    t2->start();
    t3->start();
    scheduler.runFor(0);
    // The third thread runs in the same pass as the two that throw, so neither exception may leave
    // runFor or end the pass.
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(scheduler.warnings(), (std::vector<std::string>{"failing: Uncaught exception, thread terminated - boom",
                                                              "odd: Uncaught exception, thread terminated"}));
}

TEST(TestSchedulerThreads, DeletingASuspendedThreadUnwindsIt)
{
    TestScheduler scheduler;
    // Its destructor is the probe: the flag becomes true only if the stack of the suspended thread
    // is really unwound.
    struct Guard
    {
        bool& flag;
        ~Guard() { flag = true; }
    };
    bool unwound = false, resumed = false;
    FunctionRunnable runnable([&] {
        Guard guard{unwound};
        scheduler.wait(100);
        resumed = true;
    });
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("t", &runnable));
    thread->start();
    scheduler.runFor(10);
    // The thread is at 10 of a wait that lasts until 100. Deleting it has to end the wait and run
    // the destructors of the body's locals before reset returns.
    thread.reset();
    EXPECT_TRUE(unwound);
    // Goes well past 100, when the wait would have ended, to show that the body does not continue
    // after it.
    scheduler.runFor(1000);
    EXPECT_FALSE(resumed);

}

TEST(TestSchedulerThreads, TheSchedulerUnwindsTheThreadsStillSuspendedWhenItGoes)
{
    struct Guard
    {
        bool& flag;
        ~Guard() { flag = true; }
    };
    bool unwound = false;
    auto scheduler = std::make_unique<TestScheduler>();
    FunctionRunnable runnable([&] {
        Guard guard{unwound};
        scheduler->wait(100);
    });
    std::unique_ptr<SchedulerThread> thread(scheduler->createThread("t", &runnable));
    thread->start();
    scheduler->runFor(0);
    // Here the scheduler goes first and the thread object stays. The suspended body is unwound
    // during this call, and the thread object is destroyed afterwards without a scheduler.
    scheduler.reset();
    EXPECT_TRUE(unwound);
}

TEST(TestSchedulerThreads, QuantumSizesInClockTicksWhenKeepingQuanta)
{
    // The quantum is in picoseconds and the expected size in clock ticks, rounded up. At 100 MHz a
    // tick takes 10000 ps, so 25000 / 10000 = 2.5 becomes 3; at 1 GHz a tick takes 1000 ps and
    // 10000 ps make 10.
    const struct
    {
        double clockHz;  // 0: no clock
        uint64_t quantum;
        uint64_t expected;
    } cases[] = {
        {0.0, 10000, 1},  // 10 ns without a clock is still one tick
        {0.0, 0, 0},
        {100e6, 10000, 1},
        {100e6, 25000, 3},  // 2.5 ticks round up
        {1e9, 10000, 10},
    };
    for (const auto& c : cases) {
        TestScheduler scheduler;
        // Off by default, in which case neither quantum sizes nor thread clocks are handled.
        scheduler.setQuantumKeeping(true);
        scheduler.setGlobalQuantum(c.quantum);
        // Declared before the thread so that it is destroyed after the thread it is given to.
        TestClock clock(c.clockHz);
        FunctionRunnable runnable([&] { scheduler.wait(uint64_t(0)); });
        std::unique_ptr<SchedulerThread> thread(scheduler.createThread("t", &runnable));
        if (c.clockHz != 0.0)
            thread->setFrequency(&clock);
        thread->start();
        scheduler.runFor(0);
        // Asserted because the checks below index two entries. The default size comes first and
        // the break quantum second, both with the same value.
        ASSERT_EQ(runnable.propertiesSet.size(), 2u);
        EXPECT_EQ(runnable.propertiesSet[0].first, SchedulerRunnable::TP_DEFAULT_QUANTUM_SIZE);
        EXPECT_EQ(runnable.propertiesSet[0].second, c.expected) << c.clockHz << " " << c.quantum;
        EXPECT_EQ(runnable.propertiesSet[1].first, SchedulerRunnable::TP_BREAK_QUANTUM);
        EXPECT_EQ(runnable.propertiesSet[1].second, c.expected) << c.clockHz << " " << c.quantum;
        EXPECT_TRUE(scheduler.warnings().empty());
    }
}

TEST(TestSchedulerThreads, NoQuantaOrClocksByDefault)
{
    TestScheduler scheduler;
    TestClock clock(1e9);
    FunctionRunnable runnable([&] { scheduler.wait(10); });
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("t", &runnable));
    // Without quantum keeping the clock is turned down with a warning, and the scheduler does not
    // register as an observer of it.
    thread->setFrequency(&clock);
    thread->start();
    scheduler.runFor(100);
    EXPECT_TRUE(runnable.propertiesSet.empty());
    EXPECT_EQ(scheduler.warnings(), std::vector<std::string>{"t: fab::SchedulerThread::setFrequency() is not supported"});
    EXPECT_EQ(clock.observerCount(), 0u);
}

TEST(TestSchedulerSync, NextSyncPointIsPendingActivityWellInsideTheQuantum)
{
    // Pending activity is taken as the sync point only if it lies at least the latency from now
    // and from the end of the quantum. 300 leaves 700 and qualifies; 950 leaves just 50, below the
    // latency of 100, so the answer is the quantum's end at 1000.
    const struct
    {
        uint64_t quantum, latency, activityAt, expected;
    } cases[] = {
        {1000, 100, 300, 300},   // well inside
        {1000, 100, 950, 1000},  // too close to the quantum's end
        {1000, 100, 50, 1000},   // closer than the latency
        {1000, 600, 300, 1000},  // half the quantum below the latency
        {0, 0, 300, 0},          // no quantum
    };
    for (const auto& c : cases) {
        TestScheduler scheduler;
        RecordingCallback callback(scheduler);
        std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
        scheduler.setGlobalQuantum(c.quantum);
        scheduler.setMinSyncLatency(c.latency);
        // The set timer is the pending activity. The scheduler isn't run, so now stays 0 and the
        // timer never expires.
        timer->set(c.activityAt);
        EXPECT_EQ(scheduler.getNextSyncPoint(nullptr), c.expected) << c.activityAt;
        uint64_t min = 0, max = 0;
        // The range runs from the minimum latency to the same point that getNextSyncPoint gives.
        scheduler.getNextSyncRange(min, max);
        EXPECT_EQ(min, c.latency);
        EXPECT_EQ(max, c.expected);
    }
    // The quantum boundary is measured from now.
    TestScheduler scheduler;
    scheduler.setGlobalQuantum(1000);
    // Boundaries lie at multiples of 1000 and the answer is a distance: from 2300 to 3000 it is
    // 700.
    scheduler.runFor(2300);
    EXPECT_EQ(scheduler.getNextSyncPoint(nullptr), 700u);
}

TEST(TestSchedulerStop, RequestsFromOtherThreadsCountOnceWhilePending)
{
    TestScheduler scheduler;
    std::thread host([&] {
        scheduler.stopRequest();
        scheduler.stopRequest();
    });
    // Both requests are pending before the run starts, and together they count as one stop.
    host.join();
    // A pending stop ends the run before any time passes and is used up by it, so the same call
    // made again runs its full length.
    EXPECT_FALSE(scheduler.runFor(100));
    EXPECT_EQ(scheduler.stopCount(), 1u);
    EXPECT_EQ(scheduler.now(), 0u);
    EXPECT_TRUE(scheduler.runFor(100));
    EXPECT_EQ(scheduler.now(), 100u);
    scheduler.stopRequest();  // counts again once acknowledged
    EXPECT_FALSE(scheduler.runFor(100));
    EXPECT_EQ(scheduler.stopCount(), 2u);
}

TEST(TestSchedulerStop, ARunnableThatAcceptsAcknowledgesItself)
{
    TestScheduler scheduler;
    std::vector<uint64_t> log;
    FunctionRunnable* self = nullptr;
    FunctionRunnable runnable([&] {
        scheduler.wait(10);
        scheduler.stopRequest();
        // The request alone stops nothing: the count is still 0 and the body goes on.
        log.push_back(scheduler.stopCount());  // nothing happened yet
        scheduler.wait(10);
        // The body chooses the moment: it asked at 10, waits on to 20 and acknowledges there. The
        // call suspends the thread and runFor returns false at 20; the line after it runs only in
        // the next runFor, still at 20.
        scheduler.stopAcknowledge(self);
        log.push_back(scheduler.now());  // after the resume
    });
    self = &runnable;
    runnable.acceptsStop = true;
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("t", &runnable));
    thread->start();
    EXPECT_FALSE(scheduler.runFor(100));
    EXPECT_EQ(scheduler.now(), 20u);
    EXPECT_EQ(runnable.stopRequests, 1u);
    // The accepted request is cleared once, whereas a runnable that declines sees no clearing.
    EXPECT_EQ(runnable.clearedStopRequests, 1u);
    EXPECT_EQ(log, std::vector<uint64_t>{0});
    EXPECT_TRUE(scheduler.runFor(100));
    EXPECT_EQ(log, (std::vector<uint64_t>{0, 20}));
}

TEST(TestSchedulerStop, ARunnableThatDeclinesLeavesTheStopToTheScheduler)
{
    TestScheduler scheduler;
    FunctionRunnable runnable([&] {
        scheduler.stopRequest();
        scheduler.wait(10);
    });
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("t", &runnable));
    thread->start();
    // The runnable is asked once but doesn't accept, so the scheduler carries out the stop itself,
    // at time 0 and before the thread's wait of 10 is over.
    EXPECT_FALSE(scheduler.runFor(100));
    EXPECT_EQ(runnable.stopRequests, 1u);
    EXPECT_EQ(runnable.clearedStopRequests, 0u);
    EXPECT_EQ(scheduler.now(), 0u);
}

TEST(TestScheduler, IsFoundThroughItsContext)
{
    TestScheduler scheduler;
    // The path a component takes: from the context to the global interface, from there to the
    // registry, and from the registry by name to the scheduler.
    vadedi::CAInterface* global = scheduler.context()->getGlobalInterface();
    auto* registry = static_cast<fab::ComponentRegistry*>(global->ObtainInterface("fab.ComponentRegistry", 0, nullptr));
    ASSERT_NE(registry, nullptr);
    // An unknown name gives null, not the one component there is.
    EXPECT_EQ(registry->lookupComponent("other"), nullptr);
    vadedi::CAInterface* component = registry->lookupComponent("scheduler");
    ASSERT_NE(component, nullptr);
    uint32_t revision = 0;
    // Version 1 is granted and reported back through the last argument, which may also be null.
    // The scheduler is cast to CAInterface so that both sides are compared as the same base class
    // pointer.
    EXPECT_EQ(component->ObtainInterface("fab.SchedulerInterfaceForComponents", 1, &revision),
              static_cast<vadedi::CAInterface*>(&scheduler));
    EXPECT_EQ(revision, 1u);
    // A version above the supported one is refused with null.
    EXPECT_EQ(component->ObtainInterface("fab.SchedulerInterfaceForComponents", 2, nullptr), nullptr);
}

}  // namespace
