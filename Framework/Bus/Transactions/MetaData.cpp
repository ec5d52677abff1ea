/*
 * Implements per-granule colour and dirty-flag metadata that travels with bus transactions: the
 * backing stores, the direct-access records that expose a store's elements, the operations run
 * against either, and the trace of store accesses. An operation is first asked for permission, and
 * the answer says whether to go on, go downstream or abort. It then transfers between its caller's
 * buffer and the store or record, leaving its own outcome in result_. Stores and records share one
 * granule walk, so buffer indexing and bounds rules are the same on both paths. Coverage has to be
 * established before the walk, because the element lookups return null outside the range and the
 * walk dereferences them.
 */
#include "Framework/Bus/Transactions/MetaData.h"

#include <algorithm>

#include "Framework/Base/Text/PlHexOutput.h"
#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABTraceSource.h"

namespace pv {
namespace MetaData {

namespace {

// [address, address + size) inside [low, high]; size 0 always is.
bool rangeCovers(uint64_t low, uint64_t high, uint64_t address, uint64_t size)
{
    if (size == 0)
        return true;
    // The subtraction form avoids computing address + size, which could wrap; high - address
    // cannot wrap because address <= high is tested first. With high 0x1ff and address 0x1f0, size
    // 0x10 passes (0xf <= 0xf) and size 0x11 fails.
    return low <= high && low <= address && address <= high && size - 1 <= high - address;
}

// The granules an access touches, with the index of its first granule's buffer entry.
struct GranuleWalk
{
    uint64_t first = 0;
    uint64_t count = 0;
    uint64_t bufferIndex = 0;

    // offset is the position of address within the caller's buffer, so buffer entry 0 belongs to
    // the granule of address - offset. Were granules 16 bytes, address 0x1038, offset 0x18 and
    // size 0x20 would give first 0x103, count 3 (up to byte 0x1057) and bufferIndex 1, since
    // 0x1020 lies in granule 0x102. Callers must ensure offset <= address and that the last byte
    // does not wrap.
    GranuleWalk(uint64_t address, uint64_t offset, uint64_t size)
    {
        // A zero size leaves count at 0, and address + size - 1 is never formed, which could step
        // below the access.
        if (size == 0)
            return;
        first = granuleOf(address);
        count = granuleOf(address + size - 1) - first + 1;
        bufferIndex = first - granuleOf(address - offset);
    }
    // The address that stands for the j-th granule: the access's own for the first.
    uint64_t addressOf(uint64_t address, uint64_t j) const { return j == 0 ? address : (first + j) * GRANULE_SIZE; }
};

void printColour(std::ostream& os, const MetaDataElement_t& element)
{
    const std::ios_base::fmtflags flags = os.flags();
    // The cast makes the stream print a number even if colour_t is a character type. Colour 10 on
    // a dirty element gives "a-D", on a clean one "a-C".
    os << std::hex << std::noshowbase << unsigned(element.getColour()) << (element.isDirty() ? "-D" : "-C");
    os.flags(flags);
}

// Stored colours, element by address.
template <typename ElementAt>
struct StoredColours
{
    // The returned pointer is dereferenced unchecked, so the access must have been found covered
    // before this is used.
    ElementAt elementAt;
    colour_t operator()(uint64_t address) const { return elementAt(address)->getColour(); }
};

}  // namespace

void MetaDataElement_t::print(std::ostream& os) const
{
    const char fill = os.fill();
    // Clearing the width keeps padding from being inserted between the colour and its suffix. The
    // old width is put back afterwards, so a pending setw applies to whatever is printed after the
    // element.
    const std::streamsize width = os.width(0);
    printColour(os, *this);
    os.fill(fill);
    os.width(width);
}

std::ostream& operator<<(std::ostream& os, const MetaDataElement_t& element)
{
    element.print(os);
    return os;
}

std::ostream& operator<<(std::ostream& os, MetaDataAction_t action)
{
    switch (action) {
    case DO_DATA_ACCESS: return os << "DO_DATA_ACCESS";
    case DO_DOWNSTREAM_BUS_ACCESS: return os << "DO_DOWNSTREAM_BUS_ACCESS";
    case ABORT_DATA_ACCESS: return os << "ABORT_DATA_ACCESS";
    }
    // A value outside the enumerators prints nothing, unlike an operation result, which prints
    // "ERROR".
    return os;
}

std::ostream& operator<<(std::ostream& os, MetaDataOpResult_t result)
{
    switch (result) {
    case UNUSED: return os << "UNUSED";
    case SUCCESS: return os << "SUCCESS";
    case FAILURE: return os << "FAILURE";
    }
    return os << "ERROR";
}

MetaDataAction_t combine_op_action(MetaDataAction_t a, MetaDataAction_t b)
{
    // The enumerators' numeric values act as priorities and the higher one wins, so renumbering
    // them changes how combined operations behave.
    return uint8_t(a) >= uint8_t(b) ? a : b;
}

MetaDataOpResult_t combine_op_result(MetaDataOpResult_t a, MetaDataOpResult_t b)
{
    // Same rule as for actions: the numerically larger result survives.
    return int32_t(a) >= int32_t(b) ? a : b;
}

// ---- direct-access record

bool MetaDataDMI_t::covers(uint64_t address, uint64_t size) const
{
    // A record without elements covers nothing, not even a zero-size access; a store differs here
    // and accepts size 0 without elements.
    return raw && rangeCovers(start, end, address, size);
}

MetaDataElement_t* MetaDataDMI_t::get_raw_dmi_at_address(uint64_t address)
{
    if (!covers(address, 1))
        return nullptr;
    // raw points at the element of the granule that contains start, even when start lies inside
    // that granule. With 16-byte granules, start 0x108 and address 0x110 are 8 bytes apart yet
    // give index 0x11 - 0x10 = 1.
    return raw + (granuleOf(address) - granuleOf(start));
}

const MetaDataElement_t* MetaDataDMI_t::get_raw_dmi_at_address(uint64_t address) const
{
    // Casting const away is harmless because the other overload modifies nothing, and the result
    // becomes const again on return.
    return const_cast<MetaDataDMI_t*>(this)->get_raw_dmi_at_address(address);
}

namespace {

// Runs each(element, buffer entry) over the granules of an access that the record or
// store covers; false, doing nothing, when it does not cover the access.
template <typename ElementAt, typename Buffer, typename Each>
bool forEachGranule(bool covered, ElementAt elementAt, uint64_t address, Buffer* buffer, uint64_t offset,
                    uint64_t size, Each each)
{
    // An offset larger than the address would make address - offset wrap in the walk and yield a
    // meaningless buffer index.
    if (!covered || offset > address)
        return false;
    const GranuleWalk walk(address, offset, size);
    // The first granule is looked up by the access's own address, not by the granule's start,
    // because that start can lie below the range's lower bound, where the lookup returns null. A
    // covered zero-size access runs no iteration and still succeeds.
    for (uint64_t j = 0; j < walk.count; ++j)
        each(*elementAt(walk.addressOf(address, j)), buffer[walk.bufferIndex + j]);
    return true;
}

void readColour(const MetaDataElement_t& element, colour_t& entry)
{
    entry = element.getColour();
}
void readElement(const MetaDataElement_t& element, MetaDataElement_t& entry)
{
    entry = element;
}
// Normal colour writes mark the element dirty. The flag is set last, so it holds whatever
// setColour does to the stored value.
void writeColourDirty(MetaDataElement_t& element, const colour_t& entry)
{
    element.setColour(entry);
    element.setDirty();
}
// Used for debug writes, which do not mark the element dirty.
void writeColourOnly(MetaDataElement_t& element, const colour_t& entry)
{
    element.setColour(entry);
}
// Copies colour and dirty flag together, so a clean entry can overwrite a dirty element with a
// clean one.
void writeElement(MetaDataElement_t& element, const MetaDataElement_t& entry)
{
    element = entry;
}
// The entry's dirty flag is deliberately not taken over; only its colour reaches the store.
void writeElementColourOnly(MetaDataElement_t& element, const MetaDataElement_t& entry)
{
    element.setColour(entry.getColour());
}

// Record is deduced as const for reads and non-const for writes, which selects the matching lookup
// overload. The record's access bits are not consulted here; the operations test them in
// check_permission_on_dmi beforehand.
template <typename Record, typename Buffer, typename Each>
bool recordTransfer(Record& record, uint64_t address, Buffer* buffer, uint64_t offset, uint64_t size, Each each)
{
    return forEachGranule(record.covers(address, size), [&record](uint64_t x) { return record.get_raw_dmi_at_address(x); },
                          address, buffer, offset, size, each);
}

}  // namespace

bool MetaDataDMI_t::read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size) const
{
    return recordTransfer(*this, address, buffer, offset, size, readColour);
}

bool MetaDataDMI_t::debug_read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size) const
{
    return read(address, buffer, offset, size);
}

bool MetaDataDMI_t::read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size) const
{
    return common_read_mde(address, buffer, offset, size);
}

bool MetaDataDMI_t::debug_read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size) const
{
    return common_read_mde(address, buffer, offset, size);
}

bool MetaDataDMI_t::common_read_mde(uint64_t address, MetaDataElement_t* buffer, uint64_t offset,
                                    uint64_t size) const
{
    return recordTransfer(*this, address, buffer, offset, size, readElement);
}

bool MetaDataDMI_t::write(uint64_t address, const colour_t* buffer, uint64_t offset, uint64_t size)
{
    return recordTransfer(*this, address, buffer, offset, size, writeColourDirty);
}

bool MetaDataDMI_t::write(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset, uint64_t size)
{
    return recordTransfer(*this, address, buffer, offset, size, writeElement);
}

// Narrows the record to its overlap with r while still pointing into the same element array. With
// 16-byte granules, a record for 0x1000-0x1fff and r 0x1800-0x2fff give 0x1800-0x1fff with raw
// moved on by 0x80 elements. An invalid record comes back unchanged, and no overlap gives a
// default record.
MetaDataDMI_t MetaDataDMI_t::get_dmi_for_range(const fab::range_t<uint64_t>& r) const
{
    if (!isValid())
        return *this;
    const fab::range_t<uint64_t> covered = range().intersect(r);
    if (covered.empty())
        return MetaDataDMI_t();
    MetaDataDMI_t narrowed = *this;
    narrowed.raw = raw + (granuleOf(covered.low) - granuleOf(start));
    narrowed.start = covered.low;
    narrowed.end = covered.high;
    return narrowed;
}

// Clips the record to the remap's target window and then rewrites its bounds from target to master
// addresses. The elements stay where they are; only the addresses that lead to them change.
void MetaDataDMI_t::unmap_address_range(const remap_range_t<uint64_t>& remap)
{
    if (!isValid())
        return;
    const fab::range_t<uint64_t> clipped = range().intersect(remap.targetWindow());
    if (clipped.empty()) {
        // Left as (1, 0): translating the empty range could turn it into a full one.
        start = 1;
        end = 0;
        return;
    }
    // Must run before start is overwritten, since the step is counted from the old start.
    raw += granuleOf(clipped.low) - granuleOf(start);
    // The difference may wrap when the master side is lower, and the unsigned additions below wrap
    // back. With masterLow 0x1000 and targetLow 0x8000, 0x8010 becomes 0x1010.
    const uint64_t toMaster = remap.masterLow - remap.targetLow;
    start = clipped.low + toMaster;
    end = clipped.high + toMaster;
}

// ---- stores

bool MetaDataStore_t::covers(uint64_t address, uint64_t size) const
{
    // A zero-size access passes even on a store without elements or with an empty range.
    return rangeCovers(base, end, address, size) && (size == 0 || elements);
}

MetaDataElement_t* MetaDataStore_t::elementAt(uint64_t address)
{
    // Returns null outside the range or without elements; trace reports for zero-size accesses can
    // pass such a null on, together with a count of 0.
    if (!elements || !rangeCovers(base, end, address, 1))
        return nullptr;
    return elements + (address - base) / GRANULE_SIZE;
}

// Stores the range with an inclusive end, so it can reach the very last address. A zero size, or
// one that runs past the top of the address space, gives the empty range (1, 0).
void MetaDataStore_t::setRange(uint64_t size, uint64_t first)
{
    // Compared without forming the end, which could wrap. With first 0xfffffffffffffff0, size 0x10
    // is accepted and size 0x11 gives the empty range.
    if (size == 0 || size - 1 > ~uint64_t(0) - first) {
        base = 1;
        end = 0;
    } else {
        base = first;
        end = first + size - 1;
    }
}

// Does no tracing itself; the public reads and writes report only after it has succeeded, so a
// refused access leaves no event.
template <typename Buffer, typename Transfer>
bool MetaDataStore_t::transfer(uint64_t address, Buffer* buffer, uint64_t offset, uint64_t size, Transfer each)
{
    return forEachGranule(covers(address, size), [this](uint64_t x) { return elementAt(x); }, address, buffer,
                          offset, size, each);
}

void MetaDataStore_t::reportRead(uint64_t address, uint64_t offset, uint64_t size)
{
    // Tracing is optional, and a store without a trace object skips the report. The pointer passed
    // on is the element of the first granule, with the number of granules touched.
    if (trace)
        trace->trace_read(address, elementAt(address), offset, size, GranuleWalk(address, offset, size).count);
}

void MetaDataStore_t::reportWrite(uint64_t address, uint64_t offset, uint64_t size)
{
    // Called after the transfer, so the elements handed to the trace already hold the new values.
    if (trace)
        trace->trace_write(address, elementAt(address), offset, size, GranuleWalk(address, offset, size).count);
}

bool MetaDataStore_t::read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size)
{
    if (!transfer(address, buffer, offset, size, readColour))
        return false;
    reportRead(address, offset, size);
    return true;
}

bool MetaDataStore_t::debug_read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size)
{
    // Debug reads go through the normal read and therefore show up in the trace as well.
    return read(address, buffer, offset, size);
}

bool MetaDataStore_t::read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size)
{
    if (!transfer(address, buffer, offset, size, readElement))
        return false;
    reportRead(address, offset, size);
    return true;
}

bool MetaDataStore_t::debug_read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size)
{
    return read(address, buffer, offset, size);
}

// Hands out the stored values with the dirty bit cleared, while the store's own elements keep
// theirs. Pairs with write_crossing_boundary, which uses the dirty flags of the incoming entries
// to decide whether to write at all.
bool MetaDataStore_t::read_crossing_boundary(uint64_t address, MetaDataElement_t* buffer, uint64_t offset,
                                             uint64_t size)
{
    auto readClean = [](const MetaDataElement_t& element, MetaDataElement_t& entry) {
        entry.value = element.value & uint8_t(~MetaDataElement_t::DIRTY_FLAG);
    };
    if (!transfer(address, buffer, offset, size, readClean))
        return false;
    reportRead(address, offset, size);
    return true;
}

bool MetaDataStore_t::write(uint64_t address, const colour_t* buffer, uint64_t offset, uint64_t size)
{
    if (!transfer(address, buffer, offset, size, writeColourDirty))
        return false;
    reportWrite(address, offset, size);
    return true;
}

bool MetaDataStore_t::debug_write(uint64_t address, const colour_t* buffer, uint64_t offset, uint64_t size)
{
    if (!transfer(address, buffer, offset, size, writeColourOnly))
        return false;
    reportWrite(address, offset, size);
    return true;
}

bool MetaDataStore_t::write(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset, uint64_t size)
{
    if (!transfer(address, buffer, offset, size, writeElement))
        return false;
    // A zero-size write succeeds without producing a trace event.
    if (size != 0)
        reportWrite(address, offset, size);
    return true;
}

bool MetaDataStore_t::debug_write(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset,
                                  uint64_t size)
{
    if (!transfer(address, buffer, offset, size, writeElementColourOnly))
        return false;
    if (size != 0)
        reportWrite(address, offset, size);
    return true;
}

// Writes only when at least one touched entry is dirty; otherwise it succeeds with the store and
// the trace untouched. Once one is dirty, the whole access is written and every touched element
// becomes dirty: entries clean, dirty, clean leave three dirty elements.
bool MetaDataStore_t::write_crossing_boundary(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset,
                                              uint64_t size)
{
    // Tested before the entries are inspected, so an uncovered access fails even if all its
    // entries are clean, and the walk gets valid arguments.
    if (!covers(address, size) || offset > address)
        return false;
    const GranuleWalk walk(address, offset, size);
    bool anyDirty = false;
    for (uint64_t j = 0; j < walk.count; ++j)
        anyDirty = anyDirty || buffer[walk.bufferIndex + j].isDirty();
    if (!anyDirty)
        return true;
    auto writeDirty = [](MetaDataElement_t& element, const MetaDataElement_t& entry) {
        element.setColour(entry.getColour());
        element.setDirty();
    };
    // The result can be ignored because transfer repeats the coverage and offset tests already
    // passed above.
    transfer(address, buffer, offset, size, writeDirty);
    reportWrite(address, offset, size);
    return true;
}

MetaDataPointerArray_t::MetaDataPointerArray_t(MetaDataElement_t* elements, uint64_t size, uint64_t base)
{
    init(elements, size, base);
}

// Keeps the caller's pointer without copying or owning the array, so the array must outlive its
// use through this store and hold an element for each granule of the range.
void MetaDataPointerArray_t::init(MetaDataElement_t* e, uint64_t size, uint64_t first)
{
    setRange(size, first);
    elements = e;
}

namespace {

// Enough elements for every granule the range touches, so that no address of the range
// lies beyond the array.
uint64_t elementCount(uint64_t base, uint64_t end)
{
    // Both bounds are inclusive, hence the + 1. With 16-byte granules a 0x21-byte range has end -
    // base = 0x20 and gets 3 elements; the empty range (1, 0) gets none.
    return end < base ? 0 : granuleOf(end - base) + 1;
}

}  // namespace

MetaDataDynamicArray_t::MetaDataDynamicArray_t(uint64_t size, uint64_t first, MetaDataElement_t fill)
{
    setRange(size, first);
    // Has to follow setRange, which may have turned the requested size into the empty range; then
    // nothing is allocated and elements stays null.
    const uint64_t count = elementCount(base, end);
    if (count) {
        owned_.reset(new MetaDataElement_t[count]);
        std::fill(owned_.get(), owned_.get() + count, fill);
    }
    elements = owned_.get();
}

// Starts from an empty base and then makes a deep copy of the elements; the trace pointer is
// shared with the source.
MetaDataDynamicArray_t::MetaDataDynamicArray_t(const MetaDataDynamicArray_t& other) : MetaDataStore_t()
{
    copyFrom(other);
}

MetaDataDynamicArray_t& MetaDataDynamicArray_t::operator=(const MetaDataDynamicArray_t& other)
{
    // copyFrom frees the current array before it copies, so on self-assignment it would read from
    // freed memory.
    if (this != &other)
        copyFrom(other);
    return *this;
}

MetaDataDynamicArray_t& MetaDataDynamicArray_t::operator=(MetaDataDynamicArray_t&& other) noexcept
{
    base = other.base;
    end = other.end;
    trace = other.trace;
    owned_ = std::move(other.owned_);
    elements = owned_.get();
    // The array now belongs to this object, so the source must drop its pointer to it. The source
    // keeps its range but, without elements, covers only zero-size accesses.
    other.elements = nullptr;
    return *this;
}

void MetaDataDynamicArray_t::copyFrom(const MetaDataDynamicArray_t& other)
{
    base = other.base;
    end = other.end;
    trace = other.trace;
    const uint64_t count = elementCount(base, end);
    owned_.reset(count ? new MetaDataElement_t[count] : nullptr);
    // A moved-from source still has a range but no elements; the new array then keeps its
    // default-constructed values.
    if (count && other.elements)
        std::copy(other.elements, other.elements + count, owned_.get());
    elements = owned_.get();
}

MetaDataStorageOpArguments_t makeMetaDataStorageArgs(uint64_t address, const TransactionAttributes* attributes,
                                                      Payload* payload, MetaDataStore_t* store)
{
    return MetaDataStorageOpArguments_t{address, attributes, payload, store};
}

// ---- operations

namespace {

uint64_t accessSize(const Payload& payload)
{
    // The beat count is widened first so that the product is computed in 64 bits.
    return uint64_t(payload.beatCount) * payload.getByteWidth();
}

}  // namespace

namespace details {

// Compares the expected colours with the stored ones, granule by granule. The returned action
// reflects this call alone, whereas result_ accumulates over calls. The derived class decides
// through mismatch whether to stop early and through actionAfterMismatch what follows a failure.
template <typename StoredColour>
MetaDataAction_t CheckColourOp_t::check(uint64_t address, uint64_t offset, uint64_t size, StoredColour stored) const
{
    const GranuleWalk walk(address, offset, size);
    bool anyMismatch = false;
    for (uint64_t j = 0; j < walk.count; ++j) {
        if (colours[walk.bufferIndex + j] == stored(walk.addressOf(address, j)))
            continue;
        anyMismatch = true;
        result_ = FAILURE;
        // A true return ends the comparison at this granule; false goes on, so that later
        // mismatches are seen too. The granule is passed as its absolute number, not as an index
        // into the access.
        if (mismatch(address, offset, size, walk.first + j))
            break;
    }
    if (anyMismatch)
        return actionAfterMismatch();
    // Only an unused result becomes a success, so a failure from an earlier access by the same
    // operation is not overwritten. An access of size 0 counts as a success.
    if (result_ == UNUSED)
        result_ = SUCCESS;
    return DO_DATA_ACCESS;
}

MetaDataAction_t CheckColourOp_t::check_permission_on_storage(MetaDataStorageOpArguments_t& arguments) const
{
    const uint64_t size = accessSize(*arguments.payload);
    const uint64_t offset = arguments.payload->payloadAddressOffset;
    MetaDataStore_t& store = *arguments.store;
    if (!store.covers(arguments.address, size) || offset > arguments.address) {
        // Colours the endpoint does not keep cannot match.
        result_ = FAILURE;
        return actionAfterMismatch();
    }
    auto elementAt = [&store](uint64_t x) { return store.elementAt(x); };
    return check(arguments.address, offset, size, StoredColours<decltype(elementAt)>{elementAt});
}

MetaDataAction_t CheckColourOp_t::check_permission_on_dmi(MetaDataDMIOpArguments_t& arguments) const
{
    const MetaDataDMI_t& record = *arguments.record;
    // Comparing needs to read the stored colours, hence the read permission. If the record cannot
    // serve the access, result_ stays as it was and the decision is left to the downstream access.
    if (!(record.access & MetaDataDMI_t::ACCESS_READ) || !record.covers(arguments.address, arguments.size) ||
        arguments.offset > arguments.address)
        return DO_DOWNSTREAM_BUS_ACCESS;
    auto elementAt = [&record](uint64_t x) { return record.get_raw_dmi_at_address(x); };
    return check(arguments.address, arguments.offset, arguments.size, StoredColours<decltype(elementAt)>{elementAt});
}

// Marks the bytes of the access that lie in the mismatching granule and returns false so that the
// remaining granules are checked too. With 16-byte granules, address 0x1038, size 0x20, offset 8
// and granule 0x104, bytes 0x1040-0x104f set status[0x10] to status[0x1f]. The status array is
// indexed like the data buffer, by offset, and may be null.
bool StrongCheckColourOp_t::mismatch(uint64_t address, uint64_t offset, uint64_t size, uint64_t granule) const
{
    if (status) {
        const uint64_t first = std::max(address, granule * GRANULE_SIZE);
        const uint64_t last = std::min(address + size - 1, granule * GRANULE_SIZE + GRANULE_SIZE - 1);
        for (uint64_t x = first; x <= last; ++x)
            status[offset + (x - address)] = 2;
    }
    return false;
}

MetaDataAction_t TransferOp_t::check_permission_on_dmi(MetaDataDMIOpArguments_t& arguments) const
{
    // A mask of 0 means the operation cannot use a record; without the separate test it would pass
    // the comparison, since 0 == 0. All bits of the mask must be granted. Coverage is not tested
    // here and shows up as FAILURE when the transfer runs.
    if (recordAccess_ == 0 || (arguments.record->access & recordAccess_) != recordAccess_)
        return DO_DOWNSTREAM_BUS_ACCESS;
    return DO_DATA_ACCESS;
}

Tx_Result TransferOp_t::do_operation_on_storage(MetaDataStorageOpArguments_t& arguments, Tx_Result result)
{
    const Payload& payload = *arguments.payload;
    result_ = onStore(*arguments.store, arguments.address, payload.payloadAddressOffset, accessSize(payload))
                  ? SUCCESS
                  : FAILURE;
    // The incoming transaction result passes through unchanged; whether the metadata transfer
    // worked is recorded only in result_.
    return result;
}

Tx_Result TransferOp_t::do_operation_on_dmi(MetaDataDMIOpArguments_t& arguments, Tx_Result result)
{
    result_ = onRecord(*arguments.record, arguments.address, arguments.offset, arguments.size) ? SUCCESS : FAILURE;
    return result;
}

template <typename Buffer, bool Write, bool Debug>
bool BufferTransferOp_t<Buffer, Write, Debug>::onStore(MetaDataStore_t& store, uint64_t address, uint64_t offset,
                                                        uint64_t size)
{
    // The choice must be made at compile time: a write operation holds a pointer to const, which
    // the read overloads would not accept, so the branches not taken must be discarded.
    if constexpr (Debug) {
        if constexpr (Write)
            return store.debug_write(address, buffer, offset, size);
        else
            return store.debug_read(address, buffer, offset, size);
    } else {
        if constexpr (Write)
            return store.write(address, buffer, offset, size);
        else
            return store.read(address, buffer, offset, size);
    }
}

// For a debug write this returns false without touching the record, which the caller records as
// FAILURE.
template <typename Buffer, bool Write, bool Debug>
bool BufferTransferOp_t<Buffer, Write, Debug>::onRecord(MetaDataDMI_t& record, uint64_t address, uint64_t offset,
                                                         uint64_t size)
{
    if constexpr (Write) {
        // A record offers no debug write.
        return !Debug && record.write(address, buffer, offset, size);
    } else {
        if constexpr (Debug)
            return record.debug_read(address, buffer, offset, size);
        else
            return record.read(address, buffer, offset, size);
    }
}

// The member templates are defined only in this source file, so other translation units can link
// just the combinations listed here. A new buffer type or mode needs its own line.
template class BufferTransferOp_t<colour_t, false, false>;
template class BufferTransferOp_t<colour_t, false, true>;
template class BufferTransferOp_t<const colour_t, true, false>;
template class BufferTransferOp_t<const colour_t, true, true>;
template class BufferTransferOp_t<MetaDataElement_t, false, false>;
template class BufferTransferOp_t<MetaDataElement_t, false, true>;
template class BufferTransferOp_t<const MetaDataElement_t, true, false>;
template class BufferTransferOp_t<const MetaDataElement_t, true, true>;

Tx_Result AcquireMetaDataDMIOp_t::do_operation_on_storage(MetaDataStorageOpArguments_t& arguments, Tx_Result result)
{
    // The record is handed back through the payload, where the initiator can pick it up after the
    // transaction.
    arguments.payload->metaDataDMI = arguments.store->get_dmi();
    result_ = SUCCESS;
    return result;
}

Tx_Result AcquireMetaDataDMIOp_t::do_operation_on_dmi(MetaDataDMIOpArguments_t& arguments, Tx_Result result)
{
    // A record is already at hand on this path, so nothing is acquired; only its validity is
    // reported.
    result_ = arguments.record->isValid() ? SUCCESS : FAILURE;
    return result;
}

}  // namespace details

// The operations made by these factories work directly on the caller's buffer, which must stay
// alive until the operation has run.
details::GetColourOp_t makeGetColourOp(colour_t* buffer)
{
    return details::GetColourOp_t(buffer);
}
details::DebugGetColourOp_t makeDebugGetColourOp(colour_t* buffer)
{
    return details::DebugGetColourOp_t(buffer);
}
details::SetColourOp_t makeSetColourOp(const colour_t* buffer)
{
    return details::SetColourOp_t(buffer);
}
details::DebugSetColourOp_t makeDebugSetColourOp(const colour_t* buffer)
{
    return details::DebugSetColourOp_t(buffer);
}
details::GetMetaDataOp_t makeGetMetaDataOp(MetaDataElement_t* buffer)
{
    return details::GetMetaDataOp_t(buffer);
}
details::DebugGetMetaDataOp_t makeDebugGetMetaDataOp(MetaDataElement_t* buffer)
{
    return details::DebugGetMetaDataOp_t(buffer);
}
details::SetMetaDataOp_t makeSetMetaDataOp(const MetaDataElement_t* buffer)
{
    return details::SetMetaDataOp_t(buffer);
}
details::DebugSetMetaDataOp_t makeDebugSetMetaDataOp(const MetaDataElement_t* buffer)
{
    return details::DebugSetMetaDataOp_t(buffer);
}
details::WeakCheckColourOp_t makeWeakCheckColourOp(const colour_t* colours)
{
    return details::WeakCheckColourOp_t(colours);
}
// status may be null, in which case mismatches are still detected but no bytes are marked.
details::StrongCheckColourOp_t makeStrongCheckColourOp(const colour_t* colours, unsigned char* status)
{
    return details::StrongCheckColourOp_t(colours, status);
}
details::AcquireMetaDataDMIOp_t makeAcquireMetaDataDMIOp()
{
    return details::AcquireMetaDataDMIOp_t();
}
details::AcquireMetaDataDMIOp_t makeDebugAcquireMetaDataDMIOp()
{
    return details::AcquireMetaDataDMIOp_t();
}

// ---- printing

namespace {

template <bool Const>
std::ostream& printRange(std::ostream& os, const data_metadata_pointer_base_t<Const>& range)
{
    // end is inclusive, so begin 0x10 and end 0x13 print 4 bytes; an inverted range prints none.
    const uint64_t n = range.end >= range.begin ? range.end - range.begin + 1 : 0;
    const std::ios_base::fmtflags flags = os.flags();
    // Element printing sets hex but leaves the case alone, so clearing it here gives lower-case
    // colours as well. The saved flags are restored at the end.
    os.unsetf(std::ios_base::uppercase);
    os << "begin address: " << pl::details::Ox_t<uint64_t, true>(range.begin) << "\n(data:0x";
    if (!range.data) {
        os << "null";
    } else {
        for (uint64_t i = 0; i < n; ++i)
            os << " " << pl::details::Ox_t<uint8_t, false>(range.data[i]);
    }
    if (range.metadata) {
        os << ",\nmetadata:0x";
        for (uint64_t i = 0; i < n; ++i) {
            os << " ";
            // Prints one element per data byte, repeating it within a granule; metadata[0] belongs
            // to the granule that contains begin. With 16-byte granules and begin 0x1c, bytes 0 to
            // 3 use element 0 and byte 4 uses element 1, as (12 + 4) / 16 = 1.
            range.metadata[((range.begin % GRANULE_SIZE) + i) / GRANULE_SIZE].print(os);
        }
    }
    os << ")";
    os.flags(flags);
    return os;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const data_metadata_pointer_base_t<true>& range)
{
    return printRange(os, range);
}

std::ostream& operator<<(std::ostream& os, const data_metadata_pointer_base_t<false>& range)
{
    return printRange(os, range);
}

// ---- trace

namespace {

using metadata_trace_base_t = trace_source_t<void(uint64_t, uint64_t, uint64_t, fab::size_and_pointer<256>)>;

// One of the two sources; the offset field's name and the texts tell them apart.
class metadata_trace_t : public metadata_trace_base_t
{
public:
    metadata_trace_t(const char* name, const char* description, const char* addressText, const char* offsetName)
        : name_(name), description_(description), addressText_(addressText), offsetName_(offsetName)
    {
    }

    void init() override
    {
        // Name and description are filled in only when still empty, so values set earlier are
        // kept.
        if (GetName()[0] == '\0')
            setName(name_);
        if (GetDescription()[0] == '\0')
            setDescription(description_);
        // The descriptions must stay in the order of the arguments that report fires: address,
        // offset, size, metadata.
        describe_fields("ADDRESS", addressText_, offsetName_, "Offset in master's storage", "ACCESS_SIZE_IN_BYTES",
                        "Size in Bytes", "METADATA", "Metadata content");
    }

    void report(uint64_t address, const MetaDataElement_t* elements, uint64_t offset, uint64_t size,
                uint64_t count) const
    {
        fire(address, offset, size, fab::size_and_pointer<256>(count, elements));
    }

private:
    // These are bare pointers, so the texts must outlive the source; the derived classes pass
    // string literals, which live for the whole program.
    const char* name_;
    const char* description_;
    const char* addressText_;
    const char* offsetName_;
};

class read_metadata_trace_t : public metadata_trace_t
{
public:
    read_metadata_trace_t()
        : metadata_trace_t("READ_METADATA", "Read metadata from end-point storage", "Address to read",
                           "READ_OFFSET_IN_ADDRESS")
    {
    }
};

class write_metadata_trace_t : public metadata_trace_t
{
public:
    write_metadata_trace_t()
        : metadata_trace_t("WRITE_METADATA", "Write metadata to end-point storage", "Address to write",
                           "WRITE_OFFSET_IN_ADDRESS")
    {
    }
};

}  // namespace

struct MetaDataMemoryTrace_t::Sources
{
    read_metadata_trace_t read;
    write_metadata_trace_t write;
};

MetaDataMemoryTrace_t::MetaDataMemoryTrace_t() : sources_(new Sources) {}

// Defaulted here rather than in the class because Sources is a complete type only from its
// definition above, which deleting it requires.
MetaDataMemoryTrace_t::~MetaDataMemoryTrace_t() = default;

void MetaDataMemoryTrace_t::init_trace(fab::ComponentTrace* componentTrace)
{
    // Without a component the sources stay unregistered and without the names that init would set.
    if (!componentTrace)
        return;
    // Each source is initialised before registration so that it already has its name and field
    // descriptions when the component receives it. Registration passes the address of a member, so
    // this object must outlive the component's use of it.
    sources_->read.init();
    componentTrace->RegisterTraceSource(&sources_->read);
    sources_->write.init();
    componentTrace->RegisterTraceSource(&sources_->write);
}

void MetaDataMemoryTrace_t::trace_read(uint64_t address, const MetaDataElement_t* elements, uint64_t offset,
                                       uint64_t size, uint64_t count) const
{
    sources_->read.report(address, elements, offset, size, count);
}

void MetaDataMemoryTrace_t::trace_write(uint64_t address, const MetaDataElement_t* elements, uint64_t offset,
                                        uint64_t size, uint64_t count) const
{
    sources_->write.report(address, elements, offset, size, count);
}

}  // namespace MetaData
}  // namespace pv
