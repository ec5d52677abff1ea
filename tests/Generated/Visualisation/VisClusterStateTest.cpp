/*
 * Checks how a cluster's status block is named, laid out, redrawn and scrolled, and how its core
 * icons and method traces come out. The block draws into a recording region and the icons are made
 * through a recording window, so a test compares lists of texts, fills and blits or reads a
 * widget's position. A block goes through init, then build_gui, then a redraw or rebuild call; the
 * region is cleared in between where only the later step counts.
 */
#include "Platform/Generated/Visualisation/VisClusterState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Components/Visualisation/VisBitmap.h"

namespace IoT_Halvane_2400_NMS {
namespace {

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    // No masking is done, so each component must be 0 to 255; rgb(0, 255, 0) gives 0x00FF00.
    // mapRGB and the icon colours share this packing, so recorded pixels and fills compare
    // directly.
    return r << 16 | g << 8 | b;
}

const uint32_t Black = rgb(0, 0, 0);

struct Rect
{
    uint32_t colour;
    int x, y;
    unsigned w, h;
    bool operator==(const Rect& o) const
    {
        return colour == o.colour && x == o.x && y == o.y && w == o.w && h == o.h;
    }
};

struct Blit
{
    VisBitmap* bitmap;
    int x, y;
};

// Records what is drawn into it; pixel values are 0xRRGGBB.
class RecordingRegion : public VisRenderRegion
{
public:
    void setVisible(bool) override {}
    void setLocation(int, int, unsigned, unsigned) override {}
    const VisRasterLayout* lock() override { return nullptr; }
    void unlock() override {}
    void update(int x, int y, unsigned w, unsigned h) override { updates.push_back({0, x, y, w, h}); }
    // Returns the x just after the text at six pixels per character, in step with textWidth: "Core
    // 0" drawn at 18 returns 18 + 36 = 54. The text is copied, so a record survives the caller
    // reusing its buffer.
    int writeText(uint32_t, uint32_t, const char* text, int x, int y) override
    {
        texts.push_back({text, x, y});
        return x + 6 * static_cast<int>(std::strlen(text));
    }
    unsigned textWidth(const char* text) override { return 6 * static_cast<unsigned>(std::strlen(text)); }
    void renderBitmap(VisBitmap* bitmap, int x, int y) override { blits.push_back({bitmap, x, y}); }
    uint32_t mapRGB(uint32_t r, uint32_t g, uint32_t b) override { return rgb(r, g, b); }
    void fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h) override
    {
        fills.push_back({colour, x, y, w, h});
    }

    struct Text
    {
        std::string text;
        int x, y;
    };

    // The texts drawn, in order.
    std::vector<std::string> textsDrawn() const
    {
        std::vector<std::string> shown;
        for (const Text& t : texts)
            shown.push_back(t.text);
        return shown;
    }

    void clear()
    {
        fills.clear();
        texts.clear();
        updates.clear();
        blits.clear();
    }

    std::vector<Rect> fills;
    std::vector<Text> texts;
    std::vector<Rect> updates;
    std::vector<Blit> blits;
};

// Keeps the pixels of every image it makes, and which images were released.
class ImageRecordingWindow : public Visualisation
{
public:
    // Bitmaps are deleted here and not in releaseImage, so a released pointer can still be
    // compared and looked up while the window lives.
    ~ImageRecordingWindow() override
    {
        for (auto& image : images)
            delete image.first;
    }
    void configureWindow(uint32_t, uint32_t, uint32_t) override {}
    VisBitmap* createImage(uint32_t width, uint32_t height, const uint32_t* pixels) override
    {
        auto* bitmap = new VisBitmap(nullptr, nullptr);
        // Copies width * height pixels, so the caller's array may go away afterwards. The cast
        // widens the product to size_t before it is added to the pointer.
        images[bitmap] = std::vector<uint32_t>(pixels, pixels + size_t{width} * height);
        return bitmap;
    }
    VisBitmap* loadImage(const char*) override { return nullptr; }
    VisBitmap* loadImageWithAlphaKey(const char*, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    VisBitmap* cropImage(VisBitmap*, int, int, unsigned, unsigned) override { return nullptr; }
    void releaseImage(VisBitmap* bitmap) override { released.push_back(bitmap); }
    void setBackground(VisBitmap*, int, int) override {}
    VisRenderRegion* createRenderRegion() override { return nullptr; }
    VisPushButtonRegion* createPushButtonRegion() override { return nullptr; }
    bool poll(VisEvent*) override { return false; }
    void lockMouse(VisRegion*) override {}
    void unlockMouse() override {}
    bool hasQuit() override { return false; }
    bool isRunning() override { return true; }
    void reset() override {}

    std::map<VisBitmap*, std::vector<uint32_t>> images;
    std::vector<VisBitmap*> released;
};

// The nine icons as the window component makes them.
struct IconTable
{
    explicit IconTable(Visualisation* vis)
    {
        for (unsigned s = 0; s < RunStateIconCount; ++s) {
            const RunStateIconPicture& p = runStateIconPictures[s];
            owned[s] = std::make_unique<UIMonoIcon>(vis, RunStateIconSize, RunStateIconSize, rgb(p.r, p.g, p.b),
                                                    Black, p.rows);
            table[s] = owned[s].get();
        }
    }
    // Owns the icons; table holds plain pointers to them, so resetting an entry here leaves the
    // matching table entry dangling.
    std::unique_ptr<UIMonoIcon> owned[RunStateIconCount];
    UIIcon* table[RunStateIconCount];
};

class VisClusterStateTest : public ::testing::Test
{
protected:
    // The trace depth is global; putting it back to 0 keeps a test that ends with an open trace
    // from indenting the next one's output.
    void TearDown() override { g_indent = 0; }

    // A block of `cores` cores built at row 2, as a cluster slot's.
    void buildSlot(ClusterState& block, uint32_t cores, uint32_t diagnostics = 0)
    {
        block.init(0, cores, "Host: Pellix-A48", diagnostics, false);
        block.build_gui(&region, static_cast<int>(cores), 2, icons.table);
        region.clear();
    }

    RecordingRegion region;
    ImageRecordingWindow window;
    // Declared after window so that it is destroyed first: an icon releases its image through the
    // window, which must still exist then.
    IconTable icons{&window};
};

TEST_F(VisClusterStateTest, MillisecondsReadAsSecondsMinutesHoursOrDays)
{
    struct Case
    {
        uint32_t ms;
        uint32_t size;
        const char* text;
    };
    // Fractions of a second are dropped, so 59999 gives 59s. 3723000 is 3600 + 2 * 60 + 3 seconds,
    // hence 1:02:03 behind a space. The largest 32-bit value is 4294967 seconds: 49 days, 17
    // hours, 2 minutes and 47 seconds, without zero padding once days appear.
    const Case cases[] = {
        {0, 29, "0s"},
        {59999, 29, "59s"},
        {61000, 29, "1m 01s"},
        {3723000, 29, " 1:02:03"},
        {90061000, 29, "1d, 1:1:1"},
        {4294967295u, 29, "49d, 17:2:47"},
        {3723000, 4, " 1:"},  // cut to size - 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        char buffer[29] = {};
        // The result is the caller's own buffer. The size counts the terminator, so 4 leaves three
        // characters.
        EXPECT_EQ(ms2str(buffer, c.size, c.ms), buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(VisClusterStateTest, InitNamesBlocksWithCoresAfterTheirSlotUnlessTheNameIsKept)
{
    struct Case
    {
        uint32_t index, cores;
        bool keepName;
        const char* name;
    };
    // The slot prefix needs both a nonzero core count and keepName false; the third case lacks the
    // cores and the fourth keeps the name.
    const Case cases[] = {
        {0, 4, false, "Cluster0: Host: Pellix-A48"},
        {12, 2, false, "Cluster12: Host: Pellix-A48"},
        {0, 0, false, "Host: Pellix-A48"},
        {0, 1, true, "Host: Pellix-A48"},
    };
    for (const Case& c : cases) {
        ClusterState block;
        block.init(c.index, c.cores, "Host: Pellix-A48", 0, c.keepName);
        EXPECT_EQ(block.name, c.name);
        EXPECT_EQ(block.numCores, c.cores);
    }
}

TEST_F(VisClusterStateTest, InitAtDiagnosticsFourPrintsTheBlockAndKeepsCoreFrequencies)
{
    ClusterState block;
    // Nonzero values are planted before init to tell the fields it clears from the one it leaves
    // alone, the core frequency.
    block.coreFreqHz[3] = 1000000;
    block.freqHz = 5;
    block.totalInstr = 9;
    block.coreRunStates[2] = 1;
    testing::internal::CaptureStdout();
    block.init(0, 4, "Host: Pellix-A48", 4, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ClusterState::init(index=0, name=Cluster0: Host: Pellix-A48, num_cores=4)\n");
    EXPECT_EQ(block.coreFreqHz[3], 1000000u);
    EXPECT_EQ(block.freqHz, 0u);
    EXPECT_EQ(block.totalInstr, 0u);
    EXPECT_EQ(block.coreRunStates[2], 0u);

    // Level 3 is one below the level that prints, so the same call stays silent.
    testing::internal::CaptureStdout();
    block.init(0, 4, "Host: Pellix-A48", 3, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(VisClusterStateTest, BuildLaysTheBlockOutInSixteenPixelRows)
{
    ClusterState block;
    block.init(0, 4, "Host: Pellix-A48", 0, false);
    // Above the signed 32-bit range but within uint32_t, so the 2500MHz label also shows that the
    // value is not taken as signed.
    block.freqHz = 2500000000u;
    block.perCoreClock = true;
    // Gives 14 for four cores from row 2: three rows to reach the first core, two for each core
    // and one more. The 99 does not matter; the count given to init decides.
    EXPECT_EQ(block.build_gui(&region, 99, 2, icons.table), 2 + 3 + 2 * 4 + 1);
    ASSERT_TRUE(block.built);

    struct Placement
    {
        const char* what;
        const Cui* widget;
        int x, y;
        unsigned width;
    };
    // Text in row r has its top at 16 * r + 1, and the name sits one row above the row passed in:
    // 16 + 1 = 17. Core i has its name at 81 + 32 * i and its count 16 below, so core 3 is at 177
    // and 193. The icon cell starts 5 pixels above the core's name. The name's 26 characters get a
    // width of 27 * 6.
    const Placement placements[] = {
        {"name", block.nameLabel.get(), 6, 17, 27 * 6},
        {"mode", block.modeLabel.get(), 18, 33, 78},
        {"count", block.countDisplay.get(), 6, 49, 132},
        {"freq caption", block.freqCaption.get(), 18, 65, 36},
        {"freq", block.freqLabel.get(), 66, 65, 72},
        {"core 0 name", block.coreNameLabels[0].get(), 18, 81, 114},
        {"core 0 icon", block.coreDisplays[0].get(), 78, 76, 9},
        {"core 0 freq", block.coreDisplays[0]->freqLabel.get(), 92, 80, 60},
        {"core 0 count", block.coreCounts[0].get(), 6, 97, 132},
        {"core 3 name", block.coreNameLabels[3].get(), 18, 81 + 3 * 32, 114},
        {"core 3 count", block.coreCounts[3].get(), 6, 97 + 3 * 32, 132},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.what);
        ASSERT_NE(p.widget, nullptr);
        EXPECT_EQ(p.widget->getLeft(), p.x);
        EXPECT_EQ(p.widget->getTop(), p.y);
        EXPECT_EQ(p.widget->getWidth(), p.width);
    }
    EXPECT_STREQ(block.freqLabel->getLabel(), "2500MHz");
    // No core frequency was set in this test, so a new core display starts with the cluster's.
    EXPECT_STREQ(block.coreDisplays[0]->freqLabel->getLabel(), "2500MHz");
    EXPECT_STREQ(block.coreNameLabels[3]->getLabel(), "Core 3");
    // Slots from numCores on stay null, so a walk over the cores must stop there.
    EXPECT_EQ(block.coreNameLabels[4], nullptr);
    EXPECT_EQ(block.coreDisplays[0]->getHeight(), 13u);

    // Without init the block has no cores: build_gui makes no name label, returns 0 and leaves
    // built false, although 4 is passed.
    ClusterState empty;
    EXPECT_EQ(empty.build_gui(&region, 4, 8, icons.table), 0);
    EXPECT_FALSE(empty.built);
    EXPECT_EQ(empty.nameLabel, nullptr);
}

TEST_F(VisClusterStateTest, ValuesAndLabelsRedrawOnlyTheVisibleWindowOfSevenCores)
{
    ClusterState block;
    block.init(0, 10, "Host: Pellix-A48", 0, false);
    block.perCoreClock = true;
    block.build_gui(&region, 10, 2, icons.table);
    for (unsigned i = 0; i < 10; ++i) {
        block.coreRunStates[i] = 1;
        block.coreFreqHz[i] = (i + 1) * 1000000;
    }
    block.totalInstr = 5000000;
    block.instrPerSec = 8333333;
    region.clear();

    // The flag picks the figure: false shows instrPerSec, true shows totalInstr.
    block.redraw_values(false);
    EXPECT_STREQ(block.countDisplay->getLabel(), "8,333,333");
    // Ten cores but seven blits, for cores 0 to 6, with tops from 80 to 80 + 6 * 32 = 272.
    ASSERT_EQ(region.blits.size(), 7u);
    for (unsigned k = 0; k < 7; ++k) {
        EXPECT_EQ(region.blits[k].bitmap, icons.table[1]->bitmap);
        EXPECT_EQ(region.blits[k].y, 80 + 32 * static_cast<int>(k));
    }
    EXPECT_STREQ(block.coreDisplays[6]->freqLabel->getLabel(), "7MHz");
    // Core 7 lies outside the window, so its display keeps its old frequency and state although
    // the block already holds 8 MHz and state 1 for it.
    EXPECT_STREQ(block.coreDisplays[7]->freqLabel->getLabel(), "0MHz");
    EXPECT_EQ(block.coreDisplays[7]->state, 0u);

    block.redraw_values(true);
    EXPECT_STREQ(block.countDisplay->getLabel(), "5,000,000");

    // The last start that still fills the window: 10 - 7 = 3 shows cores 3 to 9.
    block.firstShownCore = 3;
    region.clear();
    block.redraw_labels(false);
    EXPECT_STREQ(block.modeLabel->getLabel(), "Instr / sec:");
    // The core counts were not set yet: they draw empty.
    const std::vector<std::string> expected = {"Cluster0: Host: Pellix-A48", "Instr / sec:", "Freq. ", "Core 3", "",
                                               "Core 4", "", "Core 5", "", "Core 6", "", "Core 7", "", "Core 8", "",
                                               "Core 9", ""};
    // Three captions, then a name and a count for each of the seven cores; the cluster's own count
    // and frequency values are not drawn by this call.
    EXPECT_EQ(region.textsDrawn(), expected);
    EXPECT_EQ(region.blits.size(), 7u);

    block.redraw_labels(true);
    EXPECT_STREQ(block.modeLabel->getLabel(), "Total Instr:");
}

TEST_F(VisClusterStateTest, ABlockOfOneCoreRedrawsOnlyItsIconWithTheLabels)
{
    ClusterState block;
    block.init(0, 1, "SCP", 0, true);
    block.build_gui(&region, 1, 8, icons.table);
    block.coreDisplays[0]->state = 1;
    region.clear();
    block.redraw_labels(true);
    // Unlike the ten-core block, this one draws no core name, core count or frequency caption.
    EXPECT_EQ(region.textsDrawn(), (std::vector<std::string>{"SCP", "Total Instr:"}));
    ASSERT_EQ(region.blits.size(), 1u);
    // Built from row 8, the core's row is 8 + 3 = 11, so the icon's top is 176.
    EXPECT_EQ(region.blits[0].y, 16 * (8 + 3));
}

TEST_F(VisClusterStateTest, ScrollingMovesTheCoresUpAndHidesTheCountsAbove)
{
    ClusterState block;
    buildSlot(block, 10);
    block.firstShownCore = 3;
    block.rebuild_core_status_gui();
    // Counts above the window are parked at 2000, far below the block's rows, and not destroyed,
    // so scrolling back can place them again.
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(block.coreCounts[i]->getTop(), 2000);
    for (unsigned i = 3; i < 10; ++i) {
        SCOPED_TRACE(i);
        const int k = static_cast<int>(i) - 3;
        // Core 3 takes the place core 0 had, and each later core follows 32 pixels below.
        EXPECT_EQ(block.coreNameLabels[i]->getTop(), 81 + 32 * k);
        EXPECT_EQ(block.coreDisplays[i]->getTop(), 76 + 32 * k);
        EXPECT_EQ(block.coreCounts[i]->getTop(), 97 + 32 * k);
    }
    EXPECT_TRUE(region.blits.empty());  // icons wait for the next refresh

    block.firstShownCore = 0;
    block.rebuild_core_status_gui();
    EXPECT_EQ(block.coreCounts[0]->getTop(), 97);
    EXPECT_EQ(block.coreNameLabels[9]->getTop(), 81 + 32 * 9);

    // Seven cores fit; from ten, a window of fewer than six is refused.
    ClusterState seven;
    buildSlot(seven, 7);
    seven.firstShownCore = 1;
    seven.rebuild_core_status_gui();
    EXPECT_EQ(seven.coreCounts[0]->getTop(), 97);
    // 10 - 5 leaves five cores, one under the minimum, so the layout from core 0 stays and its
    // count is not parked at 2000.
    block.firstShownCore = 5;
    block.rebuild_core_status_gui();
    EXPECT_EQ(block.coreCounts[0]->getTop(), 97);
}

TEST_F(VisClusterStateTest, IconsAreTheirPicturesInTheirColourOnBlack)
{
    for (unsigned s : {1u, 8u}) {
        SCOPED_TRACE(runStateIconPictures[s].name);
        const RunStateIconPicture& picture = runStateIconPictures[s];
        const std::vector<uint32_t>& pixels = window.images.at(icons.table[s]->bitmap);
        ASSERT_EQ(pixels.size(), 121u);
        // Pixels are stored row by row, so row r, column c is at r * 11 + c; row 5, column 9 is
        // index 64.
        for (unsigned r = 0; r < 11; ++r)
            for (unsigned c = 0; c < 11; ++c)
                EXPECT_EQ(pixels[r * 11 + c], picture.rows[r][c] == '#' ? rgb(picture.r, picture.g, picture.b) : Black)
                    << r << "," << c;
    }
    EXPECT_EQ(window.images.at(icons.table[1]->bitmap)[5 * 11 + 9], rgb(0, 255, 0));  // the arrow's tip
    EXPECT_EQ(window.images.at(icons.table[8]->bitmap)[1 * 11 + 2], rgb(0, 0, 255));
    // In a row shorter than the icon, a column index would run past the end of the string.
    for (const RunStateIconPicture& picture : runStateIconPictures)
        for (const char* row : picture.rows)
            EXPECT_EQ(std::strlen(row), RunStateIconSize) << picture.name;

    // The pointer is taken before the reset, since icons.table[0] then points at a destroyed icon.
    VisBitmap* bitmap = icons.table[0]->bitmap;
    icons.owned[0].reset();
    EXPECT_EQ(window.released, std::vector<VisBitmap*>{bitmap});
}

TEST_F(VisClusterStateTest, AStateWithoutAnIconLeavesTheDisplayBlack)
{
    CoreStateDisplay display(&region, 78, 76, icons.table, false, 0);
    display.setCoreState(2);
    // The nine icons cover states 0 to 8, so 9 is the first state without one.
    display.setCoreState(9);
    const Rect cell{Black, 78, 76, 9, 13};
    // Both calls fill the whole cell black, but only state 2 also draws an icon, four pixels below
    // the cell's top. The constructor fills nothing.
    EXPECT_EQ(region.fills, (std::vector<Rect>{cell, cell}));
    ASSERT_EQ(region.blits.size(), 1u);
    EXPECT_EQ(region.blits[0].bitmap, icons.table[2]->bitmap);
    EXPECT_EQ(region.blits[0].x, 78);
    EXPECT_EQ(region.blits[0].y, 80);
    EXPECT_EQ(region.updates.back(), (Rect{0, 78, 76, 9, 13}));
    EXPECT_EQ(display.state, 9u);
}

TEST_F(VisClusterStateTest, TheMethodTraceIndentsFourSpacesPerOpenTrace)
{
    testing::internal::CaptureStdout();
    {
        MethodLog outer("Outer");
        CoreStateDisplay display(&region, 78, 76, icons.table, false, 4);
        // setCoreState closes its trace before renderCore opens one, so both sit at the same
        // four-space depth under Outer.
        display.setCoreState(1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "==Method entry== Outer()\n"
              "    ==Method entry== CoreStateDisplay::CoreStateDisplay()\n"
              "    params(x=78, y=76)\n"
              "    ==Method exit==  CoreStateDisplay::CoreStateDisplay()\n"
              "    ==Method entry== CoreStateDisplay::setCoreState()\n"
              "    params(state_=1)\n"
              "    ==Method exit==  CoreStateDisplay::setCoreState()\n"
              "    ==Method entry== CoreStateDisplay::renderCore()\n"
              "    params(x=78, y=80, state=1)\n"
              "    ==Method exit==  CoreStateDisplay::renderCore()\n"
              "==Method exit==  Outer()\n");
    EXPECT_EQ(g_indent, 0);
}

TEST_F(VisClusterStateTest, ABlockAtDiagnosticsFourTracesItsInitBuildAndRedraw)
{
    ClusterState block;
    testing::internal::CaptureStdout();
    buildSlot(block, 1, 4);
    block.coreRunStates[0] = 9;
    // The block prints plain lines and opens no trace of its own, so its core display's entries
    // start at the left edge.
    block.redraw_values(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ClusterState::init(index=0, name=Cluster0: Host: Pellix-A48, num_cores=1)\n"
              "==Method entry== CoreStateDisplay::CoreStateDisplay()\n"
              "    params(x=78, y=76)\n"
              "==Method exit==  CoreStateDisplay::CoreStateDisplay()\n"
              "ClusterState::redraw_values(disp_totals=1)  Cluster: Cluster0: Host: Pellix-A48\n"
              "==Method entry== CoreStateDisplay::setCoreState()\n"
              "    params(state_=9)\n"
              "==Method exit==  CoreStateDisplay::setCoreState()\n"
              "==Method entry== CoreStateDisplay::renderCore()\n"
              "    params(x=78, y=80, state=9)\n"
              "==Method exit==  CoreStateDisplay::renderCore()\n");
}

}  // namespace
}  // namespace IoT_Halvane_2400_NMS
