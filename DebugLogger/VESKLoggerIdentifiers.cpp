#include "DebugLogger/VESKLoggerIdentifiers.h"

#include <cstring>

namespace VESK2Logger {

namespace {
using IdKind = VESKIdentKind;
using IdGroup = VESKLogGroup;
}  // namespace

// Some texts differ from the call they stand for, misspellings included: parameter files
// written for them must keep working.
const VESKMethodIdentifier kMethodIdentifiers[] = {
    {IdKind::Call, 0, "VESKGetParameters", IdGroup::Parameter},
    {IdKind::Call, 1, "VESKSetParameters", IdGroup::Parameter},
    {IdKind::Call, 2, "VESKXfaceGetFeature", IdGroup::Setup},
    {IdKind::Call, 3, "VESKXfaceGetError", IdGroup::Setup},
    {IdKind::Call, 4, "VESKXfaceAddCallback", IdGroup::Setup},
    {IdKind::Call, 5, "VESKXfaceRemoveCallback", IdGroup::Setup},
    {IdKind::Call, 6, "VESKXfaceBypass", IdGroup::Setup},
    {IdKind::Call, 7, "VESKBptGetList", IdGroup::Breakpoint},
    {IdKind::Call, 8, "VESKBptSet", IdGroup::Breakpoint},
    {IdKind::Call, 9, "VESKBptClear", IdGroup::Breakpoint},
    {IdKind::Call, 10, "VESKBptConfigure", IdGroup::Breakpoint},
    {IdKind::Call, 11, "VESKExecGetModes", IdGroup::Execution},
    {IdKind::Call, 12, "VESKExecGetResetLevels", IdGroup::Execution},
    {IdKind::Call, 13, "VESKExecSetMode", IdGroup::Execution},
    {IdKind::Call, 14, "VESKExecGetMode", IdGroup::Execution},
    {IdKind::Call, 15, "VESKExecSingleStep", IdGroup::Execution},
    {IdKind::Call, 16, "VESKExecReset", IdGroup::Execution},
    {IdKind::Call, 17, "VESKExecContinue", IdGroup::Execution},
    {IdKind::Call, 18, "VESKExecStop", IdGroup::Execution},
    {IdKind::Call, 19, "VESKExecGetExeptions", IdGroup::Execution},
    {IdKind::Call, 20, "VESKExecAssertException", IdGroup::Execution},
    {IdKind::Call, 21, "VESKExecGetPipeStages", IdGroup::Execution},
    {IdKind::Call, 22, "VESKExecGetPipeStageFields", IdGroup::Execution},
    {IdKind::Call, 23, "VESKGetInstructionCount", IdGroup::Execution},
    {IdKind::Call, 24, "VESKGetCycleCount", IdGroup::Execution},
    {IdKind::Call, 25, "VESKRegGetGroups", IdGroup::Register},
    {IdKind::Call, 26, "VESKRegGetMap", IdGroup::Register},
    {IdKind::Call, 27, "VESKRegGetCompound", IdGroup::Register},
    {IdKind::Call, 28, "VESKRegWrite", IdGroup::Register},
    {IdKind::Call, 29, "VESKRegRead", IdGroup::Register},
    {IdKind::Call, 30, "VESKGetPC", IdGroup::Register},
    {IdKind::Call, 31, "VESKGetPC_bool", IdGroup::Register},
    {IdKind::Call, 32, "VESKMemGetSpaces", IdGroup::Memory},
    {IdKind::Call, 33, "VESKMemGetBlocks", IdGroup::Memory},
    {IdKind::Call, 34, "VESKMemWrite", IdGroup::Memory},
    {IdKind::Call, 35, "VESKMemRead", IdGroup::Memory},
    {IdKind::Call, 36, "VESKMemGetOverlays", IdGroup::Memory},
    {IdKind::Call, 37, "VESKGetCacheInfo", IdGroup::Cache},
    {IdKind::Call, 38, "VESKCacheRead", IdGroup::Cache},
    {IdKind::Call, 39, "VESKCacheWrite", IdGroup::Cache},
    {IdKind::Call, 40, "VESKVirtualToPhysical", IdGroup::VirtualMemory},
    {IdKind::Call, 41, "VESKPhysicalToVirtual", IdGroup::VirtualMemory},
    {IdKind::Call, 42, "VESKGetDisassembler", IdGroup::Disassembler},
    {IdKind::Call, 43, "VESK_ObtainInterface", IdGroup::CAInterface},
    {IdKind::Call, 44, "VESKExecGetLoadedApplication", IdGroup::Execution},
    {IdKind::Call, 45, "VESKGetParameterInfo", IdGroup::Parameter},
    {IdKind::Call, 46, "VESKGetParameterValues", IdGroup::Parameter},
    {IdKind::Call, 47, "VESK_GetTargetInfo", IdGroup::Setup},
    {IdKind::Call, 48, "VESKBptRead", IdGroup::Breakpoint},
    {IdKind::Call, 49, "VESKExecLoadApplication", IdGroup::Execution},
    {IdKind::Call, 50, "VESKExecUnloadApplication", IdGroup::Execution},
    {IdKind::Call, 51, "VESKGetCommitedPCs", IdGroup::Register},

    {IdKind::Disassembler, 0, "GetType", IdGroup::Disassembler},
    {IdKind::Disassembler, 1, "GetModeCount", IdGroup::Disassembler},
    {IdKind::Disassembler, 2, "GetModeNames", IdGroup::Disassembler},
    {IdKind::Disassembler, 3, "GetCurrentMode", IdGroup::Disassembler},
    {IdKind::Disassembler, 4, "GetDisassembly", IdGroup::Disassembler},
    {IdKind::Disassembler, 5, "GetSourceReferenceForAddress", IdGroup::Disassembler},
    {IdKind::Disassembler, 6, "GetAddressForSourceReference", IdGroup::Disassembler},
    {IdKind::Disassembler, 7, "RecuieveModeName", IdGroup::Disassembler},
    {IdKind::Disassembler, 8, "RecieveSourceReference", IdGroup::Disassembler},
    {IdKind::Disassembler, 9, "RecieveDisassembly", IdGroup::Disassembler},
    {IdKind::Disassembler, 10, "VESKDISASSEMBLER_ObtainInterface", IdGroup::Disassembler},
    {IdKind::Disassembler, 11, "GetInstructionType", IdGroup::Disassembler},

    {IdKind::Callback, 0, "AppliOpen", IdGroup::CallbackSemihosting},
    {IdKind::Callback, 1, "AppliInput", IdGroup::CallbackSemihosting},
    {IdKind::Callback, 2, "AppliOutput", IdGroup::CallbackSemihosting},
    {IdKind::Callback, 3, "AppliClose", IdGroup::CallbackSemihosting},
    {IdKind::Callback, 4, "ModeChange", IdGroup::CallbackExecution},
    {IdKind::Callback, 5, "Reset", IdGroup::CallbackExecution},
    {IdKind::Callback, 6, "CycleTick", IdGroup::CallbackExecution},
    {IdKind::Callback, 7, "KillInterface", IdGroup::CallbackExecution},
    {IdKind::Callback, 8, "Bypass", IdGroup::CallbackExtension},
    {IdKind::Callback, 9, "LookupSymbol", IdGroup::CallbackExtension},
    {IdKind::Callback, 10, "DoString", IdGroup::CallbackSemihosting},
    {IdKind::Callback, 11, "Refresh", IdGroup::None},
    {IdKind::Callback, 12, "VESKCALLBACK_ObtainInterface", IdGroup::None},
};

const VESKMethodIdentifier* FindMethodIdentifier(const char* text)
{
    for (const VESKMethodIdentifier& identifier : kMethodIdentifiers)
        if (std::strcmp(identifier.text, text) == 0)
            return &identifier;
    return nullptr;
}

}  // namespace VESK2Logger
