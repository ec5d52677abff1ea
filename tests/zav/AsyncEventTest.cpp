// Asynchronous events: who runs the work and who destroys the event, for each order of
// processing, rejecting, waiting and giving up; the simulation side is a thread of its own
// where the order depends on it.

#include "Framework/Debug/Runnable.h"
#include "Framework/zav/AsyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Tally
{
    std::atomic<int> executed{0};
    std::atomic<int> destroyed{0};
};

class CountingEvent : public FABAsyncEvent
{
public:
    CountingEvent(Tally& tally, bool waitable, bool result = true)
        : FABAsyncEvent(waitable), tally_(tally), result_(result)
    {
    }
    ~CountingEvent() override { ++tally_.destroyed; }

protected:
    bool execute() override
    {
        ++tally_.executed;
        return result_;
    }

private:
    Tally& tally_;
    const bool result_;
};

TEST(AsyncEvent, ProcessedBeforeTheWaitIsDestroyedByTheWait)
{
    for (int timeout : {0, 50, -1}) {
        Tally tally;
        auto* event = new CountingEvent(tally, true);
        EXPECT_TRUE(event->processEvent());
        EXPECT_EQ(tally.destroyed, 0);
        EXPECT_FALSE(event->Wait(timeout)) << timeout;
        EXPECT_EQ(tally.executed, 1);
        EXPECT_EQ(tally.destroyed, 1) << timeout;
    }
}

TEST(AsyncEvent, RejectedBeforeTheWaitIsDestroyedByTheWaitUnrun)
{
    for (int timeout : {0, 50, -1}) {
        Tally tally;
        auto* event = new CountingEvent(tally, true);
        event->rejectEvent();
        EXPECT_EQ(tally.destroyed, 0);
        EXPECT_FALSE(event->Wait(timeout)) << timeout;
        EXPECT_EQ(tally.executed, 0);
        EXPECT_EQ(tally.destroyed, 1) << timeout;
    }
}

TEST(AsyncEvent, AnAbandonedEventIsDestroyedUnrunByTheSimulationSide)
{
    for (bool processLater : {true, false}) {
        for (int timeout : {-1, 50}) {
            Tally tally;
            auto* event = new CountingEvent(tally, true);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(event->Wait(timeout));
            if (timeout > 0) {
                EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout));
            }
            EXPECT_EQ(tally.destroyed, 0);
            if (processLater)
                EXPECT_FALSE(event->processEvent());
            else
                event->rejectEvent();
            EXPECT_EQ(tally.executed, 0);
            EXPECT_EQ(tally.destroyed, 1) << timeout;
        }
    }
}

TEST(AsyncEvent, AWaitWithoutLimitEndsWhenTheSimulationThreadCompletesTheEvent)
{
    for (bool process : {true, false}) {
        Tally tally;
        auto* event = new CountingEvent(tally, true);
        std::thread simulation([event, process] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (process)
                event->processEvent();
            else
                event->rejectEvent();
        });
        EXPECT_FALSE(event->Wait(0));
        simulation.join();
        EXPECT_EQ(tally.executed, process ? 1 : 0);
        EXPECT_EQ(tally.destroyed, 1);
    }
}

TEST(AsyncEvent, ATimedWaitThatSeesTheEventCompleteDestroysIt)
{
    Tally tally;
    auto* event = new CountingEvent(tally, true);
    std::thread simulation([event] { event->processEvent(); });
    EXPECT_FALSE(event->Wait(10000));
    simulation.join();
    EXPECT_EQ(tally.executed, 1);
    EXPECT_EQ(tally.destroyed, 1);
}

TEST(AsyncEvent, AFireAndForgetEventIsDestroyedByWhoeverTakesItOffTheQueue)
{
    Tally processed;
    auto* event = new CountingEvent(processed, false, true);
    EXPECT_FALSE(event->Wait(0));  // returns at once and leaves the event alone
    EXPECT_EQ(processed.destroyed, 0);
    EXPECT_TRUE(event->processEvent());
    EXPECT_EQ(processed.executed, 1);
    EXPECT_EQ(processed.destroyed, 1);

    Tally rejected;
    (new CountingEvent(rejected, false))->rejectEvent();
    EXPECT_EQ(rejected.executed, 0);
    EXPECT_EQ(rejected.destroyed, 1);

    Tally failing;
    EXPECT_FALSE((new CountingEvent(failing, false, false))->processEvent());
    EXPECT_EQ(failing.destroyed, 1);
}

class RecordingRunnable : public fab::Runnable
{
public:
    void run() override { ranOn = std::this_thread::get_id(); }
    std::thread::id ranOn;
};

TEST(RunnableVESKEvent, RunsTheRunnableOnTheSimulationThread)
{
    RecordingRunnable runnable;
    auto* event = new FABRunnableVESKEvent(&runnable);
    std::thread::id simulationThread;
    std::thread simulation([event, &simulationThread] {
        simulationThread = std::this_thread::get_id();
        EXPECT_FALSE(event->processEvent());
    });
    EXPECT_FALSE(event->Wait(0));
    simulation.join();
    EXPECT_EQ(runnable.ranOn, simulationThread);
}

TEST(RunnableVESKEvent, WithoutARunnableCompletesNormally)
{
    auto* event = new FABRunnableVESKEvent(nullptr);
    EXPECT_FALSE(event->processEvent());
    EXPECT_FALSE(event->Wait(-1));
}

}  // namespace
