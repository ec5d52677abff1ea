#pragma once

// Component__ClockGate: passes "clk_in" to "clk_out" through a clock divider held at 1:1,
// and turns the level on "clk_enable" into a halt request on "halt": Clear raises it
// (halt Set), Set lowers it (halt Clear). The clock keeps running either way. A ratio
// given in the divider's own parameters holds only until the first enable level.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__ClockGate : public GeneratedComponent<Component__ClockGate, Component__ClockGate_VESK>
{
public:
    Component__ClockGate(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    ClockSignal_63 clk_in;
    Signal_63 clk_enable;
    ClockSignal_63 clk_out;
    Signal_63 halt;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void abstract_port__clk_enable__setValue(fab::Signal::State level);

    ClockRateControl_63 rateControl;
    uint32_t diagnostics = 0;
};
HALVANE_GENERATED_FACTORY(ClockGate)

}  // namespace IoT_Halvane_2400_NMS
