#pragma once

// Component__ClockSelector: eleven clock inputs, one output. The output stage is a clock
// divider on input 0; a selection ("clk_sel" Set for input 0, Clear for input 1, or a
// number 0 to 10 on "clk_sel_num") sets its ratio to Fk:F0, the whole-hertz rates of the
// selected input and of input 0 as measured at that moment by eleven 1:1 dividers, one
// per input. Rates are sampled only when a selection arrives: later changes of input k
// are not followed, while changes of input 0 scale the output in proportion, until the
// next selection.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__ClockSelector
    : public GeneratedComponent<Component__ClockSelector, Component__ClockSelector_VESK>
{
public:
    static constexpr unsigned InputCount = 11;

    Component__ClockSelector(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    ClockSignal_63 clk_in[InputCount];
    ClockSignal_63 clk_out;
    Signal_63 clk_sel;
    Value_63 clk_sel_num;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void selectBySignal(fab::Signal::State state);
    void selectByNumber(unsigned int source);
    // The rate of input k in whole hertz, as its measuring divider sees it now.
    uint32_t measuredRate(unsigned input);

    ClockRateControl_63 outputRate;
    ClockSignal_63 measured[InputCount];
    uint32_t diagnostics = 0;
};
HALVANE_GENERATED_FACTORY(ClockSelector)

}  // namespace IoT_Halvane_2400_NMS
