/*
 * Implements a bus slave that serves reads and writes from host memory, kept as a sorted map of
 * pages that are made when first needed. An incoming access is wrapped into the slave's size, its
 * channel is remapped to the local page, and the page's endpoint for that direction handles the
 * request. Provided storage, access modes and the fill pattern are recorded for the whole slave; a
 * change is pushed into the pages that exist, and makePage applies the same records to later ones.
 * Page records and small storage are cut from shared mappings that the slave owns until it is
 * destroyed, so pages have to end before those mappings do. Direct pointers given to masters are
 * revoked when a change makes them stale.
 */
#include "Framework/Bus/Slaves/PVBusSlave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/PlStringManip.h"
#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Bus/Slaves/FastRAM.h"
#include "Framework/Bus/Slaves/PVBusSlaveVESK.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Connectors/FastDelegate.h"

namespace pv {

namespace {

// 2^26 bytes, so a slab covers 64 MiB of the slave's address space.
constexpr uint32_t SLAB_SHIFT = 26;
constexpr uint64_t SLAB_SIZE = uint64_t(1) << SLAB_SHIFT;
// A run of storage is one of the host's large pages, where it has them.
constexpr uint64_t STORAGE_RUN_SIZE = uint64_t(2) << 20;

template <class Object, class Member>
fastdelegate::DelegateMemento bindingOf(Object* object, Member member)
{
    return fastdelegate::MakeDelegate(object, member).GetMemento();
}

// ---- PLINTOR_BUS_SLAVE_UNALIGNED ----

const char* const UNALIGNED_VARIABLE = "PLINTOR_BUS_SLAVE_UNALIGNED";

// Ends the whole process, so the parser's checks need no error return and the code after them can
// rely on a valid field.
[[noreturn]] void failToParseUnaligned(const std::string& value)
{
    fab::MessageStream(STDERR_FILENO) << "Failed to parse environment variable " << UNALIGNED_VARIABLE << ":-\n    "
                                      << value << "\n";
    std::exit(EXIT_FAILURE);
}

// The share of storage placement asked for each alignment. Shares are kept signed: a
// remainder below zero is an error to show as such.
struct UnalignedSplit
{
    int64_t hostPage = 100;
    int64_t oneKiB = 0;
};

// Reads a comma-separated list of name=number fields; an unknown name, a missing number or one
// above 32 bits ends the process. The 32-bit cap keeps the signed sums made from the shares far
// from overflow. A name given twice keeps its last value.
UnalignedSplit parseUnalignedSplit(const std::string& value)
{
    UnalignedSplit split;
    bool hostPageGiven = false;
    size_t position = 0;
    // An empty value skips the loop altogether and yields the defaults, 100 for the host page and
    // 0 for 1KiB.
    while (!value.empty()) {
        const pl::parse_field_result_t field = pl::parse_field(value, ",", position);
        if (!field.has_name || !field.has_equals || field.value_length == 0)
            failToParseUnaligned(value);
        const std::string name = value.substr(field.name_start, field.name_length);
        const pl::get_uint64_result_t number =
            pl::get_uint64(value, field.value_start, field.value_start + field.value_length);
        if (!number.ok || number.value > std::numeric_limits<uint32_t>::max())
            failToParseUnaligned(value);
        if (name == "percent_aligned_host_page") {
            split.hostPage = int64_t(number.value);
            hostPageGiven = true;
        } else if (name == "percent_aligned_1KiB") {
            split.oneKiB = int64_t(number.value);
        } else {
            failToParseUnaligned(value);
        }
        if (field.next == pl::npos)
            break;
        if (field.terminator == 0)
            failToParseUnaligned(value);
        position = field.next;
    }
    // A host page share that was not given takes what 1KiB leaves: percent_aligned_1KiB=30 gives
    // 70. With 130 it becomes -30, which the caller has to catch.
    if (!hostPageGiven)
        split.hostPage = 100 - split.oneKiB;
    return split;
}

// Shares print as unsigned 64-bit numbers, so one below zero shows as 2^64 less its size.
void printShares(std::ostream& out, const UnalignedSplit& split)
{
    out << "    percent_aligned_host_page  = " << uint64_t(split.hostPage) << "\n"
        << "    percent_aligned_1KiB       = " << uint64_t(split.oneKiB) << "\n";
}

// Checks and prints the requested split; nothing is kept from it in the slave.
void reportUnalignedPlacement()
{
    std::string value;
    if (!fab::get_env_as_string(UNALIGNED_VARIABLE, value, true))
        return;
    const UnalignedSplit split = parseUnalignedSplit(value);
    const int64_t unaligned = 100 - split.hostPage - split.oneKiB;
    // Both tests are needed. With only percent_aligned_1KiB=130 the host page share is -30 and the
    // unaligned one is 100 + 30 - 130 = 0, so only the second test notices. With 80 and 30 given,
    // the first one sees -10.
    if (unaligned < 0 || split.hostPage < 0) {
        fab::MessageStream failure(STDERR_FILENO);
        failure << "Failed to parse environment variable " << UNALIGNED_VARIABLE << ":-\n    " << value << "\n"
                << "Total percentages add up to more than 100!";
        printShares(failure, split);
    }
    fab::MessageStream placement(STDOUT_FILENO);
    placement << UNALIGNED_VARIABLE << ":-\n";
    printShares(placement, split);
    placement << "    percent_unaligned_1KiB     = " << uint64_t(unaligned) << "\n";
}

// The fill block of every slave whose fill pattern is zeros, as most are: read only, a
// slave takes a block of its own when given another pattern.
alignas(32) const unsigned char ZERO_FILL[MemoryPage::PAGE_SIZE + 32] = {};

// Catches the -1 that accessWidthFromBytes returns for an odd byte count: a width of 3 bytes is
// reported here and the slave goes on with 64 bits.
AccessWidth checkedWidth(BusSlave& slave, AccessWidth width)
{
    if (width >= ACCESS_8_BITS && width <= ACCESS_128_BITS)
        return width;
    slave.message(-1, "the widest access of %d as log2 of bytes is not one of 0 to 4; accesses are cut to 64 bits",
                  int(width));
    return ACCESS_64_BITS;
}

}  // namespace

AccessWidth accessWidthFromBytes(uint32_t bytes)
{
    switch (bytes) {
    case 1: return ACCESS_8_BITS;
    case 2: return ACCESS_16_BITS;
    case 4: return ACCESS_32_BITS;
    case 8: return ACCESS_64_BITS;
    case 16: return ACCESS_128_BITS;
    default: return AccessWidth(-1);
    }
}

// ---- Construction ----

BusSlave::BusSlave(const std::string& name, fab::SimulationContext* context, unsigned long size, AccessWidth width)
    : fab::Component(name, context), context_(context), size_(size)
{
    // Without a context there is no trace component, so vesk_ stays null and each report function
    // tests it first.
    if (context) {
        vesk_.reset(new BusSlave_VESK(getName(), context->getSimulationEngine()));
    }
    // Has to precede configure(), which derives the plain width bound from this value.
    maxAccessWidth_ = checkedWidth(*this, width);
    // Passes the slave's own configuration to itself, to derive the data operations and the width
    // bound from it before the first access. There are no pages yet, so its walk over the channels
    // does nothing.
    configure(&config_);
    // This page holds the fill pattern and is kept outside pages_, so walks over the pages do not
    // meet it. makePage hands it to each new page as the source of its fill.
    defaultPage_.reset(new MemoryPage(0, this));
    reportUnalignedPlacement();
    legacy_.init(pvbus_s_, getName(), this);
    bindBehaviours();
    // The default page starts by reading from the shared constant block; sharesZeroFill_ tells
    // whether it still does. Nothing may be written through this pointer, which is why
    // ownFillBlock replaces it before a pattern is stored.
    defaultPage_->granule(0).readStorage = ZERO_FILL;
    publishPeerPort("pvbus_s", pvbus_s_);
    publishPeerPort("device", device_);
    publishPeerPort("control", control_);
    publishPeerPort("reset", reset_);
    fab::Component::getControlPort().populateVESKMap.addBinding(
        bindingOf(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    if (vesk_) {
        addVESK("", vesk_->ObtainInterface(vadedi::VESK::IFNAME(), 0, nullptr));
        vesk_->registerTraceSources();
        vesk_->dmi.AddActivationFlag(&dmiTraced_);
    }
}

// Ties the ports to this object's methods. The bindings hold the object's address, so the slave
// has to stay where it was built.
void BusSlave::bindBehaviours()
{
    control_.setFillPattern.addBinding(bindingOf(this, &BusSlave::setFillPattern));
    control_.setAccess.addBinding(bindingOf(this, &BusSlave::setAccess));
    control_.getReadStorage.addBinding(bindingOf(this, &BusSlave::getReadStorage));
    control_.getWriteStorage.addBinding(bindingOf(this, &BusSlave::getWriteStorage));
    control_.getRegionIterHandle.addBinding(bindingOf(this, &BusSlave::getRegionIterHandle));
    control_.getNextRegionInfo.addBinding(bindingOf(this, &BusSlave::getNextRegionInfo));
    control_.closeRegionIterHandle.addBinding(bindingOf(this, &BusSlave::closeRegionIterHandle));
    control_.provideReadStorage.addBinding(bindingOf(this, &BusSlave::provideReadStorage));
    control_.provideReadStorageEx.addBinding(bindingOf(this, &BusSlave::provideReadStorageEx));
    control_.provideWriteStorage.addBinding(bindingOf(this, &BusSlave::provideWriteStorage));
    control_.provideWriteStorageEx.addBinding(bindingOf(this, &BusSlave::provideWriteStorageEx));
    control_.provideReadWriteStorage.addBinding(bindingOf(this, &BusSlave::provideReadWriteStorage));
    control_.provideReadWriteStorageEx.addBinding(bindingOf(this, &BusSlave::provideReadWriteStorageEx));
    control_.configure.addBinding(bindingOf(this, &BusSlave::configure));
    control_.reset.addBinding(bindingOf(this, &BusSlave::resetBusInterface));
    device_.revokePrefetch.addBinding(bindingOf(this, &BusSlave::revokePrefetch));
    pvbus_s_.doReadAccess.addBinding(bindingOf(this, &BusSlave::doReadAccess));
    pvbus_s_.doWriteAccess.addBinding(bindingOf(this, &BusSlave::doWriteAccess));
    reset_.setValue.addBinding(bindingOf(this, &BusSlave::handleResetSignal));
}

BusSlave::~BusSlave()
{
    // Channels end with their pages, so masters drop their pointers before the storage
    // behind them goes.
    pages_.clear();
    blocks_.clear();
    // makePage builds the page records inside these mappings as well, so they can be unmapped only
    // once pages_ is empty.
    for (const Mapping& mapping : mappings_)
        fab::mmap::unmap(mapping.at, mapping.bytes);
    vesk_.reset();
}

// A null config keeps the current settings but still recomputes what is derived from them. The
// accepted data operations are worked out once for each of the four shareability domains, so an
// access can look them up by index.
void BusSlave::configure(slave_config_t* config)
{
    if (config)
        config_ = *config;
    for (uint32_t domain = 0; domain < 4; ++domain) {
        const bool shareable = domain == SHAREABILITY_INNER || domain == SHAREABILITY_OUTER;
        dataOperations_[domain] = MemoryPage::dataOperationsAccepted(config_, shareable);
    }
    refreshPlainWidthBound();
    // The callback is generic because read and write channels are different types.
    forEachPageChannel([](auto* channel) { channel->setEndPointOperations(0); });
}

// The bound lies one above the widest allowed log2 width: 64-bit accesses (3) give 4, and 0 leaves
// no width below it. Call this again whenever something servesPlainAccesses() depends on changes,
// as configure and provideStorage do.
void BusSlave::refreshPlainWidthBound()
{
    plainWidthBound_ = servesPlainAccesses() ? uint32_t(maxAccessWidth_) + 1 : 0;
}

// ---- The access path ----

template <typename A>
Tx_Result BusSlave::doAccess(DownstreamRequest<A>* request)
{
    // During discovery a read carries no data request: the slave declares its size and name and
    // returns before it touches a channel or makes a page.
    if (isReadDirection<A>() && busNode_.discoveryFilter()) {
        busNode_.size = size_;
        busNode_.declare(getHierarchicalName().c_str(), true);
        return Tx_Result::OK;
    }
    Channel<A>* channel = request->channel;
    if (!channel)
        return Tx_Result::DECODEABORT;
    const uint64_t address = request->address;
    const uint64_t page = address & ~BUS_PAGE_OFFSET_MASK;
    // The slave repeats through the address space every size_ bytes, and size 0 means no wrapping.
    // With size 0x10000 and 4 KiB pages, address 0x23004 has page 0x23000, local 0x3004 and local
    // page 0x3000, so the request goes on with 0x4 + 0x3000 = 0x3004.
    const uint64_t local = size_ ? address % size_ : address;
    const uint64_t localPage = local & ~BUS_PAGE_OFFSET_MASK;
    request->address = (address - page) + localPage;
    // The channel learns the translation of the whole page, from the address the master used to
    // the local one, before the endpoint handles the request with its local address.
    channel->remap(
        remap_range_t<unsigned long>(page, page + BUS_PAGE_OFFSET_MASK, localPage, localPage + BUS_PAGE_OFFSET_MASK));
    return findPageData(local)->endpoint<A>().handleIncomingChannelRequest(request);
}

Tx_Result BusSlave::doReadAccess(DownstreamRequest<AccessRead>* request)
{
    return doAccess(request);
}

Tx_Result BusSlave::doWriteAccess(DownstreamRequest<AccessWrite>* request)
{
    return doAccess(request);
}

// Looks up without making a page, unlike findPageData, and returns null where there is none.
MemoryPage* BusSlave::findExistingPage(unsigned long address) const
{
    auto found = pages_.find(address & ~BUS_PAGE_OFFSET_MASK);
    return found == pages_.end() ? nullptr : found->second.get();
}

MemoryPage* BusSlave::findPageData(unsigned long address)
{
    const uint64_t base = address & ~BUS_PAGE_OFFSET_MASK;
    // One search serves both outcomes: it finds the page itself, or else the first page above it,
    // which is the insertion hint makePage needs.
    const auto next = pages_.lower_bound(base);
    if (next != pages_.end() && next->first == base)
        return next->second.get();
    return makePage(base, next);
}

// There must be no page at base yet, and next must be the first page above it or end(). The map
// then takes the page without a second search.
MemoryPage* BusSlave::makePage(uint64_t base, PageMap::iterator next)
{
    // Cut from a run, as small storage is: a memory filled page by page, or restored, asks
    // the host for memory once a run, not once a page.
    constexpr uint64_t RECORD_BYTES = (sizeof(MemoryPage) + 31) & ~uint64_t(31);
    static_assert(alignof(MemoryPage) <= 32, "a run's pieces are aligned to 32 bytes");
    std::unique_ptr<MemoryPage, EndInPlace> page(new (cutFromRun(RECORD_BYTES)) MemoryPage(base, this));
    // The page takes its provided storage from the slave's map and its fill from the default page.
    // Storage provided before a page exists therefore still reaches it.
    page->setStorage(storage_, true, defaultPage_.get());
    // With FastRAM on, a page gets its own storage at once instead of when it is first written. A
    // read window granted before that is withdrawn.
    if (isFastRAMEnabled()) {
        page->allocate(0, true);
        if (page->granule(0).has(MemoryPage::READ_WINDOW_GRANTED))
            page->clearPrefetch<AccessRead>(page->getDataRange(0));
    }
    page->setAccessMode<AccessRead>(readModes_);
    page->setAccessMode<AccessWrite>(writeModes_);
    return pages_.emplace_hint(next, base, std::move(page))->second.get();
}

// Visits existing pages whose base lies in first to last, both inclusive. The keys are page bases,
// so first has to be rounded down to a page: 0x1800 would miss the 4 KiB page at 0x1000 that
// contains it. The callback must not remove pages.
template <typename Each>
void BusSlave::forPagesIn(uint64_t first, uint64_t last, Each each)
{
    for (auto entry = pages_.lower_bound(first); entry != pages_.end() && entry->first <= last; ++entry)
        each(*entry->second);
}

// ---- Reset and revocation ----

template <typename Each>
void BusSlave::forEachPageChannel(Each each)
{
    forPagesIn(0, ~uint64_t(0), [&each](MemoryPage& page) {
        page.endpoint<AccessRead>().forEachChannel(each);
        page.endpoint<AccessWrite>().forEachChannel(each);
    });
}

// Only advances a counter in each channel of each page; storage, access modes and provided memory
// stay as they are.
void BusSlave::resetBusInterface()
{
    forEachPageChannel([](auto* channel) { ++channel->slaveResetCount; });
}

void BusSlave::handleResetSignal(fab::Signal::State state)
{
    // Acts when the signal is set; clearing it does nothing.
    if (state == fab::Signal::Set)
        resetBusInterface();
}

void BusSlave::revokePrefetch(RevokeTransaction* handle, fab::range_t<unsigned long> range)
{
    auto* page = dynamic_cast<MemoryPage*>(handle);
    // The handle counts only if it is the very page that pages_ holds at that base. A null handle
    // fails the cast, and the default page, though its base is 0, fails the comparison; both fall
    // through to revoking everything, whatever the range.
    if (page && findExistingPage(page->getBase()) == page) {
        page->clearPrefetch<AccessRead>(range);
        page->clearPrefetch<AccessWrite>(range);
        return;
    }
    // Without a handle, or with one that is none of this slave's pages: everything.
    forPagesIn(0, ~uint64_t(0), [](MemoryPage& each) {
        const fab::range_t<uint64_t> whole(each.getBase(), each.getBase() + BUS_PAGE_OFFSET_MASK);
        each.clearPrefetch<AccessRead>(whole);
        each.clearPrefetch<AccessWrite>(whole);
    });
}

// ---- Access modes ----

template <typename A>
void BusSlave::reapplyModes(MemoryPage& page, const fab::range_t<uint64_t>& changed)
{
    page.setAccessMode<A>(isReadDirection<A>() ? readModes_ : writeModes_);
    page.clearPrefetch<A>(changed);
}

// The limit is exclusive, so 0x1000 to 0x3000 changes 0x1000 to 0x2FFF, except that all ones means
// up to and including the last address. An empty or reversed range is ignored, and so is a limit
// of 0, which provideStorage reads as the top of the space.
void BusSlave::setAccess(unsigned long base, unsigned long limit, accessType type, accessMode mode)
{
    if (limit <= base)
        return;
    const uint64_t last = limit == ~0ul ? ~uint64_t(0) : limit - 1;
    const bool reads = type == ACCESSTYPE_READ || type == ACCESSTYPE_READWRITE;
    const bool writes = type == ACCESSTYPE_WRITE || type == ACCESSTYPE_READWRITE;
    if (reads)
        readModes_.set(base, last, mode);
    if (writes)
        writeModes_.set(base, last, mode);
    // Pages made later need no work here, since makePage applies both mode maps to them.
    forPagesIn(base & ~BUS_PAGE_OFFSET_MASK, last, [&](MemoryPage& page) {
        const uint64_t pageLast = page.getBase() + BUS_PAGE_OFFSET_MASK;
        const fab::range_t<uint64_t> changed =
            fab::range_t<uint64_t>(base, last).intersect(fab::range_t<uint64_t>(page.getBase(), pageLast));
        if (reads)
            reapplyModes<AccessRead>(page, changed);
        if (writes)
            reapplyModes<AccessWrite>(page, changed);
        // A page stays divided while either map still changes mode inside it. Both maps have to be
        // tested, because a page is shared by reads and writes and one direction may still need
        // the split.
        if (page.isDivided() && !readModes_.hasBoundaryIn(page.getBase(), pageLast) &&
            !writeModes_.hasBoundaryIn(page.getBase(), pageLast))
            page.rejoin(storage_);
    });
}

// ---- Storage ----

void BusSlave::provideStorage(unsigned long base, unsigned long limit, const unsigned char* storage,
                              StorageData::StorageType type, fab::Time readLatency, fab::Time writeLatency)
{
    if (limit != 0 && limit <= base)
        return;
    // Keeps the distance from bus address to host address, so that one value holds for the whole
    // range. Storage at 0x7f0000000000 for base 0x80000000 is kept as 0x7eff80000000; adding
    // address 0x80001000 gives 0x7f0000001000.
    const StorageData value = storage ? StorageData(type, int64_t(reinterpret_cast<uintptr_t>(storage) - base),
                                                    readLatency, writeLatency)
                                      : StorageData(StorageData::STORAGE_NONE, -int64_t(base));
    const uint64_t last = limit == 0 ? ~uint64_t(0) : limit - 1;
    storage_.set(base, last, value);
    // Nothing here sets the flag back, so from the first nonzero latency on, each latency query
    // searches the storage map. The width bound is refreshed because it can depend on the flag.
    if (uint64_t(value.readLatency) != 0 || uint64_t(value.writeLatency) != 0) {
        hasLatencies_ = true;
        refreshPlainWidthBound();
    }
    forPagesIn(base & ~BUS_PAGE_OFFSET_MASK, last,
               [this](MemoryPage& page) { page.setStorage(storage_, false, nullptr); });
}

void BusSlave::provideReadStorage(unsigned long base, unsigned long limit, const unsigned char* storage)
{
    provideStorage(base, limit, storage, StorageData::STORAGE_READ, fab::Time(0), fab::Time(0));
}

void BusSlave::provideReadStorageEx(unsigned long base, unsigned long limit, const unsigned char* storage,
                                    double readLatency)
{
    provideStorage(base, limit, storage, StorageData::STORAGE_READ, fab::Time::fromSeconds(readLatency, context_),
                   fab::Time(0));
}

void BusSlave::provideWriteStorage(unsigned long base, unsigned long limit, unsigned char* storage)
{
    provideStorage(base, limit, storage, StorageData::STORAGE_WRITE, fab::Time(0), fab::Time(0));
}

void BusSlave::provideWriteStorageEx(unsigned long base, unsigned long limit, unsigned char* storage,
                                     double writeLatency)
{
    provideStorage(base, limit, storage, StorageData::STORAGE_WRITE, fab::Time(0),
                   fab::Time::fromSeconds(writeLatency, context_));
}

void BusSlave::provideReadWriteStorage(unsigned long base, unsigned long limit, unsigned char* storage)
{
    provideStorage(base, limit, storage, StorageData::STORAGE_READWRITE, fab::Time(0), fab::Time(0));
}

void BusSlave::provideReadWriteStorageEx(unsigned long base, unsigned long limit, unsigned char* storage,
                                         double readLatency, double writeLatency)
{
    provideStorage(base, limit, storage, StorageData::STORAGE_READWRITE,
                   fab::Time::fromSeconds(readLatency, context_), fab::Time::fromSeconds(writeLatency, context_));
}

// The flag spares the map search for slaves that were never given a latency.
fab::Time BusSlave::readLatencyAt(uint64_t address) const
{
    return hasLatencies_ ? storage_.at(address).readLatency : fab::Time(0);
}

fab::Time BusSlave::writeLatencyAt(uint64_t address) const
{
    return hasLatencies_ ? storage_.at(address).writeLatency : fab::Time(0);
}

// Writes the two words alternately through the fill block: bytes 0 to 3 of each 8 come from fill1
// and 4 to 7 from fill2. The block is changed in place, so pages that read their fill from it show
// the new pattern without being visited.
void BusSlave::setFillPattern(unsigned int fill1, unsigned int fill2)
{
    if (sharesZeroFill_) {
        // The shared block already holds zeros, so the slave need not get a block of its own.
        if (fill1 == 0 && fill2 == 0)
            return;
        ownFillBlock();
    }
    MemoryPage& page = *defaultPage_;
    if (page.granule(0).has(MemoryPage::READ_WINDOW_GRANTED))
        page.clearPrefetch<AccessRead>(page.getDataRange(0));
    unsigned char* block = page.granule(0).writeStorage;
    for (uint32_t offset = 0; offset < MemoryPage::PAGE_SIZE; offset += 8) {
        std::memcpy(block + offset, &fill1, sizeof fill1);
        std::memcpy(block + offset + 4, &fill2, sizeof fill2);
    }
}

// Moves the slave from the shared zero block to a writable one. Pages hold direct pointers to the
// fill, so each page that points into ZERO_FILL has to be moved too. Further calls do nothing.
void BusSlave::ownFillBlock()
{
    if (!sharesZeroFill_)
        return;
    sharesZeroFill_ = false;
    MemoryPage& page = *defaultPage_;
    page.granule(0).readStorage = nullptr;
    page.allocate(0, false);
    for (auto& entry : pages_)
        entry.second->moveFill(ZERO_FILL, page.granule(0).readStorage);
}

// Returns a host pointer for reading and makes the page if needed. The pointer holds up to *limit,
// the exclusive end of the granule, which wraps to 0 at the top of the address space.
const unsigned char* BusSlave::getReadStorage(unsigned long address, unsigned long* limit)
{
    MemoryPage& page = *findPageData(address);
    const uint32_t offset = uint32_t(address & BUS_PAGE_OFFSET_MASK);
    // With a granule shift of 10, offset 0xC10 lies in granule 3, at 0x10 within it.
    const uint32_t index = offset >> page.getGranuleShift();
    // A pointer into the constant zero block would miss a later fill pattern, so the slave takes
    // its own block first. That moves the granule's readStorage, so the pointer is read after this
    // step.
    if (page.granule(index).has(MemoryPage::SHARED_FILL))
        ownFillBlock();
    if (limit)
        *limit = page.granuleAddress(index) + page.getGranuleSize();
    MemoryPage::GranuleRecord& record = page.granule(index);
    record.flags |= MemoryPage::READ_HANDED_OUT;
    return record.readStorage + (offset & (page.getGranuleSize() - 1));
}

// Like getReadStorage, but a granule without writable storage is given some first, so writing
// through the pointer does not alter the fill that other pages share.
unsigned char* BusSlave::getWriteStorage(unsigned long address, unsigned long* limit)
{
    MemoryPage& page = *findPageData(address);
    const uint32_t offset = uint32_t(address & BUS_PAGE_OFFSET_MASK);
    const uint32_t index = offset >> page.getGranuleShift();
    if (limit)
        *limit = page.granuleAddress(index) + page.getGranuleSize();
    if (!page.granule(index).writeStorage)
        page.allocate(offset, true);
    // Writes through the returned pointer bypass the bus, so masters may not go on reading this
    // granule directly.
    if (page.granule(index).has(MemoryPage::READ_WINDOW_GRANTED))
        page.clearPrefetch<AccessRead>(page.getDataRange(offset));
    MemoryPage::GranuleRecord& record = page.granule(index);
    record.flags |= MemoryPage::WRITE_HANDED_OUT;
    return record.writeStorage + (offset & (page.getGranuleSize() - 1));
}

// Takes over a host mapping and makes it the slave's contents at base. Where possible a page uses
// the mapping in place; elsewhere the data is copied and that part unmapped. The caller must not
// use or unmap the memory afterwards. Base and size have to be multiples of the page size, because
// the loop compares, copies and unmaps whole pages.
void BusSlave::adoptStorage(unsigned long base, unsigned long size, unsigned char* storage)
{
    // Pages are kept only where a page of the slave is a host page.
    const uint64_t hostPage = fab::mmap::getPageSize();
    // On a host with larger pages a single slave page could not be unmapped by itself, and FastRAM
    // needs storage to lie in its slabs. In both cases everything is copied.
    const bool keepsPages = hostPage == MemoryPage::PAGE_SIZE && !isFastRAMEnabled();
    // The run of pages last decided, all kept or all not.
    uint64_t runStart = 0;
    bool runKept = false;
    // Closes the run from runStart up to end, either recording it for the destructor or unmapping
    // it. Neighbouring pages with the same outcome thus cost one mapping entry or one call.
    auto endRun = [&](uint64_t end) {
        if (end == runStart)
            return;
        if (runKept)
            mappings_.push_back(Mapping{storage + runStart, end - runStart});
        else
            fab::mmap::unmap(storage + runStart, end - runStart);
        runStart = end;
    };
    // The first page at or above the one in hand: the pages of the range are made in order.
    auto next = pages_.lower_bound(base);
    for (uint64_t offset = 0; offset < size; offset += MemoryPage::PAGE_SIZE) {
        const uint64_t address = base + offset;
        const bool exists = next != pages_.end() && next->first == address;
        // adoptPage inserts its page just before next, which therefore still points to the first
        // page above. An existing page is not adopted, since masters may already hold pointers
        // into its storage.
        const bool kept = keepsPages && !exists && adoptPage(address, next, storage + offset);
        if (exists)
            ++next;
        if (!kept)
            copyIntoStorage(address, MemoryPage::PAGE_SIZE, storage + offset);
        // Closing the run here covers the pages before this one; the page just copied is unmapped
        // when its own run ends. For six pages of which only page 3 is copied, 0 to 2 are recorded
        // at page 3, 3 is unmapped at page 4, and 4 to 5 are recorded at the end.
        if (kept != runKept) {
            endRun(offset);
            runKept = kept;
        }
    }
    endRun(size);
}

// Makes the page even when it returns false. It refuses a page that is divided, already has
// writable storage or lies over provided memory; the caller then copies the data into whatever
// storage the page has.
bool BusSlave::adoptPage(uint64_t base, PageMap::iterator next, unsigned char* storage)
{
    MemoryPage& page = *makePage(base, next);
    MemoryPage::GranuleRecord& record = page.granule(0);
    if (page.isDivided() || record.writeStorage || record.has(MemoryPage::PROVIDED_READ | MemoryPage::PROVIDED_WRITE))
        return false;
    // A page just made: no pointer into its fill was handed out.
    record.readStorage = storage;
    record.writeStorage = storage;
    record.flags &= uint16_t(~MemoryPage::SHARED_FILL);
    return true;
}

// Goes granule by granule, because storage is contiguous only within one. Storage is allocated on
// the way as getWriteStorage does it.
void BusSlave::copyIntoStorage(uint64_t address, uint64_t n, const unsigned char* from)
{
    while (n != 0) {
        unsigned long limit = 0;
        unsigned char* to = getWriteStorage(address, &limit);
        // A granule that ends at the top of the space has the limit 0, which this wraps to.
        const uint64_t length = std::min<uint64_t>(n, limit - address);
        std::memcpy(to, from, length);
        address += length;
        from += length;
        n -= length;
    }
}

// ---- Regions ----

unsigned int BusSlave::getRegionIterHandle()
{
    const uint32_t handle = nextRegionHandle_++;
    std::vector<PVBusSlaveRegionInfo> regions;
    for (auto entry = pages_.rbegin(); entry != pages_.rend(); ++entry) {
        MemoryPage& page = *entry->second;
        for (uint32_t i = 0; i < page.getGranuleCount(); ++i) {
            page.granule(i).flags |= MemoryPage::READ_HANDED_OUT;
            if (!page.granule(i).readStorage)
                continue;
            // A granule that has only been read gets storage of its own, so that the listed
            // regions can be written as well as read. One that still has none afterwards is left
            // out below.
            if (!page.granule(i).writeStorage)
                page.allocate(i << page.getGranuleShift(), true);
            if (page.granule(i).has(MemoryPage::READ_WINDOW_GRANTED))
                page.clearPrefetch<AccessRead>(page.getDataRange(i << page.getGranuleShift()));
            page.granule(i).flags |= MemoryPage::WRITE_HANDED_OUT;
            if (page.granule(i).writeStorage) {
                const uint64_t first = page.granuleAddress(i);
                regions.push_back(PVBusSlaveRegionInfo{first, first + page.getGranuleSize()});
            }
        }
    }
    regionLists_[handle] = std::move(regions);
    return handle;
}

// Hands out one region per call. The call that finds the list empty erases it and returns false,
// so a caller that reads to the end need not close the handle. A null info still uses up a region.
bool BusSlave::getNextRegionInfo(unsigned int handle, PVBusSlaveRegionInfo* info)
{
    auto found = regionLists_.find(handle);
    if (found == regionLists_.end())
        return false;
    if (found->second.empty()) {
        regionLists_.erase(found);
        return false;
    }
    if (info)
        *info = found->second.back();
    found->second.pop_back();
    return true;
}

// For a caller that stops early; an unknown or finished handle does nothing.
void BusSlave::closeRegionIterHandle(unsigned int handle)
{
    regionLists_.erase(handle);
}

// ---- Host storage ----

bool BusSlave::isFastRAMEnabled()
{
    // Read once per process, at the first call, so all slaves agree and a later change to the
    // configuration has no effect.
    static const bool enabled = FastRAM::BusMaster::getFastRAMConfig()->enabled != 0;
    return enabled;
}

// The block belongs to the slave and is freed with it; its bytes are not initialised.
unsigned char* BusSlave::allocateBlock(uint64_t bytes)
{
    blocks_.emplace_back(new unsigned char[bytes]);
    return blocks_.back().get();
}

// Throws when the host gives no memory, so callers need not test for null. The mapping is recorded
// for the destructor, and pieces cut from it are not freed one by one.
unsigned char* BusSlave::mapStorage(uint64_t bytes, bool largePages)
{
    auto* at = static_cast<unsigned char*>(fab::mmap::map(bytes, fab::mmap::ReadWrite));
    if (!at)
        throw std::bad_alloc();
    mappings_.push_back(Mapping{at, bytes});
    if (largePages)
        fab::mmap::advise(at, bytes, fab::mmap::HugePages);  // only a hint
    return at;
}

// Keeps storage at a fixed place relative to its address: address 0x5000100 is in slab 1 at offset
// 0x1000100. The first request in a slab maps it and later ones compute a pointer, so neighbouring
// addresses are neighbours in host memory too.
unsigned char* BusSlave::allocateInSlab(unsigned long length, unsigned long address)
{
    const uint64_t slab = address >> SLAB_SHIFT;
    const uint64_t offset = address & (SLAB_SIZE - 1);
    auto found = slabs_.find(slab);
    if (found != slabs_.end())
        return found->second + offset;
    const uint64_t slabBase = slab << SLAB_SHIFT;
    // A slave that ends inside the slab needs only its part; an address at or past the
    // end of the slave gets a whole slab.
    const uint64_t useful = size_ > slabBase && size_ - slabBase < SLAB_SIZE ? size_ - slabBase : SLAB_SIZE;
    // Counts units of 32 bytes, rounded up with at least one byte to spare. The check that follows
    // keeps units * 32 below 2^63.
    const uint64_t units = (std::max<uint64_t>(useful, length + offset) >> 5) + 1;
    if (units > (uint64_t(1) << 58) - 1)
        throw std::bad_array_new_length();
    // Page-aligned, so that streams can take the slab's pages as direct pointers.
    unsigned char* block = mapStorage(units * 32, true);
    slabs_.emplace(slab, block);
    return block + offset;
}

unsigned char* BusSlave::allocateStorage(unsigned long length, unsigned long address, bool mayUseSlab)
{
    if (mayUseSlab && isFastRAMEnabled())
        return allocateInSlab(length, address);
    if (length >= (uint64_t(1) << 63) - 32)
        throw std::bad_array_new_length();
    // Rounds up to a multiple of 32 that is larger than the length: 100 becomes 128 and 4096
    // becomes 4128. The check above keeps this from overflowing.
    const uint64_t bytes = (length / 32 + 1) * 32;
    // Anything above 128 KiB gets its own block, so less than a sixteenth of a run is lost when a
    // piece no longer fits in it.
    if (bytes > STORAGE_RUN_SIZE / 16)
        return allocateBlock(bytes);
    return cutFromRun(bytes);
}

// bytes has to be a multiple of 32, which keeps later pieces aligned, and no larger than a run.
// The unused tail of the old run is given up, but it stays mapped until the destructor.
unsigned char* BusSlave::cutFromRun(uint64_t bytes)
{
    // A page's storage and its record are cut from a run of many, so that a memory filled
    // page by page (a data file loaded into it) asks the host's allocator once a run, not
    // once a page; the run's pages the host only provides when they are first written.
    // A slave that used up a whole run is being filled in bulk (a data file, a restore):
    // its further runs are asked as large pages. Its first run stays in small ones, so a
    // slave with a few pages holds little.
    if (spareBytes_ < bytes) {
        spare_ = mapStorage(STORAGE_RUN_SIZE, spare_ != nullptr);
        spareBytes_ = STORAGE_RUN_SIZE;
    }
    unsigned char* block = spare_;
    spare_ += bytes;
    spareBytes_ -= bytes;
    return block;
}

// ---- Reports ----

void BusSlave::report_uninitialized_data_read(unsigned long address, unsigned char widthBits,
                                              unsigned short unwrittenBytes)
{
    if (!vesk_)
        return;
    auto byteMask = [unwrittenBytes](unsigned first) {
        uint64_t mask = 0;
        for (unsigned i = 0; i < 8; ++i)
            if ((unwrittenBytes >> (first + i)) & 1u)
                mask |= uint64_t(0xFF) << (8 * i);
        return mask;
    };
    vesk_->uninitializedDataRead.fireEvent(address, widthBits, byteMask(0), byteMask(8));
}

void BusSlave::report_unmonitored_exclusive_access(unsigned long address, bool nonSecure, bool isRead)
{
    if (vesk_)
        vesk_->unmonitoredExclusiveAccess.fireEvent(address, nonSecure, isRead ? 1u : 0u);
}

void BusSlave::trace_dmi_operation(DMIOperation operation, unsigned long address, unsigned int size,
                                   unsigned long storage)
{
    if (vesk_)
        vesk_->dmi.fireEvent(uint32_t(operation), address, size, storage);
}

// Reports a far atomic with its operands, the prior value if it returns one, and the bytes found
// in storage at the time of the call. Nothing is gathered unless the event is being traced.
void BusSlave::trace_atomic_at_slave(const ReadTransaction* tx, const unsigned char* storage)
{
    if (!vesk_ || !vesk_->atomicSlaveAccess.isActive() || !tx)
        return;
    // The payload may be read as a FarAtomic only for this kind of access, so this test has to
    // come before the cast.
    if (tx->attributes->getAccessKind() != ACCESS_KIND_FAR_ATOMIC || !tx->payload->userPayload)
        return;
    const auto* atomic = static_cast<const far_atomic::FarAtomic*>(tx->payload->userPayload->serviceData);
    if (!atomic || atomic->operation == far_atomic::atomic_metadata_op)
        return;
    using Bytes = BusSlave_VESK::Bytes;
    const uint32_t size = std::min<uint32_t>(atomic->size, 16);
    // A compare-and-swap carries two values back to back, the compare value first. With size 8 the
    // compare value is bytes 0 to 7 and the new value bytes 8 to 15; other operations have one
    // operand and an empty compare field.
    const bool compareAndSwap = atomic->operation == far_atomic::atomic_compare_and_swap;
    const Bytes operand(size, compareAndSwap ? atomic->operands + size : atomic->operands);
    const Bytes compare(compareAndSwap ? size : 0, atomic->operands);
    const Bytes load(atomic->returnsPriorValue ? size : 0, atomic->priorValue);
    const Bytes store(size, storage);
    vesk_->atomicSlaveAccess.fireEvent(tx->getMasterID(), tx->address, tx->isNonSecure(),
                                       uint32_t(atomic->operation), 0u, operand, compare, load, store);
}

// ---- Factory ----

void BusSlaveFactory::dereference()
{
    if (--referenceCount_ == 0)
        delete this;
}

// Without parameters the slave does not wrap addresses (size 0) and takes accesses of up to 8
// bytes. The width parameter counts bytes, unlike the log2 value the constructor takes.
fab::ComponentBase* BusSlaveFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                 const fab::Params& params)
{
    const unsigned long size = params.getWithDefault<unsigned long>("size", 0);
    const unsigned int width = params.getWithDefault<unsigned int>("max_access_width", 8);
    return new BusSlave(name, context, size, accessWidthFromBytes(width));
}

}  // namespace pv

pv::BusSlaveFactory* PVBusSlave_GetFactory()
{
    return new pv::BusSlaveFactory;
}

// Builds a slave without a parameter set; width is the log2 value here, not a byte count.
pv::BusSlave* PVBusSlave_Create(const std::string& name, fab::SimulationContext* context, unsigned long size,
                                pv::AccessWidth width)
{
    return new pv::BusSlave(name, context, size, width);
}
