// The platform's window "vis_dashboard" as a debugger sees it through the real model
// library: its parameters and its children's among the platform's, without those the
// top and the window set themselves, and the window and its recorder among the targets.

#include <gtest/gtest.h>

#include <string>

#include "HostRun.h"

namespace {

TEST(VisDashboardModel, TheWindowsParametersAndTargetsAreListed)
{
    const HostRun run = runPlatformHost("params instantiate targets release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* listed : {
             " vis_dashboard.trap_key type=3 default=74 text=74 ",
             " vis_dashboard.window_title type=1 ",
             " vis_dashboard.idler.delay_ms type=3 default=50 text=50 ",
             " vis_dashboard.recorder.recordingFileName type=1 ",
             " vis_dashboard.recorder.playbackFileName type=1 ",
             " vis_dashboard.recorder.recordingTimeBase type=3 default=100000000 ",
             " vis_dashboard.recorder.verbose type=3 ",
             " vis_dashboard.recorder.checkInstructionCount type=2 ",
             " vis_dashboard Visualisation_sdl2 ",
             " vis_dashboard.recorder VisEventRecorder ",
         })
        EXPECT_NE(run.output.find(listed), std::string::npos) << listed << "\n" << run.output;
    for (const char* hidden : {" vis_dashboard.css_spec ", " vis_dashboard.num_cps ",
                               " vis_dashboard.disable_visualisation ", " vis_dashboard.idler.has_gui ",
                               " vis_dashboard.recorder.playbackDivider.mul ",
                               " vis_dashboard.recorder.recordingDivider.mul "})
        EXPECT_EQ(run.output.find(hidden), std::string::npos) << hidden << "\n" << run.output;
}

}  // namespace
