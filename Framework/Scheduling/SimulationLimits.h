#pragma once

// Synchronisation and limits of a simulation, set on the scheduler of the process's
// simulation engine: the minimum synchronisation latency, synchronisation points, a
// limit on simulated time, a cycle limit, and the scheduler mapping itself. Seconds are
// converted at the scheduler's resolution.
//
// Call these on the simulation thread, or before the simulation starts on the thread
// that builds it. While the engine's controller offers no scheduler they do nothing and
// the getters answer 0.

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <cstdint>

namespace zav {

// Deprecated: warns, then adds a synchronisation point `seconds` from now.
void zav_sync(double seconds);

void zav_set_min_sync_latency(double seconds);
void zav_set_min_sync_latency(uint64_t ticks);
// In seconds, or (with a null tag) in scheduler ticks.
double zav_get_min_sync_latency();
uint64_t zav_get_min_sync_latency(fab::v1_scheduler::Tag<unsigned long>*);

// Ends the simulation once `seconds` of simulated time have passed since the limit's
// thread first ran (the start of simulation when set before it). Only the first call
// with a positive limit has an effect; the limit cannot be changed or removed.
void zav_simlimit(double seconds);

// Cycles of the first processor target, applied by the engine at the start of
// simulation; 0 for none.
void zav_cyclelimit(uint64_t cycles);

vadedi::CAInterface* zav_get_curr_scheduler_mapping();

// The scheduler thread that enforces the simulated-time limit; one per process.
class SimLimit : public fab::v1_scheduler::SchedulerRunnable
{
public:
    explicit SimLimit(uint64_t limitTicks) : limit_(limitTicks) {}
    ~SimLimit() override;
    SimLimit(const SimLimit&) = delete;
    SimLimit& operator=(const SimLimit&) = delete;

    // Starts a thread for it on `scheduler`; without one the limit does nothing.
    void start(fab::v1_scheduler::SchedulerInterfaceForComponents* scheduler);

    const char* getName() const override { return "zav::SimLimit"; }
    void threadProc() override;
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t&) override { return false; }

private:
    uint64_t limit_;
    fab::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    fab::v1_scheduler::SchedulerThread* thread_ = nullptr;
};

}  // namespace zav
