// The simulation thread's control record as the host's resume hook reads it: a run that
// started counts as started however soon it ended, even when the host's thread never saw
// the started state.

#include "Framework/Runtime/zav_sim_thread.h"

#include <gtest/gtest.h>

namespace {

TEST(SimThreadControl, ARunThatEndedBeforeTheHostLookedHadStarted)
{
    const struct
    {
        const char* title;
        bool started;
        bool endedAsAsked;
        bool failed;
    } cases[] = {{"started, then ended", true, false, false},
                 {"ended as asked before it started", false, true, false},
                 {"ended without starting", false, false, true}};
    for (const auto& c : cases) {
        zav::zav_thread_control_t control;
        control.setState(zav::ZAV_SIM_RUN_REQUESTED);
        EXPECT_FALSE(control.failedToStart()) << c.title;
        if (c.started)
            control.setState(zav::ZAV_SIM_STARTED);
        control.endedBeforeStart = c.endedAsAsked;
        control.setState(zav::ZAV_SIM_ENDED);
        EXPECT_EQ(control.waitFor(zav::ZAV_SIM_STARTED, zav::ZAV_SIM_ENDED), zav::ZAV_SIM_ENDED) << c.title;
        EXPECT_EQ(control.failedToStart(), c.failed) << c.title;
    }
}

}  // namespace
