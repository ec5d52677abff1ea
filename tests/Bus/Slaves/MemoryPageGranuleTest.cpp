#include <gtest/gtest.h>

#include "Bus/SlaveTestSupport.h"
#include "support/TestScheduler.h"

using namespace slave_test;
using pv::Tx_Result;

namespace {

using Range = fab::range_t<unsigned long>;

std::vector<uint64_t> clearedGranules(const EventRecorder& dmi)
{
    std::vector<uint64_t> addresses;
    for (const Event& event : dmi.events)
        if (event.values[0] == pv::CLEAR)
            addresses.push_back(event.values[1]);
    return addresses;
}

TEST(MemoryPageGranules, ModeBoundariesDivideAPageAndItJoinsAgainWithItsData)
{
    Bench bench;
    bench.memory();
    bench.control.setFillPattern(0xF111, 0xF222);
    bench.master.write32(0x1004, 0xAAAA);
    bench.control.setAccess(0x1000, 0x1800, pv::ACCESSTYPE_READ, pv::ACCESSMODE_DEVICE);
    pv::MemoryPage& page = *bench.slave->findExistingPage(0x1000);
    ASSERT_EQ(page.getGranuleSize(), 0x800u);
    EXPECT_EQ(page.granule(0).mode<pv::AccessRead>(), pv::ACCESSMODE_DEVICE);
    EXPECT_EQ(page.granule(1).mode<pv::AccessRead>(), pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(bench.master.read32(0x1004), 0xD0D0D0D0u) << "the device now serves the first half";
    bench.master.write32(0x1900, 0xBBBB);

    bench.control.setAccess(0x1000, 0x1800, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    EXPECT_FALSE(page.isDivided());
    EXPECT_EQ(bench.master.read32(0x1004), 0xAAAAu);
    EXPECT_EQ(bench.master.read32(0x1900), 0xBBBBu);
    EXPECT_EQ(bench.master.read32(0x1008), 0xF111u);
}

TEST(MemoryPageGranules, GranulesOfSeparateBlocksJoinIntoOneWithoutLosingBytes)
{
    Bench bench;
    bench.memory();
    bench.control.setFillPattern(0x1234, 0x5678);
    bench.control.setAccess(0x2000, 0x2400, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_IGNORE);
    bench.master.write32(0x2C00, 0xC0FFEE);  // only the granule at 0x2C00 gets storage of its own
    bench.control.setAccess(0x2000, 0x2400, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_MEMORY);
    pv::MemoryPage& page = *bench.slave->findExistingPage(0x2000);
    EXPECT_FALSE(page.isDivided());
    EXPECT_EQ(bench.master.read32(0x2C00), 0xC0FFEEu);
    EXPECT_EQ(bench.master.read32(0x2000), 0x1234u);
    EXPECT_EQ(bench.master.read32(0x2FFC), 0x5678u);
    bench.master.write32(0x2000, 9);
    EXPECT_EQ(bench.master.read32(0x2000), 9u);
    EXPECT_EQ(bench.master.read32(0x2C00), 0xC0FFEEu);
}

TEST(MemoryPageGranules, StorageBoundariesDivideAPageAsFinelyAsTheyNeed)
{
    struct Case
    {
        uint64_t boundary;
        uint32_t granule;
    };
    for (const Case& c : {Case{0x600, 0x200}, Case{0x400, 0x400}, Case{0x101, 1}, Case{0x1000, 0x1000}}) {
        Bench bench;
        bench.memory();
        bench.master.read32(0);  // the page exists before storage arrives
        std::vector<uint8_t> block(0x2000, 0x5C);
        bench.control.provideReadWriteStorage(0, c.boundary, block.data());
        EXPECT_EQ(bench.slave->findExistingPage(0)->getGranuleSize(), c.granule) << std::hex << c.boundary;
        EXPECT_EQ(bench.master.read32(0), 0x5C5C5C5Cu);
    }
}

TEST(MemoryPageGranules, DataRangesAreThoseOfTheGranuleHoldingTheOffset)
{
    Bench bench;
    bench.memory();
    std::vector<uint8_t> block(0x100);
    bench.control.provideReadWriteStorage(0x5100, 0x5200, block.data());
    bench.master.read32(0x5000);
    pv::MemoryPage& page = *bench.slave->findExistingPage(0x5000);
    EXPECT_EQ(page.getGranuleSize(), 0x100u);
    EXPECT_EQ(page.getDataRange(0x123), (Range{0x5100, 0x51FF}));
    EXPECT_EQ(bench.master.read32(0x6000), 0u);
    EXPECT_EQ(bench.slave->findExistingPage(0x6000)->getDataRange(0x123), (Range{0x6000, 0x6FFF}));
}

TEST(MemoryPageGranules, RevocationCoversTheGranulesOfTheRangesPartInThePage)
{
    struct Case
    {
        Range range;
        std::vector<uint64_t> cleared;
    };
    const Case cases[] = {
        {{0x1400, 0x17FF}, {0x1400}},
        {{0x1C00, 0x23FF}, {0x1C00}},  // runs on into the next page
        {{0x0C00, 0x13FF}, {0x1000}},
        {{0x3000, 0x3FFF}, {}},
    };
    for (const Case& c : cases) {
        halvane_test::TestScheduler scheduler;
        Bench bench(0, scheduler.context());
        bench.memory();
        bench.control.setAccess(0x1000, 0x1400, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_IGNORE);
        bench.master.read32(0x1000);
        pv::MemoryPage& page = *bench.slave->findExistingPage(0x1000);
        ASSERT_EQ(page.getGranuleSize(), 0x400u);
        EventRecorder dmi(traceOf(*bench.slave), "DMI_BUS_SLAVE");
        page.clearPrefetch<pv::AccessRead>(c.range);
        EXPECT_EQ(clearedGranules(dmi), c.cleared) << std::hex << c.range.low;
    }
}

TEST(MemoryPageGranules, APageOfOneGranuleReportsItsWholeClearWithoutRevokingWhatWasNotHandedOut)
{
    halvane_test::TestScheduler scheduler;
    Bench bench(0, scheduler.context());
    bench.memory();
    Route<pv::AccessRead>& route = bench.master.readRoute(0x7000);
    Access plain(4);
    ASSERT_EQ(route.access(0x7000, plain.payload), Tx_Result::OK);
    pv::MemoryPage& page = *bench.slave->findExistingPage(0x7000);
    page.granule(0).flags &= uint16_t(~pv::MemoryPage::READ_HANDED_OUT);
    EventRecorder dmi(traceOf(*bench.slave), "DMI_BUS_SLAVE");
    page.clearPrefetch<pv::AccessRead>(Range(0x7100, 0x7100));
    EXPECT_EQ(clearedGranules(dmi), std::vector<uint64_t>{0x7000});
    EXPECT_EQ(dmi.events[0].values[2], 0x1000u);
    EXPECT_TRUE(route.invalidated.empty());
}

TEST(MemoryPageGranules, RemovingProvidedStorageFromAWholePageFallsBackToTheFill)
{
    Bench bench;
    bench.memory();
    bench.control.setFillPattern(0xFEED, 0xFEED);
    std::vector<uint8_t> block(0x1000, 0x33);
    bench.control.provideReadWriteStorage(0x3000, 0x4000, block.data());
    EXPECT_EQ(bench.master.read32(0x3010), 0x33333333u);
    bench.control.provideReadWriteStorage(0x3000, 0x4000, nullptr);
    EXPECT_EQ(bench.master.read32(0x3010), 0xFEEDu);
    bench.master.write32(0x3010, 0x44);
    EXPECT_EQ(bench.master.read32(0x3010), 0x44u) << "writes land where reads look";
    EXPECT_EQ(block[0x10], 0x33) << "the device's block is no longer written";
}

TEST(MemoryPageGranules, StorageAppliedGranuleByGranuleRevokesWhatItReplaces)
{
    Bench bench;
    bench.memory();
    Route<pv::AccessRead>& route = bench.master.readRoute(0x1000);
    Access grant(4, 1, true);
    ASSERT_EQ(route.access(0x1000, grant.payload), Tx_Result::OK);
    std::vector<uint8_t> block(0x400, 0x66);
    bench.control.provideReadStorage(0x1400, 0x1800, block.data());
    ASSERT_EQ(bench.slave->findExistingPage(0x1000)->getGranuleSize(), 0x400u);
    EXPECT_FALSE(route.invalidated.empty());
    bool coversReplaced = false;
    for (const Range& range : route.invalidated)
        coversReplaced = coversReplaced || (range.low <= 0x1400 && range.high >= 0x17FF);
    EXPECT_TRUE(coversReplaced);
    EXPECT_EQ(bench.master.read32(0x1400), 0x66666666u);
    EXPECT_EQ(bench.master.read32(0x1000), 0u);
}

TEST(MemoryPageGranules, AReadGrantJoinsContiguousGranulesButNotTheFirstFromAbove)
{
    Bench bench;
    bench.memory();
    bench.master.write32(0x4000, 1);  // one block of the page's own behind every granule
    bench.control.setAccess(0x4000, 0x4400, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_IGNORE);
    ASSERT_EQ(bench.slave->findExistingPage(0x4000)->getGranuleSize(), 0x400u);
    struct Case
    {
        uint64_t address;
        Range granted;
        bool writeGranted;
    };
    for (const Case& c : {Case{0x4800, {0x4400, 0x4FFF}, true}, Case{0x4000, {0x4000, 0x4FFF}, false}}) {
        Access grant(4, 1, true);
        ASSERT_EQ(bench.master.read(c.address, grant), Tx_Result::OK);
        EXPECT_EQ(grant.payload.prefetchRange(), c.granted) << std::hex << c.address;
        EXPECT_EQ(grant.payload.prefetchWritePtr != nullptr, c.writeGranted) << "the first granule ignores writes";
    }
}

}  // namespace
