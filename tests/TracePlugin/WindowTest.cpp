// The tracing window: which instructions are recorded and when a core's callbacks come
// and go.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "TraceRig.h"
#include "TracePlugin/Binding/PerComponent.h"

namespace {

using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;

// The time stamps of the records, first and last, and their number.
struct Stamps
{
    // Stays all zero for a trace without records.
    uint64_t first = 0;
    uint64_t last = 0;
    unsigned count = 0;
};

Stamps stampsOf(const std::string& trace)
{
    Stamps stamps;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        // Reads the number a line begins with and stops at the first character that is no digit; a
        // line that doesn't begin with a number throws and fails the test.
        const uint64_t stamp = std::stoull(line);
        if (stamps.count++ == 0)
            stamps.first = stamp;
        stamps.last = stamp;
    }
    return stamps;
}

TEST(KorrinTraceWindow, RecordsOnlyTheInstructionsBetweenStartAndEnd)
{
    // Both ends belong to the window, so 100 to 200 gives 101 records, and an end of 0 means no
    // end. Stamps count from 1, so the open window runs from 1 to 300.
    struct Case
    {
        int64_t start;
        int64_t end;
        Stamps expected;
    };
    // 300 instructions in quanta of 50; a start beyond the quantum waits for the periodic
    // events, which register the core one quantum ahead.
    // An end at or below the start is refused at registration (RegistrationTest).
    for (const Case& c : {Case{0, 0, {1, 300, 300}}, Case{100, 200, {100, 200, 101}}, Case{100, 0, {100, 300, 201}},
                          Case{100, 101, {100, 101, 2}}}) {
        TestCore core;
        core.coreInfo.quantum = 50;
        TraceRig rig;
        rig.add("top.cpu", core);
        Values values;
        values.number(14, c.start).number(15, c.end);
        ASSERT_EQ(rig.start(values), vadedi::VESK_STATUS_OK);
        // The tick comes before its quantum's instructions. For a start of 100 the tick at 50 must
        // already bring the callbacks in, because the next comes at 100, after instruction 100 has
        // run. Instructions 51 to 99 then reach the plug-in but must not be recorded.
        for (int quantum = 0; quantum < 6; ++quantum) {
            core.tick();
            core.run(50);
        }
        const Stamps stamps = stampsOf(rig.release());
        EXPECT_EQ(stamps.first, c.expected.first) << c.start << "-" << c.end;
        EXPECT_EQ(stamps.last, c.expected.last) << c.start << "-" << c.end;
        EXPECT_EQ(stamps.count, c.expected.count) << c.start << "-" << c.end;
    }
}

TEST(KorrinTraceWindow, TheCallbacksLeaveAtThePeriodicEventThatReachesTheEnd)
{
    TestCore core;
    core.coreInfo.quantum = 50;
    TraceRig rig(core);
    Values values;
    values.number(14, 100).number(15, 200);
    ASSERT_EQ(rig.start(values), vadedi::VESK_STATUS_OK);
    // Refers into the running instance, so it must not be used after release().
    const korrin::PerComponent& binding = *rig.instance->components.front();
    struct Step
    {
        unsigned run;
        bool registered;
    };
    // The ticks report 0, 50, 150 and 200. At 0 the start is still two quanta away; at 50 it is
    // one away, so the callbacks arrive; at 200 the end is reached and they leave.
    for (const Step& step : {Step{0, false}, Step{50, true}, Step{100, true}, Step{50, false}}) {
        core.run(step.run);
        core.tick();
        EXPECT_EQ(binding.registered, step.registered) << core.executed;
        EXPECT_EQ(core.inst.isActive(), step.registered) << core.executed;
    }
    // The periodic callback stays when the instruction callbacks leave.
    EXPECT_TRUE(core.periodic.isActive());
}

TEST(KorrinTraceWindow, AGlobalWindowFollowsTheCoreThatRanFurthest)
{
    TestCore ahead, behind;
    ahead.coreInfo.quantum = behind.coreInfo.quantum = 10;
    TraceRig rig;
    rig.add("sys.cpu0", ahead);
    rig.add("sys.cpu1", behind);
    Values values;
    // Parameter 22 at 0 makes the window one for all cores instead of one for each.
    values.number(14, 100).number(22, 0);
    ASSERT_EQ(rig.start(values), vadedi::VESK_STATUS_OK);
    // Sets the count without running: 95 plus the quantum of 10 passes 100. The other core reports
    // 0, which on its own would not bring its callbacks in.
    ahead.executed = 95;
    ahead.tick();
    behind.tick();
    EXPECT_TRUE(rig.instance->components[0]->registered);
    EXPECT_TRUE(rig.instance->components[1]->registered);
}

}  // namespace

namespace {

// A debugger's change that leaves the end at or below the start is refused whole, with
// both counts named; one that keeps a window is taken.
TEST(KorrinTraceWindow, ARunningChangeToAnEndAtOrBelowTheStartIsRefused)
{
    struct Case
    {
        int64_t start, end;  // -1: not given
        vadedi::VESKReturn_t result;
        uint64_t startAfter, endAfter;
        const char* errors;
    };
    // A value left out is checked as it stands in the instance: the new end 100 meets the old
    // start 100, and the new start 300 meets the old end 200. Both are refused, while moving both
    // ends together to 300 and 400 passes.
    const Case cases[] = {
        {-1, 100, vadedi::VESK_STATUS_IllegalArgument, 100, 200,
         "Error: end-instruction-count 100 is not above start-instruction-count 100: give a larger end, or 0 to "
         "trace to the end\n"},
        {300, -1, vadedi::VESK_STATUS_IllegalArgument, 100, 200,
         "Error: end-instruction-count 200 is not above start-instruction-count 300: give a larger end, or 0 to "
         "trace to the end\n"},
        {300, 400, vadedi::VESK_STATUS_OK, 300, 400, ""},
        {-1, 500, vadedi::VESK_STATUS_OK, 100, 500, ""},
    };
    for (const Case& c : cases) {
        TestCore core;
        TraceRig rig(core);
        Values values;
        values.number(14, 100).number(15, 200);
        ASSERT_EQ(rig.start(values), vadedi::VESK_STATUS_OK);
        // A count that isn't given is left out of the list and not sent as 0, because 0 is itself
        // a valid value.
        Values change;
        if (c.start >= 0)
            change.number(14, c.start);
        if (c.end >= 0)
            change.number(15, c.end);
        // Starts after registration, so only messages from the change itself are compared.
        testing::internal::CaptureStderr();
        EXPECT_EQ(rig.instance->SetParameters(change.count(), change.data(), nullptr), c.result) << c.start << c.end;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
        // After a refusal both counts must still be 100 and 200: a start of 300 must not stay
        // behind when its window is refused.
        EXPECT_EQ(rig.instance->settings.startInstructionCount, c.startAfter);
        EXPECT_EQ(rig.instance->settings.endInstructionCount, c.endAfter);
    }
}

}  // namespace
