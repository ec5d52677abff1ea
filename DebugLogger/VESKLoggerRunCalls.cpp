// The logged calls of the execution, register, memory, cache, address-translation and
// disassembler groups.

#include <cstring>

#include "DebugLogger/VESKDisassemblerLogger.h"
#include "DebugLogger/VESKLogger.h"
#include "DebugLogger/VESKLoggerCallSupport.h"

namespace VESK2Logger {

using vadedi::VESKReturn_t;
using namespace callsupport;

namespace {

// Walks at most min(desired, actual) returned records into `names`; a count that reads
// as negative gives none.
template <typename T, typename Key, typename Name>
void FillNames(std::map<uint32_t, std::string>& names, const T* records, uint32_t desired, const uint32_t* actual,
               Key key, Name name)
{
    if (!records || !actual || static_cast<int32_t>(*actual) <= 0)
        return;
    for (uint32_t i = 0; i < desired && i < *actual; ++i)
        names[key(records[i])] = name(records[i]);
}

}  // namespace

// ---- execution

VESKReturn_t VESKLogger::VESKExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, vadedi::VESKExecMode_t* execModes)
{
    return LogList(11, "VESKExecGetModes", {"startModeIndex", "desiredNumOfModes", "actualNumOfModes", "execModes"},
                   startModeIndex, desiredNumOfModes, actualNumOfModes, execModes,
                   Records(&VESK2LoggerXmlGenRun::WriteExecModeArray), [&] {
                       return target_->VESKExecGetModes(startModeIndex, desiredNumOfModes, actualNumOfModes,
                                                        execModes);
                   });
}

VESKReturn_t VESKLogger::VESKExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels,
                                                vadedi::VESKResetLevel_t* resetLevels)
{
    return LogList(
        12, "VESKExecGetResetLevels",
        {"startResetLevelIndex", "desiredNumOfResetLevels", "actualNumOfResetLevels", "resetLevels"},
        startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels, resetLevels,
        Records(&VESK2LoggerXmlGenRun::WriteResetLevelArray), [&] {
            return target_->VESKExecGetResetLevels(startResetLevelIndex, desiredNumOfResetLevels,
                                                   actualNumOfResetLevels, resetLevels);
        });
}

VESKReturn_t VESKLogger::VESKExecSetMode(uint32_t execMode)
{
    return LogCall(
        13, "VESKExecSetMode", [&](VESK2LoggerXmlGenRun& log) { log.WriteExecMode("execMode", execMode); },
        [&] { return target_->VESKExecSetMode(execMode); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteExecMode("execMode[in]", execMode);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKExecGetMode(uint32_t* execMode)
{
    return LogCall(
        14, "VESKExecGetMode", [&](VESK2LoggerXmlGenRun& log) { log.WriteExecModePtrVal("execMode", execMode); },
        [&] { return target_->VESKExecGetMode(execMode); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteExecModePtrVal("execMode[out]", execMode);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver)
{
    // The step flags are written as the unsigned value of their sign-extended 32 bits.
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteDecimal(std::string("instructionCount") + in, instructionCount);
        log.WriteDecimal(std::string("stepCycle") + in, static_cast<uint32_t>(int32_t{stepCycle}));
        log.WriteDecimal(std::string("stepOver") + in, static_cast<uint32_t>(int32_t{stepOver}));
    };
    return LogCall(
        15, "VESKExecSingleStep", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] { return target_->VESKExecSingleStep(instructionCount, stepCycle, stepOver); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]");
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKExecReset(uint32_t resetLevel)
{
    return LogCall(
        16, "VESKExecReset", [&](VESK2LoggerXmlGenRun& log) { log.WriteDecimal("resetLevel0", resetLevel); },
        [&] { return target_->VESKExecReset(resetLevel); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("resetLevel0[in]", resetLevel);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKExecContinue()
{
    return LogCall(
        17, "VESKExecContinue", nullptr, [&] { return target_->VESKExecContinue(); }, StatusOnly);
}

VESKReturn_t VESKLogger::VESKExecStop()
{
    return LogCall(18, "VESKExecStop", nullptr, [&] { return target_->VESKExecStop(); }, StatusOnly);
}

VESKReturn_t VESKLogger::VESKExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions, vadedi::VESKException_t* exceptions)
{
    return LogList(
        19, "VESKExecGetExceptions",
        {"startExceptionIndex", "desiredNumOfExceptions", "actualNumOfExceptions", "exceptions"},
        startExceptionIndex, desiredNumOfExceptions, actualNumOfExceptions, exceptions,
        Records(&VESK2LoggerXmlGenRun::WriteExceptionArray), [&] {
            return target_->VESKExecGetExceptions(startExceptionIndex, desiredNumOfExceptions, actualNumOfExceptions,
                                                  exceptions);
        });
}

VESKReturn_t VESKLogger::VESKExecAssertException(uint32_t exception, vadedi::VESKExceptionAction_t action)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteDecimal(std::string("exception") + in, exception);
        log.WriteExceptionAction(std::string("action") + in, action);
    };
    return LogCall(
        20, "VESKExecAssertException", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] { return target_->VESKExecAssertException(exception, action); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]");
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages, vadedi::VESKPipeStage_t* pipeStages)
{
    return LogList(
        21, "VESKExecGetPipeStages",
        {"startPipeStageIndex", "desiredNumOfPipeStages", "actualNumOfPipeStages", "pipeStages"},
        startPipeStageIndex, desiredNumOfPipeStages, actualNumOfPipeStages, pipeStages,
        Records(&VESK2LoggerXmlGenRun::WritePipeStageArray), [&] {
            return target_->VESKExecGetPipeStages(startPipeStageIndex, desiredNumOfPipeStages, actualNumOfPipeStages,
                                                  pipeStages);
        });
}

VESKReturn_t VESKLogger::VESKExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    vadedi::VESKPipeStageField_t* pipeStageFields)
{
    return LogList(
        22, "VESKExecGetPipeStageFields",
        {"startPipeStageFieldIndex", "desiredNumOfPipeStageFields", "actualNumOfPipeStageFields", "pipeStageFields"},
        startPipeStageFieldIndex, desiredNumOfPipeStageFields, actualNumOfPipeStageFields, pipeStageFields,
        Records(&VESK2LoggerXmlGenRun::WritePipeStageFieldArray), [&] {
            return target_->VESKExecGetPipeStageFields(startPipeStageFieldIndex, desiredNumOfPipeStageFields,
                                                       actualNumOfPipeStageFields, pipeStageFields);
        });
}

VESKReturn_t VESKLogger::VESKExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteCharString(std::string("filename") + in, filename);
        log.WriteBool(std::string("loadData") + in, loadData);
        log.WriteBool(std::string("verbose") + in, verbose);
        log.WriteCharString(std::string("parameters") + in, parameters);
    };
    return LogCall(
        49, "VESKExecLoadApplication", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] { return target_->VESKExecLoadApplication(filename, loadData, verbose, parameters); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]");
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKExecUnloadApplication(const char* filename)
{
    return LogCall(
        50, "VESKExecUnloadApplication", [&](VESK2LoggerXmlGenRun& log) { log.WriteCharString("filename", filename); },
        [&] { return target_->VESKExecUnloadApplication(filename); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteCharString("filename[in]", filename);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumber, char* filenamesOut,
                                                       uint32_t filenameLength, char* parametersOut,
                                                       uint32_t parametersLength)
{
    static const std::string actualName = "actualNumberOfApplicatiosReturneWriteut";
    return LogCall(
        44, "VESKExecGetLoadedApplications",
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteDecimal("startIndex", startIndex);
            log.WriteDecimal("desiredNumberOfApplications", desiredNumberOfApplications);
            log.WriteDecimalPtrVal(actualName, actualNumber);
            WriteBufferText(log, "filenamesOut", filenamesOut, filenameLength);
            log.WriteDecimal("filenameLength", filenameLength);
            WriteBufferText(log, "parametersOut", parametersOut, parametersLength);
            log.WriteDecimal("parametersLength", parametersLength);
        },
        [&] {
            return target_->VESKExecGetLoadedApplications(startIndex, desiredNumberOfApplications, actualNumber,
                                                          filenamesOut, filenameLength, parametersOut,
                                                          parametersLength);
        },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("startIndex[in]", startIndex);
            log.WriteDecimal("desiredNumberOfApplications[in]", desiredNumberOfApplications);
            log.WriteDecimalPtrVal(actualName + "[out]", actualNumber);
            WriteBufferText(log, "filenamesOut[out]", filenamesOut, filenameLength);
            WriteBufferText(log, "parametersOut[out]", parametersOut, parametersLength);
            log.WriteDecimal("parametersLength[in]", parametersLength);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKGetInstructionCount(uint64_t& instructionCount)
{
    return LogCall(
        23, "VESKGetInstructionCount",
        [&](VESK2LoggerXmlGenRun& log) { log.WriteDecimal("instructionCount", instructionCount); },
        [&] { return target_->VESKGetInstructionCount(instructionCount); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("instructionCount[out]", instructionCount);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKGetCycleCount(uint64_t& cycleCount, bool systemCycles)
{
    return LogCall(
        24, "VESKGetCycleCount",
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteDecimal("cycleCount", cycleCount);
            log.WriteBool("systemCycles", systemCycles);
        },
        [&] { return target_->VESKGetCycleCount(cycleCount, systemCycles); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("cycleCount[out]", cycleCount);
            log.WriteBool("systemCycles[in]", systemCycles);
            StatusOnly(log, status);
        });
}

// ---- registers

VESKReturn_t VESKLogger::VESKRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, vadedi::VESKRegGroup_t* groups)
{
    return LogList(25, "VESKRegGetGroups", {"groupIndex", "desiredNumOfRegGroups", "actualNumOfRegGroups", "reg"},
                   groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, groups,
                   Records(&VESK2LoggerXmlGenRun::WriteRegGroupArray), [&] {
                       return target_->VESKRegGetGroups(groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups,
                                                        groups);
                   });
}

VESKReturn_t VESKLogger::VESKRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, vadedi::VESKRegInfo_t* registers)
{
    return LogList(
        26, "VESKRegGetMap", {"startRegisterIndex", "desiredNumOfRegisters", "actualNumOfRegisters", "reg"},
        startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters, registers,
        Records(&VESK2LoggerXmlGenRun::WriteRegInfoArray),
        [&] {
            return target_->VESKRegGetMap(groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters,
                                          registers);
        },
        true, {"groupID", groupID}, [&] {
            FillNames(
                registerNames_, registers, desiredNumOfRegisters, actualNumOfRegisters,
                [](const vadedi::VESKRegInfo_t& info) { return info.regNumber; },
                [](const vadedi::VESKRegInfo_t& info) { return FieldText(info.name); });
        });
}

VESKReturn_t VESKLogger::VESKRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfComponents, uint32_t* components)
{
    return LogList(
        27, "VESKRegGetCompound",
        {"componentIndex", "desiredNumOfComponents", "actualNumOfcomponents", "components"}, componentIndex,
        desiredNumOfComponents, actualNumOfComponents, components, DecimalIds(),
        [&] {
            return target_->VESKRegGetCompound(reg, componentIndex, desiredNumOfComponents, actualNumOfComponents,
                                               components);
        },
        true, {"reg", reg});
}

VESKReturn_t VESKLogger::LogRegisterTransfer(uint32_t index, const char* name, uint32_t regCount,
                                             vadedi::VESKReg_t* reg, uint32_t* done, const char* doneName,
                                             uint8_t doSideEffects, const std::function<VESKReturn_t()>& forward)
{
    const std::string doneText = doneName;
    return LogCall(
        index, name,
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteDecimal("regCount", regCount);
            log.WriteRegArray("reg", reg, regCount);
            log.WriteDecimalPtrVal(doneText, done);
            log.WriteDecimal("doSideEffects", doSideEffects);
        },
        forward,
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("regCount[in]", regCount);
            log.WriteRegArray(GetMaxCountString("reg[in/out]", done, regCount), reg, GetMaxCount(done, regCount));
            log.WriteDecimalPtrVal(doneText + "[out]", done);
            log.WriteDecimal("doSideEffects[in]", doSideEffects);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKRegWrite(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numOfRegsWritten,
                                      uint8_t doSideEffects)
{
    return LogRegisterTransfer(28, "VESKRegWrite", regCount, reg, numOfRegsWritten, "numOfRegsWritten", doSideEffects,
                               [&] { return target_->VESKRegWrite(regCount, reg, numOfRegsWritten, doSideEffects); });
}

VESKReturn_t VESKLogger::VESKRegRead(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numRegsRead,
                                     uint8_t doSideEffects)
{
    return LogRegisterTransfer(29, "VESKRegRead", regCount, reg, numRegsRead, "numRegsRead", doSideEffects,
                               [&] { return target_->VESKRegRead(regCount, reg, numRegsRead, doSideEffects); });
}

uint64_t VESKLogger::VESKGetPC()
{
    return LogCall(
        30, "VESKGetPC", nullptr, [&] { return target_->VESKGetPC(); },
        [](VESK2LoggerXmlGenRun& log, uint64_t pc) { log.WriteHex("return", pc, 16); });
}

uint64_t VESKLogger::VESKGetPC(bool* is_virtual)
{
    return LogCall(
        31, "VESKGetPC", [&](VESK2LoggerXmlGenRun& log) { log.WriteBoolPtrVal("is_virtual", is_virtual); },
        [&] { return target_->VESKGetPC(is_virtual); },
        [&](VESK2LoggerXmlGenRun& log, uint64_t pc) {
            log.WriteBoolPtrVal("is_virtual[out]", is_virtual);
            log.WriteHex("return", pc, 16);
        });
}

VESKReturn_t VESKLogger::VESKGetCommitedPCs(int32_t startIndex, int32_t desiredCount, int32_t* actualCount,
                                            uint64_t* pcs)
{
    // The counts are written, and compared, as unsigned 32-bit values; the entry list
    // shows no more than the target could have filled, which a negative count never is.
    const auto desired = static_cast<uint32_t>(desiredCount);
    const auto* actual = reinterpret_cast<const uint32_t*>(actualCount);
    return LogCall(
        51, "VESKCommitedPCs",
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteDecimal("startIndex", static_cast<uint32_t>(startIndex));
            log.WriteDecimal("desiredCount", desired);
            log.WriteDecimalPtrVal("actualCount", actual);
            log.WriteUint64Array("pcs", pcs, desiredCount < 0 ? 0 : desired, false);
        },
        [&] { return target_->VESKGetCommitedPCs(startIndex, desiredCount, actualCount, pcs); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("startIndex[in]", static_cast<uint32_t>(startIndex));
            log.WriteDecimal("desiredCount[in]", desired);
            log.WriteDecimalPtrVal("actualCount[out]", actual);
            log.WriteUint64Array(GetMaxCountString("pcs[out]", actual, desired), pcs, GetMaxCount(actual, desired),
                                 false);
            StatusOnly(log, status);
        });
}

// ---- memory

VESKReturn_t VESKLogger::VESKMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces, vadedi::VESKMemSpaceInfo_t* memSpaces)
{
    return LogList(
        32, "VESKMemGetSpaces", {"startMemSpaceIndex", "desiredNumOfMemSpaces", "actualNumOfMemSpaces", "memSpaces"},
        startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces,
        Records(&VESK2LoggerXmlGenRun::WriteMemSpaceInfoArray),
        [&] {
            return target_->VESKMemGetSpaces(startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces,
                                             memSpaces);
        },
        true, {}, [&] {
            FillNames(
                memSpaceNames_, memSpaces, desiredNumOfMemSpaces, actualNumOfMemSpaces,
                [](const vadedi::VESKMemSpaceInfo_t& space) { return space.memSpaceId; },
                [](const vadedi::VESKMemSpaceInfo_t& space) { return FieldText(space.memSpaceName); });
        });
}

VESKReturn_t VESKLogger::VESKMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks, vadedi::VESKMemBlockInfo_t* memBlocks)
{
    return LogList(
        33, "VESKMemGetBlocks", {"memBlockIndex", "desiredNumOfMemBlocks", "actualNumOfMemBlocks", "memBlocks"},
        memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks, memBlocks,
        Records(&VESK2LoggerXmlGenRun::WriteMemBlockInfoArray),
        [&] {
            return target_->VESKMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks,
                                             memBlocks);
        },
        true, {"memorySpace", memorySpace});
}

// Memory data is logged byte by byte over every unit moved (units times unit size).
VESKReturn_t VESKLogger::VESKMemWrite(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteAddrComplete(std::string("startAddress") + in, startAddress);
        log.WriteDecimal(std::string("unitsToWrite") + in, unitsToWrite);
        log.WriteDecimal(std::string("unitSizeInBytes") + in, unitSizeInBytes);
        log.WriteUint8Array(std::string("data") + in, data, UnitBytes(unitsToWrite, unitSizeInBytes), true);
        log.WriteDecimalPtrVal(std::string("actualNumOfUnitsWritten") + out, actualNumOfUnitsWritten);
        log.WriteDecimal(std::string("doSideEffects") + in, doSideEffects);
    };
    return LogCall(
        34, "VESKMemWrite", [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] {
            return target_->VESKMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                         doSideEffects);
        },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]", "[out]");
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKMemRead(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects)
{
    auto head = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteAddrComplete(std::string("startAddress") + in, startAddress);
        log.WriteDecimal(std::string("unitsToRead") + in, unitsToRead);
        log.WriteDecimal(std::string("unitSizeInBytes") + in, unitSizeInBytes);
    };
    return LogCall(
        35, "VESKMemRead",
        [&](VESK2LoggerXmlGenRun& log) {
            head(log, "");
            log.WriteUint8Array("data", data, UnitBytes(unitsToRead, unitSizeInBytes), true);
            log.WriteDecimalPtrVal("actualNumOfUnitsRead", actualNumOfUnitsRead);
            log.WriteDecimal("doSideEffects", doSideEffects);
        },
        [&] {
            return target_->VESKMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                        doSideEffects);
        },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            head(log, "[in]");
            log.WriteUint8Array(GetMaxCountString("data[out]", actualNumOfUnitsRead, unitsToRead), data,
                                UnitBytes(GetMaxCount(actualNumOfUnitsRead, unitsToRead), unitSizeInBytes), true);
            log.WriteDecimalPtrVal("actualNumOfUnitsRead[out]", actualNumOfUnitsRead);
            log.WriteDecimal("doSideEffects[in]", doSideEffects);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                            uint32_t* actualNumOfActiveOverlays, uint32_t* overlays)
{
    return LogList(
        36, "VESKGetOverlays",
        {"activeOverlayIndex", "desiredNumOfActiveOverlays", "actualNumOfActiveOverlays", "overlays"},
        activeOverlayIndex, desiredNumOfActiveOverlays, actualNumOfActiveOverlays, overlays,
        Records(&VESK2LoggerXmlGenRun::WriteOverlayIdArray), [&] {
            return target_->VESKMemGetOverlays(activeOverlayIndex, desiredNumOfActiveOverlays,
                                               actualNumOfActiveOverlays, overlays);
        });
}

// ---- cache

VESKReturn_t VESKLogger::VESKGetCacheInfo(uint32_t memSpaceID, vadedi::VESKCacheInfo_t* cacheInfo)
{
    return LogCall(
        37, "VESKGetCacheInfo",
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteDecimal("memSpaceID", memSpaceID);
            log.WriteCacheInfo("cacheInfo", cacheInfo);
        },
        [&] {
            const VESKReturn_t status = target_->VESKGetCacheInfo(memSpaceID, cacheInfo);
            if (cacheInfo) {
                std::lock_guard<std::mutex> lock(mutex_);
                cacheInfos_[memSpaceID] = *cacheInfo;
            }
            return status;
        },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("memSpaceID[in]", memSpaceID);
            log.WriteCacheInfo("cacheInfo[out]", cacheInfo);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::LogCacheTransfer(uint32_t index, const char* name, const CacheTransfer& transfer,
                                          const std::function<VESKReturn_t()>& forward)
{
    static const char* const unknown = "unknown ChacheInfo";
    bool known = false;
    auto enter = [&](VESK2LoggerXmlGenRun& log) {
        const uint32_t callNo = log.EnterVeskCall(name);
        known = cacheInfos_.count(transfer.addr.spaceId) != 0;
        return callNo;
    };
    const std::string bufferSuffix = transfer.write ? "[in]" : "[out]";
    return Log(
        name, callFlags_[index], enter,
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteAddr("addr", transfer.addr);
            log.WriteDecimal(transfer.linesName, transfer.lines);
            if (!known) {
                log.WriteString("data", unknown);
                log.WriteString("tags", unknown);
            }
            log.WriteBoolArray("is_dirty", transfer.isDirty, transfer.lines);
            log.WriteBoolArray("is_valid", transfer.isValid, transfer.lines);
            log.WriteDecimalPtrVal(transfer.doneName, transfer.done);
            log.WriteBool("doSideEffects", transfer.doSideEffects);
        },
        forward,
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteAddr("addr[in]", transfer.addr);
            log.WriteDecimal(std::string(transfer.linesName) + "[in]", transfer.lines);
            if (transfer.done) {
                if (!known) {
                    log.WriteString("data" + bufferSuffix, unknown);
                    log.WriteString("tags" + bufferSuffix, unknown);
                }
                const uint32_t count = std::min(transfer.lines, *transfer.done);
                log.WriteBoolArray("is_dirty" + bufferSuffix, transfer.isDirty, count);
                log.WriteBoolArray("is_valid" + bufferSuffix, transfer.isValid, count);
            }
            log.WriteDecimalPtrVal(std::string(transfer.doneName) + "[out]", transfer.done);
            log.WriteBool("doSideEffects[in]", transfer.doSideEffects);
            StatusOnly(log, status);
        });
}

VESKReturn_t VESKLogger::VESKCacheRead(vadedi::VESKAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags,
                                       bool* is_dirty, bool* is_valid, uint32_t* numLinesRead, bool doSideEffects)
{
    return LogCacheTransfer(
        38, "VESKCacheRead",
        {addr, "linesToRead", linesToRead, is_dirty, is_valid, "numLinesRead", numLinesRead, doSideEffects, false},
        [&] {
            return target_->VESKCacheRead(addr, linesToRead, data, tags, is_dirty, is_valid, numLinesRead,
                                          doSideEffects);
        });
}

VESKReturn_t VESKLogger::VESKCacheWrite(vadedi::VESKAddr_t addr, uint32_t linesToWrite, const uint8_t* data,
                                        const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, bool doSideEffects)
{
    return LogCacheTransfer(39, "VESKCacheWrite",
                            {addr, "linesToWrite", linesToWrite, is_dirty, is_valid, "numLinesWritten",
                             numLinesWritten, doSideEffects, true},
                            [&] {
                                return target_->VESKCacheWrite(addr, linesToWrite, data, tags, is_dirty, is_valid,
                                                               numLinesWritten, doSideEffects);
                            });
}

// ---- address translation and disassembler

vadedi::VESKAddrComplete_t VESKLogger::VirtualToPhysical(vadedi::VESKAddrComplete_t vaddr)
{
    return LogCall(
        40, "VESK.VirtualToPhysical", [&](VESK2LoggerXmlGenRun& log) { log.WriteAddrComplete("vaddr", vaddr); },
        [&] { return target_->VirtualToPhysical(vaddr); },
        [&](VESK2LoggerXmlGenRun& log, const vadedi::VESKAddrComplete_t& paddr) {
            log.WriteAddrComplete("vaddr[in]", vaddr);
            log.WriteAddrComplete("return", paddr);
        });
}

vadedi::VESKAddrComplete_t VESKLogger::PhysicalToVirtual(vadedi::VESKAddrComplete_t paddr)
{
    return LogCall(
        41, "VESK.PhysicalToVirtual", [&](VESK2LoggerXmlGenRun& log) { log.WriteAddrComplete("paddr", paddr); },
        [&] { return target_->PhysicalToVirtual(paddr); },
        [&](VESK2LoggerXmlGenRun& log, const vadedi::VESKAddrComplete_t& vaddr) {
            log.WriteAddrComplete("paddr[in]", paddr);
            log.WriteAddrComplete("return", vaddr);
        });
}

// Numbered only when logged, so a debugger asking often does not flood the log.
vadedi::VESKDisassembler* VESKLogger::VESKGetDisassembler()
{
    static const std::string name = "VESKGetDisassembler";
    vadedi::VESKDisassembler* disassembler = LogWhole(
        name, callFlags_[42], [](VESK2LoggerXmlGenRun& log) { return log.EnterVeskCall(name); }, nullptr,
        [&] { return target_->VESKGetDisassembler(); },
        [](VESK2LoggerXmlGenRun& log, vadedi::VESKDisassembler* answer) {
            log.WriteAddress("return", reinterpret_cast<uintptr_t>(answer));
        });
    if (!disassembler)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<VESKDisassemblerLogger>& wrapper = disassemblerLoggers_[disassembler];
    if (!wrapper)
        wrapper = std::make_unique<VESKDisassemblerLogger>(disassembler, *this);
    return wrapper.get();
}

}  // namespace VESK2Logger
