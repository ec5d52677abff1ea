#include "Framework/Scheduling/ClockDivider.h"

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Time.h"

#include <ostream>

namespace fab {

ClockDivider::ClockDivider(const std::string& name, SimulationContext* context, uint64_t mul, uint64_t div)
    : ComponentWithSchedulerAccess(name, context), outputClock_(std::make_unique<FrequencyMultiplier>(getHierarchicalName()))
{
    tracer_ = std::make_unique<ClockDividerTrace>(*this, context, scheduler, *outputClock_);
    outputClock_->setTracer(tracer_.get());
    publishPeerPort("clk_in", clk_in);
    publishPeerPort("clk_out", clk_out);
    publishPeerPort("rate", rate);
    clk_in.setClock.addBinding(memberBinding(this, &ClockDivider::setMasterClock));
    clk_out.rateInHz.addBinding(memberBinding(this, &ClockDivider::rateInHz));
    clk_out.currentTicks.addBinding(memberBinding(this, &ClockDivider::currentTicks));
    clk_out.getClock.addBinding(memberBinding(this, &ClockDivider::getOutputClock));
    rate.set.addBinding(memberBinding(this, &ClockDivider::setRate));
    rate.set64.addBinding(memberBinding(this, &ClockDivider::setRate64));
    FABControlProtocol& control = getControlPort();
    control.reset.addBinding(memberBinding(this, &ClockDivider::reset));
    control.interconnect.addBinding(memberBinding(this, &ClockDivider::interconnect));
    control.terminate.addBinding(memberBinding(this, &ClockDivider::terminate));
    control.populateVESKMap.addBinding(memberBinding(static_cast<Component*>(this), &Component::populateVESKMap));
    setRate64(mul, div);
}

ClockDivider::ClockDivider(const std::string& name, SimulationContext* context, const Params& params)
    : ClockDivider(name, context, params.getWithDefault<unsigned long>("mul", 1),
                   params.getWithDefault<unsigned long>("div", 1))
{
}

ClockDivider::~ClockDivider()
{
    clk_in.disconnect();
    clk_out.disconnect();
}

void ClockDivider::setMasterClock(FrequencySource* input)
{
    if (FrequencySource* parent = outputClock_->getParent())
        parent->unregisterFrequencyObserver(outputClock_.get());
    if (input)
        input->registerFrequencyObserver(outputClock_.get());
    outputClock_->setParent(input);
    outputClock_->notifyFrequencyChanged(input);
}

uint64_t ClockDivider::currentTicks()
{
    const double hz = outputClock_->getFrequency();
    if (!scheduler || hz == 0.0)
        return 0;
    return Time(scheduler->getCurrentSimulatedTime(static_cast<v1_scheduler::Tag<unsigned long>*>(nullptr)))
        .toTicks(hz, scheduler);
}

ClockDivider::FrequencySource* ClockDivider::getOutputClock()
{
    if (!(outputClock_->getFrequency() > 0.0))
        setMasterClock(clk_in.getClock());
    const double hz = outputClock_->getFrequency();
    if (hz < 0.0)
        warningStream << "Clock port " << clk_in.getHierarchicalName() << " is connected to a clock signal of frequency "
                      << hz << " less than 0Hz" << std::endl;
    return outputClock_.get();
}

void ClockDivider::setRate64(uint64_t mul, uint64_t div)
{
    if (div == 0) {
        if (mul == 0)
            message(0,
                    "%s: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is undefined and is not supported. "
                    "Generating 0 Hz clock.\n",
                    getHierarchicalName().c_str());
        else
            message(0,
                    "%s: ClockDivider::setRate(mul=%llu, div=0): div=0 implies inifinite frequency which is not "
                    "supported. Generating 0 Hz clock.\n",
                    getHierarchicalName().c_str(), static_cast<unsigned long long>(mul));
        mul = 0;
        div = 1;
    }
    if (tracer_)
        tracer_->traceRate(mul, div);
    const double ratio = static_cast<double>(mul) / static_cast<double>(div);
    if (ratio == outputClock_->getRatio())
        return;
    outputClock_->setRatio(ratio);
    outputClock_->notifyFrequencyChanged(outputClock_->getParent());
}

void ClockDivider::announceOutputClock()
{
    clk_out.setClock(nullptr);
    clk_out.setClock(outputClock_.get());
}

void ClockDivider::reset(int)
{
    announceOutputClock();
    if (tracer_)
        tracer_->snapshot();
}

void ClockDivider::interconnect()
{
    announceOutputClock();
}

void ClockDivider::terminate()
{
    if (!tracer_)
        return;
    outputClock_->setTracer(nullptr);
    retiredTracer_.reset();
    retiredTracer_ = std::move(tracer_);
}

}  // namespace fab
