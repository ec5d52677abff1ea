// Event buffers of the client instance fed by streams of the source instance, and proxy
// event sources that forward to a target instance.

#include <gtest/gtest.h>

#include "EventRig.h"
#include "Quenta/Instance/QuentaEventBuffer.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// One "ebc_default" call decoded into plain values, so that cases can look at it after the handler
// has returned.
struct BufferCallback
{
    std::string reason;
    uint64_t evBufId;
    // The instance that holds the buffer, not the one whose source emitted the events.
    uint64_t sInstId;
    // "VALUE" and "esInfoId" of each buffered event.
    std::vector<std::pair<uint64_t, uint64_t>> events;
};

// A buffer owner's instance: keeps every "ebc_default" call.
struct BufferClient : QuentaInterface
{
    // Registers itself both as the channel and as the instance, so messages for instId arrive in
    // quentaHandleMessage() directly. Buffers name this id as "ebcInstId".
    explicit BufferClient(EventRig& rig) : rig(rig)
    {
        std::string name = "buffer.client";
        instId = rig.global.registerInstance(name, rig.global.registerQuentaInterfaceChannel(this), false, this);
    }
    void quentaHandleMessage(const uint64_t* message) override
    {
        QuentaReceivedRequest request(message);
        // A failed ASSERT leaves the handler at once, so a call of another method is neither
        // recorded nor answered.
        ASSERT_EQ(request.getMethod(), "ebc_default");
        BufferCallback callback;
        request.getArg("reason", callback.reason);
        request.getArg("evBufId", callback.evBufId);
        request.getArg("sInstId", callback.sInstId);
        // A second reader over the same message, for the nested array of events. The first word
        // holds the length, which is masked out to find the end.
        QuentaU64JsonReader reader(message, message + (message[0] & u64json::c_msg_max));
        QuentaU64JsonReader::Request params = reader.openRequest();
        // find() leaves the reader on the value found, so the array has to be opened next, before
        // anything else is read.
        ASSERT_TRUE(params.getParams().find("events"));
        QuentaU64JsonReader::Array events = reader.openArray();
        for (uint64_t i = 0; i < events.getNumElements(); ++i) {
            QuentaU64JsonReader::Object event = reader.openObject();
            // An event without fields, or without "VALUE" among them, is recorded with the value
            // 0.
            uint64_t value = 0, esInfoId = 0;
            if (event.find("fields")) {
                QuentaU64JsonReader::Object fields = reader.openObject();
                fields.memberOptional("VALUE", value);
            }
            event.member("esInfoId", esInfoId);
            callback.events.push_back({value, esInfoId});
        }
        // Recorded before during runs, so the hook can count this callback and nested ones follow
        // it. The hook gets the local object, which stays valid when a nested callback makes the
        // vector grow.
        callbacks.push_back(callback);
        if (during)
            during(callback);
        // An asynchronous buffer sends notifications, which take no response. With syncEbc the
        // sender waits, and the answer below lets it go on.
        if (request.isNotification())
            return;
        request.generateOkNullResponse();
        rig.global.quentaHandleMessage(request.getResponseWriter().getStart());
    }

    // Must outlive this object, which answers through its global instance.
    EventRig& rig;
    uint64_t instId = 0;
    std::vector<BufferCallback> callbacks;
    // Runs inside each callback, before a synchronous one is answered.
    std::function<void(const BufferCallback&)> during;
};

std::string streamsOf(const EventRig& rig, const std::string& elements)
{
    // elements must bring its own leading comma: for a source with id 3, ", evSrcId:0" gives
    // "{sInstId:3, evSrcId:0}".
    return "{sInstId:" + std::to_string(rig.source->getInstId()) + elements + "}";
}

}  // namespace

// The owner of the buffers asks for them through the client instance's own adapter, so
// the callbacks go to "ebcInstId".
struct EventBuffers : testing::Test
{
    // The client has to have an event facet before it can hold buffers; clientFacet() dereferences
    // it unchecked.
    EventBuffers() { rig.client->getBuilder()->initQuentaInstanceEvent(); }

    // Always makes the recorder the receiver of the callbacks, so a case gives only the remaining
    // arguments.
    Answer create(const std::string& arguments)
    {
        return callOf(*rig.client, "eventBuffer_create", rig.client->getInstId(),
                      "{ebcInstId:" + std::to_string(recorder.instId) + ", " + arguments + "}");
    }
    Answer onBuffer(const std::string& method, uint64_t evBufId)
    {
        return callOf(*rig.client, method, rig.client->getInstId(), "{evBufId:" + std::to_string(evBufId) + "}");
    }
    QuentaInstanceEvent& clientFacet() { return *rig.client->getBuilder()->getQuentaInstanceEvent(); }

    // Declared before the recorder, which registers with it on construction and is destroyed
    // first.
    EventRig rig;
    BufferClient recorder{rig};
};

TEST_F(EventBuffers, SendModeSendsWhenFullAndAFlushSendsTheRest)
{
    const Answer created =
        create("bufferSize:12, eventStreamInfos:[" + streamsOf(rig, ", evSrcName:'SRC', fields:['VALUE']") + "]");
    ASSERT_EQ(created.code, E_ok) << created;
    EXPECT_EQ(created.text, "{\"evBufId\":0,\"eventStreamInfos\":[{\"sInstId\":" +
                                std::to_string(rig.source->getInstId()) +
                                ",\"evSrcId\":0,\"evSrcName\":\"SRC\",\"fields\":[\"VALUE\"],\"ecInstId\":0,"
                                "\"startVal\":0,\"esId\":0}]}");
    // 12 bytes are rounded up to 2 words of 64 bits.
    EXPECT_EQ(clientFacet().getEventBuffer(0)->getBufferSize(), 2u);
    // One event is enough to fill so small a buffer, so the callback comes without a flush.
    rig.emit(5);
    ASSERT_EQ(recorder.callbacks.size(), 1u);
    EXPECT_EQ(recorder.callbacks[0].reason, "send");
    EXPECT_EQ(recorder.callbacks[0].evBufId, 0u);
    // The sender is the client instance as holder of the buffer, although the event came from the
    // source instance.
    EXPECT_EQ(recorder.callbacks[0].sInstId, rig.client->getInstId());
    EXPECT_EQ(recorder.callbacks[0].events, (std::vector<std::pair<uint64_t, uint64_t>>{{5, 0}}));
    EXPECT_EQ(clientFacet().getEventBuffer(0)->getEventCount(), 0u);
    // A flush calls back even when nothing is buffered, so its receiver must expect an empty list
    // of events.
    EXPECT_EQ(onBuffer("eventBuffer_flush", 0).code, E_ok);
    ASSERT_EQ(recorder.callbacks.size(), 2u);
    EXPECT_EQ(recorder.callbacks[1].reason, "flush");
    EXPECT_TRUE(recorder.callbacks[1].events.empty());

    // Destroying the buffer makes its id unknown to later calls, and the error text names the
    // method that was called.
    EXPECT_EQ(onBuffer("eventBuffer_destroy", 0).code, E_ok);
    EXPECT_EQ(rig.facet.getEventStream(0), nullptr) << "the buffer's stream goes with it";
    EXPECT_EQ(onBuffer("eventBuffer_flush", 0),
              (Answer{E_unknown_event_buffer_id, "Unknown event buffer id (in eventBuffer_flush())"}));
    EXPECT_EQ(onBuffer("eventBuffer_destroy", 0),
              (Answer{E_unknown_event_buffer_id, "Unknown event buffer id (in eventBuffer_destroy())"}));
    EXPECT_EQ(create("eventStreamInfos:[" + streamsOf(rig, ", evSrcId:0") + "]").text.substr(0, 12),
              "{\"evBufId\":0") << "the id is used again";
}

TEST_F(EventBuffers, AFailingElementUndoesTheStreamsBefore)
{
    // The first element is valid and gets stream 0 before the second one fails, so there is
    // something to undo.
    EXPECT_EQ(create("eventStreamInfos:[" + streamsOf(rig, ", evSrcId:0") + "," + streamsOf(rig, ", evSrcName:'NOPE'") +
                     "]"),
              (Answer{E_unknown_event_source, "Unknown event source"}));
    EXPECT_EQ(rig.facet.getEventStream(0), nullptr);
    // An element has to name its source by id or by name; the instance alone is not enough.
    EXPECT_EQ(create("eventStreamInfos:[" + streamsOf(rig, "") + "]"),
              (Answer{E_unknown_event_source_id, "Need either event source id or name"}));
    EXPECT_EQ(create("mode:'ring', eventStreamInfos:[]"), (Answer{E_unsupported_mode, "Unknown event buffer mode"}));
    EXPECT_EQ(create("eventStreamInfos:[]").text, "{\"evBufId\":0,\"eventStreamInfos\":[]}")
        << "no failure used up an id";
}

TEST_F(EventBuffers, OverwriteKeepsTheNewestAndDropTheEarliest)
{
    // Two streams on the same source, so each emit puts two events into a buffer: six emits offer
    // twelve.
    const std::string two = "eventStreamInfos:[" + streamsOf(rig, ", evSrcId:0") + "," +
                            streamsOf(rig, ", evSrcId:0, fields:['VALUE']") + "]";
    // Buffer 0 overwrites and has size 0, buffer 1 drops and has 40 bytes. Both are fed by the
    // same emits, so the two modes can be compared.
    ASSERT_EQ(create("mode:'overwrite', bufferSize:0, " + two).code, E_ok);
    ASSERT_EQ(create("mode:'drop', bufferSize:40, " + two).code, E_ok);
    for (uint64_t value = 1; value <= 6; ++value)
        rig.emit(value);
    // Neither mode sends by itself when the buffer is full; the content leaves only with a flush.
    EXPECT_TRUE(recorder.callbacks.empty());
    EXPECT_EQ(onBuffer("eventBuffer_flush", 0).code, E_ok);
    EXPECT_EQ(onBuffer("eventBuffer_flush", 1).code, E_ok);
    ASSERT_EQ(recorder.callbacks.size(), 2u);
    ASSERT_EQ(recorder.callbacks[0].events.size(), 1u) << "bufferSize 0 keeps the newest event only";
    EXPECT_EQ(recorder.callbacks[0].events[0].first, 6u);
    const auto& kept = recorder.callbacks[1].events;
    ASSERT_FALSE(kept.empty());
    // Fewer than the twelve offered, so events really were dropped. The exact number is left open,
    // as it depends on the size of an event.
    EXPECT_LT(kept.size(), 12u);
    EXPECT_EQ(kept[0].first, 1u) << "a full drop buffer keeps the earliest";
    // The streams of one source take an event in the order of their addresses, which is
    // not the order they were made in: each event comes once per stream, in either order.
    for (size_t i = 0; i + 1 < kept.size(); i += 2) {
        EXPECT_EQ(kept[i].first, kept[i + 1].first);
        // The indices are 0 and 1, so a sum of 1 means one event from each stream. An unpaired
        // last event is not compared, since the buffer may fill up between the two.
        EXPECT_EQ(kept[i].second + kept[i + 1].second, 1u) << "esInfoId is the stream's index in the buffer";
    }

    recorder.callbacks.clear();
    QuentaInstanceEvent::EventBuffer& buffer = *clientFacet().getEventBuffer(0);
    // Both streams deliver the event, but buffer 0 keeps only the newest, hence a count of 1
    // below.
    rig.emit(7);
    // The step id has values in both halves, so a cut to 32 bits would show when word 1 gives it
    // back.
    const uint64_t* response = clientFacet().eventBufferGetSyncStepResponse(0, (uint64_t(9) << 32) | 4);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response[0] >> 56, 0xE2u);
    EXPECT_EQ(response[1], (uint64_t(9) << 32) | 4);
    EXPECT_EQ(response[2], 9u);
    // Asking for the response leaves the content in place; only the explicit clear empties the
    // buffer.
    EXPECT_EQ(buffer.getEventCount(), 1u);
    clientFacet().eventBufferClear(0);
    EXPECT_EQ(buffer.getEventCount(), 0u);
    // A buffer id that does not exist gives null and no exception, so the caller has to check the
    // pointer.
    EXPECT_EQ(clientFacet().eventBufferGetSyncStepResponse(5, 1), nullptr);
}

TEST_F(EventBuffers, AStrayCallbackChangesNothingAndALeavingOwnerTakesItsBuffers)
{
    ASSERT_EQ(create("eventStreamInfos:[" + streamsOf(rig, ", evSrcId:0") + "]").code, E_ok);
    // Stream 5 does not belong to the buffer, so the event is not stored.
    callOf(*rig.client, "ec_eventBuffer", rig.client->getInstId(),
           "{esId:5, sInstId:" + std::to_string(rig.source->getInstId()) + ", time:1, fields:{}}");
    EXPECT_EQ(clientFacet().getEventBuffer(0)->getEventCount(), 0u);

    // A second owner with an instance of its own, so that one can leave while the recorder stays.
    auto owner = instanceOn(rig.global, "owner");
    ASSERT_EQ(callOf(*rig.client, "eventBuffer_create", rig.client->getInstId(),
                     "{ebcInstId:" + std::to_string(owner->getInstId()) + ", eventStreamInfos:[" +
                         streamsOf(rig, ", evSrcId:0") + "]}")
                  .code,
              E_ok);
    // Unregistering the owner takes away buffer 1 and its stream 1 in the source instance. Buffer
    // 0 has another owner and must survive.
    owner.reset();
    EXPECT_EQ(clientFacet().getEventBuffer(1), nullptr);
    EXPECT_EQ(rig.facet.getEventStream(1), nullptr);
    EXPECT_NE(clientFacet().getEventBuffer(0), nullptr);
}

TEST_F(EventBuffers, WhileASynchronousCallbackIsOutEventsGoToAFreshStoreAndFlushOrDestroyWait)
{
    // 8 bytes are a single word, so one event already triggers the send. syncEbc makes the sender
    // wait for the answer, and the hook runs in that time.
    ASSERT_EQ(create("syncEbc:true, bufferSize:8, eventStreamInfos:[" + streamsOf(rig, ", evSrcId:0") + "]").code,
              E_ok);
    // Runs nested inside the callback: emitting 5 sends, the hook emits 6 and asks for a flush,
    // the flush follows when the send returns, and its hook asks for the destroy, which follows
    // when the flush returns.
    recorder.during = [this](const BufferCallback& callback) {
        // The reason is tested first because a flush may carry no events, and events[0] must not
        // be read then.
        if (callback.reason == "send" && callback.events[0].first == 5) {
            rig.emit(6);
            EXPECT_EQ(clientFacet().getEventBuffer(0)->getEventCount(), 1u) << "a fresh store takes the event";
            // The request is accepted at once and only its delivery is put off, so E_ok does not
            // mean that the callback has happened.
            EXPECT_EQ(onBuffer("eventBuffer_flush", 0).code, E_ok);
            EXPECT_EQ(recorder.callbacks.size(), 1u) << "the flush waits for the callback to return";
        } else if (callback.reason == "flush") {
            EXPECT_EQ(onBuffer("eventBuffer_destroy", 0).code, E_ok);
            EXPECT_NE(clientFacet().getEventBuffer(0), nullptr) << "the buffer stays while its content is out";
        }
    };
    rig.emit(5);
    // Both callbacks have come by the time the single emit returns.
    ASSERT_EQ(recorder.callbacks.size(), 2u);
    EXPECT_EQ(recorder.callbacks[1].reason, "flush");
    // Only event 6: event 5 had left with the first callback and is not sent twice.
    EXPECT_EQ(recorder.callbacks[1].events, (std::vector<std::pair<uint64_t, uint64_t>>{{6, 0}}));
    EXPECT_EQ(clientFacet().getEventBuffer(0), nullptr) << "destroyed once the flush returned";
    EXPECT_EQ(rig.facet.getEventStream(0), nullptr);
}

// ---------------------------------------------------------------------------------------
// Proxy sources: the client's facet offers SRC of the source instance.

struct ProxyEvents : testing::Test
{
    // LOCAL is added first and so has source id 0, which leaves id 1 for the proxy of SRC. The
    // cases rely on these two numbers.
    ProxyEvents()
    {
        proxy.addEventSource("LOCAL", false).createEsDelegate = rig.generic();
        // Keeps the stream id and the sending instance, which is what tells an event passed on by
        // the proxy from one sent by the target itself.
        subscriber->registerEventCallback(
            "ec_SRC",
            [this](uint64_t esId, const QuentaValueMap&, uint64_t, uint64_t sInstId, bool, std::string&) {
                received.push_back({esId, sInstId});
                return E_ok;
            },
            "Keeps the ids.");
    }
    // Called by the subscriber and addressed to the client instance, whose facet holds the proxy.
    Answer onProxy(const std::string& method, const std::string& arguments)
    {
        return callOf(*subscriber, method, rig.client->getInstId(), arguments);
    }
    Answer registerProxy(const std::string& name = "SRC")
    {
        return onProxy("event_registerProxyEventSource",
                       "{name:'" + name + "', targetInstId:" + std::to_string(rig.source->getInstId()) + "}");
    }
    // more must start with a comma, since it is put behind the last argument.
    Answer createOnProxy(uint64_t evSrcId, const std::string& more = "")
    {
        return onProxy("eventStream_create", "{evSrcId:" + std::to_string(evSrcId) +
                                                 ", ecInstId:" + std::to_string(subscriber->getInstId()) + more + "}");
    }

    // Declared first, because the initialisers below use it in this order, and all of them run
    // before the constructor's body.
    EventRig rig;
    QuentaInstanceEvent& proxy = *rig.client->getBuilder()->initQuentaInstanceEvent();
    std::unique_ptr<QuentaInstance> subscriber = instanceOn(rig.global, "subscriber");
    std::vector<std::pair<uint64_t, uint64_t>> received;
};

TEST_F(ProxyEvents, StreamsGetIdsFreeOnBothSidesAndEventsComeFromTheTarget)
{
    ASSERT_EQ(registerProxy(), (Answer{E_ok, "null"}));
    // The text names the instance where the name is taken, the proxy's and not the target's. A
    // local source blocks a name in the same way as a proxy.
    const std::string already = "Event already registered with instance Id = " + std::to_string(rig.client->getInstId());
    EXPECT_EQ(registerProxy(), (Answer{E_event_source_already_registered, already}));
    EXPECT_EQ(registerProxy("LOCAL"), (Answer{E_event_source_already_registered, already}));
    EXPECT_EQ(registerProxy("NOPE"), (Answer{E_unknown_event_source, "Unknown event source"}));
    // Two local streams: the proxy's table has two slots.
    createOnProxy(0, ", disable:true");
    // Ids 0 and 1 are now taken in the proxy but free in the target, so an id chosen by looking at
    // the target alone would clash.
    createOnProxy(0, ", disable:true");
    const Answer first = createOnProxy(1, ", counter:true, counterMode:{nonOverflowTrace:true}");
    ASSERT_EQ(first.code, E_ok) << first;
    const uint64_t esId = std::stoull(first.text);
    EXPECT_GE(esId, 2u);
    EXPECT_NE(rig.facet.getEventStream(esId), nullptr) << "the target has the same id";
    // Emitted by the source instance and received once, with the proxy's instance id as sender:
    // the subscriber never sees the target.
    rig.emit(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::pair<uint64_t, uint64_t>{esId, rig.client->getInstId()}));
    // Counter requests go to the proxy as well, with the id that both sides share.
    EXPECT_EQ(onProxy("eventStream_getCounter", "{esId:" + std::to_string(esId) + "}"), (Answer{E_ok, "1"}));
    EXPECT_EQ(onProxy("eventStream_disable", "{esId:" + std::to_string(esId) + "}").code, E_ok);
    // Checked in the target's facet, so the disable was passed on and not just noted in the proxy.
    EXPECT_FALSE(rig.facet.getEventStream(esId)->isEnabled());

    // The smallest id asked for is far above those in use, which leaves a gap in the proxy's
    // table.
    const Answer far = createOnProxy(1, ", minEsId:100");
    ASSERT_EQ(far.code, E_ok) << far;
    EXPECT_GE(std::stoull(far.text), 100u);
    EXPECT_EQ(proxy.findFreeEventStreamId(0), esId + 1) << "skipped ids are free in the proxy";

    // Removing the proxy source destroys both of its streams in the target, or they would go on
    // without a receiver.
    EXPECT_EQ(onProxy("event_unregisterProxyEventSource", "{name:'SRC'}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(rig.facet.getEventStream(esId), nullptr) << "the target's streams went with the proxy source";
    EXPECT_EQ(rig.facet.getEventStream(std::stoull(far.text)), nullptr);
    EXPECT_EQ(createOnProxy(1), (Answer{E_unknown_event_source_id, "Unknown event source id"}));
    // Two errors are told apart: LOCAL exists but is no proxy, while SRC, removed above, is no
    // longer known at all.
    EXPECT_EQ(onProxy("event_unregisterProxyEventSource", "{name:'LOCAL'}"),
              (Answer{E_unknown_event_source,
                      "Event is not registered with instance ID = " + std::to_string(rig.client->getInstId())}));
    EXPECT_EQ(onProxy("event_unregisterProxyEventSource", "{name:'SRC'}"),
              (Answer{E_unknown_event_source,
                      "Event is unknown to instance ID = " + std::to_string(rig.client->getInstId())}));
}

TEST_F(ProxyEvents, ADestroyThatTheTargetRefusesKeepsTheLocalStream)
{
    ASSERT_EQ(registerProxy().code, E_ok);
    const uint64_t esId = std::stoull(createOnProxy(1).text);
    // Destroyed directly in the target, so the proxy does not learn of it and still lists the
    // stream.
    ASSERT_EQ(rig.call("eventStream_destroy", "{esId:" + std::to_string(esId) + "}").code, E_ok);
    // The target is asked, and its refusal is handed back to the client unchanged.
    EXPECT_EQ(onProxy("eventStream_destroy", "{esId:" + std::to_string(esId) + "}"),
              (Answer{E_unknown_event_stream_id, "Unknown event stream id"}));
    // The local stream goes only when the target agrees, so after a refusal the proxy still holds
    // an id that the target no longer knows.
    EXPECT_NE(proxy.getEventStream(esId), nullptr);
    // Actions are passed on in the same way and meet the same error, although the proxy itself
    // still has the stream.
    EXPECT_EQ(onProxy("eventStream_action", "{esId:" + std::to_string(esId) + ", action:{action:'go'}}").code,
              E_unknown_event_stream_id);
}
