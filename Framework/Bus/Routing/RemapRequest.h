#pragma once

// The conversation between a bus mapper and its controller: the remap request with the
// operations a controller may call on it, the transaction intermediaries a controller may
// name, the registries in which channel handlers keep their slots, and the context an
// intermediary receives with each access.

#include <cstdint>
#include <vector>

#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Routing/RemapDecisionGroup.h"
#include "Framework/Bus/Transactions/SmallVectors.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TransactionAttributes.h"

namespace pv {

// The part of a remap request that a channel handler's context copies.
struct RemapRequestAttributes
{
    TransactionAttributes incomingAttributes;  // the channel's attributes on arrival
    uint64_t address = 0;                      // at the mapper's input
    uint32_t inputPort = 0;
    bool isRead = true;
    uint64_t reservedWord = 0;                 // controllers that name an intermediary set 0
    uint64_t remappedPageBase = 0;             // the 4 KiB page the access goes to
    bool mapToIoCoherent = false;              // choose the ACE request transform
    bool mapMakeInvalidToCleanInvalid = false;
    // The access keeps its address and the channel its windows; a handler's context with
    // it set must not be kept.
    bool passThrough = false;
    // When false the mapper clears the channel's otherDirectionPrefetch.
    bool keepOtherDirectionPrefetch = false;
};

class RemapTransactionIntermediary;

class RemapRequest : public RemapRequestAttributes
{
public:
    struct EndPointObserverEntry
    {
        // An EndPointObserver<AccessRead> for a read request, <AccessWrite> for a write.
        void* observer = nullptr;
        EndPointObserverToken token = 0;
    };

    virtual ~RemapRequest() = default;
    // Captures the access without sending it beyond the mapper; the controller serves it
    // and must hand the result back before its remap returns.
    virtual Transaction* getSoleTransactionNoForward() = 0;
    // The decision is then not remembered.
    virtual void returnSoleTransactionResult(const Tx_Result& result) = 0;

    ReadTransaction* getSoleTransactionNoForwardAsRead()
    {
        return static_cast<ReadTransaction*>(getSoleTransactionNoForward());
    }
    WriteTransaction* getSoleTransactionNoForwardAsWrite()
    {
        return static_cast<WriteTransaction*>(getSoleTransactionNoForward());
    }

    // Pushes an observer into the route; ignored when A is not the request's direction.
    template <typename A>
    void pushEndPointObserver(EndPointObserver<A>* observer, unsigned long token)
    {
        if (isReadDirection<A>() == isRead)
            endPointObservers.push_back(EndPointObserverEntry{observer, token});
    }

    // Appends the pushed observers, in push order, to the channel's handler list (in
    // place of the initial handler), each with the given address offset, and forgets them.
    template <typename A>
    void moveAnyEndPointObserverTo(DownstreamRequest<A>* request, unsigned long offset)
    {
        if (endPointObservers.empty() || isReadDirection<A>() != isRead)
            return;
        Channel<A>* channel = request->channel;
        if (channel->endpointState == Channel<A>::ENDPOINT_INITIAL)
            channel->clearHandlers();
        for (size_t i = 0; i < endPointObservers.size(); ++i) {
            const EndPointObserverEntry& entry = endPointObservers[i];
            channel->appendHandler(static_cast<EndPointObserver<A>*>(entry.observer), entry.token, offset);
        }
        endPointObservers.clear();
    }

    TransactionAttributes* attributes = nullptr;  // the channel's own; changes hold beyond the mapper
    bool prefetchOnly = false;                    // no data beats
    bool forgetDecision = false;                  // tear the incoming channel down first
    bool passThroughPermitted = true;
    std::vector<PendingRemapDecisionGroup> pendingDecisions;
    RemapTransactionIntermediary* intermediary = nullptr;
    fab::VectorSBO<EndPointObserverEntry, 3> endPointObservers;
};

class ChannelHandlerBase;

// The context an intermediary receives with each access.
class RemapContextTransactionGenerator : public RemapRequestAttributes
{
public:
    virtual Tx_Result makeDownstreamAccess(unsigned long address, Payload* payload, bool allowDirectMemory) const = 0;
    virtual void reference() const = 0;
    virtual void dereference() const = 0;
    virtual ~RemapContextTransactionGenerator() = default;

    // Copied from the attributes the remap request designates for the onward access.
    TransactionAttributes attributes;
};

// The part of a channel handler that its registries see. A handler is entered in the
// registry of the component that created it and, while it routes through one, in that of
// the transaction intermediary its decision named.
class ChannelHandlerBase
{
public:
    // A registry of handlers in which each keeps its slot index while registered. A slot
    // holds a handler (bit 0 clear) or, when free, a link of the free list (bit 0 set).
    class Observer
    {
    public:
        Observer() = default;
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;
        // Tells nobody.
        virtual ~Observer() = default;
        virtual void notifyBusDeadlock(bool, bool, bool) {}

        // The slot index the handler keeps.
        uint64_t enter(ChannelHandlerBase* handler);
        void remove(uint64_t index);

        // Broadcasts to every registered handler; handlers entered during the walk are
        // reached, removed ones skipped.
        void handleBusMapChanged(unsigned long base, unsigned long size);
        void handleResetBusInterfaces();
        void intermediaryDetached();
        // For a registry that ends while handlers are still registered: each is told and
        // leaves it, so that none reaches the registry (or its owner) again.
        void releaseHandlers();

        uint64_t getSlotCount() const { return slots_.size(); }
        uint64_t getFreeCount() const { return freeCount_; }
        ChannelHandlerBase* getHandler(uint64_t index) const;

    private:
        template <typename Each>
        void broadcast(Each each);

        fab::VectorSBO<uint64_t, 4> slots_;
        int64_t freeHead_ = -1;  // 2 * index + 1 of the slot freed last, -1 for none
        uint64_t freeCount_ = 0;
    };

    // Enters the handler in both registries; `secondary` may be null.
    ChannelHandlerBase(Observer* primary, Observer* secondary);
    // Leaves the registries.
    virtual ~ChannelHandlerBase();
    ChannelHandlerBase(const ChannelHandlerBase&) = delete;
    ChannelHandlerBase& operator=(const ChannelHandlerBase&) = delete;

    virtual void intermediaryDetached() = 0;
    virtual void handleBusMapChanged(unsigned long base, unsigned long size) = 0;
    virtual void handleResetBusInterfaces() = 0;
    // The primary registry is going away; the handler forgets it.
    virtual void primaryObserverDestroyed() { primaryObserver = nullptr; }

    // Removes the handler from the secondary registry, then from the primary one.
    void sendChannelHandlerDestroyed();
    // Removes the handler from the intermediary's registry only.
    void leaveSecondaryObserver();

    Observer* primaryObserver;
    uint64_t primaryIndex = 0;
    Observer* secondaryObserver;
    uint64_t secondaryIndex = 0;
};

// Base of the objects a controller names as intermediary. The channel handlers that route
// through it are registered in its private registry.
class RemapTransactionIntermediary
{
public:
    RemapTransactionIntermediary();
    // Detaches every registered handler first.
    virtual ~RemapTransactionIntermediary();
    RemapTransactionIntermediary(const RemapTransactionIntermediary&) = delete;
    RemapTransactionIntermediary& operator=(const RemapTransactionIntermediary&) = delete;

    virtual Tx_Result handleReadAccess(unsigned long address, Payload* payload,
                                       const RemapContextTransactionGenerator* context) = 0;
    virtual Tx_Result handleWriteAccess(unsigned long address, Payload* payload,
                                        const RemapContextTransactionGenerator* context) = 0;
    virtual void decisionForgotten(const RemapContextTransactionGenerator*) {}

    // Tells every registered handler that its decisions are no longer valid; each leaves
    // the registry and tears its route down.
    void detach();
    ChannelHandlerBase::Observer* getHandlerRegistry();

    class private_state_t;

private:
    private_state_t* state_;
};

}  // namespace pv
