#pragma once

// The engine of the global exclusive monitor: the monitor records, the observers it puts
// into channels ("snoopers", one set per master and address space), the write channels
// it may have to revoke direct access on, its trace sources and its checkpoint state.
//
// Channels call back into the engine while it walks its lists (a revocation can destroy
// channels), so lists are walked with the holes-allowed walk of fab::VectorOfPtrs and
// every scan over records reads the active count again after each clear.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Coherency/GlobalExclusiveMonitor.h"
#include "Framework/Bus/Transactions/SmallVectors.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"

namespace fab {
class ComponentTrace;
class EventSourceBase;
}  // namespace fab

namespace pv {

class ExclusiveMonitor::Impl : public cp::Serializable, public ExclusiveMonitor::DebugInterface
{
public:
    enum Trigger : uint32_t
    {
        ExclusiveStoreSuccess = 0,
        ExclusiveStoreFail = 1,
        ExclusiveStoreSuccessOther = 2,
        StoreSame = 3,
        StoreOther = 4,
        Reset = 5,
        Evicted = 6,
        FarAtomic = 7,
        ExclusiveLoad = 9
    };
    static constexpr uint32_t CLEAR_TRIGGER_COUNT = 8;

    enum TransactionType : uint32_t
    {
        LDREX = 0,
        STREX = 1,
        STORE = 2
    };

    // One master in one address space.
    struct MonitorAttributes
    {
        uint32_t master_id = 0;
        uint8_t space = 0;

        uint64_t key() const { return uint64_t(space) << 32 | master_id; }
    };

    struct MonitorState
    {
        Impl* owner = nullptr;
        uint64_t page = 0;
        uint64_t address = 0;  // masked
        bool is_open = true;
        uint8_t space = 0;
        int32_t width = -1;
        uint32_t master_id = 0;
        uint64_t granule_first = 1;
        uint64_t granule_last = 0;

        bool isClaimedBy(uint32_t master) const { return !is_open && master_id == master; }
        bool doesStoreExclusiveMatch(uint8_t storeSpace, uint64_t maskedAddress, bool matchWidth, bool matchSpace,
                                     int32_t storeWidth) const;
        bool isActiveInPage(uint8_t storeSpace, uint64_t storePage, bool matchSpace) const;
        bool granuleOverlaps(uint64_t first, uint64_t last) const;
    };

    using WriteChannelList = fab::VectorOfPtrs<Channel<AccessWrite>, 2>;

    class Snooper;

    // Sees exclusive loads, exclusive stores and far atomics.
    class ExclSnooper : public EndPointObserver<AccessRead>, public EndPointObserver<AccessWrite>, public MonitorAttributes
    {
    public:
        ExclSnooper(Impl* engine, const MonitorAttributes& attributes) : MonitorAttributes(attributes), engine_(engine)
        {
        }
        Tx_Result send(DownstreamRequest<AccessRead>* request) override;
        Tx_Result send(DownstreamRequest<AccessWrite>* request) override;

    private:
        Impl* engine_;
    };

    // Sees ordinary stores; the write channels it ends up in are listed for revocation.
    class NonExclSnooper : public EndPointObserver<AccessWrite>, public MonitorAttributes
    {
    public:
        NonExclSnooper(Impl* engine, const MonitorAttributes& attributes)
            : MonitorAttributes(attributes), engine_(engine)
        {
        }
        Tx_Result send(DownstreamRequest<AccessWrite>* request) override;
        void addedToChannel(Channel<AccessWrite>* channel, EndPointObserverToken token) override;

    private:
        Impl* engine_;
    };

    class Snooper : public Channel<AccessWrite>::Observer
    {
    public:
        Snooper(Impl* engine, const MonitorAttributes& attributes);
        // Tears down every listed channel, so that no route keeps pointing at this
        // snooper's observers.
        ~Snooper() override;
        Snooper(const Snooper&) = delete;
        Snooper& operator=(const Snooper&) = delete;

        void notifyChannelDestroyed(Channel<AccessWrite>* channel) override;
        void notifyChannelRemapped(Channel<AccessWrite>* channel, const remap_range_t<unsigned long>& old) override;

        // Lists the channel under its key address and observes it; once per channel.
        void addWriteChannel(Channel<AccessWrite>* channel);
        // Asks every channel listed under the key address to drop direct access over the
        // range (addresses of the channels' target windows).
        void invalidateDirectAccess(uint64_t keyAddress, const fab::range_t<unsigned long>& range);
        // The channels listed under the key address; 0 when none.
        size_t countWriteChannels(uint64_t keyAddress) const;

        const MonitorAttributes attributes;
        ExclSnooper exclusive;
        NonExclSnooper nonExclusive;

    private:
        WriteChannelList& listFor(uint64_t keyAddress);
        // False when the channel was not listed under the key address.
        bool removeFrom(uint64_t keyAddress, Channel<AccessWrite>* channel);

        std::unordered_map<uint64_t, std::unique_ptr<WriteChannelList>> write_channels;
    };

    Impl(ExternalInterface* external, const Config& config);
    explicit Impl(ExternalInterface* external);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Builds the records and clear switches from the configuration.
    void configure();
    void enableClearOn(Trigger trigger, bool enable);

    // cp::Serializable.
    void serializeState(const char* name, cp::SerializationInterface* s) override;

    void registerTraceSources(fab::ComponentTrace* trace);
    uint32_t remap(RemapRequest& request);
    void reset();

    // DebugInterface.
    uint64_t getMonitorAddress(uint32_t i) override;
    bool isMonitorNonSecure(uint32_t i) override;
    bool isMonitorImpDef1(uint32_t i) override;
    uint32_t getMonitorState(uint32_t i) override;
    uint32_t getMonitorMasterId(uint32_t i) override;

    bool shouldIgnoreAccess(const TransactionAttributes* attributes) const;
    Snooper* findOrCreateSnooper(const MonitorAttributes& attributes);
    MonitorState& findOrAllocateMonitor(uint32_t master_id);
    void loadExclusive(uint32_t master_id, PASpace_t space, uint64_t address, AccessWidth width,
                       uint64_t request_address, uint64_t key_address);
    void claim(MonitorState& record, uint32_t master_id, PASpace_t space, uint64_t address, int32_t width,
               uint64_t request_address, uint64_t key_address);
    // Matches the pair by the store's address; a match clears other masters' records of the
    // bytes the store writes.
    bool storeExclusive(uint32_t master_id, PASpace_t space, uint64_t address, int32_t width,
                        const BeatContainers& stored);
    bool store(uint32_t master_id, PASpace_t space, uint64_t address, uint64_t size);
    void clearMonitorDueToFarAtomic(uint32_t master_id, uint64_t address, PASpace_t space, uint64_t size);
    void clear(MonitorState& record, Trigger trigger);
    void addWriteChannel(const MonitorAttributes* attributes, Channel<AccessWrite>* channel);

    void traceMonitor(uint32_t master_id, bool is_open, uint64_t address, bool non_secure, int32_t width,
                      Trigger trigger);
    void traceTransaction(TransactionType type, const MonitorAttributes* attributes, uint64_t address,
                          const Payload* payload, Tx_Result result);

    cp::BaseCheckpoint* getCheckpointInterface(vadedi::CAInterface* componentInterface);

    const Config& getConfig() const { return config_; }
    uint32_t getActiveCount() const { return active_count; }
    uint32_t getNextEvictId() const { return next_evict_id; }
    const MonitorState& getMonitor(uint32_t i) const { return monitors[i]; }
    // Null when the pair was never seen.
    Snooper* findSnooper(const MonitorAttributes& attributes) const;

private:
    // What a checkpoint holds of one record.
    struct RecordImage
    {
        bool is_open = true;
        uint32_t master_id = 0;
        bool non_secure = false;
        bool nse = false;
        uint64_t address = 0;
        int32_t access_width = 0;
    };

    uint32_t indexOf(const MonitorState& record) const { return uint32_t(&record - monitors.data()); }
    RecordImage imageOf(const MonitorState& record) const;
    void serializeRecord(cp::SerializationInterface* s, RecordImage& image);
    void restoreRecord(MonitorState& record, const RecordImage& image);
    // Lowers the active count past the open records at its top.
    void shrinkActiveCount();

    Config config_;
    std::vector<MonitorState> monitors;
    ExternalInterface* external;
    bool clear_on[CLEAR_TRIGGER_COUNT] = {};
    uint32_t next_evict_id = 0;
    uint32_t active_count = 0;
    std::unordered_map<uint64_t, std::unique_ptr<Snooper>> snoopers;
    // Owned by the component trace once registered.
    fab::EventSourceBase* globalMonitorTrace = nullptr;
    fab::EventSourceBase* monitorTransactionTrace = nullptr;
    std::unique_ptr<cp::BaseCheckpoint> checkpoint_interface;
};

// The checkpoint of an exclusive monitor: stream "root", the engine's state as "impl".
class ExclusiveMonitorCheckpointInterface : public cp::BaseCheckpoint
{
public:
    ExclusiveMonitorCheckpointInterface(vadedi::CAInterface* componentInterface, cp::Serializable* engine)
        : cp::BaseCheckpoint(componentInterface), engine_(engine)
    {
    }
    void state() override { engine_->serializeState("impl", open_stream("root")); }

private:
    cp::Serializable* engine_;
};

}  // namespace pv
