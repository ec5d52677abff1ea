/*
 * Encodes beat widths, and withdraws or translates the direct-memory grant that a payload carries,
 * together with its metadata record.
 */
#include "Framework/Bus/Transactions/Payload.h"

namespace pv {

void Payload::setAccessByteWidth(int bytes)
{
    switch (bytes) {
    case 1: widthCode = ACCESS_8_BITS; break;
    case 2: widthCode = ACCESS_16_BITS; break;
    case 4: widthCode = ACCESS_32_BITS; break;
    case 8: widthCode = ACCESS_64_BITS; break;
    case 16: widthCode = ACCESS_128_BITS; break;
    default: widthCode = -1; break;
    }
}

void Payload::clearAllPrefetch()
{
    prefetchReadPtr = nullptr;
    prefetchWritePtr = nullptr;
    readGrantValid = false;
    writeGrantValid = false;
    bothDirections = false;
    setPrefetchRange(fab::range_t<uint64_t>());
    metaDataDMI.invalidate();
}

void Payload::unmapPrefetchAddressRange(const remap_range_t<uint64_t>& range)
{
    if (hasWantedPrefetchRange()) {
        const fab::range_t<uint64_t> clipped = prefetchRange().intersect(range.targetWindow());
        if (clipped.empty()) {
            setPrefetchRange(clipped);
        } else {
            // The pointers address the range's first byte, so they advance by what clipping cut
            // off below: a grant of 0x1000-0x2FFF clipped to 0x2000-0x2FFF moves them by 0x1000.
            const uint64_t moved = clipped.low - prefetchRangeFirst;
            if (prefetchReadPtr)
                prefetchReadPtr += moved;
            if (prefetchWritePtr)
                prefetchWritePtr += moved;
            // Unsigned wraparound keeps the sums below right even when the master side lies below
            // the target side.
            const uint64_t toMaster = range.masterLow - range.targetLow;
            setPrefetchRange(fab::range_t<uint64_t>(clipped.low + toMaster, clipped.high + toMaster));
        }
    }
    metaDataDMI.unmap_address_range(range);
}

}  // namespace pv
