#include "Framework/Bus/Routing/ChannelHandler.h"

#include "Framework/Bus/Transactions/BusPage.h"

namespace pv {

namespace {

// The 4 KiB window from `base`, empty when it would pass the top of the address space.
fab::range_t<uint64_t> pageFrom(uint64_t base)
{
    if (base > ~uint64_t(0) - BUS_PAGE_OFFSET_MASK)
        return fab::range_t<uint64_t>();
    return fab::range_t<uint64_t>(base, base + BUS_PAGE_OFFSET_MASK);
}

// [base, base + size - 1], empty for size 0 and for a range that wraps past the top.
fab::range_t<uint64_t> changedWindow(uint64_t base, uint64_t size)
{
    if (size == 0 || size - 1 > ~base)
        return fab::range_t<uint64_t>();
    return fab::range_t<uint64_t>(base, base + size - 1);
}

void withdrawGrantRequest(Payload& payload)
{
    payload.prefetchReadPtr = nullptr;
    payload.prefetchWritePtr = nullptr;
    payload.prefetchWanted = false;
    payload.companionRequest = false;
    payload.setPrefetchRange(fab::range_t<uint64_t>());
}

struct ResetCounts
{
    uint16_t master, interconnect, slave;

    template <typename A>
    static ResetCounts of(const Channel<A>& channel)
    {
        return {channel.masterResetCount, channel.interconnectResetCount, channel.slaveResetCount};
    }
};

template <typename A>
Tx_Result handOnward(RemapTransactionIntermediary& intermediary, uint64_t address, Payload* payload,
                     const RemapContextTransactionGenerator* context);

template <>
Tx_Result handOnward<AccessRead>(RemapTransactionIntermediary& intermediary, uint64_t address, Payload* payload,
                                 const RemapContextTransactionGenerator* context)
{
    return intermediary.handleReadAccess(address, payload, context);
}

template <>
Tx_Result handOnward<AccessWrite>(RemapTransactionIntermediary& intermediary, uint64_t address, Payload* payload,
                                  const RemapContextTransactionGenerator* context)
{
    return intermediary.handleWriteAccess(address, payload, context);
}

}  // namespace

template <typename A>
ChannelHandler<A>::ChannelHandler(ChannelHandlerBase::Observer* primary, ChannelHandlerBase::Observer* secondary,
                                  Bus& bus, Channel<A>* upstream, const RemapRequest& request)
    : ChannelHandlerBase(primary, secondary),
      forwarder_(bus),
      upstreamChannel_(upstream),
      intermediary_(request.intermediary)
{
    static_cast<RemapRequestAttributes&>(*this) = request;
    attributes = *request.attributes;
    // Should this fail for want of memory, the base's destructor takes the handler out of
    // both registries before the failure propagates.
    upstream->addDestroyedAndEmptyObserver(this);
}

template <typename A>
ChannelHandler<A>::~ChannelHandler()
{
    if (Channel<A>* upstream = upstreamChannel_) {
        upstream->destroyAndNotifyAllObserversExcept(this);
        // Still listed when accesses were in flight there: nobody may call us later.
        if (upstreamChannel_)
            upstream->removeDestroyedAndEmptyObserver(this);
    }
    if (Channel<A>* downstream = downstreamChannel_) {
        downstreamChannel_ = nullptr;
        downstream->removeBusMasterObserver(this);
        downstream->destroyAndNotifyAllObserversExcept(this);
        downstream->dereference();
    }
}

template <typename A>
Tx_Result ChannelHandler<A>::send(DownstreamRequest<A>* request)
{
    hold();
    const Tx_Result result = intermediary_
                                 ? handOnward<A>(*intermediary_, request->address, request->payload, this)
                                 : downstreamAccess(request->address, *request->payload, false);
    dereference();
    return result;
}

template <typename A>
Tx_Result ChannelHandler<A>::makeDownstreamAccess(unsigned long address, Payload* payload,
                                                  bool allowDirectMemory) const
{
    return const_cast<ChannelHandler*>(this)->downstreamAccess(address, *payload, allowDirectMemory);
}

template <typename A>
Tx_Result ChannelHandler<A>::downstreamAccess(uint64_t address, Payload& payload, bool allowDirectMemory)
{
    if (abortAccesses_)
        return Tx_Result::ABORT;
    if (!allowDirectMemory)
        withdrawGrantRequest(payload);

    Channel<A>* const cachedAtStart = downstreamChannel_;
    Channel<A>* channel = cachedAtStart;
    if (channel) {
        channel->reference();  // the local reference
    } else {
        // Two references: the local one and the one that becomes the cached route.
        channel = Channel<A>::create(&forwarder_, attributes);
        channel->addObserver(this);
    }
    const uint32_t busMapBefore = busMapGeneration_;
    const uint32_t resetBefore = resetGeneration_;
    hold();

    const remap_range_t<unsigned long>& range = channel->remapRange;
    DownstreamRequest<A> onward(address - range.masterLow + range.targetLow, &payload, channel);
    // The channel's own send: ACE map, in-flight count, reset check with the deadlock
    // report, and the grant carried back into this handler's addresses.
    const Tx_Result result = channel->send(&onward, false);

    settleDownstream(channel, channel == cachedAtStart, busMapBefore, resetBefore, payload);
    if (!allowDirectMemory)
        payload.clearAllPrefetch();
    channel->dereference();
    dereference();
    return result;
}

template <typename A>
void ChannelHandler<A>::settleDownstream(Channel<A>* channel, bool wasCached, uint32_t busMapBefore,
                                         uint32_t resetBefore, Payload& payload)
{
    if (channel == downstreamChannel_)
        return;
    if (wasCached) {
        // Dropped while the access travelled.
        consumeWasDestroyedWhilstInflight(channel);
        dropDownstream(channel, payload);
        return;
    }
    const bool resetMeanwhile = resetGeneration_ != resetBefore;
    if (resetMeanwhile)
        ++channel->masterResetCount;
    const bool destroyed = consumeWasDestroyedWhilstInflight(channel);
    const bool keep = !destroyed && !downstreamChannel_ && channel->endpointState != Channel<A>::ENDPOINT_NONE &&
                      busMapGeneration_ == busMapBefore && !resetMeanwhile;
    if (!keep) {
        channel->dereference();  // the creation reference; the local one still holds it
        dropDownstream(channel, payload);
        return;
    }
    downstreamChannel_ = channel;
    channel->addBusMasterObserver(this);
    const fab::range_t<uint64_t> covered = getCoveredWindow();
    const fab::range_t<uint64_t> kept = channel->remapRange.masterWindow();
    if (upstreamChannel_ && !covered.empty() && covered.intersect(kept) != covered)
        upstreamChannel_->destroyAndNotifyAllObserversExcept(nullptr);
}

template <typename A>
void ChannelHandler<A>::dropDownstream(Channel<A>* channel, Payload& payload)
{
    channel->removeBusMasterObserver(this);
    channel->destroyAndNotifyAllObserversExcept(this);
    payload.clearAllPrefetch();
}

template <typename A>
void ChannelHandler<A>::reference() const
{
    hold();
    if (passThrough)
        abortAccesses_ = true;
}

template <typename A>
void ChannelHandler<A>::dereference() const
{
    if (--refCount_ == 0)
        delete this;
}

template <typename A>
void ChannelHandler<A>::finishedCreating()
{
    if (creationState_ == ForgottenWhileCreating && intermediary_)
        intermediary_->decisionForgotten(this);
    creationState_ = Created;
    if (!upstreamChannel_)
        return;
    fab::range_t<uint64_t> covered;
    if (downstreamChannel_ && downstreamChannel_->endpointState != Channel<A>::ENDPOINT_NONE)
        covered = downstreamChannel_->remapRange.masterWindow();
    else
        covered = pageFrom(remappedPageBase);
    coveredLow_ = covered.low;
    coveredHigh_ = covered.high;
    upstreamChannel_->remap(remap_range_t<unsigned long>::identity(covered));
}

template <typename A>
void ChannelHandler<A>::notifyChannelDestroyedAndEmpty(Channel<A>*)
{
    if (creationState_ != Created)
        creationState_ = ForgottenWhileCreating;
    else if (intermediary_)
        intermediary_->decisionForgotten(this);
    upstreamChannel_ = nullptr;
    // During destruction the count is already 0: the registration's reference is gone.
    if (refCount_ != 0)
        dereference();
}

template <typename A>
void ChannelHandler<A>::notifyChannelDestroyed(Channel<A>* channel)
{
    if (channel == downstreamChannel_) {
        downstreamChannel_ = nullptr;
        channel->removeBusMasterObserver(this);
        channel->dereference();
        return;
    }
    destroyedWhilstInflight_.push_back(channel);
}

template <typename A>
bool ChannelHandler<A>::consumeWasDestroyedWhilstInflight(Channel<A>* channel) const
{
    for (size_t i = 0; i < destroyedWhilstInflight_.size(); ++i) {
        if (destroyedWhilstInflight_[i] != channel)
            continue;
        destroyedWhilstInflight_[i] = destroyedWhilstInflight_.back();
        destroyedWhilstInflight_.pop_back();
        return true;
    }
    return false;
}

template <typename A>
void ChannelHandler<A>::invalidateDirectMemPtr(fab::range_t<unsigned long> range)
{
    // The channel clips the range to its target window, moves it to its masters and
    // clears its grant mark when the whole window (or the whole space) went.
    if (upstreamChannel_)
        upstreamChannel_->invalidateDirectMemPtr(range);
}

template <typename A>
void ChannelHandler<A>::busDeadlock(bool masterReset, bool interconnectReset, bool slaveReset)
{
    if (secondaryObserver)
        secondaryObserver->notifyBusDeadlock(masterReset, interconnectReset, slaveReset);
    if (primaryObserver)
        primaryObserver->notifyBusDeadlock(masterReset, interconnectReset, slaveReset);
}

template <typename A>
void ChannelHandler<A>::handleResetBusInterfaces()
{
    if (upstreamChannel_)
        ++upstreamChannel_->slaveResetCount;
    if (downstreamChannel_)
        ++downstreamChannel_->masterResetCount;
    ++resetGeneration_;
}

template <typename A>
void ChannelHandler<A>::handleBusMapChanged(unsigned long base, unsigned long size)
{
    ++busMapGeneration_;
    if (!downstreamChannel_)
        return;
    const fab::range_t<uint64_t> changed = changedWindow(base, size);
    if (!changed.intersect(downstreamChannel_->remapRange.masterWindow()).empty())
        downstreamChannel_->destroyAndNotifyAllObserversExcept(nullptr);
}

template <typename A>
void ChannelHandler<A>::tearUpstreamDown()
{
    if (upstreamChannel_)
        upstreamChannel_->destroyAndNotifyAllObserversExcept(nullptr);
}

template <typename A>
void ChannelHandler<A>::intermediaryDetached()
{
    if (refCount_ == 0)
        return;
    hold();
    intermediary_ = nullptr;
    leaveSecondaryObserver();
    tearUpstreamDown();
    dereference();
}

template <typename A>
void ChannelHandler<A>::primaryObserverDestroyed()
{
    // The registry's owner is going: its output bus, which the downstream route starts
    // at, goes with it. The handler drops both routes and refuses every later access.
    primaryObserver = nullptr;
    if (refCount_ == 0)
        return;
    hold();
    abortAccesses_ = true;
    if (Channel<A>* downstream = downstreamChannel_) {
        downstream->destroyAndNotifyAllObserversExcept(nullptr);
    }
    tearUpstreamDown();
    dereference();
}

template class ChannelHandler<AccessRead>;
template class ChannelHandler<AccessWrite>;

}  // namespace pv
