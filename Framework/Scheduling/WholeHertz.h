#pragma once

// A frequency handed on as a whole number of hertz (a rate-control ratio, a 32-bit value
// port): truncated toward zero, saturating at the largest 32-bit count; a negative
// frequency or not-a-number gives 0.

#include <cstdint>

namespace fab {

inline uint32_t wholeHertz32(double hz)
{
    if (!(hz > 0.0))
        return 0;
    if (hz >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(hz);
}

}  // namespace fab
