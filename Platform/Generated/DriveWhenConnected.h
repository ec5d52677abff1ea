/*
 * Guards calls on output ports so that an unconnected line is skipped instead of called. A skipped
 * level or value is not kept, so a peer bound afterwards gets nothing until the next call.
 */
#pragma once

// Output lines of the register blocks are driven only when a peer is bound to them.

#include <cstdint>

#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"

namespace IoT_Halvane_2400_NMS {

inline bool isConnected(Signal_63& line)
{
    return !line.setValue.activeBehaviourEmpty();
}

inline void driveWhenConnected(Signal_63& line, fab::Signal::State state)
{
    if (isConnected(line))
        line.setValue(state);
}

inline void driveWhenConnected(Value_63& line, uint32_t value)
{
    if (!line.setValue.activeBehaviourEmpty())
        line.setValue(value);
}

inline void divideWhenConnected(ClockRateControl_63& divider, uint32_t multiplier, uint32_t divisor)
{
    // The multiplier goes first: (3, 2) asks the divider for 3/2 of its input rate.
    if (!divider.set.activeBehaviourEmpty())
        divider.set(multiplier, divisor);
}

inline const char* levelName(fab::Signal::State state)
{
    return state == fab::Signal::Set ? "Set" : "Clear";
}

}  // namespace IoT_Halvane_2400_NMS
