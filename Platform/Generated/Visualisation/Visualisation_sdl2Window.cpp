// The display window's lifecycle, its message loop with the keyboard, mouse and grab
// rules, and the timer that accounts real time against simulated time and limits the rate.

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Components/Visualisation/TreeView.h"
#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr ATKeyCode LeftControlKey = ATKeyCode(48);
// The timer calls back every 5 ticks of the 50 Hz clock: 100 ms of simulated time.
constexpr uint32_t TimerTicks = 5;
constexpr uint32_t SimulatedMsPerTimerCall = 100;
// Simulated time may run ahead of real time by at most this much credit, and fall
// behind by at most one second; a longer real gap counts as one second.
constexpr int32_t MostCreditMs = 500;
constexpr int32_t LeastCreditMs = -1000;
constexpr uint32_t LongestCountedGapMs = 1000;
// A relative mouse move is sent in steps of at most this much in each axis.
constexpr int32_t LargestMouseStep = 100;

// The regions of each `display_object`: the tree view, general panel and
// cluster status together, and the LCD.
struct DisplayMode
{
    bool statusRegions;
    bool lcdRegion;
};
constexpr DisplayMode DisplayModes[] = {
    {true, true},   // 0: both
    {false, true},  // 1: LCD only
    {true, false},  // 2: status only
};

// A debugger's write is not clamped as the constructor's read is: a mode above 2 is 2.
const DisplayMode& displayMode(uint32_t displayObject)
{
    return DisplayModes[std::min<std::size_t>(displayObject, std::size(DisplayModes) - 1)];
}

// The time of day in milliseconds, cut to 32 bits; 0 when it cannot be read.
uint32_t wallClockMs()
{
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_usec) / 1000);
}

void sleepSimulationThread(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int32_t mouseStep(int32_t remaining)
{
    return std::clamp(remaining, -LargestMouseStep, LargestMouseStep);
}

}  // namespace

Component__Visualisation_sdl2::HostServices Component__Visualisation_sdl2::hostDefaults()
{
    return {createVisualisation, wallClockMs, sleepSimulationThread};
}

Component__Visualisation_sdl2::~Component__Visualisation_sdl2() = default;

bool Component__Visualisation_sdl2::showsStatus() const
{
    return displayMode(display_object).statusRegions;
}

bool Component__Visualisation_sdl2::showsLcd() const
{
    return displayMode(display_object).lcdRegion;
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__Visualisation_sdl2::init()
{
    GeneratedComponentBase::init();
    initClusterModel();
    initControlProcessors();
    visFailed = false;
    if (!init_visualisation())
        return;
    init_disp_regions();
    init_visgeneral();
    vis->configureWindow(windowWidth, windowHeight, WindowDepth);
    create_disp_regions();
    reconfigureWindow();
}

void Component__Visualisation_sdl2::initClusterModel()
{
    clusterCores.clear();
    clusterCount = 0;
    for (uint32_t cluster = 0; cluster < MaxClusters; ++cluster) {
        clusterNames[cluster] = cluster_name[cluster].empty() ? cluster_name[0] : cluster_name[cluster];
        uint32_t cores = 0;
        for (uint32_t core = 0; core < MaxCores; ++core)
            cores += cluster_ticks[cluster][core].getValue.empty() ? 0 : 1;
        clusterCores.push_back(cores);
        if (cores == 0)
            continue;
        ClusterState& block = clusterStates[cluster];
        block.init(cluster, cores, clusterNames[cluster].c_str(), diagnostics, is_heterogeneous_cluster);
        if (!cluster_freq[cluster].getValue.empty())
            block.freqHz = cluster_freq[cluster].getValue();
        if (per_core_clock)
            block.perCoreClock = true;
        ++clusterCount;
    }
}

void Component__Visualisation_sdl2::initControlProcessors()
{
    releaseIcons();
    scpState.init(0, 1, scp_name.c_str(), diagnostics, true);
    if (!scp_freq.getValue.empty())
        scpState.freqHz = scp_freq.getValue();
    if (num_cps <= 1)
        return;
    mcpState.init(0, 1, mcp_name.c_str(), diagnostics, true);
    if (!mcp_freq.getValue.empty())
        mcpState.freqHz = mcp_freq.getValue();
}

bool Component__Visualisation_sdl2::init_visualisation()
{
    if (disable_visualisation) {
        fallbackRaster = std::make_unique<VisRasterLayout>();
        return false;
    }
    vis.reset(host.createWindow(css_spec.c_str(), window_title.c_str()));
    if (vis->isRunning())
        return true;
    message(WarningSeverity,
            "%s:: Visualisation setup failed - the model will run with the Visualisation window disabled\n",
            getInstancePath().c_str());
    visFailed = true;
    fallbackRaster = std::make_unique<VisRasterLayout>();
    return false;
}

void Component__Visualisation_sdl2::init_visgeneral()
{
    leftCtrlDown = false;
    mouseLocked = false;
    restartTimes();
    rateLimitOn = rate_limit_enable;
    poresetPressed = false;
    std::fill(std::begin(clusterTotals), std::end(clusterTotals), true);
    scpTotals = true;
    mcpTotals = true;
    showTotalTime = true;
    iconsMade = false;
    std::fill(std::begin(temperatures), std::end(temperatures), 0);
}

// The statistics and the rate limiter start from now.
void Component__Visualisation_sdl2::restartTimes()
{
    const uint32_t now = get_msTime();
    totalTimeOriginMs = now;
    lastStatsMs = now;
    realMsAccum = 0;
    simMsAccum = 0;
    perfIndex = 0;
    lastTimerMs = now;
    rateCredit = 0;
    callbacksSinceStats = 0;
}

void Component__Visualisation_sdl2::reset(int level)
{
    GeneratedComponentBase::reset(level);
    if (windowOff())
        return;
    if (showsStatus()) {
        reset_rendergeneralpanel();
        reset_renderclusterstatus();
    }
    timerControl.cancel();
    timerControl.set(TimerTicks);
    restartTimes();
    lastPointerX = 0;
    lastPointerY = 0;
}

void Component__Visualisation_sdl2::terminate()
{
    if (windowOff()) {
        fallbackRaster.reset();
        vis.reset();
    } else {
        delete_gui_elements();
    }
    GeneratedComponentBase::terminate();
}

void Component__Visualisation_sdl2::delete_gui_elements()
{
    if (showsStatus())
        delete_status_regions();
    lcdRegion.reset();
    releaseIcons();
    vis.reset();
}

// ---------------------------------------------------------------------------------------
// Message loop

void Component__Visualisation_sdl2::abstract_port__gui_callback__gui_callback()
{
    if (windowOff())
        return;
    processMessages(false);
    if (!showsStatus())
        return;
    if (++callbacksSinceStats >= StatsEveryNthCallback)
        updateStats(false);
}

void Component__Visualisation_sdl2::abstract_port__recorderControl__processEvents()
{
    processMessages(true);
}

void Component__Visualisation_sdl2::processMessages(bool fromRecorder)
{
    if (reconfigurePending)
        reconfigureWindow();
    VisEvent event{};
    while (takeEvent(fromRecorder, event)) {
        recorderControl.putEvent(&event);
        dispatch(event);
    }
}

bool Component__Visualisation_sdl2::takeEvent(bool fromRecorder, VisEvent& event)
{
    event = VisEvent{};
    return fromRecorder ? recorderControl.getEvent(&event) : vis->poll(&event);
}

void Component__Visualisation_sdl2::dispatch(const VisEvent& event)
{
    switch (event.type) {
    // Without the LCD (status only) no key is passed on.
    case VisEvent::KEYDOWN:
        if (showsLcd())
            handleKeyDown(ATKeyCode(event.keyCode));
        return;
    case VisEvent::KEYUP:
        if (showsLcd())
            handleKeyUp(ATKeyCode(event.keyCode));
        return;
    case VisEvent::QUIT:
        requestQuit();
        return;
    case VisEvent::MOUSEBUTTONDOWN:
    case VisEvent::MOUSEBUTTONUP:
    case VisEvent::MOUSEMOTION:
        break;
    default:
        return;
    }
    // A recorded event may name no region (or one unknown here): it reaches none, also
    // not a region that this display mode left out.
    const VisRegion* region = event.region;
    if (!region)
        return;
    const bool press = event.type == VisEvent::MOUSEBUTTONDOWN;
    const bool release = event.type == VisEvent::MOUSEBUTTONUP;
    if (region == lcdRegion.get()) {
        handleLcdMouse(event);
    } else if (region == panelRegion.get()) {
        if (press)
            generalPanelPress(event.x, event.y);
        else if (release)
            generalPanelRelease(event.x, event.y);
    } else if (region == treeRegion.get()) {
        if (press)
            treeViewPress(event.x, event.y);
        else if (release)
            treeViewRelease(event.x, event.y);
        else
            treeViewMotion(event.y);
    } else if (region == statusRegion.get()) {
        if (press)
            clusterStatusPress(event.x, event.y);
        else if (!release)
            clusterStatusMotion(event.y);
    }
}

void Component__Visualisation_sdl2::handleKeyDown(ATKeyCode key)
{
    keyboard.keyDown(key);
    if (key == LeftControlKey) {
        leftCtrlDown = true;
        if (trap_key == uint32_t(LeftControlKey))
            toggleMouse();
    } else if (uint32_t(key) == trap_key && leftCtrlDown) {
        toggleMouse();
    }
}

void Component__Visualisation_sdl2::handleKeyUp(ATKeyCode key)
{
    keyboard.keyUp(key);
    if (key == LeftControlKey)
        leftCtrlDown = false;
}

void Component__Visualisation_sdl2::requestQuit()
{
    if (!controlPort.quit.empty())
        controlPort.quit();
}

// ---------------------------------------------------------------------------------------
// The LCD region's pointer

void Component__Visualisation_sdl2::handleLcdMouse(const VisEvent& event)
{
    emit_mouse_move(event);
    if (event.type == VisEvent::MOUSEMOTION)
        return;
    const bool down = event.type == VisEvent::MOUSEBUTTONDOWN;
    const auto button = static_cast<uint8_t>(event.button);
    if (!mouse.mouseButton.empty())
        mouse.mouseButton(button, down);
    if (!touch_screen.mouseButton.empty())
        touch_screen.mouseButton(button, down);
}

void Component__Visualisation_sdl2::emit_mouse_move(const VisEvent& event)
{
    int32_t dx = event.x - lastPointerX;
    int32_t dy = event.y - lastPointerY;
    lastPointerX = event.x;
    lastPointerY = event.y;
    if (!mouse.mouseMove.empty()) {
        while (dx != 0 || dy != 0) {
            const int32_t sx = mouseStep(dx);
            const int32_t sy = mouseStep(dy);
            mouse.mouseMove(sx, sy);
            dx -= sx;
            dy -= sy;
        }
    }
    if (!touch_screen.mouseMove.empty())
        touch_screen.mouseMove(event.x, event.y);
}

void Component__Visualisation_sdl2::toggleMouse()
{
    // Keys played back into a window that is off have no pointer to grab.
    if (windowOff())
        return;
    mouseLocked = !mouseLocked;
    if (mouseLocked)
        vis->lockMouse(lcdRegion.get());
    else
        vis->unlockMouse();
    if (showsStatus() && showsLcd())
        draw_generalpanel_labels();
}

// ---------------------------------------------------------------------------------------
// Timer: real time against simulated time

uint32_t Component__Visualisation_sdl2::abstract_port__timer_callback_handler__signal()
{
    const uint32_t now = get_msTime();
    const uint32_t elapsed = now - lastTimerMs;
    realMsAccum += elapsed;
    simMsAccum += SimulatedMsPerTimerCall;
    lastTimerMs = now;
    if (!rateLimitOn)
        return TimerTicks;
    const int32_t credit = rateCredit + int32_t(SimulatedMsPerTimerCall) -
                           int32_t(std::min(elapsed, LongestCountedGapMs));
    rateCredit = std::clamp(credit, LeastCreditMs, MostCreditMs);
    if (rateCredit >= 1)
        host.sleepMs(uint32_t(rateCredit));
    return TimerTicks;
}

}  // namespace IoT_Halvane_2400_NMS
