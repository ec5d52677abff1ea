#pragma once

// What a scheduler offers beside its component interface, as "fab.SimulatedTimeBase":
// the simulated time it reports can be moved, as the restore of a checkpoint does, so a
// resumed run counts on from the time at which it was saved. Timers and waits already set
// keep counting from when they were set.

#include <cstdint>

#include "Framework/Debug/CAInterface.h"

namespace fab {
namespace v1_scheduler {

class SimulatedTimeBase : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "fab.SimulatedTimeBase"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // From now on the current simulated time reads `ticks` plus what is simulated after.
    virtual void setCurrentSimulatedTime(uint64_t ticks) = 0;

protected:
    ~SimulatedTimeBase() override = default;
};

}  // namespace v1_scheduler
}  // namespace fab
