#pragma once

// A bus master's channel caches. A ChannelAttributeMap keeps one ChannelAddressMap per
// attribute set, each holding the cached channels of those attributes ordered by their
// master-window high end; doAccess finds the channel covering an address, builds one on
// a miss, and sends the access through it. A StoredChannel is a generator's memory of
// the channels its last accesses used, so that the next access to the same range skips
// the cache lookup.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Transactions/SmallVectors.h"

namespace pv {

class BusSlave;
class MemoryPage;

template <typename A>
using ChannelAccessResult = std::pair<Tx_Result, Channel<A>*>;

// The address translated into the channel's target window, sent with keep_window false
// while a reference is held; DECODEABORT when the route has no handler.
template <typename A>
Tx_Result sendThroughChannel(Channel<A>* channel, uint64_t address, Payload& payload);

// The cached channels of one attribute set. Holds one reference on each channel and
// observes it; cached channels never overlap.
template <typename A>
class ChannelAddressMap : private Channel<A>::Observer
{
public:
    ChannelAddressMap() = default;
    ~ChannelAddressMap() override;
    ChannelAddressMap(const ChannelAddressMap&) = delete;
    ChannelAddressMap& operator=(const ChannelAddressMap&) = delete;

    // The cached channel whose master window holds the address, or null.
    Channel<A>* find(uint64_t address) const;
    // Caches a channel under its master-window high end and takes over one of its
    // references; false (nothing taken) when a cached channel has the same high end.
    bool insert(Channel<A>* channel);
    // Tears down every cached channel that meets the range, then tells the channel
    // observer that the range is invalid (also when the range is empty).
    void dropChannels(const fab::range_t<uint64_t>& range);

    // The observer is registered as bus-master observer on every cached channel; null
    // for none.
    void setChannelObserver(BusMasterObserver* observer);
    BusMasterObserver* getChannelObserver() const { return channelObserver_; }

    size_t size() const { return channels_.size(); }
    template <typename Each>
    void forEachChannel(Each each) const
    {
        for (const auto& entry : channels_)
            each(entry.second);
    }

private:
    void notifyChannelDestroyed(Channel<A>* channel) override;
    // The entry of the channel, found under its present high end or, after a remap, by
    // search.
    typename std::map<uint64_t, Channel<A>*>::iterator entryOf(Channel<A>* channel);

    std::map<uint64_t, Channel<A>*> channels_;
    BusMasterObserver* channelObserver_ = nullptr;
};

template <typename A>
class ChannelAttributeMap
{
public:
    // With wholeSpace a new channel starts over the whole address space, otherwise over
    // the 4 KiB page of the access that creates it.
    explicit ChannelAttributeMap(bool wholeSpace = true) : wholeSpace_(wholeSpace) {}
    ChannelAttributeMap(const ChannelAttributeMap&) = delete;
    ChannelAttributeMap& operator=(const ChannelAttributeMap&) = delete;

    // Sends the access through the channel of the attributes that covers the address,
    // building one with `handler` as its first handler on a miss. Gives the result and
    // the channel if it may be remembered (no reference for the caller), else null.
    ChannelAccessResult<A> doAccess(typename Channel<A>::Handler* handler, uint64_t address, Payload& payload,
                                    const TransactionAttributes& attributes);

    void setChannelObserver(BusMasterObserver* observer);
    BusMasterObserver* getChannelObserver() const { return channelObserver_; }

    // A change of the bus map below: drops the cached channels that meet the range and
    // every channel still being built, whose access then finishes uncached.
    void handleBusMapChanged(const fab::range_t<uint64_t>& range);

    size_t getAddressMapCount() const { return addressMaps_.size(); }
    template <typename Each>
    void forEachChannel(Each each) const
    {
        for (const auto& entry : addressMaps_)
            entry.second->forEachChannel(each);
    }

private:
    ChannelAddressMap<A>& addressMapFor(const TransactionAttributes& attributes);
    ChannelAccessResult<A> buildAndSend(ChannelAddressMap<A>& map, typename Channel<A>::Handler* handler,
                                        uint64_t address, Payload& payload, const TransactionAttributes& attributes);

    std::map<TransactionAttributes, std::unique_ptr<ChannelAddressMap<A>>> addressMaps_;
    BusMasterObserver* channelObserver_ = nullptr;
    bool wholeSpace_;
    fab::VectorOfPtrs<Channel<A>, 4> underConstruction_;
};

// A generator's remembered channels: one for the attribute set it was last keyed with
// and one for the set before, so that accesses alternating between two attribute sets
// (a debug access among ordinary ones) keep both routes. Observes what it remembers.
template <typename A>
class StoredChannel : private Channel<A>::Observer
{
public:
    explicit StoredChannel(const TransactionAttributes& attributes)
    {
        slots_[0].attributes = attributes;
        slots_[0].used = true;
    }
    ~StoredChannel() override { forgetAll(); }
    StoredChannel(const StoredChannel&) = delete;
    StoredChannel& operator=(const StoredChannel&) = delete;

    // A change of the generator's identity: forgets every remembered channel unless the
    // attributes are those of the current key.
    void setAttributes(const TransactionAttributes& attributes);
    // A switch between attribute sets: the channel of the current key stays remembered
    // beside the new key's, which replaces the older one.
    void selectAttributes(const TransactionAttributes& attributes);
    const TransactionAttributes& getAttributes() const { return current_->attributes; }

    // The channel remembered for the current key, or null.
    Channel<A>* getChannel() const { return current_->channel; }
    // Remembers the channel (null forgets) for the current key.
    void setChannel(Channel<A>* channel);
    // The memory page whose end point is the front handler of the remembered channel,
    // which has a handler; null when the front handler is something else. Found again
    // only when the front handler changes, so an access to the page needs no call to
    // find it.
    MemoryPage* frontPage(const Channel<A>& channel)
    {
        const typename Channel<A>::Handler* front = channel.getHandler(0).handler;
        if (front != current_->front)
            findFrontPage(front);
        return current_->page;
    }

    // What the front page's plain test concluded from the route and the payload when it
    // passed the current key's last access: the master addresses it serves along the
    // remembered channel (size 0 for none; a window starts on a boundary of the widest
    // beat in the page), the route generation, the page's flags and storage it saw,
    // whether the access went to the device, and if not, the host address of the first
    // and whether it granted the other direction too; with the page, its slave and the
    // channel, so that checking them takes no chain of loads. Kept until the channel, its front page or the key
    // changes; the generator forgets it after any access that may leave its payload
    // otherwise.
    struct PlainWindow
    {
        uint64_t low = 0;
        uint64_t size = 0;
        uint8_t* host = nullptr;
        MemoryPage* page = nullptr;
        const BusSlave* owner = nullptr;
        Channel<A>* channel = nullptr;
        const uint8_t* readStorage = nullptr;
        const uint8_t* writeStorage = nullptr;
        uint32_t generation = 0;
        uint16_t flags = 0;
        bool grantsOther = false;
        bool atDevice = false;  // the access went to the page's device
    };
    const PlainWindow& plainWindow() const { return window_; }
    void rememberPlainWindow(const PlainWindow& window) { window_ = window; }
    void forgetPlainWindow() { window_ = PlainWindow(); }

private:
    struct Slot
    {
        TransactionAttributes attributes;
        Channel<A>* channel = nullptr;
        bool used = false;
        const typename Channel<A>::Handler* front = nullptr;
        MemoryPage* page = nullptr;  // that of front
    };

    void notifyChannelDestroyed(Channel<A>* channel) override;
    void findFrontPage(const typename Channel<A>::Handler* front);
    void forget(Slot& slot);
    void forgetAll();

    Slot slots_[2];
    Slot* current_ = &slots_[0];  // a pointer, as every access reads it
    PlainWindow window_;          // the current key's
};

extern template class ChannelAddressMap<AccessRead>;
extern template class ChannelAddressMap<AccessWrite>;
extern template class ChannelAttributeMap<AccessRead>;
extern template class ChannelAttributeMap<AccessWrite>;
extern template class StoredChannel<AccessRead>;
extern template class StoredChannel<AccessWrite>;

}  // namespace pv
