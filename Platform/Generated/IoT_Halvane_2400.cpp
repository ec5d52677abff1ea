#include "Platform/Generated/IoT_Halvane_2400.h"

#include <algorithm>

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/OrvexHost.h"
#include "Platform/Generated/TOLVAR_Board.h"
#include "Platform/Generated/WideOrGate.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum TopChild : std::size_t
{
    TopHost,
    TopBoard,
    TopResetOrGate,
};

constexpr int TopInfoSeverity = 1;

// A diagnostics level written by the host or a debugger is clamped into its range.
template <auto Member>
void writeDiagnosticsLevel(GeneratedComponentBase& component, int64_t value)
{
    generated_detail::MemberOf<Member>::writeInt(component, std::min<int64_t>(std::max<int64_t>(value, 0), 4));
}

constexpr GeneratedParameter writtenThrough(GeneratedParameter parameter,
                                            void (*write)(GeneratedComponentBase&, int64_t))
{
    parameter.access.writeInt = write;
    return parameter;
}

// The reset OR gate's inputs.
constexpr int ResetButtonInput = 0;
constexpr int BoardWatchdogInput = 1;

}  // namespace

fab::ComponentFactory* IoT_Halvane_2400_GetFactory()
{
    return new IoT_Halvane_2400_ComponentFactoryClass;
}

const GeneratedDescription& Component__IoT_Halvane_2400::describe()
{
    using C = Component__IoT_Halvane_2400;
    static const PropertyTable properties = makePropertyTable({"IoT_Halvane_2400", "", "", "1.0"});
    static const GeneratedParameter parameters[] = {
        writtenThrough(parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
                       writeDiagnosticsLevel<&C::diagnostics>),
        parameter<&C::disable_visualisation>(boolParameter(0x10000001, "disable_visualisation",
                                                           "Enable/disable visualisation", false, "false")),
    };
    static const GeneratedChild children[] = {
        {"host", Orvex_Host_GetFactory},
        {"board", TOLVAR_Board_GetFactory},
        {"resetOrGate", WideOrGate_GetFactory},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

Component__IoT_Halvane_2400::Component__IoT_Halvane_2400(const char* name, fab::SimulationContext* context,
                                                         const fab::Params& params)
    : WiredComponent(name, context, params)
{
    vis_poreset_in.setValue.addBinding(
        fab::memberBinding(this, &Component__IoT_Halvane_2400::abstract_port__vis_poreset_in__setValue));
}

void Component__IoT_Halvane_2400::wire_connectionmap__()
{
    using C = Component__IoT_Halvane_2400;
    static const WiringRow rows[] = {
        {childEnd(TopBoard, "REFCLK"), childEnd(TopHost, "REFCLK")},
        {childEnd(TopBoard, "S32KCLK"), childEnd(TopHost, "S32KCLK")},
        {childEnd(TopBoard, "master_clock"), childEnd(TopHost, "master_clock_in")},
        {ownEnd<&C::vis_poreset_out>(), childEnd(TopResetOrGate, "input", ResetButtonInput)},
        {childEnd(TopBoard, "watchdog_reset_out"), childEnd(TopResetOrGate, "input", BoardWatchdogInput)},
        {childEnd(TopResetOrGate, "output"), childEnd(TopBoard, "reset_in")},
        {childEnd(TopResetOrGate, "output"), childEnd(TopHost, "poreset")},
        {childEnd(TopHost, "systop_reset_out"), childEnd(TopBoard, "reset_in")},
        {childEnd(TopBoard, "smsc_91c111_intr"), childEnd(TopHost, "smsc_91c111_intr")},
        {childEnd(TopBoard, "mci_intr"), childEnd(TopHost, "mci_intr")},
        {childEnd(TopBoard, "mci_2_intr"), childEnd(TopHost, "mci_2_intr")},
        {childEnd(TopBoard, "virtio_net_intr"), childEnd(TopHost, "virtio_net_intr")},
    };
    connectRows(rows);
}

void Component__IoT_Halvane_2400::abstract_port__vis_poreset_in__setValue(fab::Signal::State state)
{
    if (diagnostics != 0)
        message(std::string("Power-On Reset button ") + (state == fab::Signal::Set ? "Set" : "Clear") + "\n",
                TopInfoSeverity);
    vis_poreset_out.setValue(state);
}

}  // namespace IoT_Halvane_2400_NMS
