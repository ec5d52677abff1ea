#pragma once

// Turning computed (double) tick counts back into unsigned 64-bit counts.

#include <cstdint>

namespace fab {

// Truncates toward zero; a negative value or NaN gives 0, and a value beyond the
// range gives the largest count (a plain cast would be undefined there).
inline uint64_t saturatingTicks(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 18446744073709551616.0)  // 2^64
        return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

// Ticks of a clock of frequency `hz` as scheduler ticks of `resolution` seconds:
// (ticks / hz) / resolution, rounded half up; 0 when any of them is 0.
inline uint64_t clockTicksToSchedulerTicks(uint64_t ticks, double hz, double resolution)
{
    if (ticks == 0 || hz == 0.0 || resolution == 0.0)
        return 0;
    return saturatingTicks(static_cast<double>(ticks) / hz / resolution + 0.5);
}

}  // namespace fab
