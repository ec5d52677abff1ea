#pragma once

// A GoogleMock debug target, for checking what reaches a wrapped target through
// proxies and loggers.

#include "Framework/Debug/VESK.h"

#include <gmock/gmock.h>

namespace halvane_test {

class MockVESK : public vadedi::VESK
{
public:
    using CAInterface = vadedi::CAInterface;
    using Status = vadedi::VESKReturn_t;

    // Out of line: building a mock's members is most of what its users would compile.
    MockVESK();
    ~MockVESK() override;

    MOCK_METHOD(CAInterface*, ObtainInterface, (const char*, uint32_t, uint32_t*), (override));
    MOCK_METHOD(Status, VESKXfaceGetFeatures, (vadedi::VESKTargetFeatures_t*), (override));
    MOCK_METHOD(Status, VESKXfaceGetError, (uint32_t, uint32_t*, char*), (override));
    MOCK_METHOD(Status, VESKXfaceAddCallback, (vadedi::VESKCallbackObj*, char*), (override));
    MOCK_METHOD(Status, VESKXfaceRemoveCallback, (vadedi::VESKCallbackObj*), (override));
    MOCK_METHOD(Status, VESKXfaceBypass, (uint32_t, const char*, uint32_t, char*), (override));
    MOCK_METHOD(Status, VESKGetTargetInfo, (vadedi::VESKTargetInfo_t*), (override));
    MOCK_METHOD(Status, VESKGetParameters, (uint32_t, uint32_t, uint32_t*, vadedi::VESKParameterInfo_t*), (override));
    MOCK_METHOD(Status, VESKGetParameterInfo, (const char*, vadedi::VESKParameterInfo_t*), (override));
    MOCK_METHOD(Status, VESKGetParameterValues, (uint32_t, uint32_t*, vadedi::VESKParameterValue_t*), (override));
    MOCK_METHOD(Status, VESKSetParameters,
                (uint32_t, vadedi::VESKParameterValue_t*, vadedi::VESKFactoryErrorMessage_t*), (override));
    MOCK_METHOD(Status, VESKExecGetModes, (uint32_t, uint32_t, uint32_t*, vadedi::VESKExecMode_t*), (override));
    MOCK_METHOD(Status, VESKExecGetResetLevels, (uint32_t, uint32_t, uint32_t*, vadedi::VESKResetLevel_t*),
                (override));
    MOCK_METHOD(Status, VESKExecSetMode, (uint32_t), (override));
    MOCK_METHOD(Status, VESKExecGetMode, (uint32_t*), (override));
    MOCK_METHOD(Status, VESKExecSingleStep, (uint32_t, int8_t, int8_t), (override));
    MOCK_METHOD(Status, VESKExecReset, (uint32_t), (override));
    MOCK_METHOD(Status, VESKExecContinue, (), (override));
    MOCK_METHOD(Status, VESKExecStop, (), (override));
    MOCK_METHOD(Status, VESKExecGetExceptions, (uint32_t, uint32_t, uint32_t*, vadedi::VESKException_t*),
                (override));
    MOCK_METHOD(Status, VESKExecAssertException, (uint32_t, vadedi::VESKExceptionAction_t), (override));
    MOCK_METHOD(Status, VESKExecGetPipeStages, (uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStage_t*),
                (override));
    MOCK_METHOD(Status, VESKExecGetPipeStageFields, (uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStageField_t*),
                (override));
    MOCK_METHOD(Status, VESKExecLoadApplication, (const char*, bool, bool, const char*), (override));
    MOCK_METHOD(Status, VESKExecUnloadApplication, (const char*), (override));
    MOCK_METHOD(Status, VESKExecGetLoadedApplications,
                (uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*, uint32_t), (override));
    MOCK_METHOD(Status, VESKGetInstructionCount, (uint64_t&), (override));
    MOCK_METHOD(Status, VESKGetCycleCount, (uint64_t&, bool), (override));
    MOCK_METHOD(Status, VESKRegGetGroups, (uint32_t, uint32_t, uint32_t*, vadedi::VESKRegGroup_t*), (override));
    MOCK_METHOD(Status, VESKRegGetMap, (uint32_t, uint32_t, uint32_t, uint32_t*, vadedi::VESKRegInfo_t*),
                (override));
    MOCK_METHOD(Status, VESKRegGetCompound, (uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*), (override));
    MOCK_METHOD(Status, VESKRegWrite, (uint32_t, vadedi::VESKReg_t*, uint32_t*, uint8_t), (override));
    MOCK_METHOD(Status, VESKRegRead, (uint32_t, vadedi::VESKReg_t*, uint32_t*, uint8_t), (override));
    MOCK_METHOD(uint64_t, VESKGetPC, (), (override));
    MOCK_METHOD(uint64_t, VESKGetPC, (bool*), (override));
    MOCK_METHOD(Status, VESKGetCommitedPCs, (int32_t, int32_t, int32_t*, uint64_t*), (override));
    MOCK_METHOD(Status, VESKMemGetSpaces, (uint32_t, uint32_t, uint32_t*, vadedi::VESKMemSpaceInfo_t*), (override));
    MOCK_METHOD(Status, VESKMemGetBlocks, (uint32_t, uint32_t, uint32_t, uint32_t*, vadedi::VESKMemBlockInfo_t*),
                (override));
    MOCK_METHOD(Status, VESKMemWrite,
                (vadedi::VESKAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*, uint8_t), (override));
    MOCK_METHOD(Status, VESKMemRead, (vadedi::VESKAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*, uint8_t),
                (override));
    MOCK_METHOD(Status, VESKMemGetOverlays, (uint32_t, uint32_t, uint32_t*, uint32_t*), (override));
    MOCK_METHOD(Status, VESKBptGetList, (uint32_t, uint32_t, uint32_t*, vadedi::VESKBptDescription_t*), (override));
    MOCK_METHOD(Status, VESKBptRead, (uint32_t, vadedi::VESKBptRequest_t*), (override));
    MOCK_METHOD(Status, VESKBptSet, (vadedi::VESKBptRequest_t*, uint32_t*), (override));
    MOCK_METHOD(Status, VESKBptClear, (uint32_t), (override));
    MOCK_METHOD(Status, VESKBptConfigure, (uint32_t, vadedi::VESKBptConfigure_t), (override));
    MOCK_METHOD(Status, VESKGetCacheInfo, (uint32_t, vadedi::VESKCacheInfo_t*), (override));
    MOCK_METHOD(Status, VESKCacheRead,
                (vadedi::VESKAddr_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*, uint32_t*, bool), (override));
    MOCK_METHOD(Status, VESKCacheWrite,
                (vadedi::VESKAddr_t, uint32_t, const uint8_t*, const uint8_t*, const bool*, const bool*, uint32_t*,
                 bool),
                (override));
    MOCK_METHOD(vadedi::VESKDisassembler*, VESKGetDisassembler, (), (override));
    MOCK_METHOD(vadedi::VESKAddrComplete_t, VirtualToPhysical, (vadedi::VESKAddrComplete_t), (override));
    MOCK_METHOD(vadedi::VESKAddrComplete_t, PhysicalToVirtual, (vadedi::VESKAddrComplete_t), (override));
};

// Matches a by-value address field by field.
MATCHER_P(SameAddress, expected, "")
{
    return arg.overlay == expected.overlay && arg.location.spaceId == expected.location.spaceId &&
           arg.location.addr == expected.location.addr;
}

MATCHER_P(SameLocation, expected, "")
{
    return arg.spaceId == expected.spaceId && arg.addr == expected.addr;
}

}  // namespace halvane_test

// The mock's call machinery, one set per distinct operation signature, is compiled once,
// beside the mock's constructor (MockVESK.cpp): a test that sets expectations on many
// operations would otherwise compile it again. In one object the headers and the
// argument types' matchers are compiled once for all signatures.
#define HALVANE_MOCK_VESK_SIGNATURES(SIG) \
    SIG((vadedi::CAInterface*(const char*, uint32_t, uint32_t*)))                                                                        \
    SIG((vadedi::VESKReturn_t(vadedi::VESKTargetFeatures_t*)))                                                                           \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t*, char*)))                                                                              \
    SIG((vadedi::VESKReturn_t(vadedi::VESKCallbackObj*, char*)))                                                                         \
    SIG((vadedi::VESKReturn_t(vadedi::VESKCallbackObj*)))                                                                                \
    SIG((vadedi::VESKReturn_t(uint32_t, const char*, uint32_t, char*)))                                                                  \
    SIG((vadedi::VESKReturn_t(vadedi::VESKTargetInfo_t*)))                                                                               \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKParameterInfo_t*)))                                             \
    SIG((vadedi::VESKReturn_t(const char*, vadedi::VESKParameterInfo_t*)))                                                               \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t*, vadedi::VESKParameterValue_t*)))                                                      \
    SIG((vadedi::VESKReturn_t(uint32_t, vadedi::VESKParameterValue_t*, vadedi::VESKFactoryErrorMessage_t*)))                             \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKExecMode_t*)))                                                  \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKResetLevel_t*)))                                                \
    SIG((vadedi::VESKReturn_t(uint32_t)))                                                                                                \
    SIG((vadedi::VESKReturn_t(uint32_t*)))                                                                                               \
    SIG((vadedi::VESKReturn_t(uint32_t, int8_t, int8_t)))                                                                                \
    SIG((vadedi::VESKReturn_t()))                                                                                                        \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKException_t*)))                                                 \
    SIG((vadedi::VESKReturn_t(uint32_t, vadedi::VESKExceptionAction_t)))                                                                 \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStage_t*)))                                                 \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStageField_t*)))                                            \
    SIG((vadedi::VESKReturn_t(const char*, bool, bool, const char*)))                                                                    \
    SIG((vadedi::VESKReturn_t(const char*)))                                                                                             \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*, uint32_t)))                                         \
    SIG((vadedi::VESKReturn_t(uint64_t&)))                                                                                               \
    SIG((vadedi::VESKReturn_t(uint64_t&, bool)))                                                                                         \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKRegGroup_t*)))                                                  \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t, uint32_t*, vadedi::VESKRegInfo_t*)))                                         \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*)))                                                      \
    SIG((vadedi::VESKReturn_t(uint32_t, vadedi::VESKReg_t*, uint32_t*, uint8_t)))                                                        \
    SIG((uint64_t()))                                                                                                                    \
    SIG((uint64_t(bool*)))                                                                                                               \
    SIG((vadedi::VESKReturn_t(int32_t, int32_t, int32_t*, uint64_t*)))                                                                   \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKMemSpaceInfo_t*)))                                              \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t, uint32_t*, vadedi::VESKMemBlockInfo_t*)))                                    \
    SIG((vadedi::VESKReturn_t(vadedi::VESKAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*, uint8_t)))                      \
    SIG((vadedi::VESKReturn_t(vadedi::VESKAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*, uint8_t)))                            \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, uint32_t*)))                                                                \
    SIG((vadedi::VESKReturn_t(uint32_t, uint32_t, uint32_t*, vadedi::VESKBptDescription_t*)))                                            \
    SIG((vadedi::VESKReturn_t(uint32_t, vadedi::VESKBptRequest_t*)))                                                                     \
    SIG((vadedi::VESKReturn_t(vadedi::VESKBptRequest_t*, uint32_t*)))                                                                    \
    SIG((vadedi::VESKReturn_t(uint32_t, vadedi::VESKBptConfigure_t)))                                                                    \
    SIG((vadedi::VESKReturn_t(uint32_t, vadedi::VESKCacheInfo_t*)))                                                                      \
    SIG((vadedi::VESKReturn_t(vadedi::VESKAddr_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*, uint32_t*, bool)))                         \
    SIG((vadedi::VESKReturn_t(vadedi::VESKAddr_t, uint32_t, const uint8_t*, const uint8_t*, const bool*, const bool*, uint32_t*, bool))) \
    SIG((vadedi::VESKDisassembler*()))                                                                                                   \
    SIG((vadedi::VESKAddrComplete_t(vadedi::VESKAddrComplete_t)))

#define HALVANE_MOCK_CLASSES(EACH, signature)                      \
    EACH(::testing::internal::FunctionMocker, signature)           \
    EACH(::testing::internal::TypedExpectation, signature)         \
    EACH(::testing::internal::MockSpec, signature)
#define HALVANE_DECLARE_MOCK_CLASS(Class, signature) extern template class Class<HALVANE_MOCK_SIGNATURE signature>;
#define HALVANE_INSTANTIATE_MOCK_CLASS(Class, signature) template class Class<HALVANE_MOCK_SIGNATURE signature>;
#define HALVANE_DECLARE_MOCK_CLASSES(signature) HALVANE_MOCK_CLASSES(HALVANE_DECLARE_MOCK_CLASS, signature)
#define HALVANE_INSTANTIATE_MOCK_CLASSES(signature) HALVANE_MOCK_CLASSES(HALVANE_INSTANTIATE_MOCK_CLASS, signature)
#define HALVANE_MOCK_SIGNATURE(...) __VA_ARGS__

HALVANE_MOCK_VESK_SIGNATURES(HALVANE_DECLARE_MOCK_CLASSES)
