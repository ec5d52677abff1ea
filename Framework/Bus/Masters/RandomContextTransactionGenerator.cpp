#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"

#include <cstring>
#include <type_traits>

#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Transactions/TransactionCutter.h"

namespace pv {

namespace {

using Record = RandomContextTransactionGenerator::buffer_t;

Payload payloadFor(const ACE::Payload& ace, const Record& record)
{
    Payload payload;
    payload.ace = ace;
    payload.data = record.data;
    payload.beatCount = record.beatCount;
    payload.widthCode = record.widthCode;
    payload.beatResults = record.results;
    payload.userPayload = record.userPayload;
    payload.localTime = record.localTime;
    if (record.metadataOp) {
        payload.metaDataOp = record.metadataOp;
        payload.payloadAddressOffset = record.metadataArgument;
    }
    if (record.dmiData) {
        payload.prefetchWanted = true;
        payload.companionRequest = (record.flags & Record::FLAG_SNOOP_REQUEST) != 0;
    }
    return payload;
}

template <typename A>
void reportBack(Tx_Result result, const Payload& payload, ACE::Payload* ace, Record* record)
{
    constexpr bool read = isReadDirection<A>();
    *ace = payload.ace;
    record->prefetchHint = read ? payload.readGrantValid : payload.writeGrantValid;
    record->localTime = payload.localTime;
    if (record->dmiData)
        DMIRequestGeneratorImpl::fillOutDirectMemPtrData(read, result, payload, record->dmiData);
    if (record->metadataOp && record->metadataDMIOut)
        *record->metadataDMIOut = payload.metaDataDMI.get_dmi_for_range(usableGrantRange(payload));
}

}  // namespace

void Record::copyFrom(const void* source)
{
    if (const uint64_t bytes = getByteCount())
        std::memcpy(data, source, bytes);
}

void Record::copyTo(void* destination) const
{
    if (const uint64_t bytes = getByteCount())
        std::memcpy(destination, data, bytes);
}

Tx_Result RandomContextTransactionGenerator::read(const TransactionAttributes* attributes, ACE::Payload* ace,
                                                  uint64_t address, buffer_t* buffer, bool* prefetchHint)
{
    const Tx_Result result = read(attributes, ace, address, buffer);
    if (prefetchHint)
        *prefetchHint = buffer->prefetchHint != 0;
    return result;
}

Tx_Result RandomContextTransactionGenerator::write(const TransactionAttributes* attributes, ACE::Payload* ace,
                                                   uint64_t address, const buffer_t* buffer, bool* prefetchHint)
{
    buffer_t copy = *buffer;
    const Tx_Result result = write(attributes, ace, address, &copy);
    if (prefetchHint)
        *prefetchHint = copy.prefetchHint != 0;
    return result;
}

// ---------------------------------------------------------------------------------------

RandomContextTransactionGeneratorImpl::RandomContextTransactionGeneratorImpl(
    TransactionGeneratorFactory<RandomContextTransactionGenerator>& factory, ChannelBusMaster& bus)
    : factory_(factory), dmiRequester_(&bus), bus_(bus)
{
    fastRAMEnabled = bus.fastRAMEnabled;
}

RandomContextTransactionGeneratorImpl::~RandomContextTransactionGeneratorImpl()
{
    factory_.removeGenerator(this);
}

bool RandomContextTransactionGeneratorImpl::getDirectMemPtr(bool read, const TransactionAttributes* attributes,
                                                            ACE::Payload* acePayload, uint64_t address,
                                                            DirectMemPtrData* out)
{
    return dmiRequester_.getDirectMemPtr(read, attributes, acePayload, address, out, nullptr);
}

bool RandomContextTransactionGeneratorImpl::getDirectMemPtr(bool read, const TransactionAttributes* attributes,
                                                            ACE::Payload* acePayload, uint64_t address,
                                                            DirectMemPtrData* out, UserPayloadBase* userPayload)
{
    return dmiRequester_.getDirectMemPtr(read, attributes, acePayload, address, out, userPayload);
}

template <typename A>
Tx_Result RandomContextTransactionGeneratorImpl::access(const TransactionAttributes* attributes, ACE::Payload* ace,
                                                        uint64_t address, buffer_t* buffer)
{
    using View = typename std::conditional<isReadDirection<A>(), ReadTransaction, WriteTransaction>::type;
    const BeatContainers containers(address, buffer->widthCode, buffer->beatCount);
    const bool crossesPage = !containers.insidePage();
    if (!crossesPage && fastRAMEnabled && buffer->data && !buffer->metadataOp) {
        fastRAMAttributes_ = attributes;
        if (accessFastRAM<A>(*attributes, containers, *buffer))
            return Tx_Result::OK;
    }
    Payload payload = payloadFor(*ace, *buffer);
    Tx_Result result;
    if (crossesPage) {
        // Cut where the containers meet a page boundary: each piece is one the bus serves.
        TransactionCutter<View> cutter(BUS_PAGE_SIZE, address, &payload, attributes, KEEP_DMI);
        for (; !cutter.empty(); cutter.pop_front())
            cutter.accumulate_result(bus_.doAccess<A>(cutter.front().address, payload, *attributes).first);
        result = cutter.finalise_and_get_accumulated_result();
    } else {
        result = bus_.doAccess<A>(address, payload, *attributes).first;
    }
    reportBack<A>(result, payload, ace, buffer);
    return result;
}

template <typename A>
bool RandomContextTransactionGeneratorImpl::accessFastRAM(const TransactionAttributes& attributes,
                                                          const BeatContainers& containers, const buffer_t& buffer)
{
    FastRAM::BusMaster& storage = *bus_.fastRAM->get();
    // The beats' containers, as the memory behind the storage serves them.
    if (!storage.isEligible(*this, containers.first, containers.bytes))
        return false;
    if (isReadDirection<A>())
        return storage.read(containers.first, containers.bytes, buffer.data, this, false) != nullptr;
    return storage.write(containers.first, containers.bytes, buffer.data, this, attributes.hasFlag(ATTR_NON_SECURE));
}

uint8_t* RandomContextTransactionGeneratorImpl::FastRAM_obtainDMI(uint64_t address, uint64_t)
{
    return fastRAMAttributes_ ? FastRAM::probeHostAddress(bus_, address, *fastRAMAttributes_) : nullptr;
}

Tx_Result RandomContextTransactionGeneratorImpl::read(const TransactionAttributes* attributes, ACE::Payload* ace,
                                                      uint64_t address, buffer_t* buffer)
{
    return access<AccessRead>(attributes, ace, address, buffer);
}

Tx_Result RandomContextTransactionGeneratorImpl::write(const TransactionAttributes* attributes, ACE::Payload* ace,
                                                       uint64_t address, buffer_t* buffer)
{
    return access<AccessWrite>(attributes, ace, address, buffer);
}

Tx_Result RandomContextTransactionGeneratorImpl::forwardReadPayload(const TransactionAttributes* attributes,
                                                                    uint64_t address, Payload* payload)
{
    return bus_.doAccess<AccessRead>(address, *payload, *attributes).first;
}

Tx_Result RandomContextTransactionGeneratorImpl::forwardWritePayload(const TransactionAttributes* attributes,
                                                                     uint64_t address, Payload* payload)
{
    return bus_.doAccess<AccessWrite>(address, *payload, *attributes).first;
}

bool RandomContextTransactionGeneratorImpl::sendServiceRequest(
    uint64_t serviceId, void* data, const TransactionAttributes* attributes, uint64_t address,
    const MetaData::metadata_op_and_PayloadAddressOffset_t& metadata)
{
    UserPayloadBase request(serviceId, data, UserPayloadBase::KIND_SERVICE_REQUEST);
    Payload payload;
    payload.userPayload = &request;
    payload.prefetchWanted = true;
    if (metadata.operation) {
        payload.metaDataOp = metadata.operation;
        payload.payloadAddressOffset = metadata.payloadAddressOffset;
    }
    bus_.doAccess<AccessRead>(address, payload, *attributes);
    return true;
}

RandomContextTransactionGenerator* RandomContextTransactionGeneratorFactory::create()
{
    return adopt(new RandomContextTransactionGeneratorImpl(*this, getChannelBusMaster()));
}

}  // namespace pv
