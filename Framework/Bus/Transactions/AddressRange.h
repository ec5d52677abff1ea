#pragma once

// An inclusive range of addresses. A range whose high end lies below its low end is
// empty; (1, 0) is the empty range written everywhere in the bus model.

namespace fab {

template <typename T>
struct range_t
{
    T low = 1;
    T high = 0;

    range_t() = default;
    range_t(T low, T high) : low(low), high(high) {}

    bool empty() const { return high < low; }
    bool contains(T address) const { return low <= address && address <= high; }

    // The addresses both ranges hold; the empty range when they do not meet.
    range_t intersect(const range_t& other) const
    {
        const T lo = low > other.low ? low : other.low;
        const T hi = high < other.high ? high : other.high;
        if (empty() || other.empty() || hi < lo)
            return range_t();
        return range_t(lo, hi);
    }

    bool operator==(const range_t& other) const { return low == other.low && high == other.high; }
    bool operator!=(const range_t& other) const { return !(*this == other); }
};

}  // namespace fab
