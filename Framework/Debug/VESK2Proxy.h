#pragma once

// A debug interface that forwards every operation, ObtainInterface included, to a
// wrapped target with the same arguments and returns its result unchanged. The one
// exception is VESKGetCacheInfo, answered VESK_STATUS_CmdNotSupported without asking
// the target. Subclasses override the operations they change (the parameter-filtering
// proxy of the component framework overrides the parameter list and write).
//
// The target is borrowed and must not be null: it must outlive the proxy, which never
// deletes it. The proxy adds no locking.

#include "Framework/Debug/VESK.h"

namespace vadedi {

class VESK2Proxy : public VESK
{
public:
    explicit VESK2Proxy(VESK* target) : target_(target) {}

    CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) override
    {
        return target_->ObtainInterface(ifName, minRev, actualRev);
    }

    VESKReturn_t VESKXfaceGetFeatures(VESKTargetFeatures_t* features) override
    {
        return target_->VESKXfaceGetFeatures(features);
    }
    VESKReturn_t VESKXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                   char* errorMessage) override
    {
        return target_->VESKXfaceGetError(maxMessageLength, actualMessageLength, errorMessage);
    }
    VESKReturn_t VESKXfaceAddCallback(VESKCallbackObj* callback, char* enable) override
    {
        return target_->VESKXfaceAddCallback(callback, enable);
    }
    VESKReturn_t VESKXfaceRemoveCallback(VESKCallbackObj* callback) override
    {
        return target_->VESKXfaceRemoveCallback(callback);
    }
    VESKReturn_t VESKXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                 char* response) override
    {
        return target_->VESKXfaceBypass(commandLength, command, maxResponseLength, response);
    }
    VESKReturn_t VESKGetTargetInfo(VESKTargetInfo_t* targetInfo) override
    {
        return target_->VESKGetTargetInfo(targetInfo);
    }
    VESKReturn_t VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                                   VESKParameterInfo_t* params) override
    {
        return target_->VESKGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
    }
    VESKReturn_t VESKGetParameterInfo(const char* parameterName, VESKParameterInfo_t* param) override
    {
        return target_->VESKGetParameterInfo(parameterName, param);
    }
    VESKReturn_t VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                        VESKParameterValue_t* paramValuesOut) override
    {
        return target_->VESKGetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
    }
    VESKReturn_t VESKSetParameters(uint32_t parameterCount, VESKParameterValue_t* parameters,
                                   VESKFactoryErrorMessage_t* error) override
    {
        return target_->VESKSetParameters(parameterCount, parameters, error);
    }

    VESKReturn_t VESKExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes, uint32_t* actualNumOfModes,
                                  VESKExecMode_t* execModes) override
    {
        return target_->VESKExecGetModes(startModeIndex, desiredNumOfModes, actualNumOfModes, execModes);
    }
    VESKReturn_t VESKExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                        uint32_t* actualNumOfResetLevels, VESKResetLevel_t* resetLevels) override
    {
        return target_->VESKExecGetResetLevels(startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels,
                                               resetLevels);
    }
    VESKReturn_t VESKExecSetMode(uint32_t execMode) override { return target_->VESKExecSetMode(execMode); }
    VESKReturn_t VESKExecGetMode(uint32_t* execMode) override { return target_->VESKExecGetMode(execMode); }
    VESKReturn_t VESKExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver) override
    {
        return target_->VESKExecSingleStep(instructionCount, stepCycle, stepOver);
    }
    VESKReturn_t VESKExecReset(uint32_t resetLevel) override { return target_->VESKExecReset(resetLevel); }
    VESKReturn_t VESKExecContinue() override { return target_->VESKExecContinue(); }
    VESKReturn_t VESKExecStop() override { return target_->VESKExecStop(); }
    VESKReturn_t VESKExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                       uint32_t* actualNumOfExceptions, VESKException_t* exceptions) override
    {
        return target_->VESKExecGetExceptions(startExceptionIndex, desiredNumOfExceptions, actualNumOfExceptions,
                                              exceptions);
    }
    VESKReturn_t VESKExecAssertException(uint32_t exception, VESKExceptionAction_t action) override
    {
        return target_->VESKExecAssertException(exception, action);
    }
    VESKReturn_t VESKExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                       uint32_t* actualNumOfPipeStages, VESKPipeStage_t* pipeStages) override
    {
        return target_->VESKExecGetPipeStages(startPipeStageIndex, desiredNumOfPipeStages, actualNumOfPipeStages,
                                              pipeStages);
    }
    VESKReturn_t VESKExecGetPipeStageFields(uint32_t startPipeStageFieldIndex, uint32_t desiredNumOfPipeStageFields,
                                            uint32_t* actualNumOfPipeStageFields,
                                            VESKPipeStageField_t* pipeStageFields) override
    {
        return target_->VESKExecGetPipeStageFields(startPipeStageFieldIndex, desiredNumOfPipeStageFields,
                                                   actualNumOfPipeStageFields, pipeStageFields);
    }
    VESKReturn_t VESKExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                         const char* parameters) override
    {
        return target_->VESKExecLoadApplication(filename, loadData, verbose, parameters);
    }
    VESKReturn_t VESKExecUnloadApplication(const char* filename) override
    {
        return target_->VESKExecUnloadApplication(filename);
    }
    VESKReturn_t VESKExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                               uint32_t* actualNumberOfApplications, char* filenamesOut,
                                               uint32_t filenameLength, char* parametersOut,
                                               uint32_t parametersLength) override
    {
        return target_->VESKExecGetLoadedApplications(startIndex, desiredNumberOfApplications,
                                                      actualNumberOfApplications, filenamesOut, filenameLength,
                                                      parametersOut, parametersLength);
    }
    VESKReturn_t VESKGetInstructionCount(uint64_t& instructionCount) override
    {
        return target_->VESKGetInstructionCount(instructionCount);
    }
    VESKReturn_t VESKGetCycleCount(uint64_t& cycleCount, bool systemCycles) override
    {
        return target_->VESKGetCycleCount(cycleCount, systemCycles);
    }

    VESKReturn_t VESKRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups, uint32_t* actualNumOfRegGroups,
                                  VESKRegGroup_t* groups) override
    {
        return target_->VESKRegGetGroups(groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, groups);
    }
    VESKReturn_t VESKRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                               uint32_t* actualNumOfRegisters, VESKRegInfo_t* registers) override
    {
        return target_->VESKRegGetMap(groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters,
                                      registers);
    }
    VESKReturn_t VESKRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                    uint32_t* actualNumOfComponents, uint32_t* components) override
    {
        return target_->VESKRegGetCompound(reg, componentIndex, desiredNumOfComponents, actualNumOfComponents,
                                           components);
    }
    VESKReturn_t VESKRegWrite(uint32_t regCount, VESKReg_t* reg, uint32_t* numOfRegsWritten,
                              uint8_t doSideEffects) override
    {
        return target_->VESKRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
    }
    VESKReturn_t VESKRegRead(uint32_t regCount, VESKReg_t* reg, uint32_t* numRegsRead, uint8_t doSideEffects) override
    {
        return target_->VESKRegRead(regCount, reg, numRegsRead, doSideEffects);
    }
    uint64_t VESKGetPC() override { return target_->VESKGetPC(); }
    uint64_t VESKGetPC(bool* is_virtual) override { return target_->VESKGetPC(is_virtual); }
    VESKReturn_t VESKGetCommitedPCs(int32_t startIndex, int32_t desiredCount, int32_t* actualCount,
                                    uint64_t* pcs) override
    {
        return target_->VESKGetCommitedPCs(startIndex, desiredCount, actualCount, pcs);
    }

    VESKReturn_t VESKMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                  uint32_t* actualNumOfMemSpaces, VESKMemSpaceInfo_t* memSpaces) override
    {
        return target_->VESKMemGetSpaces(startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces);
    }
    VESKReturn_t VESKMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                  uint32_t* actualNumOfMemBlocks, VESKMemBlockInfo_t* memBlocks) override
    {
        return target_->VESKMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks,
                                         memBlocks);
    }
    VESKReturn_t VESKMemWrite(VESKAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                              const uint8_t* data, uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) override
    {
        return target_->VESKMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                     doSideEffects);
    }
    VESKReturn_t VESKMemRead(VESKAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                             uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) override
    {
        return target_->VESKMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                    doSideEffects);
    }
    VESKReturn_t VESKMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                    uint32_t* actualNumOfActiveOverlays, uint32_t* overlays) override
    {
        return target_->VESKMemGetOverlays(activeOverlayIndex, desiredNumOfActiveOverlays, actualNumOfActiveOverlays,
                                           overlays);
    }

    VESKReturn_t VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                VESKBptDescription_t* breakpoints) override
    {
        return target_->VESKBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
    }
    VESKReturn_t VESKBptRead(uint32_t breakpointId, VESKBptRequest_t* requestOut) override
    {
        return target_->VESKBptRead(breakpointId, requestOut);
    }
    VESKReturn_t VESKBptSet(VESKBptRequest_t* request, uint32_t* breakpoint) override
    {
        return target_->VESKBptSet(request, breakpoint);
    }
    VESKReturn_t VESKBptClear(uint32_t breakpointId) override { return target_->VESKBptClear(breakpointId); }
    VESKReturn_t VESKBptConfigure(uint32_t breakpointId, VESKBptConfigure_t configuration) override
    {
        return target_->VESKBptConfigure(breakpointId, configuration);
    }

    VESKReturn_t VESKGetCacheInfo(uint32_t, VESKCacheInfo_t*) override { return VESK_STATUS_CmdNotSupported; }
    VESKReturn_t VESKCacheRead(VESKAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags, bool* is_dirty,
                               bool* is_valid, uint32_t* numLinesRead, bool doSideEffects) override
    {
        return target_->VESKCacheRead(addr, linesToRead, data, tags, is_dirty, is_valid, numLinesRead, doSideEffects);
    }
    VESKReturn_t VESKCacheWrite(VESKAddr_t addr, uint32_t linesToWrite, const uint8_t* data, const uint8_t* tags,
                                const bool* is_dirty, const bool* is_valid, uint32_t* numLinesWritten,
                                bool doSideEffects) override
    {
        return target_->VESKCacheWrite(addr, linesToWrite, data, tags, is_dirty, is_valid, numLinesWritten,
                                       doSideEffects);
    }
    VESKDisassembler* VESKGetDisassembler() override { return target_->VESKGetDisassembler(); }
    VESKAddrComplete_t VirtualToPhysical(VESKAddrComplete_t vaddr) override
    {
        return target_->VirtualToPhysical(vaddr);
    }
    VESKAddrComplete_t PhysicalToVirtual(VESKAddrComplete_t paddr) override
    {
        return target_->PhysicalToVirtual(paddr);
    }

private:
    VESK* target_;
};

}  // namespace vadedi
