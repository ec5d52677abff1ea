#include "Framework/Scheduling/ClockDividerTrace.h"

#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Scheduling/FrequencySources.h"
#include "Framework/Scheduling/SaturatingTicks.h"

namespace fab {

namespace {

constexpr const char* timeFieldDescription = "The current time in simulator ticks (and not clock ticks).";

}  // namespace

void ClockDividerTrace::RateSource::init()
{
    nameIfUnnamed("rate", "Notify when the rate of a ClockDivider has been changed.");
    describe_fields("current_time_in_simulator_ticks", timeFieldDescription, "mul", "Frequency Multiplier", "div",
                    "Frequency Divider");
}

void ClockDividerTrace::FrequencySource::init()
{
    nameIfUnnamed("frequency", "Notify when changes of frequency occur.");
    describe_fields("current_time_in_simulator_ticks", timeFieldDescription, "input_frequency_Hz",
                    "The input frequency for this clock source (truncated to an integer).", "output_frequency_Hz",
                    "The output frequency of this clock source (truncated to an integer).", "known_invalid_frequency",
                    "The input frequency was known to be invalid and so the output frequency is too.\n"
                    "Not all frequency sources will provide information on the validity of the\n"
                    "frequency it advertises.");
}

void ClockDividerTrace::FrequencySource::activeStateChanged(bool) const
{
    owner_.snapshot();
}

ClockDividerTrace::ClockDividerTrace(Component& divider, SimulationContext* context, Scheduler* scheduler,
                                     FrequencyMultiplier& output)
    : target_(std::make_unique<pl::VESKTraceStub>(context, "ClockDivider", divider.getHierarchicalName(), &divider)),
      frequency_(*this),
      scheduler_(scheduler),
      output_(output)
{
    divider.addVESK("", target_->ObtainInterface("vadedi.VESK2", 0, nullptr));
    auto* trace = static_cast<ComponentTrace*>(
        target_->ObtainInterface(ComponentTrace::FAB_IFNAME(), ComponentTrace::FAB_IFREVISION(), nullptr));
    rate_.init();
    frequency_.init();
    trace->RegisterTraceSource(&rate_);
    trace->RegisterTraceSource(&frequency_);
}

ClockDividerTrace::~ClockDividerTrace() = default;

uint64_t ClockDividerTrace::now() const
{
    return scheduler_ ? scheduler_->getCurrentSimulatedTime(static_cast<v1_scheduler::Tag<unsigned long>*>(nullptr))
                      : 0;
}

void ClockDividerTrace::traceRate(uint64_t mul, uint64_t div)
{
    rate_.fireEvent(now(), mul, div);
}

void ClockDividerTrace::traceFrequency(FrequencyMultiplier& clock)
{
    // A parent is set whenever this is called, so an invalid input is one the parent
    // reported as invalid.
    frequency_.fireEvent(now(), saturatingTicks(clock.getInputFrequency()),
                         saturatingTicks(clock.getFrequency()), !clock.isValid());
}

void ClockDividerTrace::snapshot()
{
    if (output_.getTracer() == this && output_.getParent())
        traceFrequency(output_);
}

}  // namespace fab
