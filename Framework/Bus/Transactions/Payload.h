#pragma once

// The mutable record of one bus access. It owns nothing: the data, the per-beat results
// and the user payload belong to the initiator, and the granted pointers into host
// memory to the slave that granted them.

#include <cstdint>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Transactions/AccessDirection.h"
#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Transactions/MetaData.h"
#include "Framework/Bus/Transactions/RemapRange.h"
#include "Framework/Bus/Transactions/TxResult.h"

namespace pv {

class MemoryPage;

// The bytes of one beat of the width code: 1 << widthCode for a code of 0 to 31, 0 for a
// beat without a width (a negative code) and for a code no beat can have.
constexpr uint32_t beatBytes(int32_t widthCode)
{
    return widthCode < 0 || widthCode >= 32 ? 0 : uint32_t(1) << widthCode;
}

// Extension object of a payload. A service request (a far or accelerator atomic) carries
// the service's id and object in one of kind SERVICE_REQUEST.
class UserPayloadBase
{
public:
    enum Kind : uint32_t
    {
        KIND_NONE = 0,
        KIND_SERVICE_REQUEST = 2
    };

    UserPayloadBase() = default;
    UserPayloadBase(uint64_t serviceId, void* serviceData, uint32_t kind)
        : serviceId(serviceId), serviceData(serviceData), kind(kind)
    {
    }
    virtual ~UserPayloadBase() = default;

    bool isServiceRequest() const { return kind == KIND_SERVICE_REQUEST; }

    uint64_t serviceId = 0;
    void* serviceData = nullptr;
    uint32_t kind = KIND_NONE;
};

// A default-constructed payload is a request for no access: ACE operation Default, no
// beats, no width, no data, no grant wanted, empty grant range, and a metadata record
// without elements but with both access rights.
struct Payload
{
    ACE::Payload ace = defaultACE();
    uint8_t* data = nullptr;  // the current beat's bytes, little-endian
    UserPayloadBase* userPayload = nullptr;
    uint8_t* prefetchWritePtr = nullptr;        // host address of the granted range's first byte
    const uint8_t* prefetchReadPtr = nullptr;
    MemoryPage* grantingPage = nullptr;         // the page that handled a grant request
    uint64_t prefetchRangeFirst = 1;            // inclusive grant range; (1, 0) is empty
    uint64_t prefetchRangeLast = 0;
    bool prefetchWanted = false;                // a grant is asked for with or instead of the access
    bool companionRequest = false;              // read by memory pages with a grant request
    bool bothDirections = false;                // a refused grant counts for reads and writes alike
    bool readGrantValid = false;
    bool writeGrantValid = false;
    MetaData::MetaDataOpInterface* metaDataOp = nullptr;
    uint64_t payloadAddressOffset = 0;          // first byte's offset in the whole transfer
    MetaData::MetaDataDMI_t metaDataDMI = {nullptr, 1, 0, MetaData::MetaDataDMI_t::ACCESS_READ_WRITE};
    uint64_t localTime = 0;                     // the initiator's local time in ticks
    uint64_t grantReadLatency = 0;              // per byte, handed on with a grant
    uint64_t grantWriteLatency = 0;
    uint64_t reserved = 0;
    uint32_t beatCount = 0;
    uint8_t* beatResults = nullptr;             // one Tx_Result code per beat, or null
    uint32_t currentBeat = 0;                   // == beatCount once all beats are done
    int32_t widthCode = -1;                     // AccessWidth of every beat, -1 for none

    // 1 << widthCode, or 0 without a width (beatBytes).
    uint32_t getByteWidth() const { return beatBytes(widthCode); }
    // Width code 0 to 4 for 1, 2, 4, 8 or 16 bytes, -1 for any other count.
    void setAccessByteWidth(int bytes);
    bool isFinished() const { return currentBeat >= beatCount; }

    // Records the current beat's result and steps to the next beat; false (with the data
    // pointer back at the first beat) after the last one, and when already finished.
    // Inline: devices answer bursts beat by beat.
    bool nextBeat(Tx_Result result)
    {
        if (isFinished())
            return false;
        if (beatResults)
            beatResults[currentBeat] = uint8_t(result.getCode());
        ++currentBeat;
        if (currentBeat < beatCount) {
            advanceData(1);
            return true;
        }
        advanceData(-int64_t(beatCount - 1));
        return false;
    }
    // Make `beat` current; the beat count (or more) leaves the payload finished.
    void rollBack(unsigned beat) { moveToBeat(beat); }
    void rollForward(unsigned beat) { moveToBeat(beat); }

    bool prefetchRangeEmpty() const { return prefetchRangeLast < prefetchRangeFirst; }
    fab::range_t<uint64_t> prefetchRange() const
    {
        return fab::range_t<uint64_t>(prefetchRangeFirst, prefetchRangeLast);
    }
    void setPrefetchRange(const fab::range_t<uint64_t>& range)
    {
        prefetchRangeFirst = range.low;
        prefetchRangeLast = range.high;
    }
    // The grant is wanted and its range is not empty.
    bool hasWantedPrefetchRange() const { return prefetchWanted && !prefetchRangeEmpty(); }

    // Forgets both grant pointers, the grant range and the metadata record; what the
    // grant flags say stays.
    void dropGrant()
    {
        prefetchReadPtr = nullptr;
        prefetchWritePtr = nullptr;
        setPrefetchRange(fab::range_t<uint64_t>());
        metaDataDMI.invalidate();
    }
    // Withdraws the grant of one direction.
    template <typename A>
    void clearPrefetch();
    void clearAllPrefetch();
    // Moves a wanted grant from the remap's target side to its master side, clipped to the
    // target window, and the metadata record with it.
    void unmapPrefetchAddressRange(const remap_range_t<uint64_t>& range);

private:
    static ACE::Payload defaultACE()
    {
        ACE::Payload ace;
        ace.operation = ACE::Default;
        return ace;
    }
    void moveToBeat(unsigned beat)
    {
        if (currentBeat != 0 && !isFinished())
            advanceData(-int64_t(currentBeat));
        if (beat >= beatCount) {
            currentBeat = beatCount;
            return;
        }
        advanceData(beat);
        currentBeat = beat;
    }
    void advanceData(int64_t beats)
    {
        // A payload without data has nowhere to move.
        if (data)
            data += beats * int64_t(getByteWidth());
    }
};

// Memory serves a beat from its container, the block of the beat's width that holds its
// address: the address aligned down to the width. For a width code of 0 to 63 only; the
// range of an access's containers (BeatContainers) takes any.
inline uint64_t beatContainer(uint64_t address, int32_t widthCode)
{
    return address & (~uint64_t(0) << widthCode);
}

// The bytes an access moves, as every slave serves them and every master and cutter
// measures them: the beats, one after the other, from the container of the beat at the
// access's address. Beats without a width move no bytes, and an access that moves none
// keeps its address. A beat of a width code from 32 on, 4 GiB or more, lies in no page:
// its access counts as all the bytes there are.
struct BeatContainers
{
    uint64_t first = 0;  // the first container's first byte, or the address
    uint64_t bytes = 0;

    BeatContainers(uint64_t address, int32_t widthCode, uint64_t beats)
    {
        const uint64_t width = beatBytes(widthCode);
        if (beats != 0 && widthCode >= 32) {
            first = address;
            bytes = ~uint64_t(0);
            return;
        }
        // Below 2^63: fewer than 2^32 beats of at most 2^31 bytes.
        bytes = beats * width;
        first = bytes ? beatContainer(address, widthCode) : address;
    }

    // Whether the bytes lie in the inclusive range; an access of no bytes lies in a range
    // that holds its address. Measured in full width: nothing wraps past the top.
    bool inside(uint64_t low, uint64_t high) const
    {
        return first >= low && first <= high && (bytes == 0 || bytes - 1 <= high - first);
    }
    bool inside(const fab::range_t<uint64_t>& range) const { return inside(range.low, range.high); }
    // Whether a route whose window on the slave is `window` carries the access: the window
    // holds the bytes, or the route is narrowed to nothing and carries just this access,
    // wherever it goes, without being kept.
    bool carriedBy(const fab::range_t<uint64_t>& window) const { return window.empty() || inside(window); }
    // Whether the bytes lie in one bus page, the unit that channels carry: inside() with the
    // page of the first byte, in one comparison for the masters' entry.
    bool insidePage() const { return bytes <= BUS_PAGE_SIZE - (first & BUS_PAGE_OFFSET_MASK); }
};

// The containers of the payload's beats from its current one on, that beat at the address.
inline BeatContainers beatContainers(uint64_t address, const Payload& payload)
{
    return BeatContainers(address, payload.widthCode,
                          payload.isFinished() ? 0 : uint64_t(payload.beatCount - payload.currentBeat));
}

// How a master sends bytes at any address as beats that are their own containers: the
// widest naturally aligned beat of at most `widest` bytes (a power of two) that starts at
// the address and holds no more than the `left` bytes, so that a misaligned start costs
// narrow beats only until the address is aligned. 0 with no bytes left.
constexpr uint32_t widestAlignedBeat(uint64_t address, uint64_t left, uint32_t widest)
{
    uint32_t beat = widest;
    while (beat > 1 && (beat > left || address % beat != 0))
        beat /= 2;
    return left == 0 ? 0 : beat;
}

// Metadata access rights by direction: even bits read, odd bits write.
constexpr uint64_t METADATA_READ_RIGHTS = 0x5555555555555555ull;
constexpr uint64_t METADATA_WRITE_RIGHTS = 0xAAAAAAAAAAAAAAAAull;

template <>
inline void Payload::clearPrefetch<AccessWrite>()
{
    prefetchWritePtr = nullptr;
    writeGrantValid = false;
    if (!prefetchReadPtr || !hasWantedPrefetchRange())
        metaDataDMI.invalidate();
    else
        metaDataDMI.access &= ~METADATA_WRITE_RIGHTS;
}

template <>
inline void Payload::clearPrefetch<AccessRead>()
{
    prefetchReadPtr = nullptr;
    readGrantValid = false;
    if (!prefetchWritePtr || !hasWantedPrefetchRange())
        metaDataDMI.invalidate();
    else
        metaDataDMI.access &= ~METADATA_READ_RIGHTS;
}

}  // namespace pv
