#pragma once

// One debugger call each, captured for the simulation thread: the target, the call's
// arguments (pointers refer to the caller's data, which outlives the record) and its
// status. run() calls the target's simulation-thread body of the call and stores the
// status it returns. Until then the status reads "target not responding", so a record
// that was given up without being run never reads as a success.

#include <cstdint>

#include "Framework/Debug/Runnable.h"
#include "Framework/Debug/VESKRecords.h"

namespace fab {

class VESKBase;

struct VESKRegWriteRunnable : Runnable
{
    VESKRegWriteRunnable(VESKBase* target, uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numOfRegsWritten,
                         uint8_t doSideEffects)
        : target(target), regCount(regCount), reg(reg), numOfRegsWritten(numOfRegsWritten),
          doSideEffects(doSideEffects)
    {
    }
    void run() override;

    VESKBase* target;
    uint32_t regCount;
    vadedi::VESKReg_t* reg;
    uint32_t* numOfRegsWritten;
    uint8_t doSideEffects;
    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_TargetNotResponding;
};

struct VESKRegReadRunnable : Runnable
{
    VESKRegReadRunnable(VESKBase* target, uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numRegsRead,
                        uint8_t doSideEffects)
        : target(target), regCount(regCount), reg(reg), numRegsRead(numRegsRead), doSideEffects(doSideEffects)
    {
    }
    void run() override;

    VESKBase* target;
    uint32_t regCount;
    vadedi::VESKReg_t* reg;
    uint32_t* numRegsRead;
    uint8_t doSideEffects;
    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_TargetNotResponding;
};

struct VESKMemWriteRunnable : Runnable
{
    VESKMemWriteRunnable(VESKBase* target, vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToWrite,
                         uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                         uint8_t doSideEffects)
        : target(target), startAddress(startAddress), unitsToWrite(unitsToWrite), unitSizeInBytes(unitSizeInBytes),
          data(data), actualNumOfUnitsWritten(actualNumOfUnitsWritten), doSideEffects(doSideEffects)
    {
    }
    void run() override;

    VESKBase* target;
    vadedi::VESKAddrComplete_t startAddress;
    uint32_t unitsToWrite;
    uint32_t unitSizeInBytes;
    const uint8_t* data;
    uint32_t* actualNumOfUnitsWritten;
    uint8_t doSideEffects;
    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_TargetNotResponding;
};

struct VESKMemReadRunnable : Runnable
{
    VESKMemReadRunnable(VESKBase* target, vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead,
                        uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                        uint8_t doSideEffects)
        : target(target), startAddress(startAddress), unitsToRead(unitsToRead), unitSizeInBytes(unitSizeInBytes),
          data(data), actualNumOfUnitsRead(actualNumOfUnitsRead), doSideEffects(doSideEffects)
    {
    }
    void run() override;

    VESKBase* target;
    vadedi::VESKAddrComplete_t startAddress;
    uint32_t unitsToRead;
    uint32_t unitSizeInBytes;
    uint8_t* data;
    uint32_t* actualNumOfUnitsRead;
    uint8_t doSideEffects;
    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_TargetNotResponding;
};

struct VESKXfaceBypassRunnable : Runnable
{
    VESKXfaceBypassRunnable(VESKBase* target, uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response)
        : target(target), commandLength(commandLength), command(command), maxResponseLength(maxResponseLength),
          response(response)
    {
    }
    void run() override;

    VESKBase* target;
    uint32_t commandLength;
    const char* command;
    uint32_t maxResponseLength;
    char* response;
    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_TargetNotResponding;
};

struct VESKExecLoadApplicationRunnable : Runnable
{
    VESKExecLoadApplicationRunnable(VESKBase* target, const char* filename, bool loadData, bool verbose,
                                    const char* parameters)
        : target(target), filename(filename), loadData(loadData), verbose(verbose), parameters(parameters)
    {
    }
    void run() override;

    VESKBase* target;
    const char* filename;
    bool loadData;
    bool verbose;
    const char* parameters;
    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_TargetNotResponding;
};

}  // namespace fab
