/*
 * Serves memory accesses by copying to and from host memory, which it obtains through the
 * accessing masters one 64 MiB slab at a time. An access finds its slab through getSlab, which on
 * first use probes for the memory and installs a descriptor under the slab's index and its
 * aliases. A watching read revokes direct write pointers to its page, so that writers come back
 * through write(), which in turn revokes direct read pointers before it copies. Writes also close
 * the exclusive monitors they hit and then notify masters linked to that page. The record's layout
 * is fixed, and its locks can be switched off.
 */
#include "Framework/Bus/Slaves/FastRAM.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Transactions/SmallVectors.h"

namespace FastRAM {

namespace {

// Lock and unlock apart, for the stretches that let go of the mutex in between.
void lockIf(RecordMutex& mutex, bool enabled)
{
    if (enabled)
        pthread_mutex_lock(&mutex.mutex);
}

void unlockIf(RecordMutex& mutex, bool enabled)
{
    // The flag must be the one that was given to lockIf; otherwise the mutex stays locked or is
    // released without being held.
    if (enabled)
        pthread_mutex_unlock(&mutex.mutex);
}

uint32_t high32(uint64_t value)
{
    return uint32_t(value >> 32);
}

uint32_t low32(uint64_t value)
{
    return uint32_t(value);
}

}  // namespace

// ---- Slab ----

Slab::Slab(uint8_t* hostBase, bool lockEnable) : hostBase(hostBase), lockEnable(lockEnable), watched{}
{
    mutex_.init();
}

Slab::~Slab()
{
    mutex_.destroy();
}

void Slab::checkLayout()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The offsets follow from the sizes: heads begins at 8 and holds one 8-byte pointer for each
    // of the 16384 pages of a slab, 131072 bytes, which puts hostBase at 131080. The total must
    // equal BLOCK_SIZE because that is what getSlab maps and teardown unmaps.
    static_assert(offsetof(Slab, heads) == 8 && offsetof(Slab, hostBase) == 131080 &&
                      offsetof(Slab, lockEnable) == 131088 && offsetof(Slab, mutex_) == 131096 &&
                      offsetof(Slab, watched) == 131144 && sizeof(Slab) == BLOCK_SIZE,
                  "slab descriptors are shared between libraries");
#pragma GCC diagnostic pop
}

// Prepares a page for direct reading by a master. On the change from unwatched to watched, the
// masters linked to the page lose their direct write access, so their next write has to pass
// through BusMaster::write and reaches revokeReaders. While the page stays watched, further
// readers only link themselves.
void Slab::watchPage(uint64_t pageAddress, uint32_t pageIndex, DMI::Master* master)
{
    const RecordLock lock(mutex_, lockEnable);
    if (!isWatched(pageIndex)) {
        for (DMI::Master* element = heads[pageIndex]; element;) {
            // The next link is taken before the callback, so the walk does not depend on what the
            // callback does to this element.
            DMI::Master* next = element->next;
            element->FastRAM_revokeWriteDMI(pageAddress, Storage40::PAGE_SIZE);
            element = next;
        }
        // One bit for each page: page 130 is bit 2 of word 2.
        watched[pageIndex / 64] |= uint64_t(1) << (pageIndex % 64);
    }
    if (!master->isLinked())
        pushFront(pageIndex, master);
}

// The counterpart of watchPage, called before a write changes the page. An unwatched page has no
// direct readers to revoke, so repeated writes to it cost only the lock and one bit test. The
// masters stay linked; clearing the bit makes the next watchPage revoke the writers again.
void Slab::revokeReaders(uint64_t pageAddress, uint32_t pageIndex)
{
    const RecordLock lock(mutex_, lockEnable);
    if (!isWatched(pageIndex))
        return;
    for (DMI::Master* element = heads[pageIndex]; element;) {
        DMI::Master* next = element->next;
        element->FastRAM_revokeReadDMI(pageAddress, Storage40::PAGE_SIZE);
        element = next;
    }
    watched[pageIndex / 64] &= ~(uint64_t(1) << (pageIndex % 64));
}

void Slab::remove(ArrayOfMixinList::Element<DMI::Master>* element)
{
    const RecordLock lock(mutex_, lockEnable);
    // The list is compared under the lock, so an element that has already left this slab, or
    // belongs to another, is left alone.
    if (element->list == this)
        unlink(element);
}

// Notifies the masters linked to the page of the address that are waiting for an event. The
// notifications are collected under the lock and called after it is released, so a callback may
// come back into this slab without finding the lock held by the broadcast.
void Slab::broadcastExclusiveMonitorOpened(uint64_t address, DMI::Master*)
{
    fab::VectorSBO<CallBack::EventNotification*, 8> pending;
    {
        const RecordLock lock(mutex_, lockEnable);
        for (DMI::Master* element = heads[Storage40::pageIndex(address)]; element; element = element->next) {
            if (!element->notifyPending)
                continue;
            if (element->notification)
                pending.push_back(element->notification);
            // Cleared even when there is no notification object, so each request for an event is
            // used up by one broadcast.
            element->notifyPending = false;
        }
    }
    for (size_t i = 0; i < pending.size(); ++i)
        pending[i]->FastRAM_notifyEvent();
}

// ---- Storage ----

template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
Storage<AddressBits, SlabBits, PageBits>::Storage()
    : lockEnable(1), ownership{}, aliases{}, configured(0), storageTrace(0), bannerPrinted(0)
{
    mutex.init();
    // Relaxed stores are enough here: no other thread can know the object before its constructor
    // has finished.
    for (uint64_t index = 0; index < SLAB_COUNT; ++index) {
        enableMap[index].store(0, std::memory_order_relaxed);
        slabs[index].store(nullptr, std::memory_order_relaxed);
    }
}

template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
bool Storage<AddressBits, SlabBits, PageBits>::refuse(const char* text)
{
    // Returns false so that a caller can report and fail in a single return statement.
    fab::report(fab::ReportSeverity::Error, "FastRAM", "Storage - %s", text);
    return false;
}

// Destroys the slabs and then the mutex, so no access may be running or follow. It is an explicit
// step, called by the destructor of BusMaster.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
void Storage<AddressBits, SlabBits, PageBits>::teardown()
{
    if (storageTrace)
        fab::printMessage(STDOUT_FILENO, "FastRAM: DESTRUCT\n");
    for (uint64_t index = 0; index < SLAB_COUNT; ++index) {
        // An aliased slab is stored under two indices but owned by one; going by the ownership bit
        // destroys and unmaps it exactly once.
        if (!isOwned(index))
            continue;
        Slab* slab = slabs[index].load(std::memory_order_acquire);
        // The descriptor was built in a mapped block with placement new, so its destructor is
        // called by hand before the block is unmapped.
        slab->~Slab();
        fab::mmap::unmap(slab, Slab::BLOCK_SIZE);
    }
    for (uint64_t index = 0; index < SLAB_COUNT; ++index)
        slabs[index].store(nullptr, std::memory_order_release);
    std::memset(ownership, 0, sizeof(ownership));
    mutex.destroy();
}

// Sets or clears the enable flags of whole slabs; descriptors already installed stay in the table.
// Base and size must be multiples of 64 MiB: base 0x4000000 with size 0x4000000 ends at 0x7ffffff
// and touches index 1 alone.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
bool Storage<AddressBits, SlabBits, PageBits>::addOrRemoveRange(uint64_t base, uint64_t size, bool add)
{
    if (slabOffset(base) != 0)
        return refuse("range base must be aligned to slab size");
    if (slabOffset(size) != 0)
        return refuse("range size must be aligned to slab size");
    if (size == 0)
        return refuse("range cannot be empty");
    if (base >= SPACE_SIZE)
        return refuse("range base outside of address space size");
    const uint64_t last = base + size - 1;
    // Compared by subtraction because base + size could wrap around; base is already known to be
    // below SPACE_SIZE. The value of last is used only after this check.
    if (size > SPACE_SIZE - base)
        return refuse("range size outside of address space size");
    bool changed = false;
    {
        const RecordLock lock(mutex, lockEnable);
        for (uint64_t index = slabIndex(base); index <= slabIndex(last); ++index)
            changed |= enableMap[index].exchange(add ? 1 : 0, std::memory_order_relaxed) != (add ? 1 : 0);
    }
    if (changed && storageTrace)
        fab::printMessage(STDOUT_FILENO, "FastRAM: %s range 0x%02x_%08x...%02x_%08x\n", add ? "Add" : "Remove",
                          high32(base), low32(base), high32(last), low32(last));
    return true;
}

// Makes two equally long, disjoint ranges share their slabs. The pair is stored by slab index with
// the smaller one first, so giving the bases in the opposite order describes the same alias.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
bool Storage<AddressBits, SlabBits, PageBits>::aliasRange(uint64_t base1, uint64_t base2, uint64_t size)
{
    if (slabOffset(base1) != 0 || slabOffset(base2) != 0)
        return refuse("aliased range bases must be aligned to slab size");
    if (slabOffset(size) != 0)
        return refuse("aliased range size must be aligned to slab size");
    const uint64_t count = size >> SlabBits;
    const uint64_t first1 = slabIndex(base1);
    const uint64_t first2 = slabIndex(base2);
    // The first two tests keep the subtractions in the last two from wrapping below zero.
    if (first1 > SLAB_COUNT || first2 > SLAB_COUNT || count > SLAB_COUNT - first1 || count > SLAB_COUNT - first2)
        return refuse("aliased range overflows address space size");
    const uint64_t lower = std::min(first1, first2);
    const uint64_t upper = std::max(first1, first2);
    // With first slabs 4 and 6, a count of 2 is accepted because 4 + 2 = 6, while 3 would overlap.
    // Equal bases fail the same test for any count above zero.
    if (count == 0 || lower + count > upper)
        return refuse("aliased ranges cannot be empty, equal or overlapping");
    // These calls take the mutex themselves, so they come before the lock below.
    addOrRemoveRange(base1, size, true);
    addOrRemoveRange(base2, size, true);

    const RecordLock lock(mutex, lockEnable);
    for (AliasEntry& entry : aliases) {
        // Entries are filled from the front and a count of zero marks a free one, so a duplicate
        // is met before the first free entry and uses up no space.
        if (entry.lower == lower && entry.upper == upper && entry.count == count)
            return true;
        if (entry.count != 0)
            continue;
        entry = AliasEntry{lower, upper, count};
        if (storageTrace)
            fab::printMessage(STDOUT_FILENO,
                              "FastRAM: Alias range 0x%02x_%08x...%02x_%08x <=> 0x%02x_%08x...%02x_%08x\n",
                              high32(base1), low32(base1), high32(base1 + size - 1), low32(base1 + size - 1),
                              high32(base2), low32(base2), high32(base2 + size - 1), low32(base2 + size - 1));
        return true;
    }
    return refuse("alias range table full");
}

// Asks the master for host memory for the whole slab. A non-null result with coversSlab false
// means that memory exists but does not reach the slab's end in one contiguous piece; getSlab
// treats this differently from finding none.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
uint8_t* Storage<AddressBits, SlabBits, PageBits>::probeSlabMemory(uint64_t base, DMI::Master* master,
                                                                   bool* coversSlab)
{
    *coversSlab = false;
    uint8_t* host = master->FastRAM_obtainDMI(base, SLAB_SIZE);
    if (!host)
        return nullptr;
    // Accesses anywhere in the slab copy straight to host memory, so the memory behind
    // the probe must reach the slab's last page at the place a contiguous block would.
    const uint64_t lastPage = SLAB_SIZE - PAGE_SIZE;
    *coversSlab = master->FastRAM_obtainDMI(base + lastPage, PAGE_SIZE) == host + lastPage;
    return host;
}

// Publishes a finished descriptor; the caller holds the mutex. The release stores pair with the
// acquire loads in getSlab, so a thread that sees the pointer without locking also sees the
// constructed slab.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
void Storage<AddressBits, SlabBits, PageBits>::installSlab(uint64_t index, Slab* slab)
{
    slabs[index].store(slab, std::memory_order_release);
    // Only the index that was probed gets the ownership bit, not its aliases, because teardown
    // destroys by this bit.
    ownership[index / 64] |= uint64_t(1) << (index % 64);
    for (const AliasEntry& entry : aliases) {
        if (entry.count == 0)
            continue;
        // The distance between the two ranges carries the index across: with lower 4, upper 10 and
        // count 2, slab 5 is also stored at 5 + 10 - 4 = 11, and slab 11 at 5.
        if (entry.lower <= index && index < entry.lower + entry.count)
            slabs[index + entry.upper - entry.lower].store(slab, std::memory_order_release);
        else if (entry.upper <= index && index < entry.upper + entry.count)
            slabs[index + entry.lower - entry.upper].store(slab, std::memory_order_release);
    }
}

// Clears the flag of a slab and of its partner in every alias entry that contains it, with the
// same index arithmetic as installSlab. The caller holds the mutex.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
void Storage<AddressBits, SlabBits, PageBits>::disableSlabAndAliases(uint64_t index)
{
    enableMap[index].store(0, std::memory_order_relaxed);
    for (const AliasEntry& entry : aliases) {
        if (entry.count == 0)
            continue;
        if (entry.lower <= index && index < entry.lower + entry.count)
            enableMap[index + entry.upper - entry.lower].store(0, std::memory_order_relaxed);
        else if (entry.upper <= index && index < entry.upper + entry.count)
            enableMap[index + entry.lower - entry.upper].store(0, std::memory_order_relaxed);
    }
}

// Returns the slab of an address, creating it on first use, or null when no descriptor or suitable
// host memory can be had. An installed slab is found with one atomic load and no lock. Creation
// checks the table again after each time it takes the mutex, since another thread may have
// installed the slab meanwhile.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
Slab* Storage<AddressBits, SlabBits, PageBits>::getSlab(uint64_t address, DMI::Master* master)
{
    const uint64_t index = slabIndex(address);
    if (Slab* slab = slabs[index].load(std::memory_order_acquire))
        return slab;
    // Read once, so that every lock in this call is matched by its unlock.
    const bool locking = lockEnable != 0;
    lockIf(mutex, locking);
    if (Slab* slab = slabs[index].load(std::memory_order_acquire)) {
        unlockIf(mutex, locking);
        return slab;
    }
    void* block = fab::mmap::map(Slab::BLOCK_SIZE, fab::mmap::ReadWrite);
    if (!block) {
        unlockIf(mutex, locking);
        refuse("cannot map a slab descriptor");
        return nullptr;
    }
    const uint64_t base = index << SlabBits;
    if (storageTrace)
        fab::printMessage(STDOUT_FILENO, "FastRAM: Get DMI for %010lx[0x%lx]\n", base, SLAB_SIZE);
    // The probe calls out to the master, so the mutex is let go for its duration. Two threads may
    // therefore probe the same slab at once; the second check below lets only one of them install
    // it.
    unlockIf(mutex, locking);
    bool coversSlab = false;
    uint8_t* host = probeSlabMemory(base, master, &coversSlab);
    const bool tooSmall = host && !coversSlab;
    lockIf(mutex, locking);

    Slab* slab = slabs[index].load(std::memory_order_acquire);
    if (slab) {
        // Another thread was first: its slab is used and the spare block goes back.
        fab::mmap::unmap(block, Slab::BLOCK_SIZE);
    } else {
        if (storageTrace)
            fab::printMessage(STDOUT_FILENO, "FastRAM: Got platform DMI => %p\n", static_cast<void*>(host));
        // Both failures return null. Memory that is too small also disables the slab and its
        // aliases, whereas finding no memory leaves the flags as they are, and a later access
        // probes again.
        if (tooSmall || !host) {
            fab::mmap::unmap(block, Slab::BLOCK_SIZE);
            if (tooSmall) {
                disableSlabAndAliases(index);
                fab::report(fab::ReportSeverity::Error, "FastRAM", 
                            "Storage - the memory behind 0x%010lx...%010lx is smaller than the slab; the range "
                            "is refused",
                            base, base + SLAB_SIZE - 1);
            } else {
                refuse("failed to gain DMI");
            }
        } else {
            slab = new (block) Slab(host, lockEnable != 0);
            installSlab(index, slab);
            if (storageTrace)
                fab::printMessage(STDOUT_FILENO, "FastRAM: Slab ready 0x%010lx...%010lx\n", base, base + SLAB_SIZE - 1);
        }
    }
    unlockIf(mutex, locking);
    return slab;
}

// Gives a 1 TiB space: 2^(40-26) = 16384 slabs of 64 MiB, each with 2^(26-12) = 16384 pages of 4
// KiB.
template class Storage<40, 26, 12>;

// ---- The record ----

#define FASTRAM_AT(field, offset) (offsetof(BusMaster, field) == (offset))
// Every field has a fixed place, so a new or resized field must not move the others. For example,
// enableMap starts at 56 and holds 16384 flags of one byte, which puts slabs at 16440.
static_assert(sizeof(BusMaster) == BusMaster::RECORD_SIZE && FASTRAM_AT(storage.lockEnable, 0) &&
                  FASTRAM_AT(storage.mutex, 8) && FASTRAM_AT(storage.enableMap, 56) &&
                  FASTRAM_AT(storage.slabs, 16440) && FASTRAM_AT(storage.ownership, 147512) &&
                  FASTRAM_AT(storage.aliases, 149560) && FASTRAM_AT(storage.configured, 149752) &&
                  FASTRAM_AT(storage.storageTrace, 149753) && FASTRAM_AT(storage.bannerPrinted, 149754) &&
                  FASTRAM_AT(constructedMark, 149760) && FASTRAM_AT(monitorConfig.number_of_monitors, 149768) &&
                  FASTRAM_AT(monitorConfig.match_secure_state, 149772) &&
                  FASTRAM_AT(monitorConfig.match_access_width, 149773) &&
                  FASTRAM_AT(monitorConfig.apply_access_width_criteria_to_non_excl_stores, 149774) &&
                  FASTRAM_AT(monitorConfig.clear_on_stex_success, 149775) &&
                  FASTRAM_AT(monitorConfig.clear_on_stex_address_mismatch, 149776) &&
                  FASTRAM_AT(monitorConfig.clear_on_store_from_same_master, 149777) &&
                  FASTRAM_AT(monitorConfig.clear_on_atomic_from_same_master, 149778) &&
                  FASTRAM_AT(monitorConfig.log2_granule_size, 149780) && FASTRAM_AT(granuleMask, 149784) &&
                  FASTRAM_AT(monitorLockEnable, 149792) && FASTRAM_AT(monitorMutex, 149800) &&
                  FASTRAM_AT(openMonitorCount, 149848) && FASTRAM_AT(monitors, 149856) &&
                  FASTRAM_AT(masterIdCount, 150496) && FASTRAM_AT(masterIds, 150504) &&
                  FASTRAM_AT(trace, 151528) && FASTRAM_AT(genericMonitor, 151529),
              "the FastRAM record is shared between libraries");
#undef FASTRAM_AT
// The offsets above count on atomics that are no larger than the values they hold, and lock-free
// ones need no lock kept outside the record.
static_assert(sizeof(std::atomic<uint8_t>) == 1 && sizeof(std::atomic<Slab*>) == 8 &&
                  sizeof(std::atomic<uint64_t>) == 8 && std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<Slab*>::is_always_lock_free,
              "the record's atomics are plain words");

BusMaster::BusMaster()
    : constructedMark(1),
      padding{},
      granuleMask(0),
      monitorLockEnable(1),
      openMonitorCount(0),
      monitors{},
      masterIdCount(0),
      masterIds{},
      trace(0),
      genericMonitor(0)
{
    monitorConfig.number_of_monitors = 16;
    monitorConfig.match_secure_state = true;
    monitorConfig.match_access_width = false;
    monitorConfig.apply_access_width_criteria_to_non_excl_stores = true;
    monitorConfig.clear_on_stex_success = true;
    monitorConfig.clear_on_stex_address_mismatch = true;
    monitorConfig.clear_on_store_from_same_master = false;
    monitorConfig.clear_on_atomic_from_same_master = true;
    monitorConfig.log2_granule_size = 6;
    // A granule of 2^6 = 64 bytes gives a mask that clears the low six bits, so 0x1234 becomes
    // 0x1200. The mask is stored separately and has to be recomputed whenever log2_granule_size
    // changes.
    granuleMask = ~((uint64_t(1) << monitorConfig.log2_granule_size) - 1);
    monitorMutex.init();
}

BusMaster::~BusMaster()
{
    storage.teardown();
    monitorMutex.destroy();
}

// Tells whether a master's name is selected by the stored ids: ALL selects every name, any other
// id selects names that contain it, so cpu matches top.cpu0. Case matters.
bool BusMaster::matchesMaster(const std::string& name) const
{
    const uint64_t count = std::min<uint64_t>(masterIdCount, MASTER_ID_CAPACITY);
    for (uint64_t i = 0; i < count; ++i) {
        // An id that fills its slot has no terminating zero, so the length is bounded by the slot
        // size.
        const std::string id(masterIds[i], strnlen(masterIds[i], MASTER_ID_SIZE));
        if (id == "ALL" || name.find(id) != std::string::npos)
            return true;
    }
    return false;
}

uint64_t BusMaster::openMonitors() const
{
    // Capped, so that a count above the capacity can never lead a loop past the monitors array.
    return std::min<uint64_t>(openMonitorCount.load(std::memory_order_acquire), MONITOR_CAPACITY);
}

// Decides whether a store of n bytes at a hits a monitor, comparing whole granules. With 64-byte
// granules, 8 bytes at 0x103c end at 0x1043 and so hit a monitor on 0x1040 as well as one on
// 0x1000. n must not be zero, since a + n - 1 would then lie before a.
bool BusMaster::storeHits(const MonitorEntry& entry, uint64_t a, uint64_t n, bool nonSecure) const
{
    const uint64_t monitored = entry.address & granuleMask;
    if (monitored < (a & granuleMask) || monitored > ((a + n - 1) & granuleMask))
        return false;
    if (monitorConfig.match_secure_state && entry.nonSecure != uint8_t(nonSecure))
        return false;
    // The width counts only when both settings are on; then just a store of exactly the monitored
    // width is a hit.
    if (monitorConfig.match_access_width && monitorConfig.apply_access_width_criteria_to_non_excl_stores &&
        entry.width != n)
        return false;
    return true;
}

// Removes every open monitor that the store hits and tells whether there was one. The last entry
// fills the gap, so the open entries stay contiguous but not in order.
bool BusMaster::clearMonitorsHitBy(uint64_t a, uint64_t n, bool nonSecure)
{
    bool cleared = false;
    const RecordLock lock(monitorMutex, monitorLockEnable != 0);
    for (uint64_t i = 0; i < openMonitors();) {
        if (!storeHits(monitors[i], a, n, nonSecure)) {
            ++i;
            continue;
        }
        // The index stays where it is, because the entry moved here has not been tested yet: with
        // three open and entry 0 hit, entry 2 moves to 0 and is tested next.
        const uint64_t last = openMonitors() - 1;
        if (i != last)
            monitors[i] = monitors[last];
        openMonitorCount.fetch_sub(1, std::memory_order_acq_rel);
        cleared = true;
    }
    return cleared;
}

// Copies n bytes out and returns the host address of the start of the page, not of a itself; null
// means there is no slab. With n zero nothing is copied and only the address is obtained. The
// bytes must lie within one page, as only the page of a is watched.
uint8_t* BusMaster::read(uint64_t a, uint64_t n, uint8_t* into, DMI::Master* master, bool watch)
{
    Slab* slab = getSlab(a, master);
    if (!slab)
        return nullptr;
    const uint64_t page = a & ~(Storage40::PAGE_SIZE - 1);
    // Watching comes before the copy and before the pointer is handed out, so a write that follows
    // finds the page marked and revokes the reader.
    if (watch)
        slab->watchPage(page, Storage40::pageIndex(a), master);
    if (n)
        std::memcpy(into, slab->hostBase + Storage40::slabOffset(a), n);
    return slab->hostBase + Storage40::slabOffset(page);
}

// Stores n bytes within one page; false means there is no slab and nothing was copied. With n zero
// no monitor is touched, but direct readers of the page are still revoked.
bool BusMaster::write(uint64_t a, uint64_t n, const uint8_t* from, DMI::Master* master, bool nonSecure)
{
    // The count is checked first without the lock, so stores pay for the monitor mutex only while
    // some monitor is open.
    const bool cleared = n != 0 && openMonitors() != 0 && clearMonitorsHitBy(a, n, nonSecure);
    Slab* slab = getSlab(a, master);
    if (!slab)
        return false;
    slab->revokeReaders(a & ~(Storage40::PAGE_SIZE - 1), Storage40::pageIndex(a));
    if (n)
        std::memcpy(slab->hostBase + Storage40::slabOffset(a), from, n);
    // Notified after the copy, so a master that reacts by reading the address again finds the new
    // bytes.
    if (cleared)
        slab->broadcastExclusiveMonitorOpened(a, master);
    return true;
}

// ---- Probing through a bus master ----

uint8_t* probeHostAddress(pv::ChannelBusMaster& bus, uint64_t address, const pv::TransactionAttributes& attributes)
{
    pv::Payload payload;
    payload.prefetchWanted = true;
    const pv::Tx_Result result = bus.doAccess<pv::AccessRead>(address, payload, attributes).first;
    if (!result.isOK() || !payload.prefetchWanted || payload.prefetchRangeEmpty() || !payload.prefetchReadPtr)
        return nullptr;
    const fab::range_t<uint64_t> usable = pv::usableGrantRange(payload);
    if (usable.empty() || !usable.contains(address))
        return nullptr;
    // The pointer belongs to the first address of the granted range, not of the usable one: with a
    // range from 0x80000000, address 0x80001000 lies 0x1000 bytes behind it.
    return const_cast<uint8_t*>(payload.prefetchReadPtr) + (address - payload.prefetchRangeFirst);
}

}  // namespace FastRAM
