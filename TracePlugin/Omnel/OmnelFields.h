#pragma once

// What the Omnel layer's record parts share: optional values, the names of enumeration
// constants by value, the memory attributes and their text, the address-space and
// security-state names, and the number forms of the memory system records.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Plugins/PatternBuffer.h"
#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

using NameMap = std::map<uint32_t, std::string>;

// An optional field the source lacks (offset 0) reads as 0.
template <typename T>
T optionalAt(const uint8_t* record, int64_t offset)
{
    return offset > 0 ? valueAt<T>(record, offset) : T(0);
}

// The name of `value`, or null.
inline const char* nameOf(const NameMap& names, uint32_t value)
{
    const auto found = names.find(value);
    return found == names.end() ? nullptr : found->second.c_str();
}

// Adds the constants of a field of `source` to `names`, keyed by their value's low bits
// `keyMask`; a later constant of the same key replaces the name. Nothing when the source
// or the field is missing.
void loadEnumNames(const ZIVO::v1::TraceSource* source, const char* fieldName, NameMap& names,
                   uint32_t keyMask = 0xff);
void loadEnumNames(ZIVO::v1::ComponentTraceInterface* trace, const char* sourceName, const char* fieldName,
                   NameMap& names, uint32_t keyMask = 0xff);

struct MemoryAttributes
{
    uint8_t memType, outerType, outerReadAllocate, outerWriteAllocate, innerType, innerReadAllocate,
        innerWriteAllocate, shareability;
};

// Where a source carries the eight attribute values.
struct MemoryAttributeOffsets
{
    int64_t memType = -1, outerType = -1, outerReadAllocate = -1, outerWriteAllocate = -1, innerType = -1,
            innerReadAllocate = -1, innerWriteAllocate = -1, shareability = -1;

    // The rows "MEMTYPE" to "SH", in the order the sources list them.
    void addRows(std::vector<FieldBinding>& table);
    MemoryAttributes read(const uint8_t* record) const;
};

struct MemoryAttributeNames
{
    NameMap memTypeNames, innerTypeNames, outerTypeNames, shareabilityNames;
    uint8_t normalMemType = 255;
};

// From the enumerations of "MEMTYPE", "OUTERCACHE_TYPE", "INNERCACHE_TYPE" and "SH";
// empty with no source.
MemoryAttributeNames buildAttributeNames(const ZIVO::v1::TraceSource* source);
void appendMemoryAttributes(FormattedBuffer& buffer, const MemoryAttributeNames& names,
                            const MemoryAttributes& attributes);

// "S", "NS", "RT", "RL" and "s", "ns", "rt", "rl"; "(Error)" above 3.
void appendAddressSpace(FormattedBuffer& buffer, uint8_t space);
void appendSecurityState(FormattedBuffer& buffer, uint8_t state);

// 2 to the power (shift mod 10) and its unit letter, "??" outside 10 to 52.
void appendPageSize(FormattedBuffer& buffer, uint8_t shift);

// Hexadecimal without leading zeros; "0x" and at least `minimum` digits.
void appendHexShort(FormattedBuffer& buffer, uint64_t value);
void appendHexPrefixedAtLeast(FormattedBuffer& buffer, uint64_t value, unsigned minimum);
// From the last byte to the first, two digits each, with "_" after every fourth byte
// written unless it was the last.
void appendBytesFromLast(FormattedBuffer& buffer, const uint8_t* bytes, uint32_t count);

// The event record's bytes of a value that is `size` bytes long, or of variable length
// (size 0): how many there are.
inline uint64_t heldBytes(const uint8_t* record, int64_t offset, uint16_t size)
{
    return size ? size : lengthAt(record, offset);
}

}  // namespace korrin

namespace korrin {

// The thunk of a source whose records `Part` collects inside the tracing window; the
// user data is the binding that owns the part in `member`.
template <typename Owner, typename Part, std::unique_ptr<Part> Owner::*member, void (Part::*collect)(const uint8_t*)>
void collectPartInWindow(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    Owner& owner = *static_cast<Owner*>(user);
    if (!owner.settings->inWindow())
        return;
    Part& part = *(owner.*member);
    (part.*collect)(bytesOf(record));
    owner.collected(part);
}

// The part in `slot`, created on first use with the binding's settings and label.
template <typename Part, typename... Extra>
Part& ensurePart(std::unique_ptr<Part>& slot, PerComponent& owner, Extra... extra)
{
    if (!slot)
        slot.reset(new Part(owner.settings, &owner, owner.label, extra...));
    return *slot;
}

}  // namespace korrin
