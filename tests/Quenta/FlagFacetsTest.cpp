// The debuggable-state and per-instance execution facets: two flags of an instance that
// only its owner keeps, reached through the router.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceDebuggableState.h"
#include "Quenta/Facets/QuentaInstanceExecution.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Keeps what it was given and answers with `code`; reports `flag`.
struct FlagOwner
{
    std::vector<bool> given;
    bool flag = false;
    bool touch = true;
    QuentaErrorCode code = E_ok;

    QuentaErrorCode set(bool value)
    {
        given.push_back(value);
        return code;
    }
    QuentaErrorCode get(bool& value)
    {
        if (touch)
            value = flag;
        return code;
    }
};

struct FlagFacets : TwoInstances
{
    FlagOwner owner;
    QuentaInstanceDebuggableState& debuggable = *target->getBuilder()->getQuentaInstanceDebuggableState();
    QuentaInstancePerInstanceExecution& execution = *target->getBuilder()->getQuentaInstancePerInstanceExecution();

    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*caller, method, id, arguments);
    }
    void installDelegates()
    {
        debuggable.setSetRequestDelegate(QuentaInstanceDebuggableState::SetRequestDelegate::bind(&owner, &FlagOwner::set));
        debuggable.setGetAcknowledgeDelegate(
            QuentaInstanceDebuggableState::GetAcknowledgeDelegate::bind(&owner, &FlagOwner::get));
        execution.setExecutionStateSetDelegate(
            QuentaInstancePerInstanceExecution::SetDelegate::bind(&owner, &FlagOwner::set));
        execution.setExecutionStateGetDelegate(
            QuentaInstancePerInstanceExecution::GetDelegate::bind(&owner, &FlagOwner::get));
    }
};

}  // namespace

TEST_F(FlagFacets, TheFlagIsReadAsABooleanOrZeroOrOneBeforeTheOwnerIsAsked)
{
    installDelegates();
    const struct
    {
        const char* method;
        const char* arguments;
        QuentaErrorCode code;
        std::vector<bool> given;
    } cases[] = {
        {"debuggableState_setRequest", "{}", E_ok, {true}},
        {"debuggableState_setRequest", "{request:false}", E_ok, {false}},
        {"debuggableState_setRequest", "{request:1}", E_ok, {true}},
        {"debuggableState_setRequest", "{request:0}", E_ok, {false}},
        {"debuggableState_setRequest", "{request:'true'}", E_argument_type_mismatch, {}},
        {"debuggableState_setRequest", "{request:2}", E_argument_type_mismatch, {}},
        {"perInstanceExecution_setState", "{enable:true}", E_ok, {true}},
        {"perInstanceExecution_setState", "{enable:1}", E_ok, {true}},
        {"perInstanceExecution_setState", "{enable:0}", E_ok, {false}},
        {"perInstanceExecution_setState", "{enable:2}", E_argument_type_mismatch, {}},
        {"perInstanceExecution_setState", "{enable:'on'}", E_argument_type_mismatch, {}},
        {"perInstanceExecution_setState", "{}", E_missing_mandatory_argument, {}},
    };
    for (const auto& c : cases) {
        owner.given.clear();
        const Answer answer = call(c.method, c.arguments);
        EXPECT_EQ(answer.code, c.code) << c.method << c.arguments << " " << answer;
        if (c.code == E_ok) {
            EXPECT_EQ(answer.text, "null");
        }
        EXPECT_EQ(owner.given, c.given) << c.method << c.arguments;
    }
    EXPECT_EQ(call("debuggableState_setRequest", "{request:'x'}").text.substr(0, 29), "Cannot convert value to bool.");
}

TEST_F(FlagFacets, TheOwnersStateAndFailuresReachTheClient)
{
    installDelegates();
    owner.flag = true;
    EXPECT_EQ(call("debuggableState_getAcknowledge"), (Answer{E_ok, "true"}));
    EXPECT_EQ(call("perInstanceExecution_getState"), (Answer{E_ok, "{\"enable\":true}"}));
    owner.flag = false;
    EXPECT_EQ(call("perInstanceExecution_getState"), (Answer{E_ok, "{\"enable\":false}"}));
    owner.touch = false;
    owner.flag = true;
    EXPECT_EQ(call("debuggableState_getAcknowledge"), (Answer{E_ok, "false"})) << "the flag starts false";

    owner.code = E_io_error;
    EXPECT_EQ(call("perInstanceExecution_getState"), (Answer{E_io_error, "Failed to get execution state"}));
    EXPECT_EQ(call("perInstanceExecution_setState", "{enable:true}"),
              (Answer{E_io_error, "Failed to set execution state"}));
    EXPECT_EQ(call("debuggableState_setRequest"), (Answer{E_io_error, "Failed to set debuggable-state-request flag"}));
    EXPECT_EQ(call("debuggableState_getAcknowledge"),
              (Answer{E_io_error, "Failed to get debuggable-state-acknowledged flag"}));
}

TEST_F(FlagFacets, WithoutDelegatesEveryFunctionAnswersNotImplementedWithItsMessage)
{
    const struct
    {
        const char* method;
        const char* arguments;
        const char* message;
    } cases[] = {
        {"debuggableState_setRequest", "{}", "Failed to set debuggable-state-request flag"},
        {"debuggableState_getAcknowledge", "{}", "Failed to get debuggable-state-acknowledged flag"},
        {"perInstanceExecution_setState", "{enable:false}", "Failed to set execution state"},
        {"perInstanceExecution_getState", "{}", "Failed to get execution state"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.method, c.arguments), (Answer{E_not_implemented, c.message})) << c.method;
}

TEST_F(FlagFacets, AttachingRegistersOnceAndOnlyWhenAnInstanceIsGiven)
{
    try {
        debuggable.attachTo(caller.get());
        ADD_FAILURE() << "attached twice";
    } catch (const QuentaInternalError& refused) {
        EXPECT_EQ(refused.getMessage(), "DebuggableState add-on already attached to an QuentaInstance");
    }
    EXPECT_FALSE(caller->getFunctionDecoder().hasFunction("debuggableState_setRequest"));

    QuentaInstancePerInstanceExecution unattached(nullptr);
    EXPECT_FALSE(caller->getFunctionDecoder().hasFunction("perInstanceExecution_setState"));
    unattached.attachTo(caller.get());
    EXPECT_TRUE(caller->getFunctionDecoder().hasFunction("perInstanceExecution_setState"));
    EXPECT_TRUE(caller->getFunctionDecoder().hasFunction("perInstanceExecution_getState"));
    caller->getFunctionDecoder().unregisterFunction("perInstanceExecution_setState");
    caller->getFunctionDecoder().unregisterFunction("perInstanceExecution_getState");
}
