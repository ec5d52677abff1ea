// The engine's "veskExec" and "simExec" ports and the simulation controller's
// notifications.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Framework/Base/Text/PlStringManip.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

constexpr const char* PortTraceId = "SimulationEngine";

template <class Connector, class Member>
void bindBehaviour(Connector& connector, SimulationEngine* engine, Member member)
{
    connector.addBinding(fastdelegate::MakeDelegate(engine, member).GetMemento());
}

// Runs the caller's runnable and remembers that it did: a rejected event never runs it.
class TrackedRunnable : public fab::Runnable
{
public:
    explicit TrackedRunnable(fab::Runnable& work) : work_(work) {}
    void run() override
    {
        work_.run();
        ran = true;
    }
    bool ran = false;

private:
    fab::Runnable& work_;
};

}  // namespace

void SimulationEngine::bindPorts()
{
    bindBehaviour(veskExecPort_.run, this, &SimulationEngine::veskExecPortRun);
    bindBehaviour(veskExecPort_.stepCycle, this, &SimulationEngine::veskExecPortStepCycle);
    bindBehaviour(veskExecPort_.stop, this, &SimulationEngine::veskExecPortStop);
    bindBehaviour(veskExecPort_.reset, this, &SimulationEngine::veskExecPortReset);
    bindBehaviour(veskExecPort_.getSystemProperty, this, &SimulationEngine::veskExecPortGetSystemProperty);
    bindBehaviour(veskExecPort_.getTargetInfo, this, &SimulationEngine::veskExecPortGetTargetInfo);
    bindBehaviour(veskExecPort_.getExecMode, this, &SimulationEngine::veskExecPortGetExecMode);
    bindBehaviour(veskExecPort_.lockSimState, this, &SimulationEngine::veskExecPortLockSimState);
    bindBehaviour(veskExecPort_.releaseSimState, this, &SimulationEngine::veskExecPortReleaseSimState);
    bindBehaviour(veskExecPort_.runRunnable, this, &SimulationEngine::veskExecPortRunRunnable);
    bindBehaviour(veskExecPort_.getProxyingOK, this, &SimulationEngine::veskExecPortGetProxyingOK);
    bindBehaviour(simExecPort_.stop, this, &SimulationEngine::simExecPortStop);
    bindBehaviour(simExecPort_.stopAndFatalError, this, &SimulationEngine::simExecPortStopAndFatalError);
    bindBehaviour(simExecPort_.simShutdown, this, &SimulationEngine::simExecPortSimShutdown);
    bindBehaviour(simExecPort_.simMessage, this, &SimulationEngine::simExecPortSimMessage);
    bindBehaviour(simExecPort_.simKilled, this, &SimulationEngine::simExecPortSimKilled);
    bindBehaviour(simExecPort_.getGlobalInterface, this, &SimulationEngine::simExecPortGetGlobalInterface);
    publishSlavePort("veskExec", veskExecPort_);
    publishSlavePort("simExec", simExecPort_);
}

vadedi::VESKReturn_t SimulationEngine::veskExecPortRun()
{
    ZAV_ENGINE_TRACE(PortTraceId, "veskExecPortRun()");
    heldAtStart_ = false;
    controlRun();
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t SimulationEngine::veskExecPortStepCycle(uint64_t)
{
    return vadedi::VESK_STATUS_CmdNotSupported;
}

vadedi::VESKReturn_t SimulationEngine::veskExecPortStop()
{
    ZAV_ENGINE_TRACE(PortTraceId, "veskExecPortStop()");
    controlStop(nullptr);
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t SimulationEngine::veskExecPortReset(uint32_t level)
{
    ZAV_ENGINE_TRACE(PortTraceId, "veskExecPortReset(%u)", level);
    if (level != 0)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (isRunning() || hasEndedOrShutsDown())
        return vadedi::VESK_STATUS_TargetBusy;
    {
        TxCriticalSection lock(queueMutex_, "queue mutex for veskExecPortReset");
        if (!proxying_ && debugReady_)
            return vadedi::VESK_STATUS_TargetBusy;
        eventQueue_.push_back(new ResetVESKEvent(this));
    }
    if (singleThreadedValidation_)
        processDebug(false);
    else
        queueCondition_.notify_all();
    return vadedi::VESK_STATUS_OK;
}

bool SimulationEngine::ResetVESKEvent::execute()
{
    engine_->doReset();
    return true;
}

std::string SimulationEngine::veskExecPortGetSystemProperty(const std::string&)
{
    return std::string();
}

vadedi::VESKReturn_t SimulationEngine::veskExecPortGetTargetInfo(vadedi::VESK* vesk, vadedi::VESKTargetInfo_t* info)
{
    if (!vesk || !info)
        return vadedi::VESK_STATUS_IllegalArgument;
    const auto name = targetNames_.find(vesk);
    if (name == targetNames_.end())
        return vadedi::VESK_STATUS_IllegalArgument;
    const auto description = infosByName_.find(name->second);
    if (description == infosByName_.end())
        return vadedi::VESK_STATUS_IllegalArgument;
    *info = description->second->record();
    return vadedi::VESK_STATUS_OK;
}

uint32_t SimulationEngine::veskExecPortGetExecMode()
{
    return isRunning() && !heldAtStart_ ? 1 : 0;
}

vadedi::VESKReturn_t SimulationEngine::veskExecPortRunRunnable(fab::Runnable& runnable)
{
    if (!proxying_) {
        ZAV_ENGINE_TRACE(PortTraceId, "veskExecPortRunRunnable(%s)", typeid(runnable).name());
        if (isRunning())
            return vadedi::VESK_STATUS_TargetBusy;
    }
    if (hasEndedOrShutsDown())
        return vadedi::VESK_STATUS_TargetBusy;
    TrackedRunnable tracked(runnable);
    FABRunnableVESKEvent* event;
    {
        TxCriticalSection lock(queueMutex_, "queue mutex for veskExecPortRunRunnable");
        if (!proxying_) {
            if (debugReady_ || hasEndedOrShutsDown())
                return vadedi::VESK_STATUS_TargetBusy;
        } else if (debugReady_ && !isRunning() && isSynchronousThreadLocked()) {
            // Only a thread that never runs beside the simulation thread may call into
            // the stopped platform directly: a parked simulation still serves queued
            // work and idle processing. The queue mutex serialises direct calls.
            runnable.run();
            return vadedi::VESK_STATUS_OK;
        }
        event = new FABRunnableVESKEvent(&tracked);
        eventQueue_.push_back(event);
    }
    wakeSimulationThread();
    event->Wait(0);
    return tracked.ran ? vadedi::VESK_STATUS_OK : vadedi::VESK_STATUS_TargetBusy;
}

bool SimulationEngine::veskExecPortGetProxyingOK()
{
    TxCriticalSection lock(queueMutex_, "queue mutex for veskExecPortGetProxyingOK");
    if (!proxying_ && debugReady_ && !hasEndedOrShutsDown())
        return false;
    return !isSynchronousThreadLocked();
}

void SimulationEngine::simExecPortStop()
{
    controlStop(nullptr);
}

void SimulationEngine::simExecPortStopAndFatalError(const std::string& message)
{
    controlStop(nullptr);
    zav_get_curr_report_handler()->report_fatal(name_.c_str(), __FILE__, __LINE__, "%s", message.c_str());
}

std::vector<VESKSimulationImpl::Callback> SimulationEngine::copySimulationCallbacks()
{
    TxCriticalSection lock(callbacksMutex_, "callbacks mutex for the simulation callbacks");
    return simulationCallbacks_;
}

void SimulationEngine::simExecPortSimShutdown()
{
    ZAV_ENGINE_TRACE(PortTraceId, "simExecPortSimShutdown()");
    const std::vector<VESKSimulationImpl::Callback> callbacks = copySimulationCallbacks();
    shutdownAsked_ = true;
    shutdownOnRelease_ = true;
    if (callbacks.empty()) {
        shutdown();
        return;
    }
    // The host decides, typically by releasing the simulation.
    for (const VESKSimulationImpl::Callback& entry : callbacks)
        if (entry.shutdown)
            entry.callback->simShutdown();
}

void SimulationEngine::simExecPortSimMessage(const char* message)
{
    const std::vector<VESKSimulationImpl::Callback> callbacks = copySimulationCallbacks();
    for (const VESKSimulationImpl::Callback& entry : callbacks)
        if (entry.message)
            entry.callback->simMessage(message);
    if (!callbacks.empty())
        return;
    const char* text = message ? message : "";
    if (!veskExecPort_.callbackMessage.empty()) {
        veskExecPort_.callbackMessage(text);
        return;
    }
    fab::printMessage(STDOUT_FILENO, "\n%s\n", text);
}

void SimulationEngine::simExecPortSimKilled()
{
    std::vector<VESKSimulationImpl::Callback> callbacks;
    {
        TxCriticalSection lock(callbacksMutex_, "callbacks mutex for simExecPortSimKilled");
        callbacks.swap(simulationCallbacks_);
    }
    for (const VESKSimulationImpl::Callback& entry : callbacks)
        if (entry.killed)
            entry.callback->simKilled();
    shutdown();
}

// Debug-server clients learn of every start and stop; the engine cannot tell why.
void SimulationEngine::notifyQuentaSimulationTime()
{
    if (quentaSimulationTime_)
        quentaSimulationTime_->notifySimulationTimeEvent(quenta::r0main::QuentaInstanceSimulationTime::REASON_UNKNOWN);
}

void SimulationEngine::notify_running()
{
    ZAV_ENGINE_TRACE(PortTraceId, "notify_running()");
    heldAtStart_ = false;
    if (!veskExecPort_.callbackModeChangeRun.empty())
        veskExecPort_.callbackModeChangeRun();
    notifyQuentaSimulationTime();
}

void SimulationEngine::notify_stopped()
{
    ZAV_ENGINE_TRACE(PortTraceId, "notify_stopped()");
    heldAtStart_ = false;
    if (!veskExecPort_.callbackModeChangeStop.empty())
        veskExecPort_.callbackModeChangeStop();
    notifyQuentaSimulationTime();
    // A debugger or a host holding the simulation owns it while it is stopped.
    if (debugEnabled_) {
        announceBreakpointHold();
        return;
    }
    {
        TxCriticalSection lock(selectionMutex_, "selection mutex for notify_stopped");
        if (selectionCount_ != 0)
            return;
    }
    if (cycleLimit_ != 0) {
        zav_report_handler_if* reports = zav_get_curr_report_handler();
        if (reports->get_verbosity_level() >= 200)
            reports->report_info("Simulation is stopping. Reason", __FILE__, __LINE__,
                                 "Cycle limit has been exceeded.");
    }
    if (!breakpointTarget_.empty())
        reportBreakpointStop();
    shutdown();
}

void SimulationEngine::noteBreakpointHit(const std::string& instance, uint32_t breakpoint)
{
    breakpointTarget_ = instance;
    breakpointHit_ = breakpoint;
}

// The program counter of the target a breakpoint stopped, as text.
std::string SimulationEngine::breakpointAddress()
{
    std::string where = "an unknown address";
    const auto target = targets_.find(breakpointTarget_);
    auto* vesk = target == targets_.end() || !target->second
                     ? nullptr
                     : static_cast<vadedi::VESK*>(
                           target->second->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
    vadedi::VESKTargetFeatures_t features;
    vadedi::VESKReg_t pc{};
    uint32_t count = 0;
    if (vesk && vesk->VESKXfaceGetFeatures(&features) == vadedi::VESK_STATUS_OK) {
        pc.regNumber = features.nPCRegNum;
        if (vesk->VESKRegRead(1, &pc, &count, false) == vadedi::VESK_STATUS_OK && count == 1) {
            uint64_t address = 0;
            std::memcpy(&address, pc.bytes, sizeof address);
            char text[32];
            std::snprintf(text, sizeof text, "0x%" PRIx64, address);
            where = text;
        }
    }
    return where;
}

// Breakpoints outlive a debugger's detach: one that stops the run says so, or the run
// would seem to hang.
void SimulationEngine::announceBreakpointHold()
{
    if (breakpointTarget_.empty())
        return;
    fab::printMessage(STDOUT_FILENO,
                      "breakpoint %u of target instance %s was hit at %s; the simulation is stopped and waits for a "
                      "debugger\n",
                      breakpointHit_, pl::quote_to_C(breakpointTarget_).c_str(), breakpointAddress().c_str());
    breakpointTarget_.clear();
}

// A run that a breakpoint ends has not done what it was started for: it says where it
// stopped and fails.
void SimulationEngine::reportBreakpointStop()
{
    const std::string where = breakpointAddress();
    zav_get_curr_report_handler()->report_warning(
        "Simulation is stopping. Reason", __FILE__, __LINE__,
        "breakpoint %u of target instance %s was hit at %s; no debugger is attached to take over, so the run ends "
        "there without completing.",
        breakpointHit_, pl::quote_to_C(breakpointTarget_).c_str(), where.c_str());
    breakpointTarget_.clear();
    failRun();
}

void SimulationEngine::notify_debuggable()
{
    processDebug(false);
}

void SimulationEngine::notify_idle()
{
    invokeSubsystemAll(&ExportedVirtualSubsystem::idle, true);
}

}  // namespace zav
