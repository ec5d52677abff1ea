#pragma once

// Two views of the component debug interface for code that runs inside the simulation:
// VESKAllUnsupported answers every operation "not supported" (4; 0 for the program
// counter, null for the disassembler, all-zero addresses); SVESK, the simulation-thread
// face of a debug target, forwards a fixed subset to its target, sends memory accesses
// straight to the target's simulation-thread bodies (never handed over) and turns a stop
// into a stop request from inside the simulation.

#include "Framework/Debug/VESK.h"

namespace fab {

class VESKBase;

class VESKAllUnsupported : public vadedi::VESK
{
public:
    using Status = vadedi::VESKReturn_t;

    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    Status VESKXfaceGetFeatures(vadedi::VESKTargetFeatures_t*) override { return Unsupported; }
    Status VESKXfaceGetError(uint32_t, uint32_t*, char*) override { return Unsupported; }
    Status VESKXfaceAddCallback(vadedi::VESKCallbackObj*, char*) override { return Unsupported; }
    Status VESKXfaceRemoveCallback(vadedi::VESKCallbackObj*) override { return Unsupported; }
    Status VESKXfaceBypass(uint32_t, const char*, uint32_t, char*) override { return Unsupported; }
    Status VESKGetTargetInfo(vadedi::VESKTargetInfo_t*) override { return Unsupported; }
    Status VESKGetParameters(uint32_t, uint32_t, uint32_t*, vadedi::VESKParameterInfo_t*) override
    {
        return Unsupported;
    }
    Status VESKGetParameterInfo(const char*, vadedi::VESKParameterInfo_t*) override { return Unsupported; }
    Status VESKGetParameterValues(uint32_t, uint32_t*, vadedi::VESKParameterValue_t*) override { return Unsupported; }
    Status VESKSetParameters(uint32_t, vadedi::VESKParameterValue_t*, vadedi::VESKFactoryErrorMessage_t*) override
    {
        return Unsupported;
    }
    Status VESKExecGetModes(uint32_t, uint32_t, uint32_t*, vadedi::VESKExecMode_t*) override { return Unsupported; }
    Status VESKExecGetResetLevels(uint32_t, uint32_t, uint32_t*, vadedi::VESKResetLevel_t*) override
    {
        return Unsupported;
    }
    Status VESKExecSetMode(uint32_t) override { return Unsupported; }
    Status VESKExecGetMode(uint32_t*) override { return Unsupported; }
    Status VESKExecSingleStep(uint32_t, int8_t, int8_t) override { return Unsupported; }
    Status VESKExecReset(uint32_t) override { return Unsupported; }
    Status VESKExecContinue() override { return Unsupported; }
    Status VESKExecStop() override { return Unsupported; }
    Status VESKExecGetExceptions(uint32_t, uint32_t, uint32_t*, vadedi::VESKException_t*) override
    {
        return Unsupported;
    }
    Status VESKExecAssertException(uint32_t, vadedi::VESKExceptionAction_t) override { return Unsupported; }
    Status VESKExecGetPipeStages(uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStage_t*) override
    {
        return Unsupported;
    }
    Status VESKExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStageField_t*) override
    {
        return Unsupported;
    }
    Status VESKExecLoadApplication(const char*, bool, bool, const char*) override { return Unsupported; }
    Status VESKExecUnloadApplication(const char*) override { return Unsupported; }
    Status VESKExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*, uint32_t) override
    {
        return Unsupported;
    }
    Status VESKGetInstructionCount(uint64_t&) override { return Unsupported; }
    Status VESKGetCycleCount(uint64_t&, bool) override { return Unsupported; }
    Status VESKRegGetGroups(uint32_t, uint32_t, uint32_t*, vadedi::VESKRegGroup_t*) override { return Unsupported; }
    Status VESKRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, vadedi::VESKRegInfo_t*) override
    {
        return Unsupported;
    }
    Status VESKRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) override { return Unsupported; }
    Status VESKRegWrite(uint32_t, vadedi::VESKReg_t*, uint32_t*, uint8_t) override { return Unsupported; }
    Status VESKRegRead(uint32_t, vadedi::VESKReg_t*, uint32_t*, uint8_t) override { return Unsupported; }
    uint64_t VESKGetPC() override { return 0; }
    uint64_t VESKGetPC(bool*) override { return 0; }
    Status VESKGetCommitedPCs(int32_t, int32_t, int32_t*, uint64_t*) override { return Unsupported; }
    Status VESKMemGetSpaces(uint32_t, uint32_t, uint32_t*, vadedi::VESKMemSpaceInfo_t*) override
    {
        return Unsupported;
    }
    Status VESKMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*, vadedi::VESKMemBlockInfo_t*) override
    {
        return Unsupported;
    }
    Status VESKMemWrite(vadedi::VESKAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*, uint8_t) override
    {
        return Unsupported;
    }
    Status VESKMemRead(vadedi::VESKAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*, uint8_t) override
    {
        return Unsupported;
    }
    Status VESKMemGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*) override { return Unsupported; }
    Status VESKBptGetList(uint32_t, uint32_t, uint32_t*, vadedi::VESKBptDescription_t*) override
    {
        return Unsupported;
    }
    Status VESKBptRead(uint32_t, vadedi::VESKBptRequest_t*) override { return Unsupported; }
    Status VESKBptSet(vadedi::VESKBptRequest_t*, uint32_t*) override { return Unsupported; }
    Status VESKBptClear(uint32_t) override { return Unsupported; }
    Status VESKBptConfigure(uint32_t, vadedi::VESKBptConfigure_t) override { return Unsupported; }
    Status VESKGetCacheInfo(uint32_t, vadedi::VESKCacheInfo_t*) override { return Unsupported; }
    Status VESKCacheRead(vadedi::VESKAddr_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*, uint32_t*, bool) override
    {
        return Unsupported;
    }
    Status VESKCacheWrite(vadedi::VESKAddr_t, uint32_t, const uint8_t*, const uint8_t*, const bool*, const bool*,
                          uint32_t*, bool) override
    {
        return Unsupported;
    }
    vadedi::VESKDisassembler* VESKGetDisassembler() override { return nullptr; }
    vadedi::VESKAddrComplete_t VirtualToPhysical(vadedi::VESKAddrComplete_t) override { return {}; }
    vadedi::VESKAddrComplete_t PhysicalToVirtual(vadedi::VESKAddrComplete_t) override { return {}; }

protected:
    static constexpr Status Unsupported = vadedi::VESK_STATUS_CmdNotSupported;
};

class SVESK : public VESKAllUnsupported
{
public:
    static constexpr const char* IFNAME() { return "vadedi.SVESK2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // The target owns this object and outlives it.
    explicit SVESK(VESKBase* target) : target(target) {}

    vadedi::CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) override;
    Status VESKXfaceGetFeatures(vadedi::VESKTargetFeatures_t* features) override;
    Status VESKXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength, char* errorMessage) override;
    Status VESKGetTargetInfo(vadedi::VESKTargetInfo_t* targetInfo) override;
    Status VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                             vadedi::VESKParameterInfo_t* params) override;
    Status VESKGetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param) override;
    Status VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                  vadedi::VESKParameterValue_t* paramValuesOut) override;
    Status VESKSetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                             vadedi::VESKFactoryErrorMessage_t* error) override;
    // A stop request from inside the simulation; always 0.
    Status VESKExecStop() override;
    Status VESKGetInstructionCount(uint64_t& instructionCount) override;
    Status VESKRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups, uint32_t* actualNumOfRegGroups,
                            vadedi::VESKRegGroup_t* groups) override;
    Status VESKRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                         uint32_t* actualNumOfRegisters, vadedi::VESKRegInfo_t* registers) override;
    Status VESKRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                              uint32_t* actualNumOfComponents, uint32_t* components) override;
    Status VESKRegWrite(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numOfRegsWritten,
                        uint8_t doSideEffects) override;
    Status VESKRegRead(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numRegsRead,
                       uint8_t doSideEffects) override;
    uint64_t VESKGetPC() override;
    uint64_t VESKGetPC(bool* is_virtual) override;
    Status VESKMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                            uint32_t* actualNumOfMemSpaces, vadedi::VESKMemSpaceInfo_t* memSpaces) override;
    Status VESKMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                            uint32_t* actualNumOfMemBlocks, vadedi::VESKMemBlockInfo_t* memBlocks) override;
    Status VESKMemWrite(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                        const uint8_t* data, uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) override;
    Status VESKMemRead(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                       uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) override;
    Status VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                          vadedi::VESKBptDescription_t* breakpoints) override;
    Status VESKBptRead(uint32_t breakpointId, vadedi::VESKBptRequest_t* requestOut) override;
    Status VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpoint) override;
    Status VESKBptClear(uint32_t breakpointId) override;
    Status VESKBptConfigure(uint32_t breakpointId, vadedi::VESKBptConfigure_t configuration) override;
    // The target's simulation-thread disassembler, if it offers one.
    vadedi::VESKDisassembler* VESKGetDisassembler() override;

private:
    VESKBase* target;
};

}  // namespace fab
