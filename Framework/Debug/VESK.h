#pragma once

// The component debug interface and its companions. Targets, proxies, loggers and
// debuggers are exchanged as plain interface pointers, so the virtual operations are
// declared in their binary slot order: never reorder, insert or remove one. After the
// CAInterface slots (destructor pair, ObtainInterface) every operation here follows in
// declaration order.
//
// Conventions of vadedi::VESK: every operation returns a VESKReturn_t unless it names
// another result. List operations take a start index, a desired count, a pointer to the
// actual count and a caller-owned array; they fill at most the desired count of
// consecutive records from the start index, set the actual count, and answer
// VESK_STATUS_IllegalArgument when the count or array pointer is null. A null
// out-pointer elsewhere also gives VESK_STATUS_IllegalArgument and writes nothing.
// Any thread may call; interfaces obtained here are borrowed, never deleted by the
// caller.

#include "Framework/Debug/CAInterface.h"
#include "Framework/Debug/VESKRecords.h"

#include <cstdint>

namespace vadedi {

class VESKDisassemblerCB;

// What a debugger registers with VESKXfaceAddCallback; called on whichever thread
// raises the event, most often the simulation thread. A callback must not register or
// remove callbacks of the same target from inside a callback.
class VESKCallbackObj : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESKCallbackObj2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // Input and output of the simulated application.
    virtual uint32_t appliOpen(const char* sFileName, const char* mode) = 0;
    virtual void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) = 0;
    virtual void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) = 0;
    virtual uint32_t appliClose(uint32_t streamID) = 0;
    // A text message.
    virtual void doString(const char* stringArg) = 0;
    // A new execution mode; bptNumber is the breakpoint hit with VESK_EXECMODE_Bpt, else 0.
    virtual void modeChange(uint32_t newMode, uint32_t bptNumber) = 0;
    // A completed reset.
    virtual void reset(uint32_t resetLevel) = 0;
    virtual void cycleTick() = 0;
    // The target is going away.
    virtual void killInterface() = 0;
    virtual uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response) = 0;
    virtual uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                  char* response) = 0;
    // State visible to the debugger changed; the reason is a set of VESK_REFRESH_* bits.
    virtual void refresh(uint32_t refreshReason) = 0;
};

// Told of what a target's profiling interface observes, once registered with it.
class VESKProfilingCallbacks : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESKProfilingCallbacks2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual void profileResourceAccess(const char* resourceName, VESKProfileResourceAccessType_t accessType) = 0;
    virtual void profileRegisterHazard(VESKProfileHazardDescription_t* hazard) = 0;
};

// The disassembler a target hands out with VESKGetDisassembler. Answers are delivered,
// during the call, through the given callback.
class VESKDisassembler : public CAInterface
{
public:
    virtual VESKDisassemblerType GetType() const = 0;
    virtual uint32_t GetModeCount() const = 0;
    virtual VESKDisassemblerStatus GetModeNames(VESKDisassemblerCB* callback) = 0;
    virtual uint32_t GetCurrentMode() = 0;
    virtual VESKDisassemblerStatus GetSourceReferenceForAddress(VESKDisassemblerCB* callback,
                                                                const VESKAddr_t& address) = 0;
    virtual VESKDisassemblerStatus GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                                VESKAddr_t& address) = 0;
    virtual VESKDisassemblerStatus GetDisassembly(VESKDisassemblerCB* callback, const VESKAddr_t& address,
                                                  VESKAddr_t& nextAddr, uint32_t mode, uint32_t desiredCount) = 0;
    virtual VESKDisassemblerStatus GetInstructionType(const VESKAddr_t& address,
                                                      VESKDisassemblerInstructionType& insn_type) = 0;
};

// Through which a disassembler delivers its answers; implemented by clients.
class VESKDisassemblerCB : public CAInterface
{
public:
    virtual void ReceiveModeName(uint32_t mode, const char* modename) = 0;
    virtual void ReceiveSourceReference(const VESKAddr_t& addr, const char* sourceFile, uint32_t sourceLine) = 0;
    virtual void ReceiveDisassembly(const VESKAddr_t& addr, const char* opcodes, const char* disassembly) = 0;
};

// The component debug interface, obtained as "vadedi.VESK2" revision 0.
class VESK : public CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.VESK2"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // Interface and target description.
    virtual VESKReturn_t VESKXfaceGetFeatures(VESKTargetFeatures_t* features) = 0;
    // Copies out, and clears, the last error text.
    virtual VESKReturn_t VESKXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) = 0;
    // `enable` holds VESK_CB_COUNT flags indexed by VESKCallbackType_t.
    virtual VESKReturn_t VESKXfaceAddCallback(VESKCallbackObj* callback, char* enable) = 0;
    virtual VESKReturn_t VESKXfaceRemoveCallback(VESKCallbackObj* callback) = 0;
    // Executes a text command.
    virtual VESKReturn_t VESKXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) = 0;
    virtual VESKReturn_t VESKGetTargetInfo(VESKTargetInfo_t* targetInfo) = 0;
    virtual VESKReturn_t VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, VESKParameterInfo_t* params) = 0;
    virtual VESKReturn_t VESKGetParameterInfo(const char* parameterName, VESKParameterInfo_t* param) = 0;
    // Ids in, values out.
    virtual VESKReturn_t VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                VESKParameterValue_t* paramValuesOut) = 0;
    virtual VESKReturn_t VESKSetParameters(uint32_t parameterCount, VESKParameterValue_t* parameters,
                                           VESKFactoryErrorMessage_t* error) = 0;

    // Execution control.
    virtual VESKReturn_t VESKExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, VESKExecMode_t* execModes) = 0;
    virtual VESKReturn_t VESKExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels, VESKResetLevel_t* resetLevels) = 0;
    // Stop (VESK_EXECMODE_Stop) or run (VESK_EXECMODE_Run).
    virtual VESKReturn_t VESKExecSetMode(uint32_t execMode) = 0;
    virtual VESKReturn_t VESKExecGetMode(uint32_t* execMode) = 0;
    // By instructions, or by cycles when stepCycle is non-zero.
    virtual VESKReturn_t VESKExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver) = 0;
    virtual VESKReturn_t VESKExecReset(uint32_t resetLevel) = 0;
    virtual VESKReturn_t VESKExecContinue() = 0;
    virtual VESKReturn_t VESKExecStop() = 0;
    virtual VESKReturn_t VESKExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions, VESKException_t* exceptions) = 0;
    virtual VESKReturn_t VESKExecAssertException(uint32_t exception, VESKExceptionAction_t action) = 0;
    virtual VESKReturn_t VESKExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages, VESKPipeStage_t* pipeStages) = 0;
    virtual VESKReturn_t VESKExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    VESKPipeStageField_t* pipeStageFields) = 0;
    // `parameters` may be null.
    virtual VESKReturn_t VESKExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) = 0;
    virtual VESKReturn_t VESKExecUnloadApplication(const char* filename) = 0;
    // Each application fills one fixed-width slot of filenameLength and of parametersLength
    // characters.
    virtual VESKReturn_t VESKExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplications, char* filenamesOut,
                                                       uint32_t filenameLength, char* parametersOut,
                                                       uint32_t parametersLength) = 0;
    virtual VESKReturn_t VESKGetInstructionCount(uint64_t& instructionCount) = 0;
    virtual VESKReturn_t VESKGetCycleCount(uint64_t& cycleCount, bool systemCycles) = 0;

    // Registers and program counter. Register numbers are dense positions.
    virtual VESKReturn_t VESKRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, VESKRegGroup_t* groups) = 0;
    virtual VESKReturn_t VESKRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, VESKRegInfo_t* registers) = 0;
    virtual VESKReturn_t VESKRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfComponents, uint32_t* components) = 0;
    virtual VESKReturn_t VESKRegWrite(uint32_t regCount, VESKReg_t* reg, uint32_t* numOfRegsWritten,
                                      uint8_t doSideEffects) = 0;
    virtual VESKReturn_t VESKRegRead(uint32_t regCount, VESKReg_t* reg, uint32_t* numRegsRead,
                                     uint8_t doSideEffects) = 0;
    // 0 on failure.
    virtual uint64_t VESKGetPC() = 0;
    virtual uint64_t VESKGetPC(bool* is_virtual) = 0;
    virtual VESKReturn_t VESKGetCommitedPCs(int32_t startIndex, int32_t desiredCount, int32_t* actualCount,
                                            uint64_t* pcs) = 0;

    // Memory. Space and block numbers are dense positions.
    virtual VESKReturn_t VESKMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces, VESKMemSpaceInfo_t* memSpaces) = 0;
    virtual VESKReturn_t VESKMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks, VESKMemBlockInfo_t* memBlocks) = 0;
    virtual VESKReturn_t VESKMemWrite(VESKAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) = 0;
    virtual VESKReturn_t VESKMemRead(VESKAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                     uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) = 0;
    virtual VESKReturn_t VESKMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                            uint32_t* actualNumOfActiveOverlays, uint32_t* overlays) = 0;

    // Breakpoints.
    virtual VESKReturn_t VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        VESKBptDescription_t* breakpoints) = 0;
    virtual VESKReturn_t VESKBptRead(uint32_t breakpointId, VESKBptRequest_t* requestOut) = 0;
    // The target may complete the request's condition fields; the new id goes to `breakpoint`.
    virtual VESKReturn_t VESKBptSet(VESKBptRequest_t* request, uint32_t* breakpoint) = 0;
    virtual VESKReturn_t VESKBptClear(uint32_t breakpointId) = 0;
    virtual VESKReturn_t VESKBptConfigure(uint32_t breakpointId, VESKBptConfigure_t configuration) = 0;

    // Caches, disassembly and address translation.
    virtual VESKReturn_t VESKGetCacheInfo(uint32_t memSpaceID, VESKCacheInfo_t* cacheInfo) = 0;
    virtual VESKReturn_t VESKCacheRead(VESKAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags,
                                       bool* is_dirty, bool* is_valid, uint32_t* numLinesRead,
                                       bool doSideEffects) = 0;
    virtual VESKReturn_t VESKCacheWrite(VESKAddr_t addr, uint32_t linesToWrite, const uint8_t* data,
                                        const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, bool doSideEffects) = 0;
    // Null when the target has none; not owned by the caller.
    virtual VESKDisassembler* VESKGetDisassembler() = 0;
    // Failures answer memory space 0xFFFFFFFF.
    virtual VESKAddrComplete_t VirtualToPhysical(VESKAddrComplete_t vaddr) = 0;
    virtual VESKAddrComplete_t PhysicalToVirtual(VESKAddrComplete_t paddr) = 0;
};

}  // namespace vadedi
