#pragma once

// The vocabulary of bus slaves: how a range of a slave's address space is served in each
// direction, what host storage backs it, the slave's feature switches, the regions a
// slave reports for checkpointing and the kinds of direct-access change it traces.

#include <cstdint>

#include "Framework/Scheduling/Time.h"

namespace pv {

// The direction a mode change applies to.
enum accessType : uint32_t
{
    ACCESSTYPE_READ = 0,
    ACCESSTYPE_WRITE = 1,
    ACCESSTYPE_READWRITE = 2
};

// How a range is served. Pages keep four bits per direction; every value from 3 to 15
// ignores the access.
enum accessMode : uint32_t
{
    ACCESSMODE_MEMORY = 0,  // from host storage
    ACCESSMODE_DEVICE = 1,  // forwarded to the slave's device port
    ACCESSMODE_ABORT = 2,   // answered ABORT
    ACCESSMODE_IGNORE = 3   // reads return zeros, writes are dropped, both OK
};

// The mode as a page serves it: the low four bits, values above 3 folded into IGNORE.
inline accessMode servedMode(uint32_t mode)
{
    mode &= 0xFu;
    return mode > ACCESSMODE_IGNORE ? ACCESSMODE_IGNORE : accessMode(mode);
}

// The host storage of a range of the slave's address space.
struct StorageData
{
    enum StorageType : uint32_t
    {
        STORAGE_NONE = 0,      // reads see the fill pattern until written
        STORAGE_READ = 1,      // provided storage serves reads
        STORAGE_WRITE = 2,     // provided storage takes writes
        STORAGE_READWRITE = 3  // both
    };

    StorageType type = STORAGE_NONE;
    int64_t offset = 0;            // host address minus bus address
    fab::Time readLatency{0};      // per byte of a read served from this range
    fab::Time writeLatency{0};

    StorageData() = default;
    StorageData(StorageType type, int64_t offset, fab::Time readLatency = fab::Time(0),
                fab::Time writeLatency = fab::Time(0))
        : type(type), offset(offset), readLatency(readLatency), writeLatency(writeLatency)
    {
    }

    // Latencies take no part: two ranges of the same storage are one range.
    bool operator==(const StorageData& other) const { return type == other.type && offset == other.offset; }
    bool operator!=(const StorageData& other) const { return !(*this == other); }
};

// A region of a slave's address space that holds storage: [base, limit).
struct PVBusSlaveRegionInfo
{
    uint64_t base = 0;
    uint64_t limit = 0;
};

// The slave's feature switches, copied into the slave by its control port's configure.
// Each setter switches one feature on; nothing switches a feature off again.
class slave_config_t
{
public:
    // ReadNoSnoop to ReadUnique, WriteNoSnoop to WriteClean, Default, DebugRead and
    // DebugWrite.
    static constexpr uint32_t DEFAULT_ACCEPTED_OPERATIONS = 0x00C5F83Fu;

    slave_config_t() = default;

    void acceptServiceRequests() { acceptsServiceRequests = true; }
    void executeAtomicOperations() { executesAtomicOperations = true; }
    void acceptPrefetchOnly() { acceptsPrefetchOnly = true; }
    void acceptExclusiveTransactions() { acceptsExclusiveTransactions = true; }
    void trackUnknown() { tracksUnknown = true; }

    bool acceptsOperation(uint32_t operation) const
    {
        return operation < 32 && ((acceptedOperations >> operation) & 1u);
    }

    // Bit n set: ACE operation n is served.
    uint32_t acceptedOperations = DEFAULT_ACCEPTED_OPERATIONS;
    bool acceptsServiceRequests = false;
    bool executesAtomicOperations = false;
    bool acceptsPrefetchOnly = false;
    bool acceptsExclusiveTransactions = false;
    bool tracksUnknown = false;
};

// The kinds of direct-access change a slave traces.
enum DMIOperation : uint32_t
{
    CHANNEL_READ_ACCESS_READ = 0,    // a read channel was given a pointer for reading
    CHANNEL_READ_ACCESS_WRITE = 1,   // a read channel was given a pointer for writing
    CHANNEL_WRITE_ACCESS_READ = 2,
    CHANNEL_WRITE_ACCESS_WRITE = 3,
    CLEAR = 4,                       // direct access over a granule withdrawn
    SET_STORAGE = 5                  // a granule's storage was set
};

// The handle a device passes back when it withdraws direct access it granted for an
// access: the memory page that served that access.
class RevokeTransaction
{
public:
    virtual ~RevokeTransaction() = default;
};

}  // namespace pv
