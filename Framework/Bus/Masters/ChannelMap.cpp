/*
 * Keeps the channels a master has already routed and reuses them for later accesses. doAccess
 * picks an address map by attributes, then a channel by address; on a miss buildAndSend makes a
 * channel, sends the access through it and stores it if it is still usable. A cached channel
 * carries one reference owned by its map, released when the channel is dropped. Sending can
 * re-enter this code through bus-map changes or nested accesses, so a channel is held by an extra
 * reference during a send. StoredChannel remembers up to two channels for its user without taking
 * references.
 */
#include "Framework/Bus/Masters/ChannelMap.h"

#include "Framework/Bus/Slaves/MemoryPage.h"
#include "Framework/Bus/Transactions/BusPage.h"

namespace pv {

namespace {

// Sends without touching the reference count; the caller holds one.
template <typename A>
Tx_Result sendHeld(Channel<A>* channel, uint64_t address, Payload& payload)
{
    // Moves the address from the master's window to the target's: with masterLow 0x1000 and
    // targetLow 0x8000, 0x1234 becomes 0x8234.
    const remap_range_t<unsigned long>& range = channel->remapRange;
    DownstreamRequest<A> request(address - range.masterLow + range.targetLow, &payload, channel);
    return channel->send(&request, false);
}

// The result, and the channel while it is still usable afterwards.
template <typename A>
ChannelAccessResult<A> sendAndKeepIfUsable(Channel<A>* channel, uint64_t address, Payload& payload)
{
    // The send may make the map drop its own reference; this one keeps endpointState readable
    // afterwards. If dereference reports that it was the last, the pointer must not be given to
    // the caller.
    channel->reference();
    const Tx_Result result = sendHeld(channel, address, payload);
    const bool usable = channel->endpointState != Channel<A>::ENDPOINT_NONE;
    const bool destroyed = channel->dereference();
    return {result, usable && !destroyed ? channel : nullptr};
}

template <typename A>
void dropBothReferences(Channel<A>* channel)
{
    if (!channel->dereference())
        channel->dereference();
}

}  // namespace

template <typename A>
Tx_Result sendThroughChannel(Channel<A>* channel, uint64_t address, Payload& payload)
{
    if (channel->getHandlerCount() == 0)
        return Tx_Result::DECODEABORT;
    return channel->sendFromMaster(address, payload);
}

template Tx_Result sendThroughChannel(Channel<AccessRead>*, uint64_t, Payload&);
template Tx_Result sendThroughChannel(Channel<AccessWrite>*, uint64_t, Payload&);

// ---------------------------------------------------------------------------------------

template <typename A>
ChannelAddressMap<A>::~ChannelAddressMap()
{
    for (const auto& entry : channels_) {
        Channel<A>* channel = entry.second;
        // Observers come off first because others may still hold the channel, which would
        // otherwise notify a map that no longer exists.
        channel->removeObserver(this);
        if (channelObserver_)
            channel->removeBusMasterObserver(channelObserver_);
        channel->dereference();
    }
}

template <typename A>
Channel<A>* ChannelAddressMap<A>::find(uint64_t address) const
{
    // Keys are the last address of each window, so lower_bound finds the first channel ending at
    // or after the address. With 0x1000-0x1FFF and 0x4000-0x4FFF cached, 0x2500 finds the second,
    // whose start lies above it, so the result is null.
    const auto it = channels_.lower_bound(address);
    if (it == channels_.end() || it->second->remapRange.masterLow > address)
        return nullptr;
    return it->second;
}

// Takes over one of the caller's references on success and adds none itself; on false the caller
// keeps it. A second channel with the same end address is refused.
template <typename A>
bool ChannelAddressMap<A>::insert(Channel<A>* channel)
{
    if (!channels_.emplace(channel->remapRange.masterHigh, channel).second)
        return false;
    channel->addObserver(this);
    if (channelObserver_)
        channel->addBusMasterObserver(channelObserver_);
    return true;
}

template <typename A>
void ChannelAddressMap<A>::dropChannels(const fab::range_t<uint64_t>& range)
{
    if (!range.empty()) {
        // Looked up afresh each time: the notices may change the map.
        for (auto it = channels_.lower_bound(range.low);
             it != channels_.end() && it->second->remapRange.masterLow <= range.high;
             it = channels_.lower_bound(range.low)) {
            Channel<A>* channel = it->second;
            // Erased before the notices, so that code they run cannot look up a dying channel. The
            // map's reference is released last, as the notices still use the channel.
            channels_.erase(it);
            channel->destroyAndNotifyAllObserversExcept(this);
            channel->dereference();
        }
    }
    if (channelObserver_)
        channelObserver_->invalidateDirectMemPtr(range);
}

template <typename A>
void ChannelAddressMap<A>::setChannelObserver(BusMasterObserver* observer)
{
    for (const auto& entry : channels_) {
        Channel<A>* channel = entry.second;
        channel->removeBusMasterObserver(channelObserver_);
        if (observer)
            channel->addBusMasterObserver(observer);
    }
    channelObserver_ = observer;
}

template <typename A>
typename std::map<uint64_t, Channel<A>*>::iterator ChannelAddressMap<A>::entryOf(Channel<A>* channel)
{
    const auto keyed = channels_.find(channel->remapRange.masterHigh);
    if (keyed != channels_.end() && keyed->second == channel)
        return keyed;
    // The key is the window's end at insertion time; should remapRange have changed since, the
    // scan still finds the entry.
    for (auto it = channels_.begin(); it != channels_.end(); ++it) {
        if (it->second == channel)
            return it;
    }
    return channels_.end();
}

template <typename A>
void ChannelAddressMap<A>::notifyChannelDestroyed(Channel<A>* channel)
{
    const auto it = entryOf(channel);
    if (it == channels_.end())
        return;
    channels_.erase(it);
    if (channelObserver_)
        channelObserver_->invalidateDirectMemPtr(channel->remapRange.masterWindow());
    channel->dereference();
}

// ---------------------------------------------------------------------------------------

template <typename A>
ChannelAddressMap<A>& ChannelAttributeMap<A>::addressMapFor(const TransactionAttributes& attributes)
{
    auto it = addressMaps_.find(attributes);
    if (it == addressMaps_.end()) {
        auto map = std::make_unique<ChannelAddressMap<A>>();
        map->setChannelObserver(channelObserver_);
        it = addressMaps_.emplace(attributes, std::move(map)).first;
    }
    return *it->second;
}

template <typename A>
ChannelAccessResult<A> ChannelAttributeMap<A>::doAccess(typename Channel<A>::Handler* handler, uint64_t address,
                                                        Payload& payload, const TransactionAttributes& attributes)
{
    ChannelAddressMap<A>& map = addressMapFor(attributes);
    if (Channel<A>* cached = map.find(address))
        return sendAndKeepIfUsable(cached, address, payload);
    return buildAndSend(map, handler, address, payload, attributes);
}

template <typename A>
ChannelAccessResult<A> ChannelAttributeMap<A>::buildAndSend(ChannelAddressMap<A>& map,
                                                            typename Channel<A>::Handler* handler, uint64_t address,
                                                            Payload& payload, const TransactionAttributes& attributes)
{
    Channel<A>* channel = Channel<A>::create(handler, attributes);
    channel->dereference();
    if (!wholeSpace_) {
        const uint64_t page = address & ~BUS_PAGE_OFFSET_MASK;
        const uint64_t last = page | BUS_PAGE_OFFSET_MASK;
        // Limits the channel to the page of the address, mapped onto itself: with 4 KiB pages,
        // 0x12345 gives 0x12000 to 0x12FFF.
        channel->remap(remap_range_t<unsigned long>(page, last, page, last));
    }
    // The channel is in no map yet, so this list is how handleBusMapChanged reaches it during the
    // send.
    underConstruction_.push_back(channel);
    channel->reference();
    const Tx_Result result = sendHeld(channel, address, payload);
    // Gone from the list when a bus-map change threw the channel away during the send.
    const bool stillBuilding = underConstruction_.remove_if_found_assert_unique(channel);

    // An access made during the send may have cached a channel for the address already.
    if (Channel<A>* cached = map.find(address)) {
        dropBothReferences(channel);
        return {result, cached};
    }
    // insert comes last in the condition, so an unusable channel does not enter the map. On
    // success one reference is released and the other stays as the map's.
    if (stillBuilding && channel->endpointState != Channel<A>::ENDPOINT_NONE && map.insert(channel)) {
        channel->dereference();
        return {result, channel};
    }
    dropBothReferences(channel);
    return {result, nullptr};
}

template <typename A>
void ChannelAttributeMap<A>::setChannelObserver(BusMasterObserver* observer)
{
    channelObserver_ = observer;
    for (const auto& entry : addressMaps_)
        entry.second->setChannelObserver(observer);
}

template <typename A>
void ChannelAttributeMap<A>::handleBusMapChanged(const fab::range_t<uint64_t>& range)
{
    for (const auto& entry : addressMaps_)
        entry.second->dropChannels(range);
    // Channels still being built are destroyed whatever the range. No reference is released here:
    // buildAndSend holds them and lets go once it finds the channel missing from the list.
    while (!underConstruction_.empty()) {
        Channel<A>* channel = underConstruction_.back();
        underConstruction_.pop_back();
        channel->destroyAndNotifyAllObserversExcept(nullptr);
    }
}

// ---------------------------------------------------------------------------------------

template <typename A>
void StoredChannel<A>::setAttributes(const TransactionAttributes& attributes)
{
    if (attributes == getAttributes())
        return;
    // Replaces the attributes outright and empties both slots, where selectAttributes keeps the
    // previous slot for a switch back.
    forgetAll();
    slots_[1].used = false;
    current_ = &slots_[0];
    slots_[0].attributes = attributes;
    slots_[0].used = true;
}

template <typename A>
void StoredChannel<A>::selectAttributes(const TransactionAttributes& attributes)
{
    if (attributes == getAttributes())
        return;
    forgetPlainWindow();
    // The two slots alternate: after attribute sets A and then B, choosing A again finds its slot
    // intact and keeps its channel, while choosing C overwrites the slot of A.
    current_ = current_ == &slots_[0] ? &slots_[1] : &slots_[0];
    Slot& slot = *current_;
    if (slot.used && slot.attributes == attributes)
        return;
    forget(slot);
    slot.attributes = attributes;
    slot.used = true;
}

template <typename A>
void StoredChannel<A>::setChannel(Channel<A>* channel)
{
    Slot& slot = *current_;
    forget(slot);
    slot.channel = channel;
    // No reference is taken; the slot relies on notifyChannelDestroyed to clear the pointer in
    // time.
    if (channel)
        channel->addObserver(this);
}

template <typename A>
void StoredChannel<A>::findFrontPage(const typename Channel<A>::Handler* front)
{
    const auto* endpoint = dynamic_cast<const MemoryPageHandler<A>*>(front);
    current_->front = front;
    current_->page = endpoint ? endpoint->page() : nullptr;
    forgetPlainWindow();
}

template <typename A>
void StoredChannel<A>::forget(Slot& slot)
{
    if (slot.channel)
        slot.channel->removeObserver(this);
    slot.channel = nullptr;
    slot.front = nullptr;
    slot.page = nullptr;
    forgetPlainWindow();
}

template <typename A>
void StoredChannel<A>::forgetAll()
{
    for (Slot& slot : slots_)
        forget(slot);
}

template <typename A>
void StoredChannel<A>::notifyChannelDestroyed(Channel<A>* channel)
{
    // The channel has taken this observer off its list already.
    for (Slot& slot : slots_) {
        if (slot.channel == channel) {
            slot.channel = nullptr;
            slot.front = nullptr;
            slot.page = nullptr;
            forgetPlainWindow();
        }
    }
}

// The member templates are defined in this file, so other files can link only against the two
// directions instantiated here.
template class ChannelAddressMap<AccessRead>;
template class ChannelAddressMap<AccessWrite>;
template class ChannelAttributeMap<AccessRead>;
template class ChannelAttributeMap<AccessWrite>;
template class StoredChannel<AccessRead>;
template class StoredChannel<AccessWrite>;

}  // namespace pv
