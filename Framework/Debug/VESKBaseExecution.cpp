// Execution control of a debug target: modes and reset levels, run, stop, reset and
// single step through the engine, the program counter, and application loading through
// the component.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

namespace {

constexpr uint32_t NoStep = 0xFFFFFFFF;

// Mode and reset-level listings: number and name per position.
template <class Record>
VESKReturn_t listNames(const std::vector<std::string>& names, uint32_t start, uint32_t desired, uint32_t* actual,
                       Record* records)
{
    if (!actual || !records)
        return vadedi::VESK_STATUS_IllegalArgument;
    uint32_t written = 0;
    for (uint32_t position = start; written < desired && position < names.size(); ++position, ++written) {
        records[written].number = position;
        vadedi::AssignString(records[written].name, names[position].c_str(), sizeof records[written].name);
    }
    *actual = written;
    return vadedi::VESK_STATUS_OK;
}

// An engine behaviour that nothing serves is not supported, not a success.
template <class Connector, class... Args>
VESKReturn_t askEngine(Connector& behaviour, Args... args)
{
    return behaviour.empty() ? vadedi::VESK_STATUS_CmdNotSupported : behaviour(args...);
}

}  // namespace

bool VESKBase::isExecutionRunning()
{
    return !veskExecPort.getExecMode.empty() && veskExecPort.getExecMode() == vadedi::VESK_EXECMODE_Run;
}

VESKReturn_t VESKBase::VESKExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes, uint32_t* actualNumOfModes,
                                        vadedi::VESKExecMode_t* execModes)
{
    return listNames(execModeNames, startModeIndex, desiredNumOfModes, actualNumOfModes, execModes);
}

VESKReturn_t VESKBase::VESKExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                              uint32_t* actualNumOfResetLevels, vadedi::VESKResetLevel_t* resetLevels)
{
    return listNames(resetLevelNames, startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels,
                     resetLevels);
}

VESKReturn_t VESKBase::VESKExecGetMode(uint32_t* execMode)
{
    if (!execMode)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (veskExecPort.getExecMode.empty())
        return vadedi::VESK_STATUS_CmdNotSupported;
    *execMode = veskExecPort.getExecMode();
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKExecContinue()
{
    if (isExecutionRunning())
        return vadedi::VESK_STATUS_TargetBusy;
    return askEngine(veskExecPort.run);
}

VESKReturn_t VESKBase::VESKExecStop()
{
    return askEngine(veskExecPort.stop);
}

VESKReturn_t VESKBase::VESKExecSetMode(uint32_t execMode)
{
    if (execMode == vadedi::VESK_EXECMODE_Stop)
        return VESKExecStop();
    if (execMode == vadedi::VESK_EXECMODE_Run)
        return VESKExecContinue();
    return vadedi::VESK_STATUS_ArgNotSupported;
}

VESKReturn_t VESKBase::VESKExecReset(uint32_t resetLevel)
{
    if (resetLevel >= features.nrResetLevels)
        return vadedi::VESK_STATUS_ArgNotSupported;
    if (const VESKReturn_t status = askEngine(veskExecPort.reset, resetLevel))
        return status;
    ResetInternal();
    return vadedi::VESK_STATUS_OK;
}

void VESKBase::StopSimulation()
{
    if (!simExecPort.stop.empty())
        simExecPort.stop();
}

uint64_t VESKBase::VESKGetPC()
{
    vadedi::VESKTargetFeatures_t current;
    if (VESKXfaceGetFeatures(&current) != vadedi::VESK_STATUS_OK)
        return 0;
    vadedi::VESKReg_t pc{};
    pc.regNumber = current.nPCRegNum;
    uint32_t read = 0;
    if (VESKRegRead(1, &pc, &read, 0) != vadedi::VESK_STATUS_OK || read != 1)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(pc.bytes[i]) << (8 * i);
    return value;
}

uint64_t VESKBase::VESKGetPC(bool* is_virtual)
{
    if (is_virtual)
        *is_virtual = true;
    return VESKGetPC();
}

VESKReturn_t VESKBase::VESKExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver)
{
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKExecSingleStep))
        return (*bound)(instructionCount, stepCycle, stepOver);
    if (stepOver)
        return vadedi::VESK_STATUS_ArgNotSupported;
    if (isExecutionRunning())
        return vadedi::VESK_STATUS_TargetBusy;
    if (stepCycle)
        return askEngine(veskExecPort.stepCycle, uint64_t(instructionCount));
    if (instructionCount > 1)
        return vadedi::VESK_STATUS_ArgNotSupported;
    if (internalStepBreakpointId != NoStep)
        return vadedi::VESK_STATUS_TargetBusy;

    if (!getVESKPort().GetInstructionCount.empty()) {
        if (const VESKReturn_t status = getVESKPort().GetInstructionCount(stepStartInstructionCount))
            return status;
        if (askEngine(veskExecPort.run) == vadedi::VESK_STATUS_OK) {
            internalStepBreakpointId = 0;
            return vadedi::VESK_STATUS_OK;
        }
    }

    Breakpoint step{};
    step.request.address.location = {0, VESKGetPC()};
    step.request.enabled = 1;
    step.request.useFormalCondition = true;
    step.request.formalCondition.conditionOperator = vadedi::VESK_BPT_COND_UNCONDITIONAL;
    step.request.type = vadedi::VESK_BPT_INST_STEP;
    step.request.temporary = 1;
    step.id = drawBreakpointId();
    programBreakpoints.push_back(step);
    internalStepBreakpointId = step.id;
    const VESKReturn_t status = askEngine(veskExecPort.run);
    if (status != vadedi::VESK_STATUS_OK)
        RemoveInternalInstStepBpt();
    return status;
}

void VESKBase::veskExecPort_callbackModeChangeStop()
{
    // The run that performed a single step has ended: the step is complete.
    if (internalStepBreakpointId != NoStep)
        RemoveInternalInstStepBpt();
    callbackObj->modeChange(vadedi::VESK_EXECMODE_Stop, 0);
}

VESKReturn_t VESKBase::simthread_VESKExecLoadApplication(const char* filename, bool loadData, bool,
                                                         const char* parameters)
{
    if (!filename)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (parameters || !loadData)
        return vadedi::VESK_STATUS_ArgNotSupported;
    if (isExecutionRunning())
        return vadedi::VESK_STATUS_TargetBusy;
    if (getVESKPort().LoadApplicationFile.empty())
        return vadedi::VESK_STATUS_CmdNotSupported;
    // The name comes from a debugger, possibly a remote one: the component's loader gets
    // only a name that is a regular file here.
    struct stat status;
    if (::stat(filename, &status) != 0) {
        Error("VESKExecLoadApplication(): cannot open application file '%s': %s", filename, std::strerror(errno));
        return vadedi::VESK_STATUS_GeneralError;
    }
    if (!S_ISREG(status.st_mode)) {
        Error("VESKExecLoadApplication(): application file '%s' is not a regular file", filename);
        return vadedi::VESK_STATUS_GeneralError;
    }
    getVESKPort().LoadApplicationFile(filename);
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                     uint32_t* actualNumberOfApplications, char* filenamesOut,
                                                     uint32_t filenameLength, char* parametersOut,
                                                     uint32_t parametersLength)
{
    if (!actualNumberOfApplications || filenameLength == 0 || parametersLength == 0 || !filenamesOut ||
        !parametersOut)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualNumberOfApplications = 0;
    if (desiredNumberOfApplications == 0)
        return vadedi::VESK_STATUS_OK;
    if (isExecutionRunning())
        return vadedi::VESK_STATUS_TargetBusy;
    if (getVESKPort().GetApplicationsAndCommandLineParams.empty())
        return vadedi::VESK_STATUS_OK;
    std::map<std::string, std::string> applications;
    getVESKPort().GetApplicationsAndCommandLineParams(applications);
    uint32_t position = 0;
    for (const auto& application : applications) {
        if (position++ < startIndex)
            continue;
        if (*actualNumberOfApplications >= desiredNumberOfApplications)
            break;
        vadedi::AssignString(filenamesOut, application.first.c_str(), filenameLength);
        vadedi::AssignString(parametersOut, application.second.c_str(), parametersLength);
        ++*actualNumberOfApplications;
    }
    return vadedi::VESK_STATUS_OK;
}

}  // namespace fab
