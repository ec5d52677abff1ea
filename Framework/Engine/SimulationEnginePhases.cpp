// Registration of the exported subsystems and the phases of elaboration and simulation.
// Every phase runs once; once a shut-down has begun no subsystem lifecycle step is
// started any more (but disconnect and terminate at the end), and the phases only
// announce themselves.

#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/Checkpoint/CPSaveDescriptors.h"
#include "Framework/Components/Core/ParamsLogger.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Quenta/Adapter/VESKQuentaAdapterManager.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/zav/SimulationSingletonRegistry.h"
#include "Framework/zav/ToolName.h"

namespace zav {

namespace {

constexpr const char* PhaseTraceId = "SimulationEngine";
constexpr const char* AskedToEndBeforeRun = "the run was asked to end before it started";

using quenta::r0main::QuentaSimulationPhase;
namespace phase = quenta::r0main;

}  // namespace

void SimulationEngine::registerSubsystem(ExportedVirtualSubsystem* evs)
{
    if (!evs)
        return;
    const std::string& name = evs->getName();
    ZAV_ENGINE_TRACE(PhaseTraceId, "registerSubsystem('%s')", name.c_str());
    if (subsystems_.count(name) != 0) {
        zav_get_curr_report_handler()->report_error("EVS already exists", __FILE__, __LINE__, "'%s'", name.c_str());
        return;
    }
    if (singleSubsystem_ && !subsystems_.empty()) {
        zav_get_curr_report_handler()->report_error(
            "EVS already exists", __FILE__, __LINE__,
            "zav::zav_set_single_evs() called but multiple EVSes are attempting to be registered.(%s)", name.c_str());
        return;
    }
    // Shown when elaboration begins, once the command line may have asked for quiet.
    if (subsystems_.empty() && !fab::is_env_present("KV_ZAV_DISABLE_BANNER"))
        bannerDue_ = true;
    subsystems_[name] = evs;
    registerSubsystemTargets(evs);
}

void SimulationEngine::printBanner() const
{
    if (fab::is_env_present("KV_ZAV_PRINT_VALIDATION_PLATFORM_BANNER"))
        fab::writeMessage(
            STDOUT_FILENO,
            GetToolNameAndCopyright("Ovinta Target Model", GetReleaseVersion(), true, GetBuildDate()) + "\n");
    else
        fab::writeMessage(STDOUT_FILENO,
                          "\n" + GetToolNameAndCopyright(name_, GetReleaseVersion(), true, "default") + "\n");
}

void SimulationEngine::registerSubsystemTargets(ExportedVirtualSubsystem* evs)
{
    for (uint32_t index = 0; index < evs->getTargetCount(); ++index) {
        const fab::TargetInfo* target = evs->getTargetInfo(index);
        if (!target || !target->targetInfo)
            continue;
        vadedi::VESKTargetInfo_t description = *target->targetInfo;
        const std::string instanceName =
            target->instanceName.empty() ? evs->getName() : evs->getVESKNamePrefix() + target->instanceName;
        vadedi::AssignString(description.instanceName, instanceName.c_str(), sizeof description.instanceName);
        // A name registered before keeps its description.
        registerTarget(&description, nullptr, false);
    }
}

void SimulationEngine::unregisterSubsystem(ExportedVirtualSubsystem* evs)
{
    if (!evs)
        return;
    ZAV_ENGINE_TRACE(PhaseTraceId, "unregisterSubsystem('%s')", evs->getName().c_str());
    // A subsystem that was refused at registration has no simulation to end.
    const auto registered = subsystems_.find(evs->getName());
    if (registered == subsystems_.end() || registered->second != evs)
        return;
    end();
    subsystems_.erase(registered);
}

ExportedVirtualSubsystem* SimulationEngine::findSubsystem(std::string& path) const
{
    if (singleSubsystem_ && subsystems_.size() == 1 && path.compare(0, subsystems_.begin()->first.size(),
                                                                     subsystems_.begin()->first) != 0)
        return subsystems_.begin()->second;
    for (const auto& entry : subsystems_) {
        const std::string& name = entry.first;
        if (path.compare(0, name.size(), name) != 0)
            continue;
        if (path.size() == name.size()) {
            path.clear();
            return entry.second;
        }
        if (path[name.size()] == '.') {
            path.erase(0, name.size() + 1);
            return entry.second;
        }
    }
    return nullptr;
}

std::string SimulationEngine::fullTargetName(const std::string& instance) const
{
    std::string rest = instance;
    const ExportedVirtualSubsystem* evs = findSubsystem(rest);
    if (!evs)
        return instance;
    return rest.empty() ? evs->getName() : evs->getVESKNamePrefix() + rest;
}

void SimulationEngine::notifySimPhase(QuentaSimulationPhase simPhase)
{
    if (!quentaSimulation_)
        return;
    const uint64_t ticks =
        scheduler_ ? scheduler_->getCurrentSimulatedTime(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr))
                   : 0;
    quentaSimulation_->notifySimPhase(ticks, simPhase);
}

void SimulationEngine::notifySimPhases(std::initializer_list<QuentaSimulationPhase> phases)
{
    for (QuentaSimulationPhase simPhase : phases)
        notifySimPhase(simPhase);
}

void SimulationEngine::invokeSubsystemAll(SubsystemOperation op, bool stopOnShutdown)
{
    for (const auto& entry : subsystems_) {
        if (stopOnShutdown && shuttingDown_)
            return;
        (entry.second->*op)();
    }
}

void SimulationEngine::invokeSubsystemEVS(ExportedVirtualSubsystem* evs, SubsystemOperation op, bool stopOnShutdown)
{
    if (!(stopOnShutdown && shuttingDown_))
        (evs->*op)();
}

void SimulationEngine::adoptSimulationThread(const char* text)
{
    if (std::this_thread::get_id() == simulationThread_)
        return;
    ZAV_ENGINE_TRACE(PhaseTraceId, "%s", text);
    simulationThread_ = std::this_thread::get_id();
}

void SimulationEngine::connect(ExportedVirtualSubsystem* evs)
{
    ZAV_ENGINE_TRACE(PhaseTraceId, "connect(%p)", static_cast<void*>(evs));
    if (!subsystems_.empty())
        connect_impl(evs);
    else
        connect_impl();
}

void SimulationEngine::connect_impl()
{
    adoptSimulationThread(
        "connect_impl():simulation started in a thread different from where zav_initialize() was called");
    if (connectBegun_)
        return;
    connectBegun_ = true;
    connect_begin();
    invokeSubsystemAll(&ExportedVirtualSubsystem::instantiate, true);
    notifySimPhase(phase::QUENTA_SIM_PHASE_INSTANTIATE_LEAVE);
    if (quentaSimulation_)
        quentaSimulation_->enterPostInstantiationPhase();
    invokeSubsystemAll(&ExportedVirtualSubsystem::configure, true);
    notifySimPhases({phase::QUENTA_SIM_PHASE_INIT_ENTER, phase::QUENTA_SIM_PHASE_INIT});
    invokeSubsystemAll(&ExportedVirtualSubsystem::init, true);
    notifySimPhase(phase::QUENTA_SIM_PHASE_INIT_LEAVE);
    invokeSubsystemAll(&ExportedVirtualSubsystem::interconnect, true);
    invokeSubsystemAll(&ExportedVirtualSubsystem::populateVeskMap, true);
    connect_end();
}

void SimulationEngine::connect_impl(ExportedVirtualSubsystem* evs)
{
    adoptSimulationThread(
        "connect_impl(): simulation started in a thread different from where zav_initialize() was called");
    if (!connectBegun_) {
        connectBegun_ = true;
        connect_begin();
    }
    if (!evs)
        return;
    const bool last = ++subsystemsConnected_ == subsystems_.size();
    invokeSubsystemEVS(evs, &ExportedVirtualSubsystem::instantiate, true);
    if (last) {
        notifySimPhase(phase::QUENTA_SIM_PHASE_INSTANTIATE_LEAVE);
        if (quentaSimulation_)
            quentaSimulation_->enterPostInstantiationPhase();
    }
    invokeSubsystemEVS(evs, &ExportedVirtualSubsystem::configure, true);
    if (subsystemsConnected_ == 1)
        notifySimPhases({phase::QUENTA_SIM_PHASE_INIT_ENTER, phase::QUENTA_SIM_PHASE_INIT});
    invokeSubsystemEVS(evs, &ExportedVirtualSubsystem::init, true);
    if (last)
        notifySimPhase(phase::QUENTA_SIM_PHASE_INIT_LEAVE);
    invokeSubsystemEVS(evs, &ExportedVirtualSubsystem::interconnect, true);
    invokeSubsystemEVS(evs, &ExportedVirtualSubsystem::populateVeskMap, true);
    if (last)
        connect_end();
}

void SimulationEngine::connect_begin()
{
    if (bannerDue_ && !quiet_)
        printBanner();
    bannerDue_ = false;
    loadPlugins();
    if (instantiatePlugins())
        notifySimPhases({phase::QUENTA_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE,
                         phase::QUENTA_SIM_PHASE_INSTANTIATE_ENTER, phase::QUENTA_SIM_PHASE_INSTANTIATE});
    else
        shutdown();
}

void SimulationEngine::connect_end()
{
    notifySimPhase(phase::QUENTA_SIM_PHASE_BEFORE_END_OF_ELABORATION);
    const std::string logFailure = fab::ParamsLogger::getInstance()->dump();
    if (!logFailure.empty())
        zav_get_curr_report_handler()->report_error("parameter log error", __FILE__, __LINE__, "%s",
                                                    logFailure.c_str());
}

void SimulationEngine::init()
{
    ZAV_ENGINE_TRACE(PhaseTraceId, "init()");
    if (initialised_)
        return;
    initialised_ = true;
    collectDebugTargets();
    initTrace();
    quentaAdapterManager_.reset(new fab::VESKQuentaAdapterManager(&context_));
    // Debugging is set up, with the engine's own stop at the start, before the plug-ins
    // register and a debug server among them listens: a debugger's first request comes
    // after it and is never undone by it.
    initDebug();
    if (registerPlugins()) {
        notifySimPhase(phase::QUENTA_SIM_PHASE_END_OF_ELABORATION);
        if (!listInstances_ && !listMemory_ && !listRegisters_)
            return;
        writeListings();
    }
    // The statistics of a run that ends here count from here, not from the epoch.
    initStatistics();
    if (!shuttingDown_)
        shutdown();
}

void SimulationEngine::collectDebugTargets()
{
    for (const auto& entry : subsystems_)
        for (const auto& target : entry.second->getVeskMap())
            targets_.insert(target);
    for (const auto& target : targets_)
        targetNames_[target.second] = target.first;

    uint32_t id = 0;
    namesById_.clear();
    for (auto info = targetInfos_.begin(); info != targetInfos_.end();) {
        if (targets_.count(info->instanceName) == 0) {
            ZAV_ENGINE_TRACE(PhaseTraceId, "init(): skipping '%s'", info->instanceName.c_str());
            infosByName_.erase(info->instanceName);
            info = targetInfos_.erase(info);
            continue;
        }
        info->setId(id);
        namesById_[id] = info->instanceName;
        ++id;
        ++info;
    }
}

void SimulationEngine::reset(ExportedVirtualSubsystem* evs)
{
    ZAV_ENGINE_TRACE(PhaseTraceId, "reset(%p)", static_cast<void*>(evs));
    if (!subsystems_.empty())
        reset_impl(evs);
    else
        reset_impl();
}

void SimulationEngine::reset_impl()
{
    if (simulationStarted_)
        return;
    simulationStarted_ = true;
    reset_pre();
    reset_post();
}

void SimulationEngine::reset_impl(ExportedVirtualSubsystem* evs)
{
    if (!simulationStarted_) {
        simulationStarted_ = true;
        reset_pre();
    }
    if (!evs)
        return;
    ++subsystemsReset_;
    invokeSubsystemEVS(evs, &ExportedVirtualSubsystem::reset, true);
    if (subsystemsReset_ == subsystems_.size())
        reset_post();
}

void SimulationEngine::reset_pre()
{
    if (!subsystems_.empty() && scheduler_) {
        auto* ticks = static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr);
        ZAV_ENGINE_TRACE(PhaseTraceId, "reset(): getGlobalQuantum()=%" PRIu64, scheduler_->getGlobalQuantum(ticks));
        ZAV_ENGINE_TRACE(PhaseTraceId, "reset(): getMinSyncLatency()=%" PRIu64, scheduler_->getMinSyncLatency(ticks));
    }
    notifySimPhases({phase::QUENTA_SIM_PHASE_INITIAL_RESET_ENTER, phase::QUENTA_SIM_PHASE_INITIAL_RESET});
}

void SimulationEngine::reset_post()
{
    notifySimPhases({phase::QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE, phase::QUENTA_SIM_PHASE_START_OF_SIMULATION});
    // A platform that was never built is neither loaded, nor debugged, nor run.
    if (startFailed_)
        return;
    invokeSubsystemAll(&ExportedVirtualSubsystem::loadPendingApplicationsAndData, true);
    if (!restoreDirectory_.empty() && !shuttingDown_)
        restoreCheckpoint();
    if (!saveDirectory_.empty() && !runFailed_ && !shuttingDown_)
        reserveSaveFiles();
    // The software or the state the run was asked to start from is not there, or its save
    // could not be made: it ends before it simulates anything, and leaves the checkpoint it
    // was to save over and the files it was to dump as they were, since they would hold a
    // platform that never ran. So does a run whose platform asked for its end as it was
    // reset (a UART refused a file that another output writes, a help text was printed),
    // and one asked to end (a signal) before it got here, whose build, loading or restore
    // was then cut short: nothing of it ran.
    if (runFailed_ || shutdownAsked_ || shuttingDown_) {
        endedBeforeRun_ = true;
        if (runFailed_) {
            const std::string cause = !checkpointFailure_.empty() ? checkpointFailure_
                                      : !callLogFailure_.empty()
                                          ? callLogFailure_
                                          : "an image that was asked for did not load (see above)";
            const std::string reason = cause + "; nothing was simulated" + undoneBeforeRun() + ".";
            zav_get_curr_report_handler()->report_error("Simulation is stopping. Reason", __FILE__, __LINE__, "%s",
                                                        reason.c_str());
        } else if (!shutdownAsked_) {
            // The platform that asked for its end said why (a file it refused, a help text
            // asked for), once.
            sayEndedBeforeRun(AskedToEndBeforeRun);
        }
        // The statistics of a run that never started count from here, not from the epoch.
        initStatistics();
        shutdown();
        return;
    }
    setBreakPoints();
    setStartPC();
    startDebug();
    initCpuTimeLimits();
    initStatistics();
    progressAtRunStart_ = platformProgress();
    if (debugEnabled_ && !runSimulation_) {
        heldAtStart_ = true;
        return;
    }
    if (cycleLimit_ != 0)
        runCycleLimit();
    else
        veskExecPortRun();
    if (!quiet_ && validation_) {
        fab::writeMessage(STDOUT_FILENO, "Simulation is started\n");
    }
}

const char* SimulationEngine::undoneBeforeRun() const
{
    return saveDirectory_.empty() ? (memoryDumps_.empty() ? "" : " or dumped")
                                  : (memoryDumps_.empty() ? " or saved" : ", saved or dumped");
}

void SimulationEngine::sayEndedBeforeRun(const char* why) const
{
    // A save or dump that was asked for and not made is said even with -q.
    const char* undone = undoneBeforeRun();
    const std::string reason = std::string(why) + "; nothing was simulated" + undone + ".";
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    if (*undone)
        reports->report_warning("Simulation is stopping. Reason", __FILE__, __LINE__, "%s", reason.c_str());
    else
        reports->report_info("Simulation is stopping. Reason", __FILE__, __LINE__, "%s", reason.c_str());
}

SimulationEngine::PlatformProgress SimulationEngine::platformProgress()
{
    PlatformProgress progress;
    if (scheduler_)
        progress.ticks =
            scheduler_->getCurrentSimulatedTime(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr));
    progress.instructions = coreInstructionCounts();
    return progress;
}

bool SimulationEngine::platformRan()
{
    return !progressAtRunStart_ || !(platformProgress() == *progressAtRunStart_);
}

void SimulationEngine::doReset()
{
    ZAV_ENGINE_TRACE(PhaseTraceId, "doReset()");
    {
        TxCriticalSection lock(queueMutex_, "queue mutex for doReset");
        debugReady_ = false;
    }
    notifySimPhases({phase::QUENTA_SIM_PHASE_RESET_ENTER, phase::QUENTA_SIM_PHASE_RESET});
    invokeSubsystemAll(&ExportedVirtualSubsystem::reset, true);
    notifySimPhase(phase::QUENTA_SIM_PHASE_RESET_LEAVE);
    {
        TxCriticalSection lock(queueMutex_, "queue mutex for doReset");
        debugReady_ = true;
    }
    if (!veskExecPort_.callbackReset.empty())
        veskExecPort_.callbackReset(0);
}

void SimulationEngine::shutdown()
{
    if (shuttingDown_.exchange(true))
        return;
    ZAV_ENGINE_TRACE(PhaseTraceId, "shutdown()");
    invokeSubsystemAll(&ExportedVirtualSubsystem::interrupt, false);
    if (simcontrol_)
        simcontrol_->shutdown();
}

void SimulationEngine::reportStartFailure()
{
    ZAV_ENGINE_TRACE(PhaseTraceId, "reportStartFailure()");
    startFailed_ = true;
    shutdown();
}

void SimulationEngine::end()
{
    const std::lock_guard<TxRecursiveMutex> teardown(teardownMutex());
    if (ended_.exchange(true))
        return;
    ZAV_ENGINE_TRACE(PhaseTraceId, "end()");
    // Before the end's own ask below: whether the platform asked for its end, and said why.
    const bool platformAskedEnd = shutdownAsked_;
    quentaGlobalInstance_->setQuentaProxyInterface(nullptr);
    quentaGlobalInstance_->setLogMessageHandler(nullptr);
    notifySimPhase(phase::QUENTA_SIM_PHASE_END_OF_SIMULATION);
    if (!veskExecPort_.callbackModeChangeStop.empty())
        veskExecPort_.callbackModeChangeStop();
    simExecPortSimShutdown();
    shutdown();
    if (simcontrol_)
        simcontrol_->remove_callback(this);
    collectStatistics();
    endCpuTimeLimits(false);
    endDebug();
    // A platform that was never built has nothing to dump or save: its targets are not
    // missing, they were never made. One that ended before it ran has nothing of its own,
    // and neither has one asked to end (a signal, a time limit) while it stood where it
    // began to run, whatever its start waited for (a reader of standard output that takes
    // nothing, a terminal that stopped the run): its save would put a platform that never
    // ran over the folder's. A platform that ended of itself there (a core stopped at its
    // first word) has that stop to keep.
    if (simulationStarted_ && !startFailed_ && !endedBeforeRun_ && *undoneBeforeRun() && fab::endOfRunAsked() &&
        !platformRan()) {
        endedBeforeRun_ = true;
        if (!platformAskedEnd)
            sayEndedBeforeRun(AskedToEndBeforeRun);
    }
    // The open files held for the save since the run's start are the save's now, and the
    // dumps' before it, which close each of theirs. A run that ended before it ran gives
    // them back all the same: the host and its children go on without them.
    releaseSaveDescriptors();
    if (simulationStarted_ && !startFailed_ && !endedBeforeRun_) {
        dumpMemoryToFile();
        if (!saveDirectory_.empty())
            saveCheckpoint();
    }
    invokeSubsystemAll(&ExportedVirtualSubsystem::disconnect, false);
    notifySimPhases({phase::QUENTA_SIM_PHASE_TERMINATE_ENTER, phase::QUENTA_SIM_PHASE_TERMINATE});
    releasePlugins();
    endTrace();
    invokeSubsystemAll(&ExportedVirtualSubsystem::terminate, false);
    notifySimPhase(phase::QUENTA_SIM_PHASE_TERMINATE_LEAVE);
    printStatistics();
    fab::details::SimulationSingletonRegistry::simulationTerminated(&context_);
}

}  // namespace zav
