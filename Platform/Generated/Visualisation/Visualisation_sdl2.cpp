#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

#include <string>
#include <utility>

#include "Components/Visualisation/GUIPoll.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Visualisation/VisEventRecorder.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum WindowChild : std::size_t
{
    WindowIdler,
    WindowTimer,
    WindowRecorder,
};

using VisWindow = Component__Visualisation_sdl2;

constexpr const char* WindowDescription = "Display window for Nembra using sdl2 Visualisation library.";

template <std::size_t Cluster>
std::string readClusterName(const GeneratedComponentBase& component)
{
    return static_cast<const VisWindow&>(component).cluster_name[Cluster];
}

template <std::size_t Cluster>
void writeClusterName(GeneratedComponentBase& component, const std::string& name)
{
    static_cast<VisWindow&>(component).cluster_name[Cluster] = name;
}

template <std::size_t Cluster>
constexpr GeneratedParameter clusterName(uint32_t id, const char* name, const char* description)
{
    return {textParameter(id, name, description, ""),
            {nullptr, nullptr, &readClusterName<Cluster>, &writeClusterName<Cluster>}};
}

// Clusters 1 to 15 have the ids after the window title's.
#define HALVANE_CLUSTER_NAME(N) clusterName<N>(0x100000c7 + N, "cluster" #N "_name", "Cluster" #N " name")

constexpr ParameterRecord IdlerEntries[] = {
    intParameter(0x100000d9, "delay_ms",
                 "Determines the period, in milliseconds of real time, between gui_callback() calls.", FullRangeMin,
                 FullRangeMax, 50, "50"),
    boolParameter(0x900000da, "has_gui", "Set to false if GUI is disabled.", true, "true"),
};

template <std::size_t... Cluster>
void bindCoreFrequencies(VisWindow& window, std::index_sequence<Cluster...>)
{
    for (uint32_t core = 0; core < VisWindow::MaxCores; ++core)
        (window.core_freq[Cluster][core].setValue.bind_vector_behaviour(
             core, &window, &VisWindow::abstract_port__core_freq__setValue<Cluster>),
         ...);
}

}  // namespace

using ParameterFilter_idler_of_GUIPoll_to_Visualisation_sdl2 = TableParameterFilter<IdlerEntries>;

const GeneratedDescription& Component__Visualisation_sdl2::describe()
{
    using C = Component__Visualisation_sdl2;
    static const PropertyTable properties = makePropertyTable(
        {"Visualisation_sdl2", "Peripheral", WindowDescription, "unreleased", "../Docs/HLV0834_Visualisation_RM.pdf"});
    static const GeneratedParameter parameters[] = {
        parameter<&C::trap_key>(intParameter(0x100000c5, "trap_key",
                                             "Trap key that works with left Ctrl to toggle mouse display.",
                                             FullRangeMin, FullRangeMax, 74, "74")),
        parameter<&C::rate_limit_enable>(
            boolParameter(0x100000c6, "rate_limit-enable", "Rate limit simulation.", false, "false")),
        parameter<&C::disable_visualisation>(
            boolParameter(0x10000001, "disable_visualisation", "Enable/disable visualisation", false, "false")),
        parameter<&C::window_title>(textParameter(0x100000c7, "window_title",
                                                  "Window title(%cpu% will be replaced by css_spec)",
                                                  "Kelvane - %cpu%")),
        parameter<&C::css_spec>(
            textParameter(0x10000003, "css_spec", "Platform specification displayed in window title", "Dulmoth mid")),
        clusterName<0>(0x10000002, "cluster0_name", "Cluster0 name"),
        HALVANE_CLUSTER_NAME(1), HALVANE_CLUSTER_NAME(2), HALVANE_CLUSTER_NAME(3), HALVANE_CLUSTER_NAME(4),
        HALVANE_CLUSTER_NAME(5), HALVANE_CLUSTER_NAME(6), HALVANE_CLUSTER_NAME(7), HALVANE_CLUSTER_NAME(8),
        HALVANE_CLUSTER_NAME(9), HALVANE_CLUSTER_NAME(10), HALVANE_CLUSTER_NAME(11), HALVANE_CLUSTER_NAME(12),
        HALVANE_CLUSTER_NAME(13), HALVANE_CLUSTER_NAME(14), HALVANE_CLUSTER_NAME(15),
        parameter<&C::display_poreset_button>(boolParameter(0x10000005, "display_poreset_button",
                                                            "Display power-on reset button", false, "false")),
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&C::scp_name>(textParameter(0x10000009, "scp_name", "SCP name", "SCP: Pellix-M9")),
        parameter<&C::mcp_name>(textParameter(0x10000006, "mcp_name", "MCP name", "MCP: Pellix-M9")),
        parameter<&C::num_cps>(intParameter(0x10000007, "num_cps", "Number of Control Processors", FullRangeMin,
                                            FullRangeMax, 1, "0x1")),
        parameter<&C::display_object>(intParameter(0x10000004, "display_object",
                                                   "Display objects: LCD only (1), status only (2), or both (0)", 0,
                                                   2, 0, "0")),
        parameter<&C::platform_name>(
            textParameter(0x100000d7, "platform_name", "Platform Name", "Application Processors")),
        parameter<&C::per_core_clock>(
            boolParameter(0x10000008, "per_core_clock", "Per-core clock connection", false, "false")),
        parameter<&C::is_heterogeneous_cluster>(
            boolParameter(0x100000d8, "is_heterogeneous_cluster", "Is Heterogeneous cluster", false, "false")),
    };
    static const GeneratedChild children[] = {
        {"idler", GUIPoll_GetFactory, makeFilter<ParameterFilter_idler_of_GUIPoll_to_Visualisation_sdl2>,
         fixedBy<&C::fixIdler>()},
        {"timer", fab::ClockTimer_GetFactory},
        {"recorder", VisEventRecorder_GetFactory},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

#undef HALVANE_CLUSTER_NAME

Component__Visualisation_sdl2::Component__Visualisation_sdl2(const char* name, fab::SimulationContext* context,
                                                             const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    bindHandlers();
}

void Component__Visualisation_sdl2::fixIdler(fab::Params& childParams) const
{
    // The window decides whether there is a GUI to poll, whatever was given for the idler.
    fab::Params::ParamRef(childParams, "has_gui") = !disable_visualisation;
}

GUIPoll* Component__Visualisation_sdl2::idler() const
{
    return dynamic_cast<GUIPoll*>(child(WindowIdler));
}

Component__VisEventRecorder* Component__Visualisation_sdl2::recorder() const
{
    return dynamic_cast<Component__VisEventRecorder*>(child(WindowRecorder));
}

void Component__Visualisation_sdl2::bindHandlers()
{
    using C = Component__Visualisation_sdl2;
    using fab::memberBinding;
    timer_callback_handler.signal.addBinding(memberBinding(this, &C::abstract_port__timer_callback_handler__signal));
    gui_callback.gui_callback.addBinding(memberBinding(this, &C::abstract_port__gui_callback__gui_callback));
    lcd.lock.addBinding(memberBinding(this, &C::abstract_port__lcd__lock));
    lcd.unlock.addBinding(memberBinding(this, &C::abstract_port__lcd__unlock));
    lcd.update.addBinding(memberBinding(this, &C::abstract_port__lcd__update));
    lcd.setPreferredLayout.addBinding(memberBinding(this, &C::abstract_port__lcd__setPreferredLayout));
    for (uint32_t cluster = 0; cluster < MaxClusters; ++cluster)
        cluster_freq[cluster].setValue.bind_vector_behaviour(cluster, this, &C::abstract_port__cluster_freq__setValue);
    scp_freq.setValue.addBinding(memberBinding(this, &C::abstract_port__scp_freq__setValue));
    mcp_freq.setValue.addBinding(memberBinding(this, &C::abstract_port__mcp_freq__setValue));
    for (uint32_t sensor = 0; sensor < MaxClusters; ++sensor)
        sys_temperature[sensor].setValue.bind_vector_behaviour(sensor, this,
                                                                &C::abstract_port__sys_temperature__setValue);
    bindCoreFrequencies(*this, std::make_index_sequence<MaxClusters>());
    recorderControl.processEvents.addBinding(memberBinding(this, &C::abstract_port__recorderControl__processEvents));
}

void Component__Visualisation_sdl2::add_abstractports__()
{
    publishMasterPort("lcd_layout", lcd_layout);
    publishSlavePort("lcd", lcd);
    publishSlavePort("clock_50Hz", clock_50Hz);
    publishMasterPort("touch_screen", touch_screen);
    for (unsigned cluster = 0; cluster < MaxClusters; ++cluster)
        for (unsigned core = 0; core < MaxCores; ++core)
            publishSlavePortIndex("cluster" + std::to_string(cluster) + "_ticks", cluster_ticks[cluster][core], core);
    publishSlavePort("scp_ticks", scp_ticks);
    publishSlavePort("mcp_ticks", mcp_ticks);
    publishMasterPort("poreset", poreset);
    publishMasterPort("keyboard", keyboard);
    publishMasterPort("mouse", mouse);
    for (unsigned cluster = 0; cluster < MaxClusters; ++cluster)
        publishSlavePortIndex("cluster_freq", cluster_freq[cluster], cluster);
    publishSlavePort("scp_freq", scp_freq);
    publishSlavePort("mcp_freq", mcp_freq);
    for (unsigned sensor = 0; sensor < MaxClusters; ++sensor)
        publishSlavePortIndex("sys_temperature", sys_temperature[sensor], sensor);
    for (unsigned cluster = 0; cluster < MaxClusters; ++cluster)
        for (unsigned core = 0; core < MaxCores; ++core)
            publishSlavePortIndex("c" + std::to_string(cluster) + "_core_freq", core_freq[cluster][core], core);
}

void Component__Visualisation_sdl2::wire_connectionmap__()
{
    childPort(WindowIdler, "gui_callback") >> gui_callback;
    clock_50Hz >> childPort(WindowTimer, "clk_in");
    childPort(WindowTimer, "timer_callback") >> timer_callback_handler;
    recorderControl >> childPort(WindowRecorder, "control");
    cluster_ticks[0][0] >> childPort(WindowRecorder, "ticks");
    timerControl >> childPort(WindowTimer, "timer_control");
}

}  // namespace IoT_Halvane_2400_NMS
