// The facets of instances that execute software as the instance builder offers them:
// made on first use, and described so that refusing unknown argument names refuses no
// valid request.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Instances made while it lives refuse argument names their descriptions do not list.
struct UnsupportedArgumentsRefused
{
    UnsupportedArgumentsRefused() { ::setenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS", "1", 1); }
    ~UnsupportedArgumentsRefused() { ::unsetenv("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS"); }
};

}  // namespace

TEST(ExecutionFacetArguments, EveryArgumentReadIsDescribed)
{
    UnsupportedArgumentsRefused refused;
    QuentaGlobalInstance global;
    auto cpu = instanceOn(global, "component.cpu");
    auto client = instanceOn(global, "client");
    QuentaInstanceBuilder& builder = *cpu->getBuilder();
    builder.getQuentaInstanceStep();
    builder.getQuentaInstancePerInstanceExecution();
    builder.getQuentaInstanceDisassembler();
    builder.getQuentaInstanceDebuggableState();
    builder.getQuentaInstanceSemihosting()->enableExtensions();

    const struct
    {
        const char* method;
        const char* arguments;
    } calls[] = {
        {"debuggableState_setRequest", "{request:true}"},
        {"debuggableState_getAcknowledge", "{}"},
        {"perInstanceExecution_setState", "{enable:true}"},
        {"perInstanceExecution_getState", "{}"},
        {"step_setup", "{steps:1, unit:'cycle'}"},
        {"step_getRemainingSteps", "{unit:'cycle'}"},
        {"step_getStepCounterValue", "{unit:'cycle'}"},
        {"step_syncStep", "{steps:1, unit:'instruction'}"},
        {"step_syncStepSetup", "{evBufId:0}"},
        {"semihosting_provideInputData", "{fDes:0, data:{__u8a:[0xcb00000000000001, 0x61]}, size:1}"},
        {"semihosting_return", "{retval:1}"},
        {"semihosting_notImplemented", "{}"},
        {"disassembler_getModes", "{}"},
        {"disassembler_getCurrentMode", "{}"},
        {"disassembler_getDisassembly", "{spaceId:0, address:0, count:1, maxAddr:4, mode:'A64', attrib:{}}"},
        {"disassembler_disassembleOpcode", "{address:0, opcode:[1], mode:'A64', context:{}}"},
    };
    for (const auto& c : calls) {
        const Answer answer = callOf(*client, c.method, cpu->getInstId(), c.arguments);
        EXPECT_NE(answer.code, E_unsupported_argument_name) << c.method << " " << answer;
        EXPECT_NE(callOf(*client, "instance_getFunctionInfo", cpu->getInstId(), std::string("{prefix:'") + c.method + "'}")
                      .text.find("\"retval\":"),
                  std::string::npos)
            << c.method << ": its description parses";
    }
    EXPECT_EQ(callOf(*client, "step_setup", cpu->getInstId(), "{count:1}").code, E_unsupported_argument_name)
        << "the check is on";
}

TEST(ExecutionFacetSlots, EachFacetIsMadeOnFirstUseOnly)
{
    QuentaGlobalInstance global;
    auto cpu = instanceOn(global, "component.cpu");
    QuentaInstanceBuilder& builder = *cpu->getBuilder();
    const QuentaFunctionDecoder& decoder = cpu->getFunctionDecoder();
    for (const char* function : {"step_setup", "perInstanceExecution_setState", "disassembler_getModes",
                                 "debuggableState_setRequest", "semihosting_provideInputData"})
        EXPECT_FALSE(decoder.hasFunction(function)) << function;

    QuentaInstanceSemihosting* semihosting = builder.getQuentaInstanceSemihosting();
    EXPECT_EQ(builder.initQuentaInstanceSemihosting(), semihosting);
    EXPECT_TRUE(decoder.hasFunction("semihosting_provideInputData"));
    EXPECT_FALSE(decoder.hasFunction("semihosting_return")) << "until the owner enables extensions";
    const QuentaInstanceEvent& events = *builder.getQuentaInstanceEvent();
    for (const char* source : {"QUENTA_SEMIHOSTING_INPUT_REQUEST", "QUENTA_SEMIHOSTING_INPUT_UNBLOCKED",
                               "QUENTA_SEMIHOSTING_OUTPUT", "QUENTA_SEMIHOSTING_CALL"})
        EXPECT_TRUE(events.hasEventSource(source)) << source;
    EXPECT_FALSE(events.hasEventSource("QUENTA_SEMIHOSTING_CALL_EXTENSION"));

    EXPECT_EQ(builder.initQuentaInstanceStep(), builder.getQuentaInstanceStep());
    EXPECT_TRUE(decoder.hasFunction("step_syncStepSetup"));
    EXPECT_FALSE(decoder.hasFunction("disassembler_getModes"));
}
