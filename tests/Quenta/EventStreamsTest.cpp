// Event streams on an instance's event facet: stream ids, creation arguments, the
// callback message, trace ranges and counters, and streams that change while an event
// is being sent.

#include <gtest/gtest.h>

#include "EventRig.h"
#include "QuentaTestWords.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Instance/QuentaEventEmitter.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// An instance that keeps the params of every callback as member names and answers
// requests at once, noting whether the emitter was still waiting.
struct ParamsRecorder : QuentaInterface
{
    explicit ParamsRecorder(QuentaGlobalInstance& global) : global(global)
    {
        std::string name = "raw.client";
        instId = global.registerInstance(name, global.registerQuentaInterfaceChannel(this), false, this);
    }
    void quentaHandleMessage(const uint64_t* message) override
    {
        QuentaU64JsonReader reader(message, message + (message[0] & u64json::c_msg_max));
        QuentaU64JsonReader::Request request = reader.openRequest();
        std::vector<std::string> names;
        for (uint64_t i = 0; i < request.getParams().getNumMembers(); ++i) {
            std::string name;
            reader.persist(name, true);
            names.push_back(name);
            reader.skip();
        }
        calls.push_back(names);
        answeredWhileEmitting.push_back(emitting);
        if (request.isNotification())
            return;
        QuentaReceivedRequest received(message);
        received.generateOkNullResponse();
        global.quentaHandleMessage(received.getResponseWriter().getStart());
    }

    QuentaGlobalInstance& global;
    uint64_t instId = 0;
    bool emitting = false;
    std::vector<std::vector<std::string>> calls;
    std::vector<bool> answeredWhileEmitting;
};

}  // namespace

TEST(EventStreamIds, FreedIdsComeBackInTheOrderOfFreeingAndMinEsIdSkipsAhead)
{
    EventRig rig;
    EXPECT_EQ(rig.createdId(), 0u);
    EXPECT_EQ(rig.createdId(), 1u);
    EXPECT_EQ(rig.createdId(), 2u);
    EXPECT_EQ(rig.call("eventStream_destroy", "{esId:1}").code, E_ok);
    EXPECT_EQ(rig.call("eventStream_destroy", "{esId:0}").code, E_ok);
    EXPECT_EQ(rig.createdId(), 1u);
    EXPECT_EQ(rig.createdId(), 0u);
    EXPECT_EQ(rig.createdId(), 3u);

    EventRig skipping;
    for (int i = 0; i < 3; ++i)
        skipping.createdId();
    EXPECT_EQ(skipping.createdId("minEsId:7"), 7u);
    for (uint64_t expected : {3u, 4u, 5u, 6u, 8u})
        EXPECT_EQ(skipping.createdId(), expected);
    EXPECT_EQ(skipping.create("minEsId:100000"),
              (Answer{E_unsupported_argument_value, "minEsId lies too far beyond the used stream ids"}));
    EXPECT_EQ(skipping.createdId(), 9u) << "a refused minEsId takes no id";

    QuentaInstanceEvent facet;
    for (int i = 0; i < 10; ++i)
        facet.findFreeEventStreamId(0);
    EXPECT_EQ(facet.findFreeEventStreamId(12), 12u);  // frees 10 and 11
    EXPECT_EQ(facet.findFreeEventStreamId(11), 11u);
    EXPECT_EQ(facet.findFreeEventStreamId(0), 10u);
    EXPECT_EQ(facet.findFreeEventStreamId(~uint64_t(0)), 13u);
}

TEST(EventStreamCreate, ArgumentsThatAreRefused)
{
    EventRig rig;
    const struct
    {
        const char* arguments;
        Answer answer;
    } cases[] = {
        {"ecFunc:'EC_x'", {E_unsupported_argument_value, "ecFunc must always start with 'ec_'"}},
        {"ecFunc:'ec'", {E_unsupported_argument_value, "ecFunc must always start with 'ec_'"}},
        {"options:{colour:1}", {E_not_supported_for_event_source, "Error setting options for event 'SRC': "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rig.create(c.arguments), c.answer) << c.arguments;
    EXPECT_EQ(rig.call("eventStream_create", "{evSrcId:5, ecInstId:3}"),
              (Answer{E_unknown_event_source_id, "Unknown event source id"}));
    EXPECT_EQ(rig.call("eventStream_create", "{evSrcId:0}").code, E_missing_mandatory_argument);
    EXPECT_EQ(rig.create("fields:7").code, E_argument_type_mismatch);
    rig.facet.addEventSource("BARE", false);
    EXPECT_EQ(rig.call("eventStream_create", "{evSrcId:1, ecInstId:3}"),
              (Answer{E_not_implemented, "Failed to create the event stream"}));
    EXPECT_EQ(rig.createdId("options:{}, ecFunc:''"), 0u) << "refused creations left no id behind";
    rig.emit(1);
    ASSERT_EQ(rig.events.size(), 1u) << "an empty ecFunc is ec_ and the source's name";
}

TEST(EventStreamCreate, DisabledCountersAndCounterArgumentsOnlyWithCounter)
{
    EventRig rig;
    const uint64_t plain = rig.createdId("startVal:5");
    EXPECT_EQ(rig.call("eventStream_getCounter", "{esId:" + std::to_string(plain) + "}"),
              (Answer{E_not_a_counter, "Not a counter"}));
    const uint64_t disabled = rig.createdId("disable:true, counter:true, startVal:5");
    rig.emit(1);
    EXPECT_EQ(rig.call("eventStream_getCounter", "{esId:" + std::to_string(disabled) + "}"), (Answer{E_ok, "5"}));
    EXPECT_EQ(rig.call("eventStream_disable", "{esId:" + std::to_string(disabled) + "}").code, E_ok);
    EXPECT_EQ(rig.call("eventStream_enable", "{esId:" + std::to_string(disabled) + "}").code, E_ok);
    EXPECT_EQ(rig.call("eventStream_enable", "{esId:" + std::to_string(disabled) + "}").code, E_ok);
    rig.emit(2);
    EXPECT_EQ(rig.call("eventStream_getCounter", "{esId:" + std::to_string(disabled) + "}"), (Answer{E_ok, "6"}));
    EXPECT_EQ(rig.receivedValues(), (std::vector<uint64_t>{1, 2})) << "a counter without trace flags sends nothing";
    for (const char* method : {"eventStream_enable", "eventStream_getState", "eventStream_flush", "eventStream_destroy"})
        EXPECT_EQ(rig.call(method, "{esId:9}"), (Answer{E_unknown_event_stream_id, "Unknown event stream id"}));
    EXPECT_EQ(rig.call("eventStream_getState", "{esId:0}"),
              (Answer{E_not_supported_for_event_source, "Failed to get the current state"}));
    EXPECT_EQ(rig.call("eventStream_flush", "{esId:0}"),
              (Answer{E_not_supported_for_event_source, "Failed to flush event stream"}));
    EXPECT_EQ(rig.call("eventStream_action", "{esId:0, action:{action:'stop'}}"),
              (Answer{E_not_supported_for_event_source, "Error executing action"}));
    EXPECT_EQ(rig.call("eventStream_setOptions", "{esId:0, options:{a:1}}"),
              (Answer{E_not_supported_for_event_source, "Error setting options"}));
}

TEST(EventCallback, ParamsInOrderAndASynchronousCallbackIsWaitedFor)
{
    EventRig rig;
    ParamsRecorder recorder(rig.global);
    const std::string target = "{evSrcId:0, ecInstId:" + std::to_string(recorder.instId);
    ASSERT_EQ(rig.call("eventStream_create", target + "}").code, E_ok);
    rig.emit(3);
    rig.call("eventStream_destroy", "{esId:0}");
    ASSERT_EQ(rig.call("eventStream_create", target + ", syncEc:true}").code, E_ok);
    recorder.emitting = true;
    rig.emit(4);
    recorder.emitting = false;
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0], (std::vector<std::string>{"instId", "time", "fields", "esId", "sInstId"}));
    EXPECT_EQ(recorder.calls[1], (std::vector<std::string>{"instId", "syncEc", "time", "fields", "esId", "sInstId"}));
    EXPECT_TRUE(recorder.answeredWhileEmitting[1]) << "the emitter waits for the answer";

    rig.call("eventStream_destroy", "{esId:0}");
    rig.createdId();
    rig.emit(5);
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].time, 7u);
    EXPECT_EQ(rig.events[0].sInstId, rig.source->getInstId());
    EXPECT_EQ(rig.events[0].fields.at("NAME").getString(), "n");
}

TEST(EventCallback, AStreamDestroyedInItsOwnSynchronousCallbackGoesWhenItReturns)
{
    EventRig rig;
    uint64_t first = rig.createdId("syncEc:true");
    uint64_t second = rig.createdId("syncEc:true");
    rig.onEvent = [&](const ReceivedEvent& event) {
        if (event.esId == first) {
            EXPECT_EQ(rig.call("eventStream_destroy", "{esId:" + std::to_string(first) + "}").code, E_ok);
            EXPECT_EQ(rig.call("eventStream_disable", "{esId:" + std::to_string(second) + "}").code, E_ok);
        }
    };
    // Streams are visited by address: make the first one the first to send.
    if (rig.facet.getEventStream(first) > rig.facet.getEventStream(second))
        std::swap(first, second);
    rig.emit(1);
    ASSERT_EQ(rig.events.size(), 1u) << "the stream disabled during the event gets none of it";
    EXPECT_TRUE(rig.events[0].syncEc);
    EXPECT_EQ(rig.facet.getEventStream(first), nullptr);
    rig.onEvent = nullptr;
    EXPECT_EQ(rig.call("eventStream_enable", "{esId:" + std::to_string(second) + "}").code, E_ok);
    rig.emit(2);
    EXPECT_EQ(rig.events.size(), 2u);
}

TEST(EventFilters, RangesPassMaskedValuesAndFourWordsAreRefused)
{
    EventRig rig;
    const uint64_t esId = rig.createdId();
    const std::string stream = "{esId:" + std::to_string(esId);
    EXPECT_EQ(rig.call("eventStream_setTraceRanges", stream + ", ranges:[1,2,3,4], aspect:'VALUE'}"),
              (Answer{E_not_supported_for_event_source, "Failed to set ranges for the given aspect"}));
    EXPECT_EQ(rig.call("eventStream_setTraceRanges", stream + ", ranges:[1,2,3], aspect:'NAME'}").code,
              E_not_supported_for_event_source);
    ASSERT_EQ(rig.call("eventStream_setTraceRanges", stream + ", ranges:[0x40,0x40,0xf0], aspect:'VALUE'}").code,
              E_ok);
    for (uint64_t value : {0x45u, 0x4Fu, 0x50u, 0x140u, 0x3Fu})
        rig.emit(value);
    EXPECT_EQ(rig.receivedValues(), (std::vector<uint64_t>{0x45, 0x4F, 0x140}));

    rig.events.clear();
    ASSERT_EQ(rig.call("eventStream_setTraceRanges", stream + ", ranges:[0x1000,0x1fff,0xffffffffffffffff], aspect:':pc'}").code,
              E_ok);
    rig.emit(1, 0x1000);
    rig.emit(2, 0x1fff);
    rig.emit(3, 0x2000);
    rig.emit(4);  // no pc: passes
    EXPECT_EQ(rig.receivedValues(), (std::vector<uint64_t>{1, 2, 4}));
    ASSERT_EQ(rig.call("eventStream_setTraceRanges", stream + ", ranges:[], aspect:':pc'}").code, E_ok);
    rig.emit(5, 0x2000);
    EXPECT_EQ(rig.receivedValues().back(), 5u);
}

TEST(EventFilters, CountersOverflowWithTheirActions)
{
    const struct
    {
        const char* mode;
        std::vector<uint64_t> sent;
        const char* counterAfter;
        bool enabledAfter;
    } cases[] = {
        {"{overflowTrace:true}", {3}, "1", true},
        {"{nonOverflowTrace:true}", {1, 2, 4}, "1", true},
        {"{overflowTrace:true, overflowReload:true}", {3}, "18446744073709551614", true},
        {"{overflowDisableTrace:true}", {}, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EventRig rig;
        const uint64_t esId =
            rig.createdId("counter:true, startVal:18446744073709551613, counterMode:" + std::string(c.mode));
        // An event refused by the ranges is not counted.
        rig.call("eventStream_setTraceRanges", "{esId:0, ranges:[0,10,0xffffffffffffffff], aspect:'VALUE'}");
        rig.emit(100);
        for (uint64_t value : {1u, 2u, 3u, 4u})
            rig.emit(value);
        EXPECT_EQ(rig.receivedValues(), c.sent);
        EXPECT_EQ(rig.call("eventStream_getCounter", "{esId:" + std::to_string(esId) + "}"),
                  (Answer{E_ok, c.counterAfter}));
        EXPECT_EQ(rig.facet.getEventStream(esId)->isEnabled(), c.enabledAfter);
    }
}

TEST(EventStream, ACallerSuppliedMessageIsFinishedButNotSent)
{
    EventRig rig;
    const uint64_t esId = rig.createdId("counter:true, counterMode:{nonOverflowTrace:true}");
    EventStream& stream = *rig.facet.getEventStream(esId);
    QuentaRequest message;
    stream.emitEventBegin(message, 9, ~uint64_t(0));
    stream.writeField("VALUE", uint64_t(1));
    EXPECT_TRUE(stream.emitEventEnd(false));
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(stream.getCounterValue(), 1u);
    rig.client->getNonThrowingAdapter().call(message);
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].esId, esId);
    EXPECT_EQ(rig.events[0].time, 9u);
}

TEST(EventSources, ListingNamingAndInstancesThatLeave)
{
    EventRig rig;
    rig.facet.addEventSource("HIDDEN", true);
    rig.facet.addEventSource("GONE", false);
    rig.facet.deleteEventSource("GONE");
    rig.facet.addEventSource("SRC", false);  // the name moves, the old entry stays listed
    rig.facet.addEventSource("A", false);
    rig.facet.addEventSource("B", false);
    rig.facet.renameEventSource("A", "B");
    const Answer list = rig.call("event_getEventSources", "{}");
    EXPECT_EQ(list.code, E_ok);
    EXPECT_EQ(list.text.find("HIDDEN"), std::string::npos);
    EXPECT_EQ(list.text.find("GONE"), std::string::npos);
    EXPECT_NE(list.text.find("{\"name\":\"B\",\"fields\":[],\"evSrcId\":4}"), std::string::npos) << list.text;
    EXPECT_EQ(list.text.find("\"evSrcId\":5"), std::string::npos) << "the old B was deleted by the rename";
    EXPECT_EQ(rig.call("event_getEventSource", "{name:'HIDDEN'}"),
              (Answer{E_ok, "{\"name\":\"HIDDEN\",\"fields\":[],\"evSrcId\":1}"}));
    for (const char* name : {"GONE", "A"})
        EXPECT_EQ(rig.call("event_getEventSource", std::string("{name:'") + name + "'}"),
                  (Answer{E_unknown_event_source, "Unknown event source"}));
    QuentaInstanceEvent::EventSourceInfoAndDelegate duplicate;
    duplicate.name = "B";
    EXPECT_EQ(failureOf([&] { rig.facet.addEventSource(duplicate); }),
              "QuentaInternalError: Duplicate event source added");
    EXPECT_EQ(failureOf([&] { rig.facet.enhanceEventSource("X"); }),
              "QuentaInternalError: enhanceEventSource(X): Unknown event source");

    // Streams whose callbacks go to an instance that leaves are released.
    auto other = instanceOn(rig.global, "other");
    ASSERT_EQ(rig.call("eventStream_create", "{evSrcId:0, ecInstId:" + std::to_string(other->getInstId()) + "}"),
              (Answer{E_ok, "0"}));
    rig.createdId();
    other.reset();
    EXPECT_EQ(rig.facet.getEventStream(0), nullptr);
    EXPECT_NE(rig.facet.getEventStream(1), nullptr);
    EXPECT_EQ(rig.createdId(), 0u);
}

TEST(EventEmitter, UseCountsFollowTheEnabledStreamsThatWantAField)
{
    EventSourceInfo source;
    for (const char* name : {"A", "B", "C"})
        source.addField(name, "uint", 8, "");
    QuentaEventEmitterBase emitter;
    EventStream* picked = nullptr;
    EventStream* all = nullptr;
    EventStream* unknown = nullptr;
    ASSERT_EQ(emitter.createEventStream(picked, source, {"A", "C"}), E_ok);
    std::unique_ptr<EventStream> ownPicked(picked);
    const auto counts = [&emitter] {
        std::vector<int32_t> values;
        for (const auto& info : emitter.getFieldInfos())
            values.push_back(info.useCount);
        return values;
    };
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(picked->enable(), E_ok);
    EXPECT_EQ(picked->enable(), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 0, 1}));
    emitter.createEventStream(all, source, {});
    std::unique_ptr<EventStream> ownAll(all);
    all->enable();
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 1, 2}));
    EXPECT_EQ(picked->disable(), E_ok);
    EXPECT_EQ(picked->disable(), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 1}));
    emitter.createEventStream(unknown, source, {"A", "X"});
    std::unique_ptr<EventStream> ownUnknown(unknown);
    EXPECT_EQ(unknown->enable(), E_unknown_event_field);
    EXPECT_FALSE(unknown->isEnabled());
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 1}));
    all->disable();
    EXPECT_TRUE(emitter.getRegistry().empty());
    EXPECT_EQ(emitter.getSimulationTime(), ~uint64_t(0)) << "no instance to ask";

    QuentaGlobalInstance global;
    auto instance = instanceOn(global, "emitting");
    emitter.setInstance(instance.get());
    EXPECT_EQ(emitter.getSimulationTime(), ~uint64_t(0)) << "no simulation engine answers";
}

namespace {
// A stream that leaves its registry when disabled and counts how often it was.
class CountingStream : public EventStream
{
public:
    explicit CountingStream(QuentaEventRegistry& registry) : registry_(registry) {}
    QuentaErrorCode enable() override
    {
        registry_.registerEventStream(this);
        return E_ok;
    }
    QuentaErrorCode disable() override
    {
        ++disables;
        registry_.unregisterEventStream(this);
        return E_ok;
    }
    int disables = 0;

private:
    QuentaEventRegistry& registry_;
};
}  // namespace

TEST(EventRegistry, DestroyingItDisablesEachStreamStillInItOnce)
{
    std::vector<std::unique_ptr<CountingStream>> streams;
    {
        QuentaEventRegistry registry;
        for (int i = 0; i < 3; ++i)
            streams.emplace_back(new CountingStream(registry));
        streams[0]->enable();
        streams[2]->enable();
    }
    EXPECT_EQ(streams[0]->disables, 1);
    EXPECT_EQ(streams[1]->disables, 0) << "never registered";
    EXPECT_EQ(streams[2]->disables, 1);
}
