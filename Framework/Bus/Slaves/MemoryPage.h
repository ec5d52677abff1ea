#pragma once

// One 4 KiB page of a bus slave's address space, and the end points where channels to it
// end. The page is divided into granules of equal size (the whole page, or down to
// single bytes), each with its own read and write storage and its own read and write
// access modes. The first access along a channel makes the page's end point the
// channel's front handler, so later accesses along the channel reach the page straight
// away; where a range is served from storage the page hands the master direct pointers
// into host memory, remembers per granule and direction that it did, and takes them back
// through the end points when storage, modes or the data behind a pointer change.

#include <cstdint>
#include <memory>

#include "Framework/Bus/Transactions/AddressRange.h"
#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Slaves/PVBusSlaveTypes.h"
#include "Framework/Bus/Slaves/RangeMap.h"
#include "Framework/Bus/Transactions/SmallVectors.h"
#include "Framework/Bus/Transactions/Transaction.h"

namespace pv {

class BusSlave;
class MemoryPage;

using AccessModeMap = pl::RangeMap<uint64_t, accessMode>;
using StorageMap = pl::RangeMap<uint64_t, StorageData>;

// Where channels of one direction end: remembers them, withdraws direct access handed
// out along them, and tears them down when it goes.
template <typename A>
class DownstreamRequestEndpoint : public Channel<A>::Handler, public Channel<A>::Observer
{
public:
    DownstreamRequestEndpoint() = default;
    // Ends every channel that ends here; their other observers hear that they are gone.
    ~DownstreamRequestEndpoint() override;
    DownstreamRequestEndpoint(const DownstreamRequestEndpoint&) = delete;
    DownstreamRequestEndpoint& operator=(const DownstreamRequestEndpoint&) = delete;

    // Makes this end point the final handler of the request's channel and serves the
    // request through the channel's front handler, which is now this end point unless
    // end-point observers stand before it. A channel narrowed to nothing forgets its
    // route again afterwards.
    Tx_Result handleIncomingChannelRequest(DownstreamRequest<A>* request);
    // Withdraws direct access over an inclusive range of the slave's addresses on every
    // channel that ends here.
    void sendRevokePrefetch(const fab::range_t<uint64_t>& range);
    void notifyChannelDestroyed(Channel<A>* channel) override;

    // Calls each(channel) for every channel ending here; each may end channels.
    template <typename Each>
    void forEachChannel(Each each)
    {
        channels_.walk(each);
    }
    size_t getChannelCount() const { return channels_.size(); }

private:
    fab::VectorOfPtrs<Channel<A>, 4> channels_;
};

// The end point of one direction of a memory page.
template <typename A>
class MemoryPageHandler final : public DownstreamRequestEndpoint<A>
{
public:
    explicit MemoryPageHandler(MemoryPage* page) : page_(page) {}
    ~MemoryPageHandler() override = default;

    // Serves the request at the page with the channel's attributes.
    Tx_Result send(DownstreamRequest<A>* request) override;
    MemoryPage* page() const { return page_; }

private:
    MemoryPage* page_;
};

class Page : public RevokeTransaction
{
};

class MemoryPage : public Page
{
public:
    static constexpr uint32_t PAGE_SHIFT = 12;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_SHIFT;

    enum GranuleFlag : uint16_t
    {
        SHARED_FILL = 1u << 0,          // reads see the slave's fill block; the first write copies it
        READ_HANDED_OUT = 1u << 1,      // reads of the storage may bypass the page
        WRITE_HANDED_OUT = 1u << 2,     // writes of the storage may bypass the page
        READ_WINDOW_GRANTED = 1u << 3,  // a reader asked to hear of writes through the page
        READ_MODE_SHIFT = 4,            // bits 4 to 7
        WRITE_MODE_SHIFT = 8,           // bits 8 to 11
        PROVIDED_READ = 1u << 12,       // the read storage belongs to the device
        PROVIDED_WRITE = 1u << 13       // the write storage belongs to the device
    };

    struct GranuleRecord
    {
        const uint8_t* readStorage = nullptr;  // host address of the granule's first byte
        uint8_t* writeStorage = nullptr;
        uint16_t flags = (ACCESSMODE_ABORT << READ_MODE_SHIFT) | (ACCESSMODE_ABORT << WRITE_MODE_SHIFT);

        template <typename A>
        accessMode mode() const;
        // Whether direction A's mode is that of the number `mode` (0 to 3), a test of the
        // flag bits alone.
        template <typename A>
        bool hasMode(accessMode mode) const;
        template <typename A>
        void setMode(accessMode mode);
        template <typename A>
        const uint8_t* storage() const;
        bool has(uint16_t flag) const { return (flags & flag) != 0; }
    };

    // One granule of 4 KiB at base, both modes abort, no storage.
    MemoryPage(uint64_t base, BusSlave* owner);
    ~MemoryPage() override;
    MemoryPage(const MemoryPage&) = delete;
    MemoryPage& operator=(const MemoryPage&) = delete;

    // The ACE operations that, with or without a shareable domain, move data the
    // configuration accepts, as a mask of bits by operation.
    static uint32_t dataOperationsAccepted(const slave_config_t& config, bool shareable);

    // Serve an access that arrived along a channel ending at this page. Never inline: the
    // end point's plain path stays small without them.
    __attribute__((noinline)) Tx_Result channelRead(const TransactionAttributes& attributes, Payload& payload,
                                                    uint64_t address);
    __attribute__((noinline)) Tx_Result channelWrite(const TransactionAttributes& attributes, Payload& payload,
                                                     uint64_t address);

    // Gives the granule holding the offset storage of its own, copied from the fill
    // block when it read that block, else zeroed.
    void allocate(uint32_t offset, bool contiguous);
    // Applies one direction's mode map, dividing the page as its boundaries require.
    template <typename A>
    void setAccessMode(const AccessModeMap& map);
    // Applies the slave's storage map, dividing the page as its boundaries require.
    // useFill gives a page of one granule the fill block first (when it is created).
    void setStorage(const StorageMap& storage, bool useFill, MemoryPage* fillPage);
    // Withdraws direction A's direct access over the granules of the range's part in
    // this page; a page of one granule withdraws it over the whole page.
    template <typename A>
    void clearPrefetch(const fab::range_t<uint64_t>& range);
    // The bus range of the granule holding the offset; empty past the top of the space.
    fab::range_t<uint64_t> getDataRange(uint32_t offset) const;
    // The largest range around the offset that direction A may reach through one host
    // pointer, and whether direction B may share it.
    template <typename A, typename B>
    void getMaxPrefetchRange(uint32_t offset, fab::range_t<uint64_t>& range, bool& alsoB) const;
    // Records a direct-access range the device granted for direction A.
    template <typename A>
    void checkDevicePrefetch(const fab::range_t<uint64_t>& range);
    void traceDMIOperation(DMIOperation operation, uint64_t address, uint32_t size, uint64_t storage);

    // Granules still reading the fill block at `from` read the block at `to` from now on.
    // No read pointer into `from` may have been handed out.
    void moveFill(const uint8_t* from, const uint8_t* to);

    // Makes the page one granule again where that keeps every byte it holds; false
    // when its granules cannot be joined. Direct access over the page is withdrawn.
    bool rejoin(const StorageMap& storage);

    uint64_t getBase() const { return base_; }
    uint32_t getGranuleShift() const { return shift_; }
    uint32_t getGranuleSize() const { return 1u << shift_; }
    uint32_t getGranuleCount() const { return 1u << (PAGE_SHIFT - shift_); }
    bool isDivided() const { return shift_ < PAGE_SHIFT; }
    GranuleRecord& granule(uint32_t index) { return records()[index]; }
    const GranuleRecord& granule(uint32_t index) const { return records()[index]; }
    GranuleRecord& granuleAt(uint32_t offset) { return granule(offset >> shift_); }
    uint64_t granuleAddress(uint32_t index) const { return base_ + (uint64_t(index) << shift_); }

    template <typename A>
    MemoryPageHandler<A>& endpoint();

    // Ordinary beats into a page of one memory or device granule, which most traffic is:
    // served with the same effects as the general path, without its tests
    // (MemoryPagePlain.h). The test gives the bytes of such an access along a channel
    // keeping `plainOperations`, 0 for any other; servePlainly serves an access the test
    // passed when the page serves it from memory, and else does nothing and gives false.
    uint64_t plainAccessBytes(uint32_t plainOperations, const Payload& payload, uint64_t address) const;
    template <typename A>
    bool servePlainly(uint64_t bytes, Payload& payload, uint64_t address);
    // What a master may keep of a plain access the page just served along the channel
    // from memory, or just sent to the device (`atDevice`), so that it can ask windowHolds
    // instead of the route next time: the master addresses of the page along the route,
    // the route generation, the page's flags and storage. Empty where the route does not
    // reach the page.
    template <typename Window, typename A>
    Window plainWindowAlong(Channel<A>& channel, bool atDevice);
    // Whether an access at `offset` into a window a page gave comes out of the plain test
    // as the window's access did: nothing that test concluded from changed (the route's
    // generation, the page's flags and storage, the slave's plain widths) and the access
    // lies in the window. The payload's extras and operation are those the window was made
    // with: a master forgets its windows after any access that may have changed them.
    template <typename A, typename Window>
    static bool windowHolds(const Window& window, const Payload& payload, uint64_t offset);
    // Serves an access that a window made at memory holds, as the plain path would.
    template <typename A, typename Window>
    static void serveFromWindow(const Window& window, Payload& payload, uint64_t offset);
    // Whether an access that passed the plain test goes to the device.
    template <typename A>
    bool servesAtDevice() const
    {
        return pageRecord_.hasMode<A>(ACCESSMODE_DEVICE);
    }
    // The device's answer to such an access: one call for a single beat, one for each
    // beat of a burst that the device leaves unanswered.
    template <typename A>
    Tx_Result serveAtDevice(Channel<A>& channel, Payload& payload, uint64_t address);
    // An access the plain memory path does not serve: to the device straight away when it
    // passed the plain test on a device-mode page, refused with ABORT when the route's
    // window on the slave does not hold the containers of its beats, else as the plain
    // path serves it on a route the plain path does not serve, or along the general path.
    // Out of line, so that the memory path keeps its registers.
    template <typename A>
    __attribute__((noinline)) Tx_Result serveOtherwise(Channel<A>& channel, Payload& payload, uint64_t address,
                                                       bool plainAccess);

private:
    template <typename A>
    friend class MemoryPageHandler;
    using ReadTx = ReadTransaction;
    using WriteTx = WriteTransaction;

    GranuleRecord* records() { return granules_ ? granules_.get() : &pageRecord_; }
    const GranuleRecord* records() const { return granules_ ? granules_.get() : &pageRecord_; }
    uint32_t offsetOf(uint64_t address) const { return uint32_t(address - base_); }
    // The widest beat memory serves, 16 bytes, whose containers the others' divide.
    static constexpr uint32_t WidestBeatBytes = 16;
    // The page offset of the container of a beat at `offset` (beatContainer). An access
    // that reaches the storage lies in one granule (the granule split cuts any other), so
    // its containers do too, the two halves of a 16-byte one included.
    static uint32_t containerOffset(uint32_t offset, int32_t widthCode)
    {
        return uint32_t(beatContainer(offset, widthCode));
    }
    fab::range_t<uint64_t> granuleRange(uint32_t index) const;
    // Divides the page into granules of 2^shift bytes, when they are smaller.
    void divide(uint32_t shift);
    // The shift the starts of map entries inside the page require.
    template <typename Map>
    uint32_t shiftForBoundaries(const Map& map) const;
    void setFlag(uint32_t first, uint32_t last, uint16_t flag);
    template <typename A>
    void clearGranulePrefetch(uint32_t index);
    void applyStorage(uint32_t index, const StorageData& data, const uint8_t* fill);
    void useFill(GranuleRecord& record, const uint8_t* fill);

    // Access paths.
    bool splitForWidth(bool read, const TransactionAttributes& attributes, Payload& payload, uint64_t address,
                       Tx_Result& result);
    bool crossesGranule(const BeatContainers& containers) const;
    bool finishesBeforeStorage(bool read, const TransactionAttributes& attributes, Payload& payload,
                               uint64_t address, Tx_Result& result);
    Tx_Result splitTxAcrossPrefetchGranules(bool read, const TransactionAttributes& attributes, Payload& payload,
                                            uint64_t address);
    template <typename A>
    bool servesPlainly() const;
    template <typename A>
    static bool grantsOtherPlainly(const GranuleRecord& record);
    template <typename A>
    static void grantPlainly(Payload& payload, bool other);
    template <typename A>
    void plainAccess(Payload& payload, uint64_t address, uint32_t bytes);
    bool grantOnRead(uint64_t address, Payload& payload);
    bool grantOnWrite(uint64_t address, Payload& payload);
    Tx_Result Read(ReadTx tx);
    Tx_Result Write(WriteTx tx);
    Tx_Result Read_Burst(bool debug, ReadTx tx);
    Tx_Result Write_Burst(bool debug, WriteTx tx);
    Tx_Result DeviceRead(ReadTx& tx);
    Tx_Result DeviceWrite(WriteTx& tx);
    Tx_Result DeviceRead_Burst(bool debug, ReadTx tx);
    Tx_Result DeviceWrite_Burst(bool debug, WriteTx tx);
    template <typename A>
    Tx_Result deviceCall(uint64_t address, Payload& payload, const TransactionAttributes* attributes);
    template <typename A>
    Tx_Result deviceBurst(bool debug, uint64_t address, Payload& payload, const TransactionAttributes* attributes);
    template <typename A>
    Tx_Result forwardToDevice(bool burst, bool debug, uint64_t address, Payload& payload,
                              const TransactionAttributes* attributes, bool exclusive);
    template <typename A>
    Tx_Result forwardToDevice(bool burst, bool debug, const Transaction& tx);
    // A grant the device made for an access that wanted one.
    __attribute__((noinline)) void recordDeviceGrant(const Payload& payload);
    // Memory-mode pieces shared by the single and burst forms.
    Tx_Result serviceRequestAtMemory(ReadTx& tx);
    Tx_Result serviceRequestAtNonMemory(ReadTx& tx, accessMode mode);
    Tx_Result unmonitoredExclusive(const Transaction& tx, bool isRead);
    void loadBeats(const ReadTx& tx, uint32_t beats);
    void storeBeats(const WriteTx& tx, uint32_t beats);
    void checkUnwritten(uint64_t address, uint32_t offset, uint32_t width, uint32_t beats);
    void markWritten(uint32_t offset, uint32_t bytes);

    uint64_t base_;
    BusSlave* owner_;
    uint32_t shift_ = PAGE_SHIFT;
    // The record of a page of one granule; while the page is divided it serves nothing
    // (both modes abort, no storage), so the plain test need not ask about division.
    GranuleRecord pageRecord_;
    std::unique_ptr<GranuleRecord[]> granules_;
    std::unique_ptr<uint8_t[]> unwritten_;  // one bit per byte, 1 = never written
    MemoryPageHandler<AccessRead> readEndpoint_;
    MemoryPageHandler<AccessWrite> writeEndpoint_;
};

template <>
inline accessMode MemoryPage::GranuleRecord::mode<AccessRead>() const
{
    return servedMode(flags >> READ_MODE_SHIFT);
}
template <>
inline accessMode MemoryPage::GranuleRecord::mode<AccessWrite>() const
{
    return servedMode(flags >> WRITE_MODE_SHIFT);
}
template <typename A>
inline bool MemoryPage::GranuleRecord::hasMode(accessMode mode) const
{
    const uint32_t shift = isReadDirection<A>() ? READ_MODE_SHIFT : WRITE_MODE_SHIFT;
    return (flags & (0xFu << shift)) == (uint32_t(mode) << shift);
}
template <>
inline void MemoryPage::GranuleRecord::setMode<AccessRead>(accessMode mode)
{
    flags = uint16_t((flags & ~(0xFu << READ_MODE_SHIFT)) | ((mode & 0xFu) << READ_MODE_SHIFT));
}
template <>
inline void MemoryPage::GranuleRecord::setMode<AccessWrite>(accessMode mode)
{
    flags = uint16_t((flags & ~(0xFu << WRITE_MODE_SHIFT)) | ((mode & 0xFu) << WRITE_MODE_SHIFT));
}
template <>
inline const uint8_t* MemoryPage::GranuleRecord::storage<AccessRead>() const
{
    return readStorage;
}
template <>
inline const uint8_t* MemoryPage::GranuleRecord::storage<AccessWrite>() const
{
    return writeStorage;
}
template <>
inline MemoryPageHandler<AccessRead>& MemoryPage::endpoint<AccessRead>()
{
    return readEndpoint_;
}
template <>
inline MemoryPageHandler<AccessWrite>& MemoryPage::endpoint<AccessWrite>()
{
    return writeEndpoint_;
}

extern template class DownstreamRequestEndpoint<AccessRead>;
extern template class DownstreamRequestEndpoint<AccessWrite>;
extern template class MemoryPageHandler<AccessRead>;
extern template class MemoryPageHandler<AccessWrite>;

}  // namespace pv
