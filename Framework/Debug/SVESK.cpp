#include "Framework/Debug/SVESK.h"

#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

vadedi::CAInterface* SVESK::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    return target->ObtainInterface(ifName, minRev, actualRev);
}

VESKReturn_t SVESK::VESKXfaceGetFeatures(vadedi::VESKTargetFeatures_t* features)
{
    return target->VESKXfaceGetFeatures(features);
}

VESKReturn_t SVESK::VESKXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength, char* errorMessage)
{
    return target->VESKXfaceGetError(maxMessageLength, actualMessageLength, errorMessage);
}

VESKReturn_t SVESK::VESKGetTargetInfo(vadedi::VESKTargetInfo_t* targetInfo)
{
    return target->VESKGetTargetInfo(targetInfo);
}

VESKReturn_t SVESK::VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                                      vadedi::VESKParameterInfo_t* params)
{
    return target->VESKGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
}

VESKReturn_t SVESK::VESKGetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param)
{
    return target->VESKGetParameterInfo(parameterName, param);
}

VESKReturn_t SVESK::VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                           vadedi::VESKParameterValue_t* paramValuesOut)
{
    return target->VESKGetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
}

VESKReturn_t SVESK::VESKSetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                      vadedi::VESKFactoryErrorMessage_t* error)
{
    return target->VESKSetParameters(parameterCount, parameters, error);
}

VESKReturn_t SVESK::VESKExecStop()
{
    target->StopSimulation();
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t SVESK::VESKGetInstructionCount(uint64_t& instructionCount)
{
    return target->VESKGetInstructionCount(instructionCount);
}

VESKReturn_t SVESK::VESKRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                     uint32_t* actualNumOfRegGroups, vadedi::VESKRegGroup_t* groups)
{
    return target->VESKRegGetGroups(groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, groups);
}

VESKReturn_t SVESK::VESKRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                  uint32_t* actualNumOfRegisters, vadedi::VESKRegInfo_t* registers)
{
    return target->VESKRegGetMap(groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters, registers);
}

VESKReturn_t SVESK::VESKRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                       uint32_t* actualNumOfComponents, uint32_t* components)
{
    return target->VESKRegGetCompound(reg, componentIndex, desiredNumOfComponents, actualNumOfComponents, components);
}

VESKReturn_t SVESK::VESKRegWrite(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numOfRegsWritten,
                                 uint8_t doSideEffects)
{
    return target->VESKRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
}

VESKReturn_t SVESK::VESKRegRead(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numRegsRead,
                                uint8_t doSideEffects)
{
    return target->VESKRegRead(regCount, reg, numRegsRead, doSideEffects);
}

uint64_t SVESK::VESKGetPC()
{
    return target->VESKGetPC();
}

uint64_t SVESK::VESKGetPC(bool* is_virtual)
{
    return target->VESKGetPC(is_virtual);
}

VESKReturn_t SVESK::VESKMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                     uint32_t* actualNumOfMemSpaces, vadedi::VESKMemSpaceInfo_t* memSpaces)
{
    return target->VESKMemGetSpaces(startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces);
}

VESKReturn_t SVESK::VESKMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                     uint32_t* actualNumOfMemBlocks, vadedi::VESKMemBlockInfo_t* memBlocks)
{
    return target->VESKMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks,
                                    memBlocks);
}

VESKReturn_t SVESK::VESKMemWrite(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToWrite,
                                 uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                 uint8_t doSideEffects)
{
    return target->simthread_VESKMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                          doSideEffects);
}

VESKReturn_t SVESK::VESKMemRead(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead,
                                uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                uint8_t doSideEffects)
{
    return target->simthread_VESKMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                         doSideEffects);
}

VESKReturn_t SVESK::VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                   vadedi::VESKBptDescription_t* breakpoints)
{
    return target->VESKBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
}

VESKReturn_t SVESK::VESKBptRead(uint32_t breakpointId, vadedi::VESKBptRequest_t* requestOut)
{
    return target->VESKBptRead(breakpointId, requestOut);
}

VESKReturn_t SVESK::VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpoint)
{
    return target->VESKBptSet(request, breakpoint);
}

VESKReturn_t SVESK::VESKBptClear(uint32_t breakpointId)
{
    return target->VESKBptClear(breakpointId);
}

VESKReturn_t SVESK::VESKBptConfigure(uint32_t breakpointId, vadedi::VESKBptConfigure_t configuration)
{
    return target->VESKBptConfigure(breakpointId, configuration);
}

vadedi::VESKDisassembler* SVESK::VESKGetDisassembler()
{
    return static_cast<vadedi::VESKDisassembler*>(target->ObtainInterface("vadedi.SVESKDisassembler2", 0, nullptr));
}

}  // namespace fab
