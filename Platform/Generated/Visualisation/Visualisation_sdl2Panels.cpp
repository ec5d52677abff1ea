// The display window's regions: the layout per display mode, the tree view of the
// clusters, the general panel, the cluster status region, the mouse on them, and the
// LCD port with the relayout it asks for.

#include <algorithm>
#include <cstring>

#include "Components/Visualisation/TreeView.h"
#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The regions' places in the window. The general panel stands right of the tree view,
// the cluster status below the panel, the LCD right of both.
constexpr int32_t TreeLeft = 6;
constexpr int32_t TreeTop = 3;
constexpr uint32_t TreeWidth = 250;
constexpr uint32_t TreeHeight = 600;
constexpr uint32_t PanelWidth = 200;
constexpr uint32_t PanelHeight = 300;
constexpr uint32_t StatusHeight = 400;
constexpr int32_t LcdTop = 3;
// The size the LCD starts with. A later call of abstract_port__lcd__setPreferredLayout replaces it
// in lcdRect.
constexpr uint32_t LcdDefaultWidth = 800;
constexpr uint32_t LcdDefaultHeight = 600;

// The general panel's rows, 15 pixels apart from y 3; the reset row only with its button.
enum PanelRow
{
    // The values double as row indices, so the order here is the order on screen. Rows after
    // ResetRow move up one place when the reset row is absent.
    RateRow,
    ResetRow,
    MouseRow,
    HintRow,
    TimeRow,
    TemperatureRow,
};
constexpr int PanelFirstRowTop = 3;
constexpr int PanelRowPitch = 15;
constexpr int PanelTextLeft = 6;
// Buttons stand this far left of the panel's right edge.
constexpr int PanelButtonInset = 30;
constexpr unsigned PanelButtonSize = 11;
constexpr unsigned PanelButtonColour = 0;  // red
// Fits the longest texts set later, such as "Rate Limit OFF" and "Release mouse:" with 14
// characters each. A longer text needs a larger capacity here.
constexpr unsigned PanelLabelCapacity = 14;
constexpr unsigned TimeCaptionCapacity = 12;
constexpr unsigned TimeValueCapacity = 10;
// The caption starts at x 6 and takes up to 12 characters of 6 pixels, ending at 78. The value
// follows after one blank cell, at 84.
constexpr int TimeValueLeft = 84;
constexpr unsigned TemperatureValueCapacity = 6;
// "System temperature:" has 19 characters, so it ends at 6 + 19 * 6 = 120. One blank cell later is
// 126.
constexpr int TemperatureValueLeft = 126;
// The control processors' blocks start this many 16-pixel rows below the button rows.
constexpr int ControlBlockRowsBelow = 6;
// The cluster blocks' first 16-pixel row in the cluster status region.
constexpr int ClusterBlockRow = 2;
// A cluster's core list scrolls while this many cores lie beyond its first shown core.
constexpr uint32_t CoresToScroll = 8;
constexpr int CharacterWidth = 6;

// Gives a row's top pixel within the panel. TimeRow has index 4: with the reset row shown it
// stands at 3 + 15 * 4 = 63, without it at 3 + 15 * 3 = 48.
int panelRowTop(PanelRow row, bool resetShown)
{
    const int shown = !resetShown && row > ResetRow ? row - 1 : row;
    return PanelFirstRowTop + PanelRowPitch * shown;
}

// A null widget counts as not hit, so callers can pass widgets that are built only in some
// configurations, such as the reset button or a mode label.
bool hits(const Cui* widget, int x, int y)
{
    return widget && widget->contains(x, y);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Layout

void Component__Visualisation_sdl2::init_disp_regions()
{
    if (showsStatus()) {
        treeRect = {TreeLeft, TreeTop, TreeWidth, TreeHeight};
        treeView.reset();
        // The label pointers came from the tree just destroyed, so they are cleared with it.
        // build_region_csstreeview fills them again.
        treeRoot = nullptr;
        std::fill(std::begin(clusterLabels), std::end(clusterLabels), nullptr);
        for (auto& labels : coreLabels)
            std::fill(std::begin(labels), std::end(labels), nullptr);
        // The first cluster is selected from the start. With no clusters, validSlot rejects slot 0
        // and nothing is drawn for it.
        selectedCluster = 0;
        // Each rectangle is derived from its neighbour: the panel starts at x 6 + 250 = 256, the
        // status region at y 3 + 300 = 303, and with both shown the LCD at x 6 + 250 + 200 = 456.
        panelRect = {treeRect.x + int32_t(treeRect.width), treeRect.y, PanelWidth, PanelHeight};
        statusRect = {panelRect.x, panelRect.y + int32_t(panelRect.height), PanelWidth, StatusHeight};
        statusTopSeparator.reset();
        statusRightSeparator.reset();
    }
    // Without the status regions their rectangles stay empty: the LCD then stands at x 0.
    lcdRect = {treeRect.x + int32_t(treeRect.width + panelRect.width), LcdTop, LcdDefaultWidth, LcdDefaultHeight};
    setupWindowDimensionsFromComponentDimensions();
}

// Derives the window size from the current rectangles, so it must run again after any of them
// changes. With status regions and the default LCD the width is 6 + 250 + 200 + 800 = 1256. The
// height is 3 + 600 = 603, since the tree view sets it whenever the status regions are shown.
void Component__Visualisation_sdl2::setupWindowDimensionsFromComponentDimensions()
{
    windowWidth = uint32_t(treeRect.x) + treeRect.width + panelRect.width + (showsLcd() ? lcdRect.width : 0);
    windowHeight = showsStatus() ? uint32_t(treeRect.y) + treeRect.height : lcdRect.height;
}

// Needs an existing window. The caller owns the returned region, while the recorder is handed its
// raw pointer together with the name it is registered under.
std::unique_ptr<VisRenderRegion> Component__Visualisation_sdl2::createRegion(const Rect& rect, const char* name)
{
    std::unique_ptr<VisRenderRegion> region(vis->createRenderRegion());
    region->setVisible(true);
    region->setLocation(rect.x, rect.y, rect.width, rect.height);
    recorderControl.registerVisRegion(region.get(), name);
    return region;
}

// Regions that the display mode leaves out stay null, and the LCD methods and
// set_disp_region_locations test for that.
void Component__Visualisation_sdl2::create_disp_regions()
{
    if (showsStatus()) {
        treeRegion = createRegion(treeRect, "render_csstreeview");
        panelRegion = createRegion(panelRect, "render_generalpanel");
        statusRegion = createRegion(statusRect, "render_clusterstatus");
    }
    if (showsLcd())
        lcdRegion = createRegion(lcdRect, "render_lcd");
}

void Component__Visualisation_sdl2::set_disp_region_locations()
{
    const std::pair<VisRenderRegion*, const Rect*> placed[] = {
        {treeRegion.get(), &treeRect},
        {panelRegion.get(), &panelRect},
        {statusRegion.get(), &statusRect},
        {lcdRegion.get(), &lcdRect},
    };
    for (const auto& [region, rect] : placed)
        if (region)
            region->setLocation(rect->x, rect->y, rect->width, rect->height);
}

// Carries out a relayout that abstract_port__lcd__setPreferredLayout has only requested. The steps
// build on each other: the window size follows from the rectangles, the regions are placed in the
// resized window, and the panels are then rebuilt and drawn on the placed regions.
void Component__Visualisation_sdl2::reconfigureWindow()
{
    if (diagnostics != 0)
        message(InfoSeverity, "%s::reconfigureWindow( width=%u, height=%u)\n", getInstancePath().c_str(),
                lcdRect.width, lcdRect.height);
    reconfigurePending = false;
    setupWindowDimensionsFromComponentDimensions();
    vis->configureWindow(windowWidth, windowHeight, WindowDepth);
    set_disp_region_locations();
    // The builders below dereference the status regions, which exist only when the status is
    // shown.
    if (!showsStatus())
        return;
    build_region_csstreeview();
    build_region_generalpanel();
    build_region_clusterstatus();
}

// Tears down from the inside out: the widgets and separators hold on to the region they were built
// on, so each group goes before its region. The LCD region is not touched here.
void Component__Visualisation_sdl2::delete_status_regions()
{
    scpState.deleteGui();
    mcpState.deleteGui();
    for (ClusterState& block : clusterStates)
        block.deleteGui();
    treeView.reset();
    treeRoot = nullptr;
    treeSeparator.reset();
    treeRegion.reset();
    for (auto* widget : {&rateLabel, &resetLabel, &mouseLabel, &mouseHintLabel, &timeLabel, &timeValueLabel,
                         &tempLabel, &tempValueLabel})
        widget->reset();
    rateButton.reset();
    resetButton.reset();
    panelSeparator.reset();
    panelRegion.reset();
    statusTopSeparator.reset();
    statusRightSeparator.reset();
    statusRegion.reset();
}

// ---------------------------------------------------------------------------------------
// Tree view

std::string Component__Visualisation_sdl2::treeClusterText(uint32_t slot) const
{
    if (is_heterogeneous_cluster)
        return clusterNames[slot];
    return "Cluster" + std::to_string(slot) + ": " + clusterNames[slot];
}

std::string Component__Visualisation_sdl2::treeCoreText(uint32_t slot, uint32_t core) const
{
    // Heterogeneous clusters number their cores on, as if every earlier cluster had the
    // previous one's core count.
    uint32_t number = core;
    // Slot 0 has no predecessor, so the test also keeps the index slot - 1 in range. With four
    // cores in cluster 0, core 2 of cluster 1 becomes 1 * 4 + 2, shown as "Core6".
    if (is_heterogeneous_cluster && slot > 0)
        number += slot * clusterCores[slot - 1];
    return "Core" + std::to_string(number);
}

void Component__Visualisation_sdl2::build_region_csstreeview()
{
    // Destroys the old tree before the new one is constructed. The assignment alone would build
    // the new tree first and let both exist on the same region for a moment.
    treeView.reset();
    treeView = std::make_unique<CTreeView>(treeRegion.get(), platform_name.c_str(), treeRect.x, treeRect.y,
                                           treeRect.width, treeRect.height);
    treeRoot = treeView->getRootLabel();
    // All cluster labels come first because each one is the parent handed over for its core labels
    // in the next loop.
    for (uint32_t slot = 0; slot < clusterCount; ++slot)
        clusterLabels[slot] = treeView->createChildLabel(treeRoot, treeClusterText(slot).c_str());
    for (uint32_t slot = 0; slot < clusterCount; ++slot)
        for (uint32_t core = 0; core < clusterCores[slot]; ++core)
            coreLabels[slot][core] =
                treeView->createChildLabel(clusterLabels[slot], treeCoreText(slot, core).c_str());
    // Needs the new tree, whose bounds give the area to blacken. The separator is drawn last, over
    // the region's right edge.
    clear_rendercsstreeview();
    treeView->redraw();
    treeSeparator = std::make_unique<Cseparateline>(treeRegion.get(), int(treeRect.width) - 2, 0, 2, treeRect.height);
    treeSeparator->redraw();
}

void Component__Visualisation_sdl2::clear_rendercsstreeview()
{
    treeRegion->fillRect(treeRegion->mapRGB(0, 0, 0), treeView->getLeft(), treeView->getTop(), treeView->getWidth(),
                         treeView->getHeight());
}

void Component__Visualisation_sdl2::treeViewPress(int x, int y)
{
    // userFlag marks a press in progress: motion scrolls only while it is set, and a release
    // without it selects nothing. treePressY is the reference for both.
    treeView->userFlag = true;
    treePressY = y;
    if (!treeView->scrollWithButtons(x, y))
        return;
    clear_rendercsstreeview();
    treeView->redraw();
    treeSeparator->redraw();
}

// Scrolls by dragging, at most one step per motion event however far the pointer moved. With a
// line height of 16 and a press at y 100, nothing happens until y reaches 84 or 116. That position
// then becomes the new reference, so the next step needs another full line.
void Component__Visualisation_sdl2::treeViewMotion(int y)
{
    if (treeView->userFlag) {
        const int lineHeight = int(treeRoot->getHeight());
        if (y <= treePressY - lineHeight) {
            treeView->scroll(false);
            treePressY = y;
        } else if (y >= treePressY + lineHeight) {
            treeView->scroll(true);
            treePressY = y;
        }
    }
    treeSeparator->redraw();
}

// Treats the release as a click only if a press preceded it, y equals the reference, no scroll
// button is under the pointer and a shown row is hit. Every path dims the scroll buttons and
// leaves userFlag cleared.
void Component__Visualisation_sdl2::treeViewRelease(int x, int y)
{
    CTreeView& tree = *treeView;
    if (!tree.userFlag) {
        tree.dimScrollButtons();
        return;
    }
    const int top = tree.getTop();
    // The bottom is exclusive: with top 3, line height 16 and 10 visible labels it is 163, so y
    // 162 still hits the last row and 163 does not.
    const int shownBottom = top + int(treeRoot->getHeight()) * tree.getNumVisibleLabels();
    if (tree.scrollUpButtonHit(x, y) || tree.scrollDownButtonHit(x, y) || y != treePressY || y < top ||
        y >= shownBottom) {
        tree.userFlag = false;
        tree.dimScrollButtons();
        return;
    }
    bool selected = false;
    const Clabel* label = tree.getHitLabel(x, y, selected);
    clear_rendercsstreeview();
    tree.redraw();
    treeSeparator->redraw();
    tree.userFlag = false;
    tree.dimScrollButtons();
    // A label that was hit changes the selection only if the tree also reported it as selected.
    if (label && selected)
        treeViewSelect(label);
}

// Finds the label by comparing pointers with those kept when the tree was built. A core selects
// its whole cluster, as no separate core selection is kept. A label that matches nothing leaves
// the selection as it was.
void Component__Visualisation_sdl2::treeViewSelect(const Clabel* label)
{
    if (label == treeRoot) {
        clear_renderclusterstatus();
        // -1 means no cluster is selected. validSlot then fails, so presses and motion in the
        // status region have no cluster to act on.
        selectedCluster = -1;
        return;
    }
    for (uint32_t slot = 0; slot < clusterCount; ++slot) {
        if (label == clusterLabels[slot]) {
            clear_renderclusterstatus();
            selectedCluster = int32_t(slot);
            draw_clusterstatus_labels(slot);
            return;
        }
        for (uint32_t core = 0; core < clusterCores[slot]; ++core) {
            if (label == coreLabels[slot][core]) {
                // Its labels and values follow at the next statistics refresh.
                selectedCluster = int32_t(slot);
                clear_renderclusterstatus();
                return;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// General panel

void Component__Visualisation_sdl2::build_region_generalpanel()
{
    VisRenderRegion* region = panelRegion.get();
    region->fillRect(region->mapRGB(0, 0, 0), 0, 0, panelRect.width, panelRect.height);
    const bool resetShown = display_poreset_button;
    const int buttonLeft = int(panelRect.width) - PanelButtonInset;
    auto rowTop = [resetShown](PanelRow row) { return panelRowTop(row, resetShown); };

    rateLabel = std::make_unique<Clabel>(region, PanelLabelCapacity, PanelTextLeft, rowTop(RateRow));
    rateButton = std::make_unique<Cbutton>(region, buttonLeft, rowTop(RateRow), PanelButtonSize, PanelButtonSize,
                                           rateLimitOn, PanelButtonColour);
    if (resetShown) {
        resetLabel = std::make_unique<Clabel>(region, "Power-On Reset", PanelTextLeft, rowTop(ResetRow));
        resetButton = std::make_unique<Cbutton>(region, buttonLeft, rowTop(ResetRow), PanelButtonSize,
                                                PanelButtonSize, poresetPressed, PanelButtonColour);
    }
    mouseLabel = std::make_unique<Clabel>(region, PanelLabelCapacity, PanelTextLeft, rowTop(MouseRow));
    mouseHintLabel = std::make_unique<Clabel>(region, "  LeftCtrl+LeftAlt", PanelTextLeft, rowTop(HintRow));
    timeLabel = std::make_unique<Clabel>(region, TimeCaptionCapacity, PanelTextLeft, rowTop(TimeRow));
    timeValueLabel = std::make_unique<Clabel>(region, TimeValueCapacity, TimeValueLeft, rowTop(TimeRow));
    tempLabel = std::make_unique<Clabel>(region, "System temperature:", PanelTextLeft, rowTop(TemperatureRow));
    tempValueLabel =
        std::make_unique<Clabel>(region, TemperatureValueCapacity, TemperatureValueLeft, rowTop(TemperatureRow));

    const int buttonRows = resetShown ? 2 : 1;
    // Without the reset row the first block starts at row 1 + 6 = 7, with it at row 8, so it moves
    // down along with the text rows above.
    const int controlRow = buttonRows + ControlBlockRowsBelow;
    // The second block's place depends on the row this call returns, so the two must be built in
    // this order. The + 1 leaves a row between them.
    const int nextRow = scpState.build_gui(region, 1, controlRow, iconTable);
    if (num_cps > 1)
        mcpState.build_gui(region, 1, nextRow + 1, iconTable);

    panelSeparator = std::make_unique<Cseparateline>(region, int(panelRect.width) - 3, 0, 2, panelRect.height);
    panelSeparator->redraw();
    draw_generalpanel_labels();
    draw_generalpanel_buttons();
    // Fills in the values at once, so a rebuilt panel does not wait for the next statistics
    // refresh.
    draw_generalpanel(get_msTime());
}

// Copies the state members into the widgets. Code that changes rateLimitOn or poresetPressed has
// to call this for the change to show.
void Component__Visualisation_sdl2::draw_generalpanel_buttons()
{
    rateButton->setState(rateLimitOn);
    if (display_poreset_button)
        resetButton->setState(poresetPressed);
}

void Component__Visualisation_sdl2::draw_generalpanel_labels()
{
    scpState.redraw_labels(scpTotals);
    if (num_cps > 1)
        mcpState.redraw_labels(mcpTotals);
    timeLabel->setLabel(showTotalTime ? "Total Time: " : "Perf Index:");
    // The double space before ON keeps both texts at 14 characters, so either one fully covers the
    // other.
    rateLabel->setLabel(rateLimitOn ? "Rate Limit  ON" : "Rate Limit OFF");
    mouseLabel->setLabel(mouseLocked ? "Release mouse:" : "Grab mouse:");
    // One character wider than the text, so a redraw also clears the cell after it.
    mouseLabel->setWidth((PanelLabelCapacity + 1) * CharacterWidth);
    // The hint has 18 characters, which gives (18 + 1) * 6 = 114 pixels.
    mouseHintLabel->setWidth((std::strlen(mouseHintLabel->getLabel()) + 1) * CharacterWidth);
}

// Releases the reset line, if something is bound to it, and restarts the control processors'
// statistics. It draws nothing itself.
void Component__Visualisation_sdl2::reset_rendergeneralpanel()
{
    if (!poreset.setValue.empty())
        poreset.setValue(fab::Signal::Clear);
    scpState.resetStatistics();
    if (num_cps > 1)
        mcpState.resetStatistics();
}

// Flips `totals` when the press is on the mode label of `block`; true when it was.
bool Component__Visualisation_sdl2::toggleModeView(const ClusterState& block, bool& totals, int x, int y)
{
    // A block without cores has no mode label to press. The null test in hits covers a label that
    // has not been built.
    if (block.numCores == 0 || !hits(block.modeLabel.get(), x, y))
        return false;
    totals = !totals;
    return true;
}

// Handles a press by the first widget found under the pointer. Switching a view redraws the
// captions and then forces the statistics, so that the new caption does not stand beside a value
// of the old view until the next refresh.
void Component__Visualisation_sdl2::generalPanelPress(int x, int y)
{
    if (hits(rateButton.get(), x, y)) {
        rateLimitOn = !rateLimitOn;
        if (rateLimitOn) {
            // Starts the limiter's accounting afresh. Otherwise the time that passed while it was
            // off would count as soon as it is switched on.
            lastTimerMs = get_msTime();
            rateCredit = 0;
        }
        draw_generalpanel_buttons();
        draw_generalpanel_labels();
        return;
    }
    if (display_poreset_button && hits(resetButton.get(), x, y)) {
        // The press only shows the button as held. The reset itself is signalled in
        // generalPanelRelease.
        poresetPressed = true;
        draw_generalpanel_buttons();
        return;
    }
    if (hits(timeLabel.get(), x, y) || hits(timeValueLabel.get(), x, y)) {
        showTotalTime = !showTotalTime;
        draw_generalpanel_labels();
        calculateStats(true);
        return;
    }
    if (toggleModeView(scpState, scpTotals, x, y)) {
        draw_generalpanel_labels();
        calculateStats(true);
    }
    if (toggleModeView(mcpState, mcpTotals, x, y)) {
        draw_generalpanel_labels();
        calculateStats(true);
    }
}

void Component__Visualisation_sdl2::generalPanelRelease(int x, int y)
{
    if (!display_poreset_button || !hits(resetButton.get(), x, y))
        return;
    poresetPressed = false;
    // Drawn before the port is tested, so the button comes up even when nothing is bound to the
    // reset signal.
    draw_generalpanel_buttons();
    if (poreset.setValue.empty())
        return;
    // A pulse: the platform's power-on reset asserted, then released.
    poreset.setValue(fab::Signal::Set);
    poreset.setValue(fab::Signal::Clear);
}

// ---------------------------------------------------------------------------------------
// Cluster status region

void Component__Visualisation_sdl2::build_region_clusterstatus()
{
    // The icons are made once and kept over relayouts. They have to exist before iconTable goes to
    // the cluster blocks below.
    if (!iconsMade)
        init_icons();
    VisRenderRegion* region = statusRegion.get();
    statusTopSeparator = std::make_unique<Cseparateline>(region, 0, 0, statusRect.width - 5, 2);
    statusTopSeparator->redraw();
    statusRightSeparator =
        std::make_unique<Cseparateline>(region, int(statusRect.width) - 3, 0, 2, statusRect.height);
    statusRightSeparator->redraw();
    // Every slot is laid out in the same place; only the selected one is drawn.
    for (uint32_t slot = 0; slot < clusterCount; ++slot)
        if (clusterCores[slot] != 0)
            clusterStates[slot].build_gui(region, int(clusterCores[slot]), ClusterBlockRow, iconTable);
    // Dereferences the right separator, so it can run only after that has been created.
    clear_renderclusterstatus();
    statusTopSeparator->redraw();
    statusRightSeparator->redraw();
    // The window shows the selected cluster from its first presentation, not only from
    // the first statistics refresh: until then a frequency change would draw its label
    // alone in an empty region.
    draw_selected_clusterstatus();
}

void Component__Visualisation_sdl2::draw_selected_clusterstatus()
{
    if (!validSlot(selectedCluster))
        return;
    draw_clusterstatus_labels(uint32_t(selectedCluster));
    draw_clusterstatus(uint32_t(selectedCluster));
}

void Component__Visualisation_sdl2::clear_renderclusterstatus()
{
    // Starting at 6, 6 spares the top separator, which is 2 pixels high at y 0. The right
    // separator at x 200 - 3 = 197 is painted over and therefore redrawn.
    statusRegion->fillRect(statusRegion->mapRGB(0, 0, 0), 6, 6, statusRect.width, statusRect.height);
    statusRightSeparator->redraw();
}

void Component__Visualisation_sdl2::reset_renderclusterstatus()
{
    for (uint32_t slot = 0; slot < clusterCount; ++slot)
        clusterStates[slot].resetStatistics();
}

// Uses the view mode stored for this slot, so each cluster keeps its own choice while another one
// is selected.
void Component__Visualisation_sdl2::draw_clusterstatus_labels(uint32_t slot)
{
    if (slot < clusterCount)
        clusterStates[slot].redraw_labels(clusterTotals[slot]);
}

// Guards every use of selectedCluster as an index: it rejects both -1 and a slot at or beyond
// clusterCount.
bool Component__Visualisation_sdl2::validSlot(int32_t slot) const
{
    return slot >= 0 && uint32_t(slot) < clusterCount;
}

void Component__Visualisation_sdl2::clusterStatusPress(int x, int y)
{
    if (!validSlot(selectedCluster))
        return;
    const auto slot = uint32_t(selectedCluster);
    if (!toggleModeView(clusterStates[slot], clusterTotals[slot], x, y))
        return;
    draw_clusterstatus_labels(slot);
    calculateStats(true);
}

// Scrolls the core list by one core per motion event, in the direction given by comparing y with
// the previous event. Moving up advances the list, moving down goes back.
void Component__Visualisation_sdl2::clusterStatusMotion(int y)
{
    if (validSlot(selectedCluster)) {
        ClusterState& block = clusterStates[selectedCluster];
        // With 16 cores the first shown core still advances at 8, since 16 >= 8 + 8, and stops at
        // 9. With 7 cores or fewer the list never scrolls.
        if (y < statusPointerY && block.numCores >= block.firstShownCore + CoresToScroll) {
            ++block.firstShownCore;
            block.rebuild_core_status_gui();
        } else if (y > statusPointerY && block.firstShownCore > 0) {
            --block.firstShownCore;
            block.rebuild_core_status_gui();
        }
    }
    // Kept up to date even without a selected cluster, so that the first motion after a selection
    // compares with a recent position.
    statusPointerY = y;
}

// ---------------------------------------------------------------------------------------
// The LCD port

const VisRasterLayout* Component__Visualisation_sdl2::abstract_port__lcd__lock()
{
    // With the window off, the LCD's source is given the fallback layout instead of a region's.
    // With the window on but no LCD region in this display mode it gets null.
    if (windowOff())
        return fallbackRaster.get();
    return lcdRegion ? lcdRegion->lock() : nullptr;
}

// Unlocks under the same conditions under which lock reached the region, so the fallback layout
// needs no unlock.
void Component__Visualisation_sdl2::abstract_port__lcd__unlock()
{
    if (!windowOff() && lcdRegion)
        lcdRegion->unlock();
}

void Component__Visualisation_sdl2::abstract_port__lcd__update(int x, int y, uint32_t w, uint32_t h)
{
    if (windowOff())
        return;
    // The layout port is optional, and it is told of the rectangle even when the display mode has
    // no LCD region.
    if (!lcd_layout.setLayoutInfo.empty())
        lcd_layout.setLayoutInfo(x, y, w, h);
    if (lcdRegion)
        lcdRegion->update(x, y, w, h);
}

// Only records the wish: the window keeps its layout until reconfigureWindow runs. If several
// sizes arrive before that, the last one counts. The requested depth is ignored, as the window
// always uses WindowDepth.
void Component__Visualisation_sdl2::abstract_port__lcd__setPreferredLayout(uint32_t width, uint32_t height,
                                                                          uint32_t /*depth*/)
{
    // A request for the present size, such as 800 by 600 at the start, ends here and so causes no
    // rebuild of the panels.
    if (windowOff() || (width == lcdRect.width && height == lcdRect.height))
        return;
    lcdRect.width = width;
    lcdRect.height = height;
    reconfigurePending = true;
}

}  // namespace IoT_Halvane_2400_NMS
