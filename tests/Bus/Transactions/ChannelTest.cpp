/*
 * Exercises a channel from creation to teardown: sending, remapping, resets during an access,
 * grants, invalidations and replacing the end point. A request enters through send(), runs through
 * the channel's handlers in order, and its result and grant are adjusted on the way back.
 * FunctionHandler lets a test act in the middle of that path, and RecordingObserver notes what the
 * channel reports. The Channels fixture shares one channel and one payload between the sends of a
 * test, so payload fields left by one send are still there for the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Framework/Bus/Transactions/Channel.h"

namespace {

using namespace pv;
using ReadChannel = Channel<AccessRead>;
using WriteChannel = Channel<AccessWrite>;
using Range = remap_range_t<unsigned long>;

// Runs a replaceable body as the handler, so a test can change the channel or payload while an
// access is in progress. Without a body of its own it answers OK.
template <typename A>
struct FunctionHandler : Channel<A>::Handler
{
    std::function<Tx_Result(DownstreamRequest<A>*)> body = [](DownstreamRequest<A>*) { return Tx_Result::OK; };
    Tx_Result send(DownstreamRequest<A>* request) override { return body(request); }
};

// One object takes the three observer roles, but a channel registers them separately, so it hears
// only what it was added for. The log is shared through a pointer, which lets a test compare the
// order of notices between observers; it must outlive them.
template <typename A>
struct RecordingObserver : Channel<A>::Observer, Channel<A>::DestroyedAndEmptyObserver, BusMasterObserver
{
    std::vector<std::string>* log;
    std::string name;
    std::vector<Range> remaps;
    std::vector<fab::range_t<unsigned long>> invalidations;
    std::vector<std::vector<bool>> deadlocks;

    RecordingObserver(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void notifyChannelDestroyed(Channel<A>*) override { log->push_back(name + " destroyed"); }
    // Keeps the range from before the change; the new one can be read from the channel.
    void notifyChannelRemapped(Channel<A>*, const Range& old) override { remaps.push_back(old); }
    void notifyChannelDestroyedAndEmpty(Channel<A>*) override { log->push_back(name + " empty"); }
    void invalidateDirectMemPtr(fab::range_t<unsigned long> range) override { invalidations.push_back(range); }
    void busDeadlock(bool m, bool i, bool s) override { deadlocks.push_back({m, i, s}); }
};

TEST(RemapRange, Composition)
{
    // The first target window and the second master window share 0x8800 to 0x8fff. That part
    // begins 0x800 into the first window, so the master side becomes 0x1800 to 0x1fff and the
    // target side 0x0 to 0x7ff.
    EXPECT_EQ(Range(0x1000, 0x1fff, 0x8000, 0x8fff).andThen(Range(0x8800, 0xffff, 0x0, 0x77ff)),
              Range(0x1800, 0x1fff, 0x0, 0x7ff));
    // 0x8fff and 0x9000 are neighbours but share no address, so the composition is empty.
    EXPECT_TRUE(Range(0x1000, 0x1fff, 0x8000, 0x8fff).andThen(Range(0x9000, 0x9fff, 0, 0xfff)).masterEmpty());
    EXPECT_TRUE(Range().andThen(Range::wholeSpace()).masterEmpty());
}

// Owns one reference to the channel and registers the observer for remaps, destruction,
// invalidations and deadlocks. The notice for a destroyed and empty channel is left to the test
// that needs it.
struct Channels : ::testing::Test
{
    std::vector<std::string> log;
    FunctionHandler<AccessRead> handler;
    ReadChannel* channel = ReadChannel::create(&handler, TransactionAttributes());
    RecordingObserver<AccessRead> observer{&log, "o"};
    Payload payload;

    Channels()
    {
        channel->dereference();  // the creator's set-up reference
        channel->addObserver(&observer);
        channel->addBusMasterObserver(&observer);
    }
    ~Channels() override
    {
        // A test that gives its reference away sets the pointer to null, so it is not dropped
        // twice. This body runs before the members are destroyed, so notices caused by the release
        // still reach a live observer and log.
        if (channel)
            channel->dereference();
    }
    // Builds a new request at address 0 for each send, while the payload is reused. With nested
    // set, the channel leaves an unwanted grant in the payload.
    Tx_Result send(bool nested = false)
    {
        DownstreamRequest<AccessRead> request(0, &payload, channel);
        return channel->send(&request, nested);
    }
};

TEST_F(Channels, RemapNarrowsAndTellsObservers)
{
    channel->remap(Range(0x1000, 0x1fff, 0x8000, 0x8fff));
    EXPECT_EQ(channel->remapRange, Range(0x1000, 0x1fff, 0x8000, 0x8fff));
    ASSERT_EQ(observer.remaps.size(), 1u);
    EXPECT_EQ(observer.remaps[0], Range::wholeSpace());
    channel->destroyAndNotifyAllObserversExcept(&observer);
    // After teardown a remap cannot widen the channel again: the window stays empty and the
    // observer gets no second notice.
    channel->remap(Range::wholeSpace());
    EXPECT_TRUE(channel->remapRange.masterEmpty());
    EXPECT_EQ(observer.remaps.size(), 1u);
    EXPECT_TRUE(log.empty());  // the excepted observer is not told
}

TEST_F(Channels, ResetsDuringAnAccessEndItAndMayReportADeadlock)
{
    // A deadlock is reported unless both the master and the slave were reset. So master alone, or
    // interconnect with slave, is reported, while master with slave is not, with or without the
    // interconnect.
    const struct
    {
        bool m, i, s;
        bool reported;
    } cases[] = {{true, false, false, true},  {true, false, true, false}, {false, true, false, true},
                 {false, false, true, true},  {false, true, true, true},  {true, true, true, false}};
    for (const auto& c : cases) {
        observer.deadlocks.clear();
        handler.body = [&](DownstreamRequest<AccessRead>* request) {
            // Adding a bool moves the counter by one or leaves it alone. The send notices a
            // counter that changed while the handler ran and replaces the handler's OK with
            // RESET_OCCURRED.
            request->channel->masterResetCount += c.m;
            request->channel->interconnectResetCount += c.i;
            request->channel->slaveResetCount += c.s;
            return Tx_Result::OK;
        };
        EXPECT_EQ(send(), Tx_Result(Tx_Result::RESET_OCCURRED));
        if (c.reported)
            EXPECT_EQ(observer.deadlocks, (std::vector<std::vector<bool>>{{c.m, c.i, c.s}}));
        else
            EXPECT_TRUE(observer.deadlocks.empty());
    }
    // With no counter moved, the handler's own result comes back. The body must be replaced here
    // because the previous one refers to the loop variable, which no longer exists.
    handler.body = [](DownstreamRequest<AccessRead>*) { return Tx_Result::DECODEABORT; };
    EXPECT_EQ(send(), Tx_Result(Tx_Result::DECODEABORT));
}

TEST_F(Channels, SendTranslatesTheOperationAndNarrowsRouteBits)
{
    uint8_t map[24];
    for (int i = 0; i < 24; ++i)
        map[i] = uint8_t(0x40 | i);
    // The other entries map an operation to itself, so ReadShared is the one that changes.
    map[ACE::ReadShared] = 0x40 | ACE::ReadOnce;
    channel->setAceOperationMap(map);
    ACE::ace_operation_t seen = ACE::Default;
    handler.body = [&](DownstreamRequest<AccessRead>* request) {
        seen = request->payload->ace.operation;
        // The index has already moved past the running handler, so it names the next one in the
        // chain.
        EXPECT_EQ(request->handlerIndex, 1u);
        return Tx_Result::OK;
    };
    payload.ace.operation = ACE::ReadShared;
    payload.ace.setRouteBits(3);
    send();
    EXPECT_EQ(seen, ACE::ReadOnce);
    // The translated operation is visible to the handler and undone when the send returns. The
    // route bits are not restored: 3 goes in and 1 remains.
    EXPECT_EQ(payload.ace.operation, ACE::ReadShared);
    EXPECT_EQ(payload.ace.getRouteBits(), 1u);
}

TEST_F(Channels, GrantsComeBackInTheMastersAddresses)
{
    uint8_t host[0x3000];
    channel->remap(Range(0x1000, 0x1fff, 0x8000, 0x8fff));
    handler.body = [&](DownstreamRequest<AccessRead>* request) {
        Payload& p = *request->payload;
        p.prefetchReadPtr = host;
        p.prefetchWritePtr = host;
        // The host pointer stands for 0x7000. Clipping to the target window moves the start to
        // 0x8000, so the pointers advance by 0x1000, and the range is then expressed as 0x1000 to
        // 0x1fff on the master's side.
        p.setPrefetchRange({0x7000, 0x8fff});  // partly outside the target window
        return Tx_Result::OK;
    };
    payload.prefetchWanted = true;
    send();
    EXPECT_EQ(payload.prefetchRangeFirst, 0x1000u);
    EXPECT_EQ(payload.prefetchRangeLast, 0x1fffu);
    EXPECT_EQ(payload.prefetchReadPtr, host + 0x1000);
    EXPECT_TRUE(channel->dmiGranted);

    channel->otherDirectionPrefetch = false;
    send();
    EXPECT_EQ(payload.prefetchReadPtr, host + 0x1000);
    EXPECT_EQ(payload.prefetchWritePtr, nullptr);  // a read keeps no write grant

    // The handler still fills in a grant, but the send removes it because the payload did not ask
    // for one.
    payload.prefetchWanted = false;
    send();
    EXPECT_EQ(payload.prefetchReadPtr, nullptr);
    EXPECT_TRUE(payload.prefetchRangeEmpty());
}

TEST_F(Channels, AResetDuringAnAccessDropsAGrantNobodyWanted)
{
    uint8_t host[16];
    handler.body = [&](DownstreamRequest<AccessRead>* request) {
        Payload& p = *request->payload;
        p.prefetchReadPtr = host;
        p.prefetchWritePtr = host;
        p.setPrefetchRange({0, 15});
        request->channel->slaveResetCount += 1;
        return Tx_Result::OK;
    };
    // The early RESET_OCCURRED result must not skip the clean-up, or the master would be left with
    // pointers it never asked for.
    EXPECT_EQ(send(), Tx_Result(Tx_Result::RESET_OCCURRED));
    EXPECT_EQ(payload.prefetchReadPtr, nullptr);
    EXPECT_EQ(payload.prefetchWritePtr, nullptr);
    EXPECT_TRUE(payload.prefetchRangeEmpty());
    // A hop's nested access leaves the grant to the send that carries it back.
    EXPECT_EQ(send(true), Tx_Result(Tx_Result::RESET_OCCURRED));
    EXPECT_EQ(payload.prefetchReadPtr, host);
}

TEST(ChannelGrant, AWriteThroughAChannelWithoutCrossDirectionKeepsOnlyItsWritePointer)
{
    FunctionHandler<AccessWrite> handler;
    uint8_t host[16];
    handler.body = [&](DownstreamRequest<AccessWrite>* request) {
        request->payload->prefetchReadPtr = host;
        request->payload->prefetchWritePtr = host;
        request->payload->setPrefetchRange({0, 15});
        return Tx_Result::OK;
    };
    WriteChannel* channel = WriteChannel::create(&handler, TransactionAttributes());
    // The mirror of the read case: the pointer that matches the channel's direction stays and the
    // other is cleared.
    channel->otherDirectionPrefetch = false;
    Payload payload;
    payload.prefetchWanted = true;
    DownstreamRequest<AccessWrite> request(0, &payload, channel);
    channel->send(&request, false);
    EXPECT_EQ(payload.prefetchReadPtr, nullptr);
    EXPECT_EQ(payload.prefetchWritePtr, host);
    // There is no fixture here, so the test drops both references itself: the creator's set-up
    // reference and the remaining one.
    channel->dereference();
    channel->dereference();
}

TEST_F(Channels, TearingDownDuringAnAccessDelaysTheEmptyNotice)
{
    RecordingObserver<AccessRead> second{&log, "p"};
    channel->addObserver(&second);
    // Only the first observer asks for this notice, so no "p empty" is expected. It comes when the
    // last reference goes, not when the channel is torn down.
    channel->addDestroyedAndEmptyObserver(&observer);
    handler.body = [&](DownstreamRequest<AccessRead>* request) {
        request->channel->destroyAndNotifyAllObserversExcept(nullptr);
        log.push_back("torn down");
        return Tx_Result::OK;
    };
    ReadChannel* held = channel;
    channel = nullptr;  // the reference now belongs to the send below
    DownstreamRequest<AccessRead> request(0, &payload, held);
    held->send(&request, false);
    // The observer added last is told first. The handler carries on after the teardown, and "o
    // empty" is still absent once the send has returned.
    EXPECT_EQ(log, (std::vector<std::string>{"p destroyed", "o destroyed", "torn down"}));
    held->dereference();
    EXPECT_EQ(log.back(), "o empty");
}

// Passes the request along the chain unchanged and collects the token it is handed whenever the
// channel reports it as added.
struct Observing : EndPointObserver<AccessRead>
{
    std::vector<EndPointObserverToken> added;
    Tx_Result send(DownstreamRequest<AccessRead>* request) override { return request->forward(); }
    void addedToChannel(Channel<AccessRead>*, EndPointObserverToken token) override { added.push_back(token); }
};

TEST_F(Channels, FinalEndPointReplacesTheInitialHandlerOrThePreviousEnd)
{
    FunctionHandler<AccessRead> first, second;
    channel->setFinalEndPoint(&first);
    ASSERT_EQ(channel->getHandlerCount(), 1u);
    EXPECT_EQ(channel->getHandler(0).handler, &first);
    EXPECT_EQ(channel->endpointState, uint32_t(ReadChannel::ENDPOINT_FINAL));

    Observing watcher;
    channel->clearHandlers();
    channel->appendHandler(&watcher, 7, 0x10);
    channel->setFinalEndPoint(&first);
    channel->setEndPointOperations(0x3);
    // The chain is now the watcher followed by an end point. The second call swaps the end point
    // and leaves the watcher in place, so the count stays at two.
    channel->setFinalEndPoint(&second);
    EXPECT_EQ(channel->getEndPointOperations(), 0u);  // what the old end kept is not the new end's
    ASSERT_EQ(channel->getHandlerCount(), 2u);
    EXPECT_EQ(channel->getHandler(1).handler, &second);
    EXPECT_EQ(watcher.added, (std::vector<EndPointObserverToken>{7, 7}));

    uint64_t seenAt = 0;
    second.body = [&](DownstreamRequest<AccessRead>* request) {
        seenAt = request->getHopAddress();
        return Tx_Result::WAIT;
    };
    DownstreamRequest<AccessRead> request(0x40, &payload, channel);
    EXPECT_EQ(channel->send(&request, false), Tx_Result(Tx_Result::WAIT));
    EXPECT_EQ(seenAt, 0x40u);
    // The request has already passed the last handler, so forwarding it again finds no further
    // one.
    EXPECT_EQ(request.forward(), Tx_Result(Tx_Result::DECODEABORT));  // nothing after the end
}

TEST_F(Channels, SendingWithAGivenEndPointOnAnEmptyWindowLeavesNoHandler)
{
    FunctionHandler<AccessRead> endPoint;
    // Assigned directly and not through remap(), so the window becomes empty without a notice to
    // the observers.
    channel->remapRange = Range();
    DownstreamRequest<AccessRead> request(0, &payload, channel);
    EXPECT_EQ(ChannelTransformation<AccessRead>::send_with_specified_endpoint(&request, &endPoint),
              Tx_Result(Tx_Result::OK));
    // The given end point serves this send alone; the channel does not keep it as its final end.
    EXPECT_EQ(channel->getHandlerCount(), 0u);
    EXPECT_EQ(channel->endpointState, uint32_t(ReadChannel::ENDPOINT_NONE));
}

TEST_F(Channels, SendingWithAGivenEndPointWithdrawsAGrantTheMetadataRecordMeets)
{
    FunctionHandler<AccessRead> endPoint;
    uint8_t host[16];
    endPoint.body = [&](DownstreamRequest<AccessRead>* request) {
        request->payload->prefetchReadPtr = host;
        request->payload->setPrefetchRange({0x0, 0xfff});
        return Tx_Result::OK;
    };
    payload.prefetchWanted = true;
    DownstreamRequest<AccessRead> request(0, &payload, channel);
    ChannelTransformation<AccessRead>::send_with_specified_endpoint(&request, &endPoint);
    EXPECT_EQ(payload.prefetchReadPtr, nullptr);

    pv::MetaData::MetaDataElement_t elements[1];
    // The record covers 0x2000 to 0x2fff and the grant 0x0 to 0xfff. They are disjoint, so the
    // same grant that was withdrawn above now survives.
    payload.metaDataDMI = {elements, 0x2000, 0x2fff, 3};  // does not meet the grant
    ChannelTransformation<AccessRead>::send_with_specified_endpoint(&request, &endPoint);
    EXPECT_EQ(payload.prefetchReadPtr, host);
}

TEST_F(Channels, InvalidationsAreTranslatedToTheMaster)
{
    channel->remap(Range(0x1000, 0x1fff, 0x8000, 0x8fff));
    channel->invalidateDirectMemPtr({0x8000, 0x80ff});
    EXPECT_TRUE(observer.invalidations.empty());  // nothing was granted
    channel->dmiGranted = true;
    // Only 0x8000 to 0x80ff lies in the target window, which is 0x1000 to 0x10ff for the master.
    // The rest of the window may still be granted, so dmiGranted stays set.
    channel->invalidateDirectMemPtr({0x7000, 0x80ff});
    ASSERT_EQ(observer.invalidations.size(), 1u);
    EXPECT_EQ(observer.invalidations[0], (fab::range_t<unsigned long>(0x1000, 0x10ff)));
    EXPECT_TRUE(channel->dmiGranted);
    // This covers the whole window, so nothing granted can remain and the flag is cleared. Later
    // invalidations are then dropped until a new grant sets it.
    channel->invalidateDirectMemPtr({0x0, ~0ul});
    EXPECT_EQ(observer.invalidations.back(), (fab::range_t<unsigned long>(0x1000, 0x1fff)));
    EXPECT_FALSE(channel->dmiGranted);
}

TEST_F(Channels, ASendOnATornDownChannelFindsNoRoute)
{
    channel->destroyAndNotifyAllObserversExcept(nullptr);
    // The handler would answer OK, so DECODEABORT shows that the torn-down channel did not use it.
    // The fixture still holds its reference and drops it afterwards.
    EXPECT_EQ(send(), Tx_Result(Tx_Result::DECODEABORT));
}

}  // namespace
