// Setting and reading the execution state of every instance through instance 0.

#include <gtest/gtest.h>

#include "InstanceRig.h"
#include "Quenta/QuentaGlobalInstance.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// An instance with per-instance execution: counts the calls that set its state.
struct Executing
{
    Executing(QuentaGlobalInstance& global, const std::string& name) : instance(instanceOn(global, name))
    {
        QuentaFunctionDecoder& decoder = instance->getFunctionDecoder();
        decoder.registerFunction(this, "perInstanceExecution_setState", &Executing::impl_setState, "{}", "Executing");
        decoder.registerFunction(this, "perInstanceExecution_getState", &Executing::impl_getState, "{}", "Executing");
    }
    void impl_setState(QuentaReceivedRequest& request)
    {
        request.getArg("enable", enabled);
        ++calls;
        request.generateOkNullResponse();
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    void impl_getState(QuentaReceivedRequest& request)
    {
        {
            QuentaU64JsonWriter::Object result(&request.startOkResponse());
            if (answersEnable)
                result.member("enable", enabled);
            result.member("other", true);
        }
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    uint64_t id() const { return instance->getInstId(); }

    std::unique_ptr<QuentaInstance> instance;
    bool enabled = false;
    bool answersEnable = true;
    int calls = 0;
};

struct ExecutionState : testing::Test
{
    QuentaGlobalInstance global;
    Executing first{global, "first"};    // id 2
    Executing second{global, "second"};  // id 3
    std::unique_ptr<QuentaInstance> plain = instanceOn(global, "plain");

    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*plain, method, 0, arguments);
    }
};

}  // namespace

TEST_F(ExecutionState, TheListedInstancesGetTheStateAndAllOthersTheOpposite)
{
    EXPECT_EQ(call("perInstanceExecution_setStateAll", "{instanceSet:[2,2],enable:true}"), (Answer{E_ok, "null"}));
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(second.enabled);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(call("perInstanceExecution_getStateAll"), (Answer{E_ok, "{\"enabledSet\":[2],\"disabledSet\":[3]}"}));

    EXPECT_EQ(call("perInstanceExecution_setStateAll", "{instanceSet:[],enable:false}"), (Answer{E_ok, "null"}));
    EXPECT_TRUE(first.enabled && second.enabled);
    second.answersEnable = false;
    EXPECT_EQ(call("perInstanceExecution_getStateAll"), (Answer{E_ok, "{\"enabledSet\":[2],\"disabledSet\":[3]}"}));
}

TEST_F(ExecutionState, AnUnknownIdInTheSetFailsBeforeAnyInstanceIsCalled)
{
    const uint64_t released = plain->getInstId();
    auto caller = instanceOn(global, "caller");
    plain.reset();
    for (const std::string& set : {"[2," + std::to_string(released) + "]", std::string("[2,999]")})
        EXPECT_EQ(callOf(*caller, "perInstanceExecution_setStateAll", 0, "{instanceSet:" + set + ",enable:true}"),
                  (Answer{E_unknown_instance_id, "Found an unknown instance id in instanceSet"}))
            << set;
    EXPECT_EQ(first.calls + second.calls, 0);
    EXPECT_EQ(callOf(*caller, "perInstanceExecution_setStateAll", 0, "{instanceSet:[2]}").code,
              E_missing_mandatory_argument);
    EXPECT_EQ(callOf(*caller, "perInstanceExecution_setStateAll", 0, "{instanceSet:'x',enable:true}").code,
              E_argument_type_mismatch);
}

TEST(ExecutionStateWithoutSupport, NoInstanceIsInEitherSet)
{
    QuentaGlobalInstance global;
    auto caller = instanceOn(global, "caller");
    EXPECT_EQ(callOf(*caller, "perInstanceExecution_getStateAll", 0),
              (Answer{E_ok, "{\"enabledSet\":[],\"disabledSet\":[]}"}));
    EXPECT_EQ(callOf(*caller, "perInstanceExecution_setStateAll", 0, "{instanceSet:[0],enable:true}"),
              (Answer{E_ok, "null"}));
}
