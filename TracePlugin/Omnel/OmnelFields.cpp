#include "TracePlugin/Omnel/OmnelFields.h"

#include <cstring>

namespace korrin {

namespace {

const char* const AddressSpaceNames[] = {"S", "NS", "RT", "RL"};
const char* const SecurityStateNames[] = {"s", "ns", "rt", "rl"};

void appendFourNames(FormattedBuffer& buffer, const char* const (&names)[4], uint8_t value)
{
    buffer.appendText(value < 4 ? names[value] : "(Error)");
}

void appendName(FormattedBuffer& buffer, const NameMap& names, uint32_t value)
{
    const char* name = nameOf(names, value);
    buffer.appendText(name ? name : "(UNK)");
}

// The allocation hints after a cacheable inner or outer type.
void appendAllocation(FormattedBuffer& buffer, uint8_t type, uint8_t readAllocate, uint8_t writeAllocate)
{
    if (type == 0)
        return;
    if (readAllocate == 0)
        buffer.appendText("NonReadAllocate");
    if (writeAllocate == 0)
        buffer.appendText("Non");
    buffer.appendText("WriteAllocate");
}

}  // namespace

void loadEnumNames(const ZIVO::v1::TraceSource* source, const char* fieldName, NameMap& names, uint32_t keyMask)
{
    const ZIVO::v1::EventFieldType* field = source ? source->GetField(fieldName) : nullptr;
    for (uint32_t i = 0; field && i < field->GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field->GetEnumConstant(i);
        names[constant.first & keyMask] = constant.second ? constant.second : "";
    }
}

void loadEnumNames(ZIVO::v1::ComponentTraceInterface* trace, const char* sourceName, const char* fieldName,
                   NameMap& names, uint32_t keyMask)
{
    loadEnumNames(trace->GetTraceSource(sourceName), fieldName, names, keyMask);
}

void MemoryAttributeOffsets::addRows(std::vector<FieldBinding>& table)
{
    for (const FieldBinding& row : {FieldBinding{"MEMTYPE", &memType, false, nullptr},
                                    FieldBinding{"OUTERCACHE_TYPE", &outerType, false, nullptr},
                                    FieldBinding{"OUTERCACHE_RA", &outerReadAllocate, false, nullptr},
                                    FieldBinding{"OUTERCACHE_WA", &outerWriteAllocate, false, nullptr},
                                    FieldBinding{"INNERCACHE_TYPE", &innerType, false, nullptr},
                                    FieldBinding{"INNERCACHE_RA", &innerReadAllocate, false, nullptr},
                                    FieldBinding{"INNERCACHE_WA", &innerWriteAllocate, false, nullptr},
                                    FieldBinding{"SH", &shareability, false, nullptr}})
        table.push_back(row);
}

MemoryAttributes MemoryAttributeOffsets::read(const uint8_t* record) const
{
    return {optionalAt<uint8_t>(record, memType),           optionalAt<uint8_t>(record, outerType),
            optionalAt<uint8_t>(record, outerReadAllocate), optionalAt<uint8_t>(record, outerWriteAllocate),
            optionalAt<uint8_t>(record, innerType),         optionalAt<uint8_t>(record, innerReadAllocate),
            optionalAt<uint8_t>(record, innerWriteAllocate), optionalAt<uint8_t>(record, shareability)};
}

MemoryAttributeNames buildAttributeNames(const ZIVO::v1::TraceSource* source)
{
    MemoryAttributeNames names;
    loadEnumNames(source, "MEMTYPE", names.memTypeNames);
    loadEnumNames(source, "OUTERCACHE_TYPE", names.outerTypeNames);
    loadEnumNames(source, "INNERCACHE_TYPE", names.innerTypeNames);
    loadEnumNames(source, "SH", names.shareabilityNames);
    const ZIVO::v1::EventFieldType* memType = source ? source->GetField("MEMTYPE") : nullptr;
    for (uint32_t i = 0; memType && i < memType->GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = memType->GetEnumConstant(i);
        if (constant.second && std::strcmp(constant.second, "Normal") == 0)
            names.normalMemType = uint8_t(constant.first);
    }
    return names;
}

void appendMemoryAttributes(FormattedBuffer& buffer, const MemoryAttributeNames& names, const MemoryAttributes& a)
{
    appendName(buffer, names.memTypeNames, a.memType);
    if (a.memType != names.normalMemType)
        return;
    buffer.appendSpace();
    appendName(buffer, names.shareabilityNames, a.shareability);
    buffer.appendText(" Inner=");
    appendName(buffer, names.innerTypeNames, a.innerType);
    appendAllocation(buffer, a.innerType, a.innerReadAllocate, a.innerWriteAllocate);
    buffer.appendText(" Outer=");
    appendName(buffer, names.outerTypeNames, a.outerType);
    appendAllocation(buffer, a.outerType, a.outerReadAllocate, a.outerWriteAllocate);
}

void appendAddressSpace(FormattedBuffer& buffer, uint8_t space)
{
    appendFourNames(buffer, AddressSpaceNames, space);
}

void appendBytesFromLast(FormattedBuffer& buffer, const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = count; i-- > 0;) {
        buffer.appendHexDigits(bytes[i], 2);
        if (i != 0 && (count - i) % 4 == 0)
            buffer.appendChar('_');
    }
}

void appendSecurityState(FormattedBuffer& buffer, uint8_t state)
{
    appendFourNames(buffer, SecurityStateNames, state);
}

void appendPageSize(FormattedBuffer& buffer, uint8_t shift)
{
    if (shift < 10 || shift > 52) {
        buffer.appendText("??");
        return;
    }
    buffer.appendDec32(1u << (shift % 10));
    buffer.appendChar("BKMGTP"[shift / 10]);
}

void appendHexShort(FormattedBuffer& buffer, uint64_t value)
{
    unsigned digits = 1;
    while (digits < 16 && value >> (4 * digits))
        ++digits;
    buffer.appendHexDigits(value, digits);
}

void appendHexPrefixedAtLeast(FormattedBuffer& buffer, uint64_t value, unsigned minimum)
{
    unsigned digits = minimum;
    while (digits < 16 && value >> (4 * digits))
        ++digits;
    buffer.appendText("0x");
    buffer.appendHexDigits(value, digits);
}

}  // namespace korrin
