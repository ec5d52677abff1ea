// Operations whose tables and behaviour are not built yet: memory spaces, breakpoints,
// execution control, text commands and component refreshes. Until they are, each answers
// "not supported" (or the failure value of its result) after the argument checks and
// the component's own implementation that the user-implementation port may offer.

#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

namespace {

constexpr VESKReturn_t NotBuilt = vadedi::VESK_STATUS_CmdNotSupported;

}  // namespace

unsigned VESKBase::ownMemorySpaceCount() const
{
    return 0;
}

VESKReturn_t VESKBase::VESKExecGetModes(uint32_t, uint32_t, uint32_t*, vadedi::VESKExecMode_t*)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecGetResetLevels(uint32_t, uint32_t, uint32_t*, vadedi::VESKResetLevel_t*)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecSetMode(uint32_t)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecGetMode(uint32_t*)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver)
{
    if (!userVESKPort.VESKExecSingleStep.empty())
        return userVESKPort.VESKExecSingleStep(instructionCount, stepCycle, stepOver);
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecReset(uint32_t)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecContinue()
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecStop()
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*, uint32_t)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::simthread_VESKExecLoadApplication(const char*, bool, bool, const char*)
{
    return NotBuilt;
}

uint64_t VESKBase::VESKGetPC()
{
    return 0;
}

uint64_t VESKBase::VESKGetPC(bool*)
{
    return 0;
}

VESKReturn_t VESKBase::VESKMemGetSpaces(uint32_t, uint32_t, uint32_t*, vadedi::VESKMemSpaceInfo_t*)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*, vadedi::VESKMemBlockInfo_t*)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::simthread_VESKMemWrite(vadedi::VESKAddrComplete_t, uint32_t, uint32_t, const uint8_t*,
                                              uint32_t*, uint8_t)
{
    return NotBuilt;
}

VESKReturn_t VESKBase::simthread_VESKMemRead(vadedi::VESKAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*,
                                             uint8_t)
{
    return NotBuilt;
}

vadedi::VESKAddrComplete_t VESKBase::VirtualToPhysical(vadedi::VESKAddrComplete_t)
{
    vadedi::VESKAddrComplete_t failed{};
    failed.location = {0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
    return failed;
}

VESKReturn_t VESKBase::VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                      vadedi::VESKBptDescription_t* breakpoints)
{
    if (!actualNumOfBpts || !breakpoints)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (!userVESKPort.VESKBptGetList.empty())
        return userVESKPort.VESKBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKBptRead(uint32_t breakpointId, vadedi::VESKBptRequest_t* requestOut)
{
    if (!userVESKPort.VESKBptRead.empty())
        return userVESKPort.VESKBptRead(breakpointId, requestOut);
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpoint)
{
    if (!userVESKPort.VESKBptSet.empty())
        return userVESKPort.VESKBptSet(request, breakpoint);
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKBptClear(uint32_t breakpointId)
{
    if (!userVESKPort.VESKBptClear.empty())
        return userVESKPort.VESKBptClear(breakpointId);
    return NotBuilt;
}

VESKReturn_t VESKBase::VESKBptConfigure(uint32_t breakpointId, vadedi::VESKBptConfigure_t configuration)
{
    if (!userVESKPort.VESKBptConfigure.empty())
        return userVESKPort.VESKBptConfigure(breakpointId, configuration);
    return NotBuilt;
}

void VESKBase::SignalBreakpoint(unsigned) {}

void VESKBase::StopSimulation() {}

void VESKBase::veskPort_veskRefresh(unsigned) {}

VESKReturn_t VESKBase::simthread_VESKXfaceBypass(uint32_t, const char*, uint32_t, char*)
{
    return vadedi::VESK_STATUS_UnknownCommand;
}

}  // namespace fab
