/*
 * Tests the bus decoder: how it names routes, picks one for an address, moves the address into the
 * target's range and announces changes of the bus map. The fixture gets the decoder from its
 * factory and binds a master in front, a map control that adds and removes routes, and a control
 * port for messages. Accesses run from the master through the decoder to the TestDownstream behind
 * the chosen route, which counts them and keeps the last address. Bus map changes travel the other
 * way and are collected in changes. The master caches channels, so tests call forget() when an
 * access has to be routed anew.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Bus/SlaveTestSupport.h"
#include "Bus/TestDownstream.h"

namespace {

using bus_test::TestDownstream;
using pv::Tx_Result;
using slave_test::Access;

// The highest 64-bit address. As the end of a range it is the one address that no ranged route
// claims.
constexpr uint64_t TOP = ~uint64_t(0);

// One announced change of the bus map, as a base and a size in bytes rather than a first and last
// address.
struct Change
{
    uint64_t base, size;
    bool operator==(const Change& o) const { return base == o.base && size == o.size; }
};

// Lets the test framework print a Change in failure messages. It has to stay in the namespace of
// Change to be found.
std::ostream& operator<<(std::ostream& out, const Change& c)
{
    return out << std::hex << "(" << c.base << ", " << c.size << ")";
}

// A decoder made by its factory, a master in front of it and targets behind its routes.
struct DecoderTest : ::testing::Test
{
    DecoderTest()
    {
        pv::BusDecoderFactory* factory = PVBusDecoder_GetFactory();
        decoder.reset(static_cast<pv::BusDecoder*>(factory->instantiate("soc:busdecoder", nullptr, fab::Params())));
        // Gives up the fixture's reference to the factory as soon as the decoder is made; the
        // decoder itself is owned by the unique_ptr.
        factory->dereference();
        EXPECT_TRUE(map >> decoder->findPort("pvbus_m_range"));
        EXPECT_TRUE(masterPort >> decoder->findPort("pvbus_s"));
        EXPECT_TRUE(parent >> decoder->findPort("$control"));
        parent.message.addBinding(fab::memberBinding(this, &DecoderTest::message));
        masterPort.busMapChanged.addBinding(fab::memberBinding(this, &DecoderTest::busMapChanged));
    }
    // Drops the master's channels while the decoder and the targets still exist; the members are
    // destroyed after this body.
    ~DecoderTest() override { master.forget(); }

    // A route connected to a new target.
    TestDownstream& route(uint64_t lo, uint64_t hi, uint64_t rlo, uint64_t rhi)
    {
        targets.emplace_back();
        EXPECT_TRUE(*map.mapRange(lo, hi, rlo, rhi) >> targets.back().port);
        return targets.back();
    }
    TestDownstream& defaultRoute()
    {
        targets.emplace_back();
        EXPECT_TRUE(*map.mapDefault() >> targets.back().port);
        return targets.back();
    }
    Tx_Result read(uint64_t address)
    {
        Access access(4);
        return master.read(address, access);
    }

    // Puts the level in front of the text, so one string comparison checks both.
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }
    void busMapChanged(unsigned long base, unsigned long size) { changes.push_back({base, size}); }

    pv::AddressMapControl map;
    pv::Bus masterPort;
    fab::FABControlProtocol parent;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::deque<TestDownstream> targets;
    slave_test::Master master{masterPort};
    std::vector<std::string> messages;
    std::vector<Change> changes;
};

// The part after the arrow appears only when both target bounds are 0; a target range that is
// larger, smaller or reversed is not shown. An upper bound of TOP is lowered by one, so the name
// ends in fffffffffffffffe.
TEST_F(DecoderTest, RoutesAreNamedByTheirRangeMarkedWhenNoTargetRangeIsGiven)
{
    struct Case
    {
        uint64_t lo, hi, rlo, rhi;
        const char* name;
    } cases[] = {
        {0x1000, 0x1FFF, 0, 0, "pvbus_m_range[1000..1fff]=>[0..0]"},
        {0, 0xFFF, 0, 0xFFF, "pvbus_m_range[0..fff]"},
        {0, 0x3FFF, 0x10000, 0x10FFF, "pvbus_m_range[0..3fff]"},
        {0x4000, 0x4FFF, 0x8000, 0, "pvbus_m_range[4000..4fff]"},
        {0, 0xFFF, 0, 0x7FF, "pvbus_m_range[0..fff]"},
        {0xF000, TOP, 0, 0, "pvbus_m_range[f000..fffffffffffffffe]=>[0..0]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.mapRange(c.lo, c.hi, c.rlo, c.rhi)->getName(), c.name);
    EXPECT_EQ(map.mapDefault()->getName(), "pvbus_m_range[default]");
}

// Without a target range the offset counts from 0: 0x1FFC - 0x1000 gives 0xFFC. The alias route
// folds 16 KB onto a 4 KB window: 0x12010 is 0x2010 into the range, which leaves 0x10 within the
// window, so it arrives at 0x8010.
TEST_F(DecoderTest, AnAccessReachesItsTargetAtThePagesImage)
{
    TestDownstream& plain = route(0x1000, 0x1FFF, 0, 0);
    TestDownstream& alias = route(0x10000, 0x13FFF, 0x8000, 0x8FFF);
    struct Case
    {
        uint64_t address;
        TestDownstream* target;
        uint64_t arrives;
    } cases[] = {
        {0x1000, &plain, 0x0}, {0x1FFC, &plain, 0xFFC}, {0x10010, &alias, 0x8010}, {0x12010, &alias, 0x8010},
        {0x13FF0, &alias, 0x8FF0},
    };
    // The targets end no channel, so every access starts a channel of its own.
    for (const Case& c : cases) {
        master.forget();
        const unsigned before = c.target->reads;
        EXPECT_EQ(read(c.address), Tx_Result::OK) << std::hex << c.address;
        EXPECT_EQ(c.target->reads, before + 1);
        EXPECT_EQ(c.target->lastAddress, c.arrives) << std::hex << c.address;
        // The channel holds the page and its image.
        const pv::remap_range_t<unsigned long>& range = master.readRoute(c.address).channel->remapRange;
        EXPECT_EQ(range.masterLow, c.address & ~0xFFFul);
        EXPECT_EQ(range.targetLow, c.arrives & ~0xFFFul);
    }
}

// The write goes in through the third image, at 0x2010, and is read back at 0x10010 by the bench's
// own master, which does not pass the decoder. All four images must then show the same value.
TEST_F(DecoderTest, AnAliasWindowRepeatsOverItsRangeUpToAMemorySlave)
{
    slave_test::Bench memory;
    memory.memory();
    EXPECT_TRUE(*map.mapRange(0x0, 0x3FFF, 0x10000, 0x10FFF) >> memory.slave->getBusPort());
    Access write(4);
    write.set(0xA11A5);
    ASSERT_EQ(master.write(0x2010, write), Tx_Result::OK);
    EXPECT_EQ(memory.master.read32(0x10010), 0xA11A5u);
    for (uint64_t alias : {0x0010ul, 0x1010ul, 0x2010ul, 0x3010ul}) {
        Access read(4);
        ASSERT_EQ(master.read(alias, read), Tx_Result::OK);
        EXPECT_EQ(read.value(), 0xA11A5u) << std::hex << alias;
        // The page's channel now ends at the slave's page.
        EXPECT_EQ(master.readRoute(alias).channel->endpointState, pv::Channel<pv::AccessRead>::ENDPOINT_FINAL);
    }
    master.forget();
}

// Routes are searched from the last entry back. With A, B, C in place, 0x6000 lies in both B and
// C, and C wins. Removing A leaves C, B, so B wins there. 0x8000 is in C alone, and 0x1000 was
// covered by A alone and now finds nothing.
TEST_F(DecoderTest, TheNewestRouteWinsAndARemovalChangesTheOrder)
{
    TestDownstream& a = route(0x0, 0xFFFF, 0, 0);
    TestDownstream& b = route(0x4000, 0x7FFF, 0, 0);
    EXPECT_EQ(read(0x4000), Tx_Result::OK);
    EXPECT_EQ(b.reads, 1u);
    EXPECT_EQ(decoder->findRoute(0x4000)->getName(), "pvbus_m_range[4000..7fff]=>[0..0]");

    // C takes A's place when A goes, so B, now the last entry, is searched first.
    TestDownstream& c = route(0x6000, 0x9FFF, 0, 0);
    EXPECT_EQ(decoder->findRoute(0x6000)->getName(), "pvbus_m_range[6000..9fff]=>[0..0]");
    map.unmapRange(decoder->getRoute(0));
    EXPECT_EQ(decoder->findRoute(0x6000)->getName(), "pvbus_m_range[4000..7fff]=>[0..0]");
    EXPECT_EQ(decoder->findRoute(0x8000)->getName(), "pvbus_m_range[6000..9fff]=>[0..0]");
    EXPECT_EQ(decoder->findRoute(0x1000), nullptr);
    EXPECT_EQ(a.reads, 0u);
    // findRoute() only looks a route up and sends no access, so C was never read.
    EXPECT_EQ(c.reads, 0u);
    map.unmapRange(&masterPort);  // not a route of this decoder: ignored
    EXPECT_EQ(decoder->getRouteCount(), 2u);
}

// The three addresses lie below 0x10000, where the one range that could match begins. Address 0x0
// also shows that the route given as all zeros does not claim it.
TEST_F(DecoderTest, WhatNoRouteClaimsAbortsInEveryBeatAndStaysAborted)
{
    route(0, 0, 0, 0);  // never matches
    route(0x10000, TOP, 0, 0);
    EXPECT_EQ(decoder->findRoute(TOP), nullptr) << "the top address is never routed by a range";
    EXPECT_NE(decoder->findRoute(TOP - 1), nullptr);
    for (uint64_t address : {uint64_t(0x0), uint64_t(0x800), uint64_t(0x5000)}) {
        Access access(4, 3);
        // The results start as 0, so the value 2 expected in each of the three slots must have
        // been written by the aborted access. The beat counter has to reach 3 too: an abort still
        // runs through the whole burst.
        access.results.assign(3, 0);
        access.payload.setAccessByteWidth(1);
        EXPECT_EQ(master.read(address, access), Tx_Result::ABORT) << std::hex << address;
        EXPECT_EQ(access.results, (std::vector<uint8_t>{2, 2, 2}));
        EXPECT_EQ(access.payload.currentBeat, 3u);
    }
    // The aborting end point serves the page from now on.
    pv::Channel<pv::AccessRead>* channel = master.readRoute(0x800).channel;
    EXPECT_EQ(channel->endpointState, pv::Channel<pv::AccessRead>::ENDPOINT_FINAL);
    EXPECT_EQ(channel->remapRange.masterWindow(), (fab::range_t<unsigned long>(0, 0xFFF)));

    // A default route takes the rest, addresses unchanged.
    TestDownstream& fallback = defaultRoute();
    // The channel checked above ends at the aborting end point, so the master has to drop it and
    // start a new one to reach the default route.
    master.forget();
    EXPECT_EQ(read(0x800), Tx_Result::OK);
    EXPECT_EQ(fallback.lastAddress, 0x800u);
}

// The whole space is written as base 0 and size TOP, since its true size of 2^64 does not fit in
// 64 bits. Replacing the default route adds one announcement, not a second one for the route that
// went. A ranged route is announced with its own size, 0x2FFF - 0x2000 + 1 = 0x1000, both when
// added and when removed.
TEST_F(DecoderTest, TheDefaultRouteIsAnnouncedAsTheWholeSpaceAndReplacedSilently)
{
    defaultRoute();
    defaultRoute();
    EXPECT_EQ(changes, (std::vector<Change>{{0, TOP}, {0, TOP}}));
    changes.clear();
    route(0x2000, 0x2FFF, 0, 0);
    map.unmapRange(decoder->getDefaultRoute());
    map.unmapRange(decoder->getRoute(0));
    EXPECT_EQ(changes, (std::vector<Change>{{0x2000, 0x1000}, {0, TOP}, {0x2000, 0x1000}}));
    EXPECT_EQ(decoder->getDefaultRoute(), nullptr);
}

// The 4 KB window shows up at 0x0, 0x1000, 0x2000 and 0x3000, but the newer route hides the image
// at 0x2000. A change at 0x10100 is therefore announced at 0x100, 0x1100 and 0x3100. When the
// whole window changes, the first two images touch and are joined into one change of size 0x2000.
TEST_F(DecoderTest, ATargetsBusMapChangeIsAnnouncedAtEveryUnshadowedImage)
{
    TestDownstream& aliased = route(0x0, 0x3FFF, 0x10000, 0x10FFF);
    route(0x2000, 0x2FFF, 0, 0);
    TestDownstream& fallback = defaultRoute();
    // Adding the routes was announced too; clearing the list leaves just the changes that come
    // from the targets.
    changes.clear();

    aliased.port.busMapChanged(0x10100, 0x100);
    EXPECT_EQ(changes, (std::vector<Change>{{0x100, 0x100}, {0x1100, 0x100}, {0x3100, 0x100}}));
    changes.clear();
    aliased.port.busMapChanged(0x10000, 0x1000);  // the whole window: every unshadowed stretch once
    EXPECT_EQ(changes, (std::vector<Change>{{0x0, 0x2000}, {0x3000, 0x1000}}));
    changes.clear();
    aliased.port.busMapChanged(0x20000, 0x100);  // outside the window
    EXPECT_TRUE(changes.empty());

    // The change covers 0x1000 to 0x8FFF. The ranged routes take everything up to 0x3FFF, which
    // leaves 0x4000 to 0x8FFF, a size of 0x5000.
    fallback.port.busMapChanged(0x1000, 0x8000);  // the ranged routes shadow the default one
    EXPECT_EQ(changes, (std::vector<Change>{{0x4000, 0x5000}}));
}

// A route covers both addresses, so the aborts come from the attribute and not from a missing
// route. The leading -2 is the message level added by the fixture. A far atomic access is refused
// in the same way but without a message.
TEST_F(DecoderTest, ARequestNotRoutedByAddressIsReportedAndAborted)
{
    route(0, 0xFFFF, 0, 0);
    master.attributes.setFlag(pv::ATTR_NOT_ROUTED_BY_ADDRESS, true);
    EXPECT_EQ(read(0x100), Tx_Result::ABORT);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "-2:soc.busdecoder: received a request that is marked as not being routed based on the address\n"
              "field of the transaction.  However, this component routes based on address.\n"
              "Typically this indicates a topological error where the bus has been connect to somewhere\n"
              "it shouldn't have.\n");
    master.attributes.setAccessKind(pv::ACCESS_KIND_FAR_ATOMIC);
    EXPECT_EQ(read(0x200), Tx_Result::ABORT);
    EXPECT_EQ(messages.size(), 1u) << "only ordinary accesses are reported";
}

// Snoops and upward walks enter at a target's port and must come out at the master's; a downward
// walk enters at the master's port and must reach each target once. The walks carry a null
// visitor, which the counters never look at.
TEST_F(DecoderTest, SnoopsAndDiscoveryWalksPassThroughUnchanged)
{
    TestDownstream& first = route(0, 0xFFF, 0, 0);
    TestDownstream& second = route(0x1000, 0x1FFF, 0, 0);
    TestDownstream& fallback = defaultRoute();
    // One type serves both sides, and which of its two objects counts shows the direction a call
    // took.
    struct Counter
    {
        void snoop(ACE::SnoopRequest*) { ++snoops; }
        void debugSnoop(ACE::SnoopRequest*) { ++debugSnoops; }
        void walkDown(DVM::DownstreamVisitor*) { ++walks; }
        void walkUp(DVM::UpstreamVisitor*) { ++upwardWalks; }
        unsigned snoops = 0, debugSnoops = 0, walks = 0, upwardWalks = 0;
    } upstream, targets;
    masterPort.aceSnoopRequest.addBinding(fab::memberBinding(&upstream, &Counter::snoop));
    masterPort.debugACESnoopRequest.addBinding(fab::memberBinding(&upstream, &Counter::debugSnoop));
    masterPort.discoverUpstreamParentDVMNodes.addBinding(fab::memberBinding(&upstream, &Counter::walkUp));
    for (TestDownstream* target : {&first, &second, &fallback})
        target->port.discoverDownstreamChildDVMNodes.addBinding(fab::memberBinding(&targets, &Counter::walkDown));

    ACE::SnoopRequest request;
    second.port.aceSnoopRequest(&request);
    fallback.port.debugACESnoopRequest(&request);
    first.port.discoverUpstreamParentDVMNodes(nullptr);
    EXPECT_EQ(upstream.snoops, 1u);
    EXPECT_EQ(upstream.debugSnoops, 1u);
    EXPECT_EQ(upstream.upwardWalks, 1u);
    masterPort.discoverDownstreamChildDVMNodes(nullptr);
    EXPECT_EQ(targets.walks, 3u) << "every ranged route, then the default route";
}

}  // namespace
