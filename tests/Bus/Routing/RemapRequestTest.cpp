/*
 * Checks that handlers keep stable slots in a registry, that broadcasts follow slot order even
 * when slots change midway, and that a remap request hands its observers over to a channel. The
 * handlers write their callbacks as text into a log shared by the test, so one vector comparison
 * covers both who was called and in what order. The registry tests declare registry and log ahead
 * of the handlers, because locals are destroyed in reverse order and the handlers point to both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Bus/Routing/RemapRequest.h"

namespace {

using namespace pv;

struct Handler : ChannelHandlerBase
{
    // Borrowed from the test, so it must outlive the handler.
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> onDetach;

    Handler(ChannelHandlerBase::Observer* primary, ChannelHandlerBase::Observer* secondary,
            std::vector<std::string>* log, std::string name)
        : ChannelHandlerBase(primary, secondary), log(log), name(std::move(name))
    {
    }
    void intermediaryDetached() override
    {
        log->push_back(name + " detached");
        // Leaving from inside the callback is what brings the intermediary's registry down to zero
        // slots after detach(). The primary registration is kept.
        leaveSecondaryObserver();
        if (onDetach)
            onDetach();
    }
    void handleBusMapChanged(unsigned long base, unsigned long size) override
    {
        log->push_back(name + " map " + std::to_string(base) + "+" + std::to_string(size));
    }
    void handleResetBusInterfaces() override { log->push_back(name + " reset"); }
};

TEST(HandlerRegistry, FreedIndexesAreReused)
{
    ChannelHandlerBase::Observer registry;
    std::vector<std::string> log;
    auto a = std::make_unique<Handler>(&registry, nullptr, &log, "a");
    auto b = std::make_unique<Handler>(&registry, nullptr, &log, "b");
    auto c = std::make_unique<Handler>(&registry, nullptr, &log, "c");
    EXPECT_EQ(a->primaryIndex, 0u);
    EXPECT_EQ(b->primaryIndex, 1u);
    EXPECT_EQ(c->primaryIndex, 2u);
    // Frees slot 1 without moving c, which still sits at index 2. The next handler fills that gap,
    // so the slot count stays at 3.
    b.reset();
    EXPECT_EQ(registry.getFreeCount(), 1u);
    auto d = std::make_unique<Handler>(&registry, nullptr, &log, "d");
    EXPECT_EQ(d->primaryIndex, 1u);
    EXPECT_EQ(registry.getHandler(1), d.get());
    EXPECT_EQ(registry.getSlotCount(), 3u);
}

TEST(HandlerRegistry, RemovingTheLastHandlerWithOnlyFreeSlotsLeftEmptiesIt)
{
    ChannelHandlerBase::Observer registry;
    std::vector<std::string> log;
    auto a = std::make_unique<Handler>(&registry, nullptr, &log, "a");
    auto b = std::make_unique<Handler>(&registry, nullptr, &log, "b");
    auto c = std::make_unique<Handler>(&registry, nullptr, &log, "c");
    b.reset();
    a.reset();
    // Slots 0 and 1 are free by now, but c in slot 2 holds the count at 3, because a live
    // handler's index must not change.
    EXPECT_EQ(registry.getSlotCount(), 3u);
    // With the last slot gone, the free ones below it go too, and the free list must empty with
    // them. Otherwise d could be given a stale index instead of 0.
    c.reset();
    EXPECT_EQ(registry.getSlotCount(), 0u);
    EXPECT_EQ(registry.getFreeCount(), 0u);
    auto d = std::make_unique<Handler>(&registry, nullptr, &log, "d");
    EXPECT_EQ(d->primaryIndex, 0u);
}

TEST(HandlerRegistry, SlotsBeyondTheInlineOnesKeepTheirIndexes)
{
    ChannelHandlerBase::Observer registry;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Handler>> handlers;
    for (int i = 0; i < 7; ++i)
        handlers.push_back(std::make_unique<Handler>(&registry, nullptr, &log, std::to_string(i)));
    handlers[5].reset();
    handlers[1].reset();
    handlers[6].reset();  // the last slot goes; 5 stays free below it
    // Seven slots less the last one. Indexes 1 and 5 are free, so x and y fill them, and z is
    // appended at 6 once no gap is left.
    EXPECT_EQ(registry.getSlotCount(), 6u);
    auto x = std::make_unique<Handler>(&registry, nullptr, &log, "x");
    auto y = std::make_unique<Handler>(&registry, nullptr, &log, "y");
    auto z = std::make_unique<Handler>(&registry, nullptr, &log, "z");
    EXPECT_EQ(x->primaryIndex, 1u);
    EXPECT_EQ(y->primaryIndex, 5u);
    EXPECT_EQ(z->primaryIndex, 6u);
    // The broadcast runs by slot index and not by age: x, made after handler 4, reports between 0
    // and 2 because it took slot 1.
    registry.handleResetBusInterfaces();
    EXPECT_EQ(log, (std::vector<std::string>{"0 reset", "x reset", "2 reset", "3 reset", "4 reset", "y reset",
                                             "z reset"}));
}

// Calls `then` once, from its bus-map change.
struct Growing : Handler
{
    using Handler::Handler;
    std::function<void()> then;
    void handleBusMapChanged(unsigned long base, unsigned long size) override
    {
        Handler::handleBusMapChanged(base, size);
        // Moved to a local and cleared before the call, so a bus-map change raised from inside it
        // cannot run it again. The explicit null is needed since a moved-from std::function has an
        // unspecified value.
        std::function<void()> once = std::move(then);
        then = nullptr;
        if (once)
            once();
    }
};

TEST(HandlerRegistry, BroadcastsSkipRemovedHandlersAndReachEnteredOnes)
{
    ChannelHandlerBase::Observer registry;
    std::vector<std::string> log;
    auto a = std::make_unique<Handler>(&registry, nullptr, &log, "a");
    Growing c(&registry, nullptr, &log, "c");
    auto b = std::make_unique<Handler>(&registry, nullptr, &log, "b");
    // Declared outside the lambda so that the new handler outlives the callback. As a local there,
    // it would leave the registry before the broadcast could reach it.
    std::unique_ptr<Handler> late;
    c.then = [&] {
        // b is removed before its turn and must not be called, while `late` joins during the same
        // walk and must be called once. The registry therefore has to allow changes to its slots
        // while it iterates.
        b.reset();
        late = std::make_unique<Handler>(&registry, nullptr, &log, "late");
    };
    registry.handleBusMapChanged(16, 32);
    EXPECT_EQ(log, (std::vector<std::string>{"a map 16+32", "c map 16+32", "late map 16+32"}));
}

// Answers OK to any access; the test needs only its handler registry and its detach.
struct Intermediary : RemapTransactionIntermediary
{
    Tx_Result handleReadAccess(unsigned long, Payload*, const RemapContextTransactionGenerator*) override
    {
        return Tx_Result::OK;
    }
    Tx_Result handleWriteAccess(unsigned long, Payload*, const RemapContextTransactionGenerator*) override
    {
        return Tx_Result::OK;
    }
};

TEST(Intermediary, DetachTellsEveryHandlerWhichLeavesItsRegistry)
{
    ChannelHandlerBase::Observer mapper;
    std::vector<std::string> log;
    auto intermediary = std::make_unique<Intermediary>();
    // Each handler sits in two registries at once: the mapper's as primary and the intermediary's
    // as secondary.
    Handler a(&mapper, intermediary->getHandlerRegistry(), &log, "a");
    Handler b(&mapper, intermediary->getHandlerRegistry(), &log, "b");
    intermediary->detach();
    EXPECT_EQ(log, (std::vector<std::string>{"a detached", "b detached"}));
    EXPECT_EQ(a.secondaryObserver, nullptr);
    EXPECT_EQ(intermediary->getHandlerRegistry()->getSlotCount(), 0u);

    // A detached intermediary still accepts handlers, so its destructor has someone to tell.
    Handler c(&mapper, intermediary->getHandlerRegistry(), &log, "c");
    intermediary.reset();  // destruction detaches too
    EXPECT_EQ(log.back(), "c detached");
    // a, b and c all remain with the mapper, as detaching touches only the secondary side.
    EXPECT_EQ(mapper.getSlotCount(), 3u);
}

struct Request : RemapRequest
{
    // Hands out the address of a member, which lets the test check by pointer that the read view
    // is this same transaction and no copy.
    Transaction* getSoleTransactionNoForward() override { return &captured; }
    void returnSoleTransactionResult(const Tx_Result& result) override { returned = result; }
    ReadTransaction captured;
    Tx_Result returned;
};

struct PassOn : EndPointObserver<AccessRead>
{
    Tx_Result send(DownstreamRequest<AccessRead>* request) override { return request->forward(); }
};

TEST(RemapRequest, EndPointObserversMoveIntoTheRouteOfTheirDirection)
{
    struct Master : Channel<AccessRead>::Handler
    {
        Tx_Result send(DownstreamRequest<AccessRead>*) override { return Tx_Result::OK; }
    } master;
    Channel<AccessRead>* channel = Channel<AccessRead>::create(&master, TransactionAttributes());
    Payload payload;
    DownstreamRequest<AccessRead> request(0, &payload, channel);
    Request remap;
    PassOn first, second;
    // A typed null, so that the call picks the write direction. Pushing it adds nothing: three
    // pushes leave two entries.
    EndPointObserver<AccessWrite>* wrongDirection = nullptr;
    remap.pushEndPointObserver(&first, 1);
    remap.pushEndPointObserver(wrongDirection, 9);
    remap.pushEndPointObserver(&second, 2);
    EXPECT_EQ(remap.endPointObservers.size(), 2u);
    // Moves the observers in push order, with their tokens, and records 0x100 as their offset. The
    // request's own list ends up empty.
    remap.moveAnyEndPointObserverTo(&request, 0x100);
    EXPECT_TRUE(remap.endPointObservers.empty());
    // Stops the test on a wrong count, since the next checks index entries 0 and 1. The master
    // given to create() is not among them.
    ASSERT_EQ(channel->getHandlerCount(), 2u);
    EXPECT_EQ(channel->getHandler(0).handler, &first);
    EXPECT_EQ(channel->getHandler(1).token, 2u);
    EXPECT_EQ(channel->getHandler(1).offset, 0x100u);
    // Taking in observers does not by itself give the route an end point.
    EXPECT_EQ(channel->endpointState, uint32_t(Channel<AccessRead>::ENDPOINT_NONE));
    EXPECT_EQ(remap.getSoleTransactionNoForwardAsRead(), &remap.captured);
    // Gives back two references, as Route in SlaveTestSupport.h does, after the last use of the
    // channel.
    channel->dereference();
    channel->dereference();
}

}  // namespace
