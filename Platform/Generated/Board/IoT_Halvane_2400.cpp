/*
 * Assembles the top level of a simulated board from eight child components and connects their
 * ports. Most of it is table data: describe() lists properties, parameters and children, and
 * wiring() lists the connections, which wire_connectionmap__() hands to connectRows(). The rows
 * name children by their position in TopChild, so that enumeration and the child list belong
 * together. The display window's parameters are given their values here. The one signal handled in
 * code is the power-on reset button, which enters by vis_poreset_in and leaves by vis_poreset_out
 * towards the reset gate.
 */
#include "Platform/Generated/Board/IoT_Halvane_2400.h"

#include <algorithm>

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/ExternalSystem/OrvexExternalSystem.h"
#include "Platform/Generated/ExternalSystem/OrvexExternalSystemHarness.h"
#include "Platform/Generated/Host/OrvexHost.h"
#include "Platform/Generated/SecureEnclave/OrvexSE.h"
#include "Platform/Generated/SoC/OrvexSoC.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"
#include "Platform/Generated/Common/WideOrGate.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// These are positions in the children array of describe(), in the same order: TopHost is 0 for
// "host", TopVisDashboard is 6 for "vis_dashboard". A child added or moved in one list must be
// added or moved in the other; otherwise the wiring rows address a different component, and the
// compiler does not notice.
enum TopChild : std::size_t
{
    TopHost,
    TopSecureEnclave,
    TopExtsys0,
    TopSoc,
    TopBoard,
    TopResetOrGate,
    TopVisDashboard,
    TopExtsysHarness0,
};

constexpr int TopInfoSeverity = 1;

// A diagnostics level written by the host or a debugger is clamped into its range.
template <auto Member>
void writeDiagnosticsLevel(GeneratedComponentBase& component, int64_t value)
{
    // max lifts negative values to 0, then min caps them at 4: -3 is stored as 0, 9 as 4, and 2
    // stays 2. The bounds repeat those of the diagnostics parameter in describe(), so the two have
    // to change together.
    generated_detail::MemberOf<Member>::writeInt(component, std::min<int64_t>(std::max<int64_t>(value, 0), 4));
}

// Works on a copy of the parameter and replaces only its integer write function, so the id, texts,
// range and other accessors stay as they were built.
constexpr GeneratedParameter writtenThrough(GeneratedParameter parameter,
                                            void (*write)(GeneratedComponentBase&, int64_t))
{
    parameter.access.writeInt = write;
    return parameter;
}

// The window's parameters that the top sets: hidden from publication.
constexpr ParameterRecord VisDashboardEntries[] = {
    setByParent(textParameter(0x10000002, "cluster0_name", "Cluster0 name", "")),
    setByParent(textParameter(0x10000003, "css_spec", "Platform specification displayed in window title",
                              "Dulmoth mid")),
    passedOnByParent(boolParameter(0x10000001, "disable_visualisation", "Enable/disable visualisation", false,
                                   "false")),
    setByParent(intParameter(0x10000004, "display_object",
                             "Display objects: LCD only (1), status only (2), or both (0)", 0, 2, 0, "0")),
    setByParent(boolParameter(0x10000005, "display_poreset_button", "Display power-on reset button", false, "false")),
    setByParent(textParameter(0x10000006, "mcp_name", "MCP name", "MCP: Pellix-M9")),
    setByParent(intParameter(0x10000007, "num_cps", "Number of Control Processors", FullRangeMin, FullRangeMax, 1,
                             "0x1")),
    setByParent(boolParameter(0x10000008, "per_core_clock", "Per-core clock connection", false, "false")),
    setByParent(textParameter(0x10000009, "scp_name", "SCP name", "SCP: Pellix-M9")),
};

// The reset OR gate's inputs.
constexpr int ResetButtonInput = 0;
// Each reset source has a gate input of its own, so that one source letting go does not cancel a
// reset another still requests.
constexpr int BoardWatchdogInput = 1;
constexpr int EnclaveSocResetInput = 2;

// The host's first shared interrupt lines that reach the enclave's external interrupts.
constexpr std::size_t SharedInterruptsToEnclave = 64;

}  // namespace

using ParameterFilter_vis_dashboard_of_Visualisation_sdl2_to_IoT_Halvane_2400 = TableParameterFilter<VisDashboardEntries>;

fab::ComponentFactory* IoT_Halvane_2400_GetFactory()
{
    return new IoT_Halvane_2400_ComponentFactoryClass;
}

// The tables are function statics: built on the first call, shared by the instances of this
// component, and lasting as long as the description made from them. Nothing that belongs to one
// instance can go in, which is why parameters are bound through pointers to members.
const GeneratedDescription& Component__IoT_Halvane_2400::describe()
{
    using C = Component__IoT_Halvane_2400;
    static const PropertyTable properties = makePropertyTable({"IoT_Halvane_2400", "", "", "1.0"});
    // disable_visualisation has the same id, name and default as the window's entry in
    // VisDashboardEntries, to which its value is passed on; the two entries should be kept alike.
    static const GeneratedParameter parameters[] = {
        writtenThrough(parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
                       writeDiagnosticsLevel<&C::diagnostics>),
        parameter<&C::disable_visualisation>(boolParameter(0x10000001, "disable_visualisation",
                                                           "Enable/disable visualisation", false, "false")),
    };
    // The order is that of TopChild. Only the display window comes with a parameter filter and a
    // function that sets its parameters.
    static const GeneratedChild children[] = {
        {"host", Orvex_Host_GetFactory},
        {"se", Orvex_SE_GetFactory},
        {"extsys0", Orvex_External_System_GetFactory},
        {"soc", Orvex_SoC_GetFactory},
        {"board", TOLVAR_Board_GetFactory},
        {"resetOrGate", WideOrGate_GetFactory},
        {"vis_dashboard", Visualisation_sdl2_GetFactory,
         makeFilter<ParameterFilter_vis_dashboard_of_Visualisation_sdl2_to_IoT_Halvane_2400>,
         fixedBy<&C::fixVisDashboard>()},
        {"extsys_harness0", Orvex_External_System_Harness_0_GetFactory},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

Component__IoT_Halvane_2400::Component__IoT_Halvane_2400(const char* name, fab::SimulationContext* context,
                                                         const fab::Params& params)
    : WiredComponent(name, context, params)
{
    // Bound in the constructor, so the handler is in place before the wiring connects the window's
    // button to this port.
    vis_poreset_in.setValue.addBinding(
        fab::memberBinding(this, &Component__IoT_Halvane_2400::abstract_port__vis_poreset_in__setValue));
}

// Gives a value to each of the nine entries of VisDashboardEntries, found by name, so the strings
// here must match that table. Only disable_visualisation comes from a parameter of this component;
// the others are constants that take the place of the window's defaults, as when num_cps goes from
// 1 to 2.
void Component__IoT_Halvane_2400::fixVisDashboard(fab::Params& childParams) const
{
    using Value = fab::Params::ParamRef;
    Value(childParams, "disable_visualisation") = disable_visualisation;
    Value(childParams, "css_spec") = "Halvane-2400";
    // The two are the secure enclave, shown under the window's scp name and ports, and the
    // external system, shown under the mcp ones; the frequency and tick rows of wiring() follow
    // the same assignment.
    Value(childParams, "num_cps") = 2;
    Value(childParams, "scp_name") = "Sec Enc: Pellix-M2+";
    Value(childParams, "mcp_name") = "Ext Sys: Pellix-M6";
    Value(childParams, "cluster0_name") = "Host: Pellix-A48";
    // The window's default is false, and the button is what drives vis_poreset_in.
    Value(childParams, "display_poreset_button") = true;
    // Goes with the four c0_core_freq rows of wiring(), which feed a clock to each core's input.
    Value(childParams, "per_core_clock") = true;
    Value(childParams, "display_object") = 0;
}

Component__Visualisation_sdl2* Component__IoT_Halvane_2400::visDashboard() const
{
    // Position and type must both fit the "vis_dashboard" entry of describe(), whose factory
    // creates the child.
    return childAs<Component__Visualisation_sdl2>(TopVisDashboard);
}

// A row leads from its first end to its second. An end is a child's port, given by TopChild
// position and port name, or a port of this component, given by a member pointer; an index picks
// one element of a port array. A third value is the length of a run: with 64,
// ICI0_shared_interrupts 0 to 63 go to ext_interrupts 0 to 63. Port names are plain strings, so
// the compiler does not check their spelling.
Table<WiringRow> Component__IoT_Halvane_2400::wiring()
{
    using C = Component__IoT_Halvane_2400;
    // An output may feed several inputs, and an input may have several sources: the board's
    // reset_in takes both the gate and the host's systop_reset_out, which goes to no other child.
    // The external system is not on the gate; the host resets it through extsys_reset_req. Its
    // irqs 2 to 9 are used once each: 2 and 4 by the host, 6 and 8 by the enclave, and the odd
    // ones by the harness. A new interrupt needs a line outside that range.
    static const WiringRow rows[] = {
        {childEnd(TopBoard, "clk50Hz"), childEnd(TopVisDashboard, "clock_50Hz")},
        {childEnd(TopSecureEnclave, "se_freq"), childEnd(TopVisDashboard, "scp_freq")},
        {childEnd(TopHost, "cluster_freq", 0), childEnd(TopVisDashboard, "cluster_freq", 0)},
        {childEnd(TopBoard, "REFCLK"), childEnd(TopHost, "REFCLK")},
        {childEnd(TopBoard, "S32KCLK"), childEnd(TopHost, "S32KCLK")},
        {childEnd(TopBoard, "master_clock"), childEnd(TopHost, "master_clock_in")},
        {childEnd(TopBoard, "master_clock"), childEnd(TopSecureEnclave, "master_clock")},
        {childEnd(TopBoard, "REFCLK"), childEnd(TopSecureEnclave, "refclk_in")},
        {childEnd(TopBoard, "S32KCLK"), childEnd(TopSecureEnclave, "clk32k_in")},
        // The power-on reset tree: the button, the board's watchdog and the enclave's SoC
        // reset request into the gate, whose output resets board, SoC registers, host and enclave.
        {childEnd(TopVisDashboard, "poreset"), ownEnd<&C::vis_poreset_in>()},
        {ownEnd<&C::vis_poreset_out>(), childEnd(TopResetOrGate, "input", ResetButtonInput)},
        {childEnd(TopBoard, "watchdog_reset_out"), childEnd(TopResetOrGate, "input", BoardWatchdogInput)},
        {childEnd(TopSecureEnclave, "soc_reset_out"), childEnd(TopResetOrGate, "input", EnclaveSocResetInput)},
        {childEnd(TopResetOrGate, "output"), childEnd(TopBoard, "reset_in")},
        {childEnd(TopResetOrGate, "output"), childEnd(TopSoc, "soc_reset_in")},
        {childEnd(TopResetOrGate, "output"), childEnd(TopHost, "poreset")},
        {childEnd(TopResetOrGate, "output"), childEnd(TopSecureEnclave, "poreset")},
        {childEnd(TopHost, "systop_reset_out"), childEnd(TopBoard, "reset_in")},
        {childEnd(TopHost, "cluster0_ticks", 0), childEnd(TopVisDashboard, "cluster0_ticks", 0)},
        {childEnd(TopHost, "cluster0_ticks", 1), childEnd(TopVisDashboard, "cluster0_ticks", 1)},
        {childEnd(TopHost, "cluster0_ticks", 2), childEnd(TopVisDashboard, "cluster0_ticks", 2)},
        {childEnd(TopHost, "cluster0_ticks", 3), childEnd(TopVisDashboard, "cluster0_ticks", 3)},
        {childEnd(TopSecureEnclave, "ticks"), childEnd(TopVisDashboard, "scp_ticks")},
        // Every core of the host's cluster shows the cluster's one clock.
        {childEnd(TopHost, "cluster_freq", 0), childEnd(TopVisDashboard, "c0_core_freq", 0)},
        {childEnd(TopHost, "cluster_freq", 0), childEnd(TopVisDashboard, "c0_core_freq", 1)},
        {childEnd(TopHost, "cluster_freq", 0), childEnd(TopVisDashboard, "c0_core_freq", 2)},
        {childEnd(TopHost, "cluster_freq", 0), childEnd(TopVisDashboard, "c0_core_freq", 3)},
        {childEnd(TopExtsys0, "extsys_freq"), childEnd(TopVisDashboard, "mcp_freq")},
        {childEnd(TopExtsys0, "ticks"), childEnd(TopVisDashboard, "mcp_ticks")},
        {childEnd(TopVisDashboard, "keyboard"), childEnd(TopBoard, "keyboard")},
        // Between host and enclave: message-unit interrupts and the bus bridges, then the
        // bridges with the external system, which go through its harness.
        {childEnd(TopSecureEnclave, "sec2ap_mhu0_intr_rec_m"), childEnd(TopHost, "sec2ap_mhu0_intr_rec_s")},
        {childEnd(TopSecureEnclave, "sec2ap_mhu1_intr_rec_m"), childEnd(TopHost, "sec2ap_mhu1_intr_rec_s")},
        {childEnd(TopHost, "ap2sec_mhu0_intr_rec_m"), childEnd(TopSecureEnclave, "ap2sec_mhu0_intr_rec_s")},
        {childEnd(TopHost, "ap2sec_mhu1_intr_rec_m"), childEnd(TopSecureEnclave, "ap2sec_mhu1_intr_rec_s")},
        {childEnd(TopHost, "host_to_se_pvbus_m"), childEnd(TopSecureEnclave, "host_to_se_pvbus_s")},
        {childEnd(TopSecureEnclave, "se_to_host_pvbus_m"), childEnd(TopHost, "se_to_host_pvbus_s")},
        {childEnd(TopSecureEnclave, "se_to_host_access_pvbus_m"), childEnd(TopHost, "se_to_host_access_pvbus_s")},
        {childEnd(TopHost, "host_to_extsys_pvbus_m", 0), childEnd(TopExtsysHarness0, "host_to_extsys_pvbus_s")},
        {childEnd(TopExtsysHarness0, "extsys_to_host_pvbus_m"), childEnd(TopHost, "extsys_to_host_pvbus_s", 0)},
        {childEnd(TopSecureEnclave, "se_to_extsys_pvbus_m"), childEnd(TopExtsysHarness0, "se_to_extsys_pvbus_s")},
        {childEnd(TopExtsysHarness0, "extsys_to_se_pvbus_m"), childEnd(TopSecureEnclave, "extsys_to_se_pvbus_s")},
        // The host's expansion bus reaches the board through the SoC registers.
        {childEnd(TopHost, "ext_pvbus_m"), childEnd(TopSoc, "pvbus_s")},
        {childEnd(TopSoc, "pvbus_m"), childEnd(TopBoard, "pvbus_s")},
        {childEnd(TopExtsys0, "extsys_pvbus_m"), childEnd(TopExtsysHarness0, "extsys_pvbus_s")},
        // The enclave holds the host, the host the external system; the message units' resets.
        {childEnd(TopSecureEnclave, "host_cpuwait"), childEnd(TopHost, "cpuwait")},
        {childEnd(TopSecureEnclave, "host_reset_req"), childEnd(TopHost, "reset_requested")},
        {childEnd(TopHost, "extsys_cpuwait", 0), childEnd(TopExtsys0, "cpuwait")},
        {childEnd(TopHost, "extsys_reset_req", 0), childEnd(TopExtsys0, "extsys_reset_request")},
        {childEnd(TopHost, "extsys_reset_req", 0), childEnd(TopExtsysHarness0, "extsys_harness_reset")},
        {childEnd(TopSecureEnclave, "se_mhu_reset"), childEnd(TopHost, "se_mhu_reset")},
        {childEnd(TopSecureEnclave, "se_mhu_reset"), childEnd(TopExtsysHarness0, "se_mhu_reset")},
        {childEnd(TopHost, "host_mhu_reset"), childEnd(TopSecureEnclave, "host_mhu_reset")},
        {childEnd(TopHost, "host_mhu_reset"), childEnd(TopExtsysHarness0, "host_mhu_reset")},
        {childEnd(TopExtsysHarness0, "extsys_mhu_reset"), childEnd(TopSecureEnclave, "extsys_mhu_reset", 0)},
        // Tamper, the shared interrupt lines and the external system's interrupts.
        {childEnd(TopHost, "fc_tamper_interrupt"), childEnd(TopSecureEnclave, "fc_tamper_interrupt")},
        {childEnd(TopHost, "tamper_interrupt"), childEnd(TopSecureEnclave, "tamper_interrupt")},
        {childEnd(TopHost, "ICI0_shared_interrupts", 0), childEnd(TopSecureEnclave, "ext_interrupts", 0),
         SharedInterruptsToEnclave},
        {childEnd(TopHost, "ICI2_shared_interrupts", 0), childEnd(TopExtsys0, "shared_interrupts", 0),
         Component__Orvex_External_System::SharedInterrupts},
        {childEnd(TopExtsys0, "wd_reset"), childEnd(TopHost, "extsys_wd_reset", 0)},
        {childEnd(TopExtsysHarness0, "extsys_mhu0_irq_m", 0), childEnd(TopExtsys0, "irqs", 3)},
        {childEnd(TopExtsysHarness0, "extsys_mhu1_irq_m", 0), childEnd(TopExtsys0, "irqs", 5)},
        {childEnd(TopExtsysHarness0, "extsys_mhu0_irq_m", 1), childEnd(TopExtsys0, "irqs", 7)},
        {childEnd(TopExtsysHarness0, "extsys_mhu1_irq_m", 1), childEnd(TopExtsys0, "irqs", 9)},
        {childEnd(TopHost, "host_to_extsys0_mhu0_intr_rec_m"), childEnd(TopExtsys0, "irqs", 2)},
        {childEnd(TopHost, "host_to_extsys0_mhu1_intr_rec_m"), childEnd(TopExtsys0, "irqs", 4)},
        {childEnd(TopExtsysHarness0, "extsys_to_host_mhu0_intr_rec_m"),
         childEnd(TopHost, "extsys0_to_host_mhu0_intr_rec_s")},
        {childEnd(TopExtsysHarness0, "extsys_to_host_mhu1_intr_rec_m"),
         childEnd(TopHost, "extsys0_to_host_mhu1_intr_rec_s")},
        {childEnd(TopSecureEnclave, "se_to_extsys0_mhu0_intr_rec_m"), childEnd(TopExtsys0, "irqs", 6)},
        {childEnd(TopSecureEnclave, "se_to_extsys0_mhu1_intr_rec_m"), childEnd(TopExtsys0, "irqs", 8)},
        {childEnd(TopExtsysHarness0, "extsys_to_se_mhu0_intr_rec_m"),
         childEnd(TopSecureEnclave, "extsys0_to_se_mhu0_intr_rec_s")},
        {childEnd(TopExtsysHarness0, "extsys_to_se_mhu1_intr_rec_m"),
         childEnd(TopSecureEnclave, "extsys0_to_se_mhu1_intr_rec_s")},
        // The board's device interrupts towards the host's router.
        {childEnd(TopBoard, "smsc_91c111_intr"), childEnd(TopHost, "smsc_91c111_intr")},
        {childEnd(TopBoard, "mci_intr"), childEnd(TopHost, "mci_intr")},
        {childEnd(TopBoard, "mci_2_intr"), childEnd(TopHost, "mci_2_intr")},
        // Both ends exist: the virtio device's interrupt reaches the host's router too.
        {childEnd(TopBoard, "virtio_net_intr"), childEnd(TopHost, "virtio_net_intr")},
    };
    return rows;
}

void Component__IoT_Halvane_2400::wire_connectionmap__()
{
    // The rows refer to children by position, so the children have to exist when this runs.
    connectRows(wiring());
}

// Stands between the button and the gate: a press goes from the window's poreset to
// vis_poreset_in, through this method to vis_poreset_out, into gate input 0, and from the gate's
// output to board, SoC registers, host and enclave.
void Component__IoT_Halvane_2400::abstract_port__vis_poreset_in__setValue(fab::Signal::State state)
{
    // The diagnostics level decides only about the message, not about the reset; at level 0 the
    // button works silently.
    if (diagnostics != 0)
        message(std::string("Power-On Reset button ") + (state == fab::Signal::Set ? "Set" : "Clear") + "\n",
                TopInfoSeverity);
    // Clear is passed on as well as Set: without it the gate's input would stay set after the
    // button is let go, and the reset would not end.
    vis_poreset_out.setValue(state);
}

}  // namespace IoT_Halvane_2400_NMS
