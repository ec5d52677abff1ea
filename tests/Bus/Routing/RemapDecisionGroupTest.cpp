#include <gtest/gtest.h>

#include <functional>

#include "Framework/Bus/Routing/RemapDecisionGroup.h"

namespace {

using namespace pv;
using ReadChannel = Channel<AccessRead>;

struct CountingGroup : RemapDecisionGroup
{
    int becameEmpty = 0;
    void decisionGroupBecameEmpty() override { ++becameEmpty; }
};

struct Handler : ReadChannel::Handler
{
    std::function<Tx_Result()> body = [] { return Tx_Result::OK; };
    Tx_Result send(DownstreamRequest<AccessRead>*) override { return body(); }
};

struct Watcher : ReadChannel::Observer
{
    int destroyed = 0;
    void notifyChannelDestroyed(ReadChannel*) override { ++destroyed; }
};

struct Groups : ::testing::Test
{
    CountingGroup group;
    Handler handler;
    Watcher watcher;
    ReadChannel* channel = ReadChannel::create(&handler, TransactionAttributes());
    Payload payload;

    Groups()
    {
        channel->dereference();  // one reference left: the test's
        channel->addObserver(&watcher);
    }
    ~Groups() override
    {
        if (channel)
            channel->dereference();
    }
    Tx_Result send()
    {
        DownstreamRequest<AccessRead> request(0, &payload, channel);
        return channel->send(&request, false);
    }
};

TEST_F(Groups, ANullChannelOnlySettlesThePendingCount)
{
    const auto id = group.registerDecisionPending();
    EXPECT_FALSE(group.empty());
    EXPECT_FALSE(group.addPendingDecision(static_cast<ReadChannel*>(nullptr), id));
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(group.becameEmpty, 1);
}

TEST_F(Groups, RevokeAllDestroysRecordedChannels)
{
    EXPECT_FALSE(group.addPendingDecision(channel, group.registerDecisionPending()));
    EXPECT_EQ(group.becameEmpty, 0);
    EXPECT_FALSE(group.empty());
    group.revokeAll();
    EXPECT_EQ(watcher.destroyed, 1);
    EXPECT_TRUE(channel->isTornDown());
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(group.becameEmpty, 0);  // revoking calls no hook
}

TEST_F(Groups, ADecisionSettledAfterARevokeDoesNotSurvive)
{
    const auto id = group.registerDecisionPending();
    group.revokeAll();
    EXPECT_TRUE(group.addPendingDecision(channel, id));
    EXPECT_EQ(watcher.destroyed, 1);
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(group.becameEmpty, 1);
}

TEST_F(Groups, SettlingAfterAResetEndsTheAccessWithResetOccurred)
{
    const auto id = group.registerDecisionPending();
    group.resetAll();
    bool stale = false;
    handler.body = [&] {
        stale = group.addPendingDecision(channel, id);
        return Tx_Result::OK;
    };
    EXPECT_EQ(send(), Tx_Result(Tx_Result::RESET_OCCURRED));
    EXPECT_TRUE(stale);
    EXPECT_EQ(channel->interconnectResetCount, 1u);
    EXPECT_EQ(watcher.destroyed, 1);
}

TEST_F(Groups, SettlingForAChannelDestroyedDuringTheRemapKeepsNothing)
{
    const auto id = group.registerDecisionPending();
    channel->destroyAndNotifyAllObserversExcept(nullptr);
    EXPECT_FALSE(group.addPendingDecision(channel, id));
    EXPECT_TRUE(group.empty());
}

TEST_F(Groups, ARevokeDuringAnAccessDrainsThenCallsTheHook)
{
    EXPECT_FALSE(group.addPendingDecision(channel, group.registerDecisionPending()));
    handler.body = [&] {
        group.revokeAll();
        EXPECT_FALSE(group.empty());
        EXPECT_TRUE(group.areTransactionsInFlight());
        return Tx_Result::OK;
    };
    EXPECT_EQ(send(), Tx_Result(Tx_Result::OK));
    EXPECT_FALSE(group.areTransactionsInFlight());
    EXPECT_EQ(group.becameEmpty, 0);
    channel->dereference();  // the last reference: destroyed and empty now
    channel = nullptr;
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(group.becameEmpty, 1);
}

TEST_F(Groups, ResetDuringAnAccessMakesItEndWithResetOccurred)
{
    EXPECT_FALSE(group.addPendingDecision(channel, group.registerDecisionPending()));
    handler.body = [&] {
        group.resetAll();
        return Tx_Result::OK;
    };
    EXPECT_EQ(send(), Tx_Result(Tx_Result::RESET_OCCURRED));
}

TEST_F(Groups, AChannelDestroyedByAnotherPartyLeavesTheGroup)
{
    EXPECT_FALSE(group.addPendingDecision(channel, group.registerDecisionPending()));
    channel->destroyAndNotifyAllObserversExcept(nullptr);
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(group.becameEmpty, 1);
}

TEST_F(Groups, RevokingAnEmptyGroupOnlyMovesItsGeneration)
{
    group.revokeAll();
    const auto id = group.registerDecisionPending();
    EXPECT_EQ(id.revokeGeneration, 1u);
    EXPECT_EQ(id.resetGeneration, 0u);
    EXPECT_FALSE(group.addPendingDecision(static_cast<ReadChannel*>(nullptr), id));
}

TEST(RemapDecisionGroup, DestroyingAGroupWithDrainingRecordsCallsNoHook)
{
    auto group = std::make_unique<CountingGroup>();
    Handler handler;
    ReadChannel* channel = ReadChannel::create(&handler, TransactionAttributes());
    channel->dereference();
    Channel<AccessWrite>::Handler* none = nullptr;
    Channel<AccessWrite>* writes = Channel<AccessWrite>::create(none, TransactionAttributes());
    EXPECT_FALSE(group->addPendingDecision(writes, group->registerDecisionPending()));
    EXPECT_FALSE(group->addPendingDecision(channel, group->registerDecisionPending()));
    handler.body = [&] {
        group.reset();  // revokes: the read channel's record drains, then goes with the group
        return Tx_Result::OK;
    };
    Payload payload;
    DownstreamRequest<AccessRead> request(0, &payload, channel);
    EXPECT_EQ(channel->send(&request, false), Tx_Result(Tx_Result::OK));
    EXPECT_TRUE(writes->isTornDown());
    channel->dereference();
    writes->dereference();
    writes->dereference();
}

}  // namespace
