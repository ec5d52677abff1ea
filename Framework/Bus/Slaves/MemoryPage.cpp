/*
 * Keeps, for one 4 KiB page of a bus slave, the host storage behind it, its access modes and the
 * marks of direct pointers handed out. A page starts as one granule, is divided when a mode,
 * storage or hand-out boundary falls inside it, and can be rejoined later. Requests pass through
 * one end point per direction, which remembers the channels they came on. Before the storage code
 * replaces a pointer that masters may hold, it goes through clearGranulePrefetch, which has the
 * end point revoke the granule's range on those channels. The fill is read storage shared between
 * pages until allocate gives a granule bytes of its own.
 */
#include "Framework/Bus/Slaves/MemoryPage.h"

#include <algorithm>
#include <cstring>

#include "Framework/Bus/Slaves/PVBusSlave.h"

namespace pv {

namespace {

// The granule shift an address boundary needs: the trailing zero bits of its page
// offset, 12 for a page-aligned one.
uint32_t shiftForBoundary(uint64_t address)
{
    // Address 0x1040 has page offset 0x40 and needs shift 6, granules of 64 bytes. Offset 0 is
    // handled apart because __builtin_ctz(0) is undefined.
    const uint32_t offset = uint32_t(address & (MemoryPage::PAGE_SIZE - 1));
    return offset == 0 ? MemoryPage::PAGE_SHIFT : uint32_t(__builtin_ctz(offset));
}

template <typename A>
constexpr uint16_t handedOutFlag()
{
    return isReadDirection<A>() ? MemoryPage::READ_HANDED_OUT : MemoryPage::WRITE_HANDED_OUT;
}

}  // namespace

// ---- End points ----

template <typename A>
DownstreamRequestEndpoint<A>::~DownstreamRequestEndpoint()
{
    // Each channel leaves the list before it is destroyed, and this end point is left out of the
    // notification because it has already dropped the channel.
    while (!channels_.empty()) {
        Channel<A>* channel = channels_.back();
        channels_.pop_back();
        channel->destroyAndNotifyAllObserversExcept(this);
    }
}

template <typename A>
Tx_Result DownstreamRequestEndpoint<A>::handleIncomingChannelRequest(DownstreamRequest<A>* request)
{
    Channel<A>* channel = request->channel;
    // A channel is registered on its first request only. From then on revocations reach it, and
    // its destruction is reported to notifyChannelDestroyed.
    if (!channels_.contains(channel)) {
        channel->addObserver(this);
        channels_.push_back(channel);
    }
    Payload& payload = *request->payload;
    const ACE::ace_operation_t requested = payload.ace.operation;
    uint32_t routeMask = 3;
    // A map entry packs the replacement operation in its low six bits and a route mask in its top
    // two: 0x85 means operation 5 with mask 2. Without a map, mask 3 leaves both bits set.
    if (channel->getAceOperationMap() && requested < ACE::ACE_OPERATION_COUNT) {
        const uint8_t entry = channel->getAceOperationMap()[requested];
        payload.ace.operation = ACE::ace_operation_t(entry & 0x3Fu);
        routeMask = entry >> 6;
    }
    // Sampled before the send, so the later decision to clear the handlers rests on the remap
    // range as this request found it.
    const bool narrowedToNothing = channel->remapRange.masterEmpty();

    channel->setFinalEndPoint(this);
    request->handlerIndex = 1;
    const Tx_Result result = channel->getHandler(0).handler->send(request);
    if (narrowedToNothing)
        channel->clearHandlers();

    // The mask is applied after the handler has answered, and the sender then gets its own
    // operation back in the payload.
    payload.ace.andRouteBits(routeMask);
    payload.ace.operation = requested;
    return result;
}

template <typename A>
void DownstreamRequestEndpoint<A>::sendRevokePrefetch(const fab::range_t<uint64_t>& range)
{
    if (range.empty())
        return;
    channels_.walk([&range](Channel<A>* channel) { channel->invalidateDirectMemPtr(range); });
}

// Forgets the channel, so that neither a later revocation nor the destructor touches a dead
// object.
template <typename A>
void DownstreamRequestEndpoint<A>::notifyChannelDestroyed(Channel<A>* channel)
{
    channels_.remove_if_found_assert_unique(channel);
}

// The template bodies live in this source file, so both directions are instantiated here for other
// units to link.
template class DownstreamRequestEndpoint<AccessRead>;
template class DownstreamRequestEndpoint<AccessWrite>;
template class MemoryPageHandler<AccessRead>;
template class MemoryPageHandler<AccessWrite>;

// ---- Granules ----

MemoryPage::MemoryPage(uint64_t base, BusSlave* owner)
    : base_(base), owner_(owner), readEndpoint_(this), writeEndpoint_(this)
{
}

// The end points go first (write, then read, in reverse order of the members), so that
// masters let go of their pointers before anything else changes.
MemoryPage::~MemoryPage() = default;

fab::range_t<uint64_t> MemoryPage::granuleRange(uint32_t index) const
{
    const uint64_t first = granuleAddress(index);
    return fab::range_t<uint64_t>(first, first + getGranuleSize() - 1);
}

// The offset is rounded down to its granule: with 256-byte granules, 0x234 gives base + 0x200 to
// base + 0x2FF.
fab::range_t<uint64_t> MemoryPage::getDataRange(uint32_t offset) const
{
    if (!isDivided())
        return fab::range_t<uint64_t>(base_, base_ + PAGE_SIZE - 1);
    const uint64_t first = base_ + (offset & ~(getGranuleSize() - 1));
    const uint64_t last = first + getGranuleSize() - 1;
    if (last < first)
        return fab::range_t<uint64_t>();
    return fab::range_t<uint64_t>(first, last);
}

// Only ever makes granules smaller; a coarser or equal shift changes nothing. Going from shift 10
// to 8 gives 16 granules, four per old one: new granule 6 takes the flags of old granule 1 and its
// storage plus 0x200. Handed-out flags are copied too, so earlier pointers can still be revoked.
// References to granule records taken before a division must not be used after it.
void MemoryPage::divide(uint32_t shift)
{
    if (shift >= shift_)
        return;
    const uint32_t count = 1u << (PAGE_SHIFT - shift);
    const uint32_t perOld = 1u << (shift_ - shift);
    std::unique_ptr<GranuleRecord[]> divided(new GranuleRecord[count]);
    for (uint32_t i = 0; i < count; ++i) {
        const GranuleRecord& old = records()[i / perOld];
        const uint32_t advance = (i % perOld) << shift;
        GranuleRecord& record = divided[i];
        record.flags = old.flags;
        record.readStorage = old.readStorage ? old.readStorage + advance : nullptr;
        record.writeStorage = old.writeStorage ? old.writeStorage + advance : nullptr;
    }
    granules_ = std::move(divided);
    shift_ = shift;
    pageRecord_ = GranuleRecord();
}

// The smallest shift among the boundaries wins: entries starting at offsets 0x400 and 0xC40 need
// 10 and 6, so the result is 6. An entry that starts at or before the page does not count.
template <typename Map>
uint32_t MemoryPage::shiftForBoundaries(const Map& map) const
{
    uint32_t shift = PAGE_SHIFT;
    for (auto entry = map.find(base_); entry != map.end() && entry->first <= base_ + PAGE_SIZE - 1; ++entry) {
        if (entry->first > base_)
            shift = std::min(shift, shiftForBoundary(entry->first));
    }
    return shift;
}

void MemoryPage::setFlag(uint32_t first, uint32_t last, uint16_t flag)
{
    for (uint32_t i = first; i <= last; ++i)
        granule(i).flags |= flag;
}

template <typename A>
void MemoryPage::setAccessMode(const AccessModeMap& map)
{
    // After the division no boundary lies inside a granule, so the mode at its first address holds
    // for all of it. Nothing is revoked here.
    divide(shiftForBoundaries(map));
    for (uint32_t i = 0; i < getGranuleCount(); ++i)
        granule(i).setMode<A>(map.at(granuleAddress(i)));
}

template void MemoryPage::setAccessMode<AccessRead>(const AccessModeMap&);
template void MemoryPage::setAccessMode<AccessWrite>(const AccessModeMap&);

// ---- Direct access ----

void MemoryPage::traceDMIOperation(DMIOperation operation, uint64_t address, uint32_t size, uint64_t storage)
{
    owner_->trace_dmi_operation(operation, address, size, storage);
}

// The trace entry is written in every case, but the channels are walked only if the granule was
// marked as handed out.
template <typename A>
void MemoryPage::clearGranulePrefetch(uint32_t index)
{
    GranuleRecord& record = granule(index);
    traceDMIOperation(CLEAR, granuleAddress(index), getGranuleSize(), 0);
    if (!record.has(handedOutFlag<A>()))
        return;
    // The mark goes before the revocation is sent, so one set again meanwhile is not wiped
    // afterwards.
    record.flags &= uint16_t(~handedOutFlag<A>());
    if (isReadDirection<A>())
        record.flags &= uint16_t(~READ_WINDOW_GRANTED);
    endpoint<A>().sendRevokePrefetch(granuleRange(index));
}

template <typename A>
void MemoryPage::clearPrefetch(const fab::range_t<uint64_t>& range)
{
    // A whole page has a single mark per direction, so it is cleared completely whatever the range
    // is.
    if (!isDivided()) {
        clearGranulePrefetch<A>(0);
        return;
    }
    // Only the part of the range in this page: a range that starts or ends in another
    // page still covers the granules between it and this page's end.
    const fab::range_t<uint64_t> inPage = range.intersect(fab::range_t<uint64_t>(base_, base_ + PAGE_SIZE - 1));
    if (inPage.empty())
        return;
    // Both ends are inclusive: with 256-byte granules, offsets 0x180 to 0x300 clear granules 1 to
    // 3.
    for (uint32_t i = offsetOf(inPage.low) >> shift_; i <= offsetOf(inPage.high) >> shift_; ++i)
        clearGranulePrefetch<A>(i);
}

template void MemoryPage::clearPrefetch<AccessRead>(const fab::range_t<uint64_t>&);
template void MemoryPage::clearPrefetch<AccessWrite>(const fab::range_t<uint64_t>&);

// Finds a run of granules around the accessed one that a single host pointer can serve in
// direction A: each granule added must have memory mode and storage adjacent to its neighbour's.
template <typename A, typename B>
void MemoryPage::getMaxPrefetchRange(uint32_t offset, fab::range_t<uint64_t>& range, bool& alsoB) const
{
    if (!isDivided()) {
        range = fab::range_t<uint64_t>(base_, base_ + PAGE_SIZE - 1);
        alsoB = pageRecord_.mode<B>() == ACCESSMODE_MEMORY;
        return;
    }
    const uint32_t size = getGranuleSize();
    const uint32_t accessed = offset >> shift_;
    uint32_t low = accessed;
    uint32_t high = accessed;
    alsoB = true;
    // Whether granule j continues the run that granule `neighbour` ends or starts.
    auto joins = [&](uint32_t j, uint32_t neighbour, bool below) {
        const GranuleRecord& candidate = granule(j);
        const GranuleRecord& edge = granule(neighbour);
        auto contiguous = [&](const uint8_t* lower, const uint8_t* upper) {
            return lower && upper && lower + size == upper;
        };
        const bool aJoins = candidate.mode<A>() == ACCESSMODE_MEMORY &&
                            (below ? contiguous(candidate.storage<A>(), edge.storage<A>())
                                   : contiguous(edge.storage<A>(), candidate.storage<A>()));
        // Direction B does not shorten the run. The first joined granule that fails for B turns
        // alsoB off, and it stays off.
        if (aJoins && alsoB) {
            alsoB = candidate.mode<B>() == ACCESSMODE_MEMORY &&
                    (below ? contiguous(candidate.storage<B>(), edge.storage<B>())
                           : contiguous(edge.storage<B>(), candidate.storage<B>()));
        }
        return aJoins;
    };
    for (uint32_t j = accessed - 1; accessed > 1 && j >= 1 && joins(j, low, true); --j)
        low = j;
    for (uint32_t j = accessed + 1; j < getGranuleCount() && joins(j, high, false); ++j)
        high = j;
    // With 1 KiB granules, a run of granules 2 to 3 gives base + 0x800 to base + 0xFFF.
    range = fab::range_t<uint64_t>(base_ + uint64_t(low) * size, base_ + uint64_t(high + 1) * size - 1);
}

template void MemoryPage::getMaxPrefetchRange<AccessRead, AccessWrite>(uint32_t, fab::range_t<uint64_t>&,
                                                                       bool&) const;
template void MemoryPage::getMaxPrefetchRange<AccessWrite, AccessRead>(uint32_t, fab::range_t<uint64_t>&,
                                                                       bool&) const;

// Marks the part of the range in this page as handed out, dividing first so that the marks cover
// exactly that part. Offsets 0x400 to 0x5FF need shifts 10 and 9, so an undivided page gets
// 512-byte granules and granule 2 is marked.
template <typename A>
void MemoryPage::checkDevicePrefetch(const fab::range_t<uint64_t>& range)
{
    const uint64_t last = base_ + PAGE_SIZE - 1;
    const fab::range_t<uint64_t> inPage = range.intersect(fab::range_t<uint64_t>(base_, last));
    if (inPage.empty())
        return;
    if (inPage.low == base_ && inPage.high == last) {
        setFlag(0, getGranuleCount() - 1, handedOutFlag<A>());
        return;
    }
    const uint32_t start = offsetOf(inPage.low);
    const uint32_t end = offsetOf(inPage.high) + 1;
    uint32_t wanted = shiftForBoundary(start);
    if (end != PAGE_SIZE)
        wanted = std::min(wanted, shiftForBoundary(end));
    divide(wanted);
    // Uses shift_ and not the wanted shift, since the page may already have been divided more
    // finely.
    setFlag(start >> shift_, (end - 1) >> shift_, handedOutFlag<A>());
}

template void MemoryPage::checkDevicePrefetch<AccessRead>(const fab::range_t<uint64_t>&);
template void MemoryPage::checkDevicePrefetch<AccessWrite>(const fab::range_t<uint64_t>&);

// ---- Storage ----

void MemoryPage::allocate(uint32_t offset, bool contiguous)
{
    const uint32_t index = offset >> shift_;
    const uint32_t size = getGranuleSize();
    // Slab storage is zeroed when its block is made, and the process-wide sparse storage
    // may have written into it since: it is never initialised again.
    const bool inSlab = contiguous && BusSlave::isFastRAMEnabled();
    // Masters may be reading the shared fill directly. They must let go before the granule gets
    // its own bytes, or they would keep seeing the fill after a store.
    if (granule(index).has(SHARED_FILL)) {
        clearGranulePrefetch<AccessRead>(index);
        clearGranulePrefetch<AccessWrite>(index);
        unsigned char* fresh = owner_->allocateStorage(size, granuleAddress(index), contiguous);
        GranuleRecord& record = granule(index);
        if (!inSlab && record.readStorage)
            std::memcpy(fresh, record.readStorage, size);
        else if (!inSlab)
            std::memset(fresh, 0, size);
        record.readStorage = fresh;
        record.flags &= uint16_t(~SHARED_FILL);
        // Storage a device provided for writes stays in place; only a missing pointer is set.
        if (!record.writeStorage)
            record.writeStorage = fresh;
        return;
    }
    unsigned char* fresh = owner_->allocateStorage(size, granuleAddress(index), contiguous);
    if (!inSlab)
        std::memset(fresh, 0, size);
    GranuleRecord& record = granule(index);
    if (!record.readStorage)
        record.readStorage = fresh;
    if (!record.writeStorage)
        record.writeStorage = fresh;
}

// Exchanges the provided mark for the fill mark and leaves the write storage alone.
void MemoryPage::useFill(GranuleRecord& record, const uint8_t* fill)
{
    record.readStorage = fill;
    record.flags = uint16_t((record.flags | SHARED_FILL) & ~PROVIDED_READ);
}

void MemoryPage::applyStorage(uint32_t index, const StorageData& data, const uint8_t* fill)
{
    const uint64_t address = granuleAddress(index);
    // The offset is the distance from bus address to host address, so one map entry serves all its
    // granules: address 0x80001000 with offset 0x10000000 gives 0x90001000.
    uint8_t* provided = reinterpret_cast<uint8_t*>(address + uint64_t(data.offset));
    traceDMIOperation(SET_STORAGE, address, getGranuleSize(), address + uint64_t(data.offset));
    const bool readsProvided = data.type == StorageData::STORAGE_READ || data.type == StorageData::STORAGE_READWRITE;
    const bool writesProvided =
        data.type == StorageData::STORAGE_WRITE || data.type == StorageData::STORAGE_READWRITE;
    GranuleRecord& record = granule(index);
    if (data.type == StorageData::STORAGE_NONE) {
        // Storage of the slave's own stays with its data; the device's storage goes.
        if (record.readStorage && !record.has(PROVIDED_READ | PROVIDED_WRITE))
            return;
        if (record.readStorage) {
            clearGranulePrefetch<AccessRead>(index);
            clearGranulePrefetch<AccessWrite>(index);
        }
    } else if (data.type <= StorageData::STORAGE_READWRITE) {
        clearGranulePrefetch<AccessRead>(index);
        clearGranulePrefetch<AccessWrite>(index);
    } else {
        return;
    }
    if (readsProvided) {
        record.readStorage = provided;
        record.flags = uint16_t((record.flags | PROVIDED_READ) & ~SHARED_FILL);
    } else if (record.has(PROVIDED_READ) || !record.readStorage) {
        useFill(record, fill);
    }
    if (writesProvided) {
        record.writeStorage = provided;
        record.flags |= PROVIDED_WRITE;
    } else if (record.has(PROVIDED_WRITE)) {
        // A null pointer here is what lets a later allocate supply write storage again.
        record.writeStorage = nullptr;
        record.flags &= uint16_t(~PROVIDED_WRITE);
    }
}

// Redirects granules that read from the fill block at `from` to the same offset in the block at
// `to`: one at from + 0xC00 moves to to + 0xC00. The lower bound is tested first because the
// difference is unsigned.
void MemoryPage::moveFill(const uint8_t* from, const uint8_t* to)
{
    const auto start = reinterpret_cast<uintptr_t>(from);
    for (uint32_t i = 0; i < getGranuleCount(); ++i) {
        GranuleRecord& record = granule(i);
        const uintptr_t at = reinterpret_cast<uintptr_t>(record.readStorage);
        if (record.has(SHARED_FILL) && at >= start && at - start < PAGE_SIZE)
            record.readStorage = to + (at - start);
    }
}

void MemoryPage::setStorage(const StorageMap& storage, bool useFillFirst, MemoryPage* fillPage)
{
    const uint8_t* fill = (fillPage ? fillPage : &owner_->getDefaultPage())->granule(0).readStorage;
    const bool boundaryInside = storage.hasBoundaryIn(base_, base_ + PAGE_SIZE - 1);
    if (!isDivided() && !boundaryInside) {
        applyStorage(0, storage.at(base_), fill);
        return;
    }
    // Set before dividing, so that divide gives each granule its own piece of the fill.
    if (!isDivided() && useFillFirst && !pageRecord_.readStorage)
        useFill(pageRecord_, fill);
    divide(shiftForBoundaries(storage));
    // A page divided earlier stays divided even if the map has no boundary in it now, so each
    // granule looks up its own entry.
    for (uint32_t i = 0; i < getGranuleCount(); ++i)
        applyStorage(i, storage.at(granuleAddress(i)), fill + (uint64_t(i) << shift_));
}

// True means the page is one granule on return. That works if the granules' storage already lies
// in one piece with equal storage marks, or if all of it is the slave's own and can be copied
// together.
bool MemoryPage::rejoin(const StorageMap& storage)
{
    if (!isDivided())
        return true;
    const uint32_t count = getGranuleCount();
    const uint32_t size = getGranuleSize();
    const GranuleRecord& first = granule(0);
    const uint16_t kept = SHARED_FILL | PROVIDED_READ | PROVIDED_WRITE;
    bool contiguous = true;
    bool ownStorageOnly = !storage.hasBoundaryIn(base_, base_ + PAGE_SIZE - 1) &&
                          storage.at(base_).type == StorageData::STORAGE_NONE;
    for (uint32_t i = 0; i < count; ++i) {
        const GranuleRecord& record = granule(i);
        const uint64_t advance = uint64_t(i) * size;
        // A missing pointer matches only a missing one; otherwise granule 2 of 1 KiB granules must
        // lie at start + 0x800.
        auto follows = [advance](const uint8_t* start, const uint8_t* here) {
            return start ? here == start + advance : here == nullptr;
        };
        contiguous = contiguous && follows(first.readStorage, record.readStorage) &&
                     follows(first.writeStorage, record.writeStorage) &&
                     (record.flags & kept) == (first.flags & kept);
        ownStorageOnly = ownStorageOnly && !record.has(PROVIDED_READ | PROVIDED_WRITE);
    }
    if (!contiguous && !ownStorageOnly)
        return false;
    // Done while the granules still exist, since their marks tell which ranges were handed out,
    // and before any bytes move.
    for (uint32_t i = 0; i < count; ++i) {
        clearGranulePrefetch<AccessRead>(i);
        clearGranulePrefetch<AccessWrite>(i);
    }
    GranuleRecord joined = granule(0);
    joined.flags &= uint16_t(~(READ_HANDED_OUT | WRITE_HANDED_OUT | READ_WINDOW_GRANTED));
    if (!contiguous) {
        // Granules of separate blocks: their bytes move into one block of the page's own.
        unsigned char* block = owner_->allocateStorage(PAGE_SIZE, base_, true);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(block + uint64_t(i) * size, granule(i).readStorage, size);
        joined.readStorage = block;
        joined.writeStorage = block;
        joined.flags &= uint16_t(~SHARED_FILL);
    }
    // The joined record is a copy by now, and this line destroys the granule records, including
    // the one `first` refers to.
    granules_.reset();
    shift_ = PAGE_SHIFT;
    pageRecord_ = joined;
    return true;
}

}  // namespace pv
