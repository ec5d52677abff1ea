#pragma once

// The plain records, enumerations and status codes that cross the component debug
// interface and the broker interfaces. The host program and the plug-ins are built
// against these layouts: fields in the order given, natural alignment, no packing. Do
// not reorder, resize or insert fields (VESKRecordLayout.cpp checks every offset).
//
// Text fields are fixed, always zero-terminated character arrays written with
// AssignString(). Enumerations are 32-bit. Flags are tested for non-zero; their width is
// part of the layout, so some are one byte and others 32 bits.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vadedi {

// Capacity of every text field except the factory error message.
constexpr std::size_t VESK_TEXT_SIZE = 1024;
constexpr std::size_t VESK_FACTORY_MESSAGE_SIZE = 16384;

// Copies `src` into the fixed text `dst` of `size` characters: at most size - 1
// characters, then zeros to the end of the array, so the text is always terminated and
// no stale bytes follow it. A null `src` gives an empty text. Nothing is written when
// `size` is 0.
inline void AssignString(char* dst, const char* src, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t length = src ? strnlen(src, size - 1) : 0;
    if (length)
        std::memmove(dst, src, length);
    std::memset(dst + length, 0, size - length);
}

// Copies a text out into a caller's buffer of `size` characters as AssignString() does,
// so the buffer is always terminated, and returns the length to report to the caller:
// the text's length, or `size` when the text did not fit (the caller may then retry with
// a larger buffer).
inline uint32_t CopyOutString(char* dst, const char* src, uint32_t size)
{
    AssignString(dst, src, size);
    return src ? static_cast<uint32_t>(strnlen(src, size)) : 0;
}

// The status of every debug call.
enum VESKReturn_t : uint32_t {
    VESK_STATUS_OK = 0,
    VESK_STATUS_GeneralError = 1,
    VESK_STATUS_UnknownCommand = 2,
    VESK_STATUS_IllegalArgument = 3,        // null pointer, index or id out of range
    VESK_STATUS_CmdNotSupported = 4,        // the target does not implement the call
    VESK_STATUS_ArgNotSupported = 5,        // well-formed but not supported here
    VESK_STATUS_InsufficientResources = 6,  // a buffer or table is too small or exhausted
    VESK_STATUS_TargetNotResponding = 7,
    VESK_STATUS_TargetBusy = 8,
    VESK_STATUS_BufferSize = 9,  // the caller's buffer is too small for the result
    VESK_STATUS_SecurityViolation = 10,
    VESK_STATUS_PermissionDenied = 11,
};

enum VESKValueDataType_t : uint32_t {
    VESK_PARAM_INVALID = 0,
    VESK_PARAM_STRING = 1,
    VESK_PARAM_BOOL = 2,
    VESK_PARAM_INT = 3,
};

enum VESKFactoryErrorCode_t : uint32_t {
    VESKFACT_ERROR_NONE = 0,
    VESKFACT_ERROR_GENERAL = 1,
    VESKFACT_ERROR_UNKNOWN_FACTORY = 2,
    VESKFACT_ERROR_INSTANTIATION_FAILED = 3,
    VESKFACT_ERROR_UNKNOWN_PARAMETER = 4,
    VESKFACT_ERROR_PARAMETER_NOT_RUNTIME = 5,
    VESKFACT_ERROR_DUPLICATE_PARAMETER = 6,
    VESKFACT_ERROR_TYPE_MISMATCH = 7,
    VESKFACT_ERROR_OUT_OF_RANGE = 8,
    VESKFACT_ERROR_INVALID_VALUE = 9,
    VESKFACT_ERROR_MISSING_VALUE = 10,
    VESKFACT_ERROR_UNKNOWN_TYPE = 11,
    VESKFACT_ERROR_SIMULATION = 12,  // a report of the simulation passed on to the host
    VESKFACT_ERROR_NOT_SUPPORTED = 13,
};

enum VESKFactorySeverityCode_t : uint32_t {
    VESKFACT_SEVERITY_OK = 0,
    VESKFACT_SEVERITY_WARNING = 1,
    VESKFACT_SEVERITY_ERROR = 2,
};

enum VESKRegType_t : uint32_t {
    VESK_REGTYPE_Simple = 0,
    VESK_REGTYPE_Compound = 1,
};

enum VESKRegDisplay_t : uint32_t {
    VESK_REGTYPE_HEX = 0,
    VESK_REGTYPE_UINT = 1,
    VESK_REGTYPE_INT = 2,
    VESK_REGTYPE_BOOL = 3,
    VESK_REGTYPE_FLOAT = 4,
    VESK_REGTYPE_SYMBOL = 5,
    VESK_REGTYPE_STRING = 6,
    VESK_REGTYPE_PC = 7,
    VESK_REGTYPE_BIN = 8,
    VESK_REGTYPE_OCT = 9,
};

enum VESKRegAccessAttribute_t : uint32_t {
    VESK_REG_READ_WRITE = 0,
    VESK_REG_READ_ONLY = 1,
    VESK_REG_WRITE_ONLY = 2,
    VESK_REG_READ_WRITE_RESTRICTED = 3,
    VESK_REG_READ_ONLY_RESTRICTED = 4,
    VESK_REG_WRITE_ONLY_RESTRICTED = 5,
};

enum VESKMemReadWrite_t : uint32_t {
    VESK_MEM_ReadOnly = 0,
    VESK_MEM_WriteOnly = 1,
    VESK_MEM_ReadWrite = 2,
};

enum VESKBptType_t : uint32_t {
    VESK_BPT_PROGRAM = 0,
    VESK_BPT_MEMORY = 1,
    VESK_BPT_REGISTER = 2,
    VESK_BPT_INST_STEP = 3,
    VESK_BPT_PROGRAM_RANGE = 4,
    VESK_BPT_EXCEPTION = 5,
    VESK_BPT_USER_DEFINED = 0x8000,
};

// Bits of VESKTargetFeatures_t::handledBreakpoints: 1 << the VESKBptType_t supported.
enum : uint16_t {
    VESK_TARGET_FEATURE_BPT_PROGRAM = 1u << VESK_BPT_PROGRAM,
    VESK_TARGET_FEATURE_BPT_MEMORY = 1u << VESK_BPT_MEMORY,
    VESK_TARGET_FEATURE_BPT_REGISTER = 1u << VESK_BPT_REGISTER,
    VESK_TARGET_FEATURE_BPT_INST_STEP = 1u << VESK_BPT_INST_STEP,
    VESK_TARGET_FEATURE_BPT_PROGRAM_RANGE = 1u << VESK_BPT_PROGRAM_RANGE,
    VESK_TARGET_FEATURE_BPT_EXCEPTION = 1u << VESK_BPT_EXCEPTION,
};

// Bits of VESKBptRequest_t::triggerType: the accesses that trigger a breakpoint.
enum : uint8_t {
    VESK_BPT_TRIGGER_ON_READ = 1,
    VESK_BPT_TRIGGER_ON_WRITE = 2,
    VESK_BPT_TRIGGER_ON_MODIFY = 4,
};

enum VESKBptConditionOperator_t : uint32_t {
    VESK_BPT_COND_UNCONDITIONAL = 0,
    VESK_BPT_COND_EQUALS = 1,
    VESK_BPT_COND_NOT_EQUALS = 2,
    VESK_BPT_COND_GREATER_THAN_SIGNED = 3,
    VESK_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED = 4,
    VESK_BPT_COND_LESS_THAN_SIGNED = 5,
    VESK_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED = 6,
    VESK_BPT_COND_GREATER_THAN_UNSIGNED = 7,
    VESK_BPT_COND_GREATER_THAN_OR_EQUALS_UNSIGNED = 8,
    VESK_BPT_COND_LESS_THAN_UNSIGNED = 9,
    VESK_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED = 10,
};

enum VESKBptConfigure_t : uint32_t {
    VESK_BPT_Disable = 0,
    VESK_BPT_Enable = 1,
};

// Execution mode numbers: VESKExecMode_t::number, VESKExecGetMode/SetMode and the mode
// change callback (which passes the breakpoint hit with VESK_EXECMODE_Bpt).
enum : uint32_t {
    VESK_EXECMODE_Stop = 0,
    VESK_EXECMODE_Run = 1,
    VESK_EXECMODE_Bpt = 2,
    VESK_EXECMODE_Error = 3,
    VESK_EXECMODE_HighLevelStep = 4,
    VESK_EXECMODE_ResetDone = 5,
};

enum VESKExceptionAction_t : uint32_t {
    VESK_EXCEPTION_Raise = 0,
    VESK_EXCEPTION_Lower = 1,
    VESK_EXCEPTION_Pulse = 2,
};

// Index into the 16 one-byte enable flags passed with VESKXfaceAddCallback.
enum VESKCallbackType_t : uint32_t {
    VESK_CB_AppliOpen = 0,
    VESK_CB_AppliInput = 1,
    VESK_CB_AppliOutput = 2,
    VESK_CB_AppliClose = 3,
    VESK_CB_String = 4,
    VESK_CB_ModeChange = 5,
    VESK_CB_Reset = 6,
    VESK_CB_CycleTick = 7,
    VESK_CB_KillInterface = 8,
    VESK_CB_Bypass = 9,
    VESK_CB_LookupSymbol = 10,
    VESK_CB_DisasmNotifyModeChange = 11,
    VESK_CB_DisasmNotifyFileChange = 12,
    VESK_CB_Refresh = 13,
    VESK_CB_ProfileResourceAccess = 14,
    VESK_CB_ProfileRegisterHazard = 15,
};
constexpr std::size_t VESK_CB_COUNT = 16;

// Reasons passed to the refresh callback, as bits.
enum : uint32_t {
    VESK_REFRESH_MEMORY = 1,
    VESK_REFRESH_REGISTERS = 2,
    VESK_REFRESH_BREAKPOINTS = 4,
    VESK_REFRESH_PARAMETERS = 8,
};

enum VESKDisassemblerStatus : uint32_t {
    VESK_DISASSEMBLER_STATUS_OK = 0,
    VESK_DISASSEMBLER_STATUS_NO_INSTRUCTION = 1,
    VESK_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS = 2,
    VESK_DISASSEMBLER_STATUS_ERROR = 3,
};

enum VESKDisassemblerInstructionType : uint32_t {
    VESK_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL = 0,
    VESK_DISASSEMBLER_INSTRUCTION_TYPE_CALL = 1,
};

// Values 0 to 3 are valid; 0 is shown as standard too.
enum VESKDisassemblerType : uint32_t {
    VESK_DISASSEMBLER_TYPE_STANDARD = 1,
    VESK_DISASSEMBLER_TYPE_SOURCELEVEL = 2,
    VESK_DISASSEMBLER_TYPE_INTERPRETER = 3,
};

// Description of a debug target, published by factories and returned by
// VESKGetTargetInfo.
struct VESKTargetInfo_t
{
    uint32_t id;  // within its simulation; 0 in a factory's published record
    char targetName[VESK_TEXT_SIZE];    // component type name
    char instanceName[VESK_TEXT_SIZE];  // hierarchical instance name
    char version[VESK_TEXT_SIZE];
    char description[VESK_TEXT_SIZE];
    char componentType[VESK_TEXT_SIZE];  // category text
    uint32_t numberOfParameters;
    bool executesSoftware;  // a processor
    uint32_t isHardwareModel;
    char systemName[VESK_TEXT_SIZE];
    uint32_t systemID;
    char systemDescription[VESK_TEXT_SIZE];
    bool canRunInBackground;

    // Zero and empty texts.
    VESKTargetInfo_t() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    VESKTargetInfo_t(uint32_t id_, const char* targetName_, const char* instanceName_, const char* version_,
                     const char* description_, const char* componentType_, uint32_t numberOfParameters_,
                     bool executesSoftware_, uint32_t isHardwareModel_, const char* systemName_, uint32_t systemID_,
                     const char* systemDescription_, bool canRunInBackground_)
        : VESKTargetInfo_t()
    {
        id = id_;
        AssignString(targetName, targetName_, sizeof targetName);
        AssignString(instanceName, instanceName_, sizeof instanceName);
        AssignString(version, version_, sizeof version);
        AssignString(description, description_, sizeof description);
        AssignString(componentType, componentType_, sizeof componentType);
        numberOfParameters = numberOfParameters_;
        executesSoftware = executesSoftware_;
        isHardwareModel = isHardwareModel_;
        AssignString(systemName, systemName_, sizeof systemName);
        systemID = systemID_;
        AssignString(systemDescription, systemDescription_, sizeof systemDescription);
        canRunInBackground = canRunInBackground_;
    }
};

// What a target offers (VESKXfaceGetFeatures).
struct VESKTargetFeatures_t
{
    char targetName[VESK_TEXT_SIZE];
    char targetVersion[VESK_TEXT_SIZE];
    uint32_t nrBreakpointsAvailable;
    uint8_t fOverlaySupportAvailable;
    uint8_t fProfilingAvailable;
    uint32_t nrResetLevels;
    uint32_t nrExecModes;
    uint32_t nrExceptions;
    uint32_t nrMemSpaces;
    uint32_t nrRegisterGroups;
    uint32_t nrPipeStages;
    uint32_t nPCRegNum;            // 0xFFFFFFFF: no program counter
    uint16_t handledBreakpoints;   // VESK_TARGET_FEATURE_BPT_* bits
    uint32_t nrOfHWThreads;
    bool nExtendedTargetFeaturesRegNumValid;
    uint32_t nExtendedTargetFeaturesRegNum;  // a register holding further features
    char canonicalRegisterDescription[VESK_TEXT_SIZE];
    char canonicalMemoryDescription[VESK_TEXT_SIZE];
    uint8_t canCompleteMultipleInstructionsPerCycle;
};

// Description of one parameter.
struct VESKParameterInfo_t
{
    uint32_t id;
    char name[VESK_TEXT_SIZE];  // dotted hierarchical name for sub-component parameters
    VESKValueDataType_t dataType;
    char description[VESK_TEXT_SIZE];
    uint32_t isRunTime;  // non-zero: may change while the simulation exists
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;  // of an integer or boolean parameter
    char defaultString[VESK_TEXT_SIZE];  // of a string parameter

    // Zero and empty texts.
    VESKParameterInfo_t() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    VESKParameterInfo_t(uint32_t id_, const char* name_, VESKValueDataType_t dataType_, const char* description_,
                        uint32_t isRunTime_, int64_t minValue_, int64_t maxValue_, int64_t defaultValue_,
                        const char* defaultString_)
        : VESKParameterInfo_t()
    {
        id = id_;
        AssignString(name, name_, sizeof name);
        dataType = dataType_;
        AssignString(description, description_, sizeof description);
        isRunTime = isRunTime_;
        minValue = minValue_;
        maxValue = maxValue_;
        defaultValue = defaultValue_;
        AssignString(defaultString, defaultString_, sizeof defaultString);
    }
};

// One parameter value. Lists handed to a simulation factory end with an entry whose
// parameterID is VESK_PARAMETER_LIST_END.
struct VESKParameterValue_t
{
    uint32_t parameterID;
    VESKValueDataType_t dataType;
    int64_t intValue;  // of an integer or boolean parameter
    char stringValue[VESK_TEXT_SIZE];
};
constexpr uint32_t VESK_PARAMETER_LIST_END = 0xFFFFFFFF;

// Error record of a rejected parameter write or factory call.
struct VESKFactoryErrorMessage_t
{
    VESKFactoryErrorCode_t errorCode;
    uint32_t erroneousParameterId;
    char message[VESK_FACTORY_MESSAGE_SIZE];
    VESKFactorySeverityCode_t severity;
};

struct VESKRegGroup_t
{
    uint32_t groupID;  // 0-based and dense
    char description[VESK_TEXT_SIZE];
    uint32_t numRegsInGroup;
    char name[VESK_TEXT_SIZE];
    bool isPseudoGroup;
};

struct VESKRegDetails_t
{
    VESKRegType_t type;
    uint32_t count;  // compound: number of member registers (VESKRegGetCompound)
};

// Value names of a symbolic register, the name of value 0 first. The array belongs to
// whoever filled the record (a target hands out its component's table).
struct VESKRegSymbols_t
{
    uint32_t numSymbols;
    const char* const* Symbols;
};

// The floating-point format of a register, itself a text.
typedef char VESKRegFloatFormat_t[VESK_TEXT_SIZE];

// Description of one register or register field.
struct VESKRegInfo_t
{
    char name[VESK_TEXT_SIZE];
    char description[VESK_TEXT_SIZE];
    uint32_t regNumber;  // the number VESKRegRead/VESKRegWrite take
    uint32_t bitsWide;
    uint32_t hasSideEffects;
    VESKRegDetails_t details;
    VESKRegDisplay_t display;
    VESKRegSymbols_t symbols;       // with VESK_REGTYPE_SYMBOL
    VESKRegFloatFormat_t fpFormat;  // with VESK_REGTYPE_FLOAT
    uint32_t lsbOffset;  // of a field: its lowest bit within the parent register
    int32_t dwarfIndex;  // -1 when none
    bool isProfiled;
    bool isPipeStageField;
    uint32_t threadID;
    VESKRegAccessAttribute_t attribute;
    uint32_t canonicalRegisterNumber;
};

// One register value. Registers wider than 128 bits travel as several records with the
// same regNumber and rising offset128.
struct VESKReg_t
{
    uint32_t regNumber;
    uint8_t bytes[16];   // least significant byte first
    uint16_t offset128;  // which 128-bit slice `bytes` holds
    bool isUndefined;
    VESKRegAccessAttribute_t attribute;
};

struct VESKMemSpaceInfo_t
{
    char memSpaceName[VESK_TEXT_SIZE];
    char description[VESK_TEXT_SIZE];
    uint32_t memSpaceId;
    uint32_t bitsPerMau;  // bits per minimum addressable unit
    uint64_t maxAddress;
    uint32_t nrMemBlocks;
    uint32_t isProgramMemory;
    uint64_t minAddress;
    uint32_t isVirtualMemory;
    uint32_t isCache;
    uint8_t endianness;  // 0 none (single-byte units), 1 little, 2 big
    uint8_t invariance;
    uint32_t dwarfMemSpaceId;
    uint32_t canonicalMemoryNumber;
};

struct VESKMemBlockInfo_t
{
    char name[VESK_TEXT_SIZE];
    char description[VESK_TEXT_SIZE];
    uint16_t id;
    uint16_t parentID;
    uint64_t startAddr;
    uint64_t endAddr;  // last address
    uint32_t cyclesToAccess;
    VESKMemReadWrite_t readWrite;
    uint32_t supportedMultiplesOfMAU[32];  // unused entries are 0
    uint8_t endianness;
    uint8_t invariance;
};

struct VESKAddr_t
{
    uint32_t spaceId;
    uint64_t addr;
};

struct VESKAddrComplete_t
{
    uint32_t overlay;
    VESKAddr_t location;
};

struct VESKBptCondition_t
{
    VESKBptConditionOperator_t conditionOperator;
    uint64_t comparisonValue;
    uint32_t threadID;
    uint32_t ignoreCount;  // hits to ignore before stopping
    uint32_t bitwidth;     // of the compared value
};

struct VESKBptRequest_t
{
    VESKAddrComplete_t address;
    uint64_t sizeOfAddressRange;
    uint32_t enabled;
    char conditions[VESK_TEXT_SIZE];
    bool useFormalCondition;
    VESKBptCondition_t formalCondition;
    VESKBptType_t type;
    uint32_t regNumber;  // register breakpoints
    uint32_t temporary;  // delete after the first hit
    uint8_t triggerType;  // VESK_BPT_TRIGGER_ON_* bits
    uint32_t continueExecution;  // report the hit but do not stop
};

struct VESKBptDescription_t
{
    uint32_t bptNumber;
    VESKBptRequest_t bptInfo;
};

struct VESKExecMode_t
{
    uint32_t number;
    char name[VESK_TEXT_SIZE];
};

struct VESKResetLevel_t
{
    uint32_t number;
    char name[VESK_TEXT_SIZE];
};

struct VESKException_t
{
    uint32_t number;
    char name[VESK_TEXT_SIZE];
    VESKAddr_t vector;
};

struct VESKPipeStage_t
{
    uint32_t id;
    char name[VESK_TEXT_SIZE];
    uint32_t stageFlags;
    uint32_t contentInfoRegisterId;
};

struct VESKPipeStageField_t
{
    uint32_t pipeStageId;
    uint32_t registerId;
};

struct VESKCacheInfo_t
{
    uint16_t cacheLineSize;
    uint16_t cacheTagBits;
    uint16_t associativity;
    bool writeThrough;
};

struct VESKSimulationInfo_t
{
    uint32_t id;
    char name[VESK_TEXT_SIZE];
    char description[VESK_TEXT_SIZE];
};

// Enumerations that the debug calls pass through unchanged: every 32-bit value is valid.
enum VESKSemiHostingInputChannelType_t : uint32_t {};
enum VESKProfileResultType_t : uint32_t {};
enum VESKProfileType_t : uint32_t {};
enum VESKProfileControl_t : uint32_t {};
enum VESKProfileResourceAccessType_t : uint32_t {};
enum VESKTraceBlockType_t : uint32_t {};
enum VESKTraceBufferControl_t : uint32_t {};
enum VESKTraceOverlayControl_t : uint32_t {};
enum VESKTraceControl_t : uint32_t {};

struct VESKSemiHostingInputChannel_t
{
    uint32_t channelId;
    char name[VESK_TEXT_SIZE];
    VESKSemiHostingInputChannelType_t type;
};

struct VESKConsoleChannel_t
{
    uint32_t channelId;
    char name[VESK_TEXT_SIZE];
    bool isInput;
    bool isOutput;
};

struct VESKProfileResults_t
{
    uint32_t value;
    uint32_t count;
};

// A register hazard that a target's profiling reports; what its bytes mean is between
// the target and the debugger, so they travel unchanged.
struct VESKProfileHazardDescription_t
{
    unsigned char bytes[2064];
};

struct VESKProfileRegion_t
{
    uint32_t regionId;
    uint32_t spaceId;
    uint32_t flags;
    uint64_t startAddr;
    uint64_t endAddr;
};

// A trace block: what follows the type depends on it (type 0: an address and its space,
// type 1: a value, others: nothing).
struct VESKTraceBlock_t
{
    VESKTraceBlockType_t type;
    struct
    {
        uint32_t spaceId;
        uint64_t addr;
    } address;
    struct
    {
        uint32_t value;
    } marker;
};

struct VESKRegProfileResults_t
{
    uint32_t regNumber;
    uint64_t reads;
    uint64_t writes;
};

struct VESKMemProfileResults_t
{
    uint8_t address[8];
    uint64_t reads;
    uint64_t writes;
};

struct VESKInstructionProfileResults_t
{
    uint32_t instructionId;
    char name[VESK_TEXT_SIZE];
    char description[VESK_TEXT_SIZE];
    uint64_t count;
};

}  // namespace vadedi
