// The GUI poll component on the test scheduler: its thread asks for one gui_callback on
// the simulation thread per period, never more than one outstanding; while the
// simulation is stopped idle() makes the call; terminate wakes the thread at once.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Components/Visualisation/GUIPoll.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Scheduling/PortBinding.h"

#include "support/TestScheduler.h"

namespace {

using halvane_test::TestScheduler;

// The window's side of "gui_callback".
class Window : public fab::Port
{
public:
    Window()
    {
        addConnector("gui_callback", &gui_callback);
        gui_callback.addBinding(fab::memberBinding(this, &Window::serviced));
    }
    fab::SlaveConnector<void()> gui_callback;
    int calls = 0;

private:
    void serviced() { ++calls; }
};

class GUIPollTest : public ::testing::Test
{
protected:
    void build(const char* delayMs, const char* hasGui = nullptr)
    {
        fab::Params params;
        params.set(std::string("delay_ms=") + delayMs);
        if (hasGui)
            params.set(std::string("has_gui=") + hasGui);
        fab::ComponentFactory* factory = GUIPoll_GetFactory();
        poll.reset(static_cast<GUIPoll*>(factory->instantiate("vis:idler", scheduler.context(), params)));
        factory->dereference();
        poll->findPort("gui_callback").connectTo(window, fab::EdgeLabelPtr());
    }

    // Calls idle() until the thread's first period has begun, for at most ten seconds.
    bool idleUntilCalled()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (window.calls == 0 && std::chrono::steady_clock::now() < deadline) {
            poll->idle();
            std::this_thread::yield();
        }
        return window.calls == 1;
    }

    TestScheduler scheduler;
    Window window;
    std::unique_ptr<GUIPoll> poll;
};

TEST_F(GUIPollTest, WithoutGuiNoThreadRunsAndNothingIsCalled)
{
    build("1", "false");
    poll->init();
    EXPECT_FALSE(poll->threadStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    poll->idle();
    scheduler.runFor(0);
    poll->terminate();
    EXPECT_EQ(window.calls, 0);
}

// The period is an hour: one period begins at the start, and terminate does not wait it out.
TEST_F(GUIPollTest, WhileStoppedIdleCallsOncePerPeriodAndTerminateWakesTheThread)
{
    build("3600000");
    poll->init();
    EXPECT_TRUE(poll->threadStarted());
    ASSERT_TRUE(idleUntilCalled());
    poll->idle();
    EXPECT_EQ(window.calls, 1);
    // The request made at the start is still waiting for the simulation thread.
    scheduler.runFor(0);
    EXPECT_EQ(window.calls, 2);
    poll->terminate();
    EXPECT_FALSE(poll->threadStarted());
}

TEST_F(GUIPollTest, ASimulationThreadBlockedForSeveralPeriodsGetsOneCall)
{
    build("10");
    poll->init();
    for (int round = 1; round <= 2; ++round) {
        // Thirty periods: the thread has surely asked, and asked only once. The call
        // itself may take long enough on a loaded machine for one new request to come
        // in while the simulation thread still runs; thirty are a queue that was never cut.
        const int before = window.calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        scheduler.runFor(0);
        EXPECT_GE(window.calls - before, 1);
        EXPECT_LE(window.calls - before, 2);
    }
    poll->terminate();
}

TEST_F(GUIPollTest, UnconnectedCallbackDoesNothing)
{
    GUIPollCallback port;
    port.gui_callback();
}

TEST(GUIPollFactory, PublishesOnlyThePeriod)
{
    fab::ComponentFactory* factory = GUIPoll_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* target = factory->getTargetInfo(0u);
    EXPECT_STREQ(target->targetInfo->targetName, "GUIPoll");
    EXPECT_STREQ(target->targetInfo->description, "Fabrion component that encapsulates GUI polling support.");
    ASSERT_EQ(target->parameterCount, 1u);
    const vadedi::VESKParameterInfo_t& delay = target->parameterInfo[0];
    EXPECT_EQ(delay.id, 1u);
    EXPECT_STREQ(delay.name, "delay_ms");
    EXPECT_EQ(delay.defaultValue, 50);
    EXPECT_EQ(delay.maxValue, 4294967295LL);
    EXPECT_EQ(delay.isRunTime, 0u);
    EXPECT_EQ(factory->getTargetInfo(1u), nullptr);
    factory->dereference();
}

}  // namespace
