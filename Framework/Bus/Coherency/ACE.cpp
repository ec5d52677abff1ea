/*
 * Looks up the operation a payload performs in a two-row table chosen by shareability, stamps and
 * recognises the marked cache-maintenance variants, and writes snoops as text. Both tables are
 * indexed directly by the operation code, so their columns must stay in the enum's numeric order,
 * and a code is checked against ACE_OPERATION_COUNT before it is used as an index. Each setup
 * function and its matching test share one mark constant, so a changed mark reaches both. Nothing
 * here keeps state between calls.
 */
#include "Framework/Bus/Coherency/ACE.h"

#include "Framework/Base/Text/PlHexOutput.h"

namespace ACE {

namespace {

const char* const operationNames[ACE_OPERATION_COUNT] = {
    "ReadNoSnoop",     "ReadOnce",   "ReadClean",       "ReadShared",     "ReadNotSharedDirty",     "ReadUnique",
    "CleanShared",     "CleanInvalid", "MakeInvalid",   "CleanUnique",    "MakeUnique",             "WriteNoSnoop",
    "PseudoWriteOnce", "WriteUnique", "WriteLineUnique", "WriteBack",     "WriteClean",             "Evict",
    "Default",         "MemoryBarrier", "SynchronisationBarrier", "NoOperation", "DebugRead",       "DebugWrite"};

// Row 0 for non-shareable and system accesses, row 1 for inner and outer shareable.
const uint8_t effectiveOperation[2][ACE_OPERATION_COUNT] = {
    {0, 0, 0, 0, 0, 0, 6, 7, 8, 21, 21, 11, 11, 11, 11, 11, 11, 21, 18, 19, 20, 21, 22, 23},
    {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}};

// One marked maintenance variant: the attribute bits it owns and their value.
struct MaintenanceMark
{
    // Bits that setup() clears before it writes value. A bit of value outside the mask would be
    // merged with whatever the word held before.
    uint32_t mask;
    uint32_t value;
    ace_operation_t operation;
};

constexpr MaintenanceMark CleanSharedPoP = {0xFF, 0x0E, CleanShared};
constexpr MaintenanceMark CleanSharedPoDP = {0xFF, 0x1E, CleanShared};
// These two marks also own bits 8 and 9 and set them to 2; the clean-shared marks leave those bits
// as the caller had them.
constexpr MaintenanceMark CleanInvalidatePoPA = {0x3FF, 0x20F, CleanInvalid};
constexpr MaintenanceMark CleanInvalidateImpDef2 = {0x3FF, 0x21F, CleanInvalid};

void setup(const MaintenanceMark& mark, pv::TransactionAttributes* attributes, ace_operation_t* operation)
{
    // Clearing first matters: 0x1FF marked with CleanInvalidatePoPA becomes 0x20F, where OR alone
    // would give 0x3FF.
    attributes->attributeWord = (attributes->attributeWord & ~mark.mask) | mark.value;
    *operation = mark.operation;
}

// The shareability bits are not part of the mark.
bool is(const MaintenanceMark& mark, const pv::TransactionAttributes& attributes, ace_operation_t operation)
{
    // With only the low byte compared, both 0x20F and 0x10F match CleanInvalidatePoPA, provided
    // the operation is CleanInvalid.
    return operation == mark.operation && (attributes.attributeWord & 0xFFu) == (mark.value & 0xFFu);
}

}  // namespace

const char* getOperationName(ace_operation_t operation)
{
    // The enum is unsigned, so one upper bound covers every bad code. Callers must test for null
    // before streaming the result.
    return operation < ACE_OPERATION_COUNT ? operationNames[operation] : nullptr;
}

ace_operation_t Payload::get_ace_operation(const pv::MemoryAttributes* attributes) const
{
    // Keeps the table index in range, and returns before attributes is dereferenced.
    if (operation >= ACE_OPERATION_COUNT)
        return operation;
    const pv::Shareability domain = attributes->getShareability();
    const bool shareable = domain == pv::SHAREABILITY_INNER || domain == pv::SHAREABILITY_OUTER;
    // For example, WriteBack becomes WriteNoSnoop and MakeUnique becomes NoOperation when
    // non-shareable, while a shareable ReadNoSnoop becomes ReadOnce.
    return ace_operation_t(effectiveOperation[shareable ? 1 : 0][operation]);
}

void setupCleanSharedPoP(pv::TransactionAttributes* attributes, ace_operation_t* operation)
{
    setup(CleanSharedPoP, attributes, operation);
}

void setupCleanSharedPoDP(pv::TransactionAttributes* attributes, ace_operation_t* operation)
{
    setup(CleanSharedPoDP, attributes, operation);
}

void setupCleanInvalidatePoPA(pv::TransactionAttributes* attributes, ace_operation_t* operation)
{
    setup(CleanInvalidatePoPA, attributes, operation);
}

void setupCleanInvalidateImpDef2(pv::TransactionAttributes* attributes, ace_operation_t* operation)
{
    setup(CleanInvalidateImpDef2, attributes, operation);
}

bool isCleanSharedPoP(const pv::TransactionAttributes& attributes, ace_operation_t operation)
{
    return is(CleanSharedPoP, attributes, operation);
}

bool isCleanSharedPoDP(const pv::TransactionAttributes& attributes, ace_operation_t operation)
{
    return is(CleanSharedPoDP, attributes, operation);
}

bool isCleanInvalidatePoPA(const pv::TransactionAttributes& attributes, ace_operation_t operation)
{
    return is(CleanInvalidatePoPA, attributes, operation);
}

bool isCleanInvalidateImpDef2(const pv::TransactionAttributes& attributes, ace_operation_t operation)
{
    return is(CleanInvalidateImpDef2, attributes, operation);
}

std::ostream& SnoopRequest::print(std::ostream& os) const
{
    if (operation == NoOperation)
        return os << "<NoOperation>";
    // The security state comes from start alone and is printed before both addresses; bit 63 of
    // end is masked off unread.
    const char* const prefix = (start & NON_SECURE_BIT) ? "ns-" : " s-";
    uint64_t first = start & ADDRESS_MASK;
    uint64_t last = end & ADDRESS_MASK;
    // A reversed range prints as 1 to 0 whatever addresses it held, so all empty ranges look
    // alike.
    if (first > last) {
        first = 1;
        last = 0;
    }
    using Hex = pl::details::Ox_t<uint64_t, false>;
    os << "[ " << prefix << Hex(first) << ", " << prefix << Hex(last) << "]-";
    const char* name = getOperationName(operation);
    os << (name ? name : "<Error>");
    // One word of each of these two pairs is printed in every case; the flags after them appear
    // only when set.
    os << ((response & RESPONSE_PASS_DIRTY) ? "-PassDirty" : "-PassClean");
    os << ((response & RESPONSE_SHARED) ? "-Shared" : "-Unique");
    if (response & RESPONSE_DATA_TRANSFER)
        os << "-DataTransfer";
    if (response & RESPONSE_WAS_UNIQUE)
        os << "-WasUnique";
    if (response & RESPONSE_ERROR)
        os << "-Error";
    return os;
}

std::ostream& operator<<(std::ostream& os, const SnoopRequest& snoop)
{
    return snoop.print(os);
}

}  // namespace ACE
