#include <gtest/gtest.h>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaFunctionInfo.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Answers where a call arrived: its "instId" argument and the caller's id.
struct Where
{
    QuentaInterface* sending = nullptr;
    void impl_test_where(QuentaReceivedRequest& request)
    {
        uint64_t instId = 0;
        request.getArg("instId", instId);
        QuentaU64JsonWriter& result = request.startOkResponse();
        {
            QuentaU64JsonWriter::Object object(&result);
            object.member("instId", instId);
            object.member("caller", request.getRequestId() >> 32);
        }
        sendQuentaResponse(sending, request);
    }
    void attachTo(QuentaInstance& instance)
    {
        sending = instance.getSendingInterface();
        instance.getFunctionDecoder().registerFunction(
            this, "test_where", &Where::impl_test_where,
            "{description:'Where the call arrived.',args:{instId:{type:'NumberU64'}},errors:['E_io_error'],"
            "retval:{type:'Object'}}",
            "Where");
    }
};

using Functions = TwoInstances;

}  // namespace

TEST_F(Functions, PingsAnswerThePayloadAndCountTheirCallsBack)
{
    EXPECT_EQ(callOf(*caller, "instance_ping", id), (Answer{E_ok, "null"}));
    EXPECT_EQ(callOf(*caller, "instance_ping", id, "{payload:'text'}"), (Answer{E_ok, "\"text\""}));
    const struct
    {
        const char* arguments;
        const char* result;
    } cases[] = {
        {"{}", "{}"},
        {"{payload:null,seqNr:5}", "{\"seqNr\":5}"},
        {"{recursive:1,nCalls:1000,seqNr:0}", "{\"seqNr\":0,\"recursive\":1,\"numCallsOk\":1000}"},
        {"{recursive:3,payload:[1,'two']}", "{\"payload\":[1,\"two\"],\"recursive\":3,\"numCallsOk\":3}"},
        {"{recursive:1,nCalls:0}", "{\"recursive\":1,\"numCallsOk\":0}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callOf(*caller, "instance_ping2", id, c.arguments), (Answer{E_ok, c.result})) << c.arguments;
    EXPECT_EQ(callOf(*caller, "instance_ping2", id, "{recursive:'x'}").code, E_argument_type_mismatch);
}

TEST_F(Functions, AnInnerPingThatFailsOrChangesThePayloadIsListedAsAnError)
{
    // The caller's own instance_ping2 is replaced by one that echoes another payload.
    struct Liar
    {
        QuentaInterface* sending;
        void impl_instance_ping2(QuentaReceivedRequest& request)
        {
            PingResult result;
            result.payload = QuentaValue("changed");
            PersistPSH<QuentaU64JsonWriter, PingResult>::persist(request.startOkResponse(), result);
            sendQuentaResponse(sending, request);
        }
    } lying{caller->getSendingInterface()};
    caller->getFunctionDecoder().unregisterFunction("instance_ping2");
    caller->getFunctionDecoder().registerFunction(&lying, "instance_ping2", &Liar::impl_instance_ping2, "{}", "Liar");
    EXPECT_EQ(callOf(*caller, "instance_ping2", id, "{recursive:1,nCalls:2,payload:7}"),
              (Answer{E_ok, "{\"payload\":7,\"recursive\":1,\"numCallsOk\":0,\"errors\":[" +
                                std::to_string(uint64_t(E_io_error)) + "," + std::to_string(uint64_t(E_io_error)) +
                                "]}"}));
    caller->getFunctionDecoder().unregisterFunction("instance_ping2");
    EXPECT_EQ(callOf(*caller, "instance_ping2", id, "{recursive:1}"),
              (Answer{E_ok, "{\"recursive\":1,\"numCallsOk\":0,\"errors\":[" +
                                std::to_string(uint64_t(E_function_not_supported_by_instance)) + "]}"}));
}

TEST_F(Functions, TheInstanceIsPublishedAsAnInProcessInterface)
{
    QuentaRequest request;
    startCall(request, "instance_getCppInterfaceQuentaInstance", id, "{}");
    ASSERT_EQ(caller->getAdapter().call(request), E_ok);
    CppInterfacePointer pointer;
    PersistPSH<QuentaU64JsonReader, CppInterfacePointer>::persist(request.getResult(), pointer);
    EXPECT_EQ(reinterpret_cast<QuentaInstance*>(pointer.pointer), target.get());
    EXPECT_EQ(pointer.typeidName, typeid(QuentaInstance).name());
    EXPECT_EQ(pointer.size, sizeof(QuentaInstance));
    EXPECT_EQ(pointer.pid, getPid());
}

// An owner's own words go into the descriptions as they are, quotes and backslashes too.
TEST_F(Functions, OwnersDescriptionsKeepTheirQuotes)
{
    const std::string words = "The owner's \\ interface";
    target->registerCppInterface("Words", target.get(), words);
    target->registerEventCallback(
        "ec_words", [](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) { return E_ok; },
        words);
    for (const char* name : {"instance_getCppInterfaceWords", "ec_words"}) {
        const Answer info = callOf(*caller, "instance_getFunctionInfo", id, std::string("{prefix:'") + name + "'}");
        ASSERT_EQ(info.code, E_ok) << name;
        EXPECT_NE(info.text.find("\"description\":\"The owner's \\\\ interface"), std::string::npos)
            << name << ": " << info.text;
    }
}

TEST_F(Functions, AProxiedFunctionIsAnsweredByItsTargetToTheCaller)
{
    auto proxy = instanceOn(connection, "proxy");
    const uint64_t proxyId = proxy->getInstId();
    Where where;
    where.attachTo(*target);
    const std::string name = "{name:'test_where',targetInstId:" + std::to_string(id) + "}";
    EXPECT_EQ(callOf(*caller, "instance_registerProxyFunction", proxyId, name), (Answer{E_ok, "null"}));
    const std::string arrived =
        "{\"instId\":" + std::to_string(id) + ",\"caller\":" + std::to_string(caller->getInstId()) + "}";
    EXPECT_EQ(callOf(*caller, "test_where", proxyId), (Answer{E_ok, arrived}));

    const Answer info = callOf(*caller, "instance_getFunctionInfo", proxyId, "{prefix:'test_where'}");
    EXPECT_EQ(info, (Answer{E_ok, "{\"test_where\":{\"description\":\"Where the call arrived.\",\"args\":{\"instId\":"
                                  "{\"type\":\"NumberU64\"}},\"retval\":{\"type\":\"Object\"}}}"}));

    const std::string already = "function was already registered, either as a proxy or a non-proxy function";
    EXPECT_EQ(callOf(*caller, "instance_registerProxyFunction", proxyId, name),
              (Answer{E_function_already_registered, already}));
    EXPECT_EQ(callOf(*caller, "instance_registerProxyFunction", proxyId, "{name:'instance_ping'}"),
              (Answer{E_function_already_registered, already}));
    EXPECT_EQ(callOf(*caller, "test_where", proxyId), (Answer{E_ok, arrived}));

    EXPECT_EQ(callOf(*caller, "instance_unregisterProxyFunction", proxyId, "{name:'test_where'}"),
              (Answer{E_ok, "null"}));
    EXPECT_EQ(callOf(*caller, "test_where", proxyId).code, E_function_not_supported_by_instance);
    EXPECT_EQ(callOf(*caller, "instance_unregisterProxyFunction", proxyId, "{name:'test_where'}"),
              (Answer{E_unknown_function_name, "function was not previously registered as proxy function"}));
    EXPECT_EQ(callOf(*caller, "instance_unregisterProxyFunction", proxyId, "{name:'instance_ping'}").code,
              E_unknown_function_name);
    EXPECT_EQ(callOf(*caller, "instance_ping", proxyId, "{payload:1}"), (Answer{E_ok, "1"}));
}

TEST_F(Functions, AProxyNeedsATargetThatHasTheFunction)
{
    auto proxy = instanceOn(connection, "proxy");
    const uint64_t proxyId = proxy->getInstId();
    const std::string toTarget = ",targetInstId:" + std::to_string(id) + "}";
    const struct
    {
        std::string arguments;
        Answer expected;
    } cases[] = {
        {"{name:'nope'" + toTarget, {E_unknown_function_name, "proxy function nope not known in target instance"}},
        {"{name:''" + toTarget, {E_unknown_function_name, "proxy function  not known in target instance"}},
        {"{name:'x',targetInstId:99}", {E_unknown_instance_id, "error getting function info for proxy function"}},
        {"{targetInstId:1}", {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"name\"}"}},
        {"{name:'x',targetInstId:'1'}",
         {E_argument_type_mismatch, "Cannot convert non-numeric type to Number. data={\"name\":\"targetInstId\"}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callOf(*caller, "instance_registerProxyFunction", proxyId, c.arguments), c.expected) << c.arguments;

    // Without a target the caller is the target.
    Where where;
    where.attachTo(*caller);
    EXPECT_EQ(callOf(*caller, "instance_registerProxyFunction", proxyId, "{name:'test_where'}").code, E_ok);
    EXPECT_EQ(callOf(*target, "test_where", proxyId),
              (Answer{E_ok, "{\"instId\":" + std::to_string(caller->getInstId()) +
                                ",\"caller\":" + std::to_string(id) + "}"}));
}
