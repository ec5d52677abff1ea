// The binary slot order of the debug interfaces, and the forwarding proxy.

#include "support/MockVESK.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESK2Proxy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace vadedi;
using halvane_test::MockVESK;
using halvane_test::SameAddress;
using halvane_test::SameLocation;
using ::testing::Ref;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

// Under the 64-bit Itanium ABI a pointer to a virtual member function holds one plus the
// byte offset of its slot from the vtable's address point (slots 0 and 1 are the
// destructor pair).
template <typename Method>
std::size_t slotOf(Method method)
{
    static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t), "unexpected member pointer representation");
    std::uintptr_t words[2];
    std::memcpy(words, &method, sizeof words);
    EXPECT_EQ(words[0] & 1u, 1u) << "not a virtual function";
    return (words[0] - 1) / sizeof(void*);
}

struct Slot
{
    const char* name;
    std::size_t slot;
};

// `slots` lists the interface's operations in declaration order from slot 2 on, then a
// probe declared after them in a subclass, which shows that nothing follows the last.
void expectConsecutiveSlots(const std::vector<Slot>& slots)
{
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i].slot, i + 2) << slots[i].name;
}

#define SLOT(Class, op) Slot{#op, slotOf(&Class::op)}

struct VESKProbe : VESK
{
    virtual void probe() = 0;
};
struct CallbackProbe : VESKCallbackObj
{
    virtual void probe() = 0;
};
struct DisassemblerProbe : VESKDisassembler
{
    virtual void probe() = 0;
};
struct DisassemblerCBProbe : VESKDisassemblerCB
{
    virtual void probe() = 0;
};
struct RegistryProbe : CAInterfaceRegistryIF
{
    virtual void probe() = 0;
};

TEST(DebugInterfaceSlots, VESKOperationsOccupySlots2To53)
{
    expectConsecutiveSlots({
        SLOT(VESK, ObtainInterface),
        SLOT(VESK, VESKXfaceGetFeatures),
        SLOT(VESK, VESKXfaceGetError),
        SLOT(VESK, VESKXfaceAddCallback),
        SLOT(VESK, VESKXfaceRemoveCallback),
        SLOT(VESK, VESKXfaceBypass),
        SLOT(VESK, VESKGetTargetInfo),
        SLOT(VESK, VESKGetParameters),
        SLOT(VESK, VESKGetParameterInfo),
        SLOT(VESK, VESKGetParameterValues),
        SLOT(VESK, VESKSetParameters),
        SLOT(VESK, VESKExecGetModes),
        SLOT(VESK, VESKExecGetResetLevels),
        SLOT(VESK, VESKExecSetMode),
        SLOT(VESK, VESKExecGetMode),
        SLOT(VESK, VESKExecSingleStep),
        SLOT(VESK, VESKExecReset),
        SLOT(VESK, VESKExecContinue),
        SLOT(VESK, VESKExecStop),
        SLOT(VESK, VESKExecGetExceptions),
        SLOT(VESK, VESKExecAssertException),
        SLOT(VESK, VESKExecGetPipeStages),
        SLOT(VESK, VESKExecGetPipeStageFields),
        SLOT(VESK, VESKExecLoadApplication),
        SLOT(VESK, VESKExecUnloadApplication),
        SLOT(VESK, VESKExecGetLoadedApplications),
        SLOT(VESK, VESKGetInstructionCount),
        SLOT(VESK, VESKGetCycleCount),
        SLOT(VESK, VESKRegGetGroups),
        SLOT(VESK, VESKRegGetMap),
        SLOT(VESK, VESKRegGetCompound),
        SLOT(VESK, VESKRegWrite),
        SLOT(VESK, VESKRegRead),
        Slot{"VESKGetPC()", slotOf(static_cast<uint64_t (VESK::*)()>(&VESK::VESKGetPC))},
        Slot{"VESKGetPC(bool*)", slotOf(static_cast<uint64_t (VESK::*)(bool*)>(&VESK::VESKGetPC))},
        SLOT(VESK, VESKGetCommitedPCs),
        SLOT(VESK, VESKMemGetSpaces),
        SLOT(VESK, VESKMemGetBlocks),
        SLOT(VESK, VESKMemWrite),
        SLOT(VESK, VESKMemRead),
        SLOT(VESK, VESKMemGetOverlays),
        SLOT(VESK, VESKBptGetList),
        SLOT(VESK, VESKBptRead),
        SLOT(VESK, VESKBptSet),
        SLOT(VESK, VESKBptClear),
        SLOT(VESK, VESKBptConfigure),
        SLOT(VESK, VESKGetCacheInfo),
        SLOT(VESK, VESKCacheRead),
        SLOT(VESK, VESKCacheWrite),
        SLOT(VESK, VESKGetDisassembler),
        SLOT(VESK, VirtualToPhysical),
        SLOT(VESK, PhysicalToVirtual),
        SLOT(VESKProbe, probe),
    });
}

TEST(DebugInterfaceSlots, CompanionInterfacesFollowTheRootSlots)
{
    expectConsecutiveSlots({
        SLOT(VESKCallbackObj, ObtainInterface),
        SLOT(VESKCallbackObj, appliOpen),
        SLOT(VESKCallbackObj, appliInput),
        SLOT(VESKCallbackObj, appliOutput),
        SLOT(VESKCallbackObj, appliClose),
        SLOT(VESKCallbackObj, doString),
        SLOT(VESKCallbackObj, modeChange),
        SLOT(VESKCallbackObj, reset),
        SLOT(VESKCallbackObj, cycleTick),
        SLOT(VESKCallbackObj, killInterface),
        SLOT(VESKCallbackObj, bypass),
        SLOT(VESKCallbackObj, lookupSymbol),
        SLOT(VESKCallbackObj, refresh),
        SLOT(CallbackProbe, probe),
    });
    expectConsecutiveSlots({
        SLOT(VESKDisassembler, ObtainInterface),
        SLOT(VESKDisassembler, GetType),
        SLOT(VESKDisassembler, GetModeCount),
        SLOT(VESKDisassembler, GetModeNames),
        SLOT(VESKDisassembler, GetCurrentMode),
        SLOT(VESKDisassembler, GetSourceReferenceForAddress),
        SLOT(VESKDisassembler, GetAddressForSourceReference),
        SLOT(VESKDisassembler, GetDisassembly),
        SLOT(VESKDisassembler, GetInstructionType),
        SLOT(DisassemblerProbe, probe),
    });
    expectConsecutiveSlots({
        SLOT(VESKDisassemblerCB, ObtainInterface),
        SLOT(VESKDisassemblerCB, ReceiveModeName),
        SLOT(VESKDisassemblerCB, ReceiveSourceReference),
        SLOT(VESKDisassemblerCB, ReceiveDisassembly),
        SLOT(DisassemblerCBProbe, probe),
    });
    expectConsecutiveSlots({
        SLOT(CAInterfaceRegistryIF, ObtainInterface),
        SLOT(CAInterfaceRegistryIF, RegisterInterface),
        SLOT(CAInterfaceRegistryIF, UnregisterInterface),
        SLOT(CAInterfaceRegistryIF, VisitInterfaceList),
        SLOT(CAInterfaceRegistryIF, GetComponentId),
        SLOT(CAInterfaceRegistryIF, EnableStderrMessageOnInsufficientRevision),
        SLOT(RegistryProbe, probe),
    });
}

#undef SLOT

class VESK2ProxyTest : public ::testing::Test
{
protected:
    StrictMock<MockVESK> target;
    VESK2Proxy proxy{&target};

    // Distinct out-areas, so a forwarded pointer can only match its own argument.
    uint32_t count = 0, otherCount = 0;
    char text[64] = {}, otherText[64] = {};
    uint8_t bytes[16] = {}, otherBytes[16] = {};
    bool flags[4] = {}, otherFlags[4] = {};
};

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

TEST_F(VESK2ProxyTest, ForwardsRegistersAndProgramCounter)
{
    VESKRegGroup_t groups[2];
    EXPECT_CALL(target, VESKRegGetGroups(1u, 2u, &count, groups)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKRegGetGroups(1, 2, &count, groups), VESK_STATUS_OK);
    VESKRegInfo_t registers[2];
    EXPECT_CALL(target, VESKRegGetMap(3u, 4u, 5u, &count, registers)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKRegGetMap(3, 4, 5, &count, registers), VESK_STATUS_IllegalArgument);
    uint32_t components[4];
    EXPECT_CALL(target, VESKRegGetCompound(6u, 7u, 8u, &count, components)).WillOnce(Return(VESK_STATUS_GeneralError));
    EXPECT_EQ(proxy.VESKRegGetCompound(6, 7, 8, &count, components), VESK_STATUS_GeneralError);

    VESKReg_t values[2];
    EXPECT_CALL(target, VESKRegWrite(2u, values, &count, uint8_t{1})).WillOnce(Return(VESK_STATUS_PermissionDenied));
    EXPECT_EQ(proxy.VESKRegWrite(2, values, &count, 1), VESK_STATUS_PermissionDenied);
    EXPECT_CALL(target, VESKRegRead(1u, values, &otherCount, uint8_t{0})).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKRegRead(1, values, &otherCount, 0), VESK_STATUS_OK);

    EXPECT_CALL(target, VESKGetPC()).WillOnce(Return(0x8000u));
    EXPECT_EQ(proxy.VESKGetPC(), 0x8000u);
    EXPECT_CALL(target, VESKGetPC(flags)).WillOnce(Return(0xFFFFFFFF00000004ull));
    EXPECT_EQ(proxy.VESKGetPC(flags), 0xFFFFFFFF00000004ull);
    int32_t committed = 0;
    uint64_t pcs[2];
    EXPECT_CALL(target, VESKGetCommitedPCs(-1, 2, &committed, pcs)).WillOnce(Return(VESK_STATUS_CmdNotSupported));
    EXPECT_EQ(proxy.VESKGetCommitedPCs(-1, 2, &committed, pcs), VESK_STATUS_CmdNotSupported);
}

TEST_F(VESK2ProxyTest, ForwardsMemoryBreakpointsAndTranslation)
{
    VESKMemSpaceInfo_t spaces[2];
    EXPECT_CALL(target, VESKMemGetSpaces(1u, 2u, &count, spaces)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKMemGetSpaces(1, 2, &count, spaces), VESK_STATUS_OK);
    VESKMemBlockInfo_t blocks[2];
    EXPECT_CALL(target, VESKMemGetBlocks(3u, 4u, 5u, &count, blocks)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKMemGetBlocks(3, 4, 5, &count, blocks), VESK_STATUS_IllegalArgument);

    const VESKAddrComplete_t address{2, {1, 0x12345678ABull}};
    EXPECT_CALL(target, VESKMemWrite(SameAddress(address), 4u, 2u, bytes, &count, uint8_t{1}))
        .WillOnce(Return(VESK_STATUS_SecurityViolation));
    EXPECT_EQ(proxy.VESKMemWrite(address, 4, 2, bytes, &count, 1), VESK_STATUS_SecurityViolation);
    EXPECT_CALL(target, VESKMemRead(SameAddress(address), 8u, 1u, otherBytes, &otherCount, uint8_t{0}))
        .WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKMemRead(address, 8, 1, otherBytes, &otherCount, 0), VESK_STATUS_OK);
    uint32_t overlays[2];
    EXPECT_CALL(target, VESKMemGetOverlays(0u, 2u, &count, overlays)).WillOnce(Return(VESK_STATUS_CmdNotSupported));
    EXPECT_EQ(proxy.VESKMemGetOverlays(0, 2, &count, overlays), VESK_STATUS_CmdNotSupported);

    VESKBptDescription_t list[2];
    VESKBptRequest_t request;
    EXPECT_CALL(target, VESKBptGetList(1u, 2u, &count, list)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKBptGetList(1, 2, &count, list), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKBptRead(3u, &request)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKBptRead(3, &request), VESK_STATUS_IllegalArgument);
    EXPECT_CALL(target, VESKBptSet(&request, &otherCount)).WillOnce(Return(VESK_STATUS_InsufficientResources));
    EXPECT_EQ(proxy.VESKBptSet(&request, &otherCount), VESK_STATUS_InsufficientResources);
    EXPECT_CALL(target, VESKBptClear(4u)).WillOnce(Return(VESK_STATUS_GeneralError));
    EXPECT_EQ(proxy.VESKBptClear(4), VESK_STATUS_GeneralError);
    EXPECT_CALL(target, VESKBptConfigure(5u, VESK_BPT_Enable)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKBptConfigure(5, VESK_BPT_Enable), VESK_STATUS_OK);

    VESKDisassembler* disassembler = reinterpret_cast<VESKDisassembler*>(&request);
    EXPECT_CALL(target, VESKGetDisassembler()).WillOnce(Return(disassembler));
    EXPECT_EQ(proxy.VESKGetDisassembler(), disassembler);

    const VESKAddrComplete_t translated{0, {0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull}};
    EXPECT_CALL(target, VirtualToPhysical(SameAddress(address))).WillOnce(Return(translated));
    EXPECT_THAT(proxy.VirtualToPhysical(address), SameAddress(translated));
    EXPECT_CALL(target, PhysicalToVirtual(SameAddress(translated))).WillOnce(Return(address));
    EXPECT_THAT(proxy.PhysicalToVirtual(translated), SameAddress(address));
}

TEST_F(VESK2ProxyTest, AnswersCacheInfoItselfButForwardsCacheLines)
{
    // The target would describe its cache; the proxy must not ask it (a strict mock fails
    // on an unexpected call).
    VESKCacheInfo_t cache{};
    EXPECT_EQ(proxy.VESKGetCacheInfo(0, &cache), VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(cache.cacheLineSize, 0u);

    const VESKAddr_t line{3, 0x40};
    EXPECT_CALL(target, VESKCacheRead(SameLocation(line), 2u, bytes, otherBytes, flags, otherFlags, &count, true))
        .WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKCacheRead(line, 2, bytes, otherBytes, flags, otherFlags, &count, true), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKCacheWrite(SameLocation(line), 1u, otherBytes, bytes, otherFlags, flags, &otherCount,
                                       false))
        .WillOnce(Return(VESK_STATUS_BufferSize));
    EXPECT_EQ(proxy.VESKCacheWrite(line, 1, otherBytes, bytes, otherFlags, flags, &otherCount, false),
              VESK_STATUS_BufferSize);
}

}  // namespace
