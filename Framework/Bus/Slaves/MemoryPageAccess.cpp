// How a memory page serves the accesses that reach it along its channels.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Bus/Slaves/MemoryPage.h"
#include "Framework/Bus/Slaves/MemoryPagePlain.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveVESK.h"

namespace pv {

namespace {

// Operations that move no data: memory pages pass them to the device.
bool isDatalessOperation(ACE::ace_operation_t operation)
{
    switch (operation) {
    case ACE::CleanShared:
    case ACE::CleanInvalid:
    case ACE::MakeInvalid:
    case ACE::CleanUnique:
    case ACE::MakeUnique:
    case ACE::Evict:
    case ACE::MemoryBarrier:
    case ACE::SynchronisationBarrier:
    case ACE::NoOperation:
        return true;
    default:
        return false;
    }
}

bool carriesServiceRequest(const Payload& payload)
{
    return payload.userPayload && payload.userPayload->isServiceRequest();
}

template <typename Service>
Service* serviceObject(const Transaction& tx, AccessKind kind)
{
    if (tx.attributes->getAccessKind() != kind || !carriesServiceRequest(*tx.payload))
        return nullptr;
    return static_cast<Service*>(tx.payload->userPayload->serviceData);
}

far_atomic::FarAtomic* farAtomicOf(const Transaction& tx)
{
    return serviceObject<far_atomic::FarAtomic>(tx, ACCESS_KIND_FAR_ATOMIC);
}

// Every beat not done yet is done with the result.
void completeRemainingBeats(Payload& payload, Tx_Result result)
{
    while (payload.nextBeat(result)) {
    }
}

uint32_t remainingBeats(const Payload& payload)
{
    return payload.isFinished() ? 0 : payload.beatCount - payload.currentBeat;
}

// A piece of an access with some of the payload's fields changed for the time of one
// call; the fields come back when the piece goes.
class PayloadPiece
{
public:
    explicit PayloadPiece(Payload& payload)
        : payload_(payload),
          data_(payload.data),
          addressOffset_(payload.payloadAddressOffset),
          beatCount_(payload.beatCount),
          beatResults_(payload.beatResults),
          currentBeat_(payload.currentBeat),
          widthCode_(payload.widthCode)
    {
    }
    ~PayloadPiece()
    {
        payload_.data = data_;
        payload_.payloadAddressOffset = addressOffset_;
        payload_.beatCount = beatCount_;
        payload_.beatResults = beatResults_;
        payload_.currentBeat = currentBeat_;
        payload_.widthCode = widthCode_;
    }
    PayloadPiece(const PayloadPiece&) = delete;
    PayloadPiece& operator=(const PayloadPiece&) = delete;

    uint32_t savedCurrentBeat() const { return currentBeat_; }
    uint32_t savedBeatCount() const { return beatCount_; }
    uint8_t* savedResults() const { return beatResults_; }
    uint8_t* savedData() const { return data_; }
    uint64_t savedAddressOffset() const { return addressOffset_; }

private:
    Payload& payload_;
    uint8_t* data_;
    uint64_t addressOffset_;
    uint32_t beatCount_;
    uint8_t* beatResults_;
    uint32_t currentBeat_;
    int32_t widthCode_;
};

// After a piecewise access: the payload's own beats, from `first`, each get the
// combination of the results of the `perBeat` sub-beats it was cut into.
template <typename Combine>
void gatherSubResults(uint8_t* results, uint32_t first, uint32_t count, const std::vector<uint8_t>& sub,
                      uint32_t perBeat, Combine combine)
{
    for (uint32_t beat = first; beat < count; ++beat) {
        Tx_Result gathered = Tx_Result::OK;
        for (uint32_t j = 0; j < perBeat; ++j)
            gathered = combine(gathered, Tx_Result(uint32_t(sub[(beat - first) * perBeat + j])));
        results[beat] = uint8_t(gathered.getCode());
    }
}

}  // namespace

// ---- Channel entry ----

bool MemoryPage::splitForWidth(bool read, const TransactionAttributes& attributes, Payload& payload,
                               uint64_t address, Tx_Result& result)
{
    // The page test has passed: a wider beat than the slave's is at most a page wide.
    const int32_t widest = owner_->getMaxAccessWidth();
    if (widest < 0 || payload.widthCode <= widest || !payload.beatResults || payload.isFinished())
        return false;
    const uint32_t perBeat = 1u << (payload.widthCode - widest);
    // The narrower beats cover the wide beats' containers, where their data lies.
    const uint64_t first = beatContainers(address, payload).first;
    std::vector<uint8_t> sub;
    {
        PayloadPiece piece(payload);
        sub.assign(size_t(remainingBeats(payload)) * perBeat, 0);
        payload.beatCount = remainingBeats(payload) * perBeat;
        payload.currentBeat = 0;
        payload.widthCode = widest;
        payload.beatResults = sub.data();
        result = read ? channelRead(attributes, payload, first) : channelWrite(attributes, payload, first);
        gatherSubResults(piece.savedResults(), piece.savedCurrentBeat(), piece.savedBeatCount(), sub, perBeat,
                         largerResultCode);
    }
    payload.rollForward(payload.beatCount);
    return true;
}

bool MemoryPage::crossesGranule(const BeatContainers& containers) const
{
    const uint64_t last = containers.bytes ? containers.first + containers.bytes - 1 : containers.first;
    return (offsetOf(containers.first) >> shift_) != (offsetOf(last) >> shift_);
}

// The steps both directions take before the page's storage is reached; true when one of
// them has already finished the access with `result`.
bool MemoryPage::finishesBeforeStorage(bool read, const TransactionAttributes& attributes, Payload& payload,
                                       uint64_t address, Tx_Result& result)
{
    // Channels carry accesses of one page; anything whose containers reach past it is
    // refused whole, before a split measures it.
    const BeatContainers containers = beatContainers(address, payload);
    if (!containers.inside(base_, base_ + (PAGE_SIZE - 1))) {
        completeRemainingBeats(payload, Tx_Result::ABORT);
        result = Tx_Result::ABORT;
        return true;
    }
    if (splitForWidth(read, attributes, payload, address, result))
        return true;
    if (isDivided() && payload.beatCount != 0 && crossesGranule(containers)) {
        result = splitTxAcrossPrefetchGranules(read, attributes, payload, address);
        return true;
    }
    const ACE::ace_operation_t operation = payload.ace.get_ace_operation(&attributes);
    if (owner_->getConfig().acceptsOperation(operation))
        return false;
    // A refused operation that would move data must not look like a completed one.
    if (payload.beatCount == 0 || isDatalessOperation(operation)) {
        result = Tx_Result::OK;
    } else {
        completeRemainingBeats(payload, Tx_Result::ABORT);
        result = Tx_Result::ABORT;
    }
    return true;
}

// ---- The plain access ----

uint32_t MemoryPage::dataOperationsAccepted(const slave_config_t& config, bool shareable)
{
    TransactionAttributes attributes;
    attributes.setShareability(shareable ? SHAREABILITY_INNER : SHAREABILITY_NONE);
    uint32_t mask = 0;
    for (uint32_t code = 0; code < ACE::ACE_OPERATION_COUNT; ++code) {
        ACE::Payload ace;
        ace.operation = ACE::ace_operation_t(code);
        const ACE::ace_operation_t operation = ace.get_ace_operation(&attributes);
        if (config.acceptsOperation(operation) && !isDatalessOperation(operation))
            mask |= 1u << code;
    }
    return mask;
}

template <typename A>
Tx_Result MemoryPageHandler<A>::send(DownstreamRequest<A>* request)
{
    Channel<A>& channel = *request->channel;
    Payload& payload = *request->payload;
    const uint64_t address = request->address;
    const uint64_t bytes = page_->plainAccessBytes(channel.getEndPointOperations(), payload, address);
    if (page_->servePlainly<A>(bytes, payload, address))
        return Tx_Result::OK;
    return page_->serveOtherwise(channel, payload, address, bytes != 0);
}

template Tx_Result MemoryPageHandler<AccessRead>::send(DownstreamRequest<AccessRead>*);
template Tx_Result MemoryPageHandler<AccessWrite>::send(DownstreamRequest<AccessWrite>*);

// ---- The general path ----

Tx_Result MemoryPage::channelRead(const TransactionAttributes& attributes, Payload& payload, uint64_t address)
{
    Tx_Result result;
    if (finishesBeforeStorage(true, attributes, payload, address, result))
        return result;
    const slave_config_t& config = owner_->getConfig();
    if (carriesServiceRequest(payload) && !config.acceptsServiceRequests &&
        !(config.executesAtomicOperations && attributes.getAccessKind() == ACCESS_KIND_FAR_ATOMIC))
        return Tx_Result::WONTPREFETCH;
    if (payload.prefetchWanted)
        payload.grantingPage = this;
    const bool granted = granuleAt(offsetOf(address)).mode<AccessRead>() == ACCESSMODE_MEMORY &&
                         !config.tracksUnknown && grantOnRead(address, payload);

    const bool debug = attributes.hasFlag(ATTR_DEBUG);
    ReadTx tx(address, &payload, &attributes);
    if (payload.beatCount == 0 && !carriesServiceRequest(payload)) {
        if (granted)
            return Tx_Result::OK;
        if (!config.acceptsPrefetchOnly)
            return Tx_Result::WONTPREFETCH;
    }
    if (payload.beatCount <= 1 && !debug)
        return Read(tx);
    return Read_Burst(debug, tx);
}

Tx_Result MemoryPage::channelWrite(const TransactionAttributes& attributes, Payload& payload, uint64_t address)
{
    Tx_Result result;
    if (finishesBeforeStorage(false, attributes, payload, address, result))
        return result;
    if (payload.prefetchWanted)
        payload.grantingPage = this;
    const slave_config_t& config = owner_->getConfig();
    const bool granted = granuleAt(offsetOf(address)).mode<AccessWrite>() == ACCESSMODE_MEMORY &&
                         !config.tracksUnknown && grantOnWrite(address, payload);

    const bool debug = attributes.hasFlag(ATTR_DEBUG);
    WriteTx tx(address, &payload, &attributes);
    if (payload.beatCount == 0) {
        if (granted)
            return Tx_Result::OK;
        if (!config.acceptsPrefetchOnly)
            return Tx_Result::WONTPREFETCH;
    }
    if (payload.beatCount <= 1 && !debug)
        return Write(tx);
    return Write_Burst(debug, tx);
}

Tx_Result MemoryPage::splitTxAcrossPrefetchGranules(bool read, const TransactionAttributes& attributes,
                                                    Payload& payload, uint64_t address)
{
    // The pieces get no direct access.
    payload.prefetchWritePtr = nullptr;
    payload.prefetchReadPtr = nullptr;
    payload.prefetchWanted = false;
    payload.companionRequest = false;
    payload.setPrefetchRange(fab::range_t<uint64_t>());

    // The pieces cover the beats' containers, which are aligned to their width: a granule
    // as large cuts between beats, a smaller one into beats of its size.
    const uint32_t width = payload.getByteWidth();
    const uint32_t pieceWidth = std::min(width, getGranuleSize());
    const BeatContainers containers = beatContainers(address, payload);
    const uint64_t first = containers.first;
    const uint64_t end = first + containers.bytes;

    Tx_Result result = Tx_Result::OK;
    std::vector<uint8_t> sub;
    {
        PayloadPiece piece(payload);
        const bool narrower = pieceWidth != width && piece.savedResults();
        uint8_t* results = piece.savedResults() ? piece.savedResults() + piece.savedCurrentBeat() : nullptr;
        if (narrower) {
            sub.assign(size_t((end - first) / pieceWidth), 0);
            results = sub.data();
        }
        payload.setAccessByteWidth(int(pieceWidth));
        uint64_t at = first;
        uint64_t beatsDone = 0;
        while (at < end) {
            const uint64_t granuleEnd = base_ + ((uint64_t(offsetOf(at)) | (getGranuleSize() - 1)) + 1);
            const uint64_t pieceEnd = std::min(granuleEnd, end);
            payload.beatCount = uint32_t((pieceEnd - at) / pieceWidth);
            payload.currentBeat = 0;
            payload.data = piece.savedData() ? piece.savedData() + (at - first) : nullptr;
            payload.payloadAddressOffset = piece.savedAddressOffset() + (at - first);
            payload.beatResults = results ? results + beatsDone : nullptr;
            const Tx_Result pieceResult =
                read ? channelRead(attributes, payload, at) : channelWrite(attributes, payload, at);
            if (pieceResult != Tx_Result::OK) {
                result = pieceResult;
                break;
            }
            beatsDone += payload.beatCount;
            at = pieceEnd;
        }
        if (narrower)
            gatherSubResults(piece.savedResults(), piece.savedCurrentBeat(), piece.savedBeatCount(), sub,
                             width / pieceWidth, [](Tx_Result a, Tx_Result b) { return a.combineWith(b); });
    }
    payload.rollForward(payload.beatCount);
    return result;
}

// ---- Grants ----

bool MemoryPage::grantOnRead(uint64_t address, Payload& payload)
{
    fab::range_t<uint64_t> range;
    bool alsoWrite = false;
    getMaxPrefetchRange<AccessRead, AccessWrite>(offsetOf(address), range, alsoWrite);
    const uint32_t low = offsetOf(range.low) >> shift_;
    const uint32_t high = offsetOf(range.high) >> shift_;
    const uint32_t size = uint32_t(range.high - range.low + 1);

    for (uint32_t i = low; owner_->sharesZeroFill() && i <= high; ++i) {
        if (granule(i).has(SHARED_FILL))
            owner_->ownFillBlock();
    }
    const uint8_t* readPointer = granule(low).readStorage;
    traceDMIOperation(CHANNEL_READ_ACCESS_READ, address, size, reinterpret_cast<uint64_t>(readPointer));
    payload.prefetchReadPtr = readPointer;
    payload.setPrefetchRange(range);
    payload.readGrantValid = readPointer != nullptr;
    payload.grantReadLatency = owner_->readLatencyAt(address);
    setFlag(low, high, READ_HANDED_OUT);
    if (payload.companionRequest) {
        for (uint32_t i = low; i <= high; ++i) {
            GranuleRecord& record = granule(i);
            if (record.has(WRITE_HANDED_OUT)) {
                record.flags &= uint16_t(~WRITE_HANDED_OUT);
                writeEndpoint_.sendRevokePrefetch(granuleRange(i));
            }
            granule(i).flags |= READ_WINDOW_GRANTED;
        }
    }
    const GranuleRecord& accessed = granuleAt(offsetOf(address));
    if (alsoWrite && !accessed.has(READ_WINDOW_GRANTED) && accessed.mode<AccessWrite>() == ACCESSMODE_MEMORY &&
        accessed.writeStorage) {
        uint8_t* writePointer = granule(low).writeStorage;
        traceDMIOperation(CHANNEL_READ_ACCESS_WRITE, address, size, reinterpret_cast<uint64_t>(writePointer));
        payload.prefetchWritePtr = writePointer;
        payload.writeGrantValid = writePointer != nullptr;
        payload.grantWriteLatency = owner_->writeLatencyAt(address);
        setFlag(low, high, WRITE_HANDED_OUT);
    }
    return true;
}

bool MemoryPage::grantOnWrite(uint64_t address, Payload& payload)
{
    fab::range_t<uint64_t> range;
    bool alsoRead = false;
    getMaxPrefetchRange<AccessWrite, AccessRead>(offsetOf(address), range, alsoRead);
    const uint32_t low = offsetOf(range.low) >> shift_;
    const uint32_t high = offsetOf(range.high) >> shift_;
    const uint32_t size = uint32_t(range.high - range.low + 1);

    if (!granule(low).writeStorage)
        allocate(low << shift_, true);
    if (granule(low).has(READ_WINDOW_GRANTED))
        clearGranulePrefetch<AccessRead>(low);
    setFlag(low, high, WRITE_HANDED_OUT);
    uint8_t* writePointer = granule(low).writeStorage;
    traceDMIOperation(CHANNEL_WRITE_ACCESS_WRITE, address, size, reinterpret_cast<uint64_t>(writePointer));
    payload.prefetchWritePtr = writePointer;
    payload.setPrefetchRange(range);
    payload.writeGrantValid = writePointer != nullptr;
    payload.grantWriteLatency = owner_->writeLatencyAt(address);

    const GranuleRecord& accessed = granuleAt(offsetOf(address));
    if (alsoRead && accessed.mode<AccessRead>() == ACCESSMODE_MEMORY && accessed.readStorage) {
        const uint8_t* readPointer = granule(low).readStorage;
        traceDMIOperation(CHANNEL_WRITE_ACCESS_READ, address, size, reinterpret_cast<uint64_t>(readPointer));
        payload.prefetchReadPtr = readPointer;
        payload.readGrantValid = readPointer != nullptr;
        payload.grantReadLatency = owner_->readLatencyAt(address);
        setFlag(low, high, READ_HANDED_OUT);
    }
    return true;
}

// ---- Memory ----

void MemoryPage::checkUnwritten(uint64_t address, uint32_t offset, uint32_t width, uint32_t beats)
{
    if (!owner_->getConfig().tracksUnknown || width == 0)
        return;
    if (!unwritten_) {
        unwritten_.reset(new uint8_t[PAGE_SIZE / 8]);
        std::memset(unwritten_.get(), 0xFF, PAGE_SIZE / 8);
    }
    for (uint32_t beat = 0; beat < beats; ++beat) {
        uint16_t mask = 0;
        for (uint32_t i = 0; i < width && i < 16; ++i) {
            const uint32_t byte = offset + beat * width + i;
            if ((unwritten_[byte / 8] >> (byte % 8)) & 1u)
                mask = uint16_t(mask | (1u << i));
        }
        if (mask)
            owner_->report_uninitialized_data_read(address + uint64_t(beat) * width, uint8_t(width * 8), mask);
    }
}

void MemoryPage::markWritten(uint32_t offset, uint32_t bytes)
{
    if (!owner_->getConfig().tracksUnknown)
        return;
    if (!unwritten_) {
        unwritten_.reset(new uint8_t[PAGE_SIZE / 8]);
        std::memset(unwritten_.get(), 0xFF, PAGE_SIZE / 8);
    }
    for (uint32_t byte = offset; byte < offset + bytes; ++byte)
        unwritten_[byte / 8] = uint8_t(unwritten_[byte / 8] & ~(1u << (byte % 8)));
}

void MemoryPage::loadBeats(const ReadTx& tx, uint32_t beats)
{
    Payload& payload = *tx.payload;
    const BeatContainers containers(tx.address, payload.widthCode, beats);
    if (containers.bytes) {
        const uint32_t container = offsetOf(containers.first);
        checkUnwritten(tx.address, container, payload.getByteWidth(), beats);
        if (payload.data)
            std::memcpy(payload.data, granuleAt(container).readStorage + (container & (getGranuleSize() - 1)),
                        containers.bytes);
    }
    payload.localTime += containers.bytes * owner_->readLatencyAt(tx.address);
}

void MemoryPage::storeBeats(const WriteTx& tx, uint32_t beats)
{
    Payload& payload = *tx.payload;
    const uint32_t offset = offsetOf(tx.address);
    if (!granuleAt(offset).writeStorage)
        allocate(offset, true);
    if (granuleAt(offset).has(READ_WINDOW_GRANTED))
        clearGranulePrefetch<AccessRead>(offset >> shift_);
    const BeatContainers containers(tx.address, payload.widthCode, beats);
    if (containers.bytes) {
        const uint32_t container = offsetOf(containers.first);
        if (payload.data)
            std::memcpy(granuleAt(container).writeStorage + (container & (getGranuleSize() - 1)), payload.data,
                        containers.bytes);
        markWritten(container, uint32_t(containers.bytes));
    }
    payload.localTime += containers.bytes * owner_->writeLatencyAt(tx.address);
}

Tx_Result MemoryPage::unmonitoredExclusive(const Transaction& tx, bool isRead)
{
    owner_->report_unmonitored_exclusive_access(tx.address, tx.isNonSecure(), isRead);
    completeRemainingBeats(*tx.payload, Tx_Result::EXCLUSIVEABORT);
    return Tx_Result::EXCLUSIVEABORT;
}

Tx_Result MemoryPage::serviceRequestAtMemory(ReadTx& tx)
{
    far_atomic::FarAtomic* atomic = farAtomicOf(tx);
    const uint32_t offset = offsetOf(tx.address);
    if (!atomic || granuleAt(offset).mode<AccessWrite>() != ACCESSMODE_MEMORY ||
        !owner_->getConfig().executesAtomicOperations)
        return Tx_Result::WONTPREFETCH;
    if (!granuleAt(offset).writeStorage)
        allocate(offset, true);
    if (granuleAt(offset).has(READ_WINDOW_GRANTED))
        clearGranulePrefetch<AccessRead>(offset >> shift_);
    GranuleRecord& record = granuleAt(offset);
    record.flags |= WRITE_HANDED_OUT;
    const uint32_t inGranule = offset & (getGranuleSize() - 1);
    uint8_t* location = record.writeStorage + inGranule;
    atomic->doAtomicOperation(location, getGranuleSize() - inGranule);
    atomic->performed = true;
    if (atomic->getResult().isOK() && atomic->operation != far_atomic::atomic_metadata_op)
        markWritten(offset, atomic->size);
    owner_->trace_atomic_at_slave(&tx, location);
    return Tx_Result::WONTPREFETCH;
}

Tx_Result MemoryPage::serviceRequestAtNonMemory(ReadTx& tx, accessMode mode)
{
    far_atomic::FarAtomic* atomic = farAtomicOf(tx);
    if (!atomic)
        return Tx_Result::WONTPREFETCH;
    atomic->performed = true;
    if (mode == ACCESSMODE_ABORT) {
        atomic->abortAtomicOperation(Tx_Result::ABORT);
        return Tx_Result::WONTPREFETCH;
    }
    const uint32_t size = atomic->size;
    if (atomic->returnsPriorValue && (size == 1 || size == 2 || size == 4 || size == 8 || size == 16)) {
        std::memset(atomic->priorValue, 0, size);
        atomic->priorValueValid = true;
    }
    atomic->abortAtomicOperation(Tx_Result::OK);
    return Tx_Result::WONTPREFETCH;
}

// ---- Single beats ----

Tx_Result MemoryPage::Read(ReadTx tx)
{
    Payload& payload = *tx.payload;
    const accessMode mode = granuleAt(offsetOf(tx.address)).mode<AccessRead>();
    const bool ordinary = tx.attributes->getAccessKind() == ACCESS_KIND_ORDINARY;
    switch (mode) {
    case ACCESSMODE_MEMORY:
        if (!ordinary || carriesServiceRequest(payload))
            return serviceRequestAtMemory(tx);
        if (tx.isExclusive())
            return owner_->getConfig().acceptsExclusiveTransactions ? DeviceRead(tx) : unmonitoredExclusive(tx, true);
        if (isDatalessOperation(payload.ace.get_ace_operation(tx.attributes)))
            return DeviceRead(tx);
        payload.readGrantValid = true;
        loadBeats(tx, std::min<uint32_t>(remainingBeats(payload), 1));
        completeRemainingBeats(payload, Tx_Result::OK);
        return Tx_Result::OK;
    case ACCESSMODE_DEVICE:
        if (!ordinary && !owner_->getConfig().acceptsServiceRequests)
            return Tx_Result::WONTPREFETCH;
        return forwardToDevice<AccessRead>(false, false, tx);
    case ACCESSMODE_ABORT:
        if (farAtomicOf(tx))
            return serviceRequestAtNonMemory(tx, mode);
        completeRemainingBeats(payload, Tx_Result::ABORT);
        return Tx_Result::ABORT;
    default:
        if (farAtomicOf(tx))
            return serviceRequestAtNonMemory(tx, mode);
        if (payload.data && remainingBeats(payload))
            std::memset(payload.data, 0, payload.getByteWidth());
        completeRemainingBeats(payload, Tx_Result::OK);
        return Tx_Result::OK;
    }
}

Tx_Result MemoryPage::Write(WriteTx tx)
{
    Payload& payload = *tx.payload;
    switch (granuleAt(offsetOf(tx.address)).mode<AccessWrite>()) {
    case ACCESSMODE_DEVICE:
        return forwardToDevice<AccessWrite>(false, false, tx);
    case ACCESSMODE_ABORT:
        completeRemainingBeats(payload, Tx_Result::ABORT);
        return Tx_Result::ABORT;
    case ACCESSMODE_MEMORY:
        if (tx.isExclusive())
            return owner_->getConfig().acceptsExclusiveTransactions ? DeviceWrite(tx)
                                                                    : unmonitoredExclusive(tx, false);
        storeBeats(tx, std::min<uint32_t>(remainingBeats(payload), 1));
        payload.writeGrantValid = true;
        completeRemainingBeats(payload, Tx_Result::OK);
        return Tx_Result::OK;
    default:
        completeRemainingBeats(payload, Tx_Result::OK);
        return Tx_Result::OK;
    }
}

// ---- Bursts and debug accesses ----

Tx_Result MemoryPage::Read_Burst(bool debug, ReadTx tx)
{
    Payload& payload = *tx.payload;
    const accessMode mode = granuleAt(offsetOf(tx.address)).mode<AccessRead>();
    switch (mode) {
    case ACCESSMODE_DEVICE:
        return forwardToDevice<AccessRead>(true, debug, tx);
    case ACCESSMODE_ABORT:
        if (farAtomicOf(tx))
            return serviceRequestAtNonMemory(tx, mode);
        completeRemainingBeats(payload, Tx_Result::ABORT);
        return Tx_Result::ABORT;
    case ACCESSMODE_MEMORY:
        if (tx.attributes->getAccessKind() != ACCESS_KIND_ORDINARY || carriesServiceRequest(payload))
            return serviceRequestAtMemory(tx);
        if (tx.isExclusive() && !owner_->getConfig().acceptsExclusiveTransactions)
            return unmonitoredExclusive(tx, true);
        if (tx.isExclusive())
            return DeviceRead_Burst(debug, tx);
        payload.readGrantValid = true;
        loadBeats(tx, remainingBeats(payload));
        completeRemainingBeats(payload, Tx_Result::OK);
        return Tx_Result::OK;
    default:
        if (farAtomicOf(tx))
            return serviceRequestAtNonMemory(tx, mode);
        if (payload.data)
            std::memset(payload.data, 0, beatContainers(tx.address, payload).bytes);
        payload.rollForward(payload.beatCount);
        return Tx_Result::OK;
    }
}

Tx_Result MemoryPage::Write_Burst(bool debug, WriteTx tx)
{
    Payload& payload = *tx.payload;
    switch (granuleAt(offsetOf(tx.address)).mode<AccessWrite>()) {
    case ACCESSMODE_DEVICE:
        return forwardToDevice<AccessWrite>(true, debug, tx);
    case ACCESSMODE_ABORT:
        completeRemainingBeats(payload, Tx_Result::ABORT);
        return Tx_Result::ABORT;
    case ACCESSMODE_MEMORY:
        if (tx.isExclusive() && !owner_->getConfig().acceptsExclusiveTransactions)
            return unmonitoredExclusive(tx, false);
        if (tx.isExclusive())
            return DeviceWrite_Burst(debug, tx);
        storeBeats(tx, remainingBeats(payload));
        completeRemainingBeats(payload, Tx_Result::OK);
        payload.writeGrantValid = true;
        return Tx_Result::OK;
    default:
        completeRemainingBeats(payload, Tx_Result::OK);
        return Tx_Result::OK;
    }
}

// ---- The device ----

void MemoryPage::recordDeviceGrant(const Payload& payload)
{
    fab::range_t<uint64_t> range = payload.prefetchRange();
    const fab::range_t<uint64_t> metadata = payload.metaDataDMI.range();
    if (!range.empty() && !metadata.empty())
        range = range.intersect(metadata);
    else if (range.empty())
        range = metadata;
    if (range.empty())
        return;
    if (payload.prefetchReadPtr)
        checkDevicePrefetch<AccessRead>(range);
    if (payload.prefetchWritePtr)
        checkDevicePrefetch<AccessWrite>(range);
}

Tx_Result MemoryPage::DeviceRead(ReadTx& tx)
{
    return deviceCall<AccessRead>(tx.address, *tx.payload, tx.attributes);
}

Tx_Result MemoryPage::DeviceWrite(WriteTx& tx)
{
    return deviceCall<AccessWrite>(tx.address, *tx.payload, tx.attributes);
}

Tx_Result MemoryPage::DeviceRead_Burst(bool debug, ReadTx tx)
{
    return deviceBurst<AccessRead>(debug, tx.address, *tx.payload, tx.attributes);
}

Tx_Result MemoryPage::DeviceWrite_Burst(bool debug, WriteTx tx)
{
    return deviceBurst<AccessWrite>(debug, tx.address, *tx.payload, tx.attributes);
}

template <typename A>
Tx_Result MemoryPage::forwardToDevice(bool burst, bool debug, const Transaction& tx)
{
    return forwardToDevice<A>(burst, debug, tx.address, *tx.payload, tx.attributes, tx.isExclusive());
}

// What the plain memory path does not serve: a plain access to a device-mode page goes to
// the device, any other access takes the general path.
template <typename A>
Tx_Result MemoryPage::serveOtherwise(Channel<A>& channel, Payload& payload, uint64_t address, bool plainAccess)
{
    if (plainAccess && servesAtDevice<A>())
        return serveAtDevice(channel, payload, address);
    // A route whose window on the slave does not hold the containers of the access cannot
    // carry its data: the access is refused whole.
    const fab::range_t<uint64_t> window = channel.remapRange.targetWindow();
    if (!beatContainers(address, payload).carriedBy(window)) {
        completeRemainingBeats(payload, Tx_Result::ABORT);
        return Tx_Result::ABORT;
    }
    // The channel's attributes are those of every access along it: what they let the
    // plain path serve is kept for the accesses after this one, on a route that reaches
    // the page's end from a boundary of the widest beat, where the plain path's test of the
    // page holds for the window too. On any other route an access that passes the test is
    // served as the plain path serves it once the window is seen to hold it.
    const uint32_t plainOperations = owner_->plainOperations(channel.attributes);
    const bool plainWindow = window.high >= base_ + (PAGE_SIZE - 1) &&
                             (window.low <= base_ || (offsetOf(window.low) & (WidestBeatBytes - 1)) == 0);
    if (plainWindow) {
        channel.setEndPointOperations(plainOperations);
    } else if (const uint64_t plainBytes = plainAccessBytes(plainOperations, payload, address)) {
        if (servePlainly<A>(plainBytes, payload, address))
            return Tx_Result::OK;
        if (servesAtDevice<A>())
            return serveAtDevice(channel, payload, address);
    }
    return isReadDirection<A>() ? channelRead(channel.attributes, payload, address)
                                : channelWrite(channel.attributes, payload, address);
}

template Tx_Result MemoryPage::serveOtherwise(Channel<AccessRead>&, Payload&, uint64_t, bool);
template Tx_Result MemoryPage::serveOtherwise(Channel<AccessWrite>&, Payload&, uint64_t, bool);

}  // namespace pv
