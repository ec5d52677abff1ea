/*
 * Exercises the address-range map a bus slave builds its access modes on, then the storage behind
 * its pages: fill pattern, caller-provided blocks, region listing and raw allocation. The map is
 * tested by itself; the other tests set ranges up through the bench's control, then either read
 * and write as a master or inspect the slave directly. Nothing is shared between tests, since each
 * builds its own bench.
 */
#include <gtest/gtest.h>

#include "Bus/SlaveTestSupport.h"

using namespace slave_test;
using pv::Tx_Result;

namespace {

using ModeMap = pl::RangeMap<uint64_t, int>;
using Entries = std::vector<std::pair<uint64_t, int>>;

// Each pair is a start address and the value that holds from there up to the next pair's start, so
// the last pair reaches the top of the address space.
Entries entriesOf(const ModeMap& map)
{
    return Entries(map.begin(), map.end());
}

TEST(SlaveRangeMap, SettingARangeKeepsTheMapCanonical)
{
    struct Step
    {
        uint64_t lo, hi;
        int value;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        Entries expected;
    };
    // Both ends given to set are inclusive: 0 to 0x2FFF puts the next boundary at 0x3000. A range
    // ending at TOP has no address after it, so no closing entry appears.
    const uint64_t top = ModeMap::TOP;
    const Case cases[] = {
        {"a middle range", {{0, 0x2FFF, 1}}, {{0, 1}, {0x3000, 0}}},
        {"up to the top", {{0x1000, top, 1}}, {{0, 0}, {0x1000, 1}}},
        {"the whole space", {{0, top, 1}}, {{0, 1}}},
        {"the value it has", {{0x1000, 0x1FFF, 0}}, {{0, 0}}},
        {"two neighbours join", {{0x2000, 0x2FFF, 1}, {0x3000, 0x3FFF, 1}}, {{0, 0}, {0x2000, 1}, {0x4000, 0}}},
        {"a hole is filled", {{0x1000, 0x3FFF, 1}, {0x2000, 0x2FFF, 0}, {0x2000, 0x2FFF, 1}},
         {{0, 0}, {0x1000, 1}, {0x4000, 0}}},
        {"a range over several", {{0x1000, 0x1FFF, 1}, {0x3000, 0x3FFF, 2}, {0x800, 0x37FF, 3}},
         {{0, 0}, {0x800, 3}, {0x3800, 2}, {0x4000, 0}}},
        {"an empty range", {{0x2000, 0x1FFF, 1}}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        // A fresh map holds 0 everywhere, which is why an untouched start shows up as the entry
        // {0, 0}.
        ModeMap map(0);
        for (const Step& step : c.steps)
            map.set(step.lo, step.hi, step.value);
        EXPECT_EQ(entriesOf(map), c.expected) << c.what;
    }
}

TEST(SlaveStorage, ModeMapsFollowSetAccess)
{
    Bench bench;
    // The end is exclusive here, unlike in the map's own set, so device mode resumes at 0x8000
    // itself.
    bench.control.setAccess(0, 0x8000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    using Modes = std::vector<std::pair<uint64_t, pv::accessMode>>;
    const Modes bounded = {{0, pv::ACCESSMODE_MEMORY}, {0x8000, pv::ACCESSMODE_DEVICE}};
    const pv::AccessModeMap& reads = bench.slave->getReadModeMap();
    EXPECT_EQ(Modes(reads.begin(), reads.end()), bounded);
    bench.control.setAccess(0x100, 0x100, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    bench.control.setAccess(0, 0x100, pv::accessType(7), pv::ACCESSMODE_ABORT);
    EXPECT_EQ(bench.slave->getReadModeMap().size(), 2u) << "empty ranges and unknown types change nothing";
    // Reads and writes have separate maps. Covering the whole space leaves the write map a single
    // entry, its boundary at 0x8000 gone, while the read map keeps both of its own.
    bench.control.setAccess(0, ~0ul, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(bench.slave->getWriteModeMap().size(), 1u);
    EXPECT_EQ(bench.slave->getReadModeMap().size(), 2u);
}

TEST(SlaveStorage, ReadPointersShowTheFillAndWritePointersGetStorageOfTheirOwn)
{
    Bench bench;
    bench.memory();
    bench.control.setFillPattern(0xA1A2A3A4, 0xB1B2B3B4);
    unsigned long limit = 0;
    // The limit is the end of the 4 KB page around the address. Nothing has been written there
    // yet, so the pointer leads into the shared default page, at the same offset 0x10.
    const unsigned char* read = bench.control.getReadStorage(0x3010, &limit);
    EXPECT_EQ(limit, 0x4000u);
    EXPECT_EQ(read, bench.slave->getDefaultPage().granule(0).readStorage + 0x10);
    unsigned char* write = bench.control.getWriteStorage(0x3010, nullptr);
    EXPECT_NE(static_cast<const unsigned char*>(write), read);
    // The new storage starts out as a copy of the write pointer's page fill, whose two words
    // alternate: 0x3010 holds the first, 0x3014 the second.
    uint32_t copied;
    std::memcpy(&copied, write + 4, 4);
    EXPECT_EQ(copied, 0xB1B2B3B4u);
    write[0] = 0x7E;
    EXPECT_EQ(bench.master.read32(0x3010) & 0xFF, 0x7Eu);
    EXPECT_EQ(bench.control.getReadStorage(0x3010, nullptr), write) << "reads now see the written block";
}

TEST(SlaveStorage, ProvidedStorageServesItsRange)
{
    Bench bench;
    bench.memory();
    std::vector<uint8_t> block(0x2000);
    // Sixteen neighbouring bytes share a value, so offset 0x1000 gives 0x00 and 0x1010 gives 0x01,
    // which the zero fill could not produce.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i >> 4);
    bench.control.provideReadStorage(0, 0x2000, block.data());
    EXPECT_EQ(bench.master.read32(0x1000) & 0xFF, 0x00u);
    EXPECT_EQ(bench.master.read32(0x1010) & 0xFF, 0x01u);
    EXPECT_EQ(bench.master.read32(0x2000), 0u) << "outside the block the fill pattern is read";

    std::vector<uint8_t> both(0x1000, 0);
    bench.control.provideReadWriteStorage(0x8000, 0x9000, both.data());
    bench.master.write32(0x8040, 0x01020304);
    // The block's first byte answers to 0x8000, so 0x8040 lands at offset 0x40, lowest byte first.
    EXPECT_EQ(both[0x40], 0x04);
    EXPECT_EQ(bench.master.read32(0x8040), 0x01020304u);
}

TEST(SlaveStorage, RegionsComeOutPageByPageAscendingAndTheLastGranuleFirst)
{
    Bench bench;
    bench.memory();
    bench.master.write32(0x5000, 1);
    bench.master.write32(0x1000, 2);
    // Splits one page at 0x9800, so that it yields two regions. Memory that was never accessed,
    // such as 0x2000, is not listed at all.
    bench.control.setAccess(0x9000, 0x9800, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_IGNORE);
    bench.master.read32(0x9000);
    const unsigned handle = bench.control.getRegionIterHandle();
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    pv::PVBusSlaveRegionInfo info;
    while (bench.control.getNextRegionInfo(handle, &info))
        regions.emplace_back(info.base, info.limit);
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {0x1000, 0x2000}, {0x5000, 0x6000}, {0x9800, 0xA000}, {0x9000, 0x9800}};
    EXPECT_EQ(regions, expected);
    EXPECT_FALSE(bench.control.getNextRegionInfo(handle, &info)) << "an exhausted handle is gone";

    const unsigned second = bench.control.getRegionIterHandle();
    EXPECT_NE(second, handle);
    EXPECT_TRUE(bench.control.getNextRegionInfo(second, nullptr)) << "a null record still takes a region";
    bench.control.closeRegionIterHandle(second);
    EXPECT_FALSE(bench.control.getNextRegionInfo(second, &info));
    EXPECT_FALSE(bench.control.getNextRegionInfo(12345, &info));
}

TEST(SlaveStorage, BlocksAreRoundedUpToWholeUnitsOf32Bytes)
{
    Bench bench;
    for (unsigned long length : {1ul, 31ul, 32ul, 4096ul}) {
        unsigned char* block = bench.slave->allocateStorage(length, 0, false);
        // A length that is already a multiple of 32 gains a further unit: 1 and 31 give 32 bytes,
        // 32 gives 64, 4096 gives 4128.
        std::memset(block, 0xAB, (length / 32 + 1) * 32);  // the sanitizer checks the size
    }
    // With a 64-bit length this asks for 2^59 units, or 2^64 bytes. The request has to throw, not
    // wrap round to a small block.
    EXPECT_THROW(bench.slave->allocateStorage(~0ul, 0, false), std::bad_array_new_length);
}

}  // namespace
