#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include "Framework/Scheduling/SaturatingTicks.h"

namespace fab {
namespace v1_scheduler {

namespace {

using Scheduler = SchedulerInterfaceForComponents;

// Scheduler ticks for `ticks` periods of `clock`; 0 without a running clock.
uint64_t schedulerTicksOf(Scheduler& scheduler, uint64_t ticks, FrequencySource* clock)
{
    if (!clock)
        return 0;
    const double frequency = clock->getFrequency();
    if (!(frequency > 0.0))
        return 0;
    return clockTicksToSchedulerTicks(ticks, frequency, scheduler.getSimulatedTimeResolution());
}

uint64_t ticksOfSeconds(Scheduler& scheduler, double seconds)
{
    return saturatingTicks(seconds / scheduler.getSimulatedTimeResolution() + 0.5);
}

}  // namespace

void Scheduler::wait(uint64_t ticks)
{
    // Ticks once per scheduler tick; each of the four operations keeps its own source
    // for the life of the process.
    static GlobalFrequencySource source(1.0 / getSimulatedTimeResolution());
    wait(ticks, &source);
}

void Scheduler::wait(uint64_t ticks, FrequencySource* clock)
{
    wait(schedulerTicksOf(*this, ticks, clock));
}

void Scheduler::setGlobalQuantum(uint64_t ticks)
{
    static GlobalFrequencySource source(1.0 / getSimulatedTimeResolution());
    setGlobalQuantum(ticks, &source);
}

void Scheduler::setGlobalQuantum(uint64_t ticks, FrequencySource* clock)
{
    setGlobalQuantum(schedulerTicksOf(*this, ticks, clock));
}

uint64_t Scheduler::getGlobalQuantum(Tag<unsigned long>*)
{
    return ticksOfSeconds(*this, getGlobalQuantum());
}

double Scheduler::getGlobalQuantum()
{
    return static_cast<double>(getGlobalQuantum(static_cast<Tag<unsigned long>*>(nullptr))) *
           getSimulatedTimeResolution();
}

void Scheduler::setMinSyncLatency(uint64_t ticks)
{
    static GlobalFrequencySource source(1.0 / getSimulatedTimeResolution());
    setMinSyncLatency(ticks, &source);
}

void Scheduler::setMinSyncLatency(uint64_t ticks, FrequencySource* clock)
{
    setMinSyncLatency(schedulerTicksOf(*this, ticks, clock));
}

uint64_t Scheduler::getMinSyncLatency(Tag<unsigned long>*)
{
    return ticksOfSeconds(*this, getMinSyncLatency());
}

double Scheduler::getMinSyncLatency()
{
    return static_cast<double>(getMinSyncLatency(static_cast<Tag<unsigned long>*>(nullptr))) *
           getSimulatedTimeResolution();
}

void Scheduler::addSynchronisationPoint(uint64_t ticks)
{
    static GlobalFrequencySource source(1.0 / getSimulatedTimeResolution());
    addSynchronisationPoint(ticks, &source);
}

void Scheduler::addSynchronisationPoint(uint64_t ticks, FrequencySource* clock)
{
    addSynchronisationPoint(schedulerTicksOf(*this, ticks, clock));
}

double Scheduler::getNextSyncPoint()
{
    return static_cast<double>(getNextSyncPoint(static_cast<Tag<unsigned long>*>(nullptr))) *
           getSimulatedTimeResolution();
}

void Scheduler::getNextSyncRange(double& min, double& max)
{
    min = getMinSyncLatency();
    max = getNextSyncPoint();
}

uint64_t Scheduler::getCurrentSimulatedTime(Tag<unsigned long>*)
{
    return ticksOfSeconds(*this, getCurrentSimulatedTime());
}

double Scheduler::getCurrentSimulatedTime()
{
    return static_cast<double>(getCurrentSimulatedTime(static_cast<Tag<unsigned long>*>(nullptr))) *
           getSimulatedTimeResolution();
}

}  // namespace v1_scheduler
}  // namespace fab
