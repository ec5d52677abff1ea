#pragma once

// A real counter module, started out of reset on a 1 MHz test clock, whose "cntvalueb"
// feeds the component under test: the count moves only while the test scheduler runs.

#include <cstdint>

#include "Components/counter/MemoryMappedCounterModule.h"
#include "Framework/Components/Core/FABParams.h"
#include "Generated/ClockTestSupport.h"

namespace window_test {

inline fab::ComponentFactory* counterModuleFactory()
{
    return MemoryMappedCounterModule_GetFactory();
}

inline fab::Params startedCounter()
{
    fab::Params params;
    params.set("non_arch_start_at_default=true");
    return params;
}

class CounterRig
{
public:
    static constexpr double ClockHz = 1e6;

    CounterRig(halvane_test::TestScheduler& scheduler, fab::Port& client)
        : scheduler(scheduler), counter(counterModuleFactory, scheduler, "top.host.counter", startedCounter()),
          feed(ClockHz)
    {
        feed.feed(counter->findPort("clk_in"));
        EXPECT_TRUE(counter->findPort("cntvalueb") >> client);
        counter.start();
    }
    ~CounterRig() { counter.terminate(); }

    uint64_t count() { return counter->cntvalueb_getCounterValue(); }
    // Runs the scheduler until the count has moved on by `counts`.
    void advance(uint64_t counts)
    {
        scheduler.runFor(uint64_t(double(counts) / (ClockHz * scheduler.getSimulatedTimeResolution()) + 0.5));
    }

private:
    halvane_test::TestScheduler& scheduler;
    halvane_test::BuiltComponent<MemoryMappedCounterModule> counter;
    halvane_test::ClockFeed feed;
};

}  // namespace window_test
