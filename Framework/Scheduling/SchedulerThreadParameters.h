#pragma once

// What a peer may ask of a scheduler thread it has a scheduler-thread component set up.

#include <cstdint>

namespace fab {

struct SchedulerThreadParameters
{
    uint64_t stackSize;  // bytes
};

}  // namespace fab
