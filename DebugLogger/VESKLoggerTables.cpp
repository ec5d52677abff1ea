#include "DebugLogger/VESKLoggerTables.h"

#include <iterator>

namespace VESK2Logger {

namespace {

const VESKEnumName returnTypes[] = {
    {0, "VESK_STATUS_OK"},
    {1, "VESK_STATUS_GeneralError"},
    {2, "VESK_STATUS_UnknownCommand"},
    {3, "VESK_STATUS_IllegalArgument"},
    {4, "VESK_STATUS_CmdNotSupported"},
    {5, "VESK_STATUS_ArgNotSupported"},
    {6, "VESK_STATUS_InsufficientResources"},
    {7, "VESK_STATUS_TargetNotResponding"},
    {8, "VESK_STATUS_TargetBusy"},
    {9, "VESK_STATUS_BufferSize"},
    {10, "VESK_STATUS_SecurityViolation"},
    {11, "VESK_STATUS_PermissionDenied"},
};

const VESKEnumName valueDataTypes[] = {
    {0, "VESK_PARAM_INVALID"},
    {1, "VESK_PARAM_STRING"},
    {2, "VESK_PARAM_BOOL"},
    {3, "VESK_PARAM_INT"},
};

const VESKEnumName execModes[] = {
    {0, "VESK_EXECMODE_Stop"},
    {1, "VESK_EXECMODE_Run"},
    {2, "VESK_EXECMODE_Bpt"},
    {3, "VESK_EXECMODE_Error"},
    {4, "VESK_EXECMODE_HighLevelStep"},
    {5, "VESK_EXECMODE_RunUnconditionally"},
};

const VESKEnumName factoryErrorCodes[] = {
    {0, "VESKFACT_ERROR_NONE"},
    {1, "VESKFACT_ERROR_GENERAL"},
    {2, "VESKFACT_ERROR_UNKNOWN_FACTORY"},
    {3, "VESKFACT_ERROR_INSTANTIATION_FAILED"},
    {4, "VESKFACT_ERROR_UNKNOWN_PARAMETER"},
    {5, "VESKFACT_ERROR_PARAMETER_NOT_RUNTIME"},
    {6, "VESKFACT_ERROR_DUPLICATE_PARAMETER"},
    {7, "VESKFACT_ERROR_TYPE_MISMATCH"},
    {8, "VESKFACT_ERROR_OUT_OF_RANGE"},
    {9, "VESKFACT_ERROR_INVALID_VALUE"},
    {10, "VESKFACT_ERROR_MISSING_VALUE"},
    {11, "VESKFACT_ERROR_UNKNOWN_TYPE"},
    {12, "VESKFACT_ERROR_SIMULATION"},
    {13, "VESKFACT_ERROR_NOT_SUPPORTED"},
};

const VESKEnumName factorySeverityCodes[] = {
    {0, "VESKFACT_SEVERITY_OK"},
    {1, "VESKFACT_SEVERITY_WARNING"},
    {2, "VESKFACT_SEVERITY_ERROR"},
};

const VESKEnumName bptTypes[] = {
    {0, "VESK_BPT_PROGRAM"},
    {1, "VESK_BPT_MEMORY"},
    {2, "VESK_BPT_REGISTER"},
    {3, "VESK_BPT_INST_STEP"},
    {4, "VESK_BPT_PROGRAM_RANGE"},
    {5, "VESK_BPT_EXCEPTION"},
    {0x8000, "VESK_BPT_USER_DEFINED"},
};

const VESKEnumName bptConditionOperators[] = {
    {0, "VESK_BPT_COND_UNCONDITIONAL"},
    {1, "VESK_BPT_COND_EQUALS"},
    {2, "VESK_BPT_COND_NOT_EQUALS"},
    {3, "VESK_BPT_COND_GREATER_THAN_SIGNED"},
    {4, "VESK_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED"},
    {5, "VESK_BPT_COND_LESS_THAN_SIGNED"},
    {6, "VESK_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED"},
    {7, "VESK_BPT_COND_GREATER_THAN_UNSIGNED"},
    {8, "VESK_BPT_COND_GREATER_THAN_OR_EQUALS_UNSIGNED"},
    {9, "VESK_BPT_COND_LESS_THAN_UNSIGNED"},
    {10, "VESK_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED"},
};

const VESKEnumName bptConfigures[] = {
    {0, "VESK_BPT_Disable"},
    {1, "VESK_BPT_Enable"},
};

const VESKEnumName exceptionActions[] = {
    {0, "VESK_EXCEPTION_Raise"},
    {1, "VESK_EXCEPTION_Lower"},
    {2, "VESK_EXCEPTION_Pulse"},
};

const VESKEnumName regAccessAttributes[] = {
    {0, "VESK_REG_READ_WRITE"},
    {1, "VESK_REG_READ_ONLY"},
    {2, "VESK_REG_WRITE_ONLY"},
    {3, "VESK_REG_READ_WRITE_RESTRICTED"},
    {4, "VESK_REG_READ_ONLY_RESTRICTED"},
    {5, "VESK_REG_WRITE_ONLY_RESTRICTED"},
};

const VESKEnumName regTypes[] = {
    {0, "VESK_REGTYPE_Simple"},
    {1, "VESK_REGTYPE_Compound"},
};

const VESKEnumName regDisplays[] = {
    {0, "VESK_REGTYPE_HEX"},
    {1, "VESK_REGTYPE_UINT"},
    {2, "VESK_REGTYPE_INT"},
    {3, "VESK_REGTYPE_BOOL"},
    {4, "VESK_REGTYPE_FLOAT"},
    {5, "VESK_REGTYPE_SYMBOL"},
    {6, "VESK_REGTYPE_STRING"},
    {7, "VESK_REGTYPE_PC"},
    {8, "VESK_REGTYPE_BIN"},
    {9, "VESK_REGTYPE_OCT"},
};

const VESKEnumName memReadWrites[] = {
    {0, "VESK_MEM_ReadOnly"},
    {1, "VESK_MEM_WriteOnly"},
    {2, "VESK_MEM_ReadWrite"},
};

const char* const triggerTypes[] = {"READ", "WRITE", "MODIFY"};
const char* const handledBreakpoints[] = {"PROGRAM", "MEMORY", "REGISTER", "INST_STEP", "PROGRAM_RANGE", "EXCEPTION"};

// Indexed by VESKList.
const VESKListNames listNames[] = {
    {nullptr, "param"},
    {"parameterValue", "parameterValue"},
    {"execMode", "execMode"},
    {"resetLevel", "resetLevel"},
    {"pipeStage", "pipeStages"},
    {"pipeStageField", "pipeStageFields"},
    {nullptr, "regGroup"},
    {nullptr, "regInfo"},
    {"overlayId", "overlayId"},
    {nullptr, "memSpaceInfo"},
    {nullptr, "memBlockInfo"},
    {"reg", "reg"},
    {"breakpoints", "breakpoints"},
    {"exception", "exception"},
    {"targetInfo", "targetInfo"},
    {"simulationFactory", "simulationFactory"},
    {"simulationInfo", "simulationInfo"},
};
static_assert(std::size(listNames) == static_cast<std::size_t>(VESKList::SimulationInfo) + 1,
              "one row per list");

}  // namespace

#define VESK_ENUM_TABLE(table, unknown, decimal) {table, std::size(table), unknown, decimal}

const VESKEnumTable kReturnTypes = VESK_ENUM_TABLE(returnTypes, "Invalid return type: 0x", false);
const VESKEnumTable kValueDataTypes = VESK_ENUM_TABLE(valueDataTypes, "Invalid value data type: 0x", false);
const VESKEnumTable kExecModes = VESK_ENUM_TABLE(execModes, "Unknown execution mode: ", true);
const VESKEnumTable kFactoryErrorCodes = VESK_ENUM_TABLE(factoryErrorCodes, "Invalid factory error code: 0x", false);
const VESKEnumTable kFactorySeverityCodes =
    VESK_ENUM_TABLE(factorySeverityCodes, "Invalid factory severity code: 0x", false);
const VESKEnumTable kBptTypes = VESK_ENUM_TABLE(bptTypes, "Invalid bpt type: 0x", false);
const VESKEnumTable kBptConditionOperators =
    VESK_ENUM_TABLE(bptConditionOperators, "Invalid breakpoint condition operator: 0x", false);
const VESKEnumTable kBptConfigures = VESK_ENUM_TABLE(bptConfigures, "Invalid VESKBptConfigure value: 0x", false);
const VESKEnumTable kExceptionActions = VESK_ENUM_TABLE(exceptionActions, "Invalid exception action: 0x", false);
const VESKEnumTable kRegAccessAttributes =
    VESK_ENUM_TABLE(regAccessAttributes, "Invalid reg access attribute: 0x", false);
const VESKEnumTable kRegTypes = VESK_ENUM_TABLE(regTypes, "Invalid reg type: 0x", false);
const VESKEnumTable kRegDisplays = VESK_ENUM_TABLE(regDisplays, "Invalid reg display: 0x", false);
const VESKEnumTable kMemReadWrites = VESK_ENUM_TABLE(memReadWrites, "Invalid mem read write: 0x", false);

#undef VESK_ENUM_TABLE

const VESKBitSetTable kTriggerTypes = {"VESK_BPT_TRIGGER_ON_", triggerTypes, std::size(triggerTypes)};
const VESKBitSetTable kHandledBreakpoints = {"VESK_TARGET_FEATURE_BPT_", handledBreakpoints,
                                              std::size(handledBreakpoints)};

const VESKListNames& ListNames(VESKList list)
{
    return listNames[static_cast<std::size_t>(list)];
}

}  // namespace VESK2Logger
