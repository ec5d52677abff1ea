#pragma once

// The writer of a running target's call log and the renderings of the records that cross
// the debug interface. Register and memory-space names come from the call logger's maps,
// which it fills as register maps and memory spaces pass through it.

#include <map>

#include "DebugLogger/VESKLoggerXmlGenBase.h"

namespace VESK2Logger {

using RegisterNameMap = std::map<uint32_t, std::string>;
using MemSpaceNameMap = std::map<uint32_t, std::string>;
using CacheInfoMap = std::map<uint32_t, vadedi::VESKCacheInfo_t>;

class VESKLoggerXmlGenRunBase : public VESKLoggerXmlGenBase
{
public:
    VESKLoggerXmlGenRunBase(const char* logName, const char* version);

    void WriteDetailedIdent(const std::string& name) override;
    virtual void WriteDetailedIdent(const std::string& name, uint64_t disassemblerAddress);
    // Closes an interrupted call, numbers the new one and writes its head; returns its number.
    virtual uint32_t EnterVeskCall(const std::string& name);

    // The call logger's tables; each may stay unset.
    void SetRegisterNames(const RegisterNameMap* names) { registerNames_ = names; }
    void SetMemSpaceNames(const MemSpaceNameMap* names) { memSpaceNames_ = names; }
    void SetCacheInfos(const CacheInfoMap* infos) { cacheInfos_ = infos; }

    void WriteExecMode(const std::string& name, uint32_t mode) { WriteEnumeration(name, mode, kExecModes); }
    void WriteFactoryErrorCode(const std::string& name, uint32_t code)
    {
        WriteEnumeration(name, code, kFactoryErrorCodes);
    }
    void WriteFactorySeverityCode(const std::string& name, uint32_t code)
    {
        WriteEnumeration(name, code, kFactorySeverityCodes);
    }
    void WriteBptType(const std::string& name, uint32_t type) { WriteEnumeration(name, type, kBptTypes); }
    void WriteBptConditionOperator(const std::string& name, uint32_t op)
    {
        WriteEnumeration(name, op, kBptConditionOperators);
    }
    void WriteBptConfigure(const std::string& name, uint32_t value) { WriteEnumeration(name, value, kBptConfigures); }
    void WriteExceptionAction(const std::string& name, uint32_t action)
    {
        WriteEnumeration(name, action, kExceptionActions);
    }
    void WriteRegAccessAttribute(const std::string& name, uint32_t attribute)
    {
        WriteEnumeration(name, attribute, kRegAccessAttributes);
    }
    void WriteRegType(const std::string& name, uint32_t type) { WriteEnumeration(name, type, kRegTypes); }
    void WriteRegDisplay(const std::string& name, uint32_t display) { WriteEnumeration(name, display, kRegDisplays); }
    void WriteMemReadWrite(const std::string& name, uint32_t access)
    {
        WriteEnumeration(name, access, kMemReadWrites);
    }
    void WriteTriggerType(const std::string& name, uint32_t bits) { WriteBitSet(name, bits, kTriggerTypes); }
    void WriteHandledBreakpoints(const std::string& name, uint32_t bits)
    {
        WriteBitSet(name, bits, kHandledBreakpoints);
    }
    void WriteEndianness(const std::string& name, uint8_t endianness);

    void WriteFactoryErrorMessage(const std::string& name, const vadedi::VESKFactoryErrorMessage_t& message);
    void WriteBptCondition(const std::string& name, const vadedi::VESKBptCondition_t& condition);
    void WriteBptRequest(const std::string& name, const vadedi::VESKBptRequest_t* request);
    void WriteBptDescription(const std::string& name, const vadedi::VESKBptDescription_t& description);
    void WriteExecMode(const std::string& name, const vadedi::VESKExecMode_t& mode);
    void WriteResetLevel(const std::string& name, const vadedi::VESKResetLevel_t& level);
    void WriteException(const std::string& name, const vadedi::VESKException_t& exception);
    void WritePipeStage(const std::string& name, const vadedi::VESKPipeStage_t& stage);
    void WritePipeStageField(const std::string& name, const vadedi::VESKPipeStageField_t& field);
    void WriteRegDetail(const std::string& name, const vadedi::VESKRegDetails_t& details);
    void WriteRegSymbol(const std::string& name, const vadedi::VESKRegSymbols_t& symbols);
    void WriteReg(const std::string& name, const vadedi::VESKReg_t& reg);
    void WriteAddr(const std::string& name, const vadedi::VESKAddr_t& address);
    void WriteAddrComplete(const std::string& name, const vadedi::VESKAddrComplete_t& address);
    void WriteCacheInfo(const std::string& name, const vadedi::VESKCacheInfo_t* info);
    void WriteTargetFeatures(const std::string& name, const vadedi::VESKTargetFeatures_t* features);

    // Named after the record itself.
    void WriteRegGroup(const vadedi::VESKRegGroup_t& group);
    void WriteRegInfo(const vadedi::VESKRegInfo_t& info);
    void WriteMemSpaceInfo(const vadedi::VESKMemSpaceInfo_t& space);
    void WriteMemBlockInfo(const vadedi::VESKMemBlockInfo_t& block);

    void WriteExecModePtrVal(const std::string& name, const uint32_t* mode);
    void WriteExecModePtrVal(const std::string& name, const vadedi::VESKExecMode_t* mode);
    void WriteParameterInfoPtrVal(const std::string& name, const vadedi::VESKParameterInfo_t* info);
    void WriteFactoryErrorMessagePtrVal(const std::string& name, const vadedi::VESKFactoryErrorMessage_t* message);

    void WriteParameterValueArray(const std::string& name, const vadedi::VESKParameterValue_t* values,
                                  uint32_t count);
    void WriteExecModeArray(const std::string& name, const vadedi::VESKExecMode_t* modes, uint32_t count);
    void WriteResetLevelArray(const std::string& name, const vadedi::VESKResetLevel_t* levels, uint32_t count);
    void WritePipeStageArray(const std::string& name, const vadedi::VESKPipeStage_t* stages, uint32_t count);
    void WritePipeStageFieldArray(const std::string& name, const vadedi::VESKPipeStageField_t* fields,
                                  uint32_t count);
    void WriteRegGroupArray(const std::string& name, const vadedi::VESKRegGroup_t* groups, uint32_t count);
    void WriteRegInfoArray(const std::string& name, const vadedi::VESKRegInfo_t* infos, uint32_t count);
    void WriteOverlayIdArray(const std::string& name, const uint32_t* overlays, uint32_t count);
    void WriteMemSpaceInfoArray(const std::string& name, const vadedi::VESKMemSpaceInfo_t* spaces, uint32_t count);
    void WriteMemBlockInfoArray(const std::string& name, const vadedi::VESKMemBlockInfo_t* blocks, uint32_t count);
    void WriteRegArray(const std::string& name, const vadedi::VESKReg_t* regs, uint32_t count);
    void WriteBptDescriptionArray(const std::string& name, const vadedi::VESKBptDescription_t* descriptions,
                                  uint32_t count);
    void WriteExceptionArray(const std::string& name, const vadedi::VESKException_t* exceptions, uint32_t count);

protected:
    const RegisterNameMap* registerNames_ = nullptr;
    const MemSpaceNameMap* memSpaceNames_ = nullptr;
    const CacheInfoMap* cacheInfos_ = nullptr;  // held for the call logger, not read here
};

class VESK2LoggerXmlGenRun : public VESKLoggerXmlGenRunBase
{
public:
    explicit VESK2LoggerXmlGenRun(const char* logName);

    void WriteTargetInfo(const std::string& name, const vadedi::VESKTargetInfo_t& info);
    void WriteTargetInfoPtrVal(const std::string& name, const vadedi::VESKTargetInfo_t* info);
    // Not rendered: prints a line on the standard output and leaves the log unchanged.
    void WriteRegFloatFormat(const std::string& name, const vadedi::VESKRegFloatFormat_t& format);
};

}  // namespace VESK2Logger
