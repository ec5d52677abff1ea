/*
 * Switches between clocks by rescaling one of them, not by rerouting: the output stage stays wired
 * to input 0 and a selection rewrites its ratio. Both selection ports end in the same rate
 * control, so the latest selection wins whichever port it came through. The rates for the ratio
 * come from the measuring children, whose outputs are wired back into this component and read
 * through measuredRate().
 */
#include "Platform/Generated/Common/ClockSelector.h"

#include <ostream>
#include <string>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Framework/Scheduling/WholeHertz.h"
#include "Platform/Generated/Common/FixedRatioDivider.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Child 0 is the output stage; child 1 + k measures input k.
constexpr std::size_t OutputStage = 0;
// Skips the output stage: input 0 is measured by child 1 (clkdiv0) and input 10 by child 11
// (clkdiv10).
constexpr std::size_t measuringDivider(unsigned input)
{
    return 1 + input;
}

}  // namespace

Component__ClockSelector::Component__ClockSelector(const char* name, fab::SimulationContext* context,
                                                   const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    clk_sel.setValue.addBinding(fab::memberBinding(this, &Component__ClockSelector::selectBySignal));
    clk_sel_num.setValue.addBinding(fab::memberBinding(this, &Component__ClockSelector::selectByNumber));
}

const GeneratedDescription& Component__ClockSelector::describe()
{
    static const PropertyTable properties = makePropertyTable({"ClockSelector", "", "ClockSignal Selector", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Component__ClockSelector::diagnostics>(
            intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    using fab::ClockDivider_GetFactory;
    // The order matters, since the wiring finds children by index: the output stage first, then
    // the measuring dividers in input order. InputCount inputs need InputCount + 1 entries here.
    static const GeneratedChild children[] = {
        fixedRatioDivider("clkdivider", ClockDivider_GetFactory), fixedRatioDivider("clkdiv0", ClockDivider_GetFactory),
        fixedRatioDivider("clkdiv1", ClockDivider_GetFactory),    fixedRatioDivider("clkdiv2", ClockDivider_GetFactory),
        fixedRatioDivider("clkdiv3", ClockDivider_GetFactory),    fixedRatioDivider("clkdiv4", ClockDivider_GetFactory),
        fixedRatioDivider("clkdiv5", ClockDivider_GetFactory),    fixedRatioDivider("clkdiv6", ClockDivider_GetFactory),
        fixedRatioDivider("clkdiv7", ClockDivider_GetFactory),    fixedRatioDivider("clkdiv8", ClockDivider_GetFactory),
        fixedRatioDivider("clkdiv9", ClockDivider_GetFactory),    fixedRatioDivider("clkdiv10", ClockDivider_GetFactory),
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__ClockSelector::add_abstractports__()
{
    for (unsigned input = 0; input < InputCount; ++input)
        publishSlavePortIndex("clk_in", clk_in[input], input);
    publishMasterPort("clk_out", clk_out);
    publishSlavePort("clk_sel", clk_sel);
    publishSlavePort("clk_sel_num", clk_sel_num);
}

void Component__ClockSelector::wire_connectionmap__()
{
    // Input 0 feeds two children: the output stage here and its own measuring divider in the loop
    // below.
    clk_in[0] >> childPort(OutputStage, "clk_in");
    for (unsigned input = 0; input < InputCount; ++input) {
        clk_in[input] >> childPort(measuringDivider(input), "clk_in");
        childPort(measuringDivider(input), "clk_out") >> measured[input];
    }
    childPort(OutputStage, "clk_out") >> clk_out;
    outputRate >> childPort(OutputStage, "rate");
}

uint32_t Component__ClockSelector::measuredRate(unsigned input)
{
    return fab::wholeHertz32(measured[input].rateInHz());
}

void Component__ClockSelector::selectBySignal(fab::Signal::State state)
{
    if (diagnostics)
        trace(state == fab::Signal::Set ? "::clk_sel Set" : "::clk_sel Clear");
    // For Set this is already the full answer, because the output stage runs from input 0. Clear
    // goes on to replace it.
    outputRate.set(1, 1);
    if (state == fab::Signal::Set)
        return;
    const uint32_t input1 = measuredRate(1);
    // Multiplier first, divider second. With input 0 at 24000000 Hz and input 1 at 32768 Hz the
    // ratio is 32768:24000000, which brings the output to 32768 Hz.
    outputRate.set(input1, measuredRate(0));
}

void Component__ClockSelector::selectByNumber(unsigned int source)
{
    if (diagnostics)
        trace("::clk_sel_num is " + std::to_string(source));
    uint32_t rate = 0;
    // Source 10 is the last one accepted; from 11 on, the error is printed and the rate stays 0.
    if (source < InputCount)
        rate = measuredRate(source);
    else
        fab::MessageStream(STDOUT_FILENO)
            << "Error: " << getInstancePath() << ":  unknown source " << source << " selected\n";
    // A rate of 0 means an unknown source or a selected input measured at 0 Hz; either way the
    // ratio of the previous selection stays in force. Source 0 gives equal terms, hence 1:1.
    if (rate != 0)
        outputRate.set(rate, measuredRate(0));
    if (diagnostics)
        trace("::clk_sel_num selected a clock rate of " + std::to_string(rate) + "Hz");
}

}  // namespace IoT_Halvane_2400_NMS
