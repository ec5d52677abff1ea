// The names of the calls and callbacks of the remote debug protocol, for diagnostics.

#include <algorithm>
#include <iterator>

#include "DebugServer/VSKCodec.h"

namespace vadedi {

namespace {

enum class Family : uint8_t { Call, Callback };

struct CallName
{
    Family family;
    uint32_t id;
    const char* name;
};

// Sorted by family, then id.
const CallName callNames[] = {
    {Family::Call, 0, "DNDI_XFACE_ADDREF"},
    {Family::Call, 1, "DNDI_XFACE_RELEASE"},
    {Family::Call, 2, "DNDI_XFACE_GETFEATURES"},
    {Family::Call, 3, "DNDI_XFACE_GETERROR"},
    {Family::Call, 4, "DNDI_XFACE_ADDCALLBACK"},
    {Family::Call, 5, "DNDI_XFACE_REMOVECALLBACK"},
    {Family::Call, 6, "DNDI_XFACE_BYPASS"},
    {Family::Call, 7, "DNDI_BPT_GETLIST"},
    {Family::Call, 8, "DNDI_BPT_SET"},
    {Family::Call, 9, "DNDI_BPT_CLEAR"},
    {Family::Call, 10, "DNDI_BPT_CONFIGURE"},
    {Family::Call, 11, "DNDI_EXEC_GETMODES"},
    {Family::Call, 12, "DNDI_EXEC_GETRESETLEVELS"},
    {Family::Call, 13, "DNDI_EXEC_SETMODE"},
    {Family::Call, 14, "DNDI_EXEC_GETMODE"},
    {Family::Call, 15, "DNDI_EXEC_SINGLESTEP"},
    {Family::Call, 16, "DNDI_EXEC_RESET"},
    {Family::Call, 17, "DNDI_EXEC_CONTINUE"},
    {Family::Call, 18, "DNDI_EXEC_STOP"},
    {Family::Call, 19, "DNDI_EXEC_GETEXCEPTIONS"},
    {Family::Call, 20, "DNDI_EXEC_ASSERTEXCEPTION"},
    {Family::Call, 21, "DNDI_EXEC_GETPIPESTAGES"},
    {Family::Call, 22, "DNDI_MEM_GETSPACES"},
    {Family::Call, 23, "DNDI_MEM_GETBLOCKS"},
    {Family::Call, 24, "DNDI_MEM_WRITE"},
    {Family::Call, 25, "DNDI_MEM_READ"},
    {Family::Call, 26, "DNDI_MEM_GETOVERLAYS"},
    {Family::Call, 27, "DNDI_REG_GETGROUPS"},
    {Family::Call, 28, "DNDI_REG_GETMAP"},
    {Family::Call, 29, "DNDI_REG_GETCOMPOUND"},
    {Family::Call, 30, "DNDI_REG_WRITE"},
    {Family::Call, 31, "DNDI_REG_READ"},
    {Family::Call, 32, "DNDI_PROFILE_SETUP"},
    {Family::Call, 33, "DNDI_PROFILE_CONTROL"},
    {Family::Call, 34, "DNDI_PROFILE_TRACECONTROL"},
    {Family::Call, 35, "DNDI_PROFILE_GETEXECUTION"},
    {Family::Call, 36, "DNDI_PROFILE_GETMEMORY"},
    {Family::Call, 37, "DNDI_PROFILE_GETTRACE"},
    {Family::Call, 98, "DNDI_CACHE_GETINFO"},
    {Family::Call, 99, "DNDI_CACHE_READ"},
    {Family::Call, 100, "DNDI_CACHE_WRITE"},
    {Family::Call, 102, "DNDI_GET_PARAMETERS"},
    {Family::Call, 103, "DNDI_SET_PARAMETERS"},
    {Family::Call, 104, "DNDI_SEMI_HOSTING_GET_INPUT_CHANNELS"},
    {Family::Call, 105, "DNDI_SEMI_HOSTING_SEND_INPUT"},
    {Family::Call, 106, "DNDI_CONSOLE_GET_CHANNELS"},
    {Family::Call, 107, "DNDI_CONSOLE_NOTIFY_INPUT"},
    {Family::Call, 108, "DNDI_EXEC_TO"},
    {Family::Call, 109, "DNDI_EXEC_WHILE"},
    {Family::Call, 110, "DNDI_EXEC_GET_PIPE_STAGE_FIELDS"},
    {Family::Call, 111, "DNDI_EXEC_SET_APPLICATION"},
    {Family::Call, 112, "DNDI_EXEC_SET_APPLICATION_PARAMETERS"},
    {Family::Call, 113, "DNDI_EXEC_GET_INSTRUCTION_COUNT"},
    {Family::Call, 114, "DNDI_EXEC_GET_CYCLE_COUNT"},
    {Family::Call, 115, "DNDI_GET_PC"},
    {Family::Call, 116, "DNDI_GET_PC2"},
    {Family::Call, 117, "DNDI_VIRTUAL_TO_PHYSICAL"},
    {Family::Call, 118, "DNDI_PHYSICAL_TO_VIRTUAL"},
    {Family::Call, 119, "DNDI_PROFILE_GET_REG_ACCESSES"},
    {Family::Call, 120, "DNDI_PROFILE_SET_REG_ACCESSES"},
    {Family::Call, 121, "DNDI_PROFILE_GET_MEM_ACCESSES"},
    {Family::Call, 122, "DNDI_PROFILE_SET_MEM_ACCESSES"},
    {Family::Call, 123, "DNDI_PROFILE_GET_ADDR_EXECUTION_FREQUENCY"},
    {Family::Call, 124, "DNDI_PROFILE_SET_ADDR_EXECUTION_FREQUENCY"},
    {Family::Call, 125, "DNDI_GET_NUMBER_OF_INSTRUCTIONS"},
    {Family::Call, 126, "DNDI_PROFILE_INIT_INSTRUCTION_RESULT_ARRAY"},
    {Family::Call, 127, "DNDI_PROFILE_GET_INSTRUCTION_EXECUTION_FREQUENCY"},
    {Family::Call, 128, "DNDI_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY"},
    {Family::Call, 129, "DNDI_GET_DISASSEMBLER"},
    {Family::Call, 138, "VESK_BPT_READ"},
    {Family::Call, 139, "VESK_EXEC_GET_LOADED_APPLICATIONS"},
    {Family::Call, 140, "VESK_EXEC_LOAD_APPLICATION"},
    {Family::Call, 141, "VESK_EXEC_UNLOAD_APPLICATION"},
    {Family::Call, 142, "VESK_GET_COMMITED_PCS"},
    {Family::Call, 143, "VESK_GET_PARAMETER_INFO"},
    {Family::Call, 144, "VESK_GET_PARAMETER_VALUES"},
    {Family::Call, 145, "VESK_GET_TARGET_INFO"},
    {Family::Call, 146, "VESK_VESKRegisterProfileResourceAccess"},
    {Family::Call, 147, "VESKUnregisterProfileResourceAccess"},
    {Family::Call, 148, "VESKProfileRegisterCallBack"},
    {Family::Call, 149, "VESKProfileUnregisterCallBack"},
    {Family::Call, 150, "VESKPROFILINGCBS_profileResourceAccess"},
    {Family::Call, 151, "VESKPROFILINGCBS_profileRegisterHazard"},
    {Family::Call, 152, "VESKDISASM_GetType"},
    {Family::Call, 153, "VESKDISASM_GetModeCount"},
    {Family::Call, 154, "VESKDISASM_GetModeNames"},
    {Family::Call, 155, "VESKDISASM_GetCurrentMode"},
    {Family::Call, 156, "VESKDISASM_GetSourceReferenceForAddress"},
    {Family::Call, 157, "VESKDISASM_GetAddressForSourceReference"},
    {Family::Call, 158, "VESKDISASM_GetDisassembly"},
    {Family::Call, 159, "VESKDISASM_GetInstructionType"},
    {Family::Call, 160, "VSK_XFACE_CONNECT"},
    {Family::Call, 161, "VESK_SHUTDOWN"},
    {Family::Call, 162, "VESKBroker_GetSimulationInfos"},
    {Family::Call, 163, "VESKBroker_SelectSimulation"},
    {Family::Call, 164, "VESKSimulation_GetTargetInfos"},
    {Family::Call, 165, "VESKSimulation_Release"},
    {Family::Call, 166, "VESKErrorCallback_Error"},
    {Family::Call, 167, "VESKSimulationCallback_simMessage"},
    {Family::Call, 168, "VESKSimulationCallback_simShutdown"},
    {Family::Call, 169, "VESKSimulationCallback_simKilled"},
    {Family::Call, 170, "VESKSimulationFactory_GetParameterInfos"},
    {Family::Call, 171, "VESKSimulationFactory_Instantiate"},
    {Family::Callback, 0, "VESK_CB_AppliOpen"},
    {Family::Callback, 1, "VESK_CB_AppliInput"},
    {Family::Callback, 2, "VESK_CB_AppliOutput"},
    {Family::Callback, 3, "VESK_CB_AppliClose"},
    {Family::Callback, 4, "VESK_CB_String"},
    {Family::Callback, 5, "VESK_CB_ModeChange"},
    {Family::Callback, 6, "VESK_CB_Reset"},
    {Family::Callback, 7, "VESK_CB_CycleTick"},
    {Family::Callback, 8, "VESK_CB_KillInterface"},
    {Family::Callback, 9, "VESK_CB_Bypass"},
    {Family::Callback, 10, "VESK_CB_LookupSymbol"},
    {Family::Callback, 11, "VESK_CB_DisasmNotifyModeChange"},
    {Family::Callback, 12, "VESK_CB_DisasmNotifyFileChange"},
    {Family::Callback, 13, "VESK_CB_Refresh"},
    {Family::Callback, 14, "VESK_CB_ProfileResourceAccess"},
    {Family::Callback, 15, "VESK_CB_ProfileRegisterHazard"},
};

constexpr uint32_t kPrefixMarker = 3;

}  // namespace

const char* VESKCodec::getCallName(uint32_t kind, uint32_t id) const
{
    if (kind > 2)
        return "Unknown Call Type";
    const Family family = kind == 0 ? Family::Call : Family::Callback;
    const auto before = [](const CallName& entry, const std::pair<Family, uint32_t>& key) {
        return std::make_pair(entry.family, entry.id) < key;
    };
    const CallName* found = std::lower_bound(std::begin(callNames), std::end(callNames), std::make_pair(family, id), before);
    return found != std::end(callNames) && found->family == family && found->id == id ? found->name : "Unknown Call";
}

const char* VESKCodec::getCallName(Header header) const
{
    const std::size_t first = header.count > 0 && header.words[0] == kPrefixMarker ? 2 : 0;
    if (header.count < first + 2)
        return "Unknown Call Type";
    return getCallName(header.words[first], header.words[first + 1]);
}

}  // namespace vadedi
