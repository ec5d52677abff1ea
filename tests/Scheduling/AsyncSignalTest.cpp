#include "Framework/Scheduling/AsyncSignal.h"

#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using halvane_test::TestScheduler;

// A device that embeds an asynchronous signal and records the runs of its handler.
struct Device
{
    Device(const char* name, TestScheduler& scheduler, std::vector<std::string>& log)
        : async(name, scheduler.context()), name(name), log(log)
    {
        async.async_callback.signal.addBinding(fastdelegate::MakeDelegate(this, &Device::handler).GetMemento());
    }
    void handler()
    {
        log.push_back(name);
        threads.push_back(std::this_thread::get_id());
    }

    fab::AsyncSignal async;
    std::string name;
    std::vector<std::string>& log;
    std::vector<std::thread::id> threads;
};

TEST(AsyncSignal, CallsFromAWorkerRunOncePerCallOnTheSimulationThread)
{
    TestScheduler scheduler;
    std::vector<std::string> log;
    Device device("uart.rx", scheduler, log);
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            device.async.signal();
    });
    worker.join();
    EXPECT_TRUE(log.empty());
    scheduler.runFor(0);
    EXPECT_EQ(log.size(), 3u);
    for (std::thread::id id : device.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    scheduler.runFor(1000);
    EXPECT_EQ(log.size(), 3u);
}

TEST(AsyncSignal, RunsOfSeveralSignalsKeepTheirOrder)
{
    TestScheduler scheduler;
    std::vector<std::string> log;
    Device a("a", scheduler, log), b("b", scheduler, log);
    a.async.signal();
    b.async.signal();
    a.async.signal();
    scheduler.runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
}

TEST(AsyncSignal, WithoutAHandlerARunDoesNothingAndReportsNothing)
{
    TestScheduler scheduler;
    fab::AsyncSignal async("idle", scheduler.context());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    async.signal();
    scheduler.runFor(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AsyncSignal, DestroyingItWithdrawsThePendingRuns)
{
    TestScheduler scheduler;
    std::vector<std::string> log;
    auto doomed = std::make_unique<Device>("doomed", scheduler, log);
    Device survivor("survivor", scheduler, log);
    std::thread worker([&] {
        doomed->async.signal();
        survivor.async.signal();
        doomed->async.signal();
    });
    worker.join();  // the owner's rule: no thread signals while it is destroyed
    doomed.reset();
    scheduler.runFor(0);
    EXPECT_EQ(log, std::vector<std::string>{"survivor"});
}

TEST(AsyncSignal, AnotherComponentSignalsThroughTheControlPort)
{
    TestScheduler scheduler;
    std::vector<std::string> log;
    Device device("dev", scheduler, log);
    fab::AsyncControl caller;
    ASSERT_TRUE(caller >> device.async.async_control);
    caller.signal();
    caller.signal();
    scheduler.runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"dev", "dev"}));
}

TEST(AsyncSignal, PortsAndCallbackCarryItsNames)
{
    TestScheduler scheduler;
    fab::AsyncSignal async("board.gui", scheduler.context());
    EXPECT_EQ(async.async_callback.getHierarchicalName(), "board.gui.async_callback");
    EXPECT_EQ(async.async_control.getHierarchicalName(), "board.gui.async_control");
}

TEST(AsyncSignal, WithoutASchedulerSignalsGoNowhere)
{
    testing::internal::CaptureStdout();
    fab::AsyncSignal async("lonely", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fatal internal error: ComponentWithSchedulerAccess::ComponentWithSchedulerAccess(instance=lonely): "
              "simulation context may not be NULL!\n");
    async.signal();
}

}  // namespace
