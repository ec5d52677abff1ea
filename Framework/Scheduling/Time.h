#pragma once

// A duration or point in simulated time, held as a count of scheduler ticks, with the
// conversions to and from clock ticks, seconds and text.
//
// Every operation comes in two forms. One takes the scheduler. The other takes a
// simulation context, from which the scheduler is looked up once and then cached for the
// whole process (the scheduler exists once per process); call the context forms on the
// simulation thread. Without a scheduler (a null scheduler, or no scheduler reachable
// from the context) every result is 0 and every text "0".

#include <cstdint>
#include <string>

namespace fab {

class SimulationContext;

namespace v1_scheduler {
class FrequencySource;
class SchedulerInterfaceForComponents;
}  // namespace v1_scheduler

class Time
{
public:
    using Scheduler = v1_scheduler::SchedulerInterfaceForComponents;
    using FrequencySource = v1_scheduler::FrequencySource;

    constexpr explicit Time(uint64_t schedulerTicks = 0) : ticks_(schedulerTicks) {}

    // `ticks` periods of `clock` (or of a clock of `hz`), rounded half up; 0 for a clock
    // of 0 Hz. A null clock counts as 0 Hz.
    Time(uint64_t ticks, FrequencySource* clock, Scheduler* scheduler);
    Time(uint64_t ticks, FrequencySource* clock, SimulationContext* context);
    Time(uint64_t ticks, double hz, Scheduler* scheduler);
    Time(uint64_t ticks, double hz, SimulationContext* context);

    // Rounded half up; negative durations give 0.
    static Time fromSeconds(double seconds, Scheduler* scheduler);
    static Time fromSeconds(double seconds, SimulationContext* context);

    constexpr operator uint64_t() const { return ticks_; }

    // The duration in periods of `clock` (or of a clock of `hz`), rounded half up.
    uint64_t toTicks(FrequencySource* clock, Scheduler* scheduler) const;
    uint64_t toTicks(FrequencySource* clock, SimulationContext* context) const;
    uint64_t toTicks(double hz, Scheduler* scheduler) const;
    uint64_t toTicks(double hz, SimulationContext* context) const;

    double toSeconds(Scheduler* scheduler) const;
    double toSeconds(SimulationContext* context) const;

    // Seconds in the general format with 9 significant digits ("0.001", "1.5",
    // "1e+10"), without a unit.
    std::string toString(Scheduler* scheduler) const;
    std::string toString(SimulationContext* context) const;

private:
    uint64_t ticks_;
};

extern const Time ZERO_TIME;

// Seconds per scheduler tick of the cached scheduler, looked up through `context` while
// the cache is empty; 0 when no scheduler can be found.
double getSimulatedTimeResolution(SimulationContext* context);

struct TimeHelper
{
    // "fs", "ps", "ns", "us", "ms" or "s" for exactly those resolutions, else "tic" (also
    // for a null scheduler).
    static std::string getSimulatedTimeResolutionStr(v1_scheduler::SchedulerInterfaceForComponents* scheduler);
};

}  // namespace fab
