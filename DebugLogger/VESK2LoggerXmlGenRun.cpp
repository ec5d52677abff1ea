#include "DebugLogger/VESK2LoggerXmlGenRun.h"
#include "Framework/Base/Streams/StandardMessages.h"

#include <cinttypes>
#include <ostream>

namespace VESK2Logger {

namespace {

// The name a map holds for `id`, or empty; the map is only read.
std::string MappedName(const std::map<uint32_t, std::string>* names, uint32_t id)
{
    if (!names)
        return std::string();
    const auto found = names->find(id);
    return found == names->end() ? std::string() : found->second;
}

}  // namespace

VESKLoggerXmlGenRunBase::VESKLoggerXmlGenRunBase(const char* logName, const char* version)
    : VESKLoggerXmlGenBase(logName, version)
{
}

void VESKLoggerXmlGenRunBase::WriteDetailedIdent(const std::string& name)
{
    WriteDetailedIdent(name, 0);
}

void VESKLoggerXmlGenRunBase::WriteDetailedIdent(const std::string& name, uint64_t disassemblerAddress)
{
    WriteTabs(true);
    ++depth_;
    Put("<" + FilterName(name) + Attribute("call_num", std::to_string(callNo_)) + "\n");
    WriteTimestamp("call_time", false);
    Put("\n");
    WriteTabs(false);
    Put(Attribute("threadId", ThreadId()));
    if (disassemblerAddress != 0)
        Put(Attribute("disassembler_address", HexText(disassemblerAddress, 16)));
    Put(">\n");
}

uint32_t VESKLoggerXmlGenRunBase::EnterVeskCall(const std::string& name)
{
    WriteCloseInterruptedFunction(name);
    IncCallNo();
    WriteDetailedIdent(name);
    return callNo_;
}

void VESKLoggerXmlGenRunBase::WriteEndianness(const std::string& name, uint8_t endianness)
{
    static const char* const names[] = {"mono", "LE", "BE"};
    if (endianness < 3) {
        WriteString(name, names[endianness]);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", endianness);
    WriteString(name, text);
}

void VESKLoggerXmlGenRunBase::WriteFactoryErrorMessage(const std::string& name,
                                                       const vadedi::VESKFactoryErrorMessage_t& message)
{
    WriteIdent(name, true, true);
    WriteFactoryErrorCode("errorCode", message.errorCode);
    WriteDecimal("erroneousParameterId", message.erroneousParameterId);
    WriteString("message", FieldText(message.message));
    WriteFactorySeverityCode("severity", message.severity);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteBptCondition(const std::string& name, const vadedi::VESKBptCondition_t& condition)
{
    WriteIdent(name, true, true);
    WriteBptConditionOperator("conditionOperator", condition.conditionOperator);
    WriteDecimal("comparisonValue", condition.comparisonValue);
    WriteDecimal("threadID", condition.threadID);
    WriteDecimal("ignoreCount", condition.ignoreCount);
    WriteDecimal("bitwidth", condition.bitwidth);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteBptRequest(const std::string& name, const vadedi::VESKBptRequest_t* request)
{
    if (!request) {
        WriteNULLPointer(name);
        return;
    }
    WriteIdent(name, true, true);
    WriteAddrComplete("address", request->address);
    WriteDecimal("sizeOfAddressRange", request->sizeOfAddressRange);
    WriteDecimal("enabled", request->enabled);
    WriteString("conditions", FieldText(request->conditions));
    WriteBool("useFormalCondition", request->useFormalCondition);
    WriteBptCondition("formalCondition", request->formalCondition);
    WriteBptType("type", request->type);
    WriteDecimal("regNumber", request->regNumber);
    WriteDecimal("temporary", request->temporary);
    WriteTriggerType("triggerType", request->triggerType);
    WriteBool("continueExecution", request->continueExecution != 0);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteBptDescription(const std::string& name,
                                                  const vadedi::VESKBptDescription_t& description)
{
    WriteIdent(name, true, true);
    WriteDecimal("bptNumber", description.bptNumber);
    WriteBptRequest("bptInfo", &description.bptInfo);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteExecMode(const std::string& name, const vadedi::VESKExecMode_t& mode)
{
    WriteIdent(name, true, true);
    WriteExecMode("number", mode.number);
    WriteString("name", FieldText(mode.name));
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteResetLevel(const std::string& name, const vadedi::VESKResetLevel_t& level)
{
    WriteIdent(name, true, true);
    WriteDecimal("number", level.number);
    WriteString("name", FieldText(level.name));
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteException(const std::string& name, const vadedi::VESKException_t& exception)
{
    WriteIdent(name, true, true);
    WriteDecimal("number", exception.number);
    WriteString("name", FieldText(exception.name));
    WriteAddr("vector", exception.vector);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WritePipeStage(const std::string& name, const vadedi::VESKPipeStage_t& stage)
{
    WriteIdent(name, true, true);
    WriteDecimal("id", stage.id);
    WriteString("name", FieldText(stage.name));
    WriteDecimal("contentInfoRegisterId", stage.contentInfoRegisterId);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WritePipeStageField(const std::string& name, const vadedi::VESKPipeStageField_t& field)
{
    WriteIdent(name, true, true);
    WriteDecimal("pipeStageId", field.pipeStageId);
    WriteDecimal("registerId", field.registerId);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteRegDetail(const std::string& name, const vadedi::VESKRegDetails_t& details)
{
    WriteIdent(name, true, true);
    WriteRegType("type", details.type);
    WriteDecimal("count", details.count);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteRegSymbol(const std::string& name, const vadedi::VESKRegSymbols_t& symbols)
{
    WriteIdent(name, true, true);
    WriteDecimal("numSymbols", symbols.numSymbols);
    if (!symbols.Symbols)
        WriteNULLPointer("Symbols");
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteReg(const std::string& name, const vadedi::VESKReg_t& reg)
{
    const std::string mapped = MappedName(registerNames_, reg.regNumber);
    const std::string& element = mapped.empty() ? name : mapped;
    WriteIdent(element, true, true);
    WriteDecimal("regNumber", reg.regNumber);
    WriteByte("bytes", reg.bytes);
    WriteDecimal("offset128", reg.offset128);
    WriteBool("isUndefined", reg.isUndefined);
    WriteRegAccessAttribute("attribute", reg.attribute);
    WriteIdent(element, false, true);
}

void VESKLoggerXmlGenRunBase::WriteAddr(const std::string& name, const vadedi::VESKAddr_t& address)
{
    const std::string spaceName = MappedName(memSpaceNames_, address.spaceId);
    WriteIdent(name, true, true);
    WriteDecimal("spaceId", address.spaceId);
    WriteString("spaceName", spaceName.empty() ? "unknown memSpaceInfo" : spaceName);
    WriteHex("addr", address.addr, 16);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteAddrComplete(const std::string& name, const vadedi::VESKAddrComplete_t& address)
{
    WriteIdent(name, true, true);
    WriteDecimal("overlay", address.overlay);
    WriteAddr("location", address.location);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteCacheInfo(const std::string& name, const vadedi::VESKCacheInfo_t* info)
{
    if (!info) {
        WriteNULLPointer(name);
        return;
    }
    WriteIdent(name, true, true);
    WriteDecimal("cacheLineSize", info->cacheLineSize);
    WriteDecimal("cacheTagBits", info->cacheTagBits);
    WriteDecimal("associativity", info->associativity);
    WriteBool("writeThrough", info->writeThrough);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteTargetFeatures(const std::string& name,
                                                  const vadedi::VESKTargetFeatures_t* features)
{
    if (!features) {
        WriteNULLPointer(name);
        return;
    }
    const vadedi::VESKTargetFeatures_t& f = *features;
    WriteIdent(name, true, true);
    WriteString("targetName", FieldText(f.targetName));
    WriteString("targetVersion", FieldText(f.targetVersion));
    WriteDecimal("nrBreakpointsAvailable", f.nrBreakpointsAvailable);
    WriteDecimal("fOverlaySupportAvailable", f.fOverlaySupportAvailable);
    WriteDecimal("fProfilingAvailable", f.fProfilingAvailable);
    WriteDecimal("nrResetLevels", f.nrResetLevels);
    WriteDecimal("nrExecModes", f.nrExecModes);
    WriteDecimal("nrExceptions", f.nrExceptions);
    WriteDecimal("nrMemSpaces", f.nrMemSpaces);
    WriteDecimal("nrRegisterGroups", f.nrRegisterGroups);
    WriteDecimal("nrPipeStages", f.nrPipeStages);
    WriteDecimal("nPCRegNum", f.nPCRegNum);
    WriteHandledBreakpoints("handledBreakpoints", f.handledBreakpoints);
    WriteDecimal("nrOfHWThreads", f.nrOfHWThreads);
    WriteBool("nExtendedTargetFeaturesRegNumValid", f.nExtendedTargetFeaturesRegNumValid);
    WriteDecimal("nExtendedTargetFeaturesRegNum", f.nExtendedTargetFeaturesRegNum);
    WriteString("canonicalRegisterDescription", FieldText(f.canonicalRegisterDescription));
    WriteString("canonicalMemoryDescription", FieldText(f.canonicalMemoryDescription));
    WriteDecimal("canCompleteMultipleInstructionsPerCycle", f.canCompleteMultipleInstructionsPerCycle);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteRegGroup(const vadedi::VESKRegGroup_t& group)
{
    const std::string name = FieldText(group.name);
    WriteIdent(name, true, true);
    WriteDecimal("groupID", group.groupID);
    WriteString("description", FieldText(group.description));
    WriteDecimal("numRegsInGroup", group.numRegsInGroup);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteRegInfo(const vadedi::VESKRegInfo_t& info)
{
    const std::string name = FieldText(info.name);
    WriteIdent(name, true, true);
    WriteString("description", FieldText(info.description));
    WriteDecimal("regNumber", info.regNumber);
    WriteDecimal("bitsWide", info.bitsWide);
    WriteDecimal("hasSideEffects", static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(info.hasSideEffects))));
    WriteRegDetail("details", info.details);
    WriteRegDisplay("display", info.display);
    if (info.display == vadedi::VESK_REGTYPE_SYMBOL)
        WriteRegSymbol("symbols", info.symbols);
    else
        WriteString("symbols", "Register is not of type VESK_REGTYPE_SYMBOL");
    WriteString("fpFormat", FieldText(info.fpFormat));
    WriteDecimal("lsbOffset", info.lsbOffset);
    WriteDecimal("dwarfIndex", static_cast<uint32_t>(info.dwarfIndex));
    WriteBool("isProfiled", info.isProfiled);
    WriteBool("isPipeStageField", info.isPipeStageField);
    WriteDecimal("threadID", info.threadID);
    WriteRegAccessAttribute("attribute", info.attribute);
    WriteDecimal("canonicalRegisterNumber", info.canonicalRegisterNumber);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteMemSpaceInfo(const vadedi::VESKMemSpaceInfo_t& space)
{
    const std::string name = FieldText(space.memSpaceName);
    WriteIdent(name, true, true);
    WriteString("description", FieldText(space.description));
    WriteDecimal("memSpaceId", space.memSpaceId);
    WriteDecimal("bitsPerMau", space.bitsPerMau);
    WriteHex("maxAddress", space.maxAddress, 16);
    WriteDecimal("nrMemBlocks", space.nrMemBlocks);
    WriteDecimal("isProgramMemory", space.isProgramMemory);
    WriteDecimal("minAddress", space.minAddress);
    WriteBool("isVirtualMemory", space.isVirtualMemory != 0);
    WriteBool("isCache", space.isCache != 0);
    WriteEndianness("endianness", space.endianness);
    WriteDecimal("invariance", space.invariance);
    WriteDecimal("dwarfMemSpaceId", space.dwarfMemSpaceId);
    WriteDecimal("canonicalMemoryNumber", space.canonicalMemoryNumber);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteMemBlockInfo(const vadedi::VESKMemBlockInfo_t& block)
{
    const std::string name = FieldText(block.name);
    WriteIdent(name, true, true);
    WriteString("description", FieldText(block.description));
    WriteDecimal("id", block.id);
    WriteDecimal("parentID", block.parentID);
    WriteHex("startAddr", block.startAddr, 16);
    WriteHex("endAddr", block.endAddr, 16);
    WriteDecimal("cyclesToAccess", block.cyclesToAccess);
    WriteMemReadWrite("readWrite", block.readWrite);
    WriteIdent("supportedMultiplesOfMAU", true, true);
    for (uint32_t multiple : block.supportedMultiplesOfMAU)
        WriteDecimal("value", multiple);
    WriteIdent("supportedMultiplesOfMAU", false, true);
    WriteEndianness("endianness", block.endianness);
    WriteDecimal("invariance", block.invariance);
    WriteIdent(name, false, true);
}

void VESKLoggerXmlGenRunBase::WriteExecModePtrVal(const std::string& name, const uint32_t* mode)
{
    mode ? WriteExecMode(name, *mode) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenRunBase::WriteExecModePtrVal(const std::string& name, const vadedi::VESKExecMode_t* mode)
{
    mode ? WriteExecMode(name, *mode) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenRunBase::WriteParameterInfoPtrVal(const std::string& name,
                                                       const vadedi::VESKParameterInfo_t* info)
{
    info ? WriteParameterInfo(name, *info) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenRunBase::WriteFactoryErrorMessagePtrVal(const std::string& name,
                                                             const vadedi::VESKFactoryErrorMessage_t* message)
{
    message ? WriteFactoryErrorMessage(name, *message) : WriteNULLPointer(name);
}

void VESKLoggerXmlGenRunBase::WriteParameterValueArray(const std::string& name,
                                                       const vadedi::VESKParameterValue_t* values, uint32_t count)
{
    WriteList(name, values, count, ListNames(VESKList::ParameterValue),
              [this](const std::string& item, const vadedi::VESKParameterValue_t& value) {
                  WriteParameterValue(item, value);
              });
}

void VESKLoggerXmlGenRunBase::WriteExecModeArray(const std::string& name, const vadedi::VESKExecMode_t* modes,
                                                 uint32_t count)
{
    WriteList(name, modes, count, ListNames(VESKList::ExecMode),
              [this](const std::string& item, const vadedi::VESKExecMode_t& mode) { WriteExecMode(item, mode); });
}

void VESKLoggerXmlGenRunBase::WriteResetLevelArray(const std::string& name, const vadedi::VESKResetLevel_t* levels,
                                                   uint32_t count)
{
    WriteList(name, levels, count, ListNames(VESKList::ResetLevel),
              [this](const std::string& item, const vadedi::VESKResetLevel_t& level) { WriteResetLevel(item, level); });
}

void VESKLoggerXmlGenRunBase::WritePipeStageArray(const std::string& name, const vadedi::VESKPipeStage_t* stages,
                                                  uint32_t count)
{
    WriteList(name, stages, count, ListNames(VESKList::PipeStage),
              [this](const std::string& item, const vadedi::VESKPipeStage_t& stage) { WritePipeStage(item, stage); });
}

void VESKLoggerXmlGenRunBase::WritePipeStageFieldArray(const std::string& name,
                                                       const vadedi::VESKPipeStageField_t* fields, uint32_t count)
{
    WriteList(name, fields, count, ListNames(VESKList::PipeStageField),
              [this](const std::string& item, const vadedi::VESKPipeStageField_t& field) {
                  WritePipeStageField(item, field);
              });
}

void VESKLoggerXmlGenRunBase::WriteRegGroupArray(const std::string& name, const vadedi::VESKRegGroup_t* groups,
                                                 uint32_t count)
{
    WriteList(name, groups, count, ListNames(VESKList::RegGroup),
              [this](const std::string&, const vadedi::VESKRegGroup_t& group) { WriteRegGroup(group); });
}

void VESKLoggerXmlGenRunBase::WriteRegInfoArray(const std::string& name, const vadedi::VESKRegInfo_t* infos,
                                                uint32_t count)
{
    WriteList(name, infos, count, ListNames(VESKList::RegInfo),
              [this](const std::string&, const vadedi::VESKRegInfo_t& info) { WriteRegInfo(info); });
}

void VESKLoggerXmlGenRunBase::WriteOverlayIdArray(const std::string& name, const uint32_t* overlays, uint32_t count)
{
    WriteList(name, overlays, count, ListNames(VESKList::OverlayId),
              [this](const std::string& item, uint32_t overlay) { WriteDecimal(item, overlay); });
}

void VESKLoggerXmlGenRunBase::WriteMemSpaceInfoArray(const std::string& name,
                                                     const vadedi::VESKMemSpaceInfo_t* spaces, uint32_t count)
{
    WriteList(name, spaces, count, ListNames(VESKList::MemSpaceInfo),
              [this](const std::string&, const vadedi::VESKMemSpaceInfo_t& space) { WriteMemSpaceInfo(space); });
}

void VESKLoggerXmlGenRunBase::WriteMemBlockInfoArray(const std::string& name,
                                                     const vadedi::VESKMemBlockInfo_t* blocks, uint32_t count)
{
    WriteList(name, blocks, count, ListNames(VESKList::MemBlockInfo),
              [this](const std::string&, const vadedi::VESKMemBlockInfo_t& block) { WriteMemBlockInfo(block); });
}

void VESKLoggerXmlGenRunBase::WriteRegArray(const std::string& name, const vadedi::VESKReg_t* regs, uint32_t count)
{
    WriteList(name, regs, count, ListNames(VESKList::Reg),
              [this](const std::string& item, const vadedi::VESKReg_t& reg) { WriteReg(item, reg); });
}

void VESKLoggerXmlGenRunBase::WriteBptDescriptionArray(const std::string& name,
                                                       const vadedi::VESKBptDescription_t* descriptions,
                                                       uint32_t count)
{
    WriteList(name, descriptions, count, ListNames(VESKList::BptDescription),
              [this](const std::string& item, const vadedi::VESKBptDescription_t& description) {
                  WriteBptDescription(item, description);
              });
}

void VESKLoggerXmlGenRunBase::WriteExceptionArray(const std::string& name, const vadedi::VESKException_t* exceptions,
                                                  uint32_t count)
{
    WriteList(name, exceptions, count, ListNames(VESKList::Exception),
              [this](const std::string& item, const vadedi::VESKException_t& exception) {
                  WriteException(item, exception);
              });
}

VESK2LoggerXmlGenRun::VESK2LoggerXmlGenRun(const char* logName) : VESKLoggerXmlGenRunBase(logName, "VESK 2.0") {}

void VESK2LoggerXmlGenRun::WriteTargetInfo(const std::string& name, const vadedi::VESKTargetInfo_t& info)
{
    WriteIdent(name, true, true);
    WriteTargetInfoFields(info);
    WriteBool("canRunInBackground", info.canRunInBackground);
    WriteIdent(name, false, true);
}

void VESK2LoggerXmlGenRun::WriteTargetInfoPtrVal(const std::string& name, const vadedi::VESKTargetInfo_t* info)
{
    info ? WriteTargetInfo(name, *info) : WriteNULLPointer(name);
}

void VESK2LoggerXmlGenRun::WriteRegFloatFormat(const std::string&, const vadedi::VESKRegFloatFormat_t&)
{
    fab::MessageStream(STDOUT_FILENO) << "WriteRegFloatFormat not implemented !!\n";
}

}  // namespace VESK2Logger
