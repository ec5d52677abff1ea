#include "Framework/Debug/VESKRunnables.h"

#include "Framework/Debug/VESKBase.h"

namespace fab {

void VESKRegWriteRunnable::run()
{
    status = target->simthread_VESKRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
}

void VESKRegReadRunnable::run()
{
    status = target->simthread_VESKRegRead(regCount, reg, numRegsRead, doSideEffects);
}

void VESKMemWriteRunnable::run()
{
    status = target->simthread_VESKMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data,
                                            actualNumOfUnitsWritten, doSideEffects);
}

void VESKMemReadRunnable::run()
{
    status = target->simthread_VESKMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                           doSideEffects);
}

void VESKXfaceBypassRunnable::run()
{
    status = target->simthread_VESKXfaceBypass(commandLength, command, maxResponseLength, response);
}

void VESKExecLoadApplicationRunnable::run()
{
    status = target->simthread_VESKExecLoadApplication(filename, loadData, verbose, parameters);
}

}  // namespace fab
