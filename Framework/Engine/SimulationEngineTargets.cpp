// The registry of the platform's debug targets, and the set-up, start and end of
// debugging.

#include <cstring>
#include <utility>
#include <vector>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Engine/VESKCallbackObj.h"
#include "Quenta/Adapter/VESKQuentaAdapterManager.h"

namespace zav {

namespace {

constexpr const char* TargetTraceId = "SimulationEngine";

}  // namespace

void SimulationEngine::registerTarget(vadedi::VESKTargetInfo_t* info, vadedi::CAInterface* target, bool external)
{
    if (!info)
        return;
    TargetDescription description(*info, external ? info : nullptr);
    const std::string instanceName = description.instanceName;
    if (infosByName_.count(instanceName) != 0) {
        zav_get_curr_report_handler()->report_warning(instanceName.c_str(), __FILE__, __LINE__,
                                                      "target already registered");
        return;
    }
    description.setId(static_cast<uint32_t>(targetInfos_.size()));
    description.setSystemName("Fabrion:" + name_);
    targetInfos_.push_back(std::move(description));
    TargetDescription& registered = targetInfos_.back();
    infosByName_[instanceName] = &registered;
    namesById_[registered.id] = instanceName;
    if (target) {
        targets_[instanceName] = target;
        targetNames_[target] = instanceName;
    }
    // Recorded also without an interface: such a target's parameters are the caller's.
    if (external)
        externalTargets_[instanceName] = target;
    ZAV_ENGINE_TRACE(TargetTraceId,
                     "registerTarget(%p, %p): instanceName='%s', id=%u, targetName='%s', componentType='%s', "
                     "version='%s'",
                     static_cast<void*>(info), static_cast<void*>(target), instanceName.c_str(), registered.id,
                     registered.targetName.c_str(), registered.componentType.c_str(), registered.version.c_str());
}

void SimulationEngine::unregisterTarget(const std::string& instanceName)
{
    const auto registered = infosByName_.find(instanceName);
    if (registered == infosByName_.end())
        return;
    TargetDescription* info = registered->second;
    const auto target = targets_.find(instanceName);
    if (target != targets_.end()) {
        targetNames_.erase(target->second);
        targets_.erase(target);
    }
    externalTargets_.erase(instanceName);
    namesById_.erase(info->id);
    infosByName_.erase(registered);
    targetInfos_.remove_if([info](const TargetDescription& entry) { return &entry == info; });
}

void SimulationEngine::updateVESKTargetInfo(const std::string& instanceName, const vadedi::VESKTargetInfo_t* info)
{
    const auto registered = infosByName_.find(instanceName);
    if (registered == infosByName_.end() || !info)
        return;
    const TargetDescription update(*info);
    registered->second->targetName = update.targetName;
    registered->second->description = update.description;
}

void SimulationEngine::enableDebug(bool veskServer, bool runSimulation, bool debugOnly)
{
    ZAV_ENGINE_TRACE(TargetTraceId, "enableDebug(%d, %d, %d)", veskServer, runSimulation, debugOnly);
    runSimulation_ = runSimulation;
    if (!debugOnly && !fab::is_env_present("KV_ALLOW_DEBUG_PLUGIN")) {
        debugEnabled_ = veskServer && !initialised_;
        veskServerRequested_ = debugEnabled_;
        return;
    }
    debugEnabled_ = !initialised_;
    veskServerRequested_ = veskServer && debugEnabled_;
}

void SimulationEngine::enableLogging(bool enable)
{
    if (enable) {
        fab::set_env_non_empty_value("FAB_ENABLE_VESK_LOG", "1");
        veskLogging_ = true;
    } else {
        veskLogging_ = fab::is_env_present("FAB_ENABLE_VESK_LOG");
    }
}

void SimulationEngine::initDebug()
{
    // The targets up to the first without the interface, which ends the set-up after them.
    std::vector<std::pair<std::string, vadedi::VESK*>> targets;
    bool complete = true;
    for (const auto& entry : targets_) {
        auto* target = static_cast<vadedi::VESK*>(
            entry.second->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
        if (!target) {
            zav_get_curr_report_handler()->report_error("add callback failed", __FILE__, __LINE__, "'%s'",
                                                        entry.first.c_str());
            complete = false;
            break;
        }
        targets.emplace_back(entry.first, target);
    }
    if (veskLogging_)
        openCallLogs(targets);
    for (const auto& [instanceName, target] : targets) {
        callbackObjects_.emplace_back(new VESKCallbackObj(this, target, instanceName));
        const vadedi::VESKReturn_t status = callbackObjects_.back()->attach();
        if (status != vadedi::VESK_STATUS_OK && status != vadedi::VESK_STATUS_CmdNotSupported) {
            zav_get_curr_report_handler()->report_error("add callback failed", __FILE__, __LINE__, "'%s'",
                                                        instanceName.c_str());
            return;
        }
    }
    if (!complete)
        return;
    // While a debug server holds the run, a breakpoint that a debugger left on a core is
    // announced when it stops the run: the engine asks the cores for their mode changes.
    if (debugEnabled_)
        for (const TargetDescription& info : targetInfos_)
            if (info.executesSoftware)
                askForModeChanges(info.instanceName);
    controlStop(nullptr);
}

// Where the engine set breakpoints it learns which one stopped a run no debugger takes over.
void SimulationEngine::askForModeChanges(const std::string& instance)
{
    for (const std::unique_ptr<VESKCallbackObj>& callback : callbackObjects_)
        if (callback->getInstanceName() == instance)
            callback->askFor(vadedi::VESK_CB_ModeChange);
}

void SimulationEngine::startDebug()
{
    {
        TxCriticalSection lock(queueMutex_, "queue mutex for startDebug");
        debugReady_ = true;
    }
    if (!proxying_)
        processDebug(false);
    if (veskServerRequested_) {
        zav_report_handler_if* reports = zav_get_curr_report_handler();
        if (reports->get_verbosity_level() >= 200)
            reports->report_info(name_.c_str(), __FILE__, __LINE__, "VESK Debug Server started for VANTOR Models...");
    }
}

void SimulationEngine::endDebug()
{
    if (scheduler_)
        scheduler_->removeCallback(&schedulerCallback_);
    processDebug(true);
    dropDebugObjects();
}

// Every log keeps its file open for the whole run. Where one cannot be opened (a limit on
// open files, a folder that takes no file), the call log cannot be written at all: the run
// ends before it simulates, as one whose save cannot be made does, with one line that says
// why, and the files already made are removed, their descriptors given back to what the
// rest of the start opens.
void SimulationEngine::openCallLogs(std::vector<std::pair<std::string, vadedi::VESK*>>& targets)
{
    callLogFailures_ = std::make_shared<VESK2Logger::VESKLogFailures>();
    std::string failure;
    std::size_t opened = 0;
    for (const auto& entry : targets) {
        callLoggers_.emplace_back(
            new VESK2Logger::VESKLogger(entry.second, "VESKlog-" + entry.first, "", callLogFailures_));
        failure = callLoggers_.back()->OpenFailure();
        if (!failure.empty())
            break;
        ++opened;
    }
    if (failure.empty()) {
        auto logger = callLoggers_.begin();
        for (auto& entry : targets)
            entry.second = (logger++)->get();
        return;
    }
    for (const std::unique_ptr<VESK2Logger::VESKLogger>& logger : callLoggers_)
        logger->Discard();
    callLoggers_.clear();
    callLogFailures_.reset();
    callLogFailure_ = "the call log (-L) cannot be written: it keeps a file open for each of the " +
                      std::to_string(targets.size()) + " debug targets, and the file after the first " +
                      std::to_string(opened) + " could not be opened: " + failure;
    failRun();
}

void SimulationEngine::dropDebugObjects()
{
    quentaAdapterManager_.reset();
    // The callback objects take themselves off through the loggers, which end their logs after.
    while (!callbackObjects_.empty())
        callbackObjects_.pop_back();
    const std::size_t logs = callLoggers_.size();
    while (!callLoggers_.empty())
        callLoggers_.pop_back();
    const std::string failed = callLogFailures_ ? callLogFailures_->Text(logs) : std::string();
    callLogFailures_.reset();
    if (failed.empty())
        return;
    zav_get_curr_report_handler()->report_error("VESKLogger", __FILE__, __LINE__, "%s", failed.c_str());
    failRun();
}

}  // namespace zav
