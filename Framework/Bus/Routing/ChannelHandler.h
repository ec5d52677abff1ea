#pragma once

// The hop that a bus mapper puts at the end of a channel when its controller names a
// transaction intermediary: every later access on that (upstream) channel reaches the
// intermediary, which makes the onward access through the handler over a downstream
// channel of the handler's own. The handler keeps that downstream channel while it stays
// valid, so the route beyond the intermediary is cached too, and narrows the upstream
// channel to what the cached route covers (or to the page of the access).
//
// Lifetime: counted by hand. The creator holds one reference until creation ends, the
// registration with the upstream channel the other until that channel reports itself
// destroyed and empty; send and the onward access hold one while they run, and an
// intermediary that keeps its context holds one through reference()/dereference().
//
// Everything runs on the simulation thread; calls out (to the intermediary, the next bus,
// observers) may come back into the handler, which is why the onward access compares
// generation and reset counters afterwards instead of trusting what it saw before.

#include <cstdint>

#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Bus/Transactions/SmallVectors.h"

namespace pv {

template <typename A>
class ChannelHandler : public Channel<A>::Handler,
                       public Channel<A>::Observer,
                       public Channel<A>::DestroyedAndEmptyObserver,
                       public BusMasterObserver,
                       public RemapContextTransactionGenerator,
                       public ChannelHandlerBase
{
public:
    // The first handler of every downstream channel: it puts the access on the bus that
    // the remap decision selected.
    class forward_downstream_handler_t : public Channel<A>::Handler
    {
    public:
        explicit forward_downstream_handler_t(Bus& bus) : bus_(bus) {}
        Tx_Result send(DownstreamRequest<A>* request) override { return bus_.doAccess(request); }

    private:
        Bus& bus_;
    };

    enum CreationState : uint32_t
    {
        Creating = 0,
        ForgottenWhileCreating = 1,
        Created = 2
    };

    // `primary` is the creator's registry, `secondary` the intermediary's; both and the
    // upstream channel must be given. Enters both registries and watches the upstream
    // channel until it is destroyed and empty.
    ChannelHandler(ChannelHandlerBase::Observer* primary, ChannelHandlerBase::Observer* secondary, Bus& bus,
                   Channel<A>* upstream, const RemapRequest& request);

    // Channel entry: every access that reaches the end of the upstream channel.
    Tx_Result send(DownstreamRequest<A>* request) override;

    // RemapContextTransactionGenerator: the onward access. Without allowDirectMemory no
    // direct pointer reaches the caller.
    Tx_Result makeDownstreamAccess(unsigned long address, Payload* payload, bool allowDirectMemory) const override;
    // Keeping the context forbidden by its passThrough flag makes every later onward
    // access fail with ABORT.
    void reference() const override;
    void dereference() const override;

    // Called once by the creator after the first access: narrows the upstream channel.
    void finishedCreating();

    // Channel observers.
    void notifyChannelDestroyed(Channel<A>* channel) override;
    void notifyChannelDestroyedAndEmpty(Channel<A>* channel) override;
    void invalidateDirectMemPtr(fab::range_t<unsigned long> range) override;
    void busDeadlock(bool masterReset, bool interconnectReset, bool slaveReset) override;

    // Registry broadcasts.
    void intermediaryDetached() override;
    void handleBusMapChanged(unsigned long base, unsigned long size) override;
    void handleResetBusInterfaces() override;
    void primaryObserverDestroyed() override;

    // True when the channel was destroyed while an access on it was in flight; it is then
    // forgotten.
    bool consumeWasDestroyedWhilstInflight(Channel<A>* channel) const;

    // State, for the creator and for tests.
    CreationState getCreationState() const { return creationState_; }
    Channel<A>* getUpstreamChannel() const { return upstreamChannel_; }
    Channel<A>* getDownstreamChannel() const { return downstreamChannel_; }
    fab::range_t<uint64_t> getCoveredWindow() const { return fab::range_t<uint64_t>(coveredLow_, coveredHigh_); }
    RemapTransactionIntermediary* getIntermediary() const { return intermediary_; }
    uint32_t getReferenceCount() const { return refCount_; }
    uint32_t getBusMapGeneration() const { return busMapGeneration_; }
    uint32_t getResetGeneration() const { return resetGeneration_; }

private:
    ~ChannelHandler() override;

    Tx_Result downstreamAccess(uint64_t address, Payload& payload, bool allowDirectMemory);
    // After an onward access over `channel`: keep it as the cached route or drop it.
    void settleDownstream(Channel<A>* channel, bool wasCached, uint32_t busMapBefore, uint32_t resetBefore,
                          Payload& payload);
    void dropDownstream(Channel<A>* channel, Payload& payload);
    void hold() const { ++refCount_; }
    // The upstream channel ends here; the next access there asks the mapper again.
    void tearUpstreamDown();

    forward_downstream_handler_t forwarder_;
    Channel<A>* upstreamChannel_;
    Channel<A>* downstreamChannel_ = nullptr;
    uint64_t coveredLow_ = 1;
    uint64_t coveredHigh_ = 0;
    RemapTransactionIntermediary* intermediary_;
    CreationState creationState_ = Creating;
    uint32_t busMapGeneration_ = 0;
    uint32_t resetGeneration_ = 0;
    mutable fab::VectorSBO<Channel<A>*, 4> destroyedWhilstInflight_;
    mutable bool abortAccesses_ = false;
    mutable uint32_t refCount_ = 2;
};

extern template class ChannelHandler<AccessRead>;
extern template class ChannelHandler<AccessWrite>;

}  // namespace pv
