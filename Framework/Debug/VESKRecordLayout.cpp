// Compile-time checks of the debug records' binary layout on 64-bit Linux. Every
// offset below follows from the field widths with natural alignment; a failure here
// means a record no longer matches what the host program and the plug-ins are built
// against.

#include "Framework/Debug/VESKRecords.h"

#include <type_traits>

namespace vadedi {
namespace {

// Checks a record as a whole. Standard layout is what offsetof in VESK_FIELD relies on, and
// trivial copying allows the bytes to be moved with memcpy. The size catches a member added at the
// end, unless it fits in the tail padding. The last assertion has no semicolon because the line
// using the macro supplies it.
#define VESK_RECORD(Record, size)                                                             \
    static_assert(std::is_standard_layout<Record>::value, #Record " must stay plain data");   \
    static_assert(std::is_trivially_copyable<Record>::value, #Record " must stay copyable");  \
    static_assert(sizeof(Record) == (size), "size of " #Record " changed")
// The names are turned into text and joined, so a shifted addr stops the build with
// "VESKAddr_t::addr moved".
#define VESK_FIELD(Record, field, offset) \
    static_assert(offsetof(Record, field) == (offset), #Record "::" #field " moved")

// An enumeration without a fixed underlying type gets its width from its values and the compiler.
// One that grew to 8 bytes would shift the fields behind it in any record that holds it.
static_assert(sizeof(VESKReturn_t) == 4 && sizeof(VESKValueDataType_t) == 4 && sizeof(VESKBptType_t) == 4 &&
                  sizeof(VESKDisassemblerType) == 4 && sizeof(VESKCallbackType_t) == 4,
              "enumerations are 32-bit");
// This width shows up in VESKRegInfo_t, where fpFormat runs from 2088 to lsbOffset at 3112.
static_assert(sizeof(VESKRegFloatFormat_t) == 1024, "the floating-point format is a 1024-character text");

// addr begins at 8, on the natural boundary of a 64-bit value. Other records build on this one, so
// a change here spreads to them.
VESK_RECORD(VESKAddr_t, 16);
VESK_FIELD(VESKAddr_t, spaceId, 0);
VESK_FIELD(VESKAddr_t, addr, 8);

// location has 24 - 8 = 16 bytes, the size of VESKAddr_t.
VESK_RECORD(VESKAddrComplete_t, 24);
VESK_FIELD(VESKAddrComplete_t, overlay, 0);
VESK_FIELD(VESKAddrComplete_t, location, 8);

// Each text takes 1024 bytes: targetName at 4 puts instanceName at 1028, then 2052, 3076 and 4100.
// The flags are spaced 4 bytes apart, so narrowing one to a single byte could move what follows.
VESK_RECORD(VESKTargetInfo_t, 7192);
VESK_FIELD(VESKTargetInfo_t, id, 0);
VESK_FIELD(VESKTargetInfo_t, targetName, 4);
VESK_FIELD(VESKTargetInfo_t, instanceName, 1028);
VESK_FIELD(VESKTargetInfo_t, version, 2052);
VESK_FIELD(VESKTargetInfo_t, description, 3076);
VESK_FIELD(VESKTargetInfo_t, componentType, 4100);
VESK_FIELD(VESKTargetInfo_t, numberOfParameters, 5124);
VESK_FIELD(VESKTargetInfo_t, executesSoftware, 5128);
VESK_FIELD(VESKTargetInfo_t, isHardwareModel, 5132);
VESK_FIELD(VESKTargetInfo_t, systemName, 5136);
VESK_FIELD(VESKTargetInfo_t, systemID, 6160);
VESK_FIELD(VESKTargetInfo_t, systemDescription, 6164);
VESK_FIELD(VESKTargetInfo_t, canRunInBackground, 7188);

VESK_RECORD(VESKTargetFeatures_t, 4152);
VESK_FIELD(VESKTargetFeatures_t, targetName, 0);
VESK_FIELD(VESKTargetFeatures_t, targetVersion, 1024);
VESK_FIELD(VESKTargetFeatures_t, nrBreakpointsAvailable, 2048);
// The two f-flags are single bytes at 2052 and 2053; two bytes of padding then bring nrResetLevels
// to 2056. A third one-byte flag placed there would go unnoticed by the offsets.
VESK_FIELD(VESKTargetFeatures_t, fOverlaySupportAvailable, 2052);
VESK_FIELD(VESKTargetFeatures_t, fProfilingAvailable, 2053);
VESK_FIELD(VESKTargetFeatures_t, nrResetLevels, 2056);
VESK_FIELD(VESKTargetFeatures_t, nrExecModes, 2060);
VESK_FIELD(VESKTargetFeatures_t, nrExceptions, 2064);
VESK_FIELD(VESKTargetFeatures_t, nrMemSpaces, 2068);
VESK_FIELD(VESKTargetFeatures_t, nrRegisterGroups, 2072);
VESK_FIELD(VESKTargetFeatures_t, nrPipeStages, 2076);
VESK_FIELD(VESKTargetFeatures_t, nPCRegNum, 2080);
VESK_FIELD(VESKTargetFeatures_t, handledBreakpoints, 2084);
VESK_FIELD(VESKTargetFeatures_t, nrOfHWThreads, 2088);
VESK_FIELD(VESKTargetFeatures_t, nExtendedTargetFeaturesRegNumValid, 2092);
VESK_FIELD(VESKTargetFeatures_t, nExtendedTargetFeaturesRegNum, 2096);
VESK_FIELD(VESKTargetFeatures_t, canonicalRegisterDescription, 2100);
VESK_FIELD(VESKTargetFeatures_t, canonicalMemoryDescription, 3124);
VESK_FIELD(VESKTargetFeatures_t, canCompleteMultipleInstructionsPerCycle, 4148);

// isRunTime at 2056 is followed by 64-bit limits, which start at the next multiple of 8, 2064. The
// record ends at 2088 + 1024 = 3112, itself a multiple of 8, so no tail padding is needed.
VESK_RECORD(VESKParameterInfo_t, 3112);
VESK_FIELD(VESKParameterInfo_t, id, 0);
VESK_FIELD(VESKParameterInfo_t, name, 4);
VESK_FIELD(VESKParameterInfo_t, dataType, 1028);
VESK_FIELD(VESKParameterInfo_t, description, 1032);
VESK_FIELD(VESKParameterInfo_t, isRunTime, 2056);
VESK_FIELD(VESKParameterInfo_t, minValue, 2064);
VESK_FIELD(VESKParameterInfo_t, maxValue, 2072);
VESK_FIELD(VESKParameterInfo_t, defaultValue, 2080);
VESK_FIELD(VESKParameterInfo_t, defaultString, 2088);

// The integer and the text have separate places, 8 and 16, and don't overlap as they would in a
// union.
VESK_RECORD(VESKParameterValue_t, 1040);
VESK_FIELD(VESKParameterValue_t, parameterID, 0);
VESK_FIELD(VESKParameterValue_t, dataType, 4);
VESK_FIELD(VESKParameterValue_t, intValue, 8);
VESK_FIELD(VESKParameterValue_t, stringValue, 16);

// The message runs from 8 to 16392, which is 16384 bytes, far longer than the 1024-byte texts
// elsewhere.
VESK_RECORD(VESKFactoryErrorMessage_t, 16396);
VESK_FIELD(VESKFactoryErrorMessage_t, errorCode, 0);
VESK_FIELD(VESKFactoryErrorMessage_t, erroneousParameterId, 4);
VESK_FIELD(VESKFactoryErrorMessage_t, message, 8);
VESK_FIELD(VESKFactoryErrorMessage_t, severity, 16392);

// Here description precedes name, unlike in most records below, so an initialiser written by
// position must follow this order.
VESK_RECORD(VESKRegGroup_t, 2060);
VESK_FIELD(VESKRegGroup_t, groupID, 0);
VESK_FIELD(VESKRegGroup_t, description, 4);
VESK_FIELD(VESKRegGroup_t, numRegsInGroup, 1028);
VESK_FIELD(VESKRegGroup_t, name, 1032);
VESK_FIELD(VESKRegGroup_t, isPseudoGroup, 2056);

VESK_RECORD(VESKRegDetails_t, 8);
VESK_FIELD(VESKRegDetails_t, type, 0);
VESK_FIELD(VESKRegDetails_t, count, 4);

// Symbols is a pointer, aligned to 8 on a 64-bit build. Copying the record copies the pointer and
// not the names, so their storage must outlive each copy.
VESK_RECORD(VESKRegSymbols_t, 16);
VESK_FIELD(VESKRegSymbols_t, numSymbols, 0);
VESK_FIELD(VESKRegSymbols_t, Symbols, 8);

// Embeds the two records above: details fills 2060 to 2068 and symbols 2072 to 2088. Growing
// either one moves the rest of this record.
VESK_RECORD(VESKRegInfo_t, 3136);
VESK_FIELD(VESKRegInfo_t, name, 0);
VESK_FIELD(VESKRegInfo_t, description, 1024);
VESK_FIELD(VESKRegInfo_t, regNumber, 2048);
VESK_FIELD(VESKRegInfo_t, bitsWide, 2052);
VESK_FIELD(VESKRegInfo_t, hasSideEffects, 2056);
VESK_FIELD(VESKRegInfo_t, details, 2060);
VESK_FIELD(VESKRegInfo_t, display, 2068);
VESK_FIELD(VESKRegInfo_t, symbols, 2072);
VESK_FIELD(VESKRegInfo_t, fpFormat, 2088);
VESK_FIELD(VESKRegInfo_t, lsbOffset, 3112);
VESK_FIELD(VESKRegInfo_t, dwarfIndex, 3116);
VESK_FIELD(VESKRegInfo_t, isProfiled, 3120);
VESK_FIELD(VESKRegInfo_t, isPipeStageField, 3121);
VESK_FIELD(VESKRegInfo_t, threadID, 3124);
VESK_FIELD(VESKRegInfo_t, attribute, 3128);
VESK_FIELD(VESKRegInfo_t, canonicalRegisterNumber, 3132);

// bytes spans 4 to 20, so one record carries 16 bytes, or 128 bits, of a value. offset128 takes
// the two bytes after it.
VESK_RECORD(VESKReg_t, 28);
VESK_FIELD(VESKReg_t, regNumber, 0);
VESK_FIELD(VESKReg_t, bytes, 4);
VESK_FIELD(VESKReg_t, offset128, 20);
VESK_FIELD(VESKReg_t, isUndefined, 22);
VESK_FIELD(VESKReg_t, attribute, 24);

// The address limits are not adjacent: maxAddress is at 2056 and minAddress at 2072, with two
// 4-byte fields between. Regrouping them in the declaration would break the layout.
VESK_RECORD(VESKMemSpaceInfo_t, 2104);
VESK_FIELD(VESKMemSpaceInfo_t, memSpaceName, 0);
VESK_FIELD(VESKMemSpaceInfo_t, description, 1024);
VESK_FIELD(VESKMemSpaceInfo_t, memSpaceId, 2048);
VESK_FIELD(VESKMemSpaceInfo_t, bitsPerMau, 2052);
VESK_FIELD(VESKMemSpaceInfo_t, maxAddress, 2056);
VESK_FIELD(VESKMemSpaceInfo_t, nrMemBlocks, 2064);
VESK_FIELD(VESKMemSpaceInfo_t, isProgramMemory, 2068);
VESK_FIELD(VESKMemSpaceInfo_t, minAddress, 2072);
VESK_FIELD(VESKMemSpaceInfo_t, isVirtualMemory, 2080);
VESK_FIELD(VESKMemSpaceInfo_t, isCache, 2084);
VESK_FIELD(VESKMemSpaceInfo_t, endianness, 2088);
VESK_FIELD(VESKMemSpaceInfo_t, invariance, 2089);
VESK_FIELD(VESKMemSpaceInfo_t, dwarfMemSpaceId, 2092);
VESK_FIELD(VESKMemSpaceInfo_t, canonicalMemoryNumber, 2096);

// The two ids are 16 bits wide, at 2048 and 2050, and startAddr then aligns up from 2052 to 2056.
// supportedMultiplesOfMAU takes 2208 - 2080 = 128 bytes.
VESK_RECORD(VESKMemBlockInfo_t, 2216);
VESK_FIELD(VESKMemBlockInfo_t, name, 0);
VESK_FIELD(VESKMemBlockInfo_t, description, 1024);
VESK_FIELD(VESKMemBlockInfo_t, id, 2048);
VESK_FIELD(VESKMemBlockInfo_t, parentID, 2050);
VESK_FIELD(VESKMemBlockInfo_t, startAddr, 2056);
VESK_FIELD(VESKMemBlockInfo_t, endAddr, 2064);
VESK_FIELD(VESKMemBlockInfo_t, cyclesToAccess, 2072);
VESK_FIELD(VESKMemBlockInfo_t, readWrite, 2076);
VESK_FIELD(VESKMemBlockInfo_t, supportedMultiplesOfMAU, 2080);
VESK_FIELD(VESKMemBlockInfo_t, endianness, 2208);
VESK_FIELD(VESKMemBlockInfo_t, invariance, 2209);

// bitwidth starts at 24 and the size is rounded up to 32, so that the 64-bit comparisonValue stays
// aligned in an array of these.
VESK_RECORD(VESKBptCondition_t, 32);
VESK_FIELD(VESKBptCondition_t, conditionOperator, 0);
VESK_FIELD(VESKBptCondition_t, comparisonValue, 8);
VESK_FIELD(VESKBptCondition_t, threadID, 16);
VESK_FIELD(VESKBptCondition_t, ignoreCount, 20);
VESK_FIELD(VESKBptCondition_t, bitwidth, 24);

// address takes the 24 bytes of VESKAddrComplete_t and formalCondition the 32 of
// VESKBptCondition_t, from 1064 to 1096. conditions is a 1024-byte text from 36 to 1060.
VESK_RECORD(VESKBptRequest_t, 1120);
VESK_FIELD(VESKBptRequest_t, address, 0);
VESK_FIELD(VESKBptRequest_t, sizeOfAddressRange, 24);
VESK_FIELD(VESKBptRequest_t, enabled, 32);
VESK_FIELD(VESKBptRequest_t, conditions, 36);
VESK_FIELD(VESKBptRequest_t, useFormalCondition, 1060);
VESK_FIELD(VESKBptRequest_t, formalCondition, 1064);
VESK_FIELD(VESKBptRequest_t, type, 1096);
VESK_FIELD(VESKBptRequest_t, regNumber, 1100);
VESK_FIELD(VESKBptRequest_t, temporary, 1104);
VESK_FIELD(VESKBptRequest_t, triggerType, 1108);
VESK_FIELD(VESKBptRequest_t, continueExecution, 1112);

// bptInfo starts at 8 and adds the 1120 bytes of VESKBptRequest_t, so a change of that record's
// size fails here too.
VESK_RECORD(VESKBptDescription_t, 1128);
VESK_FIELD(VESKBptDescription_t, bptNumber, 0);
VESK_FIELD(VESKBptDescription_t, bptInfo, 8);

VESK_RECORD(VESKExecMode_t, 1028);
VESK_FIELD(VESKExecMode_t, number, 0);
VESK_FIELD(VESKExecMode_t, name, 4);

VESK_RECORD(VESKResetLevel_t, 1028);
VESK_FIELD(VESKResetLevel_t, number, 0);
VESK_FIELD(VESKResetLevel_t, name, 4);

// The name ends at 1028, and vector aligns up to 1032. It has 16 bytes, the size of VESKAddr_t.
VESK_RECORD(VESKException_t, 1048);
VESK_FIELD(VESKException_t, number, 0);
VESK_FIELD(VESKException_t, name, 4);
VESK_FIELD(VESKException_t, vector, 1032);

// Three 4-byte fields and one 1024-byte name give 1036. That is no multiple of 8, so a 64-bit
// member would change the size through alignment as well.
VESK_RECORD(VESKPipeStage_t, 1036);
VESK_FIELD(VESKPipeStage_t, id, 0);
VESK_FIELD(VESKPipeStage_t, name, 4);
VESK_FIELD(VESKPipeStage_t, stageFlags, 1028);
VESK_FIELD(VESKPipeStage_t, contentInfoRegisterId, 1032);

VESK_RECORD(VESKPipeStageField_t, 8);
VESK_FIELD(VESKPipeStageField_t, pipeStageId, 0);
VESK_FIELD(VESKPipeStageField_t, registerId, 4);

// Four 16-bit steps, 0, 2, 4 and 6, fill the record; widening any of the first three moves the
// fields after it.
VESK_RECORD(VESKCacheInfo_t, 8);
VESK_FIELD(VESKCacheInfo_t, cacheLineSize, 0);
VESK_FIELD(VESKCacheInfo_t, cacheTagBits, 2);
VESK_FIELD(VESKCacheInfo_t, associativity, 4);
VESK_FIELD(VESKCacheInfo_t, writeThrough, 6);

// 4 + 1024 + 1024 = 2052, with no padding.
VESK_RECORD(VESKSimulationInfo_t, 2052);
VESK_FIELD(VESKSimulationInfo_t, id, 0);
VESK_FIELD(VESKSimulationInfo_t, name, 4);
VESK_FIELD(VESKSimulationInfo_t, description, 1028);

#undef VESK_FIELD
#undef VESK_RECORD

}  // namespace
}  // namespace vadedi
