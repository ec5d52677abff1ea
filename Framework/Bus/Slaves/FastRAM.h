#pragma once

// The process-wide sparse storage. When it is switched on, memories named in its
// configuration file are served in 64 MiB slabs: the first FastRAM-enabled master that
// touches an enabled slab obtains the slab's host memory once, with a direct-access
// probe along its own bus path, and from then on every enabled master of the process
// copies to and from that memory without a bus transaction. Per 4 KiB page the storage
// remembers which masters hold read pointers, revokes them on a store, and clears the
// global exclusive monitors a store hits.
//
// Everything lives in two records of the process object registry, "FastRAMConfig" and
// "FastRAM", which other libraries of the process attach to by name and size: their
// layouts are formats. Several host threads may use the storage at once.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Bus/Slaves/FastRAMMaster.h"
#include "Framework/Bus/Coherency/GlobalMonitorConfig.h"

namespace pv {
class ChannelBusMaster;
struct TransactionAttributes;
}  // namespace pv

namespace FastRAM {

// A process-private POSIX mutex in its fixed 48 bytes of a record. Each mutex of a record
// has a lock-enable byte beside it; with the byte cleared nobody locks it.
union RecordMutex
{
    pthread_mutex_t mutex;
    unsigned char bytes[48];

    void init() { pthread_mutex_init(&mutex, nullptr); }
    void destroy() { pthread_mutex_destroy(&mutex); }
};
static_assert(sizeof(RecordMutex) == 48, "record mutexes have 48 bytes");

class RecordLock
{
public:
    RecordLock(RecordMutex& mutex, bool enabled) : mutex_(enabled ? &mutex.mutex : nullptr)
    {
        if (mutex_)
            pthread_mutex_lock(mutex_);
    }
    ~RecordLock()
    {
        if (mutex_)
            pthread_mutex_unlock(mutex_);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

constexpr uint32_t PAGES_PER_SLAB = 16384;

// The watch state of the pages of one slab and the host memory behind it. Made in a
// mapped block of its own by the storage.
class Slab : private ArrayOfMixinList::ArrayOfLists<DMI::Master, PAGES_PER_SLAB>
{
public:
    static constexpr size_t BLOCK_SIZE = 133192;

    Slab(uint8_t* hostBase, bool lockEnable);
    // Unlinks every watcher.
    ~Slab() override;

    // The page at pageAddress (index pageIndex in this slab) is handed out for direct
    // reads: revokes write pointers into it when it was not watched, and links `master`
    // to the page unless it is linked already (here or elsewhere).
    void watchPage(uint64_t pageAddress, uint32_t pageIndex, DMI::Master* master);
    // A store to the page: revokes the read pointers of its watchers once.
    void revokeReaders(uint64_t pageAddress, uint32_t pageIndex);
    void remove(ArrayOfMixinList::Element<DMI::Master>* element) override;
    // Calls the notification of every watcher of the address's page that waits for one,
    // after the lock is released.
    void broadcastExclusiveMonitorOpened(uint64_t address, DMI::Master* master);

    bool isWatched(uint32_t pageIndex) const { return (watched[pageIndex / 64] >> (pageIndex % 64)) & 1u; }
    // Holds the layout checks, which need the private parts.
    static void checkLayout();

    uint8_t* hostBase;
    uint8_t lockEnable;

private:
    RecordMutex mutex_;

public:
    uint64_t watched[PAGES_PER_SLAB / 64];
};

// One slab range shared with another: slabs lower + i and upper + i are one slab.
struct AliasEntry
{
    uint64_t lower;
    uint64_t upper;
    uint64_t count;  // 0: a free entry
};

// A global exclusive monitor opened by another user of the record.
struct MonitorEntry
{
    uint64_t reserved0;
    uint64_t address;
    uint32_t width;      // bytes
    uint8_t nonSecure;   // 1: non-secure
    uint8_t padding[3];
    uint64_t reserved1;
    uint64_t reserved2;
};
static_assert(sizeof(MonitorEntry) == 40 && offsetof(MonitorEntry, address) == 8 &&
                  offsetof(MonitorEntry, width) == 16 && offsetof(MonitorEntry, nonSecure) == 20,
              "monitor entries are shared between libraries");

// The slab table over a space of 2^AddressBits bytes in slabs of 2^SlabBits bytes and
// pages of 2^PageBits bytes. Laid out in place inside the "FastRAM" record.
template <unsigned AddressBits, unsigned SlabBits, unsigned PageBits>
class Storage
{
public:
    static constexpr unsigned ADDRESS_BITS = AddressBits;
    static constexpr uint64_t SPACE_SIZE = uint64_t(1) << AddressBits;
    static constexpr uint64_t SLAB_SIZE = uint64_t(1) << SlabBits;
    static constexpr uint64_t PAGE_SIZE = uint64_t(1) << PageBits;
    static constexpr uint64_t SLAB_COUNT = uint64_t(1) << (AddressBits - SlabBits);
    static constexpr size_t ALIAS_CAPACITY = 8;
    static_assert((uint64_t(1) << (SlabBits - PageBits)) == PAGES_PER_SLAB, "slabs are made for this page count");

    static uint64_t slabIndex(uint64_t address) { return address >> SlabBits; }
    static uint32_t pageIndex(uint64_t address) { return uint32_t((address >> PageBits) & (PAGES_PER_SLAB - 1)); }
    static uint64_t slabOffset(uint64_t address) { return address & (SLAB_SIZE - 1); }

    Storage();
    // Unmaps the slabs made here and empties the slab table; host memory stays.
    void teardown();

    // Serves (or stops serving) every slab of [base, base + size - 1].
    bool addOrRemoveRange(uint64_t base, uint64_t size, bool add);
    // [base1, +size) and [base2, +size) share their slabs.
    bool aliasRange(uint64_t base1, uint64_t base2, uint64_t size);
    // The slab of the address, made on first use with a probe through `master`; null
    // when the probe grants nothing or the memory behind it is smaller than a slab.
    Slab* getSlab(uint64_t address, DMI::Master* master);

    // The access of n bytes at a by the master may take the fast path.
    bool isEligible(const DMI::Master& master, uint64_t a, uint64_t n) const
    {
        return master.fastRAMEnabled && a < SPACE_SIZE &&
               enableMap[slabIndex(a)].load(std::memory_order_relaxed) != 0 &&
               (n == 0 || slabIndex(a + n - 1) == slabIndex(a));
    }
    bool isOwned(uint64_t index) const { return (ownership[index / 64] >> (index % 64)) & 1u; }

    uint8_t lockEnable;
    RecordMutex mutex;
    std::atomic<uint8_t> enableMap[SLAB_COUNT];
    // A slot changes once, from null to a slab; readers take no lock.
    std::atomic<Slab*> slabs[SLAB_COUNT];
    uint64_t ownership[SLAB_COUNT / 64];
    AliasEntry aliases[ALIAS_CAPACITY];
    uint8_t configured;
    uint8_t storageTrace;
    uint8_t bannerPrinted;

private:
    // Reports the error "Storage - <text>" and returns false.
    static bool refuse(const char* text);
    // The probe's answer for the slab's first byte (null for none), and whether the same
    // memory reaches the slab's last byte.
    uint8_t* probeSlabMemory(uint64_t base, DMI::Master* master, bool* coversSlab);
    void installSlab(uint64_t index, Slab* slab);
    // Stops serving the slab and the slabs aliased to it.
    void disableSlabAndAliases(uint64_t index);
};

using Storage40 = Storage<40, 26, 12>;

struct FastRAMConfig
{
    static constexpr size_t PATH_CAPACITY = 4096;
    char path[PATH_CAPACITY + 1];  // NUL-terminated; the last byte is always 0
    uint8_t enabled;
};
static_assert(sizeof(FastRAMConfig) == 4098 && offsetof(FastRAMConfig, enabled) == 4097,
              "the configuration record is shared between libraries");

class BusMaster;
using Handle = std::unique_ptr<ProcessSingleton::Pointer<BusMaster>>;

// The "FastRAM" record: the storage, the global monitors that stores clear, the ids of
// the masters that use the storage and the trace switch.
class BusMaster
{
public:
    static constexpr size_t RECORD_SIZE = 151536;
    static constexpr size_t MONITOR_CAPACITY = 16;
    static constexpr size_t MASTER_ID_CAPACITY = 16;
    static constexpr size_t MASTER_ID_SIZE = 64;

    // The process's configuration record; this library attaches on first use and lets
    // go at exit.
    static FastRAMConfig* getFastRAMConfig();
    // Attaches `handle` to the record when the scheme is switched on and decides whether
    // the master named `name` uses it.
    static bool attachMaster(Handle& handle, const std::string& name);

    // Every field at its initial value; no file read yet.
    BusMaster();
    ~BusMaster();

    // Reads the file as the record's construct hook does: false, after the messages
    // that announce the end of the process, unless the path is set, the file opens and
    // every line was accepted. The hook ends the process then, once it may.
    bool configureFromFile(const char* path);
    // Applies every line of the file and reports each one refused: false when the file
    // could not be opened or any line was refused.
    bool readConfiguration(const char* path);
    void setTraceEnable(bool enable);
    bool addOrRemoveRange(uint64_t base, uint64_t size, bool add) { return storage.addOrRemoveRange(base, size, add); }
    bool aliasRange(uint64_t base1, uint64_t base2, uint64_t size) { return storage.aliasRange(base1, base2, size); }
    Slab* getSlab(uint64_t address, DMI::Master* master) { return storage.getSlab(address, master); }
    bool isEligible(const DMI::Master& master, uint64_t a, uint64_t n) const
    {
        return storage.isEligible(master, a, n);
    }
    // Some configured id is "ALL" or occurs in the name.
    bool matchesMaster(const std::string& name) const;

    // Copies n eligible bytes at a into `into` after watching the page when asked; the
    // host address of a's page start, or null (nothing copied) without a slab.
    uint8_t* read(uint64_t a, uint64_t n, uint8_t* into, DMI::Master* master, bool watch);
    // Stores n eligible bytes at a: clears the monitors the store hits, revokes read
    // pointers into the page, copies, and notifies waiting watchers. false (nothing
    // stored) without a slab.
    bool write(uint64_t a, uint64_t n, const uint8_t* from, DMI::Master* master, bool nonSecure);
    // The number of monitors open now, never more than the record holds.
    uint64_t openMonitors() const;

    Storage40 storage;
    uint8_t constructedMark;
    uint8_t padding[7];
    pv::GlobalMonitor::Config monitorConfig;
    uint64_t granuleMask;
    uint8_t monitorLockEnable;
    RecordMutex monitorMutex;
    std::atomic<uint64_t> openMonitorCount;
    MonitorEntry monitors[MONITOR_CAPACITY];
    uint64_t masterIdCount;
    char masterIds[MASTER_ID_CAPACITY][MASTER_ID_SIZE];
    uint8_t trace;
    uint8_t genericMonitor;

private:
    // Applies every line and closes the file; false when a line was refused.
    bool applyFile(FILE* file);
    bool applyLine(const char* line, unsigned long number);
    bool addMasterId(const char* fields, unsigned long number);
    void setSingleThreaded();
    void printBanner();
    // Removes the open monitors the store hits; true when one went.
    bool clearMonitorsHitBy(uint64_t a, uint64_t n, bool nonSecure);
    bool storeHits(const MonitorEntry& entry, uint64_t a, uint64_t n, bool nonSecure) const;
};

// The host address of `address` as the read entry of the master's bus grants it for a
// window request with the attributes; null when the route grants no read window over it.
uint8_t* probeHostAddress(pv::ChannelBusMaster& bus, uint64_t address, const pv::TransactionAttributes& attributes);

}  // namespace FastRAM

namespace ProcessSingleton {
template <>
void Pointer<FastRAM::FastRAMConfig>::construct();
template <>
void Pointer<FastRAM::BusMaster>::construct();
}  // namespace ProcessSingleton
