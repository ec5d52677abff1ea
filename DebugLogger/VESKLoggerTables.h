#pragma once

// The names the call log writes for the debug interface's enumerations, bit sets and
// lists: data, each kind read by one writer of VESKLoggerXmlGenBase.

#include <cstddef>
#include <cstdint>

namespace VESK2Logger {

struct VESKEnumName
{
    uint32_t value;
    const char* name;
};

// A value without a name is written as `unknownText` and the value: in lower-case
// hexadecimal, or in decimal when `decimalFallback` is set.
struct VESKEnumTable
{
    const VESKEnumName* names;
    std::size_t count;
    const char* unknownText;
    bool decimalFallback;
};

// Bit i of a value names `names[i]`; what lies above the named bits is shifted down by
// `count` and written in hexadecimal.
struct VESKBitSetTable
{
    const char* prefix;
    const char* const* names;
    unsigned count;
};

// Item element of a list (null: named after each item) and the NULL marker of a null list.
struct VESKListNames
{
    const char* item;
    const char* nullMarker;
};

extern const VESKEnumTable kReturnTypes;
extern const VESKEnumTable kValueDataTypes;
extern const VESKEnumTable kExecModes;
extern const VESKEnumTable kFactoryErrorCodes;
extern const VESKEnumTable kFactorySeverityCodes;
extern const VESKEnumTable kBptTypes;
extern const VESKEnumTable kBptConditionOperators;
extern const VESKEnumTable kBptConfigures;
extern const VESKEnumTable kExceptionActions;
extern const VESKEnumTable kRegAccessAttributes;
extern const VESKEnumTable kRegTypes;
extern const VESKEnumTable kRegDisplays;
extern const VESKEnumTable kMemReadWrites;

extern const VESKBitSetTable kTriggerTypes;
extern const VESKBitSetTable kHandledBreakpoints;

// The lists, by what they hold.
enum class VESKList {
    ParameterInfo,
    ParameterValue,
    ExecMode,
    ResetLevel,
    PipeStage,
    PipeStageField,
    RegGroup,
    RegInfo,
    OverlayId,
    MemSpaceInfo,
    MemBlockInfo,
    Reg,
    BptDescription,
    Exception,
    TargetInfo,
    SimulationFactory,
    SimulationInfo,
};
const VESKListNames& ListNames(VESKList list);

}  // namespace VESK2Logger
