#include "Framework/Bus/Coherency/GlobalExclusiveMonitor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Bus/Coherency/GlobalExclusiveMonitorImpl.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"

namespace pv {

const char* const AXI_RESPONSE_NAMES[4] = {"OK", "EXOKAY", "SLVERR", "DECERR"};

AXIResponse axiResponseOf(Tx_Result result, bool exclusive)
{
    switch (result.getCode()) {
    case Tx_Result::OK:
        return exclusive ? AXI_EXOKAY : AXI_OKAY;
    case Tx_Result::EXCLUSIVEABORT:
        return AXI_OKAY;
    case Tx_Result::ABORT:
        return AXI_SLVERR;
    default:
        return AXI_DECERR;
    }
}

namespace {

using Impl = ExclusiveMonitor::Impl;

// 2^log2 bytes, 0 for no width or one that a 64-bit count cannot hold.
uint64_t bytesOfLog2(int64_t log2)
{
    return log2 < 0 || log2 >= 64 ? 0 : uint64_t(1) << log2;
}

// The inclusive last byte of [first, first + size), or false when the range is empty or
// would pass the top of the address space.
bool lastByteOf(uint64_t first, uint64_t size, uint64_t* last)
{
    if (size == 0 || first + (size - 1) < first)
        return false;
    *last = first + (size - 1);
    return true;
}

const far_atomic::FarAtomic* farAtomicOf(const Payload& payload)
{
    const UserPayloadBase* user = payload.userPayload;
    if (!user || !user->isServiceRequest() || user->serviceId != far_atomic::FAR_ATOMIC_SERVICE_ID)
        return nullptr;
    return static_cast<const far_atomic::FarAtomic*>(user->serviceData);
}

// No direct memory is handed out for the access, nor asked for beside it.
void withdrawGrant(Payload& payload)
{
    payload.prefetchWritePtr = nullptr;
    payload.prefetchReadPtr = nullptr;
    payload.setPrefetchRange(fab::range_t<uint64_t>());
    payload.prefetchWanted = false;
    payload.companionRequest = false;
}

// The current beat's bytes as a little-endian number, for widths of 1 to 8 bytes.
uint64_t beatValue(const Payload& payload)
{
    const uint32_t bytes = payload.getByteWidth();
    if (!payload.data || (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8))
        return 0;
    uint64_t value = 0;
    std::memcpy(&value, payload.data, bytes);
    return value;
}

int32_t widthOfBytes(int32_t bytes)
{
    switch (bytes) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return -1;
    }
}

using FieldType = ZIVO::v1::EventFieldType;

struct EnumSymbol
{
    uint32_t value;
    const char* symbol;
};

void addEnumField(fab::EventSourceBase* source, const char* name, const char* description,
                  std::initializer_list<EnumSymbol> symbols)
{
    const uint32_t index = source->AddField(name, description, FieldType::FT_ENUM, 1, 0);
    for (const EnumSymbol& s : symbols)
        source->AddEnumConstant(int32_t(index), s.value, s.symbol);
}

const std::initializer_list<EnumSymbol> SECURITY_SYMBOLS = {{0, "Secure"}, {1, "NonSecure"}};

fab::EventSourceBase* makeGlobalMonitorSource()
{
    auto* source = new fab::EventSourceBase("GLOBAL_MONITOR", "Global monitor activity");
    source->AddField("MASTER_ID", "Indicates the master associated with this monitor", FieldType::FT_UINT, 4, 0);
    addEnumField(source, "STATE", "State of the monitor (Open/Exclusive)", {{0, "Open"}, {1, "Exclusive"}});
    source->AddField("PADDR", "Physical address of the region monitored", FieldType::FT_UINT, 8, 0);
    addEnumField(source, "NS", "Secure state of the region monitored", SECURITY_SYMBOLS);
    source->AddField("SIZE", "Size of the region monitored", FieldType::FT_UINT, 2, 0);
    source->AddField("WIDTH", "Width in bytes of the access which created the exclusive region", FieldType::FT_UINT,
                     2, 0);
    addEnumField(source, "TRIGGER", "Reason the monitor changed state",
                 {{0, "ExclusiveStoreSuccess"},
                  {1, "ExclusiveStoreFail"},
                  {2, "ExclusiveStoreSuccessOther"},
                  {3, "StoreSame"},
                  {4, "StoreOther"},
                  {5, "Reset"},
                  {6, "Evicted"},
                  {9, "ExclusiveLoad"},
                  {7, "FarAtomic"}});
    return source;
}

fab::EventSourceBase* makeMonitorTransactionSource()
{
    auto* source = new fab::EventSourceBase("MONITOR_TRANSACTION", "Transactions observed by the monitor");
    addEnumField(source, "TYPE", "Type of transaction", {{0, "LDREX"}, {1, "STREX"}, {2, "STORE"}});
    source->AddField("MASTER_ID", "Identifies the master of this transaction", FieldType::FT_UINT, 4, 0);
    addEnumField(source, "NS", "Secure state of the transaction", SECURITY_SYMBOLS);
    source->AddField("PADDR", "Physical address of the transaction", FieldType::FT_UINT, 8, 0);
    source->AddField("WIDTH", "Width in bytes of the access", FieldType::FT_UINT, 2, 0);
    source->AddField("DATA", "The data transfered by the transaction", FieldType::FT_UINT, 8, 0);
    addEnumField(source, "RESPONSE", "The transaction result",
                 {{0, AXI_RESPONSE_NAMES[0]}, {1, AXI_RESPONSE_NAMES[1]}, {2, AXI_RESPONSE_NAMES[2]},
                  {3, AXI_RESPONSE_NAMES[3]}});
    return source;
}

}  // namespace

// ---- Configuration ----

void ExclusiveMonitor::Config::setLog2GranuleSize(uint32_t log2Size)
{
    log2_granule_size = log2Size;
    address_mask = log2Size >= 64 ? 0 : ~uint64_t(0) << log2Size;
}

uint64_t ExclusiveMonitor::Config::granuleBytes() const
{
    return bytesOfLog2(log2_granule_size);
}

std::string ExclusiveMonitor::checkConfig(const Config& config)
{
    if (config.number_of_monitors == 0 || config.number_of_monitors > MAX_MONITORS)
        return "number_of_monitors is " + std::to_string(config.number_of_monitors) + ", but must lie between 1 and " +
               std::to_string(MAX_MONITORS);
    return std::string();
}

// ---- Records ----

bool Impl::MonitorState::doesStoreExclusiveMatch(uint8_t storeSpace, uint64_t maskedAddress, bool matchWidth,
                                                 bool matchSpace, int32_t storeWidth) const
{
    return !is_open && address == maskedAddress && (!matchSpace || space == storeSpace) &&
           (!matchWidth || width == storeWidth);
}

bool Impl::MonitorState::isActiveInPage(uint8_t storeSpace, uint64_t storePage, bool matchSpace) const
{
    return !is_open && page == storePage && (!matchSpace || space == storeSpace);
}

bool Impl::MonitorState::granuleOverlaps(uint64_t first, uint64_t last) const
{
    return granule_first <= last && first <= granule_last && granule_first <= granule_last;
}

// ---- Snoopers ----

Tx_Result Impl::ExclSnooper::send(DownstreamRequest<AccessRead>* request)
{
    Payload& payload = *request->payload;
    const far_atomic::FarAtomic* atomic = farAtomicOf(payload);
    if (payload.beatCount == 0 && !atomic)
        return Tx_Result::WONTPREFETCH;
    const uint64_t address = request->getHopAddress();
    if (atomic) {
        engine_->clearMonitorDueToFarAtomic(master_id, address, PASpace_t(space), atomic->size);
    } else {
        MonitorState& record = engine_->findOrAllocateMonitor(master_id);
        engine_->claim(record, master_id, PASpace_t(space), address & engine_->getConfig().address_mask,
                       payload.widthCode, request->address, request->channel->remapRange.targetLow);
    }
    withdrawGrant(payload);
    const Tx_Result result = request->forward();
    engine_->traceTransaction(LDREX, this, address, &payload, result);
    return result;
}

Tx_Result Impl::ExclSnooper::send(DownstreamRequest<AccessWrite>* request)
{
    Payload& payload = *request->payload;
    if (payload.beatCount == 0)
        return Tx_Result::WONTPREFETCH;
    const uint64_t address = request->getHopAddress();
    // An exclusive pair matches by its own address; the bytes it clears for others are those
    // its beats' containers hold, as the slave writes them.
    const pv::BeatContainers stored = pv::beatContainers(address, payload);
    Tx_Result result = Tx_Result::EXCLUSIVEABORT;
    if (engine_->storeExclusive(master_id, PASpace_t(space), address, payload.widthCode, stored)) {
        withdrawGrant(payload);
        result = request->forward();
    } else {
        // The store never reaches the slave; every beat carries the failure.
        while (payload.nextBeat(result)) {
        }
    }
    engine_->traceTransaction(STREX, this, address, &payload, result);
    return result;
}

Tx_Result Impl::NonExclSnooper::send(DownstreamRequest<AccessWrite>* request)
{
    if (engine_->getActiveCount() == 0)
        return request->forward();
    Payload& payload = *request->payload;
    const uint64_t address = request->getHopAddress();
    const pv::BeatContainers stored = pv::beatContainers(address, payload);
    const bool watched = engine_->store(master_id, PASpace_t(space), stored.first, stored.bytes);
    if (!watched)
        return request->forward();
    if (payload.beatCount == 0)
        return Tx_Result::WONTPREFETCH;
    withdrawGrant(payload);
    const Tx_Result result = request->forward();
    engine_->traceTransaction(STORE, this, address, &payload, result);
    return result;
}

void Impl::NonExclSnooper::addedToChannel(Channel<AccessWrite>* channel, EndPointObserverToken)
{
    engine_->addWriteChannel(this, channel);
}

Impl::Snooper::Snooper(Impl* engine, const MonitorAttributes& attributes_)
    : attributes(attributes_), exclusive(engine, attributes_), nonExclusive(engine, attributes_)
{
}

Impl::Snooper::~Snooper()
{
    std::vector<Channel<AccessWrite>*> channels;
    for (auto& entry : write_channels) {
        WriteChannelList& list = *entry.second;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i])
                channels.push_back(list[i]);
        }
        list.clear();
    }
    for (Channel<AccessWrite>* channel : channels) {
        channel->removeObserver(this);
        channel->destroyAndNotifyAllObserversExcept(nullptr);
    }
}

Impl::WriteChannelList& Impl::Snooper::listFor(uint64_t keyAddress)
{
    std::unique_ptr<WriteChannelList>& list = write_channels[keyAddress];
    if (!list)
        list = std::make_unique<WriteChannelList>();
    return *list;
}

bool Impl::Snooper::removeFrom(uint64_t keyAddress, Channel<AccessWrite>* channel)
{
    const auto found = write_channels.find(keyAddress);
    return found != write_channels.end() && found->second->remove_if_found_assert_unique(channel);
}

void Impl::Snooper::addWriteChannel(Channel<AccessWrite>* channel)
{
    if (channel->hasObserver(this))
        return;
    listFor(channel->remapRange.targetLow).push_back(channel);
    channel->addObserver(this);
}

void Impl::Snooper::notifyChannelDestroyed(Channel<AccessWrite>* channel)
{
    if (removeFrom(channel->remapRange.targetLow, channel))
        return;
    // The channel's window moved without telling us: look for it everywhere.
    for (auto& entry : write_channels) {
        if (entry.second->remove_if_found_assert_unique(channel))
            return;
    }
}

void Impl::Snooper::notifyChannelRemapped(Channel<AccessWrite>* channel, const remap_range_t<unsigned long>& old)
{
    const remap_range_t<unsigned long>& now = channel->remapRange;
    if (now.targetLow == old.targetLow && now.targetHigh == old.targetHigh)
        return;
    // The snooper stays on the channel's observer list: leaving and joining it again
    // while the channel walks that list would have the walk reach it once more.
    if (!removeFrom(old.targetLow, channel))
        notifyChannelDestroyed(channel);
    listFor(now.targetLow).push_back(channel);
}

void Impl::Snooper::invalidateDirectAccess(uint64_t keyAddress, const fab::range_t<unsigned long>& range)
{
    const auto found = write_channels.find(keyAddress);
    if (found == write_channels.end())
        return;
    found->second->walk([&range](Channel<AccessWrite>* channel) { channel->invalidateDirectMemPtr(range); });
}

size_t Impl::Snooper::countWriteChannels(uint64_t keyAddress) const
{
    const auto found = write_channels.find(keyAddress);
    if (found == write_channels.end())
        return 0;
    size_t count = 0;
    for (size_t i = 0; i < found->second->size(); ++i)
        count += (*found->second)[i] != nullptr;
    return count;
}

// ---- Engine ----

Impl::Impl(ExternalInterface* external_, const Config& config) : config_(config), external(external_)
{
    configure();
}

Impl::Impl(ExternalInterface* external_) : external(external_)
{
}

Impl::~Impl()
{
    // Snoopers tear their channels down; nothing may call back into a half-gone engine.
    snoopers.clear();
}

void Impl::configure()
{
    monitors.assign(config_.number_of_monitors, MonitorState());
    for (MonitorState& record : monitors)
        record.owner = this;
    clear_on[ExclusiveStoreSuccess] = config_.clear_on_stex_success;
    clear_on[ExclusiveStoreFail] = config_.clear_on_stex_address_mismatch;
    clear_on[ExclusiveStoreSuccessOther] = true;
    clear_on[StoreSame] = config_.clear_on_store_from_same_master;
    clear_on[StoreOther] = true;
    clear_on[Reset] = true;
    clear_on[Evicted] = true;
    clear_on[FarAtomic] = true;
    next_evict_id = 0;
    active_count = 0;
}

void Impl::enableClearOn(Trigger trigger, bool enable)
{
    if (trigger < CLEAR_TRIGGER_COUNT)
        clear_on[trigger] = enable;
}

void Impl::registerTraceSources(fab::ComponentTrace* trace)
{
    if (!trace || globalMonitorTrace)
        return;
    globalMonitorTrace = makeGlobalMonitorSource();
    monitorTransactionTrace = makeMonitorTransactionSource();
    trace->AddTraceSource(globalMonitorTrace);
    trace->AddTraceSource(monitorTransactionTrace);
}

bool Impl::shouldIgnoreAccess(const TransactionAttributes* attributes) const
{
    const uint32_t word = attributes->attributeWord;
    const auto bit = [word](unsigned n) { return (word >> n) & 1u; };
    switch (config_.monitor_access_level) {
    case 1: {
        const bool innerWriteBack = (bit(3) || bit(2)) && bit(0);
        const bool outerWriteBack = (bit(7) || bit(6)) && bit(4);
        return innerWriteBack || outerWriteBack;
    }
    case 2:
        return bit(2) || bit(3) || bit(6) || bit(7);
    default:
        return false;
    }
}

uint32_t Impl::remap(RemapRequest& request)
{
    TransactionAttributes* attributes = request.attributes;
    if (!attributes || shouldIgnoreAccess(attributes))
        return 0;
    const bool farAtomic = attributes->getAccessKind() == ACCESS_KIND_FAR_ATOMIC;
    if (attributes->hasFlag(ATTR_DEBUG) && !farAtomic)
        return 0;
    if (attributes->getShareability() > config_.shareability_domain)
        return 0;
    MonitorAttributes who;
    who.master_id = attributes->masterID;
    who.space = uint8_t(attributes->getPASpace());
    request.passThrough = false;
    request.passThroughPermitted = false;
    if (attributes->hasFlag(ATTR_EXCLUSIVE) || farAtomic) {
        // Downstream sees an ordinary access: the exclusive check is done here.
        attributes->setFlag(ATTR_EXCLUSIVE, false);
        Snooper* snooper = findOrCreateSnooper(who);
        if (farAtomic || request.isRead)
            request.pushEndPointObserver<AccessRead>(&snooper->exclusive, 0);
        else
            request.pushEndPointObserver<AccessWrite>(&snooper->exclusive, 0);
    } else if (!request.isRead) {
        request.pushEndPointObserver<AccessWrite>(&findOrCreateSnooper(who)->nonExclusive, 0);
    }
    return 0;
}

Impl::Snooper* Impl::findOrCreateSnooper(const MonitorAttributes& attributes)
{
    std::unique_ptr<Snooper>& snooper = snoopers[attributes.key()];
    if (!snooper)
        snooper = std::make_unique<Snooper>(this, attributes);
    return snooper.get();
}

Impl::Snooper* Impl::findSnooper(const MonitorAttributes& attributes) const
{
    const auto found = snoopers.find(attributes.key());
    return found == snoopers.end() ? nullptr : found->second.get();
}

Impl::MonitorState& Impl::findOrAllocateMonitor(uint32_t master_id)
{
    MonitorState* firstOpen = nullptr;
    for (uint32_t i = 0; i < active_count; ++i) {
        MonitorState& record = monitors[i];
        if (record.isClaimedBy(master_id))
            return record;
        if (record.is_open && !firstOpen)
            firstOpen = &record;
    }
    if (firstOpen)
        return *firstOpen;
    if (active_count < monitors.size())
        return monitors[active_count];
    MonitorState& victim = monitors[next_evict_id];
    next_evict_id = (next_evict_id + 1) % uint32_t(monitors.size());
    clear(victim, Evicted);
    return victim;
}

void Impl::loadExclusive(uint32_t master_id, PASpace_t space, uint64_t address, AccessWidth width,
                         uint64_t request_address, uint64_t key_address)
{
    claim(findOrAllocateMonitor(master_id), master_id, space, address & config_.address_mask, width, request_address,
          key_address);
}

void Impl::claim(MonitorState& record, uint32_t master_id, PASpace_t space, uint64_t address, int32_t width,
                 uint64_t request_address, uint64_t key_address)
{
    const uint32_t log2Granule = config_.log2_granule_size;
    const uint64_t lowBits = log2Granule >= 64 ? ~uint64_t(0) : (uint64_t(1) << log2Granule) - 1;
    record.granule_first = address & ~lowBits;
    record.granule_last = address | lowBits;
    record.page = address & ~BUS_PAGE_OFFSET_MASK;
    record.address = address;
    record.is_open = false;
    record.space = uint8_t(space);
    record.width = width;
    record.master_id = master_id;
    traceMonitor(master_id, false, address, space & 1u, width, ExclusiveLoad);
    const uint32_t index = indexOf(record);
    if (index >= active_count)
        active_count = index + 1;

    // Masters that may store into the granule must do it through the monitor from now on.
    uint64_t last = 0;
    if (!lastByteOf(request_address, config_.granuleBytes(), &last))
        return;
    const fab::range_t<unsigned long> revoked(request_address, last);
    std::vector<Snooper*> affected;
    for (const auto& entry : snoopers) {
        const Snooper& snooper = *entry.second;
        const bool spaceMatches = !config_.match_secure_state || snooper.attributes.space == uint8_t(space);
        const bool masterMatches = config_.clear_on_store_from_same_master || snooper.attributes.master_id != master_id;
        if (spaceMatches && masterMatches)
            affected.push_back(entry.second.get());
    }
    for (Snooper* snooper : affected)
        snooper->invalidateDirectAccess(key_address, revoked);
}

bool Impl::storeExclusive(uint32_t master_id, PASpace_t space, uint64_t address, int32_t width,
                          const BeatContainers& stored)
{
    if (active_count == 0)
        return false;
    const uint64_t masked = address & config_.address_mask;
    bool matched = false;
    for (uint32_t i = 0; i < active_count; ++i) {
        MonitorState& record = monitors[i];
        if (!record.isClaimedBy(master_id))
            continue;
        if (record.doesStoreExclusiveMatch(uint8_t(space), masked, config_.match_access_width,
                                           config_.match_secure_state, width)) {
            matched = true;
            clear(record, ExclusiveStoreSuccess);
        } else {
            clear(record, ExclusiveStoreFail);
        }
    }
    uint64_t last = 0;
    if (!matched || !lastByteOf(stored.first, stored.bytes, &last))
        return matched;
    for (uint32_t i = 0; i < active_count; ++i) {
        MonitorState& record = monitors[i];
        if (record.is_open || record.master_id == master_id)
            continue;
        if (config_.match_secure_state && record.space != uint8_t(space))
            continue;
        if (record.granuleOverlaps(stored.first, last))
            clear(record, ExclusiveStoreSuccessOther);
    }
    return true;
}

bool Impl::store(uint32_t master_id, PASpace_t space, uint64_t address, uint64_t size)
{
    if (active_count == 0)
        return false;
    const uint64_t page = address & ~BUS_PAGE_OFFSET_MASK;
    uint64_t last = 0;
    const bool clears = lastByteOf(address, size, &last);
    bool watched = false;
    for (uint32_t i = 0; i < active_count; ++i) {
        MonitorState& record = monitors[i];
        if (!record.isActiveInPage(uint8_t(space), page, config_.match_secure_state))
            continue;
        watched = true;
        if (clears && record.granuleOverlaps(address, last))
            clear(record, record.master_id == master_id ? StoreSame : StoreOther);
    }
    return watched;
}

void Impl::clearMonitorDueToFarAtomic(uint32_t master_id, uint64_t address, PASpace_t space, uint64_t size)
{
    uint64_t last = 0;
    if (active_count == 0 || !lastByteOf(address, size, &last))
        return;
    for (uint32_t i = 0; i < active_count; ++i) {
        MonitorState& record = monitors[i];
        if (record.is_open || (config_.match_secure_state && record.space != uint8_t(space)))
            continue;
        if (record.master_id == master_id && !config_.clear_on_atomic_from_same_master)
            continue;
        if (record.granuleOverlaps(address, last))
            clear(record, FarAtomic);
    }
}

void Impl::clear(MonitorState& record, Trigger trigger)
{
    if (trigger >= CLEAR_TRIGGER_COUNT || !clear_on[trigger])
        return;
    if (external)
        external->signalExclusiveCleared(record.master_id, record.address, config_.log2_granule_size,
                                         record.space & 1u, (record.space >> 1) & 1u);
    record.is_open = true;
    traceMonitor(record.master_id, true, record.address, record.space & 1u, record.width, trigger);
    if (indexOf(record) + 1 == active_count)
        shrinkActiveCount();
}

void Impl::shrinkActiveCount()
{
    while (active_count > 0 && monitors[active_count - 1].is_open)
        --active_count;
}

void Impl::reset()
{
    for (uint32_t i = 0; i < active_count; ++i) {
        if (!monitors[i].is_open)
            clear(monitors[i], Reset);
    }
}

void Impl::addWriteChannel(const MonitorAttributes* attributes, Channel<AccessWrite>* channel)
{
    findOrCreateSnooper(*attributes)->addWriteChannel(channel);
}

void Impl::traceMonitor(uint32_t master_id, bool is_open, uint64_t address, bool non_secure, int32_t width,
                        Trigger trigger)
{
    if (!globalMonitorTrace)
        return;
    globalMonitorTrace->fireEvent(master_id, uint8_t(is_open ? 0 : 1), address, uint8_t(non_secure),
                                  uint16_t(config_.granuleBytes()), uint16_t(bytesOfLog2(width)), uint8_t(trigger));
}

void Impl::traceTransaction(TransactionType type, const MonitorAttributes* attributes, uint64_t address,
                            const Payload* payload, Tx_Result result)
{
    if (!monitorTransactionTrace)
        return;
    const AXIResponse response = axiResponseOf(result, type != STORE);
    monitorTransactionTrace->fireEvent(uint8_t(type), attributes->master_id, uint8_t(attributes->space & 1u), address,
                                       uint16_t(payload->getByteWidth()), beatValue(*payload), uint8_t(response));
}

// ---- Debug view ----

uint64_t Impl::getMonitorAddress(uint32_t i)
{
    return i < monitors.size() ? monitors[i].address : 0;
}

bool Impl::isMonitorNonSecure(uint32_t i)
{
    return i < monitors.size() && (monitors[i].space & 1u);
}

bool Impl::isMonitorImpDef1(uint32_t i)
{
    return i < monitors.size() && (monitors[i].space & 2u);
}

uint32_t Impl::getMonitorState(uint32_t i)
{
    return i < monitors.size() && !monitors[i].is_open ? 1 : 0;
}

uint32_t Impl::getMonitorMasterId(uint32_t i)
{
    return i < monitors.size() ? monitors[i].master_id : 0;
}

// ---- Checkpoint ----

Impl::RecordImage Impl::imageOf(const MonitorState& record) const
{
    RecordImage image;
    image.is_open = record.is_open;
    image.master_id = record.master_id;
    image.non_secure = record.space & 1u;
    image.nse = (record.space >> 1) & 1u;
    image.address = record.address;
    image.access_width = int32_t(bytesOfLog2(record.width));
    return image;
}

void Impl::serializeRecord(cp::SerializationInterface* s, RecordImage& image)
{
    s->start_object(nullptr);
    s->field("is_open", image.is_open);
    s->field("master_id", image.master_id);
    s->field("non_secure", image.non_secure);
    s->field("nse", image.nse);
    s->field("address", image.address);
    s->field("access_width", image.access_width);
    s->end_object(nullptr);
}

void Impl::restoreRecord(MonitorState& record, const RecordImage& image)
{
    if (!image.is_open) {
        const PASpace_t space = PASpace_t(uint32_t(image.non_secure) | uint32_t(image.nse) << 1);
        claim(record, image.master_id, space, image.address, widthOfBytes(image.access_width), image.address, 0);
        return;
    }
    // A record the checkpoint holds open is open afterwards, whatever it held before.
    record.is_open = true;
    shrinkActiveCount();
}

void Impl::serializeState(const char* name, cp::SerializationInterface* s)
{
    const uint32_t configured = uint32_t(monitors.size());
    s->start_object(name);
    uint32_t evictId = next_evict_id;
    s->field("next_evict_id", evictId);
    uint64_t stored = configured;
    s->start_array("monitors", &stored);
    if (s->serializing()) {
        for (MonitorState& record : monitors) {
            RecordImage image = imageOf(record);
            serializeRecord(s, image);
        }
        s->end_array("monitors");
        s->end_object(name);
        return;
    }
    if (evictId != 0 && evictId >= stored)
        throw std::runtime_error("The checkpoint's next_evict_id " + std::to_string(evictId) + " lies beyond its " +
                                 std::to_string(stored) + " monitors");
    const uint64_t restored = std::min<uint64_t>(configured, stored);
    if (stored != configured) {
        const std::string text = "Warning: Monitor configured for " + std::to_string(configured) +
                                 " monitors, but " + std::to_string(stored) + " found in checkpoint. Restoring first " +
                                 std::to_string(restored) + " monitors.";
        s->report_message(text.c_str());
    }
    // Every record is read before any is applied, so a checkpoint that fails part way
    // leaves the engine as it was.
    std::vector<RecordImage> images;
    for (uint64_t i = 0; i < stored; ++i) {
        RecordImage image;
        serializeRecord(s, image);
        if (i < restored)
            images.push_back(image);
    }
    s->end_array("monitors");
    s->end_object(name);
    // A checkpoint made with more records may name one of those; eviction goes on round
    // robin over the records there are.
    next_evict_id = configured ? evictId % configured : 0;
    for (size_t i = 0; i < images.size(); ++i)
        restoreRecord(monitors[i], images[i]);
}

cp::BaseCheckpoint* Impl::getCheckpointInterface(vadedi::CAInterface* componentInterface)
{
    if (!checkpoint_interface)
        checkpoint_interface = std::make_unique<ExclusiveMonitorCheckpointInterface>(componentInterface, this);
    return checkpoint_interface.get();
}

// ---- Holder ----

ExclusiveMonitor::~ExclusiveMonitor()
{
    delete impl_;
}

void ExclusiveMonitor::init(ExternalInterface* external, const Config& config)
{
    delete impl_;
    impl_ = new Impl(external, config);
}

uint32_t ExclusiveMonitor::remap(RemapRequest& request)
{
    return impl_ ? impl_->remap(request) : 0;
}

void ExclusiveMonitor::reset()
{
    if (impl_)
        impl_->reset();
}

cp::BaseCheckpoint* ExclusiveMonitor::getCheckpointInterface(vadedi::CAInterface* componentInterface)
{
    return impl_ ? impl_->getCheckpointInterface(componentInterface) : nullptr;
}

cp::Serializable* ExclusiveMonitor::getSerializable()
{
    return impl_;
}

void ExclusiveMonitor::registerTraceSources(vadedi::CAInterface* componentInterface)
{
    if (!impl_ || !componentInterface)
        return;
    auto* trace = dynamic_cast<fab::ComponentTrace*>(
        componentInterface->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(),
                                            nullptr));
    impl_->registerTraceSources(trace);
}

ExclusiveMonitor::DebugInterface* ExclusiveMonitor::getDebugInterface()
{
    return impl_;
}

}  // namespace pv
