/*
 * Drives reads through a master's bus and checks which channels stay in its read cache, and what
 * the bus master observer hears when they leave. The fixture's rig pairs the bus with a recording
 * downstream whose settings decide how wide a window each new channel gets. A read returns the
 * result together with the channel that is now cached, or null if none was kept, so most tests
 * compare channel pointers between reads. The last tests leave the fixture and cover sending
 * through a bare channel and the holder that remembers channels per attribute set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Framework/Bus/Masters/ChannelMap.h"
#include "Bus/TestDownstream.h"

namespace {

using bus_test::MasterRig;
using bus_test::RecordingObserver;
using Range = fab::range_t<uint64_t>;
using ReadChannel = pv::Channel<pv::AccessRead>;

struct ChannelMaps : ::testing::Test
{
    // Sends one 32-bit beat with whatever the fixture's attributes hold at that moment, so a test
    // changes the attributes member before calling. The word read is dropped; callers look at the
    // result and the channel.
    pv::ChannelAccessResult<pv::AccessRead> read(uint64_t address)
    {
        uint32_t word = 0;
        pv::Payload payload;
        payload.data = reinterpret_cast<uint8_t*>(&word);
        payload.widthCode = pv::ACCESS_32_BITS;
        payload.beatCount = 1;
        return rig.bus.doAccess<pv::AccessRead>(address, payload, attributes);
    }

    // Lists the master-side window of each cached read channel, over all attribute sets.
    std::vector<Range> cachedWindows() const
    {
        std::vector<Range> windows;
        rig.bus.readCache.forEachChannel(
            [&](ReadChannel* channel) { windows.push_back(channel->remapRange.masterWindow()); });
        return windows;
    }

    MasterRig rig;
    pv::TransactionAttributes attributes;
};

TEST_F(ChannelMaps, ACachedChannelCarriesTheNextAccessOfItsAttributes)
{
    // With page windows, the first read caches 0x1000 to 0x1fff. That covers 0x1ffc, whose read
    // returns the same channel, but not 0x2000, which needs a second one.
    rig.downstream.narrowToPage = true;
    const auto first = read(0x1004);
    ASSERT_EQ(first.first, pv::Tx_Result::OK);
    ASSERT_NE(first.second, nullptr);
    EXPECT_EQ(read(0x1ffc).second, first.second);
    EXPECT_NE(read(0x2000).second, first.second);

    // A different master ID is a different attribute set, so the same address may not reuse the
    // first channel. This leaves two address maps and three channels: two pages for the first set,
    // one for the second.
    attributes.masterID = 7;
    const auto other = read(0x1004);
    EXPECT_NE(other.second, first.second);
    EXPECT_EQ(other.second->attributes.masterID, 7u);
    EXPECT_EQ(rig.bus.readCache.getAddressMapCount(), 2u);
    EXPECT_EQ(cachedWindows().size(), 3u);
}

TEST_F(ChannelMaps, ANewChannelStartsOverTheWholeSpaceOrThePage)
{
    // Nothing downstream narrows the window here, so what the channel reports is the range it
    // started with.
    const auto whole = read(0x1234);
    EXPECT_EQ(whole.second->remapRange.masterWindow(), Range(0, ~0ull));

    // Built with false, the cache starts a channel at the 4 KB page around the address: 0x1234
    // gives 0x1000 to 0x1fff.
    pv::ChannelAttributeMap<pv::AccessRead> pageCache(false);
    uint32_t word = 0;
    pv::Payload payload;
    payload.data = reinterpret_cast<uint8_t*>(&word);
    payload.widthCode = pv::ACCESS_32_BITS;
    payload.beatCount = 1;
    const auto paged = pageCache.doAccess(&rig.bus, 0x1234, payload, attributes);
    EXPECT_EQ(paged.second->remapRange.masterWindow(), Range(0x1000, 0x1fff));
}

// Each row changes the map over base and size and lists the windows that survive and the range the
// observer is told. For example, 0x2700 with size 0x200 covers 0x2700 to 0x28ff, which meets the
// end of middle and the start of high, so low alone stays. A size of zero, or one that wraps past
// the top of the address space, drops nothing and reports the default range. A size of all ones
// from base 0 stands for the whole space.
TEST_F(ChannelMaps, BusMapChangesDropTheChannelsTheyMeet)
{
    const Range low(0x0, 0xfff), middle(0x1800, 0x27ff), high(0x2800, 0x2fff);
    const struct
    {
        uint64_t base, size;
        std::vector<Range> kept;
        Range invalidated;
    } cases[] = {
        {0x1000, 0x1000, {low, high}, Range(0x1000, 0x1fff)},
        {0x2700, 0x200, {low}, Range(0x2700, 0x28ff)},
        {0x3000, 0x1000, {low, middle, high}, Range(0x3000, 0x3fff)},
        {0x1000, 0, {low, middle, high}, Range()},
        {~0ull - 0xff, 0x200, {low, middle, high}, Range()},
        {0, ~0ull, {}, Range(0, ~0ull)},
    };
    for (const auto& c : cases) {
        MasterRig fresh;
        fresh.downstream.windows = {low, middle, high};
        RecordingObserver observer;
        fresh.bus.setChannelObserver(&observer);
        pv::Payload payload;
        // One read inside each window fills the cache with all three channels before the change.
        for (uint64_t address : {0x10, 0x1800, 0x2800})
            fresh.bus.doAccess<pv::AccessRead>(address, payload, attributes);

        fresh.busMapChanged(c.base, c.size);

        std::vector<Range> kept;
        fresh.bus.readCache.forEachChannel(
            [&](ReadChannel* channel) { kept.push_back(channel->remapRange.masterWindow()); });
        EXPECT_EQ(kept, c.kept) << std::hex << c.base << "+" << c.size;
        // One report is expected even where no channel was dropped, since the three channels share
        // one attribute set.
        ASSERT_EQ(observer.invalidated.size(), 1u);
        EXPECT_EQ(observer.invalidated[0].low, c.invalidated.low);
        EXPECT_EQ(observer.invalidated[0].high, c.invalidated.high);
        // The observer is declared after the rig and so is destroyed first; detaching it keeps the
        // rig from holding a dead pointer.
        fresh.bus.setChannelObserver(nullptr);
    }
}

TEST_F(ChannelMaps, AnAccessDuringWhichTheBusMapChangesIsNotCached)
{
    bool changeMap = true;
    // The hook runs while the access is under way and changes the map once. Clearing the flag
    // leaves the second read undisturbed, so that one can be cached.
    rig.downstream.duringAccess = [&](pv::Payload&) {
        if (changeMap)
            rig.busMapChanged(0, ~0ull);
        changeMap = false;
    };
    // The access still succeeds, but its route may be stale by the time it returns, so no channel
    // is handed back or kept.
    const auto during = read(0x40);
    EXPECT_EQ(during.first, pv::Tx_Result::OK);
    EXPECT_EQ(during.second, nullptr);
    EXPECT_TRUE(cachedWindows().empty());

    const auto after = read(0x40);
    ASSERT_NE(after.second, nullptr);
    EXPECT_EQ(cachedWindows().size(), 1u);
}

TEST_F(ChannelMaps, AChannelCachedByANestedAccessWinsOverTheOuterOne)
{
    bool nest = true;
    rig.downstream.duringAccess = [&](pv::Payload&) {
        if (nest) {
            // Cleared before the nested read, which runs this same hook again and would otherwise
            // recurse without end.
            nest = false;
            read(0x40);
        }
    };
    const auto outer = read(0x40);
    ASSERT_EQ(rig.downstream.channelsSeen.size(), 2u);
    // Entry 0 is the outer access's channel and entry 1 the nested one's. The nested access
    // finishes first and caches its channel, so the outer one must return that channel and not add
    // a second over the same window.
    EXPECT_EQ(outer.second, rig.downstream.channelsSeen[1]);
    EXPECT_EQ(cachedWindows().size(), 1u);
}

TEST_F(ChannelMaps, AChannelTornDownElsewhereLeavesTheCache)
{
    rig.downstream.narrowToPage = true;
    RecordingObserver observer;
    rig.bus.setChannelObserver(&observer);
    ReadChannel* channel = read(0x1000).second;
    read(0x2000);

    // Null excludes no observer, so the cache is told too and must drop its entry. The page at
    // 0x2000 is untouched, and the observer hears of the destroyed channel's window.
    channel->destroyAndNotifyAllObserversExcept(nullptr);

    EXPECT_EQ(cachedWindows(), (std::vector<Range>{Range(0x2000, 0x2fff)}));
    ASSERT_EQ(observer.invalidated.size(), 1u);
    EXPECT_EQ(observer.invalidated[0].low, 0x1000u);
    EXPECT_EQ(observer.invalidated[0].high, 0x1fffu);
    rig.bus.setChannelObserver(nullptr);
}

TEST_F(ChannelMaps, TheChannelObserverFollowsEveryCachedChannel)
{
    rig.downstream.narrowToPage = true;
    RecordingObserver first, second;
    rig.bus.setChannelObserver(&first);
    std::vector<ReadChannel*> channels;
    for (uint64_t address : {0x0, 0x1000, 0x2000})
        channels.push_back(read(address).second);

    // Replacing the observer must move the channels already cached, not just later ones. A count
    // of one per channel shows that the first observer was removed and not merely joined by the
    // second.
    rig.bus.setChannelObserver(&second);
    for (ReadChannel* channel : channels) {
        EXPECT_EQ(channel->getBusMasterObserverCount(), 1u);
        channel->busDeadlock(true, false, false);
    }
    EXPECT_TRUE(first.deadlocks.empty());
    EXPECT_EQ(second.deadlocks.size(), 3u);

    rig.bus.setChannelObserver(nullptr);
    for (ReadChannel* channel : channels)
        EXPECT_EQ(channel->getBusMasterObserverCount(), 0u);
}

TEST(SendThroughChannel, ARouteWithoutAHandlerFindsNoDecode)
{
    // The channel has no handler behind it, so the send must end in a decode abort and bring the
    // in-flight count back to zero.
    ReadChannel* channel = ReadChannel::create(nullptr, pv::TransactionAttributes());
    pv::Payload payload;
    EXPECT_EQ(pv::sendThroughChannel(channel, 0x1000, payload), pv::Tx_Result::DECODEABORT);
    EXPECT_EQ(channel->getInFlightCount(), 0u);
    channel->dereference();
    channel->dereference();
}

TEST(StoredChannel, KeepsOneChannelPerAttributeSetItAlternatesBetween)
{
    MasterRig rig;
    pv::TransactionAttributes plain, debug;
    debug.setFlag(pv::ATTR_DEBUG, true);
    pv::Payload payload;
    ReadChannel* plainChannel = rig.bus.doAccess<pv::AccessRead>(0, payload, plain).second;
    ReadChannel* debugChannel = rig.bus.doAccess<pv::AccessRead>(0, payload, debug).second;

    pv::StoredChannel<pv::AccessRead> stored(plain);
    stored.setChannel(plainChannel);
    // Selecting another set puts the current channel aside instead of dropping it. The first
    // switch to debug finds null because nothing has been stored for that set yet; later switches
    // find both channels again.
    stored.selectAttributes(debug);
    EXPECT_EQ(stored.getChannel(), nullptr);
    stored.setChannel(debugChannel);
    stored.selectAttributes(plain);
    EXPECT_EQ(stored.getChannel(), plainChannel);
    stored.selectAttributes(debug);
    EXPECT_EQ(stored.getChannel(), debugChannel);

    pv::TransactionAttributes other = debug;
    other.masterID = 3;
    // Unlike selecting, setting attributes forgets the channels put aside as well, so going back
    // to debug finds null. The observer counts then show that the holder has let go of both
    // channels.
    stored.setAttributes(other);
    EXPECT_EQ(stored.getChannel(), nullptr);
    stored.selectAttributes(debug);
    EXPECT_EQ(stored.getChannel(), nullptr);
    EXPECT_EQ(plainChannel->getObserverCount(), 1u);  // the cache's own
    EXPECT_EQ(debugChannel->getObserverCount(), 1u);
}

TEST(StoredChannel, ForgetsAChannelThatIsDestroyed)
{
    MasterRig rig;
    pv::TransactionAttributes attributes;
    pv::Payload payload;
    ReadChannel* channel = rig.bus.doAccess<pv::AccessRead>(0, payload, attributes).second;
    pv::StoredChannel<pv::AccessRead> stored(attributes);
    stored.setChannel(channel);

    // The channel spans the whole space, so a change to the first page is enough to destroy it.
    // The holder must hear of this, or it would return a dangling pointer.
    rig.busMapChanged(0, 0x1000);

    EXPECT_EQ(stored.getChannel(), nullptr);
}

}  // namespace
