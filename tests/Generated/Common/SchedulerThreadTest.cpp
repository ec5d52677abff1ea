// The scheduler-thread component and the scheduler-thread event, on the test scheduler
// and on the system's scheduler over the SystemC kernel: threads set up through the
// port, their names, stack sizes and clocked waits, the collection of finished threads,
// and waits on the event. Ending threads that never finish is the test scheduler's
// alone: the system's owners delete such threads only once the simulation is over.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Components/Core/SimulationContext.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/SchedulerThreadControl_63.h"
#include "Platform/Generated/Protocols/SchedulerThreadEventControl_63.h"
#include "Platform/Generated/Common/SchedulerThread.h"
#include "Platform/Generated/Common/SchedulerThreadEvent.h"

#include "Generated/ClockTestSupport.h"
#include "support/SchedulerRig.h"
#include "support/TestClock.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::OnBothSchedulers;
using halvane_test::TestClock;
using halvane_test::TestScheduler;
using Runnable = fab::v1_scheduler::SchedulerRunnable;
using halvane_test::Microsecond;

// A start of a thread body as the peer saw it.
struct Started
{
    // The id and data are those handed to setupThread(); thread 0, which init starts, gets id 0
    // and a null pointer.
    uint32_t id;
    void* data;
    uint64_t time;
    std::string threadName;
    // As answered by the running thread's own runnable, so it shows the size the component really
    // passed on.
    uint64_t stackSize;
};

// The peer of a scheduler-thread component: its thread bodies record their start and
// then run `body`, and it offers a clock on the component's "clk_in".
class ThreadPeer
{
public:
    // Connects only "control". The clock handler is bound but stays unconnected until offerClock()
    // is called, so by default the component runs without a clock.
    ThreadPeer(fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler,
               BuiltComponent<Component__SchedulerThread>& thread)
        : scheduler(scheduler)
    {
        control.threadProc.addBinding(fab::memberBinding(this, &ThreadPeer::threadProc));
        control >> thread->findPort("control");
        clock.getClock.addBinding(fab::memberBinding(this, &ThreadPeer::getClock));
    }

    void offerClock(BuiltComponent<Component__SchedulerThread>& thread, fab::v1_scheduler::FrequencySource* source)
    {
        // Stored before the connection is made, so getClock() gives the right answer as soon as
        // the component can ask. A null source is allowed and means a port that is connected but
        // has no clock.
        offered = source;
        clock >> thread->findPort("clk_in");
    }

    SchedulerThreadControl_63 control;
    std::vector<Started> started;
    std::function<void()> body;

private:
    void threadProc(uint32_t id, void* data)
    {
        uint64_t stackSize = 0;
        // currentThread() is the thread running this body, so threadProc() has to be called on a
        // scheduler thread.
        scheduler.currentThread()->getRunnable()->getThreadProperty(Runnable::TP_STACK_SIZE, stackSize);
        // The record is made before the body runs, so a body that waits forever still counts as
        // started. The typed null pointer carries no data; its type selects the overload.
        started.push_back({id, data, scheduler.getCurrentSimulatedTime(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)),
                           scheduler.currentThread()->getName(), stackSize});
        if (body)
            body();
    }
    fab::v1_scheduler::FrequencySource* getClock() { return offered; }

    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler;
    ClockSignal_63 clock;
    fab::v1_scheduler::FrequencySource* offered = nullptr;
};

class SchedulerThreadComponent : public OnBothSchedulers
{
protected:
    BuiltComponent<Component__SchedulerThread> thread{SchedulerThread_GetFactory, scheduler, "system:thread"};
    // Declared after the thread it connects to, and so destroyed before it.
    ThreadPeer peer{scheduler.scheduler(), thread};
};

// For what only the test scheduler does.
class SchedulerThreadOnTestScheduler : public ::testing::Test
{
protected:
    TestScheduler scheduler;
    BuiltComponent<Component__SchedulerThread> thread{SchedulerThread_GetFactory, scheduler, "system:thread"};
    ThreadPeer peer{scheduler, thread};
};

TEST_P(SchedulerThreadComponent, InitStartsThreadZeroAfterOneDeltaCycleUnderTheHierarchicalName)
{
    thread.start();
    // start() only creates the thread. Its body runs in the first delta cycle, which runFor(0)
    // executes without moving the time from 0.
    EXPECT_TRUE(peer.started.empty());
    scheduler.runFor(0);
    ASSERT_EQ(peer.started.size(), 1u);
    EXPECT_EQ(peer.started[0].id, 0u);
    EXPECT_EQ(peer.started[0].data, nullptr);
    EXPECT_EQ(peer.started[0].time, 0u);
    // The instance path "system:thread" appears with a dot in the thread's name. Threads set up
    // later share that name, so only the id tells them apart.
    EXPECT_EQ(peer.started[0].threadName, "system.thread");
    EXPECT_EQ(peer.started[0].stackSize, Component__SchedulerThread::DefaultStackSize);

    int data = 0;
    // Passing parameters overrides the default stack size. Thread 0 was set up without any and got
    // DefaultStackSize.
    const fab::SchedulerThreadParameters parameters{65536};
    peer.control.setupThread(7, &data, &parameters);
    scheduler.runFor(0);
    ASSERT_EQ(peer.started.size(), 2u);
    EXPECT_EQ(peer.started[1].id, 7u);
    EXPECT_EQ(peer.started[1].data, &data);
    EXPECT_EQ(peer.started[1].threadName, "system.thread");
    EXPECT_EQ(peer.started[1].stackSize, 65536u);
}

TEST_P(SchedulerThreadComponent, RunnableAnswersOnlyTheStackSize)
{
    // All start values are the opposite of what is expected. A body that never ran would leave
    // answered[0] true and quantumSet true and fail the test, and the ones in `values` show that a
    // refused property is still written as 0.
    bool answered[3] = {true, true, true};
    uint64_t values[3] = {1, 1, 1};
    bool quantumSet = true;
    peer.body = [&] {
        Runnable* runnable = scheduler.currentThread()->getRunnable();
        answered[0] = runnable->getThreadProperty(Runnable::TP_LOCAL_TIME, values[0]);
        answered[1] = runnable->getThreadProperty(Runnable::TP_DEFAULT_QUANTUM_SIZE, values[1]);
        answered[2] = runnable->getThreadProperty(Runnable::TP_STACK_SIZE, values[2]);
        // Either call returning true would make the result true, so a false result means both
        // properties were refused.
        quantumSet = runnable->setThreadProperty(Runnable::TP_DEFAULT_QUANTUM_SIZE, 100) ||
                     runnable->setThreadProperty(Runnable::TP_BREAK_QUANTUM, 100);
        EXPECT_FALSE(runnable->stopRequest());
        // The runnable has the plain instance name, while the thread itself is called
        // "system.thread".
        EXPECT_STREQ(runnable->getName(), "thread");
    };
    thread.start();
    scheduler.runFor(0);
    EXPECT_FALSE(answered[0]);
    EXPECT_FALSE(answered[1]);
    EXPECT_TRUE(answered[2]);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(values[2], Component__SchedulerThread::DefaultStackSize);
    EXPECT_FALSE(quantumSet);
}

TEST_P(SchedulerThreadComponent, WaitTicksCountsPeriodsOfTheClock)
{
    TestClock clock(1e6);
    peer.offerClock(thread, &clock);
    std::vector<uint64_t> wokeAt;
    peer.body = [&] {
        // At 1 MHz a tick is a microsecond: 5 ticks wake at 5, 0 ticks return at once, still at 5,
        // and 3 more wake at 8.
        for (uint64_t ticks : {5u, 0u, 3u}) {
            peer.control.waitTicks(ticks);
            wokeAt.push_back(scheduler.now());
        }
        // With a frequency of zero no number of ticks can be turned into a time. The wait then
        // returns at once instead of blocking, so the last entry is 8 again.
        clock.setFrequency(0.0);
        peer.control.waitTicks(1000);
        wokeAt.push_back(scheduler.now());
    };
    thread.start();
    scheduler.runFor(100 * Microsecond);
    EXPECT_EQ(wokeAt, (std::vector<uint64_t>{5 * Microsecond, 5 * Microsecond, 8 * Microsecond, 8 * Microsecond}));
}

TEST_P(SchedulerThreadComponent, WaitTicksWithoutAClockReturnsAtOnce)
{
    // Offered but empty, and not offered at all.
    for (bool offerNull : {false, true}) {
        SCOPED_TRACE(offerNull);
        BuiltComponent<Component__SchedulerThread> component(SchedulerThread_GetFactory, scheduler, "system:thread");
        ThreadPeer localPeer(scheduler.scheduler(), component);
        if (offerNull)
            localPeer.offerClock(component, nullptr);
        // runFor(0) moves no time, so a wait that really blocked would leave this false. The time
        // also stays at 0 for the second round of the loop.
        bool returned = false;
        localPeer.body = [&] {
            localPeer.control.waitTicks(1000);
            returned = true;
        };
        component.start();
        scheduler.runFor(0);
        EXPECT_TRUE(returned);
        EXPECT_EQ(scheduler.now(), 0u);
    }
}

// A finished thread cannot be deleted from its own body, so it stays in the count until a later
// setupThread() or waitTicks() clears it. Time passing is not enough.
TEST_P(SchedulerThreadComponent, FinishedThreadIsDeletedAtTheNextCollectionOnly)
{
    thread.start();
    scheduler.runFor(0);
    // Thread 0 finished: kept until something collects.
    EXPECT_EQ(thread->threadCount(), 1u);
    scheduler.runFor(Microsecond);
    EXPECT_EQ(thread->threadCount(), 1u);
    // The count stays at 1 although a thread is added: setupThread() first removes the finished
    // thread 0 and then adds thread 1.
    peer.control.setupThread(1, nullptr, nullptr);
    EXPECT_EQ(thread->threadCount(), 1u);  // thread 1, not started yet
    scheduler.runFor(0);
    peer.control.waitTicks(0);  // collects thread 1, also outside a thread
    EXPECT_EQ(thread->threadCount(), 0u);
}

TEST_P(SchedulerThreadComponent, WithoutAPeerBodyTheThreadOnlyYieldsAndFinishes)
{
    // No ThreadPeer is connected, so there is no body to call. The thread still finishes and is
    // counted until terminate() removes it.
    BuiltComponent<Component__SchedulerThread> alone(SchedulerThread_GetFactory, scheduler, "system:thread");
    alone.start();
    scheduler.runFor(0);
    EXPECT_EQ(alone->threadCount(), 1u);
    alone.terminate();
    EXPECT_EQ(alone->threadCount(), 0u);
}

// A body that never returns is ended at terminate, unwinding it, and its runnable goes.
TEST_F(SchedulerThreadOnTestScheduler, TerminateEndsThreadsThatNeverReturn)
{
    // Counts destructor runs. As the loop below never ends, the guard can only be destroyed when
    // the thread's stack is unwound.
    struct Unwound
    {
        int& count;
        ~Unwound() { ++count; }
    };
    int unwound = 0;
    peer.body = [&] {
        Unwound guard{unwound};
        for (;;)
            scheduler.wait(Microsecond);
    };
    thread.start();
    peer.control.setupThread(1, nullptr, nullptr);
    // Both threads must have entered the body before terminate(): a thread that never ran has no
    // guard on its stack, and the count of 2 would not be reached.
    scheduler.runFor(Microsecond);
    EXPECT_EQ(thread->threadCount(), 2u);
    thread.terminate();
    EXPECT_EQ(unwound, 2);
    EXPECT_EQ(thread->threadCount(), 0u);
}

INSTANTIATE_ON_BOTH_SCHEDULERS(SchedulerThreadComponent);

TEST(SchedulerThreadDestruction, EndsThreadsThatNeverReturnWithoutTerminate)
{
    // The scheduler and the counter live outside the block, so both are still valid while the
    // component's destructor ends the thread and when the count is checked.
    TestScheduler scheduler;
    int unwound = 0;
    {
        BuiltComponent<Component__SchedulerThread> thread(SchedulerThread_GetFactory, scheduler, "system:thread");
        ThreadPeer peer(scheduler, thread);
        struct Unwound
        {
            int& count;
            ~Unwound() { ++count; }
        };
        peer.body = [&] {
            Unwound guard{unwound};
            for (;;)
                scheduler.wait(Microsecond);
        };
        thread.start();
        // Lets the thread enter its endless loop. Leaving the block then destroys the component
        // with no terminate() call, and the guard must still be unwound once.
        scheduler.runFor(3 * Microsecond);
    }
    EXPECT_EQ(unwound, 1);
}

TEST(SchedulerThreadLookup, WithoutASchedulerNoThreadIsSetUp)
{
    // A context without a scheduler. The component is built straight from the factory here and
    // driven through "$control", because BuiltComponent takes a scheduler.
    fab::SimulationContext noScheduler;
    fab::ComponentFactory* factory = SchedulerThread_GetFactory();
    std::unique_ptr<fab::ComponentBase> built(factory->instantiate("system:thread", &noScheduler, fab::Params()));
    factory->dereference();
    auto* thread = static_cast<Component__SchedulerThread*>(built.get());
    Builtin__ControlProtocol_63 parent;
    parent >> thread->findPort("$control");
    // init() is where the component looks for its scheduler. It must print a message naming the
    // phase and the component instead of failing, and the text goes to stdout.
    testing::internal::CaptureStdout();
    parent.init();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("behavior init"), std::string::npos) << printed;
    EXPECT_NE(printed.find("thread"), std::string::npos) << printed;
    SchedulerThreadControl_63 peer;
    peer >> thread->findPort("control");
    // Both calls have to return quietly without a scheduler: no thread is added, and the wait
    // neither blocks nor needs a current thread.
    peer.setupThread(1, nullptr, nullptr);
    peer.waitTicks(10);
    EXPECT_EQ(thread->threadCount(), 0u);
    parent.terminate();
}

// ---------------------------------------------------------------------------------------

class SchedulerThreadEventComponent : public OnBothSchedulers
{
protected:
    // The waiter may be started before the event because its thread 0 does not run until the
    // scheduler does. By then the constructor has finished and the event is started as well.
    SchedulerThreadEventComponent()
    {
        waiterControl.threadProc.addBinding(fab::memberBinding(this, &SchedulerThreadEventComponent::waitTwice));
        waiterControl >> waiter->findPort("control");
        eventControl >> event->findPort("control");
        waiter.start();
        event.start();
    }

    // Thread bodies: wait on the event, twice, recording each wake-up.
    void waitTwice(uint32_t id, void*)
    {
        // The second round matters: after its first wake-up the thread is waiting again, so a
        // notification that was wrongly kept would show up as an extra entry in `woken`.
        for (int round = 0; round < 2; ++round) {
            eventControl.wait();
            woken.push_back({id, scheduler.now()});
        }
    }

    BuiltComponent<Component__SchedulerThread> waiter{SchedulerThread_GetFactory, scheduler, "system:waiter"};
    BuiltComponent<Component__SchedulerThreadEvent> event{SchedulerThreadEvent_GetFactory, scheduler, "system:event"};
    SchedulerThreadControl_63 waiterControl;
    SchedulerThreadEventControl_63 eventControl;
    // Pairs of thread id and the time of the wake-up.
    std::vector<std::pair<uint32_t, uint64_t>> woken;
};

// Notifies from a scheduler timer callback, where nothing may wait.
class NotifyAt : public fab::v1_scheduler::TimerCallback
{
public:
    explicit NotifyAt(SchedulerThreadEventControl_63& control) : control(control) {}
    const char* getName() const override { return "notify"; }
    uint64_t timerCallback() override
    {
        control.notify();
        // Both calls happen before the woken thread gets to run, so it has not returned to its
        // wait when the second one arrives.
        control.notify();  // a second one before the thread ran wakes it once
        return 0;
    }

private:
    SchedulerThreadEventControl_63& control;
};

TEST_P(SchedulerThreadEventComponent, NotifyFromATimerWakesTheWaiterOnceAtThatTime)
{
    NotifyAt notifier(eventControl);
    std::unique_ptr<fab::v1_scheduler::Timer> timer(scheduler.createTimer("t", &notifier));
    timer->set(2 * Microsecond);
    scheduler.runFor(10 * Microsecond);
    // One entry for two notifications, at the time of the callback. The run goes on to 10
    // microseconds, so a late second wake-up would be seen.
    EXPECT_EQ(woken, (std::vector<std::pair<uint32_t, uint64_t>>{{0, 2 * Microsecond}}));
}

TEST_P(SchedulerThreadEventComponent, NotifyWithNobodyWaitingIsNotRemembered)
{
    // Thread 0 exists but has not run yet, so nobody is waiting and this notification is dropped.
    // The same call after the run finds the thread waiting and wakes it.
    eventControl.notify();  // before the thread has reached its wait
    scheduler.runFor(Microsecond);
    EXPECT_TRUE(woken.empty());
    eventControl.notify();
    scheduler.runFor(Microsecond);
    EXPECT_EQ(woken.size(), 1u);
}

TEST_P(SchedulerThreadEventComponent, OneNotifyWakesEveryWaiter)
{
    // Adds a second waiter beside thread 0, with the same body. The run that follows lets both
    // reach their wait before the single notify().
    waiterControl.setupThread(1, nullptr, nullptr);
    scheduler.runFor(Microsecond);
    eventControl.notify();
    scheduler.runFor(Microsecond);
    ASSERT_EQ(woken.size(), 2u);
    EXPECT_EQ(woken[0].second, Microsecond);
    EXPECT_EQ(woken[1].second, Microsecond);
    // The order in which the two wake is left open; only the time and the fact that they are
    // different threads are checked.
    EXPECT_NE(woken[0].first, woken[1].first);
}

TEST_P(SchedulerThreadEventComponent, AfterTerminateWaitAndNotifyDoNothing)
{
    // Terminated before the scheduler has run at all, so thread 0 never gets to record anything,
    // and notify() on the terminated event has to be harmless.
    waiter.terminate();
    event.terminate();
    eventControl.notify();
    scheduler.runFor(Microsecond);
    EXPECT_TRUE(woken.empty());
}

INSTANTIATE_ON_BOTH_SCHEDULERS(SchedulerThreadEventComponent);

}  // namespace
