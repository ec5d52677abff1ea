#pragma once

// Direct-memory requests: asking the bus, on behalf of a transaction generator, for a
// host pointer through which later accesses may bypass the bus, and turning the grant
// that comes back in a payload into a DirectMemPtrData record.

#include <cstdint>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Bus/Transactions/TransactionAttributes.h"
#include "Framework/Bus/Transactions/TxResult.h"

namespace pv {

class ChannelBusMaster;

// A direct-memory grant as the transaction generators hand it out.
struct DirectMemPtrData
{
    enum Access : uint32_t
    {
        ACCESS_READ = 1,
        ACCESS_WRITE = 2,
        ACCESS_READ_WRITE = 3
    };

    uint64_t start = 1;  // inclusive range; (1, 0) is empty
    uint64_t end = 0;
    uint8_t* pointer = nullptr;  // host address of the byte at start; null when refused
    // What the grant allows, or, with a null pointer, for which accesses the refusal holds.
    uint32_t access = 0;
    uint64_t readLatency = 0;
    uint64_t writeLatency = 0;
};

// The range a grant of the payload covers: the data grant narrowed by the metadata
// record, or whichever of the two is not empty; empty when they do not meet.
fab::range_t<uint64_t> usableGrantRange(const Payload& payload);

class DMIRequestGeneratorImpl
{
public:
    explicit DMIRequestGeneratorImpl(ChannelBusMaster* master) : master_(master) {}

    // Sends a request for a grant without an access through the master's read or write
    // cache; the ACE payload comes back as the route left it. True when a host pointer
    // was granted.
    bool getDirectMemPtr(bool read, const TransactionAttributes* attributes, ACE::Payload* acePayload,
                         uint64_t address, DirectMemPtrData* out, UserPayloadBase* userPayload);

    // Evaluates the grant of an access's payload and result into `out`; true for a grant.
    static bool fillOutDirectMemPtrData(bool read, Tx_Result result, const Payload& payload, DirectMemPtrData* out);

private:
    ChannelBusMaster* master_;
};

}  // namespace pv
