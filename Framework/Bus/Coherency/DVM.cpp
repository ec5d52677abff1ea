/*
 * Converts DVM messages between objects, a pair of 64-bit address words and readable text. An
 * encoder returns the first word and hands back the second through its reference argument;
 * newMessageFromAxADDR goes the other way, choosing the class from bits 14:12 of the first word
 * and letting the new object decode both. The bit positions in an encoder and its decoder must
 * therefore change together. The check methods judge whether the fields form a valid combination,
 * but only printing consults them here. The RME makers keep their details in realm_management,
 * which classify_RME_TLBI reads back.
 */
#include "Framework/Bus/Coherency/DVM.h"

#include "Framework/Base/Text/PlHexOutput.h"
#include "Framework/Bus/Coherency/DVMNode.h"

namespace DVM {

namespace {

struct NamedValue
{
    uint32_t value;
    const char* name;
};

// Searches the table in order and prints the first match, or "<unknown>", so a code that is not
// listed still gives readable output. N is deduced from the array, so the loop covers a table that
// grows.
template <size_t N>
std::ostream& printNamed(std::ostream& os, uint32_t value, const NamedValue (&table)[N])
{
    for (const NamedValue& entry : table) {
        if (entry.value == value)
            return os << entry.name;
    }
    return os << "<unknown>";
}

// MESSAGE_SIMULATOR has a name for printing, but newMessageOfKind makes no object for it.
const NamedValue messageNames[] = {{MESSAGE_TLB_INVALIDATE, "tlbinv"},
                                   {MESSAGE_BRANCH_PREDICTOR_INVALIDATE, "bpinv"},
                                   {MESSAGE_PHYSICAL_ICACHE_INVALIDATE, "phyicinv"},
                                   {MESSAGE_VIRTUAL_ICACHE_INVALIDATE, "virticinv"},
                                   {MESSAGE_SYNC, "sync"},
                                   {MESSAGE_HINT, "hint"},
                                   {MESSAGE_SIMULATOR, "simulator"}};
const NamedValue scopeNames[] = {{SCOPE_INNER, "inner"}, {SCOPE_OUTER, "outer"}};
const NamedValue osNames[] = {
    {OS_HYP_AND_GUEST, "hyp+guest"}, {OS_RESERVED, "reserved"}, {OS_GUEST, "guest"}, {OS_HYP, "hyp"},
    {OS_MONITOR, "monitor"}};
const NamedValue worldNames[] = {{WORLD_SECURE_AND_NON_SECURE, "s+ns"}, {WORLD_RESERVED, "reserved"},
                                 {WORLD_SECURE, "s"},                   {WORLD_NON_SECURE, "ns"},
                                 {WORLD_REALM, "realm"},                {WORLD_ROOT, "root"}};
const NamedValue responseNames[] = {{RESPONSE_OK, "ok"}, {RESPONSE_ERROR, "error"}};

// "0x" and sixteen hexadecimal digits.
pl::details::Ox_t<uint64_t, true> hex(uint64_t value)
{
    return pl::details::Ox_t<uint64_t, true>(value);
}

// A decimal number, leaving the stream's width, fill and flags as they were.
struct Decimal
{
    uint64_t value;
};

// The base is forced to decimal because callers may have left the stream in hexadecimal: a VMID of
// 16 must print as 16, not 10. Width is set to 0 so that the number is not padded, and is put back
// last because writing the number resets it.
std::ostream& operator<<(std::ostream& os, Decimal number)
{
    const std::ios_base::fmtflags flags = os.flags();
    const char fill = os.fill(' ');
    const std::streamsize width = os.width(0);
    os.setf(std::ios_base::dec, std::ios_base::basefield);
    os << number.value;
    os.flags(flags);
    os.fill(fill);
    os.width(width);
    return os;
}

// The suffix of every kind but TLB invalidations: nothing for inner scope.
std::ostream& printScopeSuffix(std::ostream& os, scope_t scope)
{
    if (scope != SCOPE_INNER)
        os << "-" << scope;
    return os;
}

// Returns bits [high:low] of word, both ends included, shifted down to bit 0. The mask starts from
// 2 rather than 1 so that no shift reaches 64: for [63:0] the 2 is shifted out, and 0 - 1 gives
// all ones. bits(0xABCD, 11, 4) is 0xBC.
uint64_t bits(uint64_t word, unsigned high, unsigned low)
{
    return (word >> low) & ((uint64_t(2) << (high - low)) - 1);
}

// `value` placed at bits [high:low], cut to that width.
uint64_t field(uint64_t value, unsigned high, unsigned low)
{
    return (value & ((uint64_t(2) << (high - low)) - 1)) << low;
}

// Lowest bit of the message kind, which fills bits 14:12 of the first word.
constexpr uint64_t KIND_SHIFT = 12;
// Bit 0 of the first word, telling the decoder that the message carries an address.
constexpr uint64_t HAS_ADDRESS = 1;
// Cleared from the addresses that travel whole in the second word, so these name 16-byte units.
constexpr uint64_t LOW_ADDRESS_BITS = 0xF;

bool isAnyOf(destination_world_t world, std::initializer_list<destination_world_t> worlds)
{
    for (destination_world_t candidate : worlds) {
        if (world == candidate)
            return true;
    }
    return false;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, message_t value)
{
    return printNamed(os, value, messageNames);
}

std::ostream& operator<<(std::ostream& os, scope_t value)
{
    return printNamed(os, value, scopeNames);
}

std::ostream& operator<<(std::ostream& os, destination_os_t value)
{
    return printNamed(os, value, osNames);
}

std::ostream& operator<<(std::ostream& os, destination_world_t value)
{
    return printNamed(os, value, worldNames);
}

std::ostream& operator<<(std::ostream& os, error_response_t value)
{
    return printNamed(os, value, responseNames);
}

std::ostream& operator<<(std::ostream& os, id_t value)
{
    return os << "id:" << Decimal{value};
}

error_response_t combine_error_responses(error_response_t a, error_response_t b)
{
    // The numerically larger response wins, so the order in which several are combined does not
    // change the result. The comparison is signed: a code with its top bit set ranks below zero.
    return static_cast<int32_t>(a) >= static_cast<int32_t>(b) ? a : b;
}

Message::~Message() = default;

std::ostream& operator<<(std::ostream& os, const Message& message)
{
    return message.print(os);
}

// TLB invalidation ------------------------------------------------------------------

namespace {

// The part TLB and virtual instruction-cache invalidations print alike: an "ERROR-" mark
// when the fields do not make a valid message, the kind, the OS and world, and the VMID
// and ASID where they are given.
template <class TargetedMessage>
void printTargets(std::ostream& os, const TargetedMessage& message)
{
    // An invalid message is still printed in full after the mark, so that its fields can be
    // inspected.
    if (!message.check())
        os << "ERROR-";
    os << message.type << "-" << message.destination_os << "-" << message.destination_world;
    if (message.has_vmid)
        os << "-vmid:" << Decimal{message.vmid};
    if (message.has_asid)
        os << "-asid:" << Decimal{message.asid};
}

// The world, VMID and ASID fields both invalidations carry in their first word alike;
// a TLB invalidation adds the high ASID byte.
template <class TargetedMessage>
uint64_t encodeTargets(const TargetedMessage& message)
{
    // With VMID 5 and ASID 0x1234 the result is 0x05340060 plus the world at bits 9:8: flags 0x20
    // and 0x40, ASID byte 0x34 at bit 16 and VMID 0x05 at bit 24. World, VMID and ASID are each
    // cut to their field's width.
    uint64_t first = field(message.has_asid, 5, 5) | field(message.has_vmid, 6, 6) |
                     field(message.destination_world, 9, 8);
    if (message.has_asid)
        first |= field(message.asid, 23, 16);
    if (message.has_vmid)
        first |= field(message.vmid, 31, 24);
    return first;
}

template <class TargetedMessage>
void decodeTargets(uint64_t first, TargetedMessage& message)
{
    // The VMID and ASID are assigned only when their flag is set; otherwise the message keeps the
    // values it had.
    message.destination_world = destination_world_t(bits(first, 9, 8));
    message.has_vmid = bits(first, 6, 6);
    if (message.has_vmid)
        message.vmid = uint32_t(bits(first, 31, 24));
    message.has_asid = bits(first, 5, 5);
    if (message.has_asid)
        message.asid = uint32_t(bits(first, 23, 16));
}

}  // namespace

std::ostream& TLBInvalidate::print(std::ostream& os) const
{
    printTargets(os, *this);
    if (has_address)
        os << (ipa ? "-ipa:" : "-va:") << hex(address);
    // Tests the flag rather than has_address, since make_RME_TLBIRPA sets an address without
    // touching has_address.
    if (realm_management & RME_BY_PA)
        os << "-pa:" << hex(address);
    if (stage1)
        os << "-stage1";
    if (leaf)
        os << "-leaf";
    // The scope is printed even when it is inner, unlike the other kinds, which go through
    // printScopeSuffix.
    return os << "-" << scope;
}

// Spreads the address over both words and leaves kind bits 14:12 at zero. Scope and
// realm_management have no place in the words, so a decoded message does not get them back.
uint64_t TLBInvalidate::encodeAxADDR(uint64_t& second) const
{
    // ipa takes precedence: with both flags set the code is 2, and the decoder then restores ipa
    // alone.
    const uint64_t stage = ipa ? 2 : stage1 ? 1 : 0;
    // Monitor is given code 1 explicitly, which must agree with entry 1 of osFromCode in the
    // decoder.
    const uint64_t os = destination_os == OS_MONITOR ? 1 : destination_os & 3u;
    uint64_t first = encodeTargets(*this) | (has_address ? HAS_ADDRESS : 0) | field(stage, 3, 2) |
                     field(leaf, 4, 4) | field(os, 11, 10);
    // The upper ASID byte; encodeTargets has already placed the lower one at bits 23:16.
    if (has_asid)
        first |= field(asid >> 8, 39, 32);
    second = 0;
    if (has_address) {
        // Address bits 56:4 are split up: 48:45 and 56:53 go into the first word, the rest into
        // the second, with bit 40 moved down to bit 3. Address 0x10000001000 (bits 40 and 12)
        // gives a second word of 0x1008. Bits 3:0 and those above 56 are dropped.
        first |= field(bits(address, 48, 45), 43, 40) | field(bits(address, 56, 53), 47, 44);
        second = field(bits(address, 40, 40), 3, 3) | field(bits(address, 39, 4), 39, 4) |
                 field(bits(address, 44, 41), 43, 40) | field(bits(address, 52, 49), 47, 44);
    }
    return first;
}

void TLBInvalidate::decodeAxADDR(uint64_t first, uint64_t second)
{
    static const destination_os_t osFromCode[4] = {OS_HYP_AND_GUEST, OS_MONITOR, OS_GUEST, OS_HYP};
    destination_os = osFromCode[bits(first, 11, 10)];
    decodeTargets(first, *this);
    // Must follow decodeTargets, which assigns the low byte and would overwrite a high byte merged
    // in earlier.
    if (has_asid)
        asid |= uint32_t(bits(first, 39, 32) << 8);
    leaf = bits(first, 4, 4);
    // Stage codes 0 and 3 leave both ipa and stage1 false.
    ipa = bits(first, 3, 2) == 2;
    stage1 = bits(first, 3, 2) == 1;
    has_address = first & HAS_ADDRESS;
    if (has_address) {
        // The exact inverse of the split in encodeAxADDR; a field moved in one must be moved in
        // the other.
        address = field(bits(second, 3, 3), 40, 40) | field(bits(second, 39, 4), 39, 4) |
                  field(bits(second, 43, 40), 44, 41) | field(bits(second, 47, 44), 52, 49) |
                  field(bits(first, 43, 40), 48, 45) | field(bits(first, 47, 44), 56, 53);
    }
}

// Rules for messages aimed at a guest, by world; worlds other than the three handled here are
// rejected.
bool TLBInvalidate::checkGuest() const
{
    switch (destination_world) {
    case WORLD_NON_SECURE:
        // An invalidation by IPA needs something to select: an address or a range.
        if (ipa && !has_address && !(realm_management & RME_BY_RANGE))
            return false;
        if (realm_management & RME_FLAG_63)
            return false;
        // With a VMID, every remaining combination is accepted. Without one, only a message with
        // no IPA, ASID, stage 1 or address passes.
        if (has_vmid)
            return true;
        if (ipa || has_asid || stage1)
            return false;
        return !has_address;
    case WORLD_SECURE:
    case WORLD_REALM:
        // Here a missing VMID is no obstacle, unlike in the non-secure world.
        if (!ipa)
            return !(realm_management & RME_FLAG_63);
        return has_address || (realm_management & RME_BY_RANGE);
    default:
        return false;
    }
}

bool TLBInvalidate::check() const
{
    switch (destination_os) {
    case OS_HYP_AND_GUEST:
        // The only accepted form for this target is an invalidation by physical address, such as
        // the RME makers describe.
        return destination_world == WORLD_SECURE_AND_NON_SECURE && (realm_management & RME_BY_PA);
    case OS_GUEST:
        return checkGuest();
    case OS_HYP:
        // A VMID names a guest, so it is refused for the hypervisor's own entries.
        return isAnyOf(destination_world, {WORLD_SECURE, WORLD_NON_SECURE, WORLD_REALM}) && !has_vmid;
    case OS_MONITOR:
        return destination_world == WORLD_SECURE;
    default:
        return false;
    }
}

// Branch predictor invalidation -----------------------------------------------------

std::ostream& BranchPredictorInvalidate::print(std::ostream& os) const
{
    os << type;
    if (has_address)
        os << "-va:" << hex(address);
    return printScopeSuffix(os, scope);
}

uint64_t BranchPredictorInvalidate::encodeAxADDR(uint64_t& second) const
{
    // Without an address the second word is zero, so stale contents of the address field never
    // reach the bus words.
    second = has_address ? address & ~LOW_ADDRESS_BITS : 0;
    return field(MESSAGE_BRANCH_PREDICTOR_INVALIDATE, 14, KIND_SHIFT) | (has_address ? HAS_ADDRESS : 0);
}

void BranchPredictorInvalidate::decodeAxADDR(uint64_t first, uint64_t second)
{
    // The address is taken even when the flag is clear; print shows it only when has_address is
    // set.
    has_address = first & HAS_ADDRESS;
    address = second & ~LOW_ADDRESS_BITS;
}

// Physical instruction-cache invalidation -------------------------------------------

std::ostream& PhysicalInstructionCacheInvalidate::print(std::ostream& os) const
{
    if (!check())
        os << "ERROR-";
    os << type << "-" << destination_world;
    if (has_address) {
        // The VA index is printed only beside an address, as check() rejects an index without one.
        os << "-pa:" << hex(physical_address);
        if (has_va_index)
            os << "-vaindex:" << hex(va_index);
    }
    return printScopeSuffix(os, scope);
}

uint64_t PhysicalInstructionCacheInvalidate::encodeAxADDR(uint64_t& second) const
{
    uint64_t first = field(MESSAGE_PHYSICAL_ICACHE_INVALIDATE, 14, KIND_SHIFT) | (has_address ? HAS_ADDRESS : 0) |
                     field(destination_world, 9, 8);
    // Bits 6 and 5 both set mark the index. Only its bits 27:12 travel: 0x0ABCD123 is sent as
    // 0xABCD and decoded as 0xABCD000.
    if (has_va_index)
        first |= field(3, 6, 5) | field(bits(va_index, 27, 12), 31, 16);
    second = has_address ? physical_address & ~LOW_ADDRESS_BITS : 0;
    return first;
}

void PhysicalInstructionCacheInvalidate::decodeAxADDR(uint64_t first, uint64_t second)
{
    destination_world = destination_world_t(bits(first, 9, 8));
    // Both marker bits are required; one alone means that there is no index.
    has_va_index = bits(first, 6, 5) == 3;
    if (has_va_index)
        va_index = bits(first, 31, 16) << 12;
    has_address = first & HAS_ADDRESS;
    // The low bits of the second word are kept as they came.
    if (has_address)
        physical_address = second;
}

bool PhysicalInstructionCacheInvalidate::check() const
{
    // A physical address belongs to one address space, so the combined secure and non-secure world
    // is refused here; without an address it is allowed.
    if (has_address)
        return isAnyOf(destination_world, {WORLD_SECURE, WORLD_NON_SECURE, WORLD_REALM, WORLD_ROOT});
    if (has_va_index)
        return false;
    return isAnyOf(destination_world,
                   {WORLD_SECURE_AND_NON_SECURE, WORLD_SECURE, WORLD_NON_SECURE, WORLD_REALM, WORLD_ROOT});
}

// Virtual instruction-cache invalidation --------------------------------------------

std::ostream& VirtualInstructionCacheInvalidate::print(std::ostream& os) const
{
    printTargets(os, *this);
    if (has_address)
        os << "-va:" << hex(address);
    return printScopeSuffix(os, scope);
}

uint64_t VirtualInstructionCacheInvalidate::encodeAxADDR(uint64_t& second) const
{
    // Unlike TLB invalidations, monitor is not mapped: only the OS code's low two bits go.
    const uint64_t first = encodeTargets(*this) | field(MESSAGE_VIRTUAL_ICACHE_INVALIDATE, 14, KIND_SHIFT) |
                           (has_address ? HAS_ADDRESS : 0) | field(destination_os, 11, 10);
    // The whole address goes in the second word, unlike the split layout of TLB invalidations. Of
    // the ASID only the low byte travels, because nothing here adds the high one.
    second = has_address ? address & ~LOW_ADDRESS_BITS : 0;
    return first;
}

void VirtualInstructionCacheInvalidate::decodeAxADDR(uint64_t first, uint64_t second)
{
    // The two-bit code is cast directly, without the lookup table TLB invalidations use, to mirror
    // the encoder.
    destination_os = destination_os_t(bits(first, 11, 10));
    decodeTargets(first, *this);
    has_address = first & HAS_ADDRESS;
    if (has_address)
        address = second & ~LOW_ADDRESS_BITS;
}

bool VirtualInstructionCacheInvalidate::check() const
{
    switch (destination_os) {
    case OS_HYP_AND_GUEST:
        // A message to hypervisor and guests together cannot be narrowed by VMID, ASID or address.
        return isAnyOf(destination_world, {WORLD_SECURE_AND_NON_SECURE, WORLD_NON_SECURE}) && !has_vmid && !has_asid &&
               !has_address;
    case OS_GUEST:
        if (destination_world == WORLD_SECURE)
            return !has_vmid && has_asid && has_address;
        // ASID and address must come together or not at all: a VMID alone covers the guest, while
        // an ASID without an address is refused.
        if (destination_world == WORLD_NON_SECURE)
            return has_vmid && has_asid == has_address;
        return false;
    case OS_HYP:
        return destination_world == WORLD_NON_SECURE && !has_vmid && has_address;
    case OS_MONITOR:
        // Only the world matters for monitor; VMID, ASID and address are not looked at.
        return isAnyOf(destination_world, {WORLD_SECURE_AND_NON_SECURE, WORLD_SECURE, WORLD_NON_SECURE});
    default:
        return false;
    }
}

// Sync and hint ---------------------------------------------------------------------

std::ostream& BareMessage::print(std::ostream& os) const
{
    return printScopeSuffix(os << type, scope);
}

uint64_t BareMessage::encodeAxADDR(uint64_t& second) const
{
    // These messages have no operands, so the second word is zero and the first is a fixed word
    // for the kind.
    second = 0;
    return firstAxADDR;
}

// Factory and makers ----------------------------------------------------------------

namespace {

// Creates an object with its default field values; the caller decodes the words into it.
Message* newMessageOfKind(uint64_t first)
{
    // Kinds 5 and 7 name nothing.
    switch (bits(first, 14, 12)) {
    case MESSAGE_TLB_INVALIDATE:
        return new TLBInvalidate;
    case MESSAGE_BRANCH_PREDICTOR_INVALIDATE:
        return new BranchPredictorInvalidate;
    case MESSAGE_PHYSICAL_ICACHE_INVALIDATE:
        return new PhysicalInstructionCacheInvalidate;
    case MESSAGE_VIRTUAL_ICACHE_INVALIDATE:
        return new VirtualInstructionCacheInvalidate;
    case MESSAGE_SYNC:
        return new Sync;
    case MESSAGE_HINT:
        return new Hint;
    default:
        return nullptr;
    }
}

}  // namespace

// Returns null for a kind that has no class, so callers must test the result. The object comes
// from new and no pointer to it is kept here, so the caller owns it.
Message* newMessageFromAxADDR(uint64_t first, uint64_t second)
{
    Message* message = newMessageOfKind(first);
    if (message)
        message->decodeAxADDR(first, second);
    return message;
}

TLBInvalidate make_RME_TLBIPAALL()
{
    // Range and size stay unset, which is how classify_RME_TLBI recognises the form that covers
    // everything.
    TLBInvalidate tlbi;
    tlbi.scope = SCOPE_OUTER;
    tlbi.realm_management = TLBInvalidate::RME_BY_PA;
    return tlbi;
}

TLBInvalidate make_RME_TLBIRPA(uint64_t address, tlbiRpaEncodedSize_t size, bool leaf)
{
    TLBInvalidate tlbi;
    tlbi.scope = SCOPE_OUTER;
    tlbi.leaf = leaf;
    tlbi.address = address;
    // The size sits in the bits from RME_SIZE_SHIFT up to 47, beside the flags; a larger value is
    // cut to that width. classify_RME_TLBI reads the same bits.
    tlbi.realm_management =
        field(size, 47, TLBInvalidate::RME_SIZE_SHIFT) | TLBInvalidate::RME_BY_PA | TLBInvalidate::RME_BY_RANGE;
    return tlbi;
}

rme_tlbi_classification_t classify_RME_TLBI(const TLBInvalidate& tlbi)
{
    rme_tlbi_classification_t result;
    // Without RME_BY_PA this is an ordinary TLB invalidation, and the result is returned as
    // constructed.
    if (!(tlbi.realm_management & TLBInvalidate::RME_BY_PA))
        return result;
    // Leaf, size and address are filled in only for the range form, so callers should look at kind
    // first.
    if (!(tlbi.realm_management & TLBInvalidate::RME_BY_RANGE)) {
        result.kind = RME_TLBI_ALL;
        return result;
    }
    result.kind = RME_TLBI_BY_RANGE;
    result.leaf = tlbi.leaf;
    result.size = uint32_t(bits(tlbi.realm_management, 47, TLBInvalidate::RME_SIZE_SHIFT));
    result.address = tlbi.address;
    return result;
}

PhysicalInstructionCacheInvalidate make_IC_IVAU_by_PA(uint64_t address, pv::PASpace_t space)
{
    // Indexed by the physical address space number, so the order of entries must match that
    // numbering. Numbers from 4 up fall back to non-secure.
    static const destination_world_t worldOfSpace[4] = {WORLD_SECURE, WORLD_NON_SECURE, WORLD_ROOT, WORLD_REALM};
    PhysicalInstructionCacheInvalidate ic;
    ic.has_address = true;
    ic.physical_address = address;
    ic.destination_world = space < 4 ? worldOfSpace[space] : WORLD_NON_SECURE;
    return ic;
}

PhysicalInstructionCacheInvalidate make_IC_IALLU(pv::PASpace_t space)
{
    PhysicalInstructionCacheInvalidate ic;
    // Root and realm get a world of their own; every other space, secure and non-secure included,
    // maps to the combined world, which check() accepts because no address is set here.
    ic.destination_world = space == pv::PAS_ROOT    ? WORLD_ROOT
                           : space == pv::PAS_REALM ? WORLD_REALM
                                                    : WORLD_SECURE_AND_NON_SECURE;
    return ic;
}

namespace details {

void Thunk::discoverDownstreamChildDVMNodes(DownstreamVisitor* visitor)
{
    // Passes the query on with this thunk's id, so that one parent can tell which of its
    // connections asked. The parent is dereferenced unchecked and must be set beforehand.
    parent->discoverDownstreamChildDVMNodes(visitor, id);
}

void Thunk::discoverUpstreamParentDVMNodes(UpstreamVisitor* visitor)
{
    parent->discoverUpstreamParentDVMNodes(visitor, id);
}

}  // namespace details

}  // namespace DVM
