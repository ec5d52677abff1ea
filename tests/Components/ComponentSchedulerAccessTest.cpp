// Components with scheduler access are full components: their ports are published, the
// scheduler is found at construction, and a clock timer's state answers on "$control".

#include <gtest/gtest.h>

#include <string>

#include "Framework/Components/SerializationInterface.h"
#include "Framework/Scheduling/ClockTimer.h"
#include "support/TestClock.h"
#include "support/TestScheduler.h"

namespace {

// Records the one text field a clock timer writes.
struct TextField : cp::SerializationInterface
{
    // Each text field overwrites both strings, so after a serialization they hold the last one
    // written.
    std::string name, text;
    void report_message(const char*) override {}
    void field(const char* fieldName, std::string& value) override
    {
        name = fieldName;
        text = value;
    }
    // Values of other types are dropped, so name and text can change through the string overload
    // alone.
    void field(const char*, uint8_t&) override {}
    void field(const char*, uint16_t&) override {}
    void field(const char*, uint32_t&) override {}
    void field(const char*, uint64_t&) override {}
    void field(const char*, int8_t&) override {}
    void field(const char*, int16_t&) override {}
    void field(const char*, int32_t&) override {}
    void field(const char*, int64_t&) override {}
    void field(const char*, double&) override {}
    void field(const char*, bool&) override {}
    void start_object(const char*) override {}
    void end_object(const char*) override {}
    void start_array(const char*, uint64_t*) override {}
    void end_array(const char*) override {}
    // True means that state is being written out: field() receives values from the component and
    // puts none back.
    bool serializing() const override { return true; }
};

TEST(ComponentSchedulerAccess, ClockTimerIsAComponentOfTheTree)
{
    // Scheduler and clock are declared before the board, so they are destroyed after it and after
    // the timer that the board deletes.
    halvane_test::TestScheduler scheduler;
    halvane_test::TestClock clock{1e6};
    fab::Component board("top:board", scheduler.context());
    // subcompHierName() gives "top.board:timer"; the constructor turns the last colon into a dot,
    // which makes the path "top.board.timer".
    auto* timer = new fab::ClockTimer(board.subcompHierName("timer"), scheduler.context());
    board.add(timer);
    EXPECT_EQ(timer->getHierarchicalName(), "top.board.timer");
    EXPECT_EQ(&timer->findPort("clk_in"), &timer->clk_in);
    EXPECT_EQ(timer->clk_in.getHierarchicalName(), "top.board.timer.clk_in");

    timer->setClock(&clock);
    ASSERT_TRUE(timer->set(42));
    TextField state;
    auto& control = static_cast<fab::FABControlProtocol&>(board.findPort("$control"));
    // The request goes to the board's port, and the name picks the child. The timer then writes
    // its remaining 42 ticks as decimal text.
    control.serializeState("timer", &state);
    EXPECT_EQ(state.name, "timer");
    EXPECT_EQ(state.text, "42");
}

}  // namespace
