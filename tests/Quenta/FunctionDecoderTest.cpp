#include <gtest/gtest.h>

#include <cstdlib>

#include "InstanceRig.h"
#include "QuentaTestWords.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// A function that fails with code, message and data.
struct Failing
{
    void impl_test_fail(QuentaReceivedRequest&) { throw QuentaErrorExceptionString(E_io_error, "broken", "{name:\"x\"}"); }
};

// Instances built while QUENTA_CHECK_UNSUPPORTED_ARGUMENTS has `value`.
class CheckSwitch
{
public:
    explicit CheckSwitch(const char* value) { ::setenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS", value, 1); }
    ~CheckSwitch() { ::unsetenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS"); }
};

using Decoder = TwoInstances;

}  // namespace

TEST_F(Decoder, AnUnknownMethodIsAnsweredOrOnlyLogged)
{
    const std::string text = "QuentaFunctionDecoder::quentaHandleRequest(): Function 'x' not supported by instance "
                             "instId=" + std::to_string(id);
    EXPECT_EQ(callOf(*caller, "x", id), (Answer{E_function_not_supported_by_instance, text}));
    EXPECT_EQ(E_function_not_supported_by_instance, 0xE110);

    testing::internal::CaptureStdout();
    notify(*caller, "x", id);
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("target:Error:Caught exception in QuentaFunctionDecoder::quentaHandleRequest(): "), std::string::npos)
        << logged;
    EXPECT_NE(logged.find(text), std::string::npos);
    EXPECT_NE(logged.find("\nCall was: "), std::string::npos);
}

TEST_F(Decoder, AMalformedRequestThrowsToTheDelivererAndIsNotAnswered)
{
    const Words method = encoded(std::string("instance_ping"));
    const Words params = {0xB000000000000004, 1, keyInstId, 2};
    const struct
    {
        const char* what;
        Words message;
    } cases[] = {
        {"wrong version", Words{0xE010000000000000 | (3 + method.size() + params.size())} + Words{1, 2} + method + params},
        {"method beyond the message", Words{0xE020000000000005, 1, 2, 0xCC00000000000040, 0}},
        {"method not a string", Words{0xE020000000000009, 1, 2, 0xC000000000000007} + params},
    };
    for (const auto& c : cases) {
        try {
            target->getFunctionDecoder().quentaHandleMessage(c.message.data());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const QuentaErrorException& refused) {
            EXPECT_EQ(refused.getErrorCode(), E_malformatted_request) << c.what;
        }
    }
    QuentaLogger logger("alone");
    QuentaFunctionDecoder alone(logger, nullptr);
    const Words response = {0xE220000000000005, 1, 2, 0, 0xCD00000000000000};
    try {
        alone.quentaHandleMessage(response.data());
        ADD_FAILURE() << "response taken without a handler";
    } catch (const QuentaInternalError& refused) {
        EXPECT_EQ(refused.getMessage(), "QuentaFunctionDecoder::quentaHandleResponse() called but no local response "
                                        "handler was set (forwardResponsesTo() was not called)");
    }
}

TEST_F(Decoder, ErrorsOfAFunctionTravelWithCodeMessageAndData)
{
    Failing failing;
    QuentaFunctionDecoder& decoder = target->getFunctionDecoder();
    decoder.registerFunction(&failing, "test_fail", &Failing::impl_test_fail, "{description:'fails',args:{}}", "Failing");
    EXPECT_EQ(callOf(*caller, "test_fail", id), (Answer{E_io_error, "broken data={\"name\":\"x\"}"}));
    try {
        decoder.registerFunction(&failing, "instance_ping", &Failing::impl_test_fail, "{}", "Failing");
        ADD_FAILURE() << "registered twice";
    } catch (const QuentaInternalError& refused) {
        EXPECT_EQ(refused.getMessage(), "QuentaFunctionDecoder::registerFunction(instance_ping): function is already "
                                        "registered");
    }
    EXPECT_EQ(callOf(*caller, "instance_ping", id, "{payload:'p'}"), (Answer{E_ok, "\"p\""}));

    testing::internal::CaptureStdout();
    decoder.registerFunction(&failing, "test_unparsed", &Failing::impl_test_fail, "{oops", "Failing");
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Failing:Error:Error while parsing FunctionInfo JSON for "
                                                           "function 'test_unparsed':\n", 0),
              0u);
    EXPECT_EQ(callOf(*caller, "test_unparsed", id).code, E_io_error);
}

TEST_F(Decoder, UnsupportedArgumentsAreRefusedOnlyWhenSwitchedOn)
{
    EXPECT_EQ(callOf(*caller, "instance_ping", id, "{arg:1}").code, E_ok);

    const CheckSwitch on("0x1");
    auto checked = instanceOn(connection, "checked");
    const uint64_t checkedId = checked->getInstId();
    EXPECT_EQ(callOf(*caller, "instance_ping", checkedId, "{payload:1}"), (Answer{E_ok, "1"}));
    EXPECT_EQ(callOf(*caller, "instance_ping", checkedId, "{payload:1,arg:2}"),
              (Answer{E_unsupported_argument_name, "Unsupported argument data={\"name\":\"arg\"}"}));
    EXPECT_EQ(callOf(*caller, "instance_ping", checkedId, "{Payload:1}").code, E_unsupported_argument_name);
    EXPECT_EQ(E_unsupported_argument_name, 0xE111);

    // A description that did not parse declares nothing to check against.
    Failing failing;
    testing::internal::CaptureStdout();
    checked->getFunctionDecoder().registerFunction(&failing, "test_unparsed", &Failing::impl_test_fail, "{oops",
                                                   "Failing");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(callOf(*caller, "test_unparsed", checkedId).code, E_internal_error);
}

TEST_F(Decoder, FunctionInfoListsTheFunctionsByPrefix)
{
    const Answer all = callOf(*caller, "instance_getFunctionInfo", id);
    ASSERT_EQ(all.code, E_ok);
    for (const char* name : {"\"instance_getFunctionInfo\":", "\"instance_checkFunctionSupport\":",
                             "\"instance_registerProxyFunction\":", "\"instance_unregisterProxyFunction\":",
                             "\"instance_getProperties\":", "\"instance_ping2\":",
                             "\"instance_getCppInterfaceQuentaInstance\":",
                             "\"ec_QuentaInstance_QUENTA_SHUTDOWN_LEAVE\":"})
        EXPECT_NE(all.text.find(name), std::string::npos) << name;
    EXPECT_EQ(callOf(*caller, "instance_getFunctionInfo", id, "{prefix:''}"), all);

    const Answer pings = callOf(*caller, "instance_getFunctionInfo", id, "{prefix:'instance_ping'}");
    ASSERT_EQ(pings.code, E_ok);
    EXPECT_EQ(pings.text.rfind("{\"instance_ping\":{\"description\":", 0), 0u) << pings.text;
    EXPECT_NE(pings.text.find(",\"instance_ping2\":{"), std::string::npos);
    EXPECT_NE(pings.text.find("\"errors\":[\"E_unknown_instance_id\",\"E_io_error\"]"), std::string::npos);
    EXPECT_EQ(callOf(*caller, "instance_getFunctionInfo", id, "{prefix:'zz'}"), (Answer{E_ok, "{}"}));
    EXPECT_EQ(callOf(*caller, "instance_getFunctionInfo", id, "{prefix:7}").code, E_argument_type_mismatch);
}

TEST_F(Decoder, FunctionSupportChecksNamesAndDeclaredArguments)
{
    const struct
    {
        const char* functions;
        Answer expected;
    } cases[] = {
        {"[]", {E_ok, "true"}},
        {"[{name:'instance_ping'},{name:'instance_getProperties'}]", {E_ok, "true"}},
        {"[{name:'instance_ping'},{name:'nope'}]", {E_ok, "false"}},
        {"[{name:'instance_ping',args:['payload']}]", {E_ok, "true"}},
        {"[{name:'instance_ping',args:['payload','nope']}]", {E_ok, "false"}},
        {"7", {E_argument_type_mismatch, "Expected array. data={\"name\":\"functions\"}"}},
        {"[{args:[]}]", {E_unknown_member, "Unknown object member. data={\"name\":\"name\"}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callOf(*caller, "instance_checkFunctionSupport", id, std::string("{functions:") + c.functions + "}"),
                  c.expected)
            << c.functions;
    EXPECT_EQ(callOf(*caller, "instance_checkFunctionSupport", id),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"functions\"}"}));
}

TEST_F(Decoder, AnInstanceWithdrawsOrReplacesAFunctionEveryInstanceServesForItselfOnly)
{
    Failing failing;
    QuentaFunctionDecoder& decoder = target->getFunctionDecoder();
    decoder.unregisterFunction("instance_ping");
    EXPECT_FALSE(decoder.hasFunction("instance_ping"));
    EXPECT_EQ(callOf(*caller, "instance_ping", id).code, E_function_not_supported_by_instance);
    EXPECT_EQ(callOf(*target, "instance_ping", caller->getInstId(), "{payload:'p'}"), (Answer{E_ok, "\"p\""}));

    decoder.registerFunction(&failing, "instance_ping", &Failing::impl_test_fail, "{description:'own'}", "Failing");
    decoder.registerFunction(&failing, "instance_ping1", &Failing::impl_test_fail, "{description:'one'}", "Failing");
    EXPECT_EQ(callOf(*caller, "instance_ping", id).code, E_io_error);
    const Answer pings = callOf(*caller, "instance_getFunctionInfo", id, "{prefix:'instance_ping'}");
    ASSERT_EQ(pings.code, E_ok);
    EXPECT_EQ(pings.text.rfind("{\"instance_ping\":{\"description\":\"own\"},\"instance_ping1\":{\"description\":\"one\"},"
                               "\"instance_ping2\":{",
                               0),
              0u)
        << pings.text;
    const Answer support =
        callOf(*caller, "instance_checkFunctionSupport", id, "{functions:[{name:'instance_ping',args:['payload']}]}");
    EXPECT_EQ(support, (Answer{E_unknown_member, "Unknown object member. data={\"name\":\"args\"}"}));
}
