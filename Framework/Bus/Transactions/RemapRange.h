#pragma once

// How a route translates addresses: the master window (addresses as the master sees
// them) and the target window of the same length (the same addresses at the far end).
// Both ends are inclusive; a window whose low end exceeds its high end is empty.

#include <cstdint>

#include "Framework/Bus/Transactions/AddressRange.h"

namespace pv {

template <typename T>
struct remap_range_t
{
    T masterLow = 1;
    T masterHigh = 0;
    T targetLow = 1;
    T targetHigh = 0;

    remap_range_t() = default;
    remap_range_t(T masterLow, T masterHigh, T targetLow, T targetHigh)
        : masterLow(masterLow), masterHigh(masterHigh), targetLow(targetLow), targetHigh(targetHigh)
    {
    }

    static remap_range_t wholeSpace() { return remap_range_t(0, ~T(0), 0, ~T(0)); }
    // Both windows the same range.
    static remap_range_t identity(const fab::range_t<T>& range)
    {
        return remap_range_t(range.low, range.high, range.low, range.high);
    }

    bool masterEmpty() const { return masterHigh < masterLow; }
    bool targetEmpty() const { return targetHigh < targetLow; }
    fab::range_t<T> masterWindow() const { return fab::range_t<T>(masterLow, masterHigh); }
    fab::range_t<T> targetWindow() const { return fab::range_t<T>(targetLow, targetHigh); }

    // This translation followed by `next`: the part of this target window that `next`
    // takes as its master window, with both ends translated; empty when they do not meet.
    remap_range_t andThen(const remap_range_t& next) const
    {
        const fab::range_t<T> overlap = targetWindow().intersect(next.masterWindow());
        if (overlap.empty())
            return remap_range_t();
        return remap_range_t(overlap.low - targetLow + masterLow, overlap.high - targetLow + masterLow,
                             overlap.low - next.masterLow + next.targetLow,
                             overlap.high - next.masterLow + next.targetLow);
    }

    bool operator==(const remap_range_t& other) const
    {
        return masterLow == other.masterLow && masterHigh == other.masterHigh && targetLow == other.targetLow &&
               targetHigh == other.targetHigh;
    }
    bool operator!=(const remap_range_t& other) const { return !(*this == other); }
};

}  // namespace pv
