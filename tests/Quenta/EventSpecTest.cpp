#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientRig.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// INST (PC, DISASS, PA) on both cores, SEMIHOSTING_OUT on cpu0, TX on the UART.
struct EventSpec : Components
{
    void SetUp() override
    {
        Components::SetUp();
        cpu0Things.addSource("INST", {"PC", "DISASS", "PA"}, "Instructions.");
        cpu0Things.addSource("SEMIHOSTING_OUT", {"TEXT"});
        cpu1Things.addSource("INST", {"PC", "DISASS", "PA"}, "Instructions.");
        uartThings.addSource("TX", {});
    }
    // "instance.source(fields)" of every record, the fields only when present.
    std::vector<std::string> expand(const std::string& spec, uint64_t instId = 0)
    {
        std::vector<std::string> texts;
        for (const EventStreamInfo& stream : client->findEventSourcesAndFields(spec, instId)) {
            std::string text = stream.evSrcInfo.ownerInstName + "." + stream.evSrcName;
            EXPECT_EQ(stream.sInstId, stream.evSrcInfo.ownerInstId);
            EXPECT_EQ(stream.evSrcId, stream.evSrcInfo.evSrcId);
            if (stream.hasFields) {
                std::string fields;
                for (const std::string& field : stream.fields)
                    fields += (fields.empty() ? "" : "+") + field;
                text += "(" + fields + ")";
            }
            texts.push_back(text);
        }
        return texts;
    }
    // The code and message an event pattern is refused with.
    std::pair<QuentaErrorCode, std::string> refusal(const std::string& spec, uint64_t instId = 0)
    {
        try {
            client->findEventSourcesAndFields(spec, instId);
        } catch (const QuentaErrorException& failure) {
            return {failure.getErrorCode(), failure.getMessage()};
        }
        return {E_ok, ""};
    }
};

using Texts = std::vector<std::string>;

std::string noSource(const std::string& pattern)
{
    return "The pattern '" + pattern +
           "' did not match any instance and/or event source in any instance. Use the special pattern 'help' to get "
           "a list of all event sources.";
}

}  // namespace

TEST_F(EventSpec, PatternsSelectSourcesAndExclusionsRemoveThem)
{
    EXPECT_EQ(expand("*.INST"), (Texts{"component.cpu0.INST", "component.cpu1.INST"}));
    EXPECT_EQ(expand("component.cpu0.INST:*.TX"), (Texts{"component.cpu0.INST", "component.uart.TX"}));
    EXPECT_EQ(expand("component.*:~*SEMIHOSTING*"), (Texts{"component.cpu0.INST", "component.cpu1.INST", "component.uart.TX"}));
    EXPECT_EQ(expand("~*.INST"), Texts{});
    EXPECT_EQ(expand(""), Texts{});
    // A source one matches twice gives two streams.
    EXPECT_EQ(expand("*.TX:*.TX"), (Texts{"component.uart.TX", "component.uart.TX"}));
    // Bare source names belong to the current instance only.
    EXPECT_EQ(expand("INST", cpu0->getInstId()), Texts{"component.cpu0.INST"});
    EXPECT_EQ(expand("*.INST:~INST", cpu1->getInstId()), Texts{"component.cpu0.INST"});
    for (const char* pattern : {"INST", "", " *.INST", "help"}) {
        const std::string spec = std::string(pattern) == "help" ? "help:*.INST" : pattern;
        EXPECT_EQ(refusal(spec == "" ? "*.INST:" : spec), std::make_pair(E_unknown_event_source, noSource(pattern)))
            << pattern;
    }
}

TEST_F(EventSpec, FieldListsFollowTheSourcesOrder)
{
    const struct
    {
        const char* spec;
        const char* expanded;
    } cases[] = {
        {"*.INST(PC+DISASS)", "component.cpu0.INST(PC+DISASS)"},
        {"*.INST(DISASS+PC+DISASS)", "component.cpu0.INST(DISASS+PC)"},
        {"*.INST(~DISASS)", "component.cpu0.INST(PC+PA)"},
        {"*.INST(P*)", "component.cpu0.INST(PC+PA)"},
        {"*.INST(~DISASS+DISASS)", "component.cpu0.INST(PC+PA)"},
        {"*.INST()", "component.cpu0.INST()"},
        {"*.INST(+bufferSize=1048576)", "component.cpu0.INST"},
        {"*.INST(eventStream_create_counter=true+eventStream_create_startVal=16)", "component.cpu0.INST()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.spec).front(), c.expanded) << c.spec;
    EXPECT_EQ(refusal("*.INST(XYZ)"),
              std::make_pair(E_unknown_event_field, std::string("Pattern 'XYZ' did not match any event field.")));
    EXPECT_EQ(refusal("*.TX(~X)"),
              std::make_pair(E_unknown_event_field, std::string("Pattern '*' did not match any event field.")));
    EXPECT_EQ(refusal("INST(PC"),
              std::make_pair(E_syntax_error, std::string("Syntax error in event spec 'INST(PC' (missing closing "
                                                         "parenthesis)")));
    EXPECT_EQ(refusal("*.INST(x=nonsense)").first, E_json_parse_error);
}

TEST_F(EventSpec, OptionsOfTheStreamBecomeItsMembersAndTheRestTravel)
{
    const std::vector<EventStreamInfo> counting = client->findEventSourcesAndFields(
        "component.cpu1.INST(eventStream_create_counter=true+eventStream_create_startVal=16+"
        "eventStream_create_syncEc=1+eventStream_create_stop='yes'+eventStream_create_disable=0+"
        "eventStream_create_counterMode_overflowStopSim=true+x=1+x=2)",
        0);
    ASSERT_EQ(counting.size(), 1u);
    const EventStreamInfo& stream = counting.front();
    EXPECT_TRUE(stream.counter);
    EXPECT_EQ(stream.startVal, 16u);
    EXPECT_TRUE(stream.syncEc);
    EXPECT_TRUE(stream.stop);
    EXPECT_FALSE(stream.disable);
    EXPECT_TRUE(stream.hasCounterMode);
    EXPECT_TRUE(stream.counterMode.overflowStopSim);
    EXPECT_FALSE(stream.counterMode.overflowReload);
    EXPECT_EQ(stream.options, (QuentaValueMap{{"x", QuentaValue(uint64_t(2))}}));
    EXPECT_EQ(stream.esId, QUENTA_UINT64_MAX);
    EXPECT_EQ(stream.ecInstId, QUENTA_UINT64_MAX);
    EXPECT_EQ(client->findEventSourcesAndFields("*.INST(+bufferSize=1048576)", 0).front().options,
              (QuentaValueMap{{"bufferSize", QuentaValue(uint64_t(1048576))}}));
}

TEST_F(EventSpec, HelpListsTheSyntaxThenEverySourceWithItsFieldsAndOptions)
{
    std::map<std::string, AttributeInfo> options;
    options["bufferSize"].defval = QuentaValue(uint64_t(4096));
    options["scale"].defval = QuentaValue(int64_t(-2));
    options["verbose"].defval = QuentaValue(false);
    options["label"].defval = QuentaValue("none");
    cpu1Things.addSource("TRACE", {"PC"}, "Traced.", options);
    const auto help = refusal("help");
    EXPECT_EQ(help.first, E_help_message);
    EXPECT_EQ(help.second.substr(0, 25), "Syntax to select events:\n");
    const std::string heading =
        "\n\nList of event sources and their fields (in () separated by +) and options (default value with =):\n";
    const size_t list = help.second.find(heading);
    ASSERT_NE(list, std::string::npos);
    // The global instance's sources come first.
    EXPECT_EQ(help.second.substr(list + heading.size(), 42), "framework.GlobalInstance.QUENTA_INSTANCE_R");
    const std::string listed =
        "component.cpu0.INST(PC+DISASS+PA): Instructions.\n"
        "component.cpu0.SEMIHOSTING_OUT(TEXT): \n"
        "component.cpu1.INST(PC+DISASS+PA): Instructions.\n"
        "component.cpu1.TRACE(PC+bufferSize=0x1000+label=none+scale=-0x2+verbose=false): Traced.\n"
        "component.uart.TX(): \n";
    ASSERT_GE(help.second.size(), listed.size());
    EXPECT_EQ(help.second.substr(help.second.size() - listed.size()), listed);
}

namespace {

// An instance without an event facet that lists one source, INST (PC, DISASS, PA), and
// serves stream creation itself: each create is kept as its call text and answered
// with the next id.
struct StreamServer
{
    QuentaInstance* instance = nullptr;
    std::vector<EventSourceInfo> sources;
    std::vector<std::string> created;
    std::vector<uint64_t> destroyed;
    uint64_t nextEsId = 10;

    void impl_event_getEventSources(QuentaReceivedRequest& request)
    {
        PersistPSH<QuentaU64JsonWriter, std::vector<EventSourceInfo>>::persist(request.startOkResponse(), sources);
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    void impl_eventStream_create(QuentaReceivedRequest& request)
    {
        created.push_back(request.getCallText());
        request.startOkResponse().persist(nextEsId++);
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    void impl_eventStream_destroy(QuentaReceivedRequest& request)
    {
        uint64_t esId = 0;
        request.getArg("esId", esId);
        destroyed.push_back(esId);
        request.generateOkNullResponse();
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    void attachTo(QuentaInstance& owner)
    {
        instance = &owner;
        sources.emplace_back();
        sources.back().name = "INST";
        sources.back().evSrcId = 0;
        for (const char* field : {"PC", "DISASS", "PA"})
            sources.back().addField(field, "uint", 8, "");
        QuentaFunctionDecoder& decoder = owner.getFunctionDecoder();
        decoder.registerFunction(this, "event_getEventSources", &StreamServer::impl_event_getEventSources, "{}",
                                 "Streams");
        decoder.registerFunction(this, "eventStream_create", &StreamServer::impl_eventStream_create, "{}", "Streams");
        decoder.registerFunction(this, "eventStream_destroy", &StreamServer::impl_eventStream_destroy, "{}", "Streams");
    }
};

struct Subscriptions : EventSpec
{
    StreamServer streams;
    std::unique_ptr<QuentaInstance> dsp = instanceOn(connection, "component.dsp");
    std::vector<std::string> delivered;
    const std::string cpu0Id = std::to_string(cpu0->getInstId());
    const std::string dspId = std::to_string(dsp->getInstId());

    void SetUp() override
    {
        EventSpec::SetUp();
        streams.attachTo(*dsp);
    }
    // The stream of cpu0's event facet with that id, or null.
    EventStream* cpu0Stream(uint64_t esId) { return cpu0->getBuilder()->getQuentaInstanceEvent()->getEventStream(esId); }
    QuentaInstance::EnableEventCallback recorder()
    {
        return [this](const EventStreamInfo& stream, QuentaReceivedRequest& request) {
            uint64_t time = 0;
            request.getArg("time", time);
            delivered.push_back(stream.ecFunc + "@" + std::to_string(stream.esId) + ":" + std::to_string(time));
        };
    }
    Answer deliver(const std::string& function, const std::string& arguments = "{time:5}")
    {
        return callOf(*cpu0, function, client->getInstId(), arguments);
    }
    Answer deliverFromDsp(const std::string& function, const std::string& arguments = "{time:5}")
    {
        return callOf(*dsp, function, client->getInstId(), arguments);
    }
};

}  // namespace

TEST_F(Subscriptions, EachEnableMakesAStreamWithACallbackOfItsOwnAndDisableWithdrawsThemAll)
{
    client->enableEvent("component.dsp.INST", recorder());
    client->enableEvent("component.dsp.INST(PC+eventStream_create_counter=1+depth=3)", recorder(), true);
    const std::string first = "ec_i" + dspId + "INST", second = first + "0";
    const std::string ids = "instId:" + dspId + ", evSrcId:0, ecInstId:" + std::to_string(client->getInstId());
    EXPECT_EQ(streams.created, (std::vector<std::string>{
                                   "eventStream_create(" + ids + ", ecFunc:\"" + first + "\")",
                                   "eventStream_create(" + ids + ", fields:[\"PC\"], ecFunc:\"" + second +
                                       "\", counter:true, syncEc:true, options:{depth:3})"}));
    EXPECT_EQ(deliverFromDsp(first), (Answer{E_ok, "null"}));
    EXPECT_EQ(deliverFromDsp(second, "{time:6}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(delivered, (std::vector<std::string>{first + "@10:5", second + "@11:6"}));

    client->disableEvent("*.INST");
    EXPECT_EQ(streams.destroyed, (std::vector<uint64_t>{10, 11}));
    EXPECT_FALSE(client->getFunctionDecoder().hasFunction(first));
    EXPECT_FALSE(client->getFunctionDecoder().hasFunction(second));
    EXPECT_EQ(deliverFromDsp(first).code, E_function_not_supported_by_instance);
    // Nothing left to destroy.
    client->disableEvent("*.INST");
    client->disableEvent("");
    EXPECT_EQ(streams.destroyed.size(), 2u);
}

TEST_F(Subscriptions, WhatNoSourceMatchesIsRefusedBeforeAnyStreamIsMade)
{
    for (const char* spec : {"", "~*.INST"}) {
        try {
            client->enableEvent(spec, [] {});
            ADD_FAILURE() << spec;
        } catch (const QuentaErrorException& failure) {
            EXPECT_EQ(failure.getErrorCode(), E_unknown_event_source);
            EXPECT_EQ(failure.getMessage(), "The event spec '" + std::string(spec) + "' did not match any event source.");
        }
    }
    EXPECT_THROW(client->enableEvent("INST", [] {}), QuentaErrorException);
    EXPECT_TRUE(streams.created.empty());
    EXPECT_EQ(cpu0Stream(0), nullptr);
}

TEST_F(Subscriptions, ARealSourceDeliversItsEventsUntilTheSubscriptionIsWithdrawn)
{
    client->enableEvent("component.cpu0.INST(PC)", recorder());
    EventStream* stream = cpu0Stream(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getEcFunc(), "ec_i" + cpu0Id + "INST");
    EXPECT_EQ(stream->getEcInstId(), client->getInstId());
    EXPECT_TRUE(stream->isEnabled());
    cpu0Things.registry.emitEventBegin(8, QUENTA_UINT64_MAX);
    cpu0Things.registry.writeField("PC", uint64_t(0x100));
    cpu0Things.registry.emitEventEnd();
    EXPECT_EQ(delivered, std::vector<std::string>{"ec_i" + cpu0Id + "INST@0:8"});
    client->disableEvent("component.cpu0.INST");
    EXPECT_EQ(cpu0Stream(0), nullptr);
    EXPECT_TRUE(cpu0Things.registry.empty());
    cpu0Things.registry.emitEventBegin(9, QUENTA_UINT64_MAX);
    cpu0Things.registry.emitEventEnd();
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(Subscriptions, ACallbackMayAnswerItselfAndPhaseEventsRefreshTheCache)
{
    cpu0Things.addSource("QUENTA_SIM_PHASE_INIT", {});
    client->clearCachedMetaInfo();
    int calls = 0;
    client->enableEvent("*.QUENTA_SIM_PHASE_INIT", [&calls] { ++calls; });
    client->enableEvent("component.cpu0.SEMIHOSTING_OUT", [](const EventStreamInfo&, QuentaReceivedRequest& request) {
        request.startOkResponse().persist(std::string("seen"));
    });
    EXPECT_EQ(client->lookupInstanceNameLocal(cpu0->getInstId()), "component.cpu0");
    EXPECT_EQ(deliver("ec_i" + cpu0Id + "QUENTA_SIM_PHASE_INIT"), (Answer{E_ok, "null"}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(client->lookupInstanceNameLocal(cpu0->getInstId()), "");
    EXPECT_EQ(deliver("ec_i" + cpu0Id + "SEMIHOSTING_OUT"), (Answer{E_ok, "\"seen\""}));
}

TEST_F(Subscriptions, TheTypedCreateSendsOnlyWhatDiffersFromTheDefaults)
{
    uint64_t esId = 0;
    EXPECT_EQ(client->getNonThrowingAdapter().eventStream_create(dsp->getInstId(), esId, 3, 4, nullptr, "", false, 0,
                                                                 nullptr, false, false, false, nullptr, 0, false),
              E_ok);
    EXPECT_EQ(esId, 10u);
    const std::vector<std::string> none;
    const EventCounterMode mode{true, false, false, false, false};
    const QuentaValueMap options{{"o", QuentaValue(true)}};
    EXPECT_EQ(client->getNonThrowingAdapter().eventStream_create(dsp->getInstId(), esId, 3, 4, &none, "ec_x", true, 7,
                                                                 &mode, true, true, true, &options, 9, true),
              E_ok);
    EXPECT_EQ(streams.created.front(), "eventStream_create(instId:" + dspId + ", evSrcId:3, ecInstId:4)");
    EXPECT_EQ(streams.created.back(),
              "eventStream_create(instId:" + dspId +
                  ", evSrcId:3, ecInstId:4, fields:[], ecFunc:\"ec_x\", counter:true, startVal:7, "
                  "counterMode:{overflowReload:true}, disable:true, stop:true, syncEc:true, options:{o:true}, "
                  "minEsId:9, isProxy:true)");
}
