// The forwarding proxy: interface, parameter and execution-control operations.

#include "VESK2ProxyTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace vadedi;
using halvane_test::SameAddress;
using halvane_test::SameLocation;
using ::testing::Ref;
using ::testing::Return;

namespace {

TEST_F(VESK2ProxyTest, ForwardsInterfaceAndParameterOperations)
{
    CAInterface* answer = &target;
    uint32_t revision = 0;
    EXPECT_CALL(target, ObtainInterface(VESK::IFNAME(), 7u, &revision)).WillOnce(Return(answer));
    EXPECT_EQ(proxy.ObtainInterface(VESK::IFNAME(), 7, &revision), answer);

    VESKTargetFeatures_t features;
    EXPECT_CALL(target, VESKXfaceGetFeatures(&features)).WillOnce(Return(VESK_STATUS_TargetBusy));
    EXPECT_EQ(proxy.VESKXfaceGetFeatures(&features), VESK_STATUS_TargetBusy);

    EXPECT_CALL(target, VESKXfaceGetError(64u, &count, text)).WillOnce(Return(VESK_STATUS_BufferSize));
    EXPECT_EQ(proxy.VESKXfaceGetError(64, &count, text), VESK_STATUS_BufferSize);

    VESKCallbackObj* callback = reinterpret_cast<VESKCallbackObj*>(&features);
    EXPECT_CALL(target, VESKXfaceAddCallback(callback, text)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKXfaceAddCallback(callback, text), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKXfaceRemoveCallback(callback)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKXfaceRemoveCallback(callback), VESK_STATUS_IllegalArgument);

    EXPECT_CALL(target, VESKXfaceBypass(5u, "help", 64u, text)).WillOnce(Return(VESK_STATUS_UnknownCommand));
    EXPECT_EQ(proxy.VESKXfaceBypass(5, "help", 64, text), VESK_STATUS_UnknownCommand);

    VESKTargetInfo_t info;
    EXPECT_CALL(target, VESKGetTargetInfo(&info)).WillOnce(Return(VESK_STATUS_GeneralError));
    EXPECT_EQ(proxy.VESKGetTargetInfo(&info), VESK_STATUS_GeneralError);

    VESKParameterInfo_t params[2];
    EXPECT_CALL(target, VESKGetParameters(3u, 2u, &count, params)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKGetParameters(3, 2, &count, params), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKGetParameterInfo("diagnostics", params)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKGetParameterInfo("diagnostics", params), VESK_STATUS_IllegalArgument);

    VESKParameterValue_t values[2];
    VESKFactoryErrorMessage_t error;
    EXPECT_CALL(target, VESKGetParameterValues(2u, &count, values)).WillOnce(Return(VESK_STATUS_ArgNotSupported));
    EXPECT_EQ(proxy.VESKGetParameterValues(2, &count, values), VESK_STATUS_ArgNotSupported);
    EXPECT_CALL(target, VESKSetParameters(2u, values, &error)).WillOnce(Return(VESK_STATUS_PermissionDenied));
    EXPECT_EQ(proxy.VESKSetParameters(2, values, &error), VESK_STATUS_PermissionDenied);
}

TEST_F(VESK2ProxyTest, ForwardsExecutionControl)
{
    VESKExecMode_t modes[2];
    EXPECT_CALL(target, VESKExecGetModes(1u, 2u, &count, modes)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKExecGetModes(1, 2, &count, modes), VESK_STATUS_OK);
    VESKResetLevel_t levels[2];
    EXPECT_CALL(target, VESKExecGetResetLevels(3u, 4u, &count, levels)).WillOnce(Return(VESK_STATUS_GeneralError));
    EXPECT_EQ(proxy.VESKExecGetResetLevels(3, 4, &count, levels), VESK_STATUS_GeneralError);

    EXPECT_CALL(target, VESKExecSetMode(1u)).WillOnce(Return(VESK_STATUS_TargetBusy));
    EXPECT_EQ(proxy.VESKExecSetMode(1), VESK_STATUS_TargetBusy);
    EXPECT_CALL(target, VESKExecGetMode(&count)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKExecGetMode(&count), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKExecSingleStep(9u, int8_t{1}, int8_t{-2})).WillOnce(Return(VESK_STATUS_ArgNotSupported));
    EXPECT_EQ(proxy.VESKExecSingleStep(9, 1, -2), VESK_STATUS_ArgNotSupported);
    EXPECT_CALL(target, VESKExecReset(2u)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKExecReset(2), VESK_STATUS_IllegalArgument);
    EXPECT_CALL(target, VESKExecContinue()).WillOnce(Return(VESK_STATUS_TargetNotResponding));
    EXPECT_EQ(proxy.VESKExecContinue(), VESK_STATUS_TargetNotResponding);
    EXPECT_CALL(target, VESKExecStop()).WillOnce(Return(VESK_STATUS_SecurityViolation));
    EXPECT_EQ(proxy.VESKExecStop(), VESK_STATUS_SecurityViolation);

    VESKException_t exceptions[2];
    EXPECT_CALL(target, VESKExecGetExceptions(5u, 6u, &count, exceptions)).WillOnce(Return(VESK_STATUS_CmdNotSupported));
    EXPECT_EQ(proxy.VESKExecGetExceptions(5, 6, &count, exceptions), VESK_STATUS_CmdNotSupported);
    EXPECT_CALL(target, VESKExecAssertException(7u, VESK_EXCEPTION_Pulse)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKExecAssertException(7, VESK_EXCEPTION_Pulse), VESK_STATUS_OK);
    VESKPipeStage_t stages[2];
    EXPECT_CALL(target, VESKExecGetPipeStages(1u, 2u, &count, stages)).WillOnce(Return(VESK_STATUS_BufferSize));
    EXPECT_EQ(proxy.VESKExecGetPipeStages(1, 2, &count, stages), VESK_STATUS_BufferSize);
    VESKPipeStageField_t fields[2];
    EXPECT_CALL(target, VESKExecGetPipeStageFields(3u, 4u, &count, fields)).WillOnce(Return(VESK_STATUS_TargetBusy));
    EXPECT_EQ(proxy.VESKExecGetPipeStageFields(3, 4, &count, fields), VESK_STATUS_TargetBusy);

    EXPECT_CALL(target, VESKExecLoadApplication("app.axf", true, false, nullptr)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKExecLoadApplication("app.axf", true, false, nullptr), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKExecUnloadApplication("app.axf")).WillOnce(Return(VESK_STATUS_CmdNotSupported));
    EXPECT_EQ(proxy.VESKExecUnloadApplication("app.axf"), VESK_STATUS_CmdNotSupported);
    EXPECT_CALL(target, VESKExecGetLoadedApplications(1u, 2u, &count, text, 32u, otherText, 16u))
        .WillOnce(Return(VESK_STATUS_InsufficientResources));
    EXPECT_EQ(proxy.VESKExecGetLoadedApplications(1, 2, &count, text, 32, otherText, 16),
              VESK_STATUS_InsufficientResources);

    uint64_t instructions = 0, cycles = 0;
    EXPECT_CALL(target, VESKGetInstructionCount(Ref(instructions))).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKGetInstructionCount(instructions), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKGetCycleCount(Ref(cycles), true)).WillOnce(Return(VESK_STATUS_GeneralError));
    EXPECT_EQ(proxy.VESKGetCycleCount(cycles, true), VESK_STATUS_GeneralError);
}

}  // namespace
