#include "Framework/Bus/Masters/DMIRequestGenerator.h"

#include "Framework/Bus/Masters/ChannelBusMaster.h"

namespace pv {

namespace {

template <typename A>
Tx_Result sendRequest(ChannelBusMaster& master, uint64_t address, Payload& payload,
                      const TransactionAttributes& attributes)
{
    return master.getCache<A>().doAccess(&master, address, payload, attributes).first;
}

}  // namespace

fab::range_t<uint64_t> usableGrantRange(const Payload& payload)
{
    const fab::range_t<uint64_t> prefetch = payload.prefetchRange();
    const fab::range_t<uint64_t> metadata = payload.metaDataDMI.range();
    if (prefetch.empty())
        return metadata;
    if (metadata.empty())
        return prefetch;
    return prefetch.intersect(metadata);
}

bool DMIRequestGeneratorImpl::getDirectMemPtr(bool read, const TransactionAttributes* attributes,
                                              ACE::Payload* acePayload, uint64_t address, DirectMemPtrData* out,
                                              UserPayloadBase* userPayload)
{
    Payload payload;
    payload.ace = *acePayload;
    payload.userPayload = userPayload;
    payload.prefetchWanted = true;
    const Tx_Result result = read ? sendRequest<AccessRead>(*master_, address, payload, *attributes)
                                  : sendRequest<AccessWrite>(*master_, address, payload, *attributes);
    *acePayload = payload.ace;
    return fillOutDirectMemPtrData(read, result, payload, out);
}

bool DMIRequestGeneratorImpl::fillOutDirectMemPtrData(bool read, Tx_Result result, const Payload& payload,
                                                      DirectMemPtrData* out)
{
    const fab::range_t<uint64_t> range = payload.prefetchWanted ? usableGrantRange(payload) : fab::range_t<uint64_t>();
    out->start = range.low;
    out->end = range.high;

    const uint8_t* primary = read ? payload.prefetchReadPtr : payload.prefetchWritePtr;
    const uint8_t* secondary = read ? payload.prefetchWritePtr : payload.prefetchReadPtr;
    const uint32_t ownAccess = read ? DirectMemPtrData::ACCESS_READ : DirectMemPtrData::ACCESS_WRITE;
    // The pointers address the first byte of the data grant, so without one they say
    // nothing about any address.
    const bool granted = payload.prefetchWanted && primary && !range.empty() && !payload.prefetchRangeEmpty() &&
                         result == Tx_Result::OK;
    if (granted) {
        out->pointer = const_cast<uint8_t*>(primary) + (range.low - payload.prefetchRangeFirst);
        out->access = secondary ? DirectMemPtrData::ACCESS_READ_WRITE : ownAccess;
        out->readLatency = payload.grantReadLatency;
        out->writeLatency = payload.grantWriteLatency;
        return true;
    }
    out->pointer = nullptr;
    out->access = payload.bothDirections ? DirectMemPtrData::ACCESS_READ_WRITE : ownAccess;
    out->readLatency = 0;
    out->writeLatency = 0;
    return false;
}

}  // namespace pv
