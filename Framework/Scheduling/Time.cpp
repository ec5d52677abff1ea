#include "Framework/Scheduling/Time.h"

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Scheduling/SaturatingTicks.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <cmath>
#include <sstream>

namespace fab {

const Time ZERO_TIME(0);

namespace {

using v1_scheduler::FrequencySource;
using v1_scheduler::SchedulerInterfaceForComponents;

// Filled by the first successful lookup and never cleared: there is one scheduler per
// process.
SchedulerInterfaceForComponents* cachedScheduler = nullptr;

SchedulerInterfaceForComponents* schedulerOf(SimulationContext* context)
{
    if (!cachedScheduler)
        cachedScheduler = findSchedulerInterface(context);
    return cachedScheduler;
}

double resolutionOf(SchedulerInterfaceForComponents* scheduler)
{
    return scheduler ? scheduler->getSimulatedTimeResolution() : 0.0;
}

double frequencyOf(FrequencySource* clock)
{
    return clock ? clock->getFrequency() : 0.0;
}

}  // namespace

Time::Time(uint64_t ticks, FrequencySource* clock, Scheduler* scheduler)
    : Time(ticks, frequencyOf(clock), scheduler)
{
}

Time::Time(uint64_t ticks, FrequencySource* clock, SimulationContext* context)
    : Time(ticks, clock, schedulerOf(context))
{
}

Time::Time(uint64_t ticks, double hz, Scheduler* scheduler)
    : ticks_(clockTicksToSchedulerTicks(ticks, hz, resolutionOf(scheduler)))
{
}

Time::Time(uint64_t ticks, double hz, SimulationContext* context) : Time(ticks, hz, schedulerOf(context))
{
}

Time Time::fromSeconds(double seconds, Scheduler* scheduler)
{
    const double resolution = resolutionOf(scheduler);
    if (resolution == 0.0)
        return ZERO_TIME;
    return Time(saturatingTicks(seconds / resolution + 0.5));
}

Time Time::fromSeconds(double seconds, SimulationContext* context)
{
    return fromSeconds(seconds, schedulerOf(context));
}

uint64_t Time::toTicks(FrequencySource* clock, Scheduler* scheduler) const
{
    return toTicks(frequencyOf(clock), scheduler);
}

uint64_t Time::toTicks(FrequencySource* clock, SimulationContext* context) const
{
    return toTicks(clock, schedulerOf(context));
}

uint64_t Time::toTicks(double hz, Scheduler* scheduler) const
{
    // One rounding for the product with the frequency and the half added to it.
    return saturatingTicks(std::fma(toSeconds(scheduler), hz, 0.5));
}

uint64_t Time::toTicks(double hz, SimulationContext* context) const
{
    return toTicks(hz, schedulerOf(context));
}

double Time::toSeconds(Scheduler* scheduler) const
{
    return static_cast<double>(ticks_) * resolutionOf(scheduler);
}

double Time::toSeconds(SimulationContext* context) const
{
    return toSeconds(schedulerOf(context));
}

std::string Time::toString(Scheduler* scheduler) const
{
    std::ostringstream text;
    text.unsetf(std::ios::floatfield);
    text.precision(9);
    text << toSeconds(scheduler);
    return text.str();
}

std::string Time::toString(SimulationContext* context) const
{
    return toString(schedulerOf(context));
}

double getSimulatedTimeResolution(SimulationContext* context)
{
    return resolutionOf(schedulerOf(context));
}

}  // namespace fab
