// The wire layout of every record, field by field in wire order.

#include <cstddef>

#include "DebugServer/VSKCodec.h"
#include "DebugServer/VSKRecordLayout.h"

namespace vadedi {

namespace {

using wire::Coding;
using wire::Field;
using wire::Layout;
using wire::When;

#define AT(R, f) static_cast<uint32_t>(offsetof(R, f)), static_cast<uint32_t>(sizeof(R::f))
#define INT(R, f, when) Field{Coding::Int, AT(R, f), static_cast<uint32_t>(sizeof(R::f)), When::when}
#define INT_AS(R, f, bytes, when) Field{Coding::Int, AT(R, f), bytes, When::when}
#define BOOL(R, f, when) Field{Coding::Bool, AT(R, f), 1, When::when}
#define LONG(R, f, when) Field{Coding::Long, AT(R, f), 0, When::when}
#define TEXT(coding, R, f, limit, when) Field{Coding::coding, AT(R, f), 0, When::when, limit}
#define RAW(R, f, bytes, when) Field{Coding::Raw, AT(R, f), bytes, When::when}
#define NESTED(R, f, layout, when) Field{Coding::Nested, AT(R, f), 0, When::when, 0, &layout}
#define TAG(R, f) offsetof(R, f)
// Limit 0: the codec's string limit.
constexpr uint32_t L = 0;

// The layout of each record type, for the record coders below.
template <typename R>
const Layout& layoutOf();
// Defines `name`, the layout of `R`, from `fields`, and makes it layoutOf<R>().
#define RECORD_LAYOUT(R, name, when, fields)                                        \
    const Layout name{When::when, fields, fields + sizeof fields / sizeof fields[0]}; \
    template <>                                                                     \
    const Layout& layoutOf<R>()                                                     \
    {                                                                               \
        return name;                                                                \
    }

using Addr = VESKAddr_t;
const Field addrFields[] = {
    INT(Addr, spaceId, Always),
    LONG(Addr, addr, Always),
};
RECORD_LAYOUT(Addr, addrLayout, Always, addrFields)

using AddrComplete = VESKAddrComplete_t;
const Field addrCompleteFields[] = {
    INT(AddrComplete, overlay, Always),
    NESTED(AddrComplete, location, addrLayout, Always),
};
RECORD_LAYOUT(AddrComplete, addrCompleteLayout, Always, addrCompleteFields)

using RegDetails = VESKRegDetails_t;
const Field regDetailsFields[] = {
    INT(RegDetails, type, Always),
    INT(RegDetails, count, Always).onlyWhenTag(TAG(RegDetails, type), VESK_REGTYPE_Compound),
};
RECORD_LAYOUT(RegDetails, regDetailsLayout, Always, regDetailsFields)

using RegSymbols = VESKRegSymbols_t;
const Field regSymbolsFields[] = {
    Field{Coding::TextList, 0, sizeof(RegSymbols), 0, When::Always},
};
RECORD_LAYOUT(RegSymbols, regSymbolsLayout, Above2, regSymbolsFields)

using CacheInfo = VESKCacheInfo_t;
const Field cacheInfoFields[] = {
    INT(CacheInfo, cacheLineSize, Always),
    INT(CacheInfo, cacheTagBits, Always),
    INT(CacheInfo, associativity, Always),
    BOOL(CacheInfo, writeThrough, Always),
};
RECORD_LAYOUT(CacheInfo, cacheInfoLayout, Above2, cacheInfoFields)

using PipeStageField = VESKPipeStageField_t;
const Field pipeStageFieldFields[] = {
    INT(PipeStageField, pipeStageId, Always),
    INT(PipeStageField, registerId, Always),
};
RECORD_LAYOUT(PipeStageField, pipeStageFieldLayout, From6, pipeStageFieldFields)

using ProfileResults = VESKProfileResults_t;
const Field profileResultsFields[] = {
    INT(ProfileResults, value, Always),
    INT(ProfileResults, count, Always),
};
RECORD_LAYOUT(ProfileResults, profileResultsLayout, Always, profileResultsFields)

using TraceBlock = VESKTraceBlock_t;
const Field traceBlockFields[] = {
    INT(TraceBlock, type, Always),
    INT(TraceBlock, address.spaceId, Always).onlyWhenTag(TAG(TraceBlock, type), 0),
    LONG(TraceBlock, address.addr, Always).onlyWhenTag(TAG(TraceBlock, type), 0),
    INT(TraceBlock, marker.value, Always).onlyWhenTag(TAG(TraceBlock, type), 1),
};
RECORD_LAYOUT(TraceBlock, traceBlockLayout, Always, traceBlockFields)

using ProfileRegion = VESKProfileRegion_t;
const Field profileRegionFields[] = {
    INT(ProfileRegion, regionId, Always),
    INT(ProfileRegion, spaceId, Always),
    INT(ProfileRegion, flags, Always),
    LONG(ProfileRegion, startAddr, Always),
    LONG(ProfileRegion, endAddr, Always),
};
RECORD_LAYOUT(ProfileRegion, profileRegionLayout, Always, profileRegionFields)

using RegProfileResults = VESKRegProfileResults_t;
const Field regProfileResultsFields[] = {
    INT(RegProfileResults, regNumber, Always),
    LONG(RegProfileResults, reads, Always),
    LONG(RegProfileResults, writes, Always),
};
RECORD_LAYOUT(RegProfileResults, regProfileResultsLayout, From6, regProfileResultsFields)

using MemProfileResults = VESKMemProfileResults_t;
const Field memProfileResultsFields[] = {
    RAW(MemProfileResults, address, 8, Always),
    LONG(MemProfileResults, reads, Always),
    LONG(MemProfileResults, writes, Always),
};
RECORD_LAYOUT(MemProfileResults, memProfileResultsLayout, From6, memProfileResultsFields)

using BptCondition = VESKBptCondition_t;
const Field bptConditionFields[] = {
    INT(BptCondition, conditionOperator, Always),
    LONG(BptCondition, comparisonValue, Always),
    INT(BptCondition, threadID, Always),
    INT(BptCondition, ignoreCount, Always),
    INT(BptCondition, bitwidth, From7),
};
RECORD_LAYOUT(BptCondition, bptConditionLayout, From6, bptConditionFields)

// A text whose decoder reads at most its limit's bytes goes out cut to fit them with its
// terminator: longer, the rest would be read as the fields after it.
using ExecMode = VESKExecMode_t;
const Field execModeFields[] = {
    INT(ExecMode, number, Always),
    TEXT(LimitedText, ExecMode, name, L, Always).encodeOnly(),
    TEXT(BoundedText, ExecMode, name, L, Always).decodeOnly(),
};
RECORD_LAYOUT(ExecMode, execModeLayout, Always, execModeFields)

using ResetLevel = VESKResetLevel_t;
const Field resetLevelFields[] = {
    INT(ResetLevel, number, Always),
    TEXT(LimitedText, ResetLevel, name, L, Always),
};
RECORD_LAYOUT(ResetLevel, resetLevelLayout, Always, resetLevelFields)

using Exception = VESKException_t;
const Field exceptionFields[] = {
    INT(Exception, number, Always),
    TEXT(LimitedText, Exception, name, L, Always),
    NESTED(Exception, vector, addrLayout, Always),
};
RECORD_LAYOUT(Exception, exceptionLayout, Always, exceptionFields)

using PipeStage = VESKPipeStage_t;
const Field pipeStageFields[] = {
    INT(PipeStage, id, From6),
    TEXT(LimitedText, PipeStage, name, L, Below6).encodeOnly(),
    TEXT(BoundedText, PipeStage, name, L, Below6).decodeOnly(),
    TEXT(LimitedText, PipeStage, name, L, From6),
    INT(PipeStage, stageFlags, Always),
    INT(PipeStage, contentInfoRegisterId, From6),
};
RECORD_LAYOUT(PipeStage, pipeStageLayout, Always, pipeStageFields)

using RegGroup = VESKRegGroup_t;
const Field regGroupFields[] = {
    INT(RegGroup, groupID, Always),
    TEXT(LimitedText, RegGroup, description, 1024, Always),
    INT(RegGroup, numRegsInGroup, Always),
    TEXT(OpenText, RegGroup, name, L, Above2),
    BOOL(RegGroup, isPseudoGroup, Above2),
};
RECORD_LAYOUT(RegGroup, regGroupLayout, Always, regGroupFields)

using SemiHostingInputChannel = VESKSemiHostingInputChannel_t;
const Field semiHostingInputChannelFields[] = {
    INT(SemiHostingInputChannel, channelId, Always),
    TEXT(LimitedText, SemiHostingInputChannel, name, L, Always),
    INT(SemiHostingInputChannel, type, Always),
};
RECORD_LAYOUT(SemiHostingInputChannel, semiHostingInputChannelLayout, From6, semiHostingInputChannelFields)

using ConsoleChannel = VESKConsoleChannel_t;
const Field consoleChannelFields[] = {
    INT(ConsoleChannel, channelId, Always),
    TEXT(LimitedText, ConsoleChannel, name, L, Always),
    BOOL(ConsoleChannel, isInput, Always),
    BOOL(ConsoleChannel, isOutput, Always),
};
RECORD_LAYOUT(ConsoleChannel, consoleChannelLayout, From6, consoleChannelFields)

using SimulationInfo = VESKSimulationInfo_t;
const Field simulationInfoFields[] = {
    INT(SimulationInfo, id, Always),
    TEXT(LimitedText, SimulationInfo, name, L, Always),
    TEXT(LimitedText, SimulationInfo, description, 1024, Always),
};
RECORD_LAYOUT(SimulationInfo, simulationInfoLayout, From7, simulationInfoFields)

using InstructionProfileResults = VESKInstructionProfileResults_t;
const Field instructionProfileResultsFields[] = {
    INT(InstructionProfileResults, instructionId, Always),
    TEXT(LimitedText, InstructionProfileResults, name, 1024, Always),
    TEXT(LimitedText, InstructionProfileResults, description, 1024, Always),
    LONG(InstructionProfileResults, count, Always),
};
RECORD_LAYOUT(InstructionProfileResults, instructionProfileResultsLayout, From6, instructionProfileResultsFields)

using TargetFeatures = VESKTargetFeatures_t;
constexpr uint32_t kOldFeaturesFiller = 32;
const Field targetFeaturesFields[] = {
    TEXT(LimitedText, TargetFeatures, targetName, L, Below6).encodeOnly(),
    TEXT(BoundedText, TargetFeatures, targetName, L, Below6).decodeOnly(),
    TEXT(LimitedText, TargetFeatures, targetName, L, From6),
    TEXT(LimitedText, TargetFeatures, targetVersion, L, Below6).encodeOnly(),
    TEXT(BoundedText, TargetFeatures, targetVersion, L, Below6).decodeOnly(),
    TEXT(LimitedText, TargetFeatures, targetVersion, L, From6),
    INT(TargetFeatures, nrBreakpointsAvailable, Always),
    INT(TargetFeatures, fOverlaySupportAvailable, Always),
    INT(TargetFeatures, fProfilingAvailable, Always),
    Field{Coding::Filler, 0, 0, kOldFeaturesFiller, When::Is2or3},
    INT(TargetFeatures, nrResetLevels, Always),
    INT(TargetFeatures, nrExecModes, Always),
    INT(TargetFeatures, nrExceptions, Always),
    INT(TargetFeatures, nrMemSpaces, Always),
    INT(TargetFeatures, nrRegisterGroups, Always),
    INT(TargetFeatures, nrPipeStages, Always),
    INT(TargetFeatures, nPCRegNum, Always),
    INT(TargetFeatures, handledBreakpoints, From6),
    INT(TargetFeatures, nrOfHWThreads, From6),
    BOOL(TargetFeatures, nExtendedTargetFeaturesRegNumValid, From7),
    INT(TargetFeatures, nExtendedTargetFeaturesRegNum, From7),
    TEXT(LimitedText, TargetFeatures, canonicalRegisterDescription, 1024, From7),
    TEXT(LimitedText, TargetFeatures, canonicalMemoryDescription, 1024, From7),
    INT(TargetFeatures, canCompleteMultipleInstructionsPerCycle, From7),
};
RECORD_LAYOUT(TargetFeatures, targetFeaturesLayout, Always, targetFeaturesFields)

using TargetInfo = VESKTargetInfo_t;
const Field targetInfoFields[] = {
    INT(TargetInfo, id, Always),
    TEXT(LimitedText, TargetInfo, targetName, L, Always),
    TEXT(LimitedText, TargetInfo, instanceName, L, Always),
    TEXT(LimitedText, TargetInfo, version, 1024, Always),
    TEXT(LimitedText, TargetInfo, description, 1024, Always),
    TEXT(LimitedText, TargetInfo, componentType, L, Always),
    INT(TargetInfo, numberOfParameters, Always),
    BOOL(TargetInfo, executesSoftware, Always),
    INT(TargetInfo, isHardwareModel, Always),
    TEXT(LimitedText, TargetInfo, systemName, L, Always),
    INT(TargetInfo, systemID, Always),
    TEXT(LimitedText, TargetInfo, systemDescription, 1024, Always),
    BOOL(TargetInfo, canRunInBackground, From7),
};
RECORD_LAYOUT(TargetInfo, targetInfoLayout, Always, targetInfoFields)

using MemSpaceInfo = VESKMemSpaceInfo_t;
const Field memSpaceInfoFields[] = {
    TEXT(LimitedText, MemSpaceInfo, memSpaceName, L, Always).encodeOnly(),
    TEXT(BoundedText, MemSpaceInfo, memSpaceName, L, Always).decodeOnly(),
    TEXT(LimitedText, MemSpaceInfo, description, 1024, Always).encodeOnly(),
    TEXT(BoundedText, MemSpaceInfo, description, 1024, Always).decodeOnly(),
    INT(MemSpaceInfo, memSpaceId, Always),
    INT(MemSpaceInfo, bitsPerMau, Always),
    LONG(MemSpaceInfo, maxAddress, Always),
    INT(MemSpaceInfo, nrMemBlocks, Always),
    INT(MemSpaceInfo, isProgramMemory, Always),
    INT(MemSpaceInfo, minAddress, Above2),
    INT(MemSpaceInfo, isVirtualMemory, Above2),
    INT_AS(MemSpaceInfo, isCache, 1, Above2UpTo3),
    INT(MemSpaceInfo, isCache, Above3),
    INT(MemSpaceInfo, endianness, From6),
    INT(MemSpaceInfo, invariance, From6),
    INT(MemSpaceInfo, dwarfMemSpaceId, From7),
    INT(MemSpaceInfo, canonicalMemoryNumber, From7),
};
RECORD_LAYOUT(MemSpaceInfo, memSpaceInfoLayout, Always, memSpaceInfoFields)

using MemBlockInfo = VESKMemBlockInfo_t;
const Field memBlockInfoFields[] = {
    TEXT(LimitedText, MemBlockInfo, name, L, Always),
    TEXT(LimitedText, MemBlockInfo, description, 1024, Always),
    INT(MemBlockInfo, id, Always),
    INT(MemBlockInfo, parentID, Always),
    LONG(MemBlockInfo, startAddr, Always),
    LONG(MemBlockInfo, endAddr, Always),
    INT(MemBlockInfo, cyclesToAccess, Always),
    INT(MemBlockInfo, readWrite, Always),
    RAW(MemBlockInfo, supportedMultiplesOfMAU, sizeof(MemBlockInfo::supportedMultiplesOfMAU), From6),
    INT(MemBlockInfo, endianness, From6),
    INT(MemBlockInfo, invariance, From6),
};
RECORD_LAYOUT(MemBlockInfo, memBlockInfoLayout, Always, memBlockInfoFields)

using RegInfo = VESKRegInfo_t;
const Field regInfoFields[] = {
    TEXT(LimitedText, RegInfo, name, L, Always),
    TEXT(LimitedText, RegInfo, description, 1024, Always),
    INT(RegInfo, regNumber, Always),
    INT(RegInfo, bitsWide, Always),
    INT(RegInfo, hasSideEffects, Always),
    NESTED(RegInfo, details, regDetailsLayout, Always),
    INT(RegInfo, display, Above2),
    NESTED(RegInfo, symbols, regSymbolsLayout, Above2).onlyWhenTag(TAG(RegInfo, display), VESK_REGTYPE_SYMBOL),
    TEXT(WholeText, RegInfo, fpFormat, 0, Above2).encodeOnly().onlyWhenTag(TAG(RegInfo, display), VESK_REGTYPE_FLOAT),
    TEXT(LimitedText, RegInfo, fpFormat, L, From6).decodeOnly().onlyWhenTag(TAG(RegInfo, display), VESK_REGTYPE_FLOAT),
    INT(RegInfo, lsbOffset, From6),
    INT(RegInfo, dwarfIndex, From6),
    BOOL(RegInfo, isProfiled, From6),
    BOOL(RegInfo, isPipeStageField, From6),
    INT(RegInfo, threadID, From6),
    INT(RegInfo, attribute, From6),
    INT(RegInfo, canonicalRegisterNumber, From7),
};
RECORD_LAYOUT(RegInfo, regInfoLayout, Always, regInfoFields)

using Reg = VESKReg_t;
const Field regFields[] = {
    INT(Reg, regNumber, Always),
    RAW(Reg, bytes, sizeof(Reg::bytes), Always),
    INT(Reg, offset128, From6),
    BOOL(Reg, isUndefined, Above2),
    INT(Reg, attribute, From6),
};
RECORD_LAYOUT(Reg, regLayout, Always, regFields)

using ParameterInfo = VESKParameterInfo_t;
const Field parameterInfoFields[] = {
    INT(ParameterInfo, id, Always),
    TEXT(LimitedText, ParameterInfo, name, L, Always),
    INT(ParameterInfo, dataType, Always),
    TEXT(LimitedText, ParameterInfo, description, 1024, Always),
    INT(ParameterInfo, isRunTime, Always),
    LONG(ParameterInfo, minValue, Always),
    LONG(ParameterInfo, maxValue, Always),
    LONG(ParameterInfo, defaultValue, Always),
    TEXT(LimitedText, ParameterInfo, defaultString, 1024, Always),
};
RECORD_LAYOUT(ParameterInfo, parameterInfoLayout, From6, parameterInfoFields)

using ParameterValue = VESKParameterValue_t;
const Field parameterValueFields[] = {
    INT(ParameterValue, parameterID, Always),
    INT(ParameterValue, dataType, Always),
    LONG(ParameterValue, intValue, Always),
    TEXT(LimitedText, ParameterValue, stringValue, 1024, Always),
};
RECORD_LAYOUT(ParameterValue, parameterValueLayout, From6, parameterValueFields)

using FactoryErrorMessage = VESKFactoryErrorMessage_t;
const Field factoryErrorMessageFields[] = {
    INT(FactoryErrorMessage, errorCode, Always),
    INT(FactoryErrorMessage, erroneousParameterId, Always),
    TEXT(LimitedText, FactoryErrorMessage, message, VESK_FACTORY_MESSAGE_SIZE, Always),
    INT(FactoryErrorMessage, severity, Always),
};
RECORD_LAYOUT(FactoryErrorMessage, factoryErrorMessageLayout, From6, factoryErrorMessageFields)

using BptRequest = VESKBptRequest_t;
constexpr uint32_t kOldConditionsBytes = 256;
const Field bptRequestFields[] = {
    NESTED(BptRequest, address, addrCompleteLayout, Always),
    LONG(BptRequest, sizeOfAddressRange, From6),
    INT(BptRequest, enabled, Always),
    Field{Coding::RawText, AT(BptRequest, conditions), kOldConditionsBytes, When::Below6},
    Field{Coding::RawText, AT(BptRequest, conditions), sizeof(BptRequest::conditions), When::From6},
    BOOL(BptRequest, useFormalCondition, From6),
    NESTED(BptRequest, formalCondition, bptConditionLayout, From6),
    INT(BptRequest, type, Above2),
    INT(BptRequest, regNumber, Above2),
    INT(BptRequest, temporary, Above2),
    INT(BptRequest, triggerType, From6),
    INT(BptRequest, continueExecution, From6),
};
RECORD_LAYOUT(BptRequest, bptRequestLayout, Always, bptRequestFields)

using BptDescription = VESKBptDescription_t;
const Field bptDescriptionFields[] = {
    INT(BptDescription, bptNumber, Always),
    NESTED(BptDescription, bptInfo, bptRequestLayout, Always),
};
RECORD_LAYOUT(BptDescription, bptDescriptionLayout, Always, bptDescriptionFields)


}  // namespace

#define VESK_DEFINE_RECORD_CODERS(type)                                                     \
    char* VESKCodec::encode(char* pos, const type& record) const                            \
    {                                                                                       \
        return wire::encodeRecord(*this, pos, &record, layoutOf<type>());                   \
    }                                                                                       \
    const char* VESKCodec::decode(const char* pos, const char* end, type* record) const     \
    {                                                                                       \
        return wire::decodeRecord(*this, pos, end, record, layoutOf<type>());               \
    }
VESK_WIRE_RECORDS(VESK_DEFINE_RECORD_CODERS)
#undef VESK_DEFINE_RECORD_CODERS

void VESKCodec::releaseSymbols(VESKRegSymbols_t& symbols)
{
    if (symbols.Symbols)
        for (uint32_t i = 0; i < symbols.numSymbols; ++i)
            delete[] symbols.Symbols[i];
    delete[] symbols.Symbols;
    symbols = VESKRegSymbols_t{0, nullptr};
}

}  // namespace vadedi
