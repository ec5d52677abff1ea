#pragma once

// A channel is the cached route of one access direction and one attribute set over a
// window of addresses: how addresses translate on the way down, which handler receives
// the next access, who is told when the route changes or goes, and three reset
// generations through which an access notices a reset that happened while it travelled.
// Channels are shared by the components of their route and counted by hand: a channel
// frees itself when it has neither references nor accesses in flight.

#include <cstdint>

#include "Framework/Bus/Transactions/AccessDirection.h"
#include "Framework/Bus/Transactions/AddressRange.h"
#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Bus/Transactions/RemapRange.h"
#include "Framework/Bus/Transactions/SmallVectors.h"
#include "Framework/Bus/Transactions/TransactionAttributes.h"
#include "Framework/Bus/Transactions/TxResult.h"

namespace pv {

template <typename A>
class Channel;

using EndPointObserverToken = unsigned long;

// The master side of channels; hops implement it too, so that reports climb the route.
class BusMasterObserver
{
public:
    // Every direct pointer the observer obtained inside the range is no longer valid.
    virtual void invalidateDirectMemPtr(fab::range_t<unsigned long> range) = 0;
    virtual void busDeadlock(bool masterReset, bool interconnectReset, bool slaveReset) = 0;
    virtual ~BusMasterObserver() = default;
};

// What travels hop by hop along a channel.
template <typename A>
struct DownstreamRequest
{
    uint64_t address = 0;  // in the channel's target window
    Payload* payload = nullptr;
    Channel<A>* channel = nullptr;
    uint32_t handlerIndex = 0;  // the next entry of the channel's handler list to call

    DownstreamRequest() = default;
    DownstreamRequest(uint64_t address, Payload* payload, Channel<A>* channel)
        : address(address), payload(payload), channel(channel)
    {
    }

    // Hands the request to the next handler of the channel; DECODEABORT when the route
    // has no further handler.
    Tx_Result forward();
    // The address as the handler now running sees it: moved into the master window, plus
    // the offset recorded with that handler.
    uint64_t getHopAddress() const;
};

template <typename A>
class Channel
{
public:
    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual Tx_Result send(DownstreamRequest<A>* request) = 0;
    };

    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void notifyChannelDestroyed(Channel* channel) = 0;
        // Told of each remap, with the range as it was.
        virtual void notifyChannelRemapped(Channel*, const remap_range_t<unsigned long>&) {}
    };

    // Told once the channel is destroyed and no access is in flight through it.
    class DestroyedAndEmptyObserver
    {
    public:
        virtual ~DestroyedAndEmptyObserver() = default;
        virtual void notifyChannelDestroyedAndEmpty(Channel* channel) = 0;
    };

    struct handler_and_token_t
    {
        Handler* handler = nullptr;
        EndPointObserverToken token = 0;
        uint64_t offset = 0;  // added to the address this handler sees
    };

    enum EndpointState : uint32_t
    {
        ENDPOINT_NONE = 0,     // no handler: reset or torn down
        ENDPOINT_INITIAL = 1,  // only the handler the channel was made with
        ENDPOINT_FINAL = 2     // the route ends at a final end point
    };

    // A channel over the whole address space with `initialHandler` (none when null) as its
    // only handler. It starts with two references; its creator drops one once it has set
    // the channel up.
    static Channel* create(Handler* initialHandler, const TransactionAttributes& attributes);

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Sends an access through the route; the caller holds a reference throughout. A reset
    // during the call gives RESET_OCCURRED. Unless nested, a grant in the payload is
    // carried back into the master's addresses.
    Tx_Result send(DownstreamRequest<A>* request, bool nested);
    // A master's access at an address of the master window, sent not nested while the
    // channel holds a reference for it. The caller has made sure the route has a handler.
    Tx_Result sendFromMaster(uint64_t address, Payload& payload);
    // The same with `serve(request)` in place of the front handler's send, for a master that
    // knows what its front handler does with the access. The channel must have no ACE
    // operation map.
    template <typename Serve>
    Tx_Result sendFromMasterTo(uint64_t address, Payload& payload, Serve serve);
    // The way back of a master's access at an address of the master window that the
    // final end point, the front handler, served in place without a call: as
    // sendFromMaster finishes, where nothing ran that could reset or change the route.
    void finishServedInPlace(Payload& payload) { carryGrantBack(payload); }
    // An address of the master window as the route's handlers see it.
    uint64_t toTarget(uint64_t address) const { return address - remapRange.masterLow + remapRange.targetLow; }
    // Narrows and re-targets the route: the first two values of `window` are the
    // addresses to keep, the third where the first of them moves to. Nothing happens once
    // the master window is empty.
    void remap(const remap_range_t<unsigned long>& window);

    void reference() { counts_ += 1; }
    // Drops a reference; true when that destroyed the channel.
    bool dereference();
    uint32_t getReferenceCount() const { return uint32_t(counts_); }
    uint32_t getInFlightCount() const { return uint32_t(counts_ >> 32); }
    bool isInFlight() const { return getInFlightCount() != 0; }

    // Tells the bus master observers of a suspected deadlock.
    void busDeadlock(bool masterReset, bool interconnectReset, bool slaveReset);
    // Passes a revocation of direct access over target addresses on to the masters.
    void invalidateDirectMemPtr(const fab::range_t<unsigned long>& range);

    // Installs the handler at the end of the route, in place of the initial handler or of
    // an earlier final end point; the end-point observers before it are told.
    void setFinalEndPoint(Handler* handler);
    // Tells every observer but the excepted ones that the channel is gone, last registered
    // first, each taken off the list before it is told; the destroyed-and-empty observers
    // only when no access is in flight.
    void send_destroy_notification_to_all_observers_except(Observer* except, DestroyedAndEmptyObserver* exceptEmpty);
    // Tears the route down: tells every observer but `except` (which is removed untold),
    // empties the handler list and both windows, and drops the channel when nothing else
    // holds it.
    void destroyAndNotifyAllObserversExcept(Observer* except);
    bool isTornDown() const { return remapRange.masterEmpty(); }

    // Handler list.
    size_t getHandlerCount() const { return handlers_.size(); }
    const handler_and_token_t& getHandler(size_t i) const { return handlers_[i]; }
    void appendHandler(Handler* handler, EndPointObserverToken token, uint64_t offset);
    void clearHandlers();

    // Observer lists.
    void addObserver(Observer* observer) { observers_.push_back(observer); }
    bool removeObserver(Observer* observer) { return observers_.remove_if_found_assert_unique(observer); }
    bool hasObserver(const Observer* observer) const { return observers_.contains(observer); }
    size_t getObserverCount() const { return observers_.size(); }
    void addDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* observer) { emptyObservers_.push_back(observer); }
    bool removeDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* observer)
    {
        return emptyObservers_.remove_if_found_assert_unique(observer);
    }
    bool hasDestroyedAndEmptyObserver(const DestroyedAndEmptyObserver* observer) const
    {
        return emptyObservers_.contains(observer);
    }
    void addBusMasterObserver(BusMasterObserver* observer) { busMasterObservers_.push_back(observer); }
    // Every occurrence.
    void removeBusMasterObserver(BusMasterObserver* observer) { busMasterObservers_.remove(observer); }
    size_t getBusMasterObserverCount() const { return busMasterObservers_.size(); }

    // Entry i serves ACE operation i: low six bits the operation to use, top two bits the
    // mask for the payload's route bits; null for none.
    const uint8_t* getAceOperationMap() const { return aceOperationMap_; }
    void setAceOperationMap(const uint8_t* map)
    {
        aceOperationMap_ = map;
        routeChanged();
    }
    // Kept by the final end point for its own use (a memory page: the ACE operations it
    // serves with no further tests); cleared whenever the final end point changes.
    uint32_t getEndPointOperations() const { return endPointOperations_; }
    void setEndPointOperations(uint32_t operations)
    {
        endPointOperations_ = operations;
        routeChanged();
    }
    // Moves whenever the route's translation, handlers, end-point state, operation map or
    // end-point operations change, so that a master may keep what it concluded from them
    // for as long as the generation stays.
    uint32_t getRouteGeneration() const { return routeGeneration_; }

    // Route state that the hops, end points and masters of the route read; it changes
    // only through the member functions, which move the route generation.
    remap_range_t<unsigned long> remapRange = remap_range_t<unsigned long>::wholeSpace();
    uint32_t endpointState = ENDPOINT_NONE;
    TransactionAttributes attributes;
    // Raised by a master's reset, a remap decision group, and a slave's reset.
    uint16_t masterResetCount = 0;
    uint16_t interconnectResetCount = 0;
    uint16_t slaveResetCount = 0;
    uint16_t spareResetCount = 0;
    bool dmiGranted = false;              // a direct pointer went out through the channel
    bool otherDirectionPrefetch = true;   // a grant of the other direction may pass

private:
    Channel(Handler* initialHandler, const TransactionAttributes& attributes);
    ~Channel();

    template <typename>
    friend struct ChannelTransformation;

    Tx_Result sendWithSpecifiedEndpoint(DownstreamRequest<A>* request, Handler* endPoint);
    static constexpr uint64_t ONE_IN_FLIGHT = uint64_t(1) << 32;
    // Sends to a route with handlers once the caller has added `held` to the counts: the
    // access in flight, and for a master's access the reference that keeps the channel.
    // `held` is taken off again in one step when the access is done with the channel, so
    // the counts see one update before and one after the call. `serve` sends to the front
    // handler.
    template <typename Serve>
    Tx_Result sendCounted(DownstreamRequest<A>* request, bool nested, uint64_t held, Serve serve);
    // The front handler's send, with the operation the map gives.
    Tx_Result sendToFront(DownstreamRequest<A>* request)
    {
        // Without an operation map the operation and route bits pass unchanged; every hop
        // that changes the operation puts it back.
        return aceOperationMap_ ? sendTranslated(request) : handlers_[0].handler->send(request);
    }
    // The three reset generations and the spare one as one word, to compare before and
    // after an access.
    uint64_t resetGenerations() const
    {
        return uint64_t(masterResetCount) | uint64_t(interconnectResetCount) << 16 |
               uint64_t(slaveResetCount) << 32 | uint64_t(spareResetCount) << 48;
    }
    struct TranslatedOperation
    {
        ACE::ace_operation_t operation;
        uint32_t routeMask;
    };
    // The operation and route-bit mask the ACE operation map gives; operations past the
    // map pass unchanged with every route bit.
    TranslatedOperation translate(ACE::ace_operation_t requested) const
    {
        if (!aceOperationMap_ || requested >= ACE::ACE_OPERATION_COUNT)
            return {requested, 3};
        const uint8_t entry = aceOperationMap_[requested];
        return {ACE::ace_operation_t(entry & 0x3Fu), uint32_t(entry >> 6)};
    }
    // Sends to the front handler with the operation the map gives, and puts the
    // requested one back. Out of line, so that the common send keeps few registers.
    __attribute__((noinline)) Tx_Result sendTranslated(DownstreamRequest<A>* request);
    // What an access that saw the generations change from `before` reports.
    Tx_Result resetDuringAccess(uint64_t before);
    void carryGrantBack(Payload& payload);
    // Drops a grant that was not asked for; false when one was.
    static bool dropUnwantedGrant(Payload& payload);
    void notifyObserversRemapped(const remap_range_t<unsigned long>& oldRange);
    void freeIfUnused();

    void routeChanged() { ++routeGeneration_; }

    const uint8_t* aceOperationMap_ = nullptr;
    uint32_t endPointOperations_ = 0;
    uint32_t routeGeneration_ = 0;
    uint64_t counts_ = 2;  // references in the low half, accesses in flight in the high half
    fab::VectorSBO<handler_and_token_t, 3> handlers_;
    fab::VectorOfPtrs<Observer, 8> observers_;
    fab::VectorOfPtrs<DestroyedAndEmptyObserver, 1> emptyObservers_;
    fab::VectorOfPtrs<BusMasterObserver, 2> busMasterObservers_;
};

// A handler that stands in the route before the final end point: it receives every access
// once the route is complete and passes it on itself.
template <typename A>
class EndPointObserver : public Channel<A>::Handler
{
public:
    // Called once when the channel receives its final end point.
    virtual void addedToChannel(Channel<A>*, EndPointObserverToken) {}
};

template <typename A>
struct ChannelTransformation
{
    // Sends the access to the route with `endPoint` installed as its final end point. A
    // grant of the access's direction is withdrawn when the payload's metadata record
    // disagrees with it.
    template <typename EndPoint>
    static Tx_Result send_with_specified_endpoint(DownstreamRequest<A>* request, EndPoint* endPoint)
    {
        return request->channel->sendWithSpecifiedEndpoint(request, endPoint);
    }
};

// Inline, as every access along a stored channel runs through them.

template <typename A>
inline void Channel<A>::freeIfUnused()
{
    if (counts_ == 0)
        delete this;
}

template <typename A>
inline bool Channel<A>::dropUnwantedGrant(Payload& payload)
{
    if (payload.hasWantedPrefetchRange())
        return false;
    payload.dropGrant();
    return true;
}

template <typename A>
inline __attribute__((always_inline)) void Channel<A>::carryGrantBack(Payload& payload)
{
    if (dropUnwantedGrant(payload))
        return;
    if (endpointState == ENDPOINT_NONE)
        payload.clearAllPrefetch();
    else if (!otherDirectionPrefetch)
        payload.clearPrefetch<typename OppositeDirection<A>::type>();
    payload.unmapPrefetchAddressRange(remapRange);
    if ((payload.prefetchReadPtr || payload.prefetchWritePtr) && payload.hasWantedPrefetchRange())
        dmiGranted = true;
}

template <typename A>
template <typename Serve>
inline Tx_Result Channel<A>::sendCounted(DownstreamRequest<A>* request, bool nested, uint64_t held, Serve serve)
{
    Payload& payload = *request->payload;
    const uint64_t before = resetGenerations();
    request->handlerIndex = 1;
    Tx_Result result = serve(request);

    if (resetGenerations() != before) {
        // No longer in flight while the reset is reported, but still held.
        counts_ -= ONE_IN_FLIGHT;
        result = resetDuringAccess(before);
        // A grant nobody asked for is dropped on this way back too.
        if (!nested)
            dropUnwantedGrant(payload);
        counts_ -= held - ONE_IN_FLIGHT;
        return result;
    }
    if (!nested)
        carryGrantBack(payload);
    counts_ -= held;
    return result;
}

template <typename A>
inline Tx_Result Channel<A>::send(DownstreamRequest<A>* request, bool nested)
{
    Tx_Result result = Tx_Result::DECODEABORT;
    if (!handlers_.empty()) {
        counts_ += ONE_IN_FLIGHT;
        result = sendCounted(request, nested, ONE_IN_FLIGHT,
                             [this](DownstreamRequest<A>* sent) { return sendToFront(sent); });
    }
    freeIfUnused();
    return result;
}

template <typename A>
template <typename Serve>
inline Tx_Result Channel<A>::sendFromMasterTo(uint64_t address, Payload& payload, Serve serve)
{
    constexpr uint64_t HELD = 1 + ONE_IN_FLIGHT;
    counts_ += HELD;
    DownstreamRequest<A> request(toTarget(address), &payload, this);
    const Tx_Result result = sendCounted(&request, false, HELD, serve);
    freeIfUnused();
    return result;
}

template <typename A>
inline Tx_Result Channel<A>::sendFromMaster(uint64_t address, Payload& payload)
{
    return sendFromMasterTo(address, payload, [this](DownstreamRequest<A>* request) { return sendToFront(request); });
}

extern template class Channel<AccessRead>;
extern template class Channel<AccessWrite>;
extern template struct DownstreamRequest<AccessRead>;
extern template struct DownstreamRequest<AccessWrite>;

}  // namespace pv
