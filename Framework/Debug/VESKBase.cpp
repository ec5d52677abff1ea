#include "Framework/Debug/VESKBase.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "Framework/Base/Reporting.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/SVESK.h"

namespace fab {

namespace {

constexpr size_t MessageCapacity = vadedi::VESK_TEXT_SIZE - 1;
constexpr int HighestStatus = vadedi::VESK_STATUS_PermissionDenied;

// Interfaces a trace plug-in may ask for in a newer revision than this model has.
struct TraceInterfaceRevision
{
    const char* name;
    uint32_t available;
};
constexpr TraceInterfaceRevision TraceInterfaceRevisions[] = {
    {"SystemTraceInterface1", 0},
    {"ComponentTraceInterface1", 2},
};

}  // namespace

vadedi::VESKTargetFeatures_t TargetFeatures::record() const
{
    vadedi::VESKTargetFeatures_t out;
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    auto text = [](char* field, const vadedi::RecordText& kept) {
        vadedi::AssignString(field, kept.c_str(), vadedi::VESK_TEXT_SIZE);
    };
    text(out.targetName, targetName);
    text(out.targetVersion, targetVersion);
    out.nrBreakpointsAvailable = nrBreakpointsAvailable;
    out.fOverlaySupportAvailable = fOverlaySupportAvailable;
    out.fProfilingAvailable = fProfilingAvailable;
    out.nrResetLevels = nrResetLevels;
    out.nrExecModes = nrExecModes;
    out.nrExceptions = nrExceptions;
    out.nrMemSpaces = nrMemSpaces;
    out.nrRegisterGroups = nrRegisterGroups;
    out.nrPipeStages = nrPipeStages;
    out.nPCRegNum = nPCRegNum;
    out.handledBreakpoints = handledBreakpoints;
    out.nrOfHWThreads = nrOfHWThreads;
    out.nExtendedTargetFeaturesRegNumValid = nExtendedTargetFeaturesRegNumValid;
    out.nExtendedTargetFeaturesRegNum = nExtendedTargetFeaturesRegNum;
    text(out.canonicalRegisterDescription, canonicalRegisterDescription);
    text(out.canonicalMemoryDescription, canonicalMemoryDescription);
    out.canCompleteMultipleInstructionsPerCycle = canCompleteMultipleInstructionsPerCycle;
    return out;
}

VESKBase::VESKBase(const std::string& name, ComponentBase* simulationEngine)
    : name(name), callbackObj(new CallbackObj(this)), registry(name, true), componentTrace(new ComponentTrace)
{
    constructor(simulationEngine);
}

VESKBase::~VESKBase() = default;

void VESKBase::constructor(ComponentBase* simulationEngine)
{
    featuresFinalised = false;
    vadedi::AssignString(features.targetName, "VESK", sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, "1.0", sizeof features.targetVersion);
    resetLevelNames = {"Hard reset"};
    features.nrResetLevels = static_cast<uint32_t>(resetLevelNames.size());
    execModeNames = {"Stop", "Run", "Bpt", "Error", "HighLevelStep", "ResetDone"};
    features.nrExecModes = static_cast<uint32_t>(execModeNames.size());

    veskExecPort.callbackModeChangeRun.addBinding(
        fastdelegate::MakeDelegate(this, &VESKBase::veskExecPort_callbackModeChangeRun).GetMemento());
    veskExecPort.callbackModeChangeStop.addBinding(
        fastdelegate::MakeDelegate(this, &VESKBase::veskExecPort_callbackModeChangeStop).GetMemento());
    veskExecPort.callbackReset.addBinding(
        fastdelegate::MakeDelegate(this, &VESKBase::veskExecPort_callbackReset).GetMemento());
    veskExecPort.callbackKillInterface.addBinding(
        fastdelegate::MakeDelegate(this, &VESKBase::veskExecPort_callbackKillInterface).GetMemento());
    veskExecPort.callbackMessage.addBinding(
        fastdelegate::MakeDelegate(this, &VESKBase::veskExecPort_callbackMessage).GetMemento());

    setSimulationEngine(simulationEngine);

    svesk.reset(new SVESK(this));
    componentTrace->debugTarget = this;
    registry.RegisterInterface(vadedi::CAInterface::IFNAME(), vadedi::CAInterface::IFREVISION(), this);
    registry.RegisterInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), this);
    registry.RegisterInterface("ComponentTraceInterface1", 2, componentTrace.get());
    registry.RegisterInterface(ComponentTrace::FAB_IFNAME(), ComponentTrace::FAB_IFREVISION(), componentTrace.get());
    registry.RegisterInterface(SVESK::IFNAME(), SVESK::IFREVISION(), svesk.get());
}

VESKProtocol& VESKBase::getVESKPort()
{
    std::call_once(veskPortMade, [this] {
        veskPort = std::make_unique<VESKProtocol>();
        veskPort->simShutdown.addBinding(
            fastdelegate::MakeDelegate(this, &VESKBase::veskPort_simShutdown).GetMemento());
        veskPort->veskRefresh.addBinding(
            fastdelegate::MakeDelegate(this, &VESKBase::veskPort_veskRefresh).GetMemento());
    });
    return *veskPort;
}

UserVESKImplementationProtocol& VESKBase::getUserVESKPort()
{
    std::call_once(userVESKPortMade, [this] {
        userVESKPort = std::make_unique<UserVESKImplementationProtocol>();
        userVESKPortReady.store(true, std::memory_order_release);
    });
    return *userVESKPort;
}

void VESKBase::setSimulationEngine(ComponentBase* engine)
{
    if (!engine)
        return;
    struct Link
    {
        const char* engineName;
        Port& targetPort;
    };
    for (const Link& link : {Link{"veskExec", veskExecPort}, Link{"simExec", simExecPort}}) {
        Port* enginePort = engine->findPortOrNullptr(link.engineName);
        if (!enginePort) {
            fab::report(fab::ReportSeverity::Error, "debug interface",
                        "VESKBase::setSimulationEngine, component '%s': the simulation engine has no port '%s'",
                        name.c_str(), link.engineName);
            continue;
        }
        link.targetPort.connectTo(*enginePort, EdgeLabelPtr());
    }
}

vadedi::CAInterface* VESKBase::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    if (!ifName)
        return nullptr;
    if (vadedi::CAInterface* found = registry.ObtainInterface(ifName, minRev, actualRev))
        return found;
    for (const TraceInterfaceRevision& trace : TraceInterfaceRevisions)
        if (std::strcmp(ifName, trace.name) == 0 && minRev > trace.available)
            fab::report(fab::ReportSeverity::Error, "debug interface",
                        "Newer revision '%u' of interface '%s' requested than available (%u).\n"
                        "You need a newer release of the model to work with this trace plugin.",
                        minRev, ifName, trace.available);
    return nullptr;
}

void VESKBase::finalise()
{
    if (featuresFinalised)
        return;
    featuresFinalised = true;
    features.nrMemSpaces = ownMemorySpaceCount();
}

void VESKBase::prepareTableQuery()
{
    ImportSubcomponentVESK();
    pcMemSpaceIndex = -1;
    finalise();
}

vadedi::VESKReturn_t VESKBase::VESKXfaceGetFeatures(vadedi::VESKTargetFeatures_t* out)
{
    ImportSubcomponentVESK();
    if (!out)
        return vadedi::VESK_STATUS_IllegalArgument;
    prepareTableQuery();
    *out = features.record();
    auto* modify = boundUserBehaviour(&UserVESKImplementationProtocol::VESKModifyTargetFeatures);
    if (!modify)
        return vadedi::VESK_STATUS_OK;
    try {
        return (*modify)(out);
    } catch (const std::exception& failure) {
        Error("%s", failure.what());
    } catch (...) {
        Error("Unknown exception occurred.");
    }
    return vadedi::VESK_STATUS_GeneralError;
}

vadedi::VESKReturn_t VESKBase::VESKGetTargetInfo(vadedi::VESKTargetInfo_t* targetInfo)
{
    if (!targetInfo)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (veskExecPort.getTargetInfo.empty())
        return vadedi::VESK_STATUS_CmdNotSupported;
    return veskExecPort.getTargetInfo(this, targetInfo);
}

vadedi::VESKReturn_t VESKBase::VESKXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                                 char* errorMessage)
{
    if (!actualMessageLength || !errorMessage)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualMessageLength = vadedi::CopyOutString(errorMessage, lastError.c_str(), maxMessageLength);
    // A cut text stays pending, so that the caller can fetch it whole with a larger buffer.
    if (lastError.size() < maxMessageLength)
        lastError.clear();
    return vadedi::VESK_STATUS_OK;
}

void VESKBase::vFormatInto(std::string& text, const char* prefix, const char* format, va_list args)
{
    char buffer[MessageCapacity + 1];
    const int prefixLength = std::snprintf(buffer, sizeof buffer, "%s", prefix);
    std::vsnprintf(buffer + prefixLength, sizeof buffer - prefixLength, format, args);
    text = buffer;
}

void VESKBase::Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vFormatInto(lastError, "Error in VESK: ", format, args);
    va_end(args);
}

void VESKBase::Warning(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    vFormatInto(text, "Warning: ", format, args);
    va_end(args);
    callbackObj->doString(text.c_str());
}

bool VESKBase::doVESKproxy()
{
    return !veskExecPort.getProxyingOK.empty() && veskExecPort.getProxyingOK();
}

vadedi::VESKReturn_t VESKBase::VESKXfaceAddCallback(vadedi::VESKCallbackObj* callback, char* enable)
{
    return callbackObj->addCallback(callback, enable);
}

vadedi::VESKReturn_t VESKBase::VESKXfaceRemoveCallback(vadedi::VESKCallbackObj* callback)
{
    if (!callback)
        return vadedi::VESK_STATUS_ArgNotSupported;
    return callbackObj->removeCallback(callback);
}

void VESKBase::veskExecPort_callbackModeChangeRun()
{
    callbackObj->modeChange(vadedi::VESK_EXECMODE_Run, 0);
}

void VESKBase::veskExecPort_callbackKillInterface()
{
    callbackObj->killInterface();
}

void VESKBase::veskExecPort_callbackMessage(const std::string& text)
{
    if (callbackObj->hasCallback(vadedi::VESK_CB_String))
        callbackObj->doString(text.c_str());
}

void VESKBase::veskExecPort_callbackReset(unsigned)
{
    callbackObj->modeChange(vadedi::VESK_EXECMODE_ResetDone, 0);
}

void VESKBase::modeChangeCallback(int mode, unsigned bptNumber)
{
    callbackObj->modeChange(static_cast<uint32_t>(mode), bptNumber);
}

void VESKBase::veskPort_veskRefresh(unsigned reason)
{
    // A refresh raised from inside a refresh delivery is dropped; debuggers hear of
    // refreshes only while the simulation is stopped.
    if (refreshDepth != 0)
        return;
    ++refreshDepth;
    uint32_t mode = 0;
    if (VESKExecGetMode(&mode) == vadedi::VESK_STATUS_OK && mode == vadedi::VESK_EXECMODE_Stop)
        callbackObj->refresh(reason);
    --refreshDepth;
}

void VESKBase::veskPort_simShutdown()
{
    if (!simExecPort.simShutdown.empty())
        simExecPort.simShutdown();
}

vadedi::VESKDisassembler* VESKBase::VESKGetDisassembler()
{
    auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKGetDisassembler);
    return bound ? (*bound)() : nullptr;
}

vadedi::VESKReturn_t VESKBase::VESKGetInstructionCount(uint64_t& instructionCount)
{
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKGetInstructionCount))
        return (*bound)(instructionCount);
    if (!getVESKPort().GetInstructionCount.empty())
        return getVESKPort().GetInstructionCount(instructionCount);
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKGetCycleCount(uint64_t& cycleCount, bool systemCycles)
{
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKGetCycleCount))
        return (*bound)(cycleCount, systemCycles);
    if (!getVESKPort().GetCycleCount.empty())
        return getVESKPort().GetCycleCount(cycleCount, systemCycles);
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKGetNumberOfInstructions(unsigned*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

// What the generic target does not offer.

vadedi::VESKReturn_t VESKBase::VESKExecGetExceptions(uint32_t, uint32_t, uint32_t*, vadedi::VESKException_t*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKExecAssertException(uint32_t, vadedi::VESKExceptionAction_t)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKExecGetPipeStages(uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStage_t*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*, vadedi::VESKPipeStageField_t*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKExecUnloadApplication(const char*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKGetCommitedPCs(int32_t, int32_t, int32_t*, uint64_t*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKMemGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKGetCacheInfo(uint32_t, vadedi::VESKCacheInfo_t*)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKCacheRead(vadedi::VESKAddr_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*, uint32_t*,
                                             bool)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t VESKBase::VESKCacheWrite(vadedi::VESKAddr_t, uint32_t, const uint8_t*, const uint8_t*,
                                              const bool*, const bool*, uint32_t*, bool)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

// No translation.
vadedi::VESKAddrComplete_t VESKBase::PhysicalToVirtual(vadedi::VESKAddrComplete_t)
{
    vadedi::VESKAddrComplete_t none{};
    none.location.spaceId = 0xFFFFFFFF;
    return none;
}

vadedi::VESKReturn_t AccessFuncResultToVESKReturn_t(int result)
{
    if (result < 0 || result > HighestStatus)
        return vadedi::VESK_STATUS_GeneralError;
    return static_cast<vadedi::VESKReturn_t>(result);
}

vadedi::VESKReturn_t AccessFuncResultToVeskStatus(int result)
{
    if (result > HighestStatus)
        fab::report(fab::ReportSeverity::Error, "debug interface",
                    "VESKBase::AccessFuncResultToVeskStatus(): unknown AccessFuncResult value '%d'", result);
    return AccessFuncResultToVESKReturn_t(result);
}

void ExpandArrayU8toU64(uint64_t* data, int count)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    for (int i = count - 1; i >= 0; --i)
        data[i] = bytes[i];
}

}  // namespace fab
