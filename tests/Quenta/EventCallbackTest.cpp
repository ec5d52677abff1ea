#include <gtest/gtest.h>

#include <stdexcept>

#include "InstanceRig.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The test router keeps the event streams the instances create.
struct Callbacks : TwoInstancesOn<QuentaTestConnection>
{
    // The arguments of an event callback from the stream `esId` of instance `sInstId`.
    static std::string eventFrom(uint64_t esId, uint64_t sInstId, const std::string& fields = "{}")
    {
        return "{esId:" + std::to_string(esId) + ",fields:" + fields + ",time:9,sInstId:" + std::to_string(sInstId) +
               "}";
    }
    uint64_t streamFor(const std::string& ecFunc) const
    {
        for (const QuentaTestConnection::Stream& stream : connection.streams())
            if (stream.ecFunc == ecFunc && stream.ecInstId == id)
                return stream.esId;
        ADD_FAILURE() << "no stream for " << ecFunc;
        return 0;
    }
};

QuentaInstance::EventCallback returning(QuentaErrorCode code, const std::string& text = "")
{
    return [code, text](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string& message) {
        message = text;
        return code;
    };
}

}  // namespace

TEST_F(Callbacks, ArgumentsReachTheCallbackAndItsCodeTheCaller)
{
    std::string seen;
    target->registerEventCallback(
        "ec_test",
        [&seen](uint64_t esId, const QuentaValueMap& fields, uint64_t time, uint64_t sInstId, bool syncEc,
                std::string&) {
            seen = std::to_string(esId) + " " + fields.at("A").getAsString() + " " + std::to_string(time) + " " +
                   std::to_string(sInstId) + " " + (syncEc ? "sync" : "async");
            return E_ok;
        },
        "A test callback.");
    EXPECT_EQ(callOf(*caller, "ec_test", id, eventFrom(4, 2, "{A:5}")), (Answer{E_ok, "null"}));
    EXPECT_EQ(seen, "4 0x5 9 2 async");
    EXPECT_EQ(callOf(*caller, "ec_test", id, "{esId:4,time:9,sInstId:2}"),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"fields\"}"}));
    EXPECT_EQ(callOf(*caller, "ec_test", id, "{esId:4,fields:3,time:9,sInstId:2}").code, E_argument_type_mismatch);
    EXPECT_EQ(callOf(*caller, "ec_test", id, "{esId:4,fields:{},time:9,sInstId:2,syncEc:'x'}"),
              (Answer{E_argument_type_mismatch, "Cannot convert value to bool. data={\"name\":\"syncEc\"}"}));

    target->unregisterEventCallback("ec_test");
    target->unregisterEventCallback("ec_test");
    EXPECT_EQ(callOf(*caller, "ec_test", id, eventFrom(4, 2)).code, E_function_not_supported_by_instance);
}

TEST_F(Callbacks, AFailingCallbackAnswersARequestAndLogsANotification)
{
    target->registerEventCallback("ec_test", returning(E_io_error, "disk gone"), "fails");
    EXPECT_EQ(callOf(*caller, "ec_test", id, eventFrom(1, 2)), (Answer{E_io_error, "disk gone"}));
    testing::internal::CaptureStdout();
    notify(*caller, "ec_test", id, eventFrom(1, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "target:Error:ec_test returned E_io_error: disk gone");

    target->unregisterEventCallback("ec_test");
    target->registerEventCallback(
        "ec_test",
        [](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) -> QuentaErrorCode {
            throw QuentaErrorExceptionString(E_unknown_instance_id, "gone", "");
        },
        "throws");
    testing::internal::CaptureStdout();
    EXPECT_EQ(callOf(*caller, "ec_test", id, eventFrom(1, 2)), (Answer{E_unknown_instance_id, "gone"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Exception caught in event callback ec_test: ", 0), 0u);
}

TEST_F(Callbacks, UnregisteringInsideACallbackAnswersItsRequestAtOnce)
{
    target->registerEventCallback(
        "ec_test",
        [this](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) {
            target->unregisterInstance();
            return E_io_error;
        },
        "leaves");
    testing::internal::CaptureStdout();
    EXPECT_EQ(callOf(*caller, "ec_test", id, eventFrom(1, 2)), (Answer{E_ok, "null"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(target->isRegistered());
}

TEST_F(Callbacks, RegistryChangesGoToEveryCallbackAndTheFirstFailureIsAnswered)
{
    target->addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(returning(E_io_error));
    target->addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(returning(E_ok));
    const uint64_t esId = streamFor("ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED");
    const std::string event = eventFrom(esId, 0, "{EVENT:'added',INST_ID:3,INST_NAME:'x'}");
    testing::internal::CaptureStdout();
    EXPECT_EQ(callOf(*caller, "ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED", id, event).code, E_io_error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "target:Warning:Bad status from one or more callback functions for QUENTA_INSTANCE_REGISTRY_CHANGED event");

    auto other = instanceOn(connection, "other");
    other->addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(returning(E_ok));
    int calledAfter = 0;
    other->addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(
        [](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) -> QuentaErrorCode {
            throw QuentaErrorExceptionString(E_unknown_instance_id, "", "");
        });
    other->addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(
        [&calledAfter](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) {
            ++calledAfter;
            return E_ok;
        });
    const uint64_t otherStream = connection.streams().back().esId;
    testing::internal::CaptureStdout();
    EXPECT_EQ(callOf(*caller, "ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED", other->getInstId(),
                     eventFrom(otherStream, 0))
                  .code,
              E_unknown_instance_id);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calledAfter, 1);
    // Another instance's stream is not this instance's.
    EXPECT_EQ(callOf(*caller, "ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED", id, eventFrom(otherStream, 0)).code,
              E_unknown_event_stream_id);
}

namespace {

// The simulation engine's instance (instance 1) as far as run-state reports go.
struct Simulation
{
    std::unique_ptr<QuentaInstance> instance;
    bool running = false;
    bool reports = true;
    int runs = 0;
    uint64_t subscriber = 0;
    static constexpr uint64_t esId = 7;

    explicit Simulation(QuentaTestConnection& connection) : instance(instanceOn(connection, "framework.Simulation"))
    {
        const struct
        {
            const char* name;
            void (Simulation::*function)(QuentaReceivedRequest&);
        } functions[] = {{"event_getEventSource", &Simulation::impl_event_getEventSource},
                         {"eventStream_create", &Simulation::impl_eventStream_create},
                         {"eventStream_destroy", &Simulation::impl_null},
                         {"simulationTime_get", &Simulation::impl_simulationTime_get},
                         {"simulationTime_run", &Simulation::impl_simulationTime_run},
                         {"simulationTime_stop", &Simulation::impl_simulationTime_stop}};
        for (const auto& f : functions)
            instance->getFunctionDecoder().registerFunction(this, f.name, f.function, "{}", "Simulation");
    }
    void answer(QuentaReceivedRequest& request) { sendQuentaResponse(instance->getSendingInterface(), request); }
    void impl_null(QuentaReceivedRequest& request)
    {
        request.generateOkNullResponse();
        answer(request);
    }
    void impl_event_getEventSource(QuentaReceivedRequest& request)
    {
        {
            QuentaU64JsonWriter::Object source(&request.startOkResponse());
            source.member("evSrcId", uint64_t(3));
            source.member("name", std::string("QUENTA_SIMULATION_TIME_EVENT"));
        }
        answer(request);
    }
    void impl_eventStream_create(QuentaReceivedRequest& request)
    {
        request.getArg("ecInstId", subscriber);
        std::vector<std::string> fields;
        request.getArg("fields", fields);
        EXPECT_EQ(fields, std::vector<std::string>{"RUNNING"});
        request.startOkResponse().persist(esId);
        answer(request);
    }
    void impl_simulationTime_get(QuentaReceivedRequest& request)
    {
        {
            QuentaU64JsonWriter::Object time(&request.startOkResponse());
            time.member("ticks", uint64_t(10));
            time.member("tickHz", uint64_t(1000));
            time.member("running", running);
        }
        answer(request);
    }
    void impl_simulationTime_run(QuentaReceivedRequest& request) { change(request, true); }
    void impl_simulationTime_stop(QuentaReceivedRequest& request) { change(request, false); }
    void change(QuentaReceivedRequest& request, bool run)
    {
        runs += run;
        impl_null(request);
        if (!reports)
            return;
        running = run;
        report(run);
    }
    void report(bool run)
    {
        notify(*instance, "ec_QuentaInstance_QUENTA_SIMULATION_TIME_EVENT", subscriber,
               "{esId:7,fields:{RUNNING:" + std::string(run ? "true" : "false") + "},time:0,sInstId:1}");
    }
};

}  // namespace

TEST(SimulationTime, RunAndStopFollowTheReportsOfTheSimulation)
{
    QuentaTestConnection connection;
    Simulation simulation(connection);
    ASSERT_EQ(simulation.instance->getInstId(), 1u);
    auto client = instanceOn(connection, "client");
    EXPECT_FALSE(client->simulationTimeIsRunning());
    EXPECT_EQ(simulation.subscriber, client->getInstId());

    client->simulationTimeRun();
    EXPECT_TRUE(client->simulationTimeIsRunning());
    client->simulationTimeRun();
    EXPECT_EQ(simulation.runs, 1);
    client->simulationTimeStop();
    EXPECT_FALSE(client->simulationTimeIsRunning());
    client->simulationTimeStop();

    simulation.reports = false;
    client->simulationTimeClearGotRunning();
    EXPECT_FALSE(client->simulationTimeWaitForStop(0.05));
    simulation.report(false);
    EXPECT_TRUE(client->simulationTimeWaitForStop(0));
    // Running on without a stop, the wait ends at the time-out.
    simulation.reports = true;
    EXPECT_FALSE(client->simulationTimeRunUntilStop(0.05));
    EXPECT_EQ(simulation.runs, 2);
}

TEST(SimulationTime, AStopAnswersAPendingStepOnce)
{
    QuentaTestConnection connection;
    Simulation simulation(connection);
    auto stepper = instanceOn(connection, "stepper");
    stepper->setEventHandler(stepper->getBuilder()->initQuentaInstanceEvent());
    auto caller = instanceOn(connection, "caller");
    stepper->simulationTimeIsRunning();

    QuentaPendingRequestSet& pending = caller->getRequestManager().getPendingRequestSet();
    const struct
    {
        uint64_t evBufId;
        Answer expected;
    } cases[] = {{QUENTA_UINT64_MAX, {E_ok, "{}"}},
                 {5, {E_unknown_event_buffer_id, "Unknown event buffer id (in QUENTA_SIMULATION_TIME_EVENT)"}}};
    for (const auto& c : cases) {
        QuentaRequest step;
        step.setRequestId(caller->getInstId() << 32 | 0x77);
        pending.insert(&step);
        stepper->setPendingSyncStepResponse(step.getRequestId(), c.evBufId);
        simulation.report(false);
        ASSERT_NE(step.getResponse(), nullptr);
        step.decodeResponse();
        EXPECT_EQ(answerOf(step, step.getErrorCode()), c.expected);
        testing::internal::CaptureStdout();
        simulation.report(false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}
