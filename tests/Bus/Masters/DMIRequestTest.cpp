/*
 * Checks how a direct memory request is turned into a grant or a refusal. A table test feeds
 * hand-made payloads to the evaluation function and compares every output field. The fixture tests
 * then send whole requests through a master rig, so that the payload is filled in by the
 * downstream and evaluated on the way back.
 */
#include <gtest/gtest.h>

#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Bus/TestDownstream.h"

namespace {

using pv::DirectMemPtrData;
using Range = fab::range_t<uint64_t>;

// The write pointer is one byte past the read pointer, so a test can tell which of the two was
// handed out. Neither is dereferenced here.
uint8_t hostPage[0x1000];
uint8_t* const readPointer = hostPage;
uint8_t* const writePointer = hostPage + 1;

// One row of input and expected output. The inputs are the access direction, its result and what
// the downstream left in the payload; the fields from granted onwards are what must come out.
struct GrantCase
{
    const char* name;
    bool read;
    pv::Tx_Result result;
    Range prefetch;
    Range metadata;
    bool withRead, withWrite, wanted, bothDirections;
    // Expected.
    bool granted;
    Range range;
    const uint8_t* pointer;
    uint32_t access;
};

// The granted range is the overlap of the data and metadata ranges, and the pointer moves with its
// start: 0x1000 to 0x1fff against 0x1800 to 0x27ff gives 0x1800 to 0x1fff and an offset of 0x800.
// An empty range on one side leaves the other as it is, but without a data range the grant is
// still refused. Refusals clear the pointer and name the access that was asked for, which is both
// directions if the payload says so. A successful read with both pointers grants read and write.
const GrantCase grantCases[] = {
    {"read grant", true, pv::Tx_Result::OK, {0x1000, 0x1fff}, {}, true, false, true, false,
     true, {0x1000, 0x1fff}, readPointer, DirectMemPtrData::ACCESS_READ},
    {"narrowed by metadata", true, pv::Tx_Result::OK, {0x1000, 0x1fff}, {0x1800, 0x27ff}, true, false, true, false,
     true, {0x1800, 0x1fff}, readPointer + 0x800, DirectMemPtrData::ACCESS_READ},
    {"metadata elsewhere", true, pv::Tx_Result::OK, {0x1000, 0x1fff}, {0x3000, 0x3fff}, true, false, true, false,
     false, {}, nullptr, DirectMemPtrData::ACCESS_READ},
    {"both pointers, read", true, pv::Tx_Result::OK, {0x1000, 0x1fff}, {}, true, true, true, false,
     true, {0x1000, 0x1fff}, readPointer, DirectMemPtrData::ACCESS_READ_WRITE},
    {"both pointers, write", false, pv::Tx_Result::OK, {0x1000, 0x1fff}, {}, true, true, true, false,
     true, {0x1000, 0x1fff}, writePointer, DirectMemPtrData::ACCESS_READ_WRITE},
    {"write without write pointer", false, pv::Tx_Result::OK, {0x1000, 0x1fff}, {}, true, false, true, false,
     false, {0x1000, 0x1fff}, nullptr, DirectMemPtrData::ACCESS_WRITE},
    {"aborted read", true, pv::Tx_Result::ABORT, {0x1000, 0x1fff}, {}, true, true, true, false,
     false, {0x1000, 0x1fff}, nullptr, DirectMemPtrData::ACCESS_READ},
    {"aborted write", false, pv::Tx_Result::ABORT, {0x1000, 0x1fff}, {}, true, true, true, false,
     false, {0x1000, 0x1fff}, nullptr, DirectMemPtrData::ACCESS_WRITE},
    {"aborted, both directions", true, pv::Tx_Result::ABORT, {0x1000, 0x1fff}, {}, true, true, true, true,
     false, {0x1000, 0x1fff}, nullptr, DirectMemPtrData::ACCESS_READ_WRITE},
    {"no longer wanted", true, pv::Tx_Result::OK, {0x1000, 0x1fff}, {}, true, true, false, false,
     false, {}, nullptr, DirectMemPtrData::ACCESS_READ},
    {"pointer without a data range", true, pv::Tx_Result::OK, {}, {0x1800, 0x1fff}, true, false, true, false,
     false, {0x1800, 0x1fff}, nullptr, DirectMemPtrData::ACCESS_READ},
};

TEST(DMIRequest, GrantsAreEvaluatedFromPayloadAndResult)
{
    for (const GrantCase& c : grantCases) {
        pv::Payload payload;
        payload.setPrefetchRange(c.prefetch);
        payload.metaDataDMI.start = c.metadata.low;
        payload.metaDataDMI.end = c.metadata.high;
        payload.prefetchReadPtr = c.withRead ? readPointer : nullptr;
        payload.prefetchWritePtr = c.withWrite ? writePointer : nullptr;
        payload.prefetchWanted = c.wanted;
        payload.bothDirections = c.bothDirections;
        // The two latencies differ from each other and from zero, so swapped or missing copies
        // show up. A refusal must leave both at zero.
        payload.grantReadLatency = 3;
        payload.grantWriteLatency = 5;

        DirectMemPtrData out;
        EXPECT_EQ(pv::DMIRequestGeneratorImpl::fillOutDirectMemPtrData(c.read, c.result, payload, &out), c.granted)
            << c.name;
        EXPECT_EQ(out.start, c.range.low) << c.name;
        EXPECT_EQ(out.end, c.range.high) << c.name;
        EXPECT_EQ(out.pointer, c.pointer) << c.name;
        EXPECT_EQ(out.access, c.access) << c.name;
        EXPECT_EQ(out.readLatency, c.granted ? 3u : 0u) << c.name;
        EXPECT_EQ(out.writeLatency, c.granted ? 5u : 0u) << c.name;
    }
}

struct DMIRequests : ::testing::Test
{
    // Sends one request with the fixture's attributes and ACE payload; the latter is passed by
    // address because a request can change it.
    bool request(bool read, uint64_t address, DirectMemPtrData& out)
    {
        return requester.getDirectMemPtr(read, &attributes, &ace, address, &out, nullptr);
    }

    // Declared before the requester, which takes the bus's address when it is constructed.
    bus_test::MasterRig rig;
    pv::DMIRequestGeneratorImpl requester{&rig.bus};
    pv::TransactionAttributes attributes;
    ACE::Payload ace;
};

TEST_F(DMIRequests, ARequestReturnsThePageTheSlaveGrants)
{
    rig.downstream.grantPages = true;
    rig.downstream.narrowToPage = true;
    DirectMemPtrData out;
    // Any address in a page yields the whole page: 0x2345 gives 0x2000 to 0x2fff, with the pointer
    // at the page start and not at the address. Both directions come from the single read on the
    // bus.
    ASSERT_TRUE(request(true, 0x2345, out));
    EXPECT_EQ(out.start, 0x2000u);
    EXPECT_EQ(out.end, 0x2fffu);
    EXPECT_EQ(out.pointer, rig.downstream.memory() + 0x2000);
    EXPECT_EQ(out.access, DirectMemPtrData::ACCESS_READ_WRITE);
    EXPECT_EQ(rig.downstream.reads, 1u);

    rig.downstream.grantWrites = false;
    // The same output structure is used again, so the null pointer shows that a refusal overwrites
    // the earlier grant.
    ASSERT_FALSE(request(false, 0x3000, out));
    EXPECT_EQ(out.pointer, nullptr);
    EXPECT_EQ(out.access, DirectMemPtrData::ACCESS_WRITE);
    EXPECT_EQ(rig.downstream.writes, 1u);
}

TEST_F(DMIRequests, AHopThatWithdrawsTheRequestGetsARefusalOfNoRange)
{
    rig.downstream.grantPages = true;
    // The hook acts as a hop on the route that clears the wish for a grant and alters the ACE
    // route bits.
    rig.downstream.duringAccess = [](pv::Payload& payload) {
        payload.prefetchWanted = false;
        payload.ace.setRouteBits(1);
    };
    ace.setRouteBits(3);
    DirectMemPtrData out;
    EXPECT_FALSE(request(true, 0x2345, out));
    // A start above the end marks an empty range, so the caller cannot mistake the refusal for one
    // that covers the page.
    EXPECT_EQ(out.start, 1u);
    EXPECT_EQ(out.end, 0u);
    EXPECT_EQ(out.pointer, nullptr);
    // The route bits go in as 3 and come back as 1: changes made on the way are copied to the
    // caller's ACE payload even when the grant is refused.
    EXPECT_EQ(ace.getRouteBits(), 1u);
}

}  // namespace
