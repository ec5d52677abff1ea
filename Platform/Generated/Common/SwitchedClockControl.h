#pragma once

// Component__SwitchedClockControl: input selection, rate control and gating of a clock,
// built from four children. Selector input 0 is "refClk_in" itself, input 1 is
// "sysClk_in" through the divider "clkDiv1" (ratio from "clkDivSys"), input 2 is
// "xClk_in" through "clkDiv2" (ratio from "clkDivExt"); both dividers start at 1:1 and
// publish neither "mul" nor "div". "clkSel" picks the input, "clkEnable" drives only the
// gate's "halt" output: "clk_out" keeps running while the enable is Clear.
//
// The selector samples rates when a number arrives on "clkSel": a new ratio on
// "clkDivSys" or "clkDivExt" reaches "clk_out" only with the next selection number.

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__SwitchedClockControl
    : public GeneratedComponent<Component__SwitchedClockControl, Component__SwitchedClockControl_VESK>
{
public:
    Component__SwitchedClockControl(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    ClockSignal_63 xClk_in;
    ClockSignal_63 sysClk_in;
    ClockSignal_63 refClk_in;
    ClockRateControl_63 clkDivExt;
    ClockRateControl_63 clkDivSys;
    Value_63 clkSel;
    Signal_63 clkEnable;
    ClockSignal_63 clk_out;
    Signal_63 halt;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;
};
HALVANE_GENERATED_FACTORY(SwitchedClockControl)

}  // namespace IoT_Halvane_2400_NMS
