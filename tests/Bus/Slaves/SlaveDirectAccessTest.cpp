/*
 * Obtains direct pointers into a slave's pages and checks when and how they are taken back. Every
 * test first turns the slave's range into memory, then sends accesses through the bench's master
 * or along a Route, which holds a channel and collects in `invalidated` the ranges revoked on it.
 * The first access attaches the channel to the page that serves it, and a later write, mode
 * change, device request or reset reaches the channel from there. The order matters for that
 * reason: access first, then the event the channel has to hear of.
 */
#include <gtest/gtest.h>

#include "Bus/SlaveTestSupport.h"
#include "support/TestScheduler.h"

using namespace slave_test;
using pv::Tx_Result;

namespace {

using Range = fab::range_t<unsigned long>;

// A channel observer that only listens for the channel's end.
struct Watcher : pv::Channel<pv::AccessRead>::Observer
{
    void notifyChannelDestroyed(pv::Channel<pv::AccessRead>*) override { ++destroyed; }
    unsigned destroyed = 0;
};

// Members are built in this order: the bench needs the scheduler's context, and the recorder needs
// the bench's slave to listen to.
struct TracedBench
{
    halvane_test::TestScheduler scheduler;
    Bench bench{0, scheduler.context()};
    EventRecorder dmi{traceOf(*bench.slave), "DMI_BUS_SLAVE"};
};

TEST(SlaveDirectAccess, TheFirstReadEndsTheChannelAtThePageAndGrantsThePage)
{
    TracedBench t;
    Bench& bench = t.bench;
    bench.memory();
    // The two words alternate through the fill: bit 2 of the address picks one, so 0x3010 reads
    // 0x11111111 and 0x3014 reads 0x22222222.
    bench.control.setFillPattern(0x11111111, 0x22222222);
    Route<pv::AccessRead>& route = bench.master.readRoute(0x3000);
    Access first(4, 1, true);
    t.dmi.events.clear();
    ASSERT_EQ(route.access(0x3010, first.payload), Tx_Result::OK);

    EXPECT_EQ(first.payload.prefetchRange(), (Range{0x3000, 0x3FFF}));
    ASSERT_NE(first.payload.prefetchReadPtr, nullptr);
    // The pointer stands for the window's start, 0x3000, not for the address read, so index 0x14
    // is address 0x3014, in the second pattern word.
    EXPECT_EQ(first.payload.prefetchReadPtr[0x14], 0x22);
    EXPECT_TRUE(first.payload.readGrantValid);
    EXPECT_TRUE(route.channel->dmiGranted);
    EXPECT_EQ(route.channel->endpointState, uint32_t(pv::Channel<pv::AccessRead>::ENDPOINT_FINAL));
    EXPECT_EQ(route.channel->getHandlerCount(), 1u);
    // The page is made with its storage first, then serves the read.
    ASSERT_EQ(t.dmi.events.size(), 2u);
    EXPECT_EQ(t.dmi.events[0].values, (std::vector<uint64_t>{pv::SET_STORAGE, 0x3000, 0x1000, 0x3000}));
    const std::vector<uint64_t> granted = {pv::CHANNEL_READ_ACCESS_READ, 0x3010, 0x1000,
                                           reinterpret_cast<uint64_t>(first.payload.prefetchReadPtr)};
    EXPECT_EQ(t.dmi.events[1].values, granted);

    Access second(4);
    EXPECT_EQ(route.access(0x3014, second.payload), Tx_Result::OK);
    EXPECT_EQ(second.value(), 0x22222222u);
    EXPECT_EQ(route.sent, 1u) << "the second read goes from the channel straight to the page";
}

TEST(SlaveDirectAccess, WritePointersReachTheSameStorageAsBusReads)
{
    Bench bench;
    bench.memory();
    Access grant(4, 0, true);
    ASSERT_EQ(bench.master.write(0x2000, grant), Tx_Result::OK);
    ASSERT_NE(grant.payload.prefetchWritePtr, nullptr);
    EXPECT_EQ(grant.payload.prefetchRange(), (Range{0x2000, 0x2FFF}));
    EXPECT_NE(grant.payload.prefetchReadPtr, nullptr) << "reads may share the window";
    // Stored without a bus access. The other three bytes of the word are still zero and the word
    // is little-endian, so the bus reads 0x99.
    grant.payload.prefetchWritePtr[0x40] = 0x99;
    EXPECT_EQ(bench.master.read32(0x2040), 0x99u);
}

TEST(SlaveDirectAccess, TheFirstWriteToFillStorageRevokesReadPointersIntoTheFill)
{
    Bench bench;
    bench.memory();
    Route<pv::AccessRead>& route = bench.master.readRoute(0x5000);
    Access grant(4, 1, true);
    ASSERT_EQ(route.access(0x5000, grant.payload), Tx_Result::OK);
    ASSERT_TRUE(route.invalidated.empty());
    // The write misses the word that was read, but the grant covers the page, so the whole window
    // is revoked.
    bench.master.write32(0x5004, 7);
    EXPECT_EQ(route.invalidated, std::vector<Range>{Range(0x5000, 0x5FFF)});
    EXPECT_FALSE(route.channel->dmiGranted);
}

TEST(SlaveDirectAccess, PagesAndReadPointersMadeOnTheZerosShowTheFirstOtherPatternAtOnce)
{
    Bench bench;
    bench.memory();
    // The end is exclusive. This divides page 0x6000: 0x6000 to 0x67FF and 0x6C00 onwards stay
    // memory.
    bench.control.setAccess(0x6800, 0x6C00, pv::ACCESSTYPE_READ, pv::ACCESSMODE_DEVICE);
    EXPECT_EQ(bench.master.read32(0x6010), 0u) << "a page of granules";
    EXPECT_EQ(bench.master.read32(0x8010), 0u);
    bench.master.write32(0x6420, 0x55);
    Route<pv::AccessRead>& route = bench.master.readRoute(0x5000);
    Access grant(4, 1, true);
    ASSERT_EQ(route.access(0x5000, grant.payload), Tx_Result::OK);
    ASSERT_NE(grant.payload.prefetchReadPtr, nullptr);
    EXPECT_EQ(grant.payload.prefetchReadPtr[0x10], 0);
    unsigned long limit = 0;
    // Unlike the grant's pointer, this one stands for the address asked for, so storage[4] below
    // is address 0x7014.
    const unsigned char* storage = bench.control.getReadStorage(0x7010, &limit);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage[0], 0);

    // The pointers taken above are read again with no new grant, so the pattern has to change in
    // the storage they already point to.
    bench.control.setFillPattern(0x11111111, 0x22222222);
    EXPECT_EQ(grant.payload.prefetchReadPtr[0x14], 0x22);
    EXPECT_EQ(storage[4], 0x22);
    EXPECT_EQ(bench.master.read32(0x5014), 0x22222222u);
    EXPECT_EQ(bench.master.read32(0x6010), 0x11111111u);
    EXPECT_EQ(bench.master.read32(0x8014), 0x22222222u);
    EXPECT_EQ(bench.master.read32(0x6C14), 0x22222222u) << "past the device granule";
    EXPECT_EQ(bench.master.read32(0x6420), 0x55u) << "written memory keeps its data";
    EXPECT_EQ(bench.master.read32(0x9000), 0x11111111u) << "a page made after the change";
}

TEST(SlaveDirectAccess, ChangingModesRevokesTheChangedPart)
{
    Bench bench;
    bench.memory();
    Route<pv::AccessRead>& route = bench.master.readRoute(0x1000);
    Access grant(4, 1, true);
    ASSERT_EQ(route.access(0x1000, grant.payload), Tx_Result::OK);
    bench.control.setAccess(0x1400, 0x1800, pv::ACCESSTYPE_READ, pv::ACCESSMODE_DEVICE);
    // setAccess() takes an exclusive end, 0x1800, while the revoked range names its last byte,
    // 0x17FF. The rest of the page's window is not revoked.
    EXPECT_EQ(route.invalidated, std::vector<Range>{Range(0x1400, 0x17FF)});
    EXPECT_EQ(bench.slave->findExistingPage(0x1000)->getGranuleSize(), 0x400u);
}

TEST(SlaveDirectAccess, TheDeviceRevokesOnOnePageOrOnAll)
{
    Bench bench;
    bench.memory();
    std::vector<Route<pv::AccessRead>*> routes;
    for (uint64_t page : {0x1000ul, 0x4000ul}) {
        Route<pv::AccessRead>& route = bench.master.readRoute(page);
        Access grant(4, 1, true);
        ASSERT_EQ(route.access(page, grant.payload), Tx_Result::OK);
        routes.push_back(&route);
    }
    pv::MemoryPage* page = bench.slave->findExistingPage(0x4000);
    bench.device.port.revokePrefetch(page, Range(0x4000, 0x4FFF));
    EXPECT_TRUE(routes[0]->invalidated.empty());
    EXPECT_EQ(routes[1]->invalidated, std::vector<Range>{Range(0x4000, 0x4FFF)});

    // The whole grant on this page was taken back, so it is made again before everything is
    // revoked. That leaves one range for the first route and two for the second.
    Access again(4, 1, true);
    ASSERT_EQ(routes[1]->access(0x4000, again.payload), Tx_Result::OK);
    // A null page with an empty range stands for every page.
    bench.device.port.revokePrefetch(nullptr, Range());
    EXPECT_EQ(routes[0]->invalidated.size(), 1u);
    EXPECT_EQ(routes[1]->invalidated.size(), 2u);
}

TEST(SlaveDirectAccess, RevocationIsTranslatedIntoTheMastersAddresses)
{
    Bench bench;
    bench.memory();
    Route<pv::AccessRead> route(bench.slave->getBusPort(), pv::TransactionAttributes());
    // Set before the first access. The master's 0x9000 is the slave's 0x1000, a distance of
    // 0x8000.
    route.channel->remapRange = pv::remap_range_t<unsigned long>(0x9000, 0x9FFF, 0x1000, 0x1FFF);
    Access grant(4, 1, true);
    ASSERT_EQ(route.access(0x9000, grant.payload), Tx_Result::OK);
    EXPECT_EQ(grant.payload.prefetchRange(), (Range{0x9000, 0x9FFF}));
    pv::MemoryPageHandler<pv::AccessRead>& endpoint = bench.slave->findExistingPage(0x1000)->endpoint<pv::AccessRead>();
    // The range is cut to what the channel covers, 0x1800 to 0x1FFF, and moved up by 0x8000. Half
    // the window is still valid, so the grant stays until the next call takes the whole page.
    endpoint.sendRevokePrefetch(Range(0x1800, 0x2FFF));
    EXPECT_EQ(route.invalidated, std::vector<Range>{Range(0x9800, 0x9FFF)});
    EXPECT_TRUE(route.channel->dmiGranted);
    endpoint.sendRevokePrefetch(Range(0x1000, 0x1FFF));
    EXPECT_FALSE(route.channel->dmiGranted);
}

TEST(SlaveDirectAccess, AnAccessOutsideTheChannelIsServedWithoutKeepingTheRoute)
{
    Bench bench;
    bench.memory();
    bench.master.write32(0x5000, 0xABCD);
    Route<pv::AccessRead> route(bench.slave->getBusPort(), pv::TransactionAttributes());
    // The channel spans one page, and the request below goes to 0x5000, outside it. The data still
    // comes back, but the channel gets no handler or endpoint that a later access could reuse.
    route.channel->remapRange = pv::remap_range_t<unsigned long>::identity(Range(0x1000, 0x1FFF));
    Access read(4);
    pv::DownstreamRequest<pv::AccessRead> request(0x5000, &read.payload, route.channel);
    EXPECT_EQ(route.channel->send(&request, false), Tx_Result::OK);
    EXPECT_EQ(read.value(), 0xABCDu);
    EXPECT_EQ(route.channel->getHandlerCount(), 0u);
    EXPECT_EQ(route.channel->endpointState, uint32_t(pv::Channel<pv::AccessRead>::ENDPOINT_NONE));
}

TEST(SlaveDirectAccess, AReadAskingToHearOfWritesTakesBackWritePointersAndIsRevokedByTheNextWrite)
{
    Bench bench;
    bench.memory();
    // Written once beforehand, so the revocation at the end cannot come from a first write to fill
    // storage.
    bench.master.write32(0x6000, 1);
    Route<pv::AccessWrite>& writer = bench.master.writeRoute(0x6000);
    Access writeGrant(4, 0, true);
    ASSERT_EQ(writer.access(0x6000, writeGrant.payload), Tx_Result::OK);
    ASSERT_NE(writeGrant.payload.prefetchWritePtr, nullptr);

    Route<pv::AccessRead>& reader = bench.master.readRoute(0x6000);
    Access watched(4, 1, true);
    // Set before sending. A write through a pointer already handed out would pass the slave
    // unseen, so this read has to take the writer's pointers back.
    watched.payload.companionRequest = true;
    ASSERT_EQ(reader.access(0x6000, watched.payload), Tx_Result::OK);
    EXPECT_EQ(writer.invalidated, std::vector<Range>{Range(0x6000, 0x6FFF)});
    EXPECT_EQ(watched.payload.prefetchWritePtr, nullptr) << "no write pointer for such a read";

    Access write(4);
    pv::DownstreamRequest<pv::AccessWrite> request(0x6008, &write.payload, writer.channel);
    ASSERT_EQ(writer.channel->send(&request, false), Tx_Result::OK);
    EXPECT_EQ(reader.invalidated, std::vector<Range>{Range(0x6000, 0x6FFF)});
}

TEST(SlaveDirectAccess, ASlaveThatGoesTellsItsChannelsObservers)
{
    // On the heap, so that the slave can go while the route and the watcher are still there to see
    // it.
    auto* bench = new Bench;
    bench->memory();
    Route<pv::AccessRead> route(bench->slave->getBusPort(), pv::TransactionAttributes());
    Watcher watcher;
    route.channel->addObserver(&watcher);
    Access read(4);
    ASSERT_EQ(route.access(0x10, read.payload), Tx_Result::OK);
    ASSERT_EQ(route.channel->getObserverCount(), 2u);
    delete bench;
    EXPECT_EQ(watcher.destroyed, 1u);
    // The watcher is destroyed before the route, so the channel must have let go of it by then;
    // likewise no handler may point into the deleted slave.
    EXPECT_EQ(route.channel->getObserverCount(), 0u);
    EXPECT_EQ(route.channel->getHandlerCount(), 0u);
    EXPECT_TRUE(route.channel->isTornDown());
}

TEST(SlaveDirectAccess, ASlaveResetRaisesTheResetCountOfEveryChannelEndingThere)
{
    Bench bench;
    bench.memory();
    // A read channel and a write channel on different pages: the reset has to reach both kinds and
    // more than one page.
    Route<pv::AccessRead>& reader = bench.master.readRoute(0x1000);
    Route<pv::AccessWrite>& writer = bench.master.writeRoute(0x8000);
    Access read(4);
    Access write(4);
    ASSERT_EQ(reader.access(0x1000, read.payload), Tx_Result::OK);
    ASSERT_EQ(writer.access(0x8000, write.payload), Tx_Result::OK);
    bench.control.reset();
    EXPECT_EQ(reader.channel->slaveResetCount, 1u);
    EXPECT_EQ(writer.channel->slaveResetCount, 1u);
}

}  // namespace
