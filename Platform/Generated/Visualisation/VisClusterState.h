#pragma once

// The status blocks of the display window: one per control processor and per cluster
// slot. A block shows the processor's name, its instruction count (total or rate), its
// clock frequency and, per core, a run-state icon, optionally the core's frequency, and
// the core's count. The window component owns the blocks and fills in their statistics;
// the blocks own their widgets and lay them out in 16-pixel rows.
//
// At `diagnostics` 4 the blocks print a method trace to standard output.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Components/Visualisation/Widgets.h"

class VisBitmap;
class Visualisation;

namespace IoT_Halvane_2400_NMS {

// Indentation of the method trace, four spaces per open trace; one per process.
extern int g_indent;

// Prints an entry line at construction and an exit line at destruction, the lines in
// between indented by four more spaces.
class MethodLog
{
public:
    explicit MethodLog(const char* name);
    virtual ~MethodLog();
    MethodLog(const MethodLog&) = delete;
    MethodLog& operator=(const MethodLog&) = delete;

private:
    std::string name_;
};

// Traces `method` with one parameter line (which starts with four spaces) between its
// entry and exit lines.
void traceMethod(const char* method, const std::string& line);

// An image made by the window, released through it with the icon.
class UIIcon
{
public:
    UIIcon(Visualisation* vis, VisBitmap* bitmap, uint32_t width, uint32_t height);
    virtual ~UIIcon();
    UIIcon(const UIIcon&) = delete;
    UIIcon& operator=(const UIIcon&) = delete;

    Visualisation* const vis;
    VisBitmap* const bitmap;
    const uint32_t width;
    const uint32_t height;
};

// An icon from a text picture of `height` rows of `width` characters: a space is
// `background`, any other character `foreground` (pixel values of the window).
class UIMonoIcon final : public UIIcon
{
public:
    UIMonoIcon(Visualisation* vis, uint32_t width, uint32_t height, uint32_t foreground, uint32_t background,
               const char* const* rows);
};

// The pictures of the run states a core's tick port reports; a state from
// RunStateIconCount on has none.
constexpr unsigned RunStateIconCount = 9;
constexpr unsigned RunStateIconSize = 11;

struct RunStateIconPicture
{
    const char* name;
    uint32_t r, g, b;
    const char* rows[RunStateIconSize];
};

// Index = run state: unknown, run, halt, wfe, wfi, reset, dormant, shutdown, barrier wait.
extern const RunStateIconPicture runStateIconPictures[RunStateIconCount];

// One core's run-state icon, 9 x 13 pixels with the icon 4 pixels down, black when the
// state has no icon; optionally with the core's frequency beside it.
class CoreStateDisplay : public Cui
{
public:
    // `icons` is the component's table of RunStateIconCount icons (entries may be null).
    CoreStateDisplay(VisRenderRegion* region, int x, int y, UIIcon** icons, bool showFreq, uint32_t diagnostics);
    ~CoreStateDisplay() override;

    bool redraw() override;
    // Stores the state when it changed and redraws either way.
    void setCoreState(uint32_t newState);

    uint32_t state = 0;
    UIIcon** const icons;
    const uint32_t diagnostics;
    const bool showFreq;
    // A 10-character label at (x + 14, y + 4); only when showFreq.
    std::unique_ptr<Clabel> freqLabel;
};

// The status record of one processor: its widgets and its statistics.
class ClusterState
{
public:
    static constexpr unsigned MaxCores = 16;
    // Cores of a block shown at once.
    static constexpr unsigned VisibleCores = 7;

    ClusterState();
    ~ClusterState();
    ClusterState(const ClusterState&) = delete;
    ClusterState& operator=(const ClusterState&) = delete;

    // A name of a block with cores becomes "Cluster<index>: <name>" unless keepName.
    // Destroys the widgets and clears the statistics; the core frequencies stay.
    void init(uint32_t index, uint32_t cores, const char* name, uint32_t diagnostics, bool keepName);
    // Lays the block out from `row` (16-pixel rows, the first at y 16 × row − 15) and
    // returns the next free row; builds nothing and returns 0 without cores. The core
    // count argument is not used: the block's own count holds.
    int build_gui(VisRenderRegion* region, int cores, int row, UIIcon** icons);
    void redraw_labels(bool totals);
    // The count (total or rate) and the visible cores' states and frequencies.
    void redraw_values(bool totals);
    // Moves the visible window of cores to firstShownCore (blocks built at row 2).
    void rebuild_core_status_gui();

    // freqLabel shows freqHz in whole MHz.
    void showFrequency();
    // Clears the counts, the rate, the run states and the scroll position.
    void resetStatistics();
    // Destroys the widgets, before their region goes; the block is then not built.
    void deleteGui();

    uint32_t index = 0;
    std::string name;
    uint32_t numCores = 0;
    std::unique_ptr<Clabel> nameLabel;
    std::unique_ptr<Clabel> modeLabel;
    std::unique_ptr<Cicount> countDisplay;
    std::array<std::unique_ptr<Clabel>, MaxCores> coreNameLabels;
    std::array<std::unique_ptr<Cicount>, MaxCores> coreCounts;
    std::unique_ptr<Clabel> freqCaption;
    std::unique_ptr<Clabel> freqLabel;
    std::array<std::unique_ptr<CoreStateDisplay>, MaxCores> coreDisplays;
    std::array<uint32_t, MaxCores> coreRunStates{};
    uint64_t totalInstr = 0;
    uint64_t deltaInstr = 0;
    uint64_t instrPerSec = 0;
    bool active = false;
    uint32_t diagnostics = 0;
    uint32_t freqHz = 0;
    std::array<uint32_t, MaxCores> coreFreqHz{};
    bool built = false;
    bool perCoreClock = false;
    uint32_t firstShownCore = 0;

private:
    // The visible window of cores: [firstShownCore, end).
    uint32_t visibleEnd() const;
};

// "59s", "1m 01s", " 1:02:03" or "1d, 1:1:1"; at most size − 1 characters. Returns buffer.
char* ms2str(char* buffer, uint32_t size, uint32_t ms);

}  // namespace IoT_Halvane_2400_NMS
