/*
 * Tests a generator that delivers a memory range as consecutive chunks. A test sets the range,
 * starts at an address in it and then asks for chunks until the stream stops. Where the downstream
 * grants a page, a chunk points straight into its memory and the page is remembered as a region;
 * otherwise each chunk is read over the bus. Most tests count downstream reads, since a probe for
 * a grant is a read too, to tell whether a region was reused or fetched again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Framework/Bus/Masters/StreamingTransactionGenerator.h"
#include "Bus/TestDownstream.h"

namespace {

using bus_test::MasterRig;

// What one request for data returned: whether a chunk came, where it is and how long it is.
struct Chunk
{
    bool delivered;
    const uint8_t* data;
    uint32_t length;
};

struct Streaming : ::testing::Test
{
    // The length goes in as the most the caller wants and comes out as what was delivered. The
    // default of 0x10000 is larger than a page, so it asks for all that is left of the current
    // one.
    Chunk next(uint32_t want = 0x10000)
    {
        Chunk chunk{false, nullptr, want};
        chunk.delivered = stream->getDmaData(&chunk.data, &chunk.length);
        return chunk;
    }
    const uint8_t* at(uint64_t address) { return rig.downstream.memory() + address; }
    // Compares contents, not pointers, so it serves for chunks read through the bus as well. The
    // null check returns early, before the comparison would dereference the pointer.
    void expectChunk(const Chunk& chunk, uint64_t address, uint32_t length)
    {
        EXPECT_TRUE(chunk.delivered);
        EXPECT_EQ(chunk.length, length);
        ASSERT_NE(chunk.data, nullptr);
        EXPECT_EQ(std::memcmp(chunk.data, at(address), length), 0) << std::hex << address;
    }
    // A stop must clear the pointer and the length, which went in as 0x10000.
    void expectStopped()
    {
        const Chunk chunk = next();
        EXPECT_FALSE(chunk.delivered);
        EXPECT_EQ(chunk.data, nullptr);
        EXPECT_EQ(chunk.length, 0u);
    }

    MasterRig rig;
    pv::StreamingTransactionGeneratorFactory factory{rig.bus};
    pv::StreamingTransactionGenerator* stream = factory.create();
};

TEST_F(Streaming, AnEmptyRangeOrAnAddressOutsideItStopsTheStream)
{
    const struct
    {
        // In order: an empty range, a range that wraps past the top of the address space, a start
        // just past the end and one just below the base. The range 0x1000 plus 0x1000 ends at
        // 0x1fff, so 0x2000 is already outside. None may reach the bus.
        uint64_t base, size, start;
    } cases[] = {{0x1000, 0, 0x1000}, {~0ull - 0xff, 0x200, ~0ull - 0x80}, {0x1000, 0x1000, 0x2000}, {0x1000, 0x1000, 0xfff}};
    for (const auto& c : cases) {
        stream->setRange(c.base, c.size);
        stream->startDma(c.start);
        expectStopped();
    }
    EXPECT_EQ(rig.downstream.reads, 0u);
}

TEST_F(Streaming, GrantedPagesAreHandedOutInPlaceOneChunkPerPage)
{
    rig.downstream.grantPages = true;
    stream->setRange(0x1000, 0x2000);
    // The range runs to 0x2fff. Starting halfway into the first page leaves 0x800 bytes of it,
    // then comes the whole second page, then the end. Each page costs one probe.
    stream->startDma(0x1800);
    const Chunk first = next();
    EXPECT_EQ(first.data, at(0x1800));
    EXPECT_EQ(first.length, 0x800u);
    const Chunk second = next();
    EXPECT_EQ(second.data, at(0x2000));
    EXPECT_EQ(second.length, 0x1000u);
    expectStopped();
    EXPECT_EQ(rig.downstream.reads, 2u);

    // Streaming the range again reuses the pages: no bus call.
    stream->startDma(0x1000);
    EXPECT_EQ(next().data, at(0x1000));
    // A short request moves the position by what it took, so the next chunk follows at 0x2010.
    EXPECT_EQ(next(0x10).data, at(0x2000));
    EXPECT_EQ(next(0x10).data, at(0x2010));
    EXPECT_EQ(rig.downstream.reads, 2u);
}

TEST_F(Streaming, WithoutGrantsChunksAreReadThroughTheBusUpToThePageEnd)
{
    stream->setLocalTimeInTicks(10);
    // The range 0x1ff0 to 0x200f straddles a page end. After the first 8 bytes, the open request
    // gets the 8 up to 0x1fff and the next one the 16 from 0x2000.
    stream->setRange(0x1ff0, 0x20);
    stream->startDma(0x1ff0);
    expectChunk(next(0x8), 0x1ff0, 0x8);
    expectChunk(next(), 0x1ff8, 0x8);
    expectChunk(next(), 0x2000, 0x10);
    expectStopped();
    EXPECT_EQ(rig.downstream.reads, 3 * 2u);  // each chunk: a refused probe and a read
    EXPECT_EQ(rig.downstream.lastLocalTime, 10u);
}

TEST_F(Streaming, AFailedReadDeliversNothingAndSaysSo)
{
    stream->setRange(0x0, 0x1000);
    stream->startDma(0x0);
    expectChunk(next(0x10), 0x0, 0x10);  // the stream continues in the same region
    // The failed chunk must not move the position: once the downstream answers again, the stream
    // resumes at 0x10, where it stood.
    rig.downstream.answer = pv::Tx_Result::ABORT;
    expectStopped();
    rig.downstream.answer = pv::Tx_Result::OK;
    expectChunk(next(0x10), 0x10, 0x10);
}

TEST_F(Streaming, TheSameRangeKeepsWhatWasPrefetchedAndAnotherDiscardsIt)
{
    rig.downstream.grantPages = true;
    const struct
    {
        uint64_t base, size;
        // Each row is compared with the range set before it. An identical range keeps its region
        // and needs no probe; a new size or base discards it and costs one.
        unsigned probes;
    } cases[] = {{0x1000, 0x1000, 0}, {0x1000, 0x2000, 1}, {0x0, 0x2000, 1}, {0x0, 0x2000, 0}};
    stream->setRange(0x1000, 0x1000);
    stream->startDma(0x1000);
    // Fetches the page once, so that the first row finds a region to reuse.
    next();
    for (const auto& c : cases) {
        const unsigned before = rig.downstream.reads;
        stream->setRange(c.base, c.size);
        stream->startDma(0x1000);
        EXPECT_EQ(next().data, at(0x1000));
        EXPECT_EQ(rig.downstream.reads - before, c.probes) << std::hex << c.base << "+" << c.size;
    }
}

TEST_F(Streaming, AStartBelowTheFirstRegionFillsTheGapFromTheRangeStart)
{
    rig.downstream.grantPages = true;
    stream->setRange(0x1000, 0x3000);
    // The first region is the page at 0x2000. Starting again at 0x1004 lies below it, so the page
    // from 0x1000 is added in front, and the chunk of 0xffc bytes ends where the known region
    // begins.
    stream->startDma(0x2800);
    EXPECT_EQ(next().data, at(0x2800));
    stream->startDma(0x1004);
    const Chunk chunk = next();
    EXPECT_EQ(chunk.data, at(0x1004));
    EXPECT_EQ(chunk.length, 0xffcu);
    EXPECT_EQ(next().data, at(0x2000));
}

TEST_F(Streaming, ARevokedPageIsProbedAgain)
{
    rig.downstream.grantPages = true;
    stream->setRange(0x1000, 0x1000);
    stream->startDma(0x1000);
    next(0x10);
    // The downstream records the channel as an untyped const pointer. The last access was a read
    // probe, so it is cast back to a read channel.
    auto* channel = static_cast<pv::Channel<pv::AccessRead>*>(const_cast<void*>(rig.downstream.lastChannel));
    // Revoking the page drops the region but not the position: the next chunk goes on at 0x1010
    // after one new probe.
    channel->invalidateDirectMemPtr(fab::range_t<unsigned long>(0x1000, 0x1fff));
    EXPECT_EQ(next(0x10).data, at(0x1010));
    EXPECT_EQ(rig.downstream.reads, 2u);

    // A route torn down below is rebuilt on the next chunk, and the stream follows the new
    // route: a revocation through it makes the stream probe again.
    channel->destroyAndNotifyAllObserversExcept(nullptr);
    EXPECT_EQ(next(0x10).data, at(0x1020));
    EXPECT_EQ(rig.downstream.reads, 3u);
    // Fetched anew because the first pointer refers to a destroyed channel. The chunk at 0x1030
    // costs no probe, which shows that the rebuilt route left a usable region.
    auto* rebuilt = static_cast<pv::Channel<pv::AccessRead>*>(const_cast<void*>(rig.downstream.lastChannel));
    EXPECT_EQ(next(0x10).data, at(0x1030));
    EXPECT_EQ(rig.downstream.reads, 3u);
    rebuilt->invalidateDirectMemPtr(fab::range_t<unsigned long>(0x1000, 0x1fff));
    EXPECT_EQ(next(0x10).data, at(0x1040));
    EXPECT_EQ(rig.downstream.reads, 4u);
}

TEST_F(Streaming, SnoopingAndAttributesRideOnTheProbesAndChangesDiscardRegions)
{
    rig.downstream.grantPages = true;
    stream->setRange(0x1000, 0x1000);
    stream->startDma(0x1000);
    next();
    // By default probes ask for snooping and carry a master ID of all ones.
    EXPECT_TRUE(rig.downstream.lastCompanionRequest);
    EXPECT_EQ(rig.downstream.lastAttributes.masterID, 0xFFFFFFFFu);

    // Regions were obtained under the old settings, so a change discards them. That is why the
    // same page is probed three times in this test: at first, after the snooping change and after
    // the attribute change.
    stream->disableSnoopingDma(true);
    stream->startDma(0x1000);
    next();
    EXPECT_FALSE(rig.downstream.lastCompanionRequest);

    pv::TransactionAttributes attributes;
    attributes.masterID = 4;
    stream->setTransactionAttributes(attributes);
    stream->startDma(0x1000);
    next();
    EXPECT_EQ(rig.downstream.lastAttributes.masterID, 4u);
    EXPECT_EQ(rig.downstream.reads, 3u);
}

}  // namespace
