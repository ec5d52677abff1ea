/*
 * Checks the visualisation widgets and the tree view by what they draw and return, without opening
 * a window. The widgets are handed a fake region that logs fills, texts and updates in call order,
 * and the tests compare those logs with exact colours and pixel positions. The logs grow until
 * cleared, so a test clears them before a step whose drawing it wants to see alone. The tree tests
 * share a fixture that builds a small collapsed tree, then expand, scroll and click it.
 */
#include "Components/Visualisation/TreeView.h"
#include "Components/Visualisation/Widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r << 16 | g << 8 | b;
}

struct Fill {
    uint32_t colour;
    int x, y;
    unsigned w, h;
    bool operator==(const Fill& o) const { return colour == o.colour && x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct Text {
    uint32_t fg, bg;
    std::string text;
    int x, y;
};

// A render region that records what the widgets draw; pixels are 0xRRGGBB.
class RecordingRegion : public VisRenderRegion {
public:
    void setVisible(bool) override {}
    void setLocation(int, int, unsigned, unsigned) override {}
    const VisRasterLayout* lock() override { return nullptr; }
    void unlock() override {}
    void update(int x, int y, unsigned w, unsigned h) override { updates.push_back({0, x, y, w, h}); }
    // Models a fixed font of 6 pixels a character and returns the x just after the text: "abc"
    // written at 62 returns 80. textWidth() has to use the same 6, since label widths and right
    // alignment are checked against it.
    int writeText(uint32_t fg, uint32_t bg, const char* text, int x, int y) override
    {
        texts.push_back({fg, bg, text, x, y});
        return x + 6 * static_cast<int>(std::string(text).size());
    }
    unsigned textWidth(const char* text) override { return 6 * static_cast<unsigned>(std::string(text).size()); }
    void renderBitmap(VisBitmap*, int, int) override {}
    uint32_t mapRGB(uint32_t r, uint32_t g, uint32_t b) override { return rgb(r, g, b); }
    void fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h) override { fills.push_back({colour, x, y, w, h}); }

    void clear()
    {
        fills.clear();
        texts.clear();
        updates.clear();
    }

    std::vector<Fill> fills;
    std::vector<Text> texts;
    std::vector<Fill> updates;
};

class WidgetsTest : public ::testing::Test {
protected:
    RecordingRegion region;
};

// The dim colour is a quarter of each component, rounded down: 255 becomes 63, 128 becomes 32 and
// 64 becomes 16. setState() draws and returns true when the state changes; repeating the same
// state returns false and adds no fill.
TEST_F(WidgetsTest, ButtonsTakeTheirPaletteColourFullWhenOnAndDimWhenOff)
{
    struct Case {
        unsigned index;
        uint32_t on, off;
    };
    const Case cases[] = {
        {0, rgb(255, 0, 0), rgb(63, 0, 0)},       {1, rgb(255, 255, 0), rgb(63, 63, 0)},
        {2, rgb(255, 128, 64), rgb(63, 32, 16)},  {3, rgb(0, 255, 0), rgb(0, 63, 0)},
        {7, rgb(255, 255, 255), rgb(63, 63, 63)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Cbutton button(&region, 5, 6, 20, 10, true, c.index);
        EXPECT_TRUE(region.fills.empty()); // constructing draws nothing
        button.redraw();
        EXPECT_TRUE(button.setState(false));
        ASSERT_EQ(region.fills.size(), 2u);
        EXPECT_EQ(region.fills[0], (Fill{c.on, 5, 6, 20, 10}));
        EXPECT_EQ(region.fills[1], (Fill{c.off, 5, 6, 20, 10}));
        EXPECT_EQ(region.updates.back(), (Fill{0, 5, 6, 20, 10}));
        EXPECT_FALSE(button.setState(false));
        EXPECT_EQ(region.fills.size(), 2u);
        // The buttons of this loop share one region; without this the next case would fail its
        // check that constructing draws nothing.
        region.clear();
    }
}

// A counter of n digits shows the count modulo 10 to the power n. When higher digits are cut off,
// the zeros that remain are kept: 1000 in 3 digits gives 000, whereas a plain 0 gives a single 0.
// Separators come on top of the digits, so 15 digits need room for 19 characters.
TEST_F(WidgetsTest, CountersShowTheirLeastSignificantDigitsWithSeparators)
{
    struct Case {
        int digits;
        uint64_t count;
        const char* shown;
    };
    const Case cases[] = {
        {15, 1234567, "1,234,567"},
        {15, 1000000000000000ull, "000,000,000,000,000"},
        {15, 0, "0"},
        {15, 18446744073709551615ull, "744,073,709,551,615"},
        {3, 999, "999"},
        {3, 1000, "000"},
        {4, 12345, "2,345"},
        {1, 42, "2"},
        {0, 42, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Cicount counter(&region, 0, 0, c.digits);
        EXPECT_TRUE(counter.setCount(c.count));
        EXPECT_STREQ(counter.getLabel(), c.shown);
    }
}

TEST_F(WidgetsTest, CountersDrawTheFirstValueAndThenOnlyChanges)
{
    Cicount counter(&region, 3, 4, 15);
    EXPECT_EQ(counter.getWidth(), 19u * 6);
    region.clear();
    EXPECT_TRUE(counter.setCount(0)); // not drawn yet, so the initial count draws
    ASSERT_EQ(region.texts.size(), 1u);
    EXPECT_EQ(region.texts[0].text, "0");
    EXPECT_EQ(region.texts[0].fg, rgb(192, 192, 192));
    EXPECT_FALSE(counter.setCount(0));
    EXPECT_EQ(region.texts.size(), 1u);
    EXPECT_TRUE(counter.setCount(5));
    EXPECT_EQ(region.texts.size(), 2u);
}

// A label built for 10 characters is 60 pixels wide and cuts longer text to its first 10.
// setLabel() redraws, while setLabelChar() alters the stored text without drawing, which the
// unchanged text count at the end shows.
TEST_F(WidgetsTest, LabelsKeepTheirCapacityAndAlignRight)
{
    Clabel label(&region, 10u, 20, 30);
    EXPECT_EQ(label.getWidth(), 60u);
    EXPECT_EQ(label.getHeight(), 14u);
    label.setLabel("a text longer than ten");
    EXPECT_STREQ(label.getLabel(), "a text lon");

    label.rightAlign = true;
    region.clear();
    label.setLabel("abc");
    ASSERT_EQ(region.texts.size(), 1u);
    EXPECT_EQ(region.texts[0].x, 20 + 60 - 18); // ends at the right edge
    EXPECT_EQ(region.fills[0], (Fill{rgb(0, 0, 0), 20, 30, 60, 14}));

    label.setLabelChar(0, 'X');
    label.setLabelChar(10, 'Y'); // beyond the capacity
    EXPECT_STREQ(label.getLabel(), "Xbc");
    EXPECT_EQ(region.texts.size(), 1u);
}

// Bit i of the state belongs to LED i, drawn at x = 10 + 5 * i: size 4 plus a gap of 1. So 0b10101
// lights LEDs 0, 2 and 4. The colours repeat after four, which makes LED 4 red again. The black
// background is filled first, so LED i is at index i + 1 of the fills.
TEST_F(WidgetsTest, LedsLightTheirSetBitsInPaletteOrder)
{
    Cled leds(&region, 10, 20, 5, 0b10101, 4);
    EXPECT_EQ(leds.getWidth(), 5u * (4 + 1) + 1);
    EXPECT_EQ(leds.getHeight(), 8u);
    EXPECT_TRUE(region.fills.empty());
    leds.redraw();
    const std::vector<Fill> expected = {
        {rgb(0, 0, 0), 10, 20, 26, 8},   {rgb(255, 0, 0), 10, 20, 4, 4},  {rgb(63, 63, 0), 15, 20, 4, 4},
        {rgb(255, 128, 64), 20, 20, 4, 4}, {rgb(0, 63, 0), 25, 20, 4, 4}, {rgb(255, 0, 0), 30, 20, 4, 4},
    };
    EXPECT_EQ(region.fills, expected);
    EXPECT_FALSE(leds.setState(0b10101));
    EXPECT_TRUE(leds.setState(0));
}

// The state holds 32 bits, and shifting a 32-bit value by 32 or more is undefined in C++, so
// higher positions need a rule of their own: they count as off. LED 31 has colour 31 % 4 = 3,
// green, and LED 32 starts again at red.
TEST_F(WidgetsTest, LedsAndSwitchesFrom32OnAreOff)
{
    Cled leds(&region, 0, 0, 34, 0xFFFFFFFFu, 1);
    leds.redraw();
    ASSERT_EQ(region.fills.size(), 35u);
    EXPECT_EQ(region.fills[32].colour, rgb(0, 255, 0)); // LED 31, green, lit
    EXPECT_EQ(region.fills[33].colour, rgb(63, 0, 0));  // LED 32, red, dim
    EXPECT_EQ(region.fills[34].colour, rgb(63, 63, 0)); // LED 33, yellow, dim

    // Dip switches draw when constructed, so the LED fills must go first, or index 33 would point
    // at an LED.
    region.clear();
    Cdipswitch switches(&region, 0, 0, 34, 0xFFFFFFFFu, 1);
    EXPECT_EQ(region.fills[33].y, 1); // switch 32 down
    // At size 1 the switches are 2 pixels apart, so x = 64 lies in switch 32. The hit is reported
    // although the state has no bit for it.
    EXPECT_TRUE(switches.isHit(32 * 2, 0));
    EXPECT_EQ(switches.getState(), 0xFFFFFFFFu);
}

// The horizontal position picks the switch as (px - 10) / 5, and the half picks its value: upper
// sets the bit, lower clears it. The far edges still count as inside, so x from 10 to 26 and y
// from 20 to 28 are hits.
TEST_F(WidgetsTest, SwitchesFollowHitsInTheirHalves)
{
    // Three switches of size 4: width 16, height 8, switch i at 5 * i.
    Cdipswitch switches(&region, 10, 20, 3, 0b000, 4);
    ASSERT_EQ(region.fills.size(), 4u); // drawn at once
    EXPECT_EQ(region.fills[1], (Fill{rgb(200, 200, 200), 10, 24, 4, 4}));
    struct Case {
        int px, py;
        bool hit;
        uint32_t state;
    };
    // The cases run on one object and build on each other, so their order matters: switch 2 joins
    // switch 1 to give 0b110, and clearing switch 1 then leaves 0b100.
    const Case cases[] = {
        {15, 20, true, 0b010},  // switch 1, upper half
        {20, 23, true, 0b110},  // switch 2, upper half
        {16, 24, true, 0b100},  // switch 1, lower half
        {26, 20, true, 0b100},  // right edge: past the last switch, nothing changes
        {27, 20, false, 0b100}, // outside
        {10, 29, false, 0b100},
        {9, 20, false, 0b100},
        {10, 28, true, 0b100},  // bottom edge, lower half of switch 0 (already off)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py));
        EXPECT_EQ(switches.isHit(c.px, c.py), c.hit);
        EXPECT_EQ(switches.getState(), c.state);
    }
    region.clear();
    switches.redraw();
    EXPECT_EQ(region.fills[3], (Fill{rgb(200, 200, 200), 20, 20, 4, 4})); // switch 2 up
}

TEST_F(WidgetsTest, SeparatorsFillWhite)
{
    Cseparateline line(&region, 1, 2, 300, 1);
    EXPECT_TRUE(region.fills.empty());
    EXPECT_TRUE(line.redraw());
    EXPECT_EQ(region.fills.back(), (Fill{rgb(255, 255, 255), 1, 2, 300, 1}));
    EXPECT_EQ(region.updates.back(), (Fill{0, 1, 2, 300, 1}));
}

// Builds a tree whose display order, once fully expanded, is root, first, g1, g2, second. The root
// starts collapsed. The region belongs to the base class, so it exists before the view and is
// destroyed after it. The label pointers come from the view, and the fixture never deletes them.
class TreeViewTest : public WidgetsTest {
protected:
    TreeViewTest() : view(&region, "root", 0, 0, 200, 100)
    {
        first = view.createChildLabel(view.getRootLabel(), "first");
        second = view.createChildLabel(view.getRootLabel(), "second");
        grandchild1 = view.createChildLabel(first, "g1");
        grandchild2 = view.createChildLabel(first, "g2");
    }
    CTreeView view;
    Clabel* first;
    Clabel* second;
    Clabel* grandchild1;
    Clabel* grandchild2;
};

// Lines are 14 pixels high: with the root open, first is at 14 and second at 28. Opening first
// puts g1 at 28 and g2 at 42, which pushes second to 56; closing it undoes the shift. A null label
// stands for the root.
TEST_F(TreeViewTest, ExpandingAChildMovesTheNodesAfterIt)
{
    EXPECT_STREQ(view.getRootLabel()->getLabel(), "+ root");
    EXPECT_STREQ(grandchild1->getLabel(), ". g1");
    EXPECT_EQ(grandchild1->getLeft(), 36);

    view.expand(nullptr);
    EXPECT_STREQ(view.getRootLabel()->getLabel(), "- root");
    EXPECT_EQ(view.getNumVisibleLabels(), 3);
    EXPECT_EQ(first->getTop(), 14);
    EXPECT_EQ(second->getTop(), 28);

    view.expand(first);
    EXPECT_STREQ(first->getLabel(), "- first");
    EXPECT_EQ(second->getTop(), 28 + 28);
    EXPECT_EQ(grandchild2->getTop(), 42);
    EXPECT_EQ(view.getNumVisibleLabels(), 5);

    view.collapse(first);
    EXPECT_STREQ(first->getLabel(), "+ first");
    EXPECT_EQ(second->getTop(), 28);
    EXPECT_EQ(view.getNumVisibleLabels(), 3);
}

TEST_F(TreeViewTest, AnUnknownParentIsReported)
{
    Clabel stranger(&region, "x", 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(view.createChildLabel(&stranger, "x"), nullptr);
    EXPECT_EQ(view.createChildLabel(nullptr, "y"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: visualisation: In CTreeView::createChildLabel(). Parent label not found. Could not create "
              "child label 'x' in the treeView!\n"
              "Error: visualisation: In CTreeView::createChildLabel(). Parent label not found. Could not create "
              "child label 'y' in the treeView!\n");
    view.expand(&stranger); // changes nothing
    EXPECT_EQ(view.getNumVisibleLabels(), 1);
}

// The returned label says what was hit, and the reference argument says how: false after the
// marker toggled a node, true after a selection. The flag starts as true so that the first check
// proves it gets cleared.
TEST_F(TreeViewTest, ClicksToggleOnTheMarkerAndSelectElsewhere)
{
    view.expand(nullptr);
    bool selected = true;
    EXPECT_EQ(view.getHitLabel(20, 15, selected), first); // marker of "first"
    EXPECT_FALSE(selected);
    EXPECT_STREQ(first->getLabel(), "- first");
    EXPECT_EQ(second->getTop(), 56);

    EXPECT_EQ(view.getHitLabel(40, 30, selected), grandchild1);
    EXPECT_TRUE(selected);
    region.clear();
    grandchild1->redraw();
    EXPECT_EQ(region.fills[0].colour, rgb(0, 10, 250));

    EXPECT_EQ(view.getHitLabel(40, 57, selected), second);
    region.clear();
    grandchild1->redraw();
    EXPECT_EQ(region.fills[0].colour, rgb(0, 0, 0)); // deselected

    EXPECT_EQ(view.getHitLabel(201, 10, selected), nullptr); // beyond the view
    EXPECT_EQ(view.getHitLabel(40, 5 * 15 + 1, selected), nullptr); // beyond the labels
}

// scroll(true) moves towards the top and scroll(false) towards the end, one line of 14 per call,
// and the result tells whether anything moved. Nine lines take 126 pixels in a view of 100: after
// one step 112 remain, so a second is allowed; after two, 98 remain and fit, so the third is
// refused.
TEST_F(TreeViewTest, ScrollsOnlyWhileLinesAreHidden)
{
    view.expand(nullptr);
    EXPECT_FALSE(view.scroll(true));  // at the top
    EXPECT_FALSE(view.scroll(false)); // 3 lines of 14 fit in 100
    view.collapse(nullptr);
    for (int i = 0; i < 6; ++i)
        view.createChildLabel(view.getRootLabel(), ("more" + std::to_string(i)).c_str());
    view.expand(nullptr); // 9 lines, 126 pixels
    EXPECT_TRUE(view.scroll(false));
    EXPECT_EQ(view.getRootLabel()->getTop(), -14);
    EXPECT_EQ(first->getTop(), 0);
    EXPECT_TRUE(view.scroll(false));
    EXPECT_FALSE(view.scroll(false)); // 7 lines of 14 < 100: the last line shows
    EXPECT_TRUE(view.scroll(true));
    EXPECT_EQ(view.getRootLabel()->getTop(), -14);
}

// Root, first, second and eight more make 11 lines, 154 pixels against a height of 100. Expanding
// draws the hint, and the next redraw leaves it out while the buttons still work. The up button
// begins at x = 170, as 169 misses it.
TEST_F(TreeViewTest, OverflowShowsScrollButtonsAndAHintOnce)
{
    for (int i = 0; i < 8; ++i)
        view.createChildLabel(view.getRootLabel(), ("more" + std::to_string(i)).c_str());
    region.clear();
    view.expand(nullptr); // 10 lines overflow 100 pixels
    auto hinted = [this] {
        for (const Text& text : region.texts)
            if (text.text == "GRAB TO SCROLL" && text.bg == rgb(200, 10, 10))
                return true;
        return false;
    };
    EXPECT_TRUE(hinted());
    EXPECT_TRUE(view.scrollUpButtonHit(170, 6));
    EXPECT_TRUE(view.scrollDownButtonHit(190, 94));
    EXPECT_FALSE(view.scrollUpButtonHit(169, 6));

    region.clear();
    view.redraw();
    EXPECT_FALSE(hinted()); // gone at the next redraw

    EXPECT_TRUE(view.scrollWithButtons(180, 90));
    EXPECT_EQ(view.getRootLabel()->getTop(), -14);
    EXPECT_FALSE(view.scrollWithButtons(100, 50));

    view.collapse(nullptr);
    view.scroll(true);
    view.redraw();
    EXPECT_FALSE(view.scrollUpButtonHit(170, 6)); // no overflow, no buttons
}

} // namespace
