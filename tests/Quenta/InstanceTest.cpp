#include <gtest/gtest.h>

#include "InstanceRig.h"
#include "QuentaTestWords.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The property names of an instance's "instance_getProperties" answer.
std::string propertyNamesOf(QuentaInstance& caller, uint64_t target)
{
    std::map<std::string, QuentaValue> properties;
    EXPECT_EQ(caller.getNonThrowingAdapter().instance_getProperties(target, properties), E_ok);
    std::string names;
    for (const auto& property : properties)
        names += property.first + " ";
    return names;
}

}  // namespace

TEST(QuentaInstance, UniquifiedNamesAreGrantedWithASuffixWhileTheLoggerKeepsTheAskedName)
{
    QuentaGlobalInstance connection;
    auto first = instanceOn(connection, "N", QuentaInstance::UNIQUIFY);
    auto second = instanceOn(connection, "N", QuentaInstance::UNIQUIFY);
    auto third = instanceOn(connection, "N", QuentaInstance::UNIQUIFY | QuentaInstance::THROW_ON_ERROR);
    EXPECT_EQ((std::vector<std::string>{connection.getInstName(2), connection.getInstName(3), connection.getInstName(4)}),
              (std::vector<std::string>{"N", "N_1", "N_2"}));
    for (QuentaInstance* instance : {first.get(), second.get(), third.get()}) {
        EXPECT_TRUE(instance->isRegistered());
        EXPECT_EQ(instance->properties().at("instName").getString(), instance->getInstName());
        EXPECT_EQ(instance->properties().at("instId").getU64(), instance->getInstId());
        EXPECT_EQ(instance->getLogger().getName(), "N");
    }
    EXPECT_EQ(third->getInstName(), "N_2");
    EXPECT_EQ(propertyNamesOf(*first, third->getInstId()), "instId instName pid quentaU64JsonVersion ");
    EXPECT_EQ(third->properties().at("quentaU64JsonVersion").getType(), QuentaValue::Type::NumberS64);
}

TEST(QuentaInstance, ATakenNameIsRefusedByThrowingOrByCode)
{
    QuentaGlobalInstance connection;
    auto first = instanceOn(connection, "N");
    try {
        QuentaInstance second(&connection, "N", QuentaInstance::DEFAULT_FLAGS);
        FAIL() << "registered twice";
    } catch (const QuentaErrorExceptionString& refused) {
        EXPECT_EQ(refused.getErrorCode(), E_instance_already_registered);
        EXPECT_EQ(refused.getMessage(), "Failed to register instance 'N'.");
    }

    QuentaInstance quiet(&connection, "N", 0);
    EXPECT_FALSE(quiet.isRegistered());
    EXPECT_EQ(quiet.getChannelId(), QUENTA_UINT64_MAX);
    EXPECT_EQ(quiet.registerInstance("N", 0), E_instance_already_registered);
    EXPECT_EQ(quiet.registerInstance("M", 0), E_ok);
    EXPECT_EQ(quiet.getInstName(), "M");
}

TEST(QuentaInstance, WithoutIdCallsFailLocallyAndNothingIsSent)
{
    QuentaTestConnection connection;
    const std::string notConnected = "Calling instance has no instId yet. instanceRegistry_registerInstance() must be "
                                     "called before calling Quenta functions.";
    QuentaInstance alone(nullptr, "alone");
    QuentaInstance unnamed(&connection, "");
    for (QuentaInstance* instance : {&alone, &unnamed}) {
        EXPECT_FALSE(instance->isRegistered());
        EXPECT_EQ(callOf(*instance, "instance_ping", 0), (Answer{E_not_connected, notConnected}));
        std::map<std::string, QuentaValue> properties;
        EXPECT_THROW(instance->getAdapter().instance_getProperties(0, properties), QuentaErrorExceptionRequest);
    }
    EXPECT_TRUE(connection.globalCalls().empty());
    EXPECT_EQ(alone.properties().size(), 2u);
    EXPECT_EQ(alone.registerInstance("alone", 0), E_not_connected);
    EXPECT_THROW(alone.registerInstance("alone", QuentaInstance::THROW_ON_ERROR), QuentaErrorExceptionString);

    auto other = instanceOn(connection, "other");
    EXPECT_EQ(other->unregisterInstance(), E_ok);
    EXPECT_EQ(other->unregisterInstance(), E_internal_error);
    EXPECT_EQ(callOf(*other, "instance_ping", 0).code, E_not_connected);
}

TEST(QuentaInstance, RegistrationSubscribesToShutdownAndDestructionUnregisters)
{
    QuentaTestConnection connection;
    {
        auto instance = instanceOn(connection, "a");
        ASSERT_EQ(connection.streams().size(), 1u);
        EXPECT_EQ(connection.streams()[0].ecFunc, "ec_QuentaInstance_QUENTA_SHUTDOWN_LEAVE");
        EXPECT_EQ(connection.streams()[0].ecInstId, instance->getInstId());
    }
    EXPECT_EQ(connection.globalCalls(),
              (std::vector<std::string>{"instanceRegistry_registerInstance", "event_getEventSource",
                                        "eventStream_create", "eventStream_destroy",
                                        "instanceRegistry_unregisterInstance"}));
}

TEST(QuentaInstance, AFailingShutdownSubscriptionIsOnlyAWarning)
{
    QuentaTestConnection connection;
    connection.answer("eventStream_create",
                      [](QuentaTestConnection::Request& r) { r.generateErrorResponse(E_io_error, "no", ""); });
    testing::internal::CaptureStdout();
    auto instance = instanceOn(connection, "a");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "a:Warning:Failed to create event stream for global event QUENTA_SHUTDOWN_LEAVE. This may lead to "
              "problems if this instance is still registered when the Quenta system shuts down.");
    EXPECT_TRUE(instance->isRegistered());
}

TEST(QuentaInstance, OnlyItsOwnShutdownStreamMarksTheInstanceUnregistered)
{
    QuentaTestConnection connection;
    auto caller = instanceOn(connection, "caller");
    auto instance = instanceOn(connection, "a");
    const uint64_t own = connection.streams().back().esId;
    const auto leave = [&](uint64_t esId, uint64_t sInstId) {
        return callOf(*caller, "ec_QuentaInstance_QUENTA_SHUTDOWN_LEAVE", instance->getInstId(),
                      "{esId:" + std::to_string(esId) + ",fields:{},time:0,sInstId:" + std::to_string(sInstId) + "}");
    };
    // A forged callback: another stream's id, or the right id from another source.
    EXPECT_EQ(leave(own - 1, 0).code, E_unknown_event_stream_id);
    EXPECT_EQ(leave(own, 5).code, E_unknown_event_stream_id);
    EXPECT_TRUE(instance->isRegistered());

    EXPECT_EQ(leave(own, 0), (Answer{E_ok, "null"}));
    EXPECT_FALSE(instance->isRegistered());
    instance.reset();
    const std::vector<std::string> calls = connection.globalCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "instanceRegistry_unregisterInstance"), 0);
}

TEST(QuentaInstance, PendingResponsesAreMatchedByIdAndStrayOnesLogged)
{
    QuentaLogger logger("p");
    QuentaPendingRequestSet pending(&logger);
    QuentaRequest request;
    request.setRequestId(0x500000007);
    pending.insert(&request);
    const Words response = {0xE220000000000005, 0x500000007, 5, 0, 0xCD00000000000000};
    testing::internal::CaptureStdout();
    pending.quentaHandleMessage(response.data());
    pending.quentaHandleMessage(response.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "p:Warning:QuentaPendingRequestSet: Received response with request id 0x0000000500000007 but no such "
              "request is waiting for a response (numPendingRequests=0).\n");
    ASSERT_NE(request.getResponse(), nullptr);
    EXPECT_NE(request.getResponse(), response.data());
    EXPECT_EQ(Words(request.getResponse(), request.getResponse() + 5), response);

    const Words notAResponse = {0xE020000000000005, 1, 5, 0, 0};
    EXPECT_THROW(pending.quentaHandleMessage(notAResponse.data()), QuentaInternalError);
}

TEST(QuentaInstance, PropertiesFirstReadEarlyOrLateShowTheLatestRegistrationAndEveryFill)
{
    QuentaGlobalInstance connection;
    QuentaInstance early(&connection, "", 0);
    EXPECT_EQ(early.properties().count("instName"), 0u);
    ASSERT_EQ(early.registerInstance("E", 0), E_ok);
    EXPECT_EQ(early.properties().at("instName").getString(), "E");

    QuentaInstance late(&connection, "L", 0);
    const uint64_t lateId = late.getInstId();
    late.setPropertiesFill([](QuentaValueMap& properties) { properties["a"] = QuentaValue("1"); });
    late.setPropertiesFill([](QuentaValueMap& properties) { properties["b"] = QuentaValue("2"); });
    ASSERT_EQ(late.unregisterInstance(), E_ok);
    const QuentaValueMap& properties = late.properties();
    EXPECT_EQ(properties.at("instName").getString(), "L");
    EXPECT_EQ(properties.at("instId").getU64(), lateId);
    EXPECT_EQ(properties.at("a"), QuentaValue("1"));
    EXPECT_EQ(properties.at("b"), QuentaValue("2"));
    EXPECT_EQ(properties.size(), 6u);
}
