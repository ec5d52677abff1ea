#include "TracePlugin/Plugin/KorrinTrace.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/Time.h"
#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinParameters.h"
#include "TracePlugin/Plugin/KorrinVESKCallback.h"

namespace korrin {

namespace {

// The bool settings by parameter id; null where the id is no bool.
bool BaseSettings::* const BoolSettings[BaseParameterCount] = {
    nullptr,
    &BaseSettings::traceFilePerComp,
    nullptr,
    &BaseSettings::traceInstructions,
    &BaseSettings::traceCoreRegisters,
    &BaseSettings::traceVfp,
    &BaseSettings::traceMaskSRegs,
    &BaseSettings::traceCp15,
    &BaseSettings::traceLoadsStores,
    &BaseSettings::traceTagLoadsStores,
    &BaseSettings::traceBusAccesses,
    &BaseSettings::traceEvents,
    &BaseSettings::traceBranches,
    &BaseSettings::traceGenericEvents,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &BaseSettings::updatedRegisters,
    &BaseSettings::quiet,
    &BaseSettings::unbuffered,
    &BaseSettings::traceZelbit64VfpFullWidth,
    &BaseSettings::instructionCountIsPerTarget,
    &BaseSettings::useInstrCntAsTimestamp,
    &BaseSettings::useInstEndForInstCounter,
};

constexpr const char* ToggleUnitName = "ToggleZIVOInterfaceKorrinTrace";
constexpr const char* DefaultPerCoreFile = "korrin.log";

template <typename Interface>
Interface* obtain(vadedi::CAInterface* from, const char* name, uint32_t revision)
{
    return static_cast<Interface*>(from->ObtainInterface(name, revision, nullptr));
}

}  // namespace

// The components a registration traces, by path.
struct KorrinTrace::Selection
{
    std::map<std::string, ZIVO::v1::ComponentTraceInterface*> traces;
    std::vector<std::string> cores;
    // Every core of the platform, the stem's or not, for a stem that matches none.
    std::vector<std::string> allCores;
    std::map<std::string, std::vector<std::string>> subComponents;
    std::vector<std::string> unattached;
    std::vector<std::string> atomic;
};

KorrinTrace::KorrinTrace(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values)
    : instanceName_(instanceName ? instanceName : ""), registry_("KorrinTrace", true)
{
    applyParameters(count, values, Phase::Construction);
    openTraceFile(settings.traceFile);
    if (!settings.useInstrCntAsTimestamp)
        settings.useInstEndForInstCounter = false;
    registry_.RegisterInterface(ZIVO::v1::PluginInstance::IFNAME(), ZIVO::v1::PluginInstance::IFREVISION(),
                                static_cast<ZIVO::v1::PluginInstance*>(this));
    registry_.RegisterInterface(ZIVO::v0::ParameterInterface::IFNAME(), ZIVO::v0::ParameterInterface::IFREVISION(),
                                static_cast<ZIVO::v0::ParameterInterface*>(this));
    registry_.RegisterInterface(ToggleZIVOInterface::IFNAME(), ToggleZIVOInterface::IFREVISION(),
                                static_cast<ToggleZIVOInterface*>(this));
    joinLiveInstances();
}

KorrinTrace::~KorrinTrace()
{
    leaveLiveInstances();
    runOutputs_.clear();
    ++state.instructionCounter;
    if (inWindow())
        emitAllCores();
    // No event may reach a binding that is gone, nor a mode change the callback object.
    for (const std::unique_ptr<PerComponent>& component : components)
        component->withdrawAll();
    if (veskCallback && debugTarget)
        debugTarget->VESKXfaceRemoveCallback(veskCallback.get());
    closeOutputs();
    components.clear();
    deliverHeldReports();
    waitReports_->store(nullptr);
}

vadedi::CAInterface* KorrinTrace::ObtainInterface(const char* name, uint32_t minimumRevision,
                                                  uint32_t* actualRevision)
{
    return registry_.ObtainInterface(name, minimumRevision, actualRevision);
}

void KorrinTrace::Release()
{
    delete this;
}

vadedi::VESKReturn_t KorrinTrace::GetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                                uint32_t* actualNumOfParams, vadedi::VESKParameterInfo_t* params)
{
    if (!actualNumOfParams || !params)
        return vadedi::VESK_STATUS_IllegalArgument;
    uint32_t copied = 0;
    for (uint32_t index = startIndex; index < BaseParameterCount && copied < desiredNumOfParams; ++index)
        params[copied++] = parameterTable()[index];
    *actualNumOfParams = copied;
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t KorrinTrace::GetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param)
{
    if (!parameterName || !param)
        return vadedi::VESK_STATUS_IllegalArgument;
    for (uint32_t index = 0; index < BaseParameterCount; ++index)
        if (std::strcmp(parameterTable()[index].name, parameterName) == 0) {
            *param = parameterTable()[index];
            return vadedi::VESK_STATUS_OK;
        }
    return vadedi::VESK_STATUS_ArgNotSupported;
}

int64_t KorrinTrace::numberSetting(uint32_t id) const
{
    switch (id) {
    case StartInstructionCount: return int64_t(settings.startInstructionCount);
    case EndInstructionCount: return int64_t(settings.endInstructionCount);
    case QuantumSize: return settings.quantumSize;
    case LoadstoreDisplayWidth: return settings.loadstoreDisplayWidth;
    default: return settings.*BoolSettings[id] ? 1 : 0;
    }
}

vadedi::VESKReturn_t KorrinTrace::GetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                     vadedi::VESKParameterValue_t* paramValuesOut)
{
    if (!paramValuesOut)
        return vadedi::VESK_STATUS_IllegalArgument;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        vadedi::VESKParameterValue_t& value = paramValuesOut[i];
        const uint32_t id = value.parameterID;
        if (id == TraceFile || id == TraceInstStem) {
            const std::string& text = id == TraceFile ? settings.traceFile : settings.traceInstStem;
            std::memset(value.stringValue, 0, sizeof value.stringValue);
            text.copy(value.stringValue, sizeof value.stringValue - 1);
        } else if (id < BaseParameterCount) {
            value.intValue = numberSetting(id);
        } else {
            if (actualNumOfParamsRead)
                *actualNumOfParamsRead = i;
            return vadedi::VESK_STATUS_IllegalArgument;
        }
    }
    if (actualNumOfParamsRead)
        *actualNumOfParamsRead = parameterCount;
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t KorrinTrace::SetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                                vadedi::VESKFactoryErrorMessage_t*)
{
    if (!parameters)
        return vadedi::VESK_STATUS_IllegalArgument;
    return applyParameters(parameterCount, parameters, Phase::Running);
}

vadedi::VESKReturn_t KorrinTrace::applyParameters(uint32_t count, const vadedi::VESKParameterValue_t* values,
                                                  Phase phase)
{
    const uint64_t oldStart = settings.startInstructionCount;
    const uint64_t oldEnd = settings.endInstructionCount;
    for (uint32_t i = 0; i < count; ++i) {
        const vadedi::VESKParameterValue_t& value = values[i];
        const std::string text(value.stringValue, strnlen(value.stringValue, sizeof value.stringValue));
        switch (value.parameterID) {
        case TraceFile:
            if (phase == Phase::Construction)
                settings.traceFile = text;
            else if (settings.traceFilePerComp)
                return vadedi::VESK_STATUS_ArgNotSupported;
            else if (!openTraceFile(text))
                return vadedi::VESK_STATUS_GeneralError;
            break;
        case TraceInstStem: settings.traceInstStem = text; break;
        case StartInstructionCount:
            if (value.intValue > 0)
                settings.startInstructionCount = uint64_t(value.intValue);
            break;
        case EndInstructionCount:
            if (value.intValue > 0)
                settings.endInstructionCount = uint64_t(value.intValue);
            break;
        case QuantumSize:
            if (value.intValue != 10000)
                settings.quantumSize = value.intValue;
            break;
        case LoadstoreDisplayWidth: settings.loadstoreDisplayWidth = uint32_t(value.intValue); break;
        default:
            if (value.parameterID < BaseParameterCount && BoolSettings[value.parameterID])
                settings.*BoolSettings[value.parameterID] = value.intValue != 0;
            break;
        }
    }
    // At construction the registration refuses the window, before anything runs.
    if (phase == Phase::Running && !windowValid()) {
        settings.startInstructionCount = oldStart;
        settings.endInstructionCount = oldEnd;
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    return vadedi::VESK_STATUS_OK;
}

bool KorrinTrace::windowValid()
{
    const uint64_t start = settings.startInstructionCount;
    const uint64_t end = settings.endInstructionCount;
    if (end == 0 || end > start)
        return true;
    reportError("end-instruction-count " + std::to_string(end) + " is not above start-instruction-count " +
                std::to_string(start) + ": give a larger end, or 0 to trace to the end");
    return false;
}

void KorrinTrace::reportError(const std::string& text)
{
    report(true, text);
}

ReportError KorrinTrace::errorReporter()
{
    return [this](const std::string& text) { reportError(text); };
}

ReportError KorrinTrace::warningReporter()
{
    return [this](const std::string& text) { reportWarning(text); };
}

ReportError KorrinTrace::waitReporter() const
{
    return [reports = waitReports_, owner = instanceName_](const std::string& text) {
        if (ZIVO::v1::ErrorReportInterface* to = reports->load())
            to->ReportWarning(owner.c_str(), text.c_str());
        else
            // No reports to go through: the simulation offers none, or the instance is gone.
            fab::printMessage(STDERR_FILENO, "Warning: %s: %s\n", owner.c_str(), text.c_str());
    };
}

void KorrinTrace::reportWarning(const std::string& text)
{
    report(false, text);
}

void KorrinTrace::report(bool error, const std::string& text)
{
    if (!registered_)
        heldReports_.emplace_back(error, text);
    else if (errorReports_ && error)
        errorReports_->ReportError(instanceName_.c_str(), text.c_str());
    else if (errorReports_)
        errorReports_->ReportWarning(instanceName_.c_str(), text.c_str());
    else
        fab::printMessage(STDERR_FILENO, "%s: %s\n", error ? "Error" : "Warning", text.c_str());
}

void KorrinTrace::deliverHeldReports()
{
    registered_ = true;
    std::vector<std::pair<bool, std::string>> held;
    held.swap(heldReports_);
    for (const std::pair<bool, std::string>& each : held)
        report(each.first, each.second);
}

bool KorrinTrace::openTraceFile(const std::string& name)
{
    settings.traceFile = name;
    if (settings.traceFilePerComp)
        return true;
    closeOutputs();
    output.reset();
    for (const std::unique_ptr<PerComponent>& component : components)
        component->output.reset();
    if (name == "STDERR" || name == "STDOUT") {
        output = standardOutput(name == "STDERR" ? STDERR_FILENO : STDOUT_FILENO, name);
    } else if (!name.empty()) {
        output = openOutput(name);
    } else {
        std::string fromEnvironment;
        if (fab::get_env_as_string("ZIVO_KORRIN_LOG", fromEnvironment, true) && !fromEnvironment.empty())
            output = openOutput(fromEnvironment, " (from ZIVO_KORRIN_LOG)");
        else
            output = standardOutput(STDOUT_FILENO, "STDOUT");
    }
    if (!output)
        return false;
    for (const std::unique_ptr<PerComponent>& component : components)
        component->output = output;
    return true;
}

vadedi::VESKReturn_t KorrinTrace::RegisterSimulation(vadedi::CAInterface* simulation)
{
    if (!simulation) {
        // Without the simulation there are no reports to make it through.
        deliverHeldReports();
        fab::printMessage(STDERR_FILENO, "Error: %s\n", "Trace plugin received CAInterface NULL pointer.");
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    errorReports_ = obtain<ZIVO::v1::ErrorReportInterface>(simulation, ZIVO::v1::ErrorReportInterface::IFNAME(),
                                                           ZIVO::v1::ErrorReportInterface::IFREVISION());
    waitReports_->store(errorReports_);
    deliverHeldReports();
    if (!windowValid())
        return vadedi::VESK_STATUS_IllegalArgument;
    auto* componentRegistry = obtain<fab::ComponentRegistry>(simulation, fab::ComponentRegistry::IFNAME(),
                                                             fab::ComponentRegistry::IFREVISION());
    if (!componentRegistry) {
        reportError("Couldn't find component registry");
        return vadedi::VESK_STATUS_GeneralError;
    }
    scheduler = static_cast<fab::v1_scheduler::SchedulerInterfaceForComponents*>(
        fab::obtainComponentInterface(componentRegistry, "scheduler", "fab.SchedulerInterfaceForComponents", 1,
                                      nullptr, nullptr));
    if (!scheduler) {
        reportError("Unable to get scheduler interface for getCurrentSimulationTime()");
        return vadedi::VESK_STATUS_GeneralError;
    }
    auto* system = obtain<ZIVO::v1::SystemTraceInterface>(simulation, ZIVO::v1::SystemTraceInterface::IFNAME(),
                                                          ZIVO::v1::SystemTraceInterface::IFREVISION());
    componentRegistry->registerComponent(ToggleUnitName, static_cast<ToggleZIVOInterface*>(this));
    Selection selection;
    if (system) {
        chooseDebugTarget(*system);
        select(*system, selection);
    }
    return bindSelection(selection);
}

void KorrinTrace::chooseDebugTarget(ZIVO::v1::SystemTraceInterface& system)
{
    size_t best = 1000000000;
    vadedi::VESK* target = nullptr;
    for (int i = 0; i < system.GetNumOfTraceComponents(); ++i) {
        const char* path = system.GetComponentTracePath(i);
        ZIVO::v1::ComponentTraceInterface* trace = system.GetComponentTrace(i);
        if (!path || !trace || std::strlen(path) >= best)
            continue;
        if (vadedi::CAInterface* found = trace->ObtainInterface(vadedi::VESK::IFNAME(), 0, nullptr)) {
            target = static_cast<vadedi::VESK*>(found);
            best = std::strlen(path);
        }
    }
    if (target)
        registerVeskCallback(target);
}

void KorrinTrace::registerVeskCallback(vadedi::VESK* target)
{
    debugTarget = target;
    if (!veskCallback)
        veskCallback.reset(new KorrinVESKCallback(this));
    char enable[vadedi::VESK_CB_COUNT] = {};
    enable[vadedi::VESK_CB_ModeChange] = 1;
    target->VESKXfaceAddCallback(veskCallback.get(), enable);
}

void KorrinTrace::select(ZIVO::v1::SystemTraceInterface& system, Selection& selection)
{
    for (int j = 0; j < system.GetNumOfTraceComponents(); ++j) {
        ZIVO::v1::ComponentTraceInterface* object = system.GetComponentTrace(j);
        auto* trace = object ? obtain<ZIVO::v1::ComponentTraceInterface>(
                                   object, ZIVO::v1::ComponentTraceInterface::IFNAME(),
                                   ZIVO::v1::ComponentTraceInterface::IFREVISION())
                             : nullptr;
        const char* pathText = system.GetComponentTracePath(j);
        if (!trace || !pathText)
            continue;
        const std::string path(pathText);
        const bool core = trace->GetTraceSource("INST") != nullptr;
        if (core)
            selection.allCores.push_back(path);
        if (!settings.traceInstStem.empty() && path.find(settings.traceInstStem) == std::string::npos)
            continue;
        selection.traces[path] = trace;
        if (core) {
            if (!settings.quiet)
                fab::printMessage(STDOUT_FILENO, "Attaching the Korrin trace to component %s.\n", path.c_str());
            selection.cores.push_back(path);
            continue;
        }
        // The prefix test needs no separator: "a.cpu1" adopts "a.cpu10.l2".
        bool adopted = false;
        for (const std::string& core : selection.cores)
            if (path.compare(0, core.size(), core) == 0) {
                selection.subComponents[core].push_back(path);
                adopted = true;
                break;
            }
        if (adopted)
            continue;
        selection.unattached.push_back(path);
        if (trace->GetTraceSource("ATOMIC_SLAVE_ACCESS"))
            selection.atomic.push_back(path);
    }
}

vadedi::VESKReturn_t KorrinTrace::bindSelection(const Selection& selection)
{
    if (selection.cores.empty()) {
        // Most likely a typo in the stem: the trace stays empty, so say what could be traced.
        std::string cores;
        for (const std::string& core : selection.allCores)
            cores += (cores.empty() ? "" : ", ") + core;
        reportWarning("No components found below trace-inst-stem '" + settings.traceInstStem + "'; " +
                      (cores.empty() ? "the platform has no core to trace" : "the cores are " + cores) + ".");
        return vadedi::VESK_STATUS_OK;
    }
    const int depth = selection.cores.size() >= 2 ? labelDepth(selection.cores, warningReporter()) : 0;
    Selection adopted = selection;
    std::vector<std::string>& first = adopted.subComponents[selection.cores.front()];
    first.insert(first.end(), selection.unattached.begin(), selection.unattached.end());
    for (const std::string& core : adopted.cores)
        if (!bindCore(adopted, core, depth, core == adopted.cores.front()))
            return vadedi::VESK_STATUS_GeneralError;
    state.timeUnitText =
        state.useSimulationTime ? fab::TimeHelper::getSimulatedTimeResolutionStr(scheduler) : std::string("clk");
    return vadedi::VESK_STATUS_OK;
}

bool KorrinTrace::bindCore(const Selection& selection, const std::string& core, int depth, bool firstCore)
{
    const std::string label = depth > 0 ? pathTail(core, depth) : depth < 0 ? core : std::string();
    const Output coreOut = settings.traceFilePerComp ? coreOutput(label, selection.cores.size()) : output;
    if (!coreOut)
        return false;
    components.push_back(newCoreBinding(selection.traces.at(core), label, coreOut));
    PerComponent& binding = *components.back();
    if (!bindComponent(binding))
        return false;
    if (settings.startInstructionCount <= binding.quantumSize)
        binding.enableTracing();
    struct Group
    {
        const std::vector<std::string>* paths;
        bool extraCopy;
    };
    static const std::vector<std::string> none;
    const auto subs = selection.subComponents.find(core);
    const Group groups[] = {{subs == selection.subComponents.end() ? &none : &subs->second, false},
                            {firstCore ? &none : &selection.atomic, true}};
    for (const Group& group : groups) {
        const int componentDepth = labelDepth(*group.paths, warningReporter());
        for (const std::string& path : *group.paths) {
            ZIVO::v1::ComponentTraceInterface* trace = selection.traces.at(path);
            const char* type = trace->GetComponentType();
            std::unique_ptr<PerComponent> component = newComponentBinding(
                trace, label, componentDepth > 0 ? pathTail(path, componentDepth) : path, coreOut, type);
            if (!component)
                continue;
            components.push_back(std::move(component));
            PerComponent& bound = *components.back();
            if (!bindComponentSources(bound, type, group.extraCopy))
                return false;
            PerComponent::attachChild(binding, bound);
            if (!group.extraCopy)
                componentBound(bound, type);
        }
    }
    return true;
}

Output KorrinTrace::coreOutput(const std::string& label, size_t coreCount)
{
    const std::pair<std::string, std::string> name = splitFileName(settings.traceFile, DefaultPerCoreFile);
    const std::string file = coreCount < 2 ? name.first + name.second : name.first + "_" + label + name.second;
    Output opened = openOutput(file);
    if (opened)
        fab::printMessage(STDOUT_FILENO, "Writing to file '%s'.\n", file.c_str());
    return opened;
}

Output KorrinTrace::openOutput(const std::string& name, const char* suffix)
{
    fab::WrittenFile* written = nullptr;
    Output file = openFile(name, instanceName_, errorReporter(), waitReporter(), written, suffix);
    if (file)
        runOutputs_.emplace_back(new fab::RunOutput(
            *file, written,
            [](void* trace, fab::CheckedFile& opened) { return static_cast<KorrinTrace*>(trace)->flushOutput(opened); },
            this));
    return file;
}

std::unique_ptr<PerComponent> KorrinTrace::newCoreBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                          const std::string& label, const Output& output)
{
    return std::unique_ptr<PerComponent>(new PerComponent(this, trace, label, output));
}

std::unique_ptr<PerComponent> KorrinTrace::newComponentBinding(ZIVO::v1::ComponentTraceInterface*,
                                                               const std::string&, const std::string&,
                                                               const Output&, const char*)
{
    return nullptr;
}

bool KorrinTrace::bindComponentSources(PerComponent&, const char*, bool)
{
    return false;
}

void KorrinTrace::componentBound(PerComponent&, const char*) {}

void KorrinTrace::enableAllComponents()
{
    for (const std::unique_ptr<PerComponent>& component : components)
        component->startTracing();
}

void KorrinTrace::disableAllComponents()
{
    for (const std::unique_ptr<PerComponent>& component : components)
        component->stopTracing();
}

std::string pathTail(const std::string& path, int n)
{
    if (n <= 0)
        return path;
    std::string::size_type dot = std::string::npos;
    for (int found = 0; found < n; ++found) {
        dot = path.rfind('.', dot == std::string::npos ? std::string::npos : dot - 1);
        if (dot == std::string::npos || dot == 0)
            return path;
    }
    return path.substr(dot + 1);
}

int labelDepth(const std::vector<std::string>& paths, const ReportError& reportWarning)
{
    for (size_t i = 0; i < paths.size(); ++i)
        for (size_t j = i + 1; j < paths.size(); ++j)
            if (paths[i] == paths[j]) {
                reportWarning("Need unique instance paths: '" + paths[i] + "' is named twice");
                return -1;
            }
    for (int n = 1;; ++n) {
        std::vector<std::string> tails;
        bool distinct = true;
        for (const std::string& path : paths) {
            tails.push_back(pathTail(path, n));
            for (size_t k = 0; k + 1 < tails.size() && distinct; ++k)
                distinct = tails[k] != tails.back();
        }
        if (distinct)
            return n;
    }
}

}  // namespace korrin
