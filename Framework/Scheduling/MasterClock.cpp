#include "Framework/Scheduling/MasterClock.h"

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Time.h"

namespace fab {

MasterClock::MasterClock(const std::string& name, SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context),
      outputClock_(std::make_unique<FrequencyConstant1Hz>(getHierarchicalName()))
{
    publishPeerPort("clk_out", clk_out);
    clk_out.getClock.addBinding(memberBinding(this, &MasterClock::getOutputClock));
    clk_out.rateInHz.addBinding(memberBinding(this, &MasterClock::rateInHz));
    clk_out.currentTicks.addBinding(memberBinding(this, &MasterClock::currentTicks));
    FABControlProtocol& control = getControlPort();
    control.reset.addBinding(memberBinding(this, &MasterClock::reset));
    control.interconnect.addBinding(memberBinding(this, &MasterClock::interconnect));
    control.populateVESKMap.addBinding(memberBinding(static_cast<Component*>(this), &Component::populateVESKMap));
}

MasterClock::~MasterClock()
{
    clk_out.disconnect();
}

uint64_t MasterClock::currentTicks()
{
    if (!scheduler)
        return 0;
    return Time(scheduler->getCurrentSimulatedTime(static_cast<v1_scheduler::Tag<unsigned long>*>(nullptr)))
        .toTicks(outputClock_.get(), scheduler);
}

void MasterClock::announceOutputClock()
{
    clk_out.setClock(nullptr);
    clk_out.setClock(outputClock_.get());
}

void MasterClock::reset(int)
{
    announceOutputClock();
}

void MasterClock::interconnect()
{
    announceOutputClock();
}

MasterClock* MasterClock_ComponentFactory(const char* name, SimulationContext* context, const Params&)
{
    return new MasterClock(name, context);
}

}  // namespace fab
