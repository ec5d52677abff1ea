// The global event sources of instance 0 and "logger_logMessage".

#include <gtest/gtest.h>

#include <memory>

#include "InstanceRig.h"
#include "Quenta/QuentaGlobalInstance.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

struct GlobalEvent
{
    std::string method;
    uint64_t time;
    QuentaValueMap fields;
};

// A subscriber of global events that may outlive the global instance: it keeps every
// callback and answers synchronous ones.
struct GlobalSubscriber : QuentaInterface
{
    void attach(QuentaGlobalInstance& to, const std::string& as = "global.subscriber")
    {
        global = &to;
        std::string name = as;
        instId = to.registerInstance(name, to.registerQuentaInterfaceChannel(this), false, this);
    }
    void quentaHandleMessage(const uint64_t* message) override
    {
        QuentaReceivedRequest request(message);
        GlobalEvent event{request.getMethod(), 0, {}};
        request.getArg("time", event.time);
        request.getArg("fields", event.fields);
        events.push_back(event);
        if (request.isNotification())
            return;
        request.generateOkNullResponse();
        global->quentaHandleMessage(request.getResponseWriter().getStart());
    }
    // A stream of instance 0's `source` towards this subscriber; its id.
    uint64_t subscribe(QuentaInstance& caller, const std::string& source, const std::string& more = "")
    {
        const Answer found = callOf(caller, "event_getEventSource", 0, "{name:'" + source + "'}");
        const size_t at = found.text.find("\"evSrcId\":");
        const std::string evSrcId = found.text.substr(at + 10, found.text.find('}', at) - at - 10);
        const Answer created = callOf(caller, "eventStream_create", 0,
                                      "{evSrcId:" + evSrcId + ", ecInstId:" + std::to_string(instId) +
                                          ", ecFunc:'ec_" + source + "'" + more + "}");
        EXPECT_EQ(created.code, E_ok) << created;
        return std::stoull(created.text);
    }

    QuentaGlobalInstance* global = nullptr;
    uint64_t instId = 0;
    std::vector<GlobalEvent> events;
};

// The simulation engine's instance: tells a fixed simulation time.
struct EngineClock
{
    explicit EngineClock(QuentaGlobalInstance& global) : instance(&global, "framework.SimulationEngine")
    {
        instance.getFunctionDecoder().registerFunction(this, "simulationTime_get", &EngineClock::impl_simulationTime_get,
                                                       "{description:'The time.',args:{},retval:{type:'Object'}}",
                                                       "EngineClock");
    }
    void impl_simulationTime_get(QuentaReceivedRequest& request)
    {
        QuentaU64JsonWriter& result = request.startOkResponse();
        {
            QuentaU64JsonWriter::Object time(&result);
            time.member("ticks", ticks);
            time.member("tickHz", uint64_t(1000));
            time.member("running", false);
        }
        sendQuentaResponse(instance.getSendingInterface(), request);
    }

    QuentaInstance instance;
    uint64_t ticks = 42;
};

std::vector<std::string> eventTexts(const std::vector<GlobalEvent>& events)
{
    std::vector<std::string> texts;
    for (const GlobalEvent& event : events) {
        std::string text = event.method + "@" + std::to_string(event.time);
        for (const auto& field : event.fields)
            text += " " + field.first + "=" + field.second.getAsString();
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

TEST(GlobalEvents, InstanceZeroListsItsFourSources)
{
    QuentaGlobalInstance global;
    auto caller = instanceOn(global, "caller");
    const Answer sources = callOf(*caller, "event_getEventSources", 0);
    ASSERT_EQ(sources.code, E_ok);
    EXPECT_EQ(sources.text.find(
                  "[{\"name\":\"QUENTA_INSTANCE_REGISTRY_CHANGED\",\"fields\":[{\"name\":\"EVENT\",\"type\":\"string\","
                  "\"size\":0,\"description\":\"Event which happened. Must be one of \\\"added\\\" or \\\"removed\\\"\"},"
                  "{\"name\":\"INST_ID\",\"type\":\"uint\",\"size\":8,\"description\":\"Instance id of the instance "
                  "which was just added/removed.\"},{\"name\":\"INST_NAME\",\"type\":\"string\",\"size\":1,"
                  "\"description\":\"Instance name of the instance which was just added/removed.\"}],\"evSrcId\":0,"
                  "\"description\":\"This event is generated whenever the list of registered instances changed.\"}"),
              0u)
        << sources.text;
    size_t at = 0;
    for (const char* name : {"QUENTA_SHUTDOWN_ENTER", "QUENTA_SHUTDOWN_LEAVE", "QUENTA_LOG_MESSAGE"}) {
        const size_t found = sources.text.find(std::string("\"name\":\"") + name + "\"");
        EXPECT_GT(found, at) << name;
        at = found;
    }
}

TEST(GlobalEvents, LogMessagesAndTheirHandler)
{
    GlobalSubscriber subscriber;
    QuentaGlobalInstance global;
    auto caller = instanceOn(global, "caller");
    subscriber.attach(global);
    subscriber.subscribe(*caller, "QUENTA_LOG_MESSAGE");
    EXPECT_EQ(callOf(*caller, "logger_logMessage", 0, "{message:'hi', severityLevel:'INFO'}"),
              (Answer{E_internal_error, "Failed to log message"}));
    std::vector<std::string> handled;
    QuentaErrorCode handlerCode = E_ok;
    global.setLogMessageHandler([&](const std::string& message, const std::string& severity) {
        handled.push_back(severity + ":" + message);
        global.emitLogMessage(message, severity);
        return handlerCode;
    });
    EXPECT_EQ(callOf(*caller, "logger_logMessage", 0, "{message:'hi', severityLevel:'info'}"),
              (Answer{E_unsupported_argument_value, "Unsupported severity level value. Must be one of \"DEBUG\", "
                                                    "\"INFO\", \"WARNING\", \"ERROR\", \"FATAL_ERROR\"."}));
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(callOf(*caller, "logger_logMessage", 0, "{message:'hi', severityLevel:'WARNING'}"), (Answer{E_ok, "null"}));
    handlerCode = E_unsupported_argument_value;
    EXPECT_EQ(callOf(*caller, "logger_logMessage", 0, "{message:'no', severityLevel:'FATAL_ERROR'}"),
              (Answer{E_unsupported_argument_value, "Failed to log message"}));
    EXPECT_EQ(callOf(*caller, "logger_logMessage", 0, "{severityLevel:'INFO'}").code, E_missing_mandatory_argument);
    EXPECT_EQ(handled, (std::vector<std::string>{"WARNING:hi", "FATAL_ERROR:no"}));
    EXPECT_EQ(eventTexts(subscriber.events),
              (std::vector<std::string>{"ec_QUENTA_LOG_MESSAGE@0 MESSAGE=hi SEVERITY_LEVEL=WARNING",
                                        "ec_QUENTA_LOG_MESSAGE@0 MESSAGE=no SEVERITY_LEVEL=FATAL_ERROR"}));
}

TEST(GlobalEvents, RegistryChangesWithRangesAndTheEngineTime)
{
    GlobalSubscriber all, ranged;  // outlive the global instance, which may still call them
    QuentaGlobalInstance global;
    auto caller = instanceOn(global, "caller");
    all.attach(global);
    ranged.attach(global, "global.ranged");
    all.subscribe(*caller, "QUENTA_INSTANCE_REGISTRY_CHANGED");
    const uint64_t rangedId = ranged.subscribe(*caller, "QUENTA_INSTANCE_REGISTRY_CHANGED", ", syncEc:true");
    ASSERT_EQ(callOf(*caller, "eventStream_setTraceRanges", 0,
                     "{esId:" + std::to_string(rangedId) + ", ranges:[0,5,0xffffffffffffffff], aspect:'INST_ID'}")
                  .code,
              E_ok);
    auto engine = std::make_unique<EngineClock>(global);
    std::vector<std::unique_ptr<QuentaInstance>> tools;
    for (int i = 0; i < 4; ++i)
        tools.push_back(instanceOn(global, "tool", QuentaInstance::DEFAULT_FLAGS | QuentaInstance::UNIQUIFY));
    EXPECT_EQ(tools[3]->getInstName(), "tool_3");
    const uint64_t last = tools[3]->getInstId();
    ASSERT_GT(last, 5u);
    tools.clear();
    engine.reset();
    const std::vector<std::string> expected = {
        "ec_QUENTA_INSTANCE_REGISTRY_CHANGED@0 EVENT=added INST_ID=0x1 INST_NAME=framework.SimulationEngine",
        "ec_QUENTA_INSTANCE_REGISTRY_CHANGED@42 EVENT=added INST_ID=0x" + std::to_string(last - 3) + " INST_NAME=tool",
    };
    const std::vector<std::string> allTexts = eventTexts(all.events);
    ASSERT_EQ(allTexts.size(), 10u);
    EXPECT_EQ(allTexts[0], expected[0]) << "stamped before the engine could tell the time";
    EXPECT_EQ(allTexts[1], expected[1]);
    EXPECT_EQ(allTexts[5], "ec_QUENTA_INSTANCE_REGISTRY_CHANGED@42 EVENT=removed INST_ID=0x" +
                               std::to_string(last - 3) + " INST_NAME=tool");
    EXPECT_EQ(allTexts[9], "ec_QUENTA_INSTANCE_REGISTRY_CHANGED@0 EVENT=removed INST_ID=0x1 "
                           "INST_NAME=framework.SimulationEngine");
    size_t rangedAdded = 0, rangedRemoved = 0;
    for (const GlobalEvent& event : ranged.events)
        (event.fields.at("EVENT").getString() == "added" ? rangedAdded : rangedRemoved) += 1;
    EXPECT_EQ(rangedAdded, 1 + (5 - (last - 3) + 1)) << "only added instances with ids 0 to 5";
    EXPECT_EQ(rangedRemoved, 5u) << "every removed one";
}

TEST(GlobalEvents, DestructionSendsBothShutdownEventsWithOneTime)
{
    GlobalSubscriber subscriber;
    std::unique_ptr<EngineClock> engine;
    {
        QuentaGlobalInstance global;
        auto caller = instanceOn(global, "caller");
        subscriber.attach(global);
        subscriber.subscribe(*caller, "QUENTA_SHUTDOWN_LEAVE");
        subscriber.subscribe(*caller, "QUENTA_SHUTDOWN_ENTER", ", syncEc:true");
        subscriber.subscribe(*caller, "QUENTA_LOG_MESSAGE");
        engine.reset(new EngineClock(global));
        engine->ticks = 77;
        caller.reset();
    }
    EXPECT_EQ(eventTexts(subscriber.events),
              (std::vector<std::string>{"ec_QUENTA_SHUTDOWN_ENTER@77", "ec_QUENTA_SHUTDOWN_LEAVE@77"}));
    EXPECT_FALSE(engine->instance.isRegistered()) << "the engine's instance heard the shut-down";
}
