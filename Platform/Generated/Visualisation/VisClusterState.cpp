/*
 * Draws one processor's status block and the icons in it, and formats the texts shown there. init
 * names a ClusterState and clears it, build_gui then creates its widgets from a start row, and the
 * redraw methods copy the statistics fields into those widgets; the fields themselves are filled
 * from outside. The built flag ties this together: the redraw methods return early until build_gui
 * has run, and deleteGui clears it again. CoreStateDisplay draws from a table of icons it does not
 * own and traces through MethodLog, which shares g_indent.
 */
#include "Platform/Generated/Visualisation/VisClusterState.h"

#include <cstdio>
#include <vector>

#include "Components/Visualisation/Visualisation.h"
#include "Framework/Base/Streams/StandardMessages.h"

namespace IoT_Halvane_2400_NMS {

int g_indent = 0;

namespace {

constexpr int RowHeight = 16;
constexpr int CharWidth = 6;
constexpr unsigned DigitsShown = 15;
constexpr unsigned CountWidth = 132;
constexpr unsigned CoreNameWidth = 114;
constexpr unsigned ModeLabelWidth = 78;
constexpr unsigned ShortLabelCapacity = 12;
constexpr unsigned FreqTextCapacity = 10;
constexpr int IconDrop = 4;
constexpr int HiddenCountTop = 2000;

// Where the cores of a block built at row 2 stand when scrolled: core k of the window.
constexpr int ScrolledLabelTop = 81;
// These repeat what build_gui computes for row 2: yc is 16 × (2 + 3) = 80 for core 0, so its label
// stands at 81, its display at 76, the frequency at 76 + 4 = 80 and the count at 97. The stride is
// two rows. A change to the layout there has to be made here too.
constexpr int ScrolledDisplayTop = 76;
constexpr int ScrolledFreqTop = 80;
constexpr int ScrolledCountTop = 97;
constexpr int ScrolledCoreStride = 32;

void showMegahertz(Clabel& label, uint32_t hz)
{
    // Whole megahertz, rounded down: 1999999 Hz shows as 1MHz. The largest 32-bit value gives
    // 4294MHz, seven characters, which fits the label.
    char text[FreqTextCapacity + 1];
    std::snprintf(text, sizeof text, "%luMHz", static_cast<unsigned long>(hz / 1000000));
    label.setLabel(text);
}

std::unique_ptr<Cicount> makeCount(VisRenderRegion* region, int top)
{
    auto count = std::make_unique<Cicount>(region, CharWidth, top, DigitsShown);
    count->setWidth(CountWidth);
    count->rightAlign = true;
    return count;
}

VisBitmap* pictureBitmap(Visualisation* vis, uint32_t width, uint32_t height, uint32_t foreground,
                         uint32_t background, const char* const* rows)
{
    // Row after row without gaps, so pixel (r, c) is at r × width + c. The picture must hold
    // height strings of at least width characters each.
    std::vector<uint32_t> pixels(size_t{width} * height);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c)
            pixels[size_t{r} * width + c] = rows[r][c] == ' ' ? background : foreground;
    return vis->createImage(width, height, pixels.data());
}

}  // namespace

MethodLog::MethodLog(const char* name) : name_(name)
{
    // The padding is an empty string printed in a field g_indent wide. The line goes out before
    // the indent grows, and the destructor shrinks it before printing, so entry and exit line up.
    fab::printMessage(STDOUT_FILENO, "%*s==Method entry== %s()\n", g_indent, "", name_.c_str());
    g_indent += 4;
}

MethodLog::~MethodLog()
{
    g_indent -= 4;
    fab::printMessage(STDOUT_FILENO, "%*s==Method exit==  %s()\n", g_indent, "", name_.c_str());
}

void traceMethod(const char* method, const std::string& line)
{
    MethodLog log(method);
    fab::printMessage(STDOUT_FILENO, "%s\n", line.c_str());
}

UIIcon::UIIcon(Visualisation* vis, VisBitmap* bitmap, uint32_t width, uint32_t height)
    : vis(vis), bitmap(bitmap), width(width), height(height)
{
}

UIIcon::~UIIcon()
{
    // The window has to outlive its icons, since the image goes back through vis; a null bitmap
    // has nothing to release.
    if (bitmap)
        vis->releaseImage(bitmap);
}

UIMonoIcon::UIMonoIcon(Visualisation* vis, uint32_t width, uint32_t height, uint32_t foreground,
                       uint32_t background, const char* const* rows)
    : UIIcon(vis, pictureBitmap(vis, width, height, foreground, background, rows), width, height)
{
}

// clang-format off
const RunStateIconPicture runStateIconPictures[RunStateIconCount] = {
    {"unknown_bitmap", 255, 255, 255,
     {"   ####    ", "  # ## #   ", " #      #  ", " ##     ## ", " ##     ## ", "       #   ",
      "    ###    ", "    ##     ", "           ", "    ##     ", "    ##     "}},
    {"run_bitmap", 0, 255, 0,
     {"           ", " #         ", " ###       ", " #####     ", " #######   ", " ######### ",
      " #######   ", " #####     ", " ###       ", " #         ", "           "}},
    {"halt_bitmap", 160, 160, 160,
     {"           ", " ###   ### ", " ###   ### ", " ###   ### ", " ###   ### ", " ###   ### ",
      " ###   ### ", " ###   ### ", " ###   ### ", " ###   ### ", "           "}},
    {"wfe_bitmap", 255, 192, 0,
     {"           ", " ######### ", " ######### ", " ##        ", " ##        ", " #######   ",
      " ##        ", " ##        ", " ######### ", " ######### ", "           "}},
    {"wfi_bitmap", 255, 128, 0,
     {"           ", " ######### ", " ######### ", "    ###    ", "    ###    ", "    ###    ",
      "    ###    ", "    ###    ", " ######### ", " ######### ", "           "}},
    {"reset_bitmap", 160, 160, 160,
     {"           ", " ######### ", " ######### ", " ######### ", " ######### ", " ######### ",
      " ######### ", " ######### ", " ######### ", " ######### ", "           "}},
    {"dormant_bitmap", 224, 64, 32,
     {"           ", "    ###    ", "   ## ##   ", "  ##   ##  ", " ##     ## ", " #       # ",
      " #       # ", " ######### ", " ######### ", " ######### ", "           "}},
    {"shutdown_bitmap", 255, 0, 0,
     {"           ", "    ###    ", "   ## ##   ", "  ##   ##  ", " ##     ## ", " #       # ",
      " #       # ", " #       # ", " #       # ", " ######### ", "           "}},
    {"barrier_wait_bitmap", 0, 0, 255,
     {"           ", "  ######   ", "  ##   ##  ", "  ##    ## ", "  ##   ##  ", "  ######   ",
      "  ##   ##  ", "  ##    ## ", "  ##   ##  ", "  ######   ", "           "}},
};
// clang-format on

CoreStateDisplay::CoreStateDisplay(VisRenderRegion* region, int x, int y, UIIcon** icons, bool showFreq,
                                   uint32_t diagnostics)
    : Cui(region, x, y, 9, 13), icons(icons), diagnostics(diagnostics), showFreq(showFreq)
{
    if (diagnostics == 4)
        traceMethod("CoreStateDisplay::CoreStateDisplay",
                    "    params(x=" + std::to_string(x) + ", y=" + std::to_string(y) + ")");
    // Without showFreq the pointer stays null, so ClusterState tests it before writing a
    // frequency.
    if (showFreq)
        freqLabel = std::make_unique<Clabel>(region, FreqTextCapacity, x + 14, y + IconDrop);
}

CoreStateDisplay::~CoreStateDisplay() = default;

bool CoreStateDisplay::redraw()
{
    // Clearing first removes the previous icon. A state of 9 or more, a missing table or an empty
    // entry then leaves the field in the background colour.
    fill(background_);
    if (diagnostics == 4)
        traceMethod("CoreStateDisplay::renderCore", "    params(x=" + std::to_string(left_) + ", y=" +
                                                        std::to_string(top_ + IconDrop) +
                                                        ", state=" + std::to_string(state) + ")");
    if (state < RunStateIconCount && icons && icons[state])
        region_->renderBitmap(icons[state]->bitmap, left_, top_ + IconDrop);
    finishDrawing();
    return true;
}

void CoreStateDisplay::setCoreState(uint32_t newState)
{
    if (diagnostics == 4)
        traceMethod("CoreStateDisplay::setCoreState", "    params(state_=" + std::to_string(newState) + ")");
    state = newState;
    redraw();
}

ClusterState::ClusterState()
{
    init(0, 0, "", 0, false);
}

ClusterState::~ClusterState() = default;

void ClusterState::init(uint32_t blockIndex, uint32_t cores, const char* givenName, uint32_t level, bool keepName)
{
    index = blockIndex;
    const std::string given = givenName ? givenName : "";
    // Index 2 and the name "ap" give "Cluster2: ap". A null name counts as empty.
    name = cores == 0 || keepName ? given : "Cluster" + std::to_string(index) + ": " + given;
    numCores = cores;
    diagnostics = level;
    freqHz = 0;
    if (diagnostics == 4)
        fab::printMessage(STDOUT_FILENO, "ClusterState::init(index=%u, name=%s, num_cores=%u)\n", index, name.c_str(),
                          numCores);
    deleteGui();
    // build_gui hands this to the core displays, so it has to be set between init and build_gui to
    // give them frequency labels.
    perCoreClock = false;
    resetStatistics();
}

void ClusterState::deleteGui()
{
    built = false;
    nameLabel.reset();
    modeLabel.reset();
    countDisplay.reset();
    freqCaption.reset();
    freqLabel.reset();
    for (unsigned i = 0; i < MaxCores; ++i) {
        coreNameLabels[i].reset();
        coreCounts[i].reset();
        coreDisplays[i].reset();
    }
}

void ClusterState::resetStatistics()
{
    coreRunStates.fill(0);
    totalInstr = 0;
    deltaInstr = 0;
    instrPerSec = 0;
    active = false;
    firstShownCore = 0;
}

int ClusterState::build_gui(VisRenderRegion* region, int /*cores*/, int row, UIIcon** icons)
{
    if (numCores == 0)
        return 0;
    // At row 2, y0 is 32 − 15 = 17: the name stands at 17, the mode at 33, the count at 49 and the
    // frequency at 65, and core 0 follows at 80.
    const int y0 = RowHeight * row - 15;
    nameLabel = std::make_unique<Clabel>(region, name.c_str(), 6, y0);
    nameLabel->setWidth(static_cast<unsigned>(name.size() + 1) * CharWidth);
    modeLabel = std::make_unique<Clabel>(region, ShortLabelCapacity, nameLabel->getLeft() + 12, y0 + RowHeight);
    modeLabel->setWidth(ModeLabelWidth);
    countDisplay = makeCount(region, y0 + 2 * RowHeight);
    freqCaption = std::make_unique<Clabel>(region, "Freq. ", 18, y0 + 3 * RowHeight);
    freqLabel = std::make_unique<Clabel>(region, ShortLabelCapacity, freqCaption->getLeft() + 6 * CharWidth + 12,
                                         y0 + 3 * RowHeight);
    showFrequency();

    firstShownCore = 0;
    // Cores past the sixteenth get no widgets, because the arrays end at MaxCores; visibleEnd
    // applies the same limit when they are read.
    for (uint32_t i = 0; i < numCores && i < MaxCores; ++i) {
        const int yc = RowHeight * (row + 3 + 2 * static_cast<int>(i));
        const std::string coreName = "Core " + std::to_string(i);
        coreNameLabels[i] = std::make_unique<Clabel>(region, coreName.c_str(), 18, yc + 1);
        coreNameLabels[i]->setWidth(CoreNameWidth);
        coreDisplays[i] = std::make_unique<CoreStateDisplay>(region, 78, yc - IconDrop, icons, perCoreClock, diagnostics);
        if (coreDisplays[i]->freqLabel)
            showMegahertz(*coreDisplays[i]->freqLabel, freqHz);
        coreCounts[i] = makeCount(region, yc + 17);
    }
    built = true;
    // Each core takes two rows and one more is added after the last: 4 cores at row 2 return 2 + 3
    // + 8 + 1 = 14.
    return row + 3 + 2 * static_cast<int>(numCores) + 1;
}

uint32_t ClusterState::visibleEnd() const
{
    // With 10 cores and firstShownCore 5 the sum is 12, cut to 10, so cores 5 to 9 are visible. A
    // start at or past the core count makes the callers' loops empty.
    const uint32_t end = firstShownCore + VisibleCores;
    const uint32_t shown = numCores < MaxCores ? numCores : MaxCores;
    return end < shown ? end : shown;
}

void ClusterState::redraw_labels(bool totals)
{
    if (!built)
        return;
    nameLabel->setLabel(name.c_str());
    modeLabel->setLabel(totals ? "Total Instr:" : "Instr / sec:");
    // Display 0 exists here, since build_gui sets built only for a block with at least one core.
    if (numCores == 1) {
        coreDisplays[0]->redraw();
        return;
    }
    freqCaption->redraw();
    for (uint32_t i = firstShownCore; i < visibleEnd(); ++i) {
        coreNameLabels[i]->redraw();
        coreDisplays[i]->redraw();
        coreCounts[i]->redraw();
    }
}

void ClusterState::redraw_values(bool totals)
{
    if (diagnostics == 4)
        fab::printMessage(STDOUT_FILENO, "ClusterState::redraw_values(disp_totals=%d)  Cluster: %s\n", totals ? 1 : 0,
                          name.c_str());
    if (!built)
        return;
    countDisplay->setCount(totals ? totalInstr : instrPerSec);
    for (uint32_t i = firstShownCore; i < visibleEnd(); ++i) {
        CoreStateDisplay& display = *coreDisplays[i];
        // This redraws the icon as well, so no separate redraw follows.
        display.setCoreState(coreRunStates[i]);
        if (display.freqLabel)
            showMegahertz(*display.freqLabel, coreFreqHz[i]);
    }
}

void ClusterState::rebuild_core_status_gui()
{
    // The scroll position has a limit: with 8 cores, 0 to 2 pass and 3 returns, as 8 < 3 + 6. A
    // block of up to 7 cores fits whole and is left as built.
    if (!built || numCores <= VisibleCores || numCores < firstShownCore + 6)
        return;
    const uint32_t last = numCores < MaxCores ? numCores : MaxCores;
    for (uint32_t i = 0; i < firstShownCore && i < last; ++i) {
        // Scrolled-out counts go to y 2000, away from the rows the visible cores now take.
        coreCounts[i]->setTop(HiddenCountTop);
        coreCounts[i]->redraw();
    }
    // Runs to the last core, not just through the window, so later cores keep their 32-pixel
    // spacing below it. Core 5 with firstShownCore 3 has k = 2 and its label at 81 + 64 = 145.
    for (uint32_t i = firstShownCore; i < last; ++i) {
        const int k = static_cast<int>(i - firstShownCore);
        coreNameLabels[i]->setTop(ScrolledLabelTop + ScrolledCoreStride * k);
        coreNameLabels[i]->redraw();
        CoreStateDisplay& display = *coreDisplays[i];
        display.setTop(ScrolledDisplayTop + ScrolledCoreStride * k);
        if (display.freqLabel) {
            display.freqLabel->setTop(ScrolledFreqTop + ScrolledCoreStride * k);
            showMegahertz(*display.freqLabel, freqHz);
        }
        coreCounts[i]->setTop(ScrolledCountTop + ScrolledCoreStride * k);
        coreCounts[i]->redraw();
    }
}

void ClusterState::showFrequency()
{
    if (freqLabel)
        showMegahertz(*freqLabel, freqHz);
}

char* ms2str(char* buffer, uint32_t size, uint32_t ms)
{
    // Fractions of a second are dropped. 183845000 ms is 183845 s, 2 days with 11045 s left, which
    // splits into 3 h, 4 min and 5 s: "2d, 3:4:5". The largest argument is 49 days, so the day
    // count stays within two digits.
    const uint32_t s = ms / 1000;
    const uint32_t days = s / 86400;
    const uint32_t r = s - days * 86400;
    const uint32_t h = r / 3600;
    const uint32_t m = r % 3600 / 60;
    const uint32_t sec = r % 60;
    if (days != 0)
        std::snprintf(buffer, size, "%ud, %u:%u:%u", days, h, m, sec);
    else if (h != 0)
        std::snprintf(buffer, size, "%2u:%02u:%02u", h, m, sec);
    else if (m != 0)
        std::snprintf(buffer, size, "%um %02us", m, sec);
    else
        std::snprintf(buffer, size, "%us", sec);
    return buffer;
}

}  // namespace IoT_Halvane_2400_NMS
