// The mapper's access path: the remap request it builds for each access, the choice of
// output, the ACE request transform, the page remap and the sole transaction.

#include "Framework/Bus/Routing/ChannelHandler.h"
#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Slaves/ValueSlave.h"

namespace pv {

namespace priv_ACERequestTransform {

const uint8_t map_MakeInvalid_to_CleanInvalid[24] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC7, 0xC9, 0xCA, 0xCB,
    0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
};
const uint8_t map_to_io_coherent[24] = {1, 1, 1, 1, 1, 1, 6, 7, 8, 21, 21, 12, 12, 12, 12, 12, 12, 21, 18, 19, 20, 21, 22, 23};
const uint8_t map_sh_to_nsh_pass_cmo[24] = {0, 0, 0, 0, 0, 0, 6, 7, 8, 21, 21, 11, 11, 11, 11, 11, 11, 21, 18, 19, 20, 21, 22, 23};

}  // namespace priv_ACERequestTransform

namespace {

constexpr uint32_t IGNORE_CHOICE = 0xFFFFFFFE;
constexpr uint32_t ABORT_CHOICE = 0xFFFFFFFF;

// Inner- or outer-shareable and cacheable in some way (bits 2, 3, 6 or 7).
bool sharedCacheable(const MemoryAttributes& attributes)
{
    const uint32_t shareability = attributes.getShareability();
    return (shareability == SHAREABILITY_INNER || shareability == SHAREABILITY_OUTER) &&
           (attributes.attributeWord & 0xCCu) != 0;
}

struct Translation
{
    ACE::ace_operation_t operation;
    uint8_t mask;
};

Translation translateThrough(const uint8_t* map, ACE::ace_operation_t operation)
{
    if (!map || operation >= ACE::ACE_OPERATION_COUNT)
        return {operation, 3};
    return {ACE::ace_operation_t(map[operation] & 0x3F), uint8_t(map[operation] >> 6)};
}

template <typename A>
bool reachesNothing(Bus& bus);

template <>
bool reachesNothing<AccessRead>(Bus& bus)
{
    return bus.doReadAccess.empty();
}

template <>
bool reachesNothing<AccessWrite>(Bus& bus)
{
    return bus.doWriteAccess.empty();
}

}  // namespace

// The remap request a mapper builds on its stack for one access; while a controller
// holds the sole transaction it is also the channel's end point.
template <typename A>
class SoleTransactionTrackerAndRemapRequest : public RemapRequest, public Channel<A>::Handler
{
public:
    SoleTransactionTrackerAndRemapRequest(unsigned inputPort, DownstreamRequest<A>* request, bool* remapSeenFlag)
        : request_(request), remapSeenFlag_(remapSeenFlag)
    {
        Channel<A>& channel = *request->channel;
        incomingAttributes = channel.attributes;
        address = request->address;
        this->inputPort = inputPort;
        isRead = isReadDirection<A>();
        remappedPageBase = address & ~BUS_PAGE_OFFSET_MASK;
        attributes = &channel.attributes;
        prefetchOnly = request->payload->beatCount == 0;
    }

    Transaction* getSoleTransactionNoForward() override
    {
        if (soleState_ != 0)
            return &soleTransaction_;
        transform();
        Channel<A>& channel = *request_->channel;
        ChannelTransformation<A>::send_with_specified_endpoint(request_, this);
        // The controller serves the access with the operation the channel translates to.
        Payload& payload = *request_->payload;
        const Translation translated = translateThrough(channel.getAceOperationMap(), payload.ace.operation);
        savedIndex_ = payload.ace.operation;
        savedMask_ = translated.mask;
        payload.ace.operation = translated.operation;
        return &soleTransaction_;
    }

    void returnSoleTransactionResult(const Tx_Result& result) override
    {
        soleState_ = 2;
        soleResult_ = result;
        request_->channel->destroyAndNotifyAllObserversExcept(nullptr);
    }

    // The capture, as the channel's end point.
    Tx_Result send(DownstreamRequest<A>* request) override
    {
        soleState_ = 1;
        soleAttributes_ = request->channel->attributes;
        soleTransaction_ = Transaction(request->address, request->payload, &soleAttributes_);
        return Tx_Result::OK;
    }

    // Applies the decision to the channel; true when the access is complete already.
    bool completeTransformAndDetermineIfComplete()
    {
        if (soleState_ != 0) {
            Payload& payload = *request_->payload;
            payload.ace.operation = ACE::ace_operation_t(savedIndex_);
            payload.ace.andRouteBits(savedMask_);
            return soleState_ == 2;
        }
        transform();
        return false;
    }

    Tx_Result getSoleResult() const { return soleResult_; }
    // The controller took the access but gave no result back.
    bool soleTransactionKept() const { return soleState_ == 1; }

private:
    void transform()
    {
        chooseACETransform();
        if (passThrough)
            return;
        *remapSeenFlag_ = true;
        const uint64_t remappedPage = remappedPageBase & ~BUS_PAGE_OFFSET_MASK;
        const uint64_t page = address & ~BUS_PAGE_OFFSET_MASK;
        request_->address = remappedPage + (request_->address - page);
        // The channel keeps only this page, moved to the remapped page; an empty channel
        // stays as it is.
        request_->channel->remap(remap_range_t<unsigned long>(page, page + BUS_PAGE_OFFSET_MASK, remappedPage,
                                                              remappedPage + BUS_PAGE_OFFSET_MASK));
    }

    void chooseACETransform()
    {
        const bool before = sharedCacheable(incomingAttributes);
        const bool after = sharedCacheable(*attributes);
        const uint8_t* map = nullptr;
        if (mapMakeInvalidToCleanInvalid)
            map = priv_ACERequestTransform::map_MakeInvalid_to_CleanInvalid;
        else if (after && (!before || mapToIoCoherent))
            map = priv_ACERequestTransform::map_to_io_coherent;
        else if (!after && before)
            map = priv_ACERequestTransform::map_sh_to_nsh_pass_cmo;
        if (map)
            request_->channel->setAceOperationMap(map);
    }

    uint32_t soleState_ = 0;
    uint32_t savedIndex_ = 0;
    uint8_t savedMask_ = 3;
    DownstreamRequest<A>* request_;
    Tx_Result soleResult_ = Tx_Result::UNDEFINED;
    bool* remapSeenFlag_;
    Transaction soleTransaction_;
    TransactionAttributes soleAttributes_;
};

Tx_Result PVBusMapperBase::doReadAccess(unsigned inputPort, DownstreamRequest<AccessRead>* request)
{
    if (busNode_.discoveryFilter()) {
        const std::string name = getHierarchicalName();
        for (unsigned j = 0; j < outputCount_; ++j)
            busNode_.discoverDownstream(outputs_[j], name.c_str());
        busNode_.declare(name.c_str(), true);
        return Tx_Result::OK;
    }
    return commonAccess(inputPort, request);
}

Tx_Result PVBusMapperBase::doWriteAccess(unsigned inputPort, DownstreamRequest<AccessWrite>* request)
{
    return commonAccess(inputPort, request);
}

void PVBusMapperBase::reportUnknownOutput(uint32_t choice)
{
    errorStream << getHierarchicalName() << ": the remap decision " << choice << " names no output (there are "
                << outputCount_ << "); the access is aborted";
    errorStream.flush();
}

template <typename A>
Tx_Result PVBusMapperBase::refuseKeptSoleTransaction(Channel<A>& channel)
{
    // The request on the mapper's stack is the channel's end point: nothing may reach it
    // once the access is over, and the access itself is in the controller's hands.
    errorStream << getHierarchicalName()
                << ": the controller took the access through getSoleTransactionNoForward and returned no result; "
                   "the access is aborted";
    errorStream.flush();
    channel.destroyAndNotifyAllObserversExcept(nullptr);
    return Tx_Result::ABORT;
}

Bus& PVBusMapperBase::endBus(std::unique_ptr<EndPoint>& end, const SingleValueSlaveConfig& config)
{
    if (!end) {
        end = std::make_unique<EndPoint>();
        end->slave = makeSingleValueSlave(config);
        end->bus >> *end->slave;
    }
    return end->bus;
}

Bus& PVBusMapperBase::abortBus()
{
    return endBus(abortEnd_, SingleValueSlaveConfig(SingleValueSlaveConfig::SLAVE_ABORT));
}

Bus& PVBusMapperBase::busFor(uint32_t choice)
{
    if (choice < outputCount_)
        return outputs_[choice];
    if (choice == IGNORE_CHOICE)
        return endBus(ignoreEnd_, SingleValueSlaveConfig(SingleValueSlaveConfig::NO_ABORT));
    if (choice != ABORT_CHOICE)
        reportUnknownOutput(choice);
    return abortBus();
}

template <typename A>
Tx_Result PVBusMapperBase::commonAccess(unsigned inputPort, DownstreamRequest<A>* request)
{
    Channel<A>* channel = request->channel;
    accessSeen_ = true;
    if (resetAsserted_ && !channel->attributes.hasFlag(ATTR_DEBUG))
        busActiveDuringReset_.fire();

    SoleTransactionTrackerAndRemapRequest<A> remap(inputPort, request, &addressRemapSeen_);
    const uint64_t entryOffset = channel->remapRange.targetLow - channel->remapRange.masterLow;
    Bus* bus = &outputs_[0];
    if (!control_.remap.empty()) {
        if (resetSeen_ || busMapChangedMode_ == MODE_TERMINATE)
            remap.pendingDecisions.push_back({&decisionGroup_, decisionGroup_.registerDecisionPending()});
        bus = &busFor(control_.remap(remap));
    }
    if (remap.forgetDecision)
        channel->destroyAndNotifyAllObserversExcept(nullptr);
    if (!remap.keepOtherDirectionPrefetch)
        channel->otherDirectionPrefetch = false;
    const bool complete = remap.completeTransformAndDetermineIfComplete();
    for (size_t i = remap.pendingDecisions.size(); i-- > 0;) {
        const PendingRemapDecisionGroup& pending = remap.pendingDecisions[i];
        pending.group->addPendingDecision(channel, pending.id);
    }
    if (complete)
        return remap.getSoleResult();
    if (remap.soleTransactionKept())
        return refuseKeptSoleTransaction(*channel);
    remap.moveAnyEndPointObserverTo(request, entryOffset);
    // An output with nothing behind it ends the access at the abort slave.
    Bus& next = reachesNothing<A>(*bus) ? abortBus() : *bus;

    if (remap.intermediary) {
        auto* handler =
            new ChannelHandler<A>(this, remap.intermediary->getHandlerRegistry(), next, channel, remap);
        Tx_Result result;
        if (!channel->remapRange.masterEmpty()) {
            channel->setFinalEndPoint(handler);
            result = channel->send(request, true);
        } else {
            result = ChannelTransformation<A>::send_with_specified_endpoint(request, handler);
        }
        handler->finishedCreating();
        handler->dereference();
        return result;
    }
    return next.doAccess(request);
}

}  // namespace pv
