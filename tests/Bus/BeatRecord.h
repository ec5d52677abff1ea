#pragma once

#include <cstdint>
#include <vector>

#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"

namespace bus_test {

using Record = pv::RandomContextTransactionGenerator::buffer_t;

// A record of `beats` beats of `widthBytes` bytes each over `data`, which is zeroed and
// sized to hold them; `data` must outlive the record's use.
inline Record recordOver(std::vector<uint8_t>& data, int widthBytes, uint32_t beats)
{
    data.assign(size_t(widthBytes) * beats, 0);
    Record record;
    pv::Payload sizing;
    sizing.setAccessByteWidth(widthBytes);
    record.widthCode = sizing.widthCode;
    record.beatCount = beats;
    record.data = data.data();
    return record;
}

}  // namespace bus_test
