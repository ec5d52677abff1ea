/*
 * Routes a clock through one child divider and translates enable levels into halt levels for a
 * peer. The constructor ties the enable port to its handler, and the wiring step joins the outer
 * clock ports and the rate control to the child. After that, work happens when a level arrives:
 * the handler writes the ratio first and drives halt last.
 */
#include "Platform/Generated/Common/ClockGate.h"

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"

namespace IoT_Halvane_2400_NMS {

Component__ClockGate::Component__ClockGate(const char* name, fab::SimulationContext* context,
                                           const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    clk_enable.setValue.addBinding(
        fab::memberBinding(this, &Component__ClockGate::abstract_port__clk_enable__setValue));
}

const GeneratedDescription& Component__ClockGate::describe()
{
    static const PropertyTable properties =
        makePropertyTable({"ClockGate", "", "Clock gate for dis/enabling the clock", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Component__ClockGate::diagnostics>(
            intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    static const GeneratedChild children[] = {{"divider", fab::ClockDivider_GetFactory}};
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__ClockGate::add_abstractports__()
{
    publishSlavePort("clk_in", clk_in);
    publishSlavePort("clk_enable", clk_enable);
    publishMasterPort("clk_out", clk_out);
    publishMasterPort("halt", halt);
}

void Component__ClockGate::wire_connectionmap__()
{
    // Index 0 is the divider's place in the children table of describe(), so a child put ahead of
    // it there would shift these rows.
    clk_in >> childPort(0, "clk_in");
    childPort(0, "clk_out") >> clk_out;
    rateControl >> childPort(0, "rate");
}

void Component__ClockGate::abstract_port__clk_enable__setValue(fab::Signal::State level)
{
    // Whatever is not Set counts as disabled.
    const bool enabled = level == fab::Signal::Set;
    if (diagnostics)
        trace(enabled ? "::clk_enable Set" : "::clk_enable Clear");
    rateControl.set(1, 1);
    if (enabled)
        rateControl.set(1, 1);
    if (diagnostics)
        trace(enabled ? "::clk_enable lowering halt signal" : "::clk_enable raising halt signal");
    // The sense is inverted: enable Set sends halt Clear. With nothing bound to halt, the level
    // goes nowhere.
    if (!halt.setValue.empty())
        halt.setValue(enabled ? fab::Signal::Clear : fab::Signal::Set);
}

}  // namespace IoT_Halvane_2400_NMS
