#pragma once

// A clock derived from the clock on "clk_in" by the ratio mul / div, offered on
// "clk_out"; "rate" changes the ratio. Directly behind a master clock the output is
// mul / div hertz.
//
// The divider gets its input when the upstream owner announces its clock ("setClock" on
// "clk_in", at the upstream interconnect and reset) or, while its output is not above
// 0 Hz, by pulling it when its own output clock is asked for. Masters and dividers
// re-announce their output at interconnect and at every reset, so a chain wires itself
// in one interconnect phase in any order. Unconnected, the output is 0 Hz and invalid.
//
// A zero divisor never divides: the divider warns and generates 0 Hz (ratio 0 / 1).
//
// "rate" and "frequency" trace the ratio and the frequencies (see ClockDividerTrace)
// until terminate.

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Scheduling/ClockDividerTrace.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/FrequencySources.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fab {

class Params;

class ClockDivider : public ComponentWithSchedulerAccess
{
public:
    using FrequencySource = v1_scheduler::FrequencySource;

    ClockDivider(const std::string& name, SimulationContext* context, uint64_t mul, uint64_t div);
    // "mul" and "div" from `params`, 1 when missing.
    ClockDivider(const std::string& name, SimulationContext* context, const Params& params);
    ~ClockDivider() override;

    void setMasterClock(FrequencySource* input);
    double rateInHz() { return outputClock_->getFrequency(); }
    // Ticks of the output clock so far; 0 while the output is at 0 Hz.
    uint64_t currentTicks();
    FrequencySource* getOutputClock();
    void setRate(unsigned int mul, unsigned int div) { setRate64(mul, div); }
    void setRate64(uint64_t mul, uint64_t div);
    void reset(int level);
    void interconnect();
    // Ends tracing.
    void terminate();

private:
    void announceOutputClock();

    std::unique_ptr<ClockDividerTrace> tracer_;
    std::unique_ptr<ClockDividerTrace> retiredTracer_;

public:
    ClockSignal clk_in;
    ClockSignal clk_out;
    ClockRateControl rate;

private:
    // Declared last: destroyed first, telling its observers, before the ports and tracers.
    std::unique_ptr<FrequencyMultiplier> outputClock_;
};

}  // namespace fab
