#include "Framework/Bus/Masters/TransactionGenerator.h"

#include <cstring>

#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Bus/Slaves/MemoryPagePlain.h"

namespace pv {

TransactionAttributes initialGeneratorAttributes()
{
    TransactionAttributes attributes;
    attributes.masterID = 0xFFFFFFFF;
    return attributes;
}

// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------

TransactionGeneratorImpl::TransactionGeneratorImpl(TransactionGeneratorFactory<TransactionGenerator>& factory,
                                                   ChannelBusMaster& bus)
    : factory_(factory),
      dmiRequester_(&bus),
      attributes_(initialGeneratorAttributes()),
      bus_(bus),
      readChannel_(attributes_),
      writeChannel_(attributes_)
{
    payload_.beatCount = 1;
}

TransactionGeneratorImpl::~TransactionGeneratorImpl()
{
    factory_.removeGenerator(this);
}

bool TransactionGeneratorImpl::getDirectMemPtr(bool read, const TransactionAttributes* attributes,
                                               ACE::Payload* acePayload, uint64_t address, DirectMemPtrData* out)
{
    return dmiRequester_.getDirectMemPtr(read, attributes, acePayload, address, out, nullptr);
}

bool TransactionGeneratorImpl::getDirectMemPtr(bool read, const TransactionAttributes* attributes,
                                               ACE::Payload* acePayload, uint64_t address, DirectMemPtrData* out,
                                               UserPayloadBase* userPayload)
{
    return dmiRequester_.getDirectMemPtr(read, attributes, acePayload, address, out, userPayload);
}

void TransactionGeneratorImpl::setBusMasterObserver(BusMasterObserver* observer)
{
    bus_.setChannelObserver(observer);
}

void TransactionGeneratorImpl::traceBusDeadlock(bool masterReset, bool interconnectReset, bool slaveReset)
{
    bus_.traceBusDeadlock(masterReset, interconnectReset, slaveReset);
}

template <typename Change>
void TransactionGeneratorImpl::changeAttributes(Change change)
{
    change(attributes_);
    readChannel_.setAttributes(attributes_);
    writeChannel_.setAttributes(attributes_);
}

void TransactionGeneratorImpl::setPrivileged(bool privileged)
{
    changeAttributes([=](TransactionAttributes& a) { a.setFlag(ATTR_PRIVILEGED, privileged); });
}

void TransactionGeneratorImpl::setInstruction(bool instruction)
{
    changeAttributes([=](TransactionAttributes& a) { a.setFlag(ATTR_INSTRUCTION, instruction); });
}

void TransactionGeneratorImpl::setNonSecure(bool nonSecure)
{
    changeAttributes([=](TransactionAttributes& a) { a.setFlag(ATTR_NON_SECURE, nonSecure); });
}

void TransactionGeneratorImpl::setPhysicalAddressSpace(PASpace_t space)
{
    changeAttributes([=](TransactionAttributes& a) { a.setPASpace(space); });
}

void TransactionGeneratorImpl::setLocked(bool locked)
{
    changeAttributes([=](TransactionAttributes& a) { a.setFlag(ATTR_LOCKED, locked); });
}

void TransactionGeneratorImpl::setExclusive(bool exclusive)
{
    changeAttributes([=](TransactionAttributes& a) { a.setFlag(ATTR_EXCLUSIVE, exclusive); });
}

void TransactionGeneratorImpl::setMemoryAttributes(const MemoryAttributes& attributes)
{
    changeAttributes([&](TransactionAttributes& a) { static_cast<MemoryAttributes&>(a) = attributes; });
}

void TransactionGeneratorImpl::setUserFlags(uint32_t flags)
{
    changeAttributes([=](TransactionAttributes& a) { a.userFlags = flags; });
}

void TransactionGeneratorImpl::setMasterID(uint32_t id)
{
    changeAttributes([=](TransactionAttributes& a) { a.masterID = id; });
}

uint8_t TransactionGeneratorImpl::getPrefetchHint()
{
    return payload_.readGrantValid ? payload_.readGrantValid : payload_.writeGrantValid;
}

void TransactionGeneratorImpl::selectDebug(bool debug)
{
    if (attributes_.hasFlag(ATTR_DEBUG) == debug)
        return;
    attributes_.setFlag(ATTR_DEBUG, debug);
    readChannel_.selectAttributes(attributes_);
    writeChannel_.selectAttributes(attributes_);
}

template <typename A>
bool TransactionGeneratorImpl::access(uint64_t address, AccessWidth width, uint8_t* data, uint32_t beats,
                                      bool debug, uint8_t* results, StoredChannel<A>& stored)
{
    if (attributes_.hasFlag(ATTR_DEBUG) != debug)
        return accessSwitchingDebug(address, width, data, beats, debug, results, stored);
    payload_.beatCount = beats;
    return send(address, width, data, results, stored);
}

template <typename A>
bool TransactionGeneratorImpl::accessSwitchingDebug(uint64_t address, AccessWidth width, uint8_t* data,
                                                    uint32_t beats, bool debug, uint8_t* results,
                                                    StoredChannel<A>& stored)
{
    selectDebug(debug);
    return access(address, width, data, beats, debug, results, stored);
}

template <typename A>
bool TransactionGeneratorImpl::send(uint64_t address, AccessWidth width, uint8_t* data, uint8_t* results,
                                    StoredChannel<A>& stored)
{
    payload_.data = data;
    payload_.currentBeat = 0;
    payload_.widthCode = width;
    payload_.beatResults = results;
    // Where the page's plain test passed the last access and nothing it concluded from
    // changed, this one is served as that one was without asking the route again. The
    // grant an access from memory dropped on its way back stays dropped; the direction's
    // grant flag is set again.
    const typename StoredChannel<A>::PlainWindow& window = stored.plainWindow();
    const uint64_t offset = address - window.low;
    if (offset < window.size && MemoryPage::windowHolds<A>(window, payload_, offset)) {
        if (window.atDevice)
            return sendToDevice(address, *window.channel, *window.page);
        MemoryPage::serveFromWindow<A>(window, payload_, offset);
        return true;
    }
    return sendAlongRoute(address, stored);
}

template <typename A>
bool TransactionGeneratorImpl::sendToDevice(uint64_t address, Channel<A>& channel, MemoryPage& page)
{
    clearGrantFlag<A>();
    const uint32_t operation = payload_.ace.operation;
    const uint64_t target = channel.toTarget(address);
    const auto serve = [&](DownstreamRequest<A>*) { return page.serveAtDevice(channel, payload_, target); };
    const bool ok = channel.sendFromMasterTo(address, payload_, serve).isOK();
    // The device may leave anything in the payload; the windows hold while what the plain
    // test reads of it is as it was.
    if (plain::extrasOf(payload_) != 0 || payload_.ace.operation != operation)
        forgetPlainWindows();
    return ok;
}

template <typename A>
bool TransactionGeneratorImpl::sendAlongRoute(uint64_t address, StoredChannel<A>& stored)
{
    clearGrantFlag<A>();
    // A route that is not reset or torn down has a handler.
    Channel<A>* channel = stored.getChannel();
    if (!channel || channel->endpointState == Channel<A>::ENDPOINT_NONE ||
        !channel->remapRange.masterWindow().contains(address))
        return sendOnBus(address, stored);
    MemoryPage* page = channel->getAceOperationMap() ? nullptr : stored.frontPage(*channel);
    if (!page) {
        forgetPlainWindows();
        return channel->sendFromMaster(address, payload_).isOK();
    }
    // A route ending at a memory page: served as the page's end point serves it, the plain
    // path here, without the calls along the route, anything else with the page called
    // directly.
    using Window = typename StoredChannel<A>::PlainWindow;
    const uint64_t target = channel->toTarget(address);
    const uint64_t bytes = page->plainAccessBytes(channel->getEndPointOperations(), payload_, target);
    if (page->servePlainly<A>(bytes, payload_, target)) {
        channel->finishServedInPlace(payload_);
        stored.rememberPlainWindow(page->plainWindowAlong<Window>(*channel, false));
        return true;
    }
    if (bytes && page->servesAtDevice<A>()) {
        // What the device's call changes, the window's next test sees; a channel that goes
        // takes the window with it.
        stored.rememberPlainWindow(page->plainWindowAlong<Window>(*channel, true));
        return sendToDevice(address, *channel, *page);
    }
    const auto serve = [&](DownstreamRequest<A>*) { return page->serveOtherwise(*channel, payload_, target, false); };
    forgetPlainWindows();
    return channel->sendFromMasterTo(address, payload_, serve).isOK();
}

void TransactionGeneratorImpl::forgetPlainWindows()
{
    // The route may leave anything in the payload that the windows' plain tests saw.
    readChannel_.forgetPlainWindow();
    writeChannel_.forgetPlainWindow();
}

template <typename A>
bool TransactionGeneratorImpl::sendOnBus(uint64_t address, StoredChannel<A>& stored)
{
    forgetPlainWindows();
    stored.setChannel(nullptr);
    const ChannelAccessResult<A> outcome = bus_.doAccess<A>(address, payload_, stored.getAttributes());
    stored.setChannel(outcome.second);
    return outcome.first.isOK();
}

bool TransactionGeneratorImpl::read(uint64_t address, AccessWidth width, uint32_t* data, bool debug,
                                    uint8_t* results)
{
    return access(address, width, reinterpret_cast<uint8_t*>(data), 1, debug, results, readChannel_);
}

bool TransactionGeneratorImpl::write(uint64_t address, AccessWidth width, const uint32_t* data, bool debug,
                                     uint8_t* results)
{
    return access(address, width, writtenBytes(data), 1, debug, results, writeChannel_);
}

bool TransactionGeneratorImpl::metadataAccess(bool read, uint64_t address, AccessWidth width, uint8_t* data,
                                              uint8_t* results, MetaData::MetaDataOpInterface* operation)
{
    alignas(8) uint8_t scratch[16] = {};
    uint32_t* buffer = reinterpret_cast<uint32_t*>(data ? data : scratch);
    payload_.metaDataOp = operation;
    payload_.payloadAddressOffset = 0;
    const bool ok = read ? this->read(address, width, buffer, false, results)
                         : this->write(address, width, buffer, false, results);
    payload_.metaDataOp = nullptr;
    return ok;
}

bool TransactionGeneratorImpl::read_data_and_metadata(uint64_t address, AccessWidth width, uint8_t* data,
                                                      uint8_t* results, MetaData::MetaDataOpInterface* operation)
{
    return metadataAccess(true, address, width, data, results, operation);
}

bool TransactionGeneratorImpl::write_data_and_metadata(uint64_t address, AccessWidth width, const uint8_t* data,
                                                       uint8_t* results, MetaData::MetaDataOpInterface* operation)
{
    if (data)
        return metadataAccess(false, address, width, const_cast<uint8_t*>(data), results, operation);
    if (!operation)
        return false;
    selectDebug(false);
    return metadataOnlyWrite(address, operation);
}

bool TransactionGeneratorImpl::metadataOnlyWrite(uint64_t address, MetaData::MetaDataOpInterface* operation)
{
    const uint8_t operand = 0;
    far_atomic::FarAtomic atomic;
    atomic.init(far_atomic::atomic_metadata_op, false, false, &operand, 1);
    TransactionAttributes attributes = attributes_;
    attributes.setFlag(ATTR_NOT_ROUTED_BY_ADDRESS, false);
    attributes.setAccessKind(ACCESS_KIND_FAR_ATOMIC);
    return bus_.sendServiceRequestInternal(far_atomic::FAR_ATOMIC_SERVICE_ID, &atomic, attributes, address,
                                           operation) &&
           atomic.performed;
}

bool TransactionGeneratorImpl::read_burst(uint64_t address, void* data, AccessWidth width, uint32_t count,
                                          bool debug, uint8_t* results)
{
    return access(address, width, static_cast<uint8_t*>(data), count, debug, results, readChannel_);
}

bool TransactionGeneratorImpl::write_burst(uint64_t address, const void* data, AccessWidth width, uint32_t count,
                                           bool debug, uint8_t* results)
{
    return access(address, width, writtenBytes(data), count, debug, results, writeChannel_);
}

// ---------------------------------------------------------------------------------------

TransactionGenerator* LegacyTransactionGeneratorFactory::create()
{
    return adopt(new TransactionGeneratorImpl(*this, getChannelBusMaster()));
}

}  // namespace pv
