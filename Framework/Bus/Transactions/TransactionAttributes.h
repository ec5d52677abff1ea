#pragma once

// Who makes a bus access and how: the attribute word with its bit fields, the master
// and extended IDs, the core-specific user flags and the access kind.

#include <cstdint>

namespace pv {

// The width of one beat as the base-2 logarithm of its size in bytes.
enum AccessWidth : int32_t
{
    ACCESS_8_BITS = 0,
    ACCESS_16_BITS = 1,
    ACCESS_32_BITS = 2,
    ACCESS_64_BITS = 3,
    ACCESS_128_BITS = 4
};

// Physical address space. Bit 0 is the non-secure bit of the attribute word, bit 1 its
// address-space extension bit.
enum PASpace_t : uint32_t
{
    PAS_SECURE = 0,
    PAS_NON_SECURE = 1,
    PAS_ROOT = 2,
    PAS_REALM = 3
};

// Bits [3:0] of the access-kind word. A non-zero kind marks a service request whose
// service object travels in the payload's user payload.
enum AccessKind : uint32_t
{
    ACCESS_KIND_ORDINARY = 0,
    ACCESS_KIND_FAR_ATOMIC = 2,
    ACCESS_KIND_ACCELERATOR_ATOMIC = 3
};

// Single-bit fields of the attribute word, by bit number.
enum AttributeBit : uint32_t
{
    ATTR_PRIVILEGED = 10,
    ATTR_NON_SECURE = 11,
    ATTR_INSTRUCTION = 12,
    ATTR_EXCLUSIVE = 17,
    ATTR_DEBUG = 18,
    // The single-value slave copies no data for such an access and grants it no direct
    // memory; the transaction-level adapter clears it on its ordinary accesses.
    ATTR_NO_DATA_COPY = 19,
    ATTR_LOCKED = 20,
    ATTR_ACCESS_FLOW_LOW = 21,
    // A bus decoder does not route such an access by its address.
    ATTR_NOT_ROUTED_BY_ADDRESS = 22,
    ATTR_ACCESS_FLOW_HIGH = 24,
    ATTR_PASPACE_EXTENSION = 26
};

// The two-bit access-flow code: bit 21 its low bit, bit 24 its high bit.
enum AccessFlow : uint32_t
{
    ACCESS_FLOW_NORMAL = 0,
    ACCESS_FLOW_ATS_TRANSLATED = 1,
    ACCESS_FLOW_NON_STALLABLE = 2,
    ACCESS_FLOW_TRANSLATION_FAULT = 3
};

// Shareability domain, bits [9:8].
enum Shareability : uint32_t
{
    SHAREABILITY_NONE = 0,
    SHAREABILITY_INNER = 1,
    SHAREABILITY_OUTER = 2,
    SHAREABILITY_SYSTEM = 3
};

struct MemoryAttributes
{
    // [3:0] inner memory attributes ([3] allocate on read, [2] allocate on write,
    // [1] modifiable, [0] bufferable), [7:4] outer with the same layout, [9:8]
    // shareability, and the single bits of AttributeBit.
    uint32_t attributeWord = 0;
    uint32_t masterID = 0;     // "The AXI Master ID"
    uint32_t userFlags = 0;    // "Core specific additional signals"
    uint32_t accessKindWord = 0;
    uint64_t extendedID = 0;   // "The Extended ID"

    bool hasFlag(AttributeBit bit) const { return (attributeWord >> bit) & 1u; }
    void setFlag(AttributeBit bit, bool value)
    {
        attributeWord = (attributeWord & ~(1u << bit)) | (uint32_t(value) << bit);
    }

    uint32_t getInnerAttributes() const { return attributeWord & 0xFu; }
    uint32_t getOuterAttributes() const { return (attributeWord >> 4) & 0xFu; }
    void setMemoryAttributes(uint32_t inner, uint32_t outer)
    {
        attributeWord = (attributeWord & ~0xFFu) | (inner & 0xFu) | ((outer & 0xFu) << 4);
    }
    Shareability getShareability() const { return Shareability((attributeWord >> 8) & 3u); }
    void setShareability(Shareability domain) { attributeWord = (attributeWord & ~0x300u) | ((domain & 3u) << 8); }

    PASpace_t getPASpace() const
    {
        return PASpace_t(uint32_t(hasFlag(ATTR_NON_SECURE)) | (uint32_t(hasFlag(ATTR_PASPACE_EXTENSION)) << 1));
    }
    void setPASpace(PASpace_t space)
    {
        setFlag(ATTR_NON_SECURE, space & 1u);
        setFlag(ATTR_PASPACE_EXTENSION, (space >> 1) & 1u);
    }

    AccessFlow getAccessFlow() const
    {
        return AccessFlow(uint32_t(hasFlag(ATTR_ACCESS_FLOW_LOW)) | (uint32_t(hasFlag(ATTR_ACCESS_FLOW_HIGH)) << 1));
    }
    void setAccessFlow(AccessFlow flow)
    {
        setFlag(ATTR_ACCESS_FLOW_LOW, flow & 1u);
        setFlag(ATTR_ACCESS_FLOW_HIGH, (flow >> 1) & 1u);
    }

    AccessKind getAccessKind() const { return AccessKind(accessKindWord & 0xFu); }
    void setAccessKind(AccessKind kind) { accessKindWord = (accessKindWord & ~0xFu) | (kind & 0xFu); }

    // The order that keys per-attribute channel maps: attribute words, then access-kind
    // words, user flags, master IDs and extended IDs, all unsigned.
    bool operator<(const MemoryAttributes& other) const
    {
        if (attributeWord != other.attributeWord)
            return attributeWord < other.attributeWord;
        if (accessKindWord != other.accessKindWord)
            return accessKindWord < other.accessKindWord;
        if (userFlags != other.userFlags)
            return userFlags < other.userFlags;
        if (masterID != other.masterID)
            return masterID < other.masterID;
        return extendedID < other.extendedID;
    }
    bool operator==(const MemoryAttributes& other) const
    {
        return attributeWord == other.attributeWord && masterID == other.masterID && userFlags == other.userFlags &&
               accessKindWord == other.accessKindWord && extendedID == other.extendedID;
    }
    bool operator!=(const MemoryAttributes& other) const { return !(*this == other); }
};

// The attributes a channel carries: the same parts as MemoryAttributes, copied and
// compared as a whole.
struct TransactionAttributes : MemoryAttributes
{
};

static_assert(sizeof(TransactionAttributes) == 24, "attributes are three 64-bit words");

}  // namespace pv
