#pragma once

// A bus endpoint that answers every access from a fixed 4 KiB page of a repeated byte
// pattern or with a fixed abort kind, chosen separately for reads and writes. Bus
// mappers route the accesses they abort or ignore to two of them. Nothing about a
// slave changes after it is made; its owner keeps it as long as any channel ends there.

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Bus/Transactions/PVBus.h"

namespace pv {

class SingleValueSlaveConfig
{
public:
    enum abort_kind_t : uint32_t
    {
        NO_ABORT = 0,      // OK
        SLAVE_ABORT = 1,   // ABORT
        DECODE_ABORT = 2   // DECODEABORT
    };

    explicit SingleValueSlaveConfig(abort_kind_t kind) : readKind(kind), writeKind(kind) {}
    SingleValueSlaveConfig(abort_kind_t readKind, abort_kind_t writeKind) : readKind(readKind), writeKind(writeKind)
    {
    }
    // Reads return the pattern; writes are answered by writeKind.
    SingleValueSlaveConfig(const std::vector<uint8_t>& value, abort_kind_t writeKind)
        : value(value), readKind(NO_ABORT), writeKind(writeKind)
    {
    }
    // Offers the page to readers as a direct-memory grant.
    void setSupportsDMI(bool supports) { supportsDMI = supports; }

    std::vector<uint8_t> value;  // empty: zeros
    abort_kind_t readKind;
    abort_kind_t writeKind;
    bool supportsDMI = false;
};

// Throws std::runtime_error when the host refuses the page.
std::unique_ptr<Bus> makeSingleValueSlave(const SingleValueSlaveConfig& config);

}  // namespace pv
