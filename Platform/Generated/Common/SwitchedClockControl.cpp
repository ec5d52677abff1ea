/*
 * Builds a clock switch out of wiring alone; no behaviour of its own runs here when a clock or a
 * rate changes. Clocks enter through two dividers or directly, meet in the selector and leave
 * through the gate, while ratios, selection and enable go straight to the child they control.
 * describe() lists the children, and wire_connectionmap__ reaches them by their position in that
 * list.
 */
#include "Platform/Generated/Common/SwitchedClockControl.h"

#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Common/ClockGate.h"
#include "Platform/Generated/Common/ClockSelector.h"
#include "Platform/Generated/Common/FixedRatioDivider.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum Child : std::size_t
{
    // The values are positions in the children table of describe(): 0 is clkDiv1, 1 is clkDiv2, 2
    // is clkSelect and 3 is clkGate. Reordering one without the other would wire the wrong
    // children.
    SysDivider,
    ExtDivider,
    Selector,
    Gate
};

}  // namespace

Component__SwitchedClockControl::Component__SwitchedClockControl(const char* name, fab::SimulationContext* context,
                                                                 const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
}

const GeneratedDescription& Component__SwitchedClockControl::describe()
{
    static const PropertyTable properties = makePropertyTable(
        {"SwitchedClockControl", "", "Clock control allows input selection, rate control and gating", "unreleased"});
    static const GeneratedChild children[] = {
        fixedRatioDivider("clkDiv1", fab::ClockDivider_GetFactory),
        fixedRatioDivider("clkDiv2", fab::ClockDivider_GetFactory),
        {"clkSelect", ClockSelector_GetFactory},
        {"clkGate", ClockGate_GetFactory},
    };
    static const GeneratedDescription description{properties.data(), {}, children};
    return description;
}

void Component__SwitchedClockControl::add_abstractports__()
{
    publishSlavePort("xClk_in", xClk_in);
    publishSlavePort("sysClk_in", sysClk_in);
    publishSlavePort("refClk_in", refClk_in);
    publishSlavePort("clkDivExt", clkDivExt);
    publishSlavePort("clkDivSys", clkDivSys);
    publishSlavePort("clkSel", clkSel);
    publishSlavePort("clkEnable", clkEnable);
    publishMasterPort("clk_out", clk_out);
    publishMasterPort("halt", halt);
}

void Component__SwitchedClockControl::wire_connectionmap__()
{
    xClk_in >> childPort(ExtDivider, "clk_in");
    sysClk_in >> childPort(SysDivider, "clk_in");
    // The last argument is the selector's input number, which clkSel must carry to pick this
    // clock: 0 here, 1 for the divided sysClk_in and 2 for the divided xClk_in.
    refClk_in >> childPort(Selector, "clk_in", 0);
    clkDivExt >> childPort(ExtDivider, "rate");
    clkDivSys >> childPort(SysDivider, "rate");
    clkSel >> childPort(Selector, "clk_sel_num");
    clkEnable >> childPort(Gate, "clk_enable");
    childPort(Gate, "clk_out") >> clk_out;
    childPort(Gate, "halt") >> halt;
    childPort(SysDivider, "clk_out") >> childPort(Selector, "clk_in", 1);
    childPort(ExtDivider, "clk_out") >> childPort(Selector, "clk_in", 2);
    childPort(Selector, "clk_out") >> childPort(Gate, "clk_in");
}

}  // namespace IoT_Halvane_2400_NMS
