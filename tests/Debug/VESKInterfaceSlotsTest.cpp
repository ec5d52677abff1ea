// The binary slot order of the debug interfaces.

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESK.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace vadedi;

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

}  // namespace
