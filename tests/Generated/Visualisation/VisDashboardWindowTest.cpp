// The display window's message loop against a recording host window: keys to the
// keyboard and the mouse grab, the LCD region's pointer on the mouse and touch-screen
// ports, quit, events without a region, the rate limiter, and the window that fails or
// is switched off.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Components/Visualisation/GUIPoll.h"
#include "Framework/Components/Core/TargetInfo.h"

#include "Generated/ClockTestSupport.h"
#include "Generated/VisDashboardFakeWindow.h"

namespace {

using vis_test::PortLog;
using vis_test::WindowRig;

constexpr int LeftCtrl = 48;
constexpr int LeftAlt = 74;
constexpr int KeyA = 49;

struct KeyStroke
{
    uint32_t type;
    int code;
};
constexpr KeyStroke down(int code)
{
    return {VisEvent::KEYDOWN, code};
}
constexpr KeyStroke up(int code)
{
    return {VisEvent::KEYUP, code};
}

struct GrabCase
{
    const char* name;
    const char* trapKey;
    const char* displayObject;
    std::vector<KeyStroke> keys;
    std::vector<std::string> grabs;  // region 3 is the LCD in mode 0
    PortLog keyboard;
    const char* mouseLabel;  // after the keys
};

class GrabTest : public ::testing::TestWithParam<GrabCase>
{
};

TEST_P(GrabTest, LeftControlAndTheTrapKeyToggleTheGrabAfterPassingTheKeysOn)
{
    const GrabCase& c = GetParam();
    const std::string trap = std::string("trap_key=") + c.trapKey;
    const std::string mode = std::string("display_object=") + c.displayObject;
    WindowRig rig({trap.c_str(), mode.c_str()});
    rig.start();
    rig.log.clear();
    for (const KeyStroke& key : c.keys)
        rig.key(key.type, key.code);
    rig.guiCallback();
    EXPECT_EQ(rig.journal.grabs, c.grabs);
    EXPECT_EQ(rig.log, c.keyboard);
    if (c.mouseLabel) {
        EXPECT_EQ(rig.region(WindowRig::Panel).textAt(6, 18), c.mouseLabel);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GrabTest,
    ::testing::Values(
        GrabCase{"CtrlAltGrabsThenAltAgainReleases",
                 "74",
                 "0",
                 {down(LeftCtrl), down(LeftAlt), up(LeftAlt), down(LeftAlt)},
                 {"lock 3", "unlock"},
                 {"key down 48", "key down 74", "key up 74", "key down 74"},
                 "Grab mouse:"},
        GrabCase{"CtrlAltOnceLeavesTheMouseGrabbed",
                 "74",
                 "0",
                 {down(LeftCtrl), down(LeftAlt)},
                 {"lock 3"},
                 {"key down 48", "key down 74"},
                 "Release mouse:"},
        GrabCase{"AltAloneIsOnlyAKey", "74", "0", {down(LeftAlt), up(LeftAlt)}, {}, {"key down 74", "key up 74"},
                 "Grab mouse:"},
        GrabCase{"AltAfterCtrlsReleaseIsOnlyAKey",
                 "74",
                 "0",
                 {down(LeftCtrl), up(LeftCtrl), down(LeftAlt)},
                 {},
                 {"key down 48", "key up 48", "key down 74"},
                 "Grab mouse:"},
        GrabCase{"TrapKeyCtrlTogglesOnEachPress",
                 "48",
                 "0",
                 {down(LeftCtrl), up(LeftCtrl), down(LeftCtrl), down(LeftCtrl)},
                 {"lock 3", "unlock", "lock 3"},
                 {"key down 48", "key up 48", "key down 48", "key down 48"},
                 "Release mouse:"},
        GrabCase{"StatusOnlyPassesNoKey", "74", "2", {down(LeftCtrl), down(LeftAlt), down(KeyA)}, {}, {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VisDashboardWindow, KeysFromOutsideTheLoopFollowTheSameRules)
{
    WindowRig rig({});
    rig.start();
    rig.log.clear();
    rig.window->handleKeyDown(ATKeyCode(LeftCtrl));
    rig.window->handleKeyDown(ATKeyCode(LeftAlt));
    rig.window->handleKeyUp(ATKeyCode(LeftAlt));
    EXPECT_EQ(rig.log, (PortLog{"key down 48", "key down 74", "key up 74"}));
    EXPECT_EQ(rig.journal.grabs, (std::vector<std::string>{"lock 3"}));
}

struct PointerCase
{
    const char* name;
    std::vector<VisEvent> events;  // the region is filled in: the LCD
    PortLog sent;
};

VisEvent lcdEvent(uint32_t type, int x, int y, uint32_t button = 0)
{
    return VisEvent{type, 0, 0, 0, x, y, button, nullptr};
}

class PointerTest : public ::testing::TestWithParam<PointerCase>
{
};

TEST_P(PointerTest, TheLcdRegionsPointerGoesRelativeToTheMouseAndAbsoluteToTheTouchScreen)
{
    WindowRig rig({});
    rig.start();
    // From the reset's origin to (300, 100), then the case's events.
    rig.mouse(VisEvent::MOUSEMOTION, WindowRig::Lcd, 300, 100);
    rig.guiCallback();
    rig.log.clear();
    for (VisEvent event : GetParam().events) {
        event.region = rig.live(WindowRig::Lcd);
        rig.queue(event);
    }
    rig.guiCallback();
    EXPECT_EQ(rig.log, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Lcd, PointerTest,
    ::testing::Values(
        PointerCase{"AJumpIsSplitIntoStepsOfAtMost100",
                    {lcdEvent(VisEvent::MOUSEMOTION, 550, 70)},
                    {"mouse move 100 -30", "mouse move 100 0", "mouse move 50 0", "touch move 550 70"}},
        PointerCase{"APressSendsTheMoveFirst",
                    {lcdEvent(VisEvent::MOUSEBUTTONDOWN, 310, 105, 1)},
                    {"mouse move 10 5", "touch move 310 105", "mouse button 1 down", "touch button 1 down"}},
        PointerCase{"AReleaseWhereThePointerIsSendsOnlyTheButton",
                    {lcdEvent(VisEvent::MOUSEBUTTONUP, 300, 100, 3)},
                    {"touch move 300 100", "mouse button 3 up", "touch button 3 up"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VisDashboardWindow, EachQuitEventAsksTheSimulationToQuit)
{
    WindowRig rig({});
    rig.start();
    rig.key(VisEvent::QUIT, 0);
    rig.key(VisEvent::QUIT, 0);
    rig.guiCallback();
    EXPECT_EQ(rig.quits, 2u);
}

// A recorded event may name no region; it reaches none, also not one that the display
// mode left out (in the LCD-only mode the status regions are null too).
TEST(VisDashboardWindow, AMouseEventWithoutARegionReachesNoRegion)
{
    for (const char* mode : {"display_object=0", "display_object=1", "display_object=2"}) {
        WindowRig rig({mode});
        rig.start();
        rig.log.clear();
        rig.queue(lcdEvent(VisEvent::MOUSEBUTTONDOWN, 10, 10, 1));
        rig.queue(lcdEvent(VisEvent::MOUSEMOTION, 20, 20));
        rig.queue(lcdEvent(VisEvent::MOUSEBUTTONUP, 10, 10, 1));
        rig.guiCallback();
        EXPECT_TRUE(rig.log.empty()) << mode;
    }
}

struct LimiterCase
{
    const char* name;
    uint32_t realMsPerCall;  // host time that passes per 100 ms of simulated time
    unsigned calls;
    std::vector<uint32_t> lastSleeps;  // the sleeps of the last three calls
    std::size_t sleepCount;
};

class LimiterTest : public ::testing::TestWithParam<LimiterCase>
{
};

TEST_P(LimiterTest, TheSimulationIsHeldBackToRealTime)
{
    const LimiterCase& c = GetParam();
    WindowRig rig({"rate_limit-enable=true"});
    rig.start();
    for (unsigned call = 0; call < c.calls; ++call) {
        rig.clockMs += c.realMsPerCall;
        EXPECT_EQ(rig.timerCallback(), 5u);
    }
    EXPECT_EQ(rig.sleeps.size(), c.sleepCount);
    if (rig.sleeps.size() >= 3) {
        EXPECT_EQ(std::vector<uint32_t>(rig.sleeps.end() - 3, rig.sleeps.end()), c.lastSleeps);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LimiterTest,
    ::testing::Values(
        // The sleep itself takes host time, so the credit settles where sleep + run = 100 ms.
        LimiterCase{"TenTimesRealTimeSettlesAt90msSleeps", 10, 20, {90, 90, 90}, 20},
        LimiterCase{"InfinitelyFastSleeps100msPerCall", 0, 10, {100, 100, 100}, 10},
        LimiterCase{"RealTimeNeverSleeps", 100, 20, {}, 0},
        // The credit falls to -1000 and stays: 1000 ms of lead to catch up before sleeping.
        LimiterCase{"SlowerThanRealTimeNeverSleeps", 200, 30, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VisDashboardWindow, OneCallSleepsAtMostHalfASecond)
{
    WindowRig rig({"rate_limit-enable=true"});
    rig.sleepTakesTime = false;
    rig.start();
    for (int call = 0; call < 7; ++call)
        rig.timerCallback();
    EXPECT_EQ(rig.sleeps, (std::vector<uint32_t>{100, 200, 300, 400, 500, 500, 500}));
}

TEST(VisDashboardWindow, AfterFallingBehindTheCreditRecoversFromMinus1000)
{
    WindowRig rig({"rate_limit-enable=true"});
    rig.start();
    for (int call = 0; call < 30; ++call) {
        rig.clockMs += 200;
        rig.timerCallback();
    }
    // Gaps over a second count as one second: still at -1000.
    rig.clockMs += 60000;
    rig.timerCallback();
    // Ten times real time: 90 ms of credit per call, the first sleep after twelve calls.
    for (int call = 0; call < 12; ++call) {
        rig.clockMs += 10;
        rig.timerCallback();
    }
    EXPECT_EQ(rig.sleeps, (std::vector<uint32_t>{80}));
}

// Recorded events come back through the recorder's playback into the same loop, due at
// once during the reset: keys reach the keyboard, an event of no known region reaches no
// region, also when the window is off.
TEST(VisDashboardWindow, PlayedBackEventsTakeTheLoopOfLiveOnes)
{
    const std::string file = ::testing::TempDir() + "vis_dashboard_playback.txt";
    const std::string recording = ::testing::TempDir() + "vis_dashboard_rerecorded.txt";
    std::ofstream(file) << "T 100000000\n"
                           "E 0 0 KEYDOWN 0x30 0 0 0 0 0 NULL\n"
                           "E 0 0 KEYDOWN 0x4a 0 0 0 0 0 NULL\n"
                           "E 0 0 MOUSEBUTTONDOWN 0x0 0 0 5 5 1 NULL\n"
                           "E 0 0 KEYUP 0x30 0 0 0 0 0 NULL\n";
    struct Case
    {
        const char* window;
        std::vector<std::string> grabs;
        PortLog sent;  // the window's own part of the reset follows the recorder's
    };
    const PortLog keys{"key down 48", "key down 74", "key up 48"};
    PortLog keysThenRelease = keys;
    keysThenRelease.push_back("poreset 1");
    for (const Case& c : {Case{"disable_visualisation=false", {"lock 3"}, keysThenRelease},
                          Case{"disable_visualisation=true", {}, keys}}) {
        WindowRig rig({c.window, "recorder.playbackFileName=" + file, "recorder.recordingFileName=" + recording});
        rig.start();
        EXPECT_EQ(rig.log, c.sent) << c.window;
        EXPECT_EQ(rig.journal.grabs, c.grabs) << c.window;
        // Played-back events pass the recorder's putEvent too: a second recording holds them.
        rig.terminate();
        std::ifstream recorded(recording);
        unsigned events = 0;
        for (std::string line; std::getline(recorded, line);)
            events += line.rfind("E ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(events, 4u) << c.window;
    }
    std::remove(file.c_str());
    std::remove(recording.c_str());
}

// The board's 50 Hz clock drives the window's timer child: a call every 100 ms of
// simulated time, each with the 100 ms of credit that the (host-time) sleep used up.
TEST(VisDashboardWindow, TheTimerCallsBackEvery100msOfSimulatedTime)
{
    halvane_test::ClockFeed clock{50.0};
    WindowRig rig({"rate_limit-enable=true"});
    clock.feed(rig.window->clock_50Hz);
    rig.start();
    rig.runFor(1000000000000);  // 1 s
    EXPECT_EQ(rig.sleeps, std::vector<uint32_t>(10, 100));
}

TEST(VisDashboardWindow, WithoutRateLimitingTheTimerNeverSleeps)
{
    WindowRig rig({});
    rig.start();
    for (int call = 0; call < 10; ++call)
        rig.timerCallback();
    EXPECT_TRUE(rig.sleeps.empty());
}

TEST(VisDashboardWindow, AWindowThatDoesNotOpenIsReportedOnceAndTheComponentRunsOn)
{
    WindowRig rig({"diagnostics=1"});
    rig.journal.running = false;
    rig.start();
    rig.queue(lcdEvent(VisEvent::QUIT, 0, 0));
    rig.guiCallback();
    rig.refreshStatistics();
    rig.window->abstract_port__lcd__setPreferredLayout(1024, 768, 16);
    rig.guiCallback();
    rig.reset();
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0].first,
              "vis_dashboard:: Visualisation setup failed - the model will run with the Visualisation window disabled\n");
    EXPECT_EQ(rig.messages[0].second, IoT_Halvane_2400_NMS::WarningSeverity);
    // Nothing polled, configured, drawn or sent; the LCD gets the empty raster.
    EXPECT_EQ(rig.journal.pending.size(), 1u);
    EXPECT_TRUE(rig.journal.configured.empty());
    EXPECT_TRUE(rig.journal.regions.empty());
    EXPECT_TRUE(rig.log.empty());
    const VisRasterLayout* raster = rig.window->abstract_port__lcd__lock();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->pixels, nullptr);
    EXPECT_EQ(raster->width, 0u);
    EXPECT_FALSE(rig.journal.destroyed);
    rig.terminate();
    EXPECT_TRUE(rig.journal.destroyed);
}

TEST(VisDashboardWindow, ASwitchedOffWindowIsSilentAndNeverMade)
{
    WindowRig rig({"disable_visualisation=true", "diagnostics=1"});
    rig.start();
    rig.guiCallback();
    rig.reset();
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_EQ(rig.journal.created, 0u);
    EXPECT_TRUE(rig.log.empty());
    const VisRasterLayout* raster = rig.window->abstract_port__lcd__lock();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->pixels, nullptr);
    EXPECT_FALSE(rig.window->idler()->hasGui());
}

TEST(VisDashboardWindow, TheWindowIsTitledAfterThePlatformAndGoesAtTerminateAfterItsRegions)
{
    WindowRig rig({"css_spec=Halvane-2400"});
    rig.start();
    EXPECT_EQ(rig.journal.cpuName, "Halvane-2400");
    EXPECT_EQ(rig.journal.titleTemplate, "Kelvane - %cpu%");
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::Visualisation_sdl2_GetFactory();
    const fab::TargetInfo* own = factory->getTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->parameterInfo[3].name, "window_title");
    EXPECT_STREQ(own->parameterInfo[3].description, "Window title(%cpu% will be replaced by css_spec)");
    factory->dereference();
    rig.terminate();
    EXPECT_TRUE(rig.journal.destroyed);
    for (const vis_test::RegionJournal& region : rig.journal.regions)
        EXPECT_EQ(region.live, nullptr);
    // Their widgets went with the regions: a late frequency draws nothing.
    rig.window->abstract_port__scp_freq__setValue(200000000);
    rig.window->abstract_port__cluster_freq__setValue(0, 200000000);
}

}  // namespace
