#pragma once

// The trace sources of a clock divider, on a minimal debug target of its own that the
// divider registers as its own target:
// - "rate": the ratio set (after the zero-divisor rule), with the scheduler time;
// - "frequency": input and output frequency, truncated to whole hertz, and whether the
//   input was known to be invalid, with the scheduler time. Fired on every frequency
//   recomputation and at the divider's reset, and as a snapshot whenever a consumer
//   starts or stops listening; each only while the tracer is attached to the output
//   clock and the output clock has a parent.
// Records are produced only while a source has consumers.

#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <cstdint>
#include <memory>

namespace pl {
class VESKTraceStub;
}

namespace fab {

class Component;
class FrequencyMultiplier;
class SimulationContext;

class ClockDividerTrace
{
public:
    using Scheduler = v1_scheduler::SchedulerInterfaceForComponents;

    // Registers the debug target on `divider` and the two sources with its component
    // trace. `output` is the divider's output clock, whose values the snapshots trace.
    ClockDividerTrace(Component& divider, SimulationContext* context, Scheduler* scheduler,
                      FrequencyMultiplier& output);
    // Removes the debug target from the divider.
    ~ClockDividerTrace();
    ClockDividerTrace(const ClockDividerTrace&) = delete;
    ClockDividerTrace& operator=(const ClockDividerTrace&) = delete;

    void traceRate(uint64_t mul, uint64_t div);
    void traceFrequency(FrequencyMultiplier& clock);
    // Traces the output clock's present values while this tracer is attached to it and
    // it has a parent.
    void snapshot();

private:
    class RateSource : public trace_source_t<void(unsigned long, unsigned long, unsigned long)>
    {
    public:
        void init() override;
    };

    class FrequencySource : public trace_source_t<void(unsigned long, unsigned long, unsigned long, bool)>
    {
    public:
        explicit FrequencySource(ClockDividerTrace& owner) : owner_(owner) {}
        void init() override;
        void activeStateChanged(bool active) const override;

    private:
        ClockDividerTrace& owner_;
    };

    uint64_t now() const;

    std::unique_ptr<pl::VESKTraceStub> target_;  // outlives the sources it lists
    RateSource rate_;
    FrequencySource frequency_;
    Scheduler* scheduler_;
    FrequencyMultiplier& output_;
};

}  // namespace fab
