#pragma once

// The generic bus slave that device models embed to answer bus accesses. Its address
// space is served in 4 KiB memory pages made on first touch; per range and direction an
// access is served from host storage, forwarded to the device port, aborted or ignored,
// as the device says through the control port. Accesses arrive along channels, which the
// slave narrows to the page and ends at the page's end point, so that later accesses
// skip the bus; where storage allows, masters get direct pointers into it, and the slave
// takes them back when storage, modes or the device say so.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Framework/Bus/Routing/BusNode.h"
#include "Framework/Bus/Slaves/MemoryPage.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Transactions/PVBus0to2.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Slaves/PVBusSlaveTypes.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Scheduling/Signal.h"

namespace fab {
class Params;
}

namespace pv {

class BusSlave : public fab::Component
{
public:
    class BusSlave_VESK;

    // size 0: the address space does not wrap.
    BusSlave(const std::string& name, fab::SimulationContext* context, unsigned long size, AccessWidth width);
    ~BusSlave() override;

    // Control operations, bound to the behaviours of the same names on "control".
    void configure(slave_config_t* config);
    void setFillPattern(unsigned int fill1, unsigned int fill2);
    // [base, limit); limit all ones reaches the top address.
    void setAccess(unsigned long base, unsigned long limit, accessType type, accessMode mode);
    const unsigned char* getReadStorage(unsigned long address, unsigned long* limit);
    unsigned char* getWriteStorage(unsigned long address, unsigned long* limit);
    unsigned int getRegionIterHandle();
    bool getNextRegionInfo(unsigned int handle, PVBusSlaveRegionInfo* info);
    void closeRegionIterHandle(unsigned int handle);
    // [base, limit), limit 0 reaching the top; a null storage pointer removes storage.
    void provideReadStorage(unsigned long base, unsigned long limit, const unsigned char* storage);
    void provideReadStorageEx(unsigned long base, unsigned long limit, const unsigned char* storage,
                              double readLatency);
    void provideWriteStorage(unsigned long base, unsigned long limit, unsigned char* storage);
    void provideWriteStorageEx(unsigned long base, unsigned long limit, unsigned char* storage, double writeLatency);
    void provideReadWriteStorage(unsigned long base, unsigned long limit, unsigned char* storage);
    void provideReadWriteStorageEx(unsigned long base, unsigned long limit, unsigned char* storage,
                                   double readLatency, double writeLatency);
    void provideStorage(unsigned long base, unsigned long limit, const unsigned char* storage,
                        StorageData::StorageType type, fab::Time readLatency, fab::Time writeLatency);
    // The bytes of [base, base + size) become those at `storage`: base, size and storage in
    // whole host pages, a part of a block mapped by fab::mmap::map that the slave owns
    // from then on. A page made for the range keeps its bytes there as its own storage;
    // into any other (one that exists already, one of the device's storage or of the
    // process's slabs, one of granules of its own) they are copied, and what the slave
    // does not keep is unmapped at once.
    void adoptStorage(unsigned long base, unsigned long size, unsigned char* storage);
    // Marks every access in flight on a channel ending here, which then completes with
    // RESET_OCCURRED.
    void resetBusInterface();
    void handleResetSignal(fab::Signal::State state);
    // The device withdraws direct access: over the range on the page that served the
    // access (the handle), or over every page without a handle.
    void revokePrefetch(RevokeTransaction* handle, fab::range_t<unsigned long> range);

    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);

    // The page of the address, made when missing.
    MemoryPage* findPageData(unsigned long address);
    // The page of the address, or null.
    MemoryPage* findExistingPage(unsigned long address) const;
    size_t getPageCount() const { return pages_.size(); }

    // What the pages use.
    const slave_config_t& getConfig() const { return config_; }
    AccessWidth getMaxAccessWidth() const { return maxAccessWidth_; }
    uint64_t getSize() const { return size_; }
    Device& getDevice() { return device_; }
    MemoryPage& getDefaultPage() { return *defaultPage_; }
    const AccessModeMap& getReadModeMap() const { return readModes_; }
    const AccessModeMap& getWriteModeMap() const { return writeModes_; }
    const StorageMap& getStorageMap() const { return storage_; }
    // Plain memory accesses are those of a width code below this bound: 0 while the pages
    // must do more than move the data (tracking of unwritten bytes, storage latency, a
    // listener of the direct-access trace), else one past the widest access.
    uint32_t plainWidthBound() const { return dmiTraced_ ? 0 : plainWidthBound_; }
    // The ACE operations that, with these attributes, a page may serve plainly, as a mask
    // by operation: those that the slave accepts, as the shareability makes them, and
    // that move data; none for a debug, exclusive or not ordinary access. Pages keep it
    // on each channel ending at them, which a change of configuration clears.
    uint32_t plainOperations(const TransactionAttributes& attributes) const
    {
        if (attributes.hasFlag(ATTR_DEBUG) || attributes.hasFlag(ATTR_EXCLUSIVE) ||
            attributes.getAccessKind() != ACCESS_KIND_ORDINARY)
            return 0;
        return dataOperations_[attributes.getShareability()];
    }
    fab::Time readLatencyAt(uint64_t address) const;
    fab::Time writeLatencyAt(uint64_t address) const;
    // Host storage of at least length bytes, owned by the slave until it goes; in slab
    // mode inside the 64 MiB slab that holds the address, at the address's offset.
    unsigned char* allocateStorage(unsigned long length, unsigned long address, bool mayUseSlab);
    static bool isFastRAMEnabled();
    // Whether the slave's fill is still the block of zeros all slaves share.
    bool sharesZeroFill() const { return sharesZeroFill_; }
    // Gives the slave a fill block of its own while it reads the shared zeros: a read
    // pointer into the fill shows later patterns, so none points at the shared block.
    void ownFillBlock();

    // Reports; nothing happens without a debug target.
    void report_uninitialized_data_read(unsigned long address, unsigned char widthBits,
                                        unsigned short unwrittenBytes);
    void report_unmonitored_exclusive_access(unsigned long address, bool nonSecure, bool isRead);
    void trace_dmi_operation(DMIOperation operation, unsigned long address, unsigned int size,
                             unsigned long storage);
    void trace_atomic_at_slave(const ReadTransaction* tx, const unsigned char* storage);

    // Null for a slave built without a simulation context.
    BusSlave_VESK* getDebugTarget() { return vesk_.get(); }
    SlaveBusNode& getBusNode() { return busNode_; }
    Bus& getBusPort() { return pvbus_s_; }
    BusSlaveControl& getSlaveControlPort() { return control_; }
    fab::Signal& getResetPort() { return reset_; }

private:
    // A page record ends in place: its room is part of a run of the slave's host memory.
    struct EndInPlace
    {
        void operator()(MemoryPage* page) const { page->~MemoryPage(); }
    };
    using PageMap = std::map<uint64_t, std::unique_ptr<MemoryPage, EndInPlace>>;

    template <typename A>
    Tx_Result doAccess(DownstreamRequest<A>* request);
    template <typename A>
    void reapplyModes(MemoryPage& page, const fab::range_t<uint64_t>& changed);
    void bindBehaviours();
    unsigned char* allocateInSlab(unsigned long length, unsigned long address);
    unsigned char* allocateBlock(uint64_t bytes);
    // New storage that reads as zero and is given host memory only where written, made in
    // large pages where the host has them when asked (each made whole at its first touch,
    // not a fault per 4 KiB page); kept until the slave goes. Throws when it cannot be had.
    unsigned char* mapStorage(uint64_t bytes, bool largePages);
    // `bytes`, a multiple of 32, cut from the latest run of host memory, aligned to 32.
    unsigned char* cutFromRun(uint64_t bytes);
    // Makes the page at `base`, which does not exist yet, before the page `next`.
    MemoryPage* makePage(uint64_t base, PageMap::iterator next);
    // Makes the page at `base`, which does not exist yet, before the page `next`, with
    // `storage` as its own; false, with the page made as usual, when its storage is not
    // its own alone (the device's, a slab's, granules of their own).
    bool adoptPage(uint64_t base, PageMap::iterator next, unsigned char* storage);
    // Copies n bytes into the storage at `address` as getWriteStorage hands it out.
    void copyIntoStorage(uint64_t address, uint64_t n, const unsigned char* from);
    // The pages whose base lies in [first, last].
    template <typename Each>
    void forPagesIn(uint64_t first, uint64_t last, Each each);
    // Calls each(channel) for every channel, of either direction, that ends at a page.
    template <typename Each>
    void forEachPageChannel(Each each);
    bool servesPlainAccesses() const { return !config_.tracksUnknown && !hasLatencies_; }
    void refreshPlainWidthBound();

    SlaveBusNode busNode_;
    Bus pvbus_s_;
    Device device_;
    BusSlaveControl control_;
    fab::Signal reset_;
    fab::SimulationContext* context_;
    std::unique_ptr<BusSlave_VESK> vesk_;
    uint64_t size_;
    AccessWidth maxAccessWidth_;
    slave_config_t config_;
    // By shareability code: bit n for an accepted ACE operation n that moves data;
    // follows config_.
    uint32_t dataOperations_[4] = {0, 0, 0, 0};
    // What the pages' plain test reads on every access, together in one cache line.
    // Follows servesPlainAccesses(); the debug target's direct-access trace keeps
    // dmiTraced_ to its active state.
    alignas(8) uint32_t plainWidthBound_ = 0;
    bool dmiTraced_ = false;
    bool sharesZeroFill_ = true;
    AccessModeMap readModes_{ACCESSMODE_DEVICE};
    AccessModeMap writeModes_{ACCESSMODE_DEVICE};
    StorageMap storage_{StorageData()};
    bool hasLatencies_ = false;
    // Serves old-style reads and writes on "pvbus_s" through the channel path.
    PVBus0to2 legacy_;
    std::unique_ptr<MemoryPage> defaultPage_;
    PageMap pages_;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    // The rest of the latest run of storage that small blocks are cut from.
    unsigned char* spare_ = nullptr;
    uint64_t spareBytes_ = 0;
    std::unordered_map<uint64_t, unsigned char*> slabs_;
    // Storage mapped for slabs and runs, unmapped with the slave.
    struct Mapping
    {
        unsigned char* at;
        uint64_t bytes;
    };
    std::vector<Mapping> mappings_;
    uint32_t nextRegionHandle_ = 1;
    std::map<uint32_t, std::vector<PVBusSlaveRegionInfo>> regionLists_;
};

// The factory of the "PVBusSlave" component: parameters "size" (bytes, 0 when absent)
// and "max_access_width" (bytes, 8 when absent).
class BusSlaveFactory : public fab::BasicComponentFactory
{
public:
    // Starts with the creator's reference.
    BusSlaveFactory() = default;
    void reference() { ++referenceCount_; }
    // The last dereference deletes the factory.
    void dereference() override;
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;

private:
    int32_t referenceCount_ = 1;
};

// 1, 2, 4, 8 or 16 bytes as a width code; -1 for any other count.
AccessWidth accessWidthFromBytes(uint32_t bytes);

}  // namespace pv

pv::BusSlaveFactory* PVBusSlave_GetFactory();
pv::BusSlave* PVBusSlave_Create(const std::string& name, fab::SimulationContext* context, unsigned long size,
                                pv::AccessWidth width);
