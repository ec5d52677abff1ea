/*
 * Tests a channel handler that joins an upstream channel to a downstream bus and runs each access
 * through an intermediary. An access goes from the master into InsertingHop, to the handler made
 * there, to the Intermediary, and through the handler's context out to the bench's slave. The hop
 * makes a handler on a channel's first access and later ones go straight to it, so hop.inserted
 * counts new routes while intermediary.reads counts accesses. Two hooks change state in
 * mid-access: duringAccess before the downstream step, duringDeviceRead inside the slave. Two
 * tests build a handler by hand and must drop its references themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Framework/Bus/Routing/ChannelHandler.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Bus/SlaveTestSupport.h"

namespace {

using pv::AccessRead;
using pv::AccessWrite;
using pv::Tx_Result;
using slave_test::Access;

// The highest 64-bit address, used to check windows and sizes that touch or run past the end of
// the address space.
constexpr uint64_t TOP = ~uint64_t(0);

// One deadlock report. The field order matches the arguments of notifyBusDeadlock, and the tests
// fill it by position, so {false, false, true} means that just the slave was reset.
struct Deadlock
{
    bool master, interconnect, slave;
    bool operator==(const Deadlock& o) const
    {
        return master == o.master && interconnect == o.interconnect && slave == o.slave;
    }
};

// A registry that records the deadlock reports of its handlers.
struct Registry : pv::ChannelHandlerBase::Observer
{
    void notifyBusDeadlock(bool m, bool i, bool s) override { deadlocks.push_back({m, i, s}); }
    std::vector<Deadlock> deadlocks;
};

// Passes every access on through its context; a hook may run first.
struct Intermediary : pv::RemapTransactionIntermediary
{
    Tx_Result handleReadAccess(unsigned long address, pv::Payload* payload,
                               const pv::RemapContextTransactionGenerator* context) override
    {
        ++reads;
        return pass(address, payload, context);
    }
    Tx_Result handleWriteAccess(unsigned long address, pv::Payload* payload,
                                const pv::RemapContextTransactionGenerator* context) override
    {
        ++writes;
        return pass(address, payload, context);
    }
    void decisionForgotten(const pv::RemapContextTransactionGenerator*) override { ++forgotten; }

    // The address is recorded and the hook run before the downstream access. A hook can therefore
    // take a reference on the context while the access is still on its way down.
    Tx_Result pass(unsigned long address, pv::Payload* payload, const pv::RemapContextTransactionGenerator* context)
    {
        addresses.push_back(address);
        if (duringAccess)
            duringAccess(context);
        return context->makeDownstreamAccess(address, payload, allowDirectMemory);
    }

    // Stays empty in tests that don't need it; pass() checks for that before calling, because
    // calling an empty std::function throws.
    std::function<void(const pv::RemapContextTransactionGenerator*)> duringAccess;
    // Handed to makeDownstreamAccess as its last argument, so it decides whether a direct memory
    // pointer may come back with the access.
    bool allowDirectMemory = true;
    unsigned reads = 0, writes = 0, forgotten = 0;
    std::vector<uint64_t> addresses;
};

// A remap request as a bus mapper hands it to its controller.
struct Request : pv::RemapRequest
{
    // The hop offers no sole transaction to the handler, so there is nothing to return a result
    // for either.
    pv::Transaction* getSoleTransactionNoForward() override { return nullptr; }
    void returnSoleTransactionResult(const Tx_Result&) override {}
};

// Stands where a bus mapper whose controller names the intermediary stands: the first
// access of a channel makes a handler the channel's end point.
struct InsertingHop
{
    explicit InsertingHop(Intermediary& intermediary) : intermediary(intermediary)
    {
        in.doReadAccess.addBinding(fab::memberBinding(this, &InsertingHop::read));
        in.doWriteAccess.addBinding(fab::memberBinding(this, &InsertingHop::write));
    }
    Tx_Result read(pv::DownstreamRequest<AccessRead>* request) { return insert(request, readHandler); }
    Tx_Result write(pv::DownstreamRequest<AccessWrite>* request) { return insert(request, writeHandler); }

    // Both directions share this code. It runs for an access whose channel has no end point yet,
    // then sends the same request again on the same channel, which now ends at the new handler.
    template <typename A>
    Tx_Result insert(pv::DownstreamRequest<A>* request, pv::ChannelHandler<A>*& made)
    {
        ++inserted;
        pv::Channel<A>* channel = request->channel;
        Request remap;
        remap.incomingAttributes = channel->attributes;
        remap.address = request->address;
        remap.isRead = pv::isReadDirection<A>();
        // Without an override the page is cut from the address: 0x1234 & ~0xFFF gives 0x1000. An
        // override lets a test give a base that has nothing to do with the address, even one whose
        // page would run past the top.
        remap.remappedPageBase = pageBase ? *pageBase : request->address & ~uint64_t(0xFFF);
        remap.attributes = &channel->attributes;
        remap.intermediary = &intermediary;
        remap.passThrough = passThrough;
        // The member is a plain pointer to the newest handler and holds no reference. Each
        // insertion overwrites it, so a test that compares handlers must copy it first, and it
        // dangles once the handler is freed.
        made = new pv::ChannelHandler<A>(&registry, intermediary.getHandlerRegistry(), out, channel, remap);
        // Must come before the send below, or the request would find no end point on the channel
        // and come back to this hop.
        channel->setFinalEndPoint(made);
        const Tx_Result result = channel->send(request, true);
        // Called after the first access has passed through, so whatever happens during that access
        // meets a handler that is still being created.
        made->finishedCreating();
        // Drops the creator's reference. From here the handler lives by its registration with the
        // upstream channel, which is why the tests see a reference count of 1.
        made->dereference();
        return result;
    }

    Intermediary& intermediary;
    Registry registry;
    pv::Bus in;
    pv::Bus out;
    // Null means the page of the accessed address is used; see insert().
    std::unique_ptr<uint64_t> pageBase;
    bool passThrough = false;
    unsigned inserted = 0;
    pv::ChannelHandler<AccessRead>* readHandler = nullptr;
    pv::ChannelHandler<AccessWrite>* writeHandler = nullptr;
};

// Master, hop with its intermediary, and a memory slave that narrows channels to pages.
struct ChannelHandlerTest : ::testing::Test
{
    ChannelHandlerTest()
    {
        bench.memory();
        EXPECT_TRUE(hop.out >> bench.slave->getBusPort());
        // Fills three pages through the bench's own master, past the hop, so the intermediary's
        // counters stay at 0. Each word tells its address: the one at 0x1234 holds 0xA0001234. The
        // fill comes before page 0x2000 is turned into a device.
        for (uint64_t a = 0; a < 0x3000; a += 4)
            bench.master.write32(a, uint32_t(0xA0000000 + a));
        // The device serves page 0x2000 and can act in the middle of an access.
        bench.control.setAccess(0x2000, 0x3000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_DEVICE);
        // Bound once for the whole test. It looks up duringDeviceRead on each read, so a test can
        // set, replace or clear the hook between accesses.
        bench.device.onRead = [this](pv::ReadTransaction&) {
            if (duringDeviceRead)
                duringDeviceRead();
        };
    }
    // The routes are dropped in the destructor's body, while the hop, the intermediary and the
    // bench still exist. Members are destroyed only after it, the last declared first.
    ~ChannelHandlerTest() override { master.forget(); }

    // Checks the result and returns the data in any case. After an expected failure the tests
    // ignore the returned value.
    uint64_t read32(uint64_t address, Tx_Result expected = Tx_Result::OK)
    {
        Access access(4);
        EXPECT_EQ(master.read(address, access), expected) << std::hex << address;
        return access.value();
    }

    slave_test::Bench bench;
    Intermediary intermediary;
    // Declared after the intermediary, to which it keeps a reference, and before the master, which
    // is built on its in bus. Members are built in this order.
    InsertingHop hop{intermediary};
    slave_test::Master master{hop.in};
    std::function<void()> duringDeviceRead;
};

// 0x1234 and 0x1FFC lie in the same page, so the second read adds an intermediary call but no
// handler. 0x0FFC is one word below that page and needs a handler of its own.
TEST_F(ChannelHandlerTest, TheFirstRouteIsCachedAndLaterAccessesFollowIt)
{
    EXPECT_EQ(read32(0x1234), 0xA0001234u);
    pv::ChannelHandler<AccessRead>* handler = hop.readHandler;
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getCreationState(), pv::ChannelHandler<AccessRead>::Created);
    pv::Channel<AccessRead>* downstream = handler->getDownstreamChannel();
    ASSERT_NE(downstream, nullptr);
    EXPECT_EQ(handler->getCoveredWindow(), (fab::range_t<uint64_t>(0x1000, 0x1FFF)));
    EXPECT_EQ(master.readRoute(0x1000).channel->remapRange.masterWindow(), (fab::range_t<unsigned long>(0x1000, 0x1FFF)));
    EXPECT_EQ(handler->getReferenceCount(), 1u) << "only the upstream registration is left";

    EXPECT_EQ(read32(0x1FFC), 0xA0001FFCu);
    EXPECT_EQ(hop.inserted, 1u);
    EXPECT_EQ(intermediary.reads, 2u);
    EXPECT_EQ(intermediary.addresses, (std::vector<uint64_t>{0x1234, 0x1FFC}));
    EXPECT_EQ(handler->getDownstreamChannel(), downstream);

    // Another page of the hop's route gets a handler of its own.
    EXPECT_EQ(read32(0x0FFC), 0xA0000FFCu);
    EXPECT_EQ(hop.inserted, 2u);
    EXPECT_EQ(hop.registry.getSlotCount(), 2u);
}

// With no downstream channel kept, the covered window can only come from the page base. Base TOP -
// 0xFFF just fits, as adding 0xFFF gives TOP. Base TOP - 0xFFE is one too high: adding 0xFFF wraps
// to 0, and the window must be empty.
TEST_F(ChannelHandlerTest, ARouteNotKeptLeavesTheUpstreamChannelOnTheAccessPage)
{
    struct Case
    {
        uint64_t pageBase;
        fab::range_t<uint64_t> covered;
    } cases[] = {
        {0x2000, {0x2000, 0x2FFF}},
        {TOP - 0xFFF, {TOP - 0xFFF, TOP}},
        {TOP - 0xFFE, {}},
    };
    // A bus-map change during the first access: its downstream channel is not kept.
    duringDeviceRead = [this] { hop.registry.handleBusMapChanged(0, 0); };
    // Each round ends with forget(), so the next one starts a new channel and gets a handler made
    // with its own page base. Three rounds and the final route make the four insertions checked at
    // the end.
    for (const Case& c : cases) {
        hop.pageBase.reset(new uint64_t(c.pageBase));
        Access access(4);
        ASSERT_EQ(master.read(0x2010, access), Tx_Result::OK);
        EXPECT_EQ(hop.readHandler->getDownstreamChannel(), nullptr);
        EXPECT_EQ(hop.readHandler->getCoveredWindow(), c.covered) << std::hex << c.pageBase;
        master.forget();
    }
    // The next access makes a fresh downstream channel and keeps it.
    duringDeviceRead = nullptr;
    hop.pageBase.reset();
    read32(0x2010);
    pv::Channel<AccessRead>* fresh = hop.readHandler->getDownstreamChannel();
    EXPECT_NE(fresh, nullptr);
    read32(0x2014);
    EXPECT_EQ(hop.readHandler->getDownstreamChannel(), fresh);
    EXPECT_EQ(hop.inserted, 4u);
}

// Builds the handler by hand to hold it in its creation phase, and sends no access. The upstream
// channel is torn down in that phase; the report to the intermediary has to wait until
// finishedCreating() and then come exactly once. With nothing remapped, the covered window is
// empty.
TEST_F(ChannelHandlerTest, ADecisionForgottenWhileCreatingIsReportedOnceAndNothingIsRemapped)
{
    pv::Channel<AccessRead>* upstream = pv::Channel<AccessRead>::create(nullptr, pv::TransactionAttributes());
    Request remap;
    pv::TransactionAttributes attributes;
    remap.attributes = &attributes;
    remap.intermediary = &intermediary;
    auto* handler = new pv::ChannelHandler<AccessRead>(&hop.registry, intermediary.getHandlerRegistry(), hop.out,
                                                       upstream, remap);
    upstream->setFinalEndPoint(handler);
    upstream->destroyAndNotifyAllObserversExcept(nullptr);
    EXPECT_EQ(handler->getCreationState(), pv::ChannelHandler<AccessRead>::ForgottenWhileCreating);
    EXPECT_EQ(intermediary.forgotten, 0u);
    handler->finishedCreating();
    EXPECT_EQ(handler->getCreationState(), pv::ChannelHandler<AccessRead>::Created);
    EXPECT_EQ(intermediary.forgotten, 1u);
    EXPECT_TRUE(handler->getCoveredWindow().empty());
    handler->dereference();  // the creator's: the handler goes
    EXPECT_EQ(hop.registry.getSlotCount(), 0u);
    EXPECT_EQ(intermediary.getHandlerRegistry()->getSlotCount(), 0u);
    upstream->dereference();
    upstream->dereference();
}

// The cached window is 0x1000 to 0x1FFF. A change of one byte at 0x1FFF hits its last byte, while
// 0x0FFF and 0x2000 lie just outside it. Size 0 overlaps nothing. For base TOP - 0xFFF with size
// 0x2000 the last byte would wrap round to 0xFFF, and the route must still be kept.
TEST_F(ChannelHandlerTest, ABusMapChangeDropsTheCachedRouteOnlyWhereItOverlaps)
{
    struct Case
    {
        uint64_t base, size;
        bool drops;
    } cases[] = {
        {0x1000, 0, false},         {0x1FFF, 1, true},  {0x0FFF, 1, false},
        {TOP - 0xFFF, 0x2000, false}, {0, TOP, true},    {0x2000, 0x1000, false},
    };
    for (const Case& c : cases) {
        read32(0x1100);
        pv::ChannelHandler<AccessRead>* handler = hop.readHandler;
        ASSERT_NE(handler->getDownstreamChannel(), nullptr);
        const uint32_t generation = handler->getBusMapGeneration();
        hop.registry.handleBusMapChanged(c.base, c.size);
        // The generation moves on for every change, even one that overlaps nothing. This is how
        // the earlier test with base 0 and size 0 can keep a route from being cached while it is
        // being made.
        EXPECT_EQ(handler->getBusMapGeneration(), generation + 1);
        EXPECT_EQ(handler->getDownstreamChannel() == nullptr, c.drops) << std::hex << c.base << " " << c.size;
        // The upstream route stays and makes a new downstream route on its next access.
        EXPECT_EQ(read32(0x1104), 0xA0001104u);
        EXPECT_NE(handler->getDownstreamChannel(), nullptr);
        master.forget();
    }
}

// The first read sets up the route without a hook, so both resets below hit an access on an
// existing route. A reset of the slave alone is reported as a possible deadlock; when the
// handler's interfaces are reset as well, the count of reports stays at 1.
TEST_F(ChannelHandlerTest, AResetDuringAnAccessEndsItAndReportsWhatWasReset)
{
    read32(0x2000);
    // Only the slave: a potential deadlock, reported through both registries.
    duringDeviceRead = [this] { bench.control.reset(); };
    read32(0x2004, Tx_Result::RESET_OCCURRED);
    EXPECT_EQ(hop.registry.deadlocks, (std::vector<Deadlock>{{false, false, true}}));
    EXPECT_NE(hop.readHandler->getDownstreamChannel(), nullptr) << "a reset alone keeps the route";

    // The handler's own interfaces and the slave: both ends of the route were reset.
    duringDeviceRead = [this] {
        hop.registry.handleResetBusInterfaces();
        bench.control.reset();
    };
    read32(0x2008, Tx_Result::RESET_OCCURRED);
    EXPECT_EQ(hop.registry.deadlocks.size(), 1u);
}

// The first read makes the route and the second uses the cached one; the permission must hold for
// both. The returned pointer stands for the start of the range, 0x1000, so index 0x14 is the low
// byte of the word 0xA0001014 at 0x1014.
TEST_F(ChannelHandlerTest, DirectMemoryReachesTheCallerOnlyWhenAllowed)
{
    for (bool allowed : {false, true}) {
        intermediary.allowDirectMemory = allowed;
        Access access(4, 1, true);
        ASSERT_EQ(master.read(0x1010, access), Tx_Result::OK);
        EXPECT_EQ(access.payload.prefetchReadPtr != nullptr, allowed);
        Access again(4, 1, true);
        ASSERT_EQ(master.read(0x1014, again), Tx_Result::OK);
        EXPECT_EQ(again.payload.prefetchReadPtr != nullptr, allowed);
        if (allowed) {
            EXPECT_EQ(again.payload.prefetchRange(), (fab::range_t<uint64_t>(0x1000, 0x1FFF)));
            EXPECT_EQ(again.payload.prefetchReadPtr[0x14], 0x14);
        }
        master.forget();
    }
}

// Plain accesses come first because the flag sits on the downstream channels, which exist only
// after an access in each direction. With it cleared, a write may bring back just the write
// pointer and a read just the read pointer.
TEST_F(ChannelHandlerTest, EachDirectionKeepsOnlyItsOwnPointerWhereTheOtherMayNotPass)
{
    Access write(4);
    ASSERT_EQ(master.write(0x1000, write), Tx_Result::OK);
    read32(0x1000);
    EXPECT_EQ(intermediary.writes, 1u);
    EXPECT_EQ(intermediary.reads, 1u);
    hop.writeHandler->getDownstreamChannel()->otherDirectionPrefetch = false;
    hop.readHandler->getDownstreamChannel()->otherDirectionPrefetch = false;

    Access grantByWrite(4, 1, true);
    ASSERT_EQ(master.write(0x1004, grantByWrite), Tx_Result::OK);
    EXPECT_NE(grantByWrite.payload.prefetchWritePtr, nullptr);
    EXPECT_EQ(grantByWrite.payload.prefetchReadPtr, nullptr);
    Access grantByRead(4, 1, true);
    ASSERT_EQ(master.read(0x1004, grantByRead), Tx_Result::OK);
    EXPECT_NE(grantByRead.payload.prefetchReadPtr, nullptr);
    EXPECT_EQ(grantByRead.payload.prefetchWritePtr, nullptr);
}

// Ranges are cut to the channel's page before they reach the master: 0 to TOP arrives as 0x1000 to
// 0x1FFF. A part of the page, such as 0x1800 to 0x18FF, is passed on but leaves the grant in
// place; the whole page clears it. An empty range or one outside the page does nothing.
TEST_F(ChannelHandlerTest, ARevocationReachesTheMastersOfTheUpstreamChannel)
{
    read32(0x1000);
    slave_test::Route<AccessRead>& route = master.readRoute(0x1000);
    pv::ChannelHandler<AccessRead>* handler = hop.readHandler;
    struct Case
    {
        fab::range_t<unsigned long> range;
        bool reachesMaster, clearsGrant;
    } cases[] = {
        {{0x3000, 0x3FFF}, false, false},
        {{0x1800, 0x18FF}, true, false},
        {{0x1000, 0x1FFF}, true, true},
        {{0, TOP}, true, true},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        // The list and the grant are set afresh in each round, since an earlier case may have
        // filled the one and cleared the other.
        route.invalidated.clear();
        route.channel->dmiGranted = true;
        handler->invalidateDirectMemPtr(c.range);
        EXPECT_EQ(!route.invalidated.empty(), c.reachesMaster) << std::hex << c.range.low;
        if (c.reachesMaster) {
            EXPECT_EQ(route.invalidated[0], c.range.intersect(fab::range_t<unsigned long>(0x1000, 0x1FFF)));
        }
        EXPECT_EQ(route.channel->dmiGranted, !c.clearsGrant) << std::hex << c.range.low;
    }
}

TEST_F(ChannelHandlerTest, AfterTheIntermediaryDetachesTheHandlerForwardsByItself)
{
    read32(0x1000);
    pv::ChannelHandler<AccessRead>* handler = hop.readHandler;
    pv::Channel<AccessRead>* upstream = master.readRoute(0x1000).channel;
    handler->reference();  // keeps the handler past its upstream route
    intermediary.detach();
    EXPECT_EQ(handler->getIntermediary(), nullptr);
    EXPECT_EQ(handler->secondaryObserver, nullptr);
    EXPECT_EQ(intermediary.getHandlerRegistry()->getSlotCount(), 0u);
    EXPECT_TRUE(upstream->isTornDown());

    Access access(4);
    EXPECT_EQ(handler->makeDownstreamAccess(0x1008, &access.payload, false), Tx_Result::OK);
    EXPECT_EQ(access.value(), 0xA0001008u);
    EXPECT_EQ(intermediary.reads, 1u);
    handler->dereference();
    EXPECT_EQ(hop.registry.getSlotCount(), 0u) << "the last reference freed the handler";
}

TEST_F(ChannelHandlerTest, AKeptPassThroughContextRefusesEveryLaterAccess)
{
    hop.passThrough = true;
    const pv::RemapContextTransactionGenerator* kept = nullptr;
    intermediary.duringAccess = [&](const pv::RemapContextTransactionGenerator* context) {
        // Keeps the first context seen and takes one reference on it, matched by the single
        // dereference at the end of the test.
        if (!kept) {
            kept = context;
            context->reference();
        }
    };
    // The access during which the context was kept ends in ABORT as well.
    read32(0x1000, Tx_Result::ABORT);
    Access access(4);
    // Set by hand so that the check after the refused access can tell an untouched payload from
    // one that was changed.
    access.payload.prefetchWanted = true;
    EXPECT_EQ(kept->makeDownstreamAccess(0x1000, &access.payload, true), Tx_Result::ABORT);
    EXPECT_TRUE(access.payload.prefetchWanted) << "the payload is not touched";
    kept->dereference();
}

// The test holds two references, the creator's and one standing for an intermediary's, so the
// handler survives the loss of its registry. Both are dropped at the end.
TEST_F(ChannelHandlerTest, AHandlerThatOutlivesItsRegistryNeverReachesIt)
{
    std::unique_ptr<Registry> registry(new Registry);
    Request remap;
    pv::TransactionAttributes attributes;
    remap.attributes = &attributes;
    remap.intermediary = &intermediary;
    remap.remappedPageBase = 0x1000;
    pv::Channel<AccessRead>* upstream = pv::Channel<AccessRead>::create(nullptr, attributes);
    auto* handler =
        new pv::ChannelHandler<AccessRead>(registry.get(), intermediary.getHandlerRegistry(), hop.out, upstream, remap);
    upstream->setFinalEndPoint(handler);
    Access first(4);
    // Sent straight on the upstream channel, without a master or the hop. The base 0x1000 set
    // above is the page of this address.
    pv::DownstreamRequest<AccessRead> request(0x1000, &first.payload, upstream);
    ASSERT_EQ(upstream->send(&request, false), Tx_Result::OK);
    handler->finishedCreating();
    handler->reference();  // an intermediary keeps the context

    // The handlers must be released before the registry is freed. Afterwards the handler has no
    // downstream channel, its upstream channel is torn down, and further accesses are refused
    // instead of reaching the bus.
    registry->releaseHandlers();
    registry.reset();
    EXPECT_EQ(handler->getDownstreamChannel(), nullptr);
    EXPECT_TRUE(upstream->isTornDown());
    Access later(4);
    EXPECT_EQ(handler->makeDownstreamAccess(0x1004, &later.payload, false), Tx_Result::ABORT);
    handler->busDeadlock(false, true, false);  // reaches no freed registry
    handler->dereference();
    handler->dereference();
    upstream->dereference();
    upstream->dereference();
}

}  // namespace
