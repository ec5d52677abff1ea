/*
 * Holds the parts of a channel that run when its route is built, changed or torn down, while the
 * plain send path is inline in the header. Changes to handlers or windows move the route
 * generation, which tells masters to drop what they concluded earlier. Observers may let go of the
 * channel while they are being told, so the walks over them hold a reference of their own.
 * Teardown tells the observers first and empties the route afterwards.
 */
#include "Framework/Bus/Transactions/Channel.h"

namespace pv {

namespace {

// Bits of one generation in Channel::resetGenerations().
constexpr uint64_t MASTER_GENERATION = 0xFFFFull;
// These follow the layout of resetGenerations(): master in bits 0 to 15, interconnect in 16 to 31,
// slave in 32 to 47. The spare count above them has no mask, so a change of it alone gives
// RESET_OCCURRED without a deadlock report.
constexpr uint64_t INTERCONNECT_GENERATION = MASTER_GENERATION << 16;
constexpr uint64_t SLAVE_GENERATION = MASTER_GENERATION << 32;

}  // namespace

template <typename A>
Tx_Result DownstreamRequest<A>::forward()
{
    if (!channel || handlerIndex >= channel->getHandlerCount())
        return Tx_Result::DECODEABORT;
    // The index moves on before the call, so the handler can itself call forward() to reach the
    // one after it.
    typename Channel<A>::Handler* next = channel->getHandler(handlerIndex++).handler;
    return next->send(this);
}

// handlerIndex already points past the running handler, hence the minus one. With target low
// 0x80000000, master low 0x1000 and a handler offset of 0x200, address 0x80000010 is seen as
// 0x1210.
template <typename A>
uint64_t DownstreamRequest<A>::getHopAddress() const
{
    const remap_range_t<unsigned long>& range = channel->remapRange;
    uint64_t offset = 0;
    if (handlerIndex > 0 && handlerIndex <= channel->getHandlerCount())
        offset = channel->getHandler(handlerIndex - 1).offset;
    return address - range.targetLow + range.masterLow + offset;
}

template <typename A>
Channel<A>* Channel<A>::create(Handler* initialHandler, const TransactionAttributes& attributes)
{
    return new Channel(initialHandler, attributes);
}

// Without an initial handler the state stays ENDPOINT_NONE and sends give DECODEABORT until a
// handler is added.
template <typename A>
Channel<A>::Channel(Handler* initialHandler, const TransactionAttributes& attributes) : attributes(attributes)
{
    if (initialHandler) {
        appendHandler(initialHandler, 0, 0);
        endpointState = ENDPOINT_INITIAL;
    }
}

// Runs only once both counts are zero, so destroyed-and-empty observers that an earlier teardown
// had to leave waiting are told here.
template <typename A>
Channel<A>::~Channel()
{
    send_destroy_notification_to_all_observers_except(nullptr, nullptr);
    clearHandlers();
}

template <typename A>
bool Channel<A>::dereference()
{
    counts_ -= 1;
    // Tests the whole word, not just the references: with one access in flight it is still 1 << 32
    // after the last reference goes, and the send frees the channel on its way out. After a true
    // result the channel must not be touched.
    if (counts_ != 0)
        return false;
    delete this;
    return true;
}

template <typename A>
Tx_Result Channel<A>::resetDuringAccess(uint64_t before)
{
    const uint64_t changed = resetGenerations() ^ before;
    const bool m = (changed & MASTER_GENERATION) != 0;
    const bool i = (changed & INTERCONNECT_GENERATION) != 0;
    const bool s = (changed & SLAVE_GENERATION) != 0;
    // A reset of both ends of the route explains itself; anything else may have left a
    // master or a slave waiting.
    if (m != s || (i && !s))
        busDeadlock(m, i, s);
    return Tx_Result::RESET_OCCURRED;
}

template <typename A>
void Channel<A>::remap(const remap_range_t<unsigned long>& window)
{
    if (remapRange.masterEmpty())
        return;
    const remap_range_t<unsigned long> oldRange = remapRange;
    // The new range is in place before observers are told, so they can compare it with the old one
    // they are handed.
    remapRange = oldRange.andThen(window);
    routeChanged();
    notifyObserversRemapped(oldRange);
}

template <typename A>
void Channel<A>::notifyObserversRemapped(const remap_range_t<unsigned long>& oldRange)
{
    reference();
    observers_.walk([this, &oldRange](Observer* observer) { observer->notifyChannelRemapped(this, oldRange); });
    dereference();
}

template <typename A>
void Channel<A>::busDeadlock(bool masterReset, bool interconnectReset, bool slaveReset)
{
    reference();
    busMasterObservers_.walk([=](BusMasterObserver* observer) {
        observer->busDeadlock(masterReset, interconnectReset, slaveReset);
    });
    dereference();
}

template <typename A>
void Channel<A>::invalidateDirectMemPtr(const fab::range_t<unsigned long>& range)
{
    if (!dmiGranted || remapRange.masterEmpty() || remapRange.targetEmpty())
        return;
    const fab::range_t<unsigned long> clipped = range.intersect(remapRange.targetWindow());
    if (clipped.empty())
        return;
    // May wrap below zero, which the unsigned addition undoes: with master low 0x1000 and target
    // low 0x80000000, target 0x80000100 becomes 0x1100.
    const uint64_t toMaster = remapRange.masterLow - remapRange.targetLow;
    const fab::range_t<unsigned long> moved(clipped.low + toMaster, clipped.high + toMaster);
    const bool wholeSpace = moved.low == 0 && moved.high == ~0ul;
    // A partial revocation leaves other pointers in use, so the flag falls only when the whole
    // window goes. It falls before the walk, so that a grant made during it is not forgotten.
    if (wholeSpace || moved == remapRange.masterWindow())
        dmiGranted = false;
    reference();
    busMasterObservers_.walk([&moved](BusMasterObserver* observer) { observer->invalidateDirectMemPtr(moved); });
    dereference();
}

// Leaves endpointState alone. A handler appended while the state is ENDPOINT_INITIAL is dropped
// with the initial one by setFinalEndPoint(), so hops need clearHandlers() first.
template <typename A>
void Channel<A>::appendHandler(Handler* handler, EndPointObserverToken token, uint64_t offset)
{
    handler_and_token_t entry;
    entry.handler = handler;
    entry.token = token;
    entry.offset = offset;
    handlers_.push_back(entry);
    routeChanged();
}

template <typename A>
void Channel<A>::clearHandlers()
{
    handlers_.clear();
    endpointState = ENDPOINT_NONE;
    routeChanged();
}

template <typename A>
void Channel<A>::setFinalEndPoint(Handler* handler)
{
    // An earlier final end point is replaced in place and the hops before it stay; an initial
    // handler is discarded; after ENDPOINT_NONE the end point goes behind the hops already
    // appended.
    if (endpointState == ENDPOINT_FINAL && !handlers_.empty()) {
        handlers_.back() = handler_and_token_t{handler, 0, 0};
    } else {
        if (endpointState == ENDPOINT_INITIAL)
            handlers_.clear();
        appendHandler(handler, 0, 0);
    }
    endpointState = ENDPOINT_FINAL;
    // The operations were recorded by the previous end point and say nothing about the new one.
    endPointOperations_ = 0;
    routeChanged();
    for (size_t i = 0; i + 1 < handlers_.size(); ++i) {
        // Copied, since the callback may change the handler list. The loop stops short of the last
        // entry, the end point itself.
        const handler_and_token_t entry = handlers_[i];
        if (auto* observer = dynamic_cast<EndPointObserver<A>*>(entry.handler))
            observer->addedToChannel(this, entry.token);
    }
}

template <typename A>
void Channel<A>::send_destroy_notification_to_all_observers_except(Observer* except,
                                                                    DestroyedAndEmptyObserver* exceptEmpty)
{
    if (except)
        observers_.remove(except);
    if (exceptEmpty)
        emptyObservers_.remove_if_found_assert_unique(exceptEmpty);
    while (!observers_.empty()) {
        // Taken off before the call, so an observer that removes itself or others meanwhile cannot
        // upset the loop.
        Observer* observer = observers_.back();
        observers_.pop_back();
        observer->notifyChannelDestroyed(this);
    }
    // The remaining observers stay listed and are told by the destructor after the last access has
    // left.
    if (isInFlight())
        return;
    while (!emptyObservers_.empty()) {
        DestroyedAndEmptyObserver* observer = emptyObservers_.back();
        emptyObservers_.pop_back();
        observer->notifyChannelDestroyedAndEmpty(this);
    }
}

template <typename A>
void Channel<A>::destroyAndNotifyAllObserversExcept(Observer* except)
{
    // Keeps the channel alive until the route is empty; the dereference at the end may free it.
    // Observers are told while remapRange still shows the old window.
    reference();
    if (except)
        observers_.remove(except);
    send_destroy_notification_to_all_observers_except(nullptr, nullptr);
    clearHandlers();
    remapRange = remap_range_t<unsigned long>();
    routeChanged();
    dereference();
}

// Needs at least one handler. The operation is restored only after the whole route has run, so
// every hop sees the translated one.
template <typename A>
Tx_Result Channel<A>::sendTranslated(DownstreamRequest<A>* request)
{
    Payload& payload = *request->payload;
    const ACE::ace_operation_t requested = payload.ace.operation;
    const TranslatedOperation translated = translate(requested);
    payload.ace.operation = translated.operation;
    const Tx_Result result = handlers_[0].handler->send(request);
    payload.ace.andRouteBits(translated.routeMask);
    payload.ace.operation = requested;
    return result;
}

template <typename A>
Tx_Result Channel<A>::sendWithSpecifiedEndpoint(DownstreamRequest<A>* request, Handler* endPoint)
{
    Payload& payload = *request->payload;
    // Read before the send, as the access itself may tear the route down; only a window empty from
    // the start has its handlers cleared here.
    const bool masterWindowWasEmpty = remapRange.masterEmpty();
    const ACE::ace_operation_t requested = payload.ace.operation;
    const TranslatedOperation translated = translate(requested);
    payload.ace.operation = translated.operation;

    setFinalEndPoint(endPoint);
    request->handlerIndex = 1;
    const Tx_Result result = handlers_[0].handler->send(request);
    if (masterWindowWasEmpty)
        clearHandlers();

    payload.ace.operation = requested;
    payload.ace.andRouteBits(translated.routeMask);

    const bool grantOfThisDirection =
        isReadDirection<A>() ? payload.prefetchReadPtr != nullptr : payload.prefetchWritePtr != nullptr;
    if (payload.prefetchWanted && grantOfThisDirection) {
        const fab::range_t<uint64_t> grant = payload.prefetchRange();
        const fab::range_t<uint64_t> record = payload.metaDataDMI.range();
        // An empty range on either side counts as meeting. A grant of 0x1000 to 0x1FFF is
        // withdrawn for a record of 0x1800 to 0x18FF, but kept for one of 0x3000 to 0x3FFF.
        const bool meet = grant.empty() || record.empty() || !grant.intersect(record).empty();
        if (meet)
            payload.clearPrefetch<A>();
    }
    return result;
}

// The header declares these extern, so the members defined here exist for these two directions
// only.
template class Channel<AccessRead>;
template class Channel<AccessWrite>;
template struct DownstreamRequest<AccessRead>;
template struct DownstreamRequest<AccessWrite>;

}  // namespace pv
