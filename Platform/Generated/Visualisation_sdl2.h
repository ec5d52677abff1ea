#pragma once

// Component__Visualisation_sdl2: the platform's display window in component form. It
// shows the run state, instruction counts, clock frequencies and temperatures of up to
// sixteen clusters of up to sixteen cores and of two control processors, optionally an
// LCD raster, passes keyboard and mouse input on, and offers a power-on reset button.
//
// This is its shell: the 30 parameters, the ports with the behaviours bound to them, the
// three children (the GUI poll "idler", the clock timer "timer" and the event recorder
// "recorder") with the values fixed for them, their connections, the debug tables and
// the factory. The window's own behaviour is reached through the handlers below.

#include <cstdint>
#include <string>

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

class GUIPoll;

namespace IoT_Halvane_2400_NMS {

class Component__VisEventRecorder;

class Component__Visualisation_sdl2
    : public GeneratedComponent<Component__Visualisation_sdl2, Component__Visualisation_sdl2_VESK>
{
public:
    static constexpr unsigned MaxClusters = 16;
    static constexpr unsigned MaxCores = 16;

    Component__Visualisation_sdl2(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    GUIPoll* idler() const;
    // Null when the child built under that name is not a recorder.
    Component__VisEventRecorder* recorder() const;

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
    void abstract_port__core_freq__setValue(uint32_t core, uint32_t hz);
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

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void bindHandlers();
};
HALVANE_GENERATED_FACTORY(Visualisation_sdl2)

}  // namespace IoT_Halvane_2400_NMS
