#pragma once

// Component__Visualisation_sdl2: the platform's display window in component form. It
// shows the run state, instruction counts, clock frequencies and temperatures of up to
// sixteen clusters of up to sixteen cores and of two control processors, optionally an
// LCD raster, passes keyboard and mouse input on, and offers a power-on reset button.
//
// This is its shell: the 30 parameters, the ports with the behaviours bound to them, the
// three children (the GUI poll "idler", the clock timer "timer" and the event recorder
// "recorder") with the values fixed for them, their connections, the debug tables and
// the factory. The window's behaviour is split by concern: the lifecycle, input and
// timer in Visualisation_sdl2Window.cpp, the regions and panels in
// Visualisation_sdl2Panels.cpp, the statistics in Visualisation_sdl2Statistics.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Components/Visualisation/Visualisation.h"

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/GUIPollCallback_63.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/KeyboardStatus_63.h"
#include "Platform/Generated/Protocols/LCDLayoutInfo_63.h"
#include "Platform/Generated/Protocols/LCD_63.h"
#include "Platform/Generated/Protocols/MouseStatus_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"
#include "Platform/Generated/Protocols/ValueState_63.h"
#include "Platform/Generated/Protocols/VisEventRecorderProtocol_63.h"
#include "Platform/Generated/Visualisation/VisClusterState.h"

class CTreeView;
class Cbutton;
class Clabel;
class Cseparateline;
class GUIPoll;

namespace IoT_Halvane_2400_NMS {

class Component__VisEventRecorder;

class Component__Visualisation_sdl2
    : public GeneratedComponent<Component__Visualisation_sdl2, Component__Visualisation_sdl2_VESK>
{
public:
    static constexpr unsigned MaxClusters = 16;
    static constexpr unsigned MaxCores = 16;

    // What the window reaches of the host: the window itself, the wall clock in 32-bit
    // milliseconds and the sleep of the rate limiter. Tests put their own in place.
    struct HostServices
    {
        std::function<Visualisation*(const char* cpuName, const char* titleTemplate)> createWindow;
        std::function<uint32_t()> msTime;
        std::function<void(uint32_t ms)> sleepMs;
    };
    static HostServices hostDefaults();

    Component__Visualisation_sdl2(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__Visualisation_sdl2() override;
    static const GeneratedDescription& describe();

    // For tests, before init: the services used instead of the host's.
    void useHostServices(HostServices services) { host = std::move(services); }

    GUIPoll* idler() const;
    // Null when the child built under that name is not a recorder.
    Component__VisEventRecorder* recorder() const;

    void init() override;
    void reset(int level) override;
    void terminate() override;

    // The key steps of the message loop for one key, for a caller outside the loop.
    void handleKeyDown(ATKeyCode key);
    void handleKeyUp(ATKeyCode key);

    // The window's handlers.
    uint32_t abstract_port__timer_callback_handler__signal();
    void abstract_port__gui_callback__gui_callback();
    const VisRasterLayout* abstract_port__lcd__lock();
    void abstract_port__lcd__unlock();
    void abstract_port__lcd__update(int x, int y, uint32_t w, uint32_t h);
    void abstract_port__lcd__setPreferredLayout(uint32_t width, uint32_t height, uint32_t depth);
    void abstract_port__cluster_freq__setValue(uint32_t cluster, uint32_t hz);
    void abstract_port__scp_freq__setValue(uint32_t hz);
    void abstract_port__mcp_freq__setValue(uint32_t hz);
    void abstract_port__sys_temperature__setValue(uint32_t sensor, uint32_t value);
    // abstract_port__c<Cluster>_core_freq__setValue
    template <unsigned Cluster>
    void abstract_port__core_freq__setValue(uint32_t core, uint32_t hz)
    {
        set_core_freq(Cluster, core, hz);
    }
    void abstract_port__recorderControl__processEvents();

    // Parameters.
    uint32_t trap_key = 74;
    bool rate_limit_enable = false;
    bool disable_visualisation = false;
    std::string window_title;
    std::string css_spec;
    std::string cluster_name[MaxClusters];
    bool display_poreset_button = false;
    uint32_t diagnostics = 0;
    std::string scp_name;
    std::string mcp_name;
    uint32_t num_cps = 1;
    uint32_t display_object = 0;
    std::string platform_name;
    bool per_core_clock = false;
    bool is_heterogeneous_cluster = false;

    // External ports.
    LCDLayoutInfo_63 lcd_layout;
    LCD_63 lcd;
    ClockSignal_63 clock_50Hz;
    MouseStatus_63 touch_screen;
    InstructionCount_63 cluster_ticks[MaxClusters][MaxCores];  // "cluster<N>_ticks"
    InstructionCount_63 scp_ticks;
    InstructionCount_63 mcp_ticks;
    Signal_63 poreset;
    KeyboardStatus_63 keyboard;
    MouseStatus_63 mouse;
    ValueState_63 cluster_freq[MaxClusters];
    ValueState_63 scp_freq;
    ValueState_63 mcp_freq;
    ValueState_63 sys_temperature[MaxClusters];
    ValueState_63 core_freq[MaxClusters][MaxCores];  // "c<N>_core_freq"

    // Internal ports, linked to the children.
    TimerCallback_63 timer_callback_handler;
    GUIPollCallback_63 gui_callback;
    VisEventRecorderProtocol_63 recorderControl;
    TimerControl_63 timerControl;

    // The values fixed for the idler.
    void fixIdler(fab::Params& childParams) const;

    // The status blocks: the control processors and the cluster slots.
    const ClusterState& scpStatus() const { return scpState; }
    const ClusterState& mcpStatus() const { return mcpState; }
    const ClusterState& clusterStatus(unsigned slot) const { return clusterStates[slot]; }

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    // A window rectangle.
    struct Rect
    {
        int32_t x = 0;
        int32_t y = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    // The window's colour depth, as configured.
    static constexpr uint32_t WindowDepth = 24;
    // The statistics are refreshed at most on every fourth GUI callback.
    static constexpr uint32_t StatsEveryNthCallback = 4;

    void bindHandlers();

    // Lifecycle, input and timer (Visualisation_sdl2Window.cpp).
    uint32_t get_msTime() const { return host.msTime(); }
    bool windowOff() const { return visFailed || disable_visualisation; }
    bool showsStatus() const;
    bool showsLcd() const;
    void initClusterModel();
    void initControlProcessors();
    bool init_visualisation();
    void init_visgeneral();
    void restartTimes();
    void processMessages(bool fromRecorder);
    bool takeEvent(bool fromRecorder, VisEvent& event);
    void dispatch(const VisEvent& event);
    void handleLcdMouse(const VisEvent& event);
    void toggleMouse();
    void emit_mouse_move(const VisEvent& event);
    void requestQuit();
    void delete_gui_elements();

    // Regions and panels (Visualisation_sdl2Panels.cpp).
    void init_disp_regions();
    void create_disp_regions();
    std::unique_ptr<VisRenderRegion> createRegion(const Rect& rect, const char* name);
    void setupWindowDimensionsFromComponentDimensions();
    void set_disp_region_locations();
    void reconfigureWindow();
    void build_region_csstreeview();
    void build_region_generalpanel();
    void build_region_clusterstatus();
    void clear_rendercsstreeview();
    void clear_renderclusterstatus();
    void reset_rendergeneralpanel();
    void reset_renderclusterstatus();
    void delete_status_regions();
    void draw_generalpanel_buttons();
    void draw_generalpanel_labels();
    void draw_clusterstatus_labels(uint32_t slot);
    // The selected cluster's labels and values, when a cluster is selected.
    void draw_selected_clusterstatus();
    std::string treeClusterText(uint32_t slot) const;
    std::string treeCoreText(uint32_t slot, uint32_t core) const;
    void generalPanelPress(int x, int y);
    void generalPanelRelease(int x, int y);
    bool toggleModeView(const ClusterState& block, bool& totals, int x, int y);
    void treeViewPress(int x, int y);
    void treeViewMotion(int y);
    void treeViewRelease(int x, int y);
    void treeViewSelect(const Clabel* label);
    void clusterStatusPress(int x, int y);
    void clusterStatusMotion(int y);
    bool validSlot(int32_t slot) const;

    // Statistics (Visualisation_sdl2Statistics.cpp).
    void init_icons();
    void releaseIcons();
    void calculateStats(bool force);
    void updateStats(bool force);
    bool readCluster(uint32_t slot, uint32_t periodMs);
    bool readControlProcessor(InstructionCount_63& ticks, ClusterState& block, uint32_t periodMs);
    void draw_generalpanel(uint32_t now);
    void draw_clusterstatus(uint32_t slot);
    void set_core_freq(uint32_t cluster, uint32_t core, uint32_t hz);

    HostServices host = hostDefaults();

    // Window state.
    std::unique_ptr<Visualisation> vis;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    bool visFailed = false;
    bool reconfigurePending = false;
    bool leftCtrlDown = false;
    bool mouseLocked = false;
    int32_t lastPointerX = 0;
    int32_t lastPointerY = 0;
    std::unique_ptr<VisRasterLayout> fallbackRaster;

    // Cluster model.
    std::string clusterNames[MaxClusters];
    std::vector<uint32_t> clusterCores;
    uint32_t clusterCount = 0;

    // Time accounting and rate limiting.
    uint32_t realMsAccum = 0;
    uint32_t simMsAccum = 0;
    uint32_t lastTimerMs = 0;
    int32_t rateCredit = 0;
    bool rateLimitOn = false;
    uint32_t callbacksSinceStats = 0;

    // Statistics.
    float perfIndex = 0;
    uint32_t totalTimeOriginMs = 0;
    uint32_t lastStatsMs = 0;
    bool iconsMade = false;
    std::unique_ptr<UIIcon> stateIcons[RunStateIconCount];
    UIIcon* iconTable[RunStateIconCount] = {};

    // Destroyed in reverse order: the blocks, whose widgets the regions' deletion at
    // terminate has already dropped, before the icons, all before the window.
    ClusterState scpState;
    ClusterState mcpState;
    ClusterState clusterStates[MaxClusters];

    // Regions.
    std::unique_ptr<VisRenderRegion> treeRegion;
    std::unique_ptr<VisRenderRegion> panelRegion;
    std::unique_ptr<VisRenderRegion> statusRegion;
    std::unique_ptr<VisRenderRegion> lcdRegion;
    Rect treeRect;
    Rect panelRect;
    Rect statusRect;
    Rect lcdRect;

    // Tree view.
    std::unique_ptr<CTreeView> treeView;
    Clabel* treeRoot = nullptr;
    Clabel* clusterLabels[MaxClusters] = {};
    Clabel* coreLabels[MaxClusters][MaxCores] = {};
    int32_t selectedCluster = -1;
    int32_t treePressY = 0;
    int32_t statusPointerY = 0;

    // Dividers and the general panel's widgets.
    std::unique_ptr<Cseparateline> treeSeparator;
    std::unique_ptr<Cseparateline> panelSeparator;
    std::unique_ptr<Cseparateline> statusTopSeparator;
    std::unique_ptr<Cseparateline> statusRightSeparator;
    std::unique_ptr<Clabel> rateLabel;
    std::unique_ptr<Cbutton> rateButton;
    std::unique_ptr<Clabel> resetLabel;
    std::unique_ptr<Cbutton> resetButton;
    std::unique_ptr<Clabel> mouseLabel;
    std::unique_ptr<Clabel> mouseHintLabel;
    std::unique_ptr<Clabel> timeLabel;
    std::unique_ptr<Clabel> timeValueLabel;
    std::unique_ptr<Clabel> tempLabel;
    std::unique_ptr<Clabel> tempValueLabel;

    // General state.
    bool poresetPressed = false;
    bool showTotalTime = true;
    bool scpTotals = true;
    bool mcpTotals = true;
    bool clusterTotals[MaxClusters] = {};
    uint32_t temperatures[MaxClusters] = {};
};
HALVANE_GENERATED_FACTORY(Visualisation_sdl2)

}  // namespace IoT_Halvane_2400_NMS
