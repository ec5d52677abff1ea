#include "Framework/Debug/VESKBase.h"
#include "Framework/Debug/VESKRunnables.h"

namespace fab {

using vadedi::VESKReturn_t;

template <class RunnableType, class Body, class... Args>
VESKReturn_t VESKBase::handOver(Body body, Args... args)
{
    if (!doVESKproxy())
        return (this->*body)(args...);
    RunnableType runnable(this, args...);
    const VESKReturn_t status = veskExecPort.runRunnable(runnable);
    return status != vadedi::VESK_STATUS_OK ? status : runnable.status;
}

VESKReturn_t VESKBase::VESKRegRead(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numRegsRead,
                                   uint8_t doSideEffects)
{
    return handOver<VESKRegReadRunnable>(&VESKBase::simthread_VESKRegRead, regCount, reg, numRegsRead,
                                         doSideEffects);
}

VESKReturn_t VESKBase::VESKRegWrite(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numOfRegsWritten,
                                    uint8_t doSideEffects)
{
    return handOver<VESKRegWriteRunnable>(&VESKBase::simthread_VESKRegWrite, regCount, reg, numOfRegsWritten,
                                          doSideEffects);
}

VESKReturn_t VESKBase::VESKMemRead(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead,
                                   uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                   uint8_t doSideEffects)
{
    return handOver<VESKMemReadRunnable>(&VESKBase::simthread_VESKMemRead, startAddress, unitsToRead,
                                         unitSizeInBytes, data, actualNumOfUnitsRead, doSideEffects);
}

VESKReturn_t VESKBase::VESKMemWrite(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToWrite,
                                    uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                    uint8_t doSideEffects)
{
    return handOver<VESKMemWriteRunnable>(&VESKBase::simthread_VESKMemWrite, startAddress, unitsToWrite,
                                          unitSizeInBytes, data, actualNumOfUnitsWritten, doSideEffects);
}

VESKReturn_t VESKBase::VESKExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                               const char* parameters)
{
    return handOver<VESKExecLoadApplicationRunnable>(&VESKBase::simthread_VESKExecLoadApplication, filename,
                                                     loadData, verbose, parameters);
}

VESKReturn_t VESKBase::VESKXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                       char* response)
{
    // Only application loading touches the model; other commands run here.
    if (!doProxyVESKXfaceBypass(commandLength, command))
        return simthread_VESKXfaceBypass(commandLength, command, maxResponseLength, response);
    return handOver<VESKXfaceBypassRunnable>(&VESKBase::simthread_VESKXfaceBypass, commandLength, command,
                                             maxResponseLength, response);
}

}  // namespace fab
