#pragma once

// Identifies one call through a connector: where it comes from and its number.

#include <cstdint>
#include <ostream>

namespace fab {

struct ConnectorCallID
{
    // The number of a call that an adaptor forwarded.
    static constexpr uint64_t Special = ~uint64_t(0);

    const void* origin = nullptr;
    uint64_t sequence = 0;

    bool isSpecial() const { return sequence == Special; }
};

// The origin as a pointer, then ":" and the number, or ":SPECIAL".
std::ostream& operator<<(std::ostream& out, const ConnectorCallID& id);

}  // namespace fab
