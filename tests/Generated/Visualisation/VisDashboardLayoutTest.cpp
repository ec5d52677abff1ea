// The display window's regions against a recording host window: the layout of each
// display mode, the relayout when the LCD asks for another size, the general panel's
// rows and buttons, and the tree view of the clusters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/VisDashboardFakeWindow.h"

namespace {

using vis_test::PortLog;
using vis_test::Rect;
using vis_test::RegionJournal;
using vis_test::WindowRig;
using vis_test::platformSettings;
using vis_test::rgb;

using Size = std::vector<uint32_t>;  // width, height, depth

struct LayoutCase
{
    const char* name;
    const char* displayObject;
    Size window;
    std::vector<Rect> regions;  // in creation order
    bool lcdLocks;
};

// The columns abut: the tree ends at 6 + 250 = 256 and the panel at 256 + 200 = 456, where the LCD
// begins. The status region begins at 3 + 300 = 303, right below the panel, and reaches to 703,
// past the window's 603 rows.
const Rect TreeRect{6, 3, 250, 600};
const Rect PanelRect{256, 3, 200, 300};
const Rect StatusRect{256, 303, 200, 400};

class LayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutTest, EachDisplayModeHasItsRegionsAndWindowSize)
{
    const LayoutCase& c = GetParam();
    WindowRig rig(platformSettings({std::string("display_object=") + c.displayObject}));
    rig.start();
    // Configured at init and again by the first relayout, at the same size.
    EXPECT_EQ(rig.journal.configured, (std::vector<Size>{c.window, c.window}));
    ASSERT_EQ(rig.journal.regions.size(), c.regions.size());
    for (std::size_t index = 0; index < c.regions.size(); ++index) {
        const RegionJournal& region = rig.journal.regions[index];
        EXPECT_TRUE(region.visible) << index;
        // Both the first and the last location are checked, so the relayout that follows creation
        // must leave a region where it was.
        EXPECT_EQ(region.locations.front(), c.regions[index]) << index;
        EXPECT_EQ(region.locations.back(), c.regions[index]) << index;
    }
    EXPECT_EQ(rig.window->abstract_port__lcd__lock() != nullptr, c.lcdLocks);
}

// In mode 0 the window is 456 + 800 = 1256 wide and 3 + 600 = 603 high. Mode 2 has no LCD region,
// so the 800 pixels go and lock gives a null pointer.
INSTANTIATE_TEST_SUITE_P(
    Modes, LayoutTest,
    ::testing::Values(
        LayoutCase{"Both", "0", {1256, 603, 24}, {TreeRect, PanelRect, StatusRect, {456, 3, 800, 600}}, true},
        // The LCD's last three rows fall outside the window.
        LayoutCase{"LcdOnly", "1", {800, 600, 24}, {{0, 3, 800, 600}}, true},
        LayoutCase{"StatusOnly", "2", {456, 603, 24}, {TreeRect, PanelRect, StatusRect}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RelayoutCase
{
    const char* name;
    const char* displayObject;
    Size window;
    int lcdIndex;  // -1: no LCD region
    Rect lcd;
};

class RelayoutTest : public ::testing::TestWithParam<RelayoutCase>
{
};

TEST_P(RelayoutTest, AnotherLcdSizeRelaysOutTheWindowAtTheNextLoop)
{
    const RelayoutCase& c = GetParam();
    WindowRig rig(platformSettings({std::string("display_object=") + c.displayObject, "diagnostics=1"}));
    rig.start();
    // This only notes the wished size: the configuration count stays at two until the next
    // guiCallback.
    rig.window->abstract_port__lcd__setPreferredLayout(1024, 768, 16);
    EXPECT_EQ(rig.journal.configured.size(), 2u);
    // When only the LCD is shown, region 0 is the LCD itself, so there is no panel whose texts
    // could be counted.
    const std::size_t panelTexts = c.lcdIndex == 0 ? 0 : rig.region(WindowRig::Panel).texts().size();
    rig.guiCallback();
    // The window's depth stays 24 although 16 was asked for.
    EXPECT_EQ(rig.journal.configured.back(), c.window);
    if (c.lcdIndex >= 0) {
        EXPECT_EQ(rig.journal.regions[std::size_t(c.lcdIndex)].locations.back(), c.lcd);
    }
    if (c.lcdIndex != 0) {
        EXPECT_GT(rig.region(WindowRig::Panel).texts().size(), panelTexts) << "the panels are built again";
    }
    ASSERT_EQ(rig.messages.size(), 2u);
    EXPECT_EQ(rig.messages[0].first, "vis_dashboard::reconfigureWindow( width=800, height=600)\n");
    EXPECT_EQ(rig.messages[1].first, "vis_dashboard::reconfigureWindow( width=1024, height=768)\n");
    EXPECT_EQ(rig.messages[1].second, IoT_Halvane_2400_NMS::InfoSeverity);

    // The same size again changes nothing.
    rig.window->abstract_port__lcd__setPreferredLayout(1024, 768, 32);
    rig.guiCallback();
    // Two configurations from start plus one relayout: asking for depth 32 at the same width and
    // height does not count as another size.
    EXPECT_EQ(rig.journal.configured.size(), 3u);
    EXPECT_EQ(rig.messages.size(), 2u);
}

// Beside the other regions only the width follows the LCD: 456 + 1024 = 1480, while the height
// stays 603 with a 768-row LCD. Shown alone, the LCD sets both. Without it the window keeps its
// size.
INSTANTIATE_TEST_SUITE_P(Modes, RelayoutTest,
                         ::testing::Values(RelayoutCase{"Both", "0", {1480, 603, 24}, 3, {456, 3, 1024, 768}},
                                           RelayoutCase{"LcdOnly", "1", {1024, 768, 24}, 0, {0, 3, 1024, 768}},
                                           RelayoutCase{"StatusOnly", "2", {456, 603, 24}, -1, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VisDashboardLayout, LcdUpdatesAreMirroredToTheLayoutPortAndMarkTheRegion)
{
    WindowRig rig(platformSettings());
    rig.start();
    rig.log.clear();
    rig.window->abstract_port__lcd__update(1, 2, 3, 4);
    EXPECT_EQ(rig.log, (PortLog{"layout 1 2 3 4"}));
    // The same rectangle reaches the LCD region in the region's own coordinates, without the
    // region's offset of (456, 3), and is the last thing recorded there.
    const vis_test::Drawn& last = rig.region(WindowRig::Lcd).drawn.back();
    EXPECT_EQ(last.kind, vis_test::Drawn::Update);
    EXPECT_EQ(Rect({last.x, last.y, last.width, last.height}), Rect({1, 2, 3, 4}));
}

struct PanelRowsCase
{
    const char* name;
    const char* resetButton;
    std::vector<std::pair<std::string, int>> textTops;  // each at x 6
};

class PanelRowsTest : public ::testing::TestWithParam<PanelRowsCase>
{
};

TEST_P(PanelRowsTest, TheGeneralPanelsRowsMoveUpWithoutTheResetButton)
{
    const PanelRowsCase& c = GetParam();
    WindowRig rig(platformSettings({std::string("display_poreset_button=") + c.resetButton}));
    rig.start();
    const RegionJournal& panel = rig.region(WindowRig::Panel);
    for (const auto& [text, top] : c.textTops)
        EXPECT_EQ(panel.placeOf(text), std::make_pair(6, top)) << text;
}

// Rows are 15 pixels apart. Without the button its row goes, and the rows down to the temperature
// move up by 15, as from 33 to 18; the two lower captions move by 16, from 113 to 97 and from 225
// to 209.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PanelRowsTest,
    ::testing::Values(PanelRowsCase{"WithResetButton",
                                    "true",
                                    {{"Rate Limit OFF", 3},
                                     {"Power-On Reset", 18},
                                     {"Grab mouse:", 33},
                                     {"  LeftCtrl+LeftAlt", 48},
                                     {"Total Time: ", 63},
                                     {"System temperature:", 78},
                                     {"Sec Enc: Pellix-M2+", 113},
                                     {"Ext Sys: Pellix-M6", 225}}},
                      PanelRowsCase{"WithoutResetButton",
                                    "false",
                                    {{"Rate Limit OFF", 3},
                                     {"Grab mouse:", 18},
                                     {"  LeftCtrl+LeftAlt", 33},
                                     {"Total Time: ", 48},
                                     {"System temperature:", 63},
                                     {"Sec Enc: Pellix-M2+", 97},
                                     {"Ext Sys: Pellix-M6", 209}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reset button at (170, 18), 11 x 11: red while pressed, dim red when released.
const Rect ResetButton{170, 18, 11, 11};

struct ResetButtonCase
{
    const char* name;
    int releaseX, releaseY;
    PortLog sent;
    uint32_t buttonColour;
};

class ResetButtonTest : public ::testing::TestWithParam<ResetButtonCase>
{
};

TEST_P(ResetButtonTest, AReleaseOnTheResetButtonPulsesTheResetAndAReleaseElsewhereSendsNothing)
{
    const ResetButtonCase& c = GetParam();
    WindowRig rig(platformSettings());
    rig.start();
    EXPECT_EQ(rig.log, (PortLog{"poreset 1"})) << "the reset releases the platform's reset";
    rig.log.clear();
    // The press is handled before the release is sent, so the pressed colour can be seen in
    // between.
    rig.mouse(VisEvent::MOUSEBUTTONDOWN, WindowRig::Panel, 175, 22);
    rig.guiCallback();
    EXPECT_EQ(rig.region(WindowRig::Panel).lastFill(ResetButton), rgb(255, 0, 0));
    rig.mouse(VisEvent::MOUSEBUTTONUP, WindowRig::Panel, c.releaseX, c.releaseY);
    rig.guiCallback();
    // A pulse is 0 followed by 1, the level that start already set. The press itself sends
    // nothing, as the empty list of the last case shows.
    EXPECT_EQ(rig.log, c.sent);
    // After a release elsewhere the button's last fill is still the pressed red.
    EXPECT_EQ(rig.region(WindowRig::Panel).lastFill(ResetButton), c.buttonColour);
}

// The hit area includes its far edges: 170 + 11 = 181 and 18 + 11 = 29 still count as on the
// button.
INSTANTIATE_TEST_SUITE_P(
    Releases, ResetButtonTest,
    ::testing::Values(ResetButtonCase{"OnTheButton", 175, 22, {"poreset 0", "poreset 1"}, rgb(63, 0, 0)},
                      ResetButtonCase{"OnItsBottomRightEdge", 181, 29, {"poreset 0", "poreset 1"}, rgb(63, 0, 0)},
                      ResetButtonCase{"Elsewhere", 100, 150, {}, rgb(255, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VisDashboardLayout, TheRateButtonTogglesTheLimiterAndTurningItOnRestartsTheCredit)
{
    WindowRig rig(platformSettings({"rate_limit-enable=true"}));
    rig.start();
    RegionJournal& panel = rig.region(WindowRig::Panel);
    const Rect rateButton{170, 3, 11, 11};
    // Two spaces before ON keep both labels 14 characters long, so either one covers the other
    // completely.
    EXPECT_EQ(panel.textAt(6, 3), "Rate Limit  ON");
    // Far behind real time: the credit is at -1000.
    for (int call = 0; call < 20; ++call) {
        rig.clockMs += 300;
        rig.timerCallback();
    }
    rig.click(WindowRig::Panel, 175, 6);
    EXPECT_EQ(panel.textAt(6, 3), "Rate Limit OFF");
    EXPECT_EQ(panel.lastFill(rateButton), rgb(63, 0, 0));
    rig.click(WindowRig::Panel, 175, 6);
    EXPECT_EQ(panel.textAt(6, 3), "Rate Limit  ON");
    EXPECT_EQ(panel.lastFill(rateButton), rgb(255, 0, 0));
    rig.clockMs += 10;
    rig.timerCallback();
    // The only sleep in the whole test, 100 - 10 = 90 ms, comes after the limiter is back on. The
    // twenty late calls did not sleep, and a credit still at -1000 would not have led to a sleep
    // now.
    EXPECT_EQ(rig.sleeps, (std::vector<uint32_t>{90}));
}

// The tree's labels: the marker, a space and the name; each line 14 pixels, each level
// 18 pixels in from the view at (6, 3). Clicking a marker opens the node.
std::vector<std::string> openTreeAndReadCoreLabels(WindowRig& rig)
{
    rig.click(WindowRig::Tree, 10, 8);   // the root's marker
    rig.click(WindowRig::Tree, 28, 22);  // the first cluster's, line 1
    rig.click(WindowRig::Tree, 28, 92);  // the second's, moved down to line 6
    // The region's texts go back over earlier redraws, so core labels can be collected more than
    // once and only the last six count. The rig must therefore have six cores in its two clusters.
    std::vector<std::string> cores;
    for (const std::string& text : rig.region(WindowRig::Tree).texts())
        if (text.rfind(". Core", 0) == 0)
            cores.push_back(text);
    // The last redraw shows all six.
    return std::vector<std::string>(cores.end() - 6, cores.end());
}

struct TreeCase
{
    const char* name;
    const char* heterogeneous;
    std::string firstCluster;
    std::vector<std::string> cores;
};

class TreeTest : public ::testing::TestWithParam<TreeCase>
{
};

TEST_P(TreeTest, TheTreeNamesEveryClusterAndCore)
{
    const TreeCase& c = GetParam();
    WindowRig rig(platformSettings({std::string("is_heterogeneous_cluster=") + c.heterogeneous, "cluster1_name=Other"}));
    // Cores 0 and 1 of the second cluster, with the first cluster's four, make up the six labels
    // the helper returns.
    rig.addCore(1, 0);
    rig.addCore(1, 1);
    rig.start();
    EXPECT_EQ(openTreeAndReadCoreLabels(rig), c.cores);
    // One level in and one line down from the view: 6 + 18 = 24 and 3 + 14 = 17.
    EXPECT_EQ(rig.region(WindowRig::Tree).placeOf(c.firstCluster), std::make_pair(24, 17));
}

// Homogeneous clusters start again at Core0 and carry the slot prefix. In the heterogeneous case
// the second cluster's cores go on with 4 and 5, and the first cluster's name stands alone.
INSTANTIATE_TEST_SUITE_P(
    Clusters, TreeTest,
    ::testing::Values(TreeCase{"Homogeneous",
                               "false",
                               "- Cluster0: Host: Pellix-A48",
                               {". Core0", ". Core1", ". Core2", ". Core3", ". Core0", ". Core1"}},
                      // Numbered on from the previous cluster's core count.
                      TreeCase{"Heterogeneous",
                               "true",
                               "- Host: Pellix-A48",
                               {". Core0", ". Core1", ". Core2", ". Core3", ". Core4", ". Core5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The selected cluster's block is there from the window's first presentation, before any
// statistics refresh: a frequency change then shows within the block, not alone.
TEST(VisDashboardLayout, TheSelectedClusterShowsFromTheFirstPresentation)
{
    WindowRig rig(platformSettings());
    rig.start();
    // refreshStatistics is not called in this test, so the block checked below cannot come from a
    // refresh.
    rig.window->abstract_port__cluster_freq__setValue(0, 50000000);
    const RegionJournal& status = rig.region(WindowRig::Status);
    // The places follow the status block's 16-pixel rows: core i has its name at 81 + 32 * i, so
    // core 3 is at 177.
    const std::pair<std::pair<int, int>, const char*> shown[] = {
        {{6, 17}, "Cluster0: Host: Pellix-A48"}, {{18, 33}, "Total Instr:"}, {{18, 65}, "Freq. "},
        {{66, 65}, "50MHz"},                    {{18, 81}, "Core 0"},       {{18, 177}, "Core 3"},
    };
    for (const auto& [place, text] : shown)
        EXPECT_EQ(status.shownAt(place.first, place.second), text) << text;
}

// Selecting in the tree decides which cluster the status region shows: its name is the
// block's first row at (6, 17).
TEST(VisDashboardLayout, TheTreeSelectsTheClusterShownAndTheRootShowsNone)
{
    WindowRig rig(platformSettings({"cluster1_name=Other"}));
    rig.addCore(1, 0);
    rig.start();
    rig.click(WindowRig::Tree, 10, 8);
    rig.click(WindowRig::Tree, 28, 36);  // the second cluster's marker, line 2
    RegionJournal& status = rig.region(WindowRig::Status);

    // The second cluster's core, line 3, by its text: selects that cluster.
    rig.click(WindowRig::Tree, 60, 48);
    rig.clockMs += 1000;
    rig.refreshStatistics();
    EXPECT_EQ(status.textAt(6, 17), "Cluster1: Other");

    // A release at another height selects nothing.
    rig.mouse(VisEvent::MOUSEBUTTONDOWN, WindowRig::Tree, 60, 20);
    // Press and release fall on the same tree line, which covers 17 to 30, but a selection needs
    // both at one height and 20 is not 22. One guiCallback handles both events.
    rig.mouse(VisEvent::MOUSEBUTTONUP, WindowRig::Tree, 60, 22);
    rig.guiCallback();
    rig.clockMs += 1000;
    rig.refreshStatistics();
    EXPECT_EQ(status.textAt(6, 17), "Cluster1: Other");

    // The root: the region is cleared and stays empty.
    rig.click(WindowRig::Tree, 60, 8);
    // Counted after the click, so texts drawn while the root is being selected do not matter; the
    // refresh that follows must add none.
    const std::size_t drawn = status.texts().size();
    rig.clockMs += 1000;
    rig.refreshStatistics();
    EXPECT_EQ(status.texts().size(), drawn);
}

}  // namespace
