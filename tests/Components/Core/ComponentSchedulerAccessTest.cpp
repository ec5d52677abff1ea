// Components with scheduler access are full components: their ports are published, the
// scheduler is found at construction, and a clock timer's state answers on "$control".

#include <gtest/gtest.h>

#include <string>

#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Scheduling/ClockTimer.h"
#include "support/TestClock.h"
#include "support/TextSerializer.h"
#include "support/TestScheduler.h"

namespace {


TEST(ComponentSchedulerAccess, ClockTimerIsAComponentOfTheTree)
{
    halvane_test::TestScheduler scheduler;
    halvane_test::TestClock clock{1e6};
    fab::Component board("top:board", scheduler.context());
    auto* timer = new fab::ClockTimer(board.subcompHierName("timer"), scheduler.context());
    board.add(timer);
    EXPECT_EQ(timer->getHierarchicalName(), "top.board.timer");
    EXPECT_EQ(&timer->findPort("clk_in"), &timer->clk_in);
    EXPECT_EQ(timer->clk_in.getHierarchicalName(), "top.board.timer.clk_in");

    timer->setClock(&clock);
    ASSERT_TRUE(timer->set(42));
    halvane_test::TextSerializer state;
    auto& control = static_cast<fab::FABControlProtocol&>(board.findPort("$control"));
    control.serializeState("timer", &state);
    EXPECT_EQ(state.name, "timer");
    EXPECT_EQ(state.text, "42");
}

}  // namespace
