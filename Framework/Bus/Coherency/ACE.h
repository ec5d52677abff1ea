#pragma once

// ACE operations: the transaction kinds of the coherency protocol that every payload and
// snoop carries, the operation a payload actually performs under its attributes, the
// marked cache-maintenance variants, and snoop requests with their text form.

#include <cstdint>
#include <ostream>

#include "Framework/Bus/Transactions/TransactionAttributes.h"

namespace ACE {

enum ace_operation_t : uint32_t
{
    ReadNoSnoop = 0,
    ReadOnce = 1,
    ReadClean = 2,
    ReadShared = 3,
    ReadNotSharedDirty = 4,
    ReadUnique = 5,
    CleanShared = 6,
    CleanInvalid = 7,
    MakeInvalid = 8,
    CleanUnique = 9,
    MakeUnique = 10,
    WriteNoSnoop = 11,
    PseudoWriteOnce = 12,
    WriteUnique = 13,
    WriteLineUnique = 14,
    WriteBack = 15,
    WriteClean = 16,
    Evict = 17,
    Default = 18,
    MemoryBarrier = 19,
    SynchronisationBarrier = 20,
    NoOperation = 21,
    DebugRead = 22,
    DebugWrite = 23
};

constexpr uint32_t ACE_OPERATION_COUNT = 24;

// The operation's name, or null for a code above 23.
const char* getOperationName(ace_operation_t operation);

// The ACE part at the start of every bus payload: four 32-bit words, the first the
// operation the initiator asks for, bits 2 and 3 of the fourth the two route bits that
// routing narrows by AND.
struct Payload
{
    ace_operation_t operation = ReadNoSnoop;
    uint32_t reserved[2] = {0, 0};
    uint32_t routeWord = 0;

    uint32_t getRouteBits() const { return (routeWord >> 2) & 3u; }
    void setRouteBits(uint32_t bits) { routeWord = (routeWord & ~0xCu) | ((bits & 3u) << 2); }
    // Narrows the two route bits by AND with the low two bits of mask.
    void andRouteBits(uint32_t mask) { routeWord &= ~0xCu | ((mask & 3u) << 2); }

    // The operation performed for this payload under these attributes: non-shareable
    // and system accesses snoop nothing. A requested code above 23 is returned unchanged.
    ace_operation_t get_ace_operation(const pv::MemoryAttributes* attributes) const;
};

static_assert(sizeof(Payload) == 16, "the ACE part is four 32-bit words");

// Cache maintenance to the point of persistence, deep persistence, physical aliasing and
// the second implementation-defined point, marked by special memory attributes (inner
// 0xE or 0xF, outer 0 or 1).
void setupCleanSharedPoP(pv::TransactionAttributes* attributes, ace_operation_t* operation);
void setupCleanSharedPoDP(pv::TransactionAttributes* attributes, ace_operation_t* operation);
void setupCleanInvalidatePoPA(pv::TransactionAttributes* attributes, ace_operation_t* operation);
void setupCleanInvalidateImpDef2(pv::TransactionAttributes* attributes, ace_operation_t* operation);
bool isCleanSharedPoP(const pv::TransactionAttributes& attributes, ace_operation_t operation);
bool isCleanSharedPoDP(const pv::TransactionAttributes& attributes, ace_operation_t operation);
bool isCleanInvalidatePoPA(const pv::TransactionAttributes& attributes, ace_operation_t operation);
bool isCleanInvalidateImpDef2(const pv::TransactionAttributes& attributes, ace_operation_t operation);

// A snoop travelling upstream toward the caches.
struct SnoopRequest
{
    enum ResponseFlag : uint8_t
    {
        RESPONSE_DATA_TRANSFER = 1u << 0,
        RESPONSE_ERROR = 1u << 1,
        RESPONSE_PASS_DIRTY = 1u << 2,
        RESPONSE_SHARED = 1u << 3,
        RESPONSE_WAS_UNIQUE = 1u << 4
    };
    static constexpr uint64_t NON_SECURE_BIT = uint64_t(1) << 63;
    static constexpr uint64_t ADDRESS_MASK = (uint64_t(1) << 62) - 1;

    ace_operation_t operation = NoOperation;
    uint8_t* data = nullptr;  // may be null
    uint64_t start = 0;       // [61:0] first address; bit 63 set for a non-secure snoop
    uint64_t end = 0;         // [61:0] last address, inclusive
    uint8_t response = 0;     // ResponseFlag bits, set by the responders
    uint8_t shareability = 0;
    ace_operation_t downstreamOperation = NoOperation;  // the access that caused the snoop

    // "[  s-<start>,  s-<end>]-<operation>-PassClean-Unique..." or "<NoOperation>".
    std::ostream& print(std::ostream& os) const;
};

std::ostream& operator<<(std::ostream& os, const SnoopRequest& snoop);

}  // namespace ACE
