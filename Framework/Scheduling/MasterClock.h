#pragma once

// The root of the clock tree: a constant 1 Hz clock on "clk_out". At interconnect and at
// every reset it announces its clock downstream (first null, then the clock), so that
// the peers drop and re-acquire it.

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/FrequencySources.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fab {

class Params;

class MasterClock : public ComponentWithSchedulerAccess
{
public:
    MasterClock(const std::string& name, SimulationContext* context);
    ~MasterClock() override;

    v1_scheduler::FrequencySource* getOutputClock() { return outputClock_.get(); }
    double rateInHz() { return outputClock_->getFrequency(); }
    // The simulated time in whole seconds, rounded half up.
    uint64_t currentTicks();
    void reset(int level);
    void interconnect();

    ClockSignal clk_out;

private:
    void announceOutputClock();

    std::unique_ptr<FrequencyConstant1Hz> outputClock_;  // goes before the port
};

// The parameters are not used.
MasterClock* MasterClock_ComponentFactory(const char* name, SimulationContext* context, const Params& params);

}  // namespace fab
