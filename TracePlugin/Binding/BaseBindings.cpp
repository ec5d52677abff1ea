// What a core's binding subscribes to for its instruction records and its window, and
// the thunks that hand the events to the handlers.

#include <cstdio>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/KorrinInstPart.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

const FieldBinding NoFields[] = {{nullptr, nullptr, false, nullptr}};

PerComponent& componentOf(void* user)
{
    return *static_cast<PerComponent*>(user);
}

void coreInfoThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    componentOf(user).onCoreInfo(bytesOf(record));
}

void instThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    componentOf(user).onInstruction(bytesOf(record));
}

void instStartThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    KorrinTrace& trace = *componentOf(user).settings;
    trace.state.inInstruction = true;
    trace.emitAllCoresIfInWindow();
}

void instEndThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    KorrinTrace& trace = *componentOf(user).settings;
    if (!trace.state.inInstruction)
        return;
    trace.state.inInstruction = false;
    trace.emitAllCoresIfInWindow();
}

void condFailThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    componentOf(user).onConditionFailed();
}

void localTimeThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    componentOf(user).onLocalTime(bytesOf(record));
}

void periodicThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    componentOf(user).onPeriodic(bytesOf(record));
}

void syncThunk(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    componentOf(user).settings->state.timeStale = true;
}

}  // namespace

bool PerComponent::bindCoreInfo(ZIVO::v1::EventClass** coreInfoClass)
{
    const FieldBinding fields[] = {{"ARCH_PROFILE", &archProfileOffset, true, &archProfileShape},
                                   {"MEM_ARCH", &memArchOffset, false, nullptr},
                                   {"QUANTUM_SIZE", &quantumSizeOffset, true, nullptr},
                                   {"DETAILED_CORE_FEATURES", &coreFeaturesOffset, true, nullptr},
                                   {nullptr, nullptr, false, nullptr}};
    return bindTraceSource(traceInterface, "CORE_INFO", fields, false, coreInfoClass);
}

bool PerComponent::bindInstStart()
{
    return addBinding("INST_START", NoFields, instStartThunk, false, this, nullptr);
}

bool PerComponent::bindInstEnd()
{
    return addBinding("INST_END", NoFields, instEndThunk, false, this, nullptr);
}

// A core whose "INST" reports local time stamps with simulated time, unless counts are
// asked for.
static void noteLocalTime(PerComponent& component)
{
    if (component.localTimeOffset > 0 && !component.settings->settings.useInstrCntAsTimestamp)
        component.settings->state.useSimulationTime = true;
}

bool PerComponent::bindInstructions()
{
    if (!addBinding("INST", instPart().fields, instThunk, false, this, &instEventClass))
        return false;
    if (instEventClass)
        instPart().bindKey(*instEventClass);
    noteLocalTime(*this);
    return true;
}

bool PerComponent::bindCondFail()
{
    instPart();
    return addBinding("CCFAIL", NoFields, condFailThunk, false, this, nullptr);
}

bool PerComponent::bindLocalTime()
{
    const FieldBinding fields[] = {{"LOCAL_TIME", &localTimeOffset, true, nullptr},
                                   {nullptr, nullptr, false, nullptr}};
    ZIVO::v1::EventClass* eventClass = nullptr;
    if (!bindTraceSource(traceInterface, "INST", fields, false, &eventClass))
        return false;
    if (localTimeOffset == 0)
        return true;
    noteLocalTime(*this);
    return registerPermanently(eventClass, localTimeThunk, "INST");
}

bool PerComponent::bindPeriodic()
{
    const FieldBinding fields[] = {{"INST_COUNT", &instCountOffset, false, nullptr},
                                   {nullptr, nullptr, false, nullptr}};
    ZIVO::v1::EventClass* eventClass = nullptr;
    if (!bindTraceSource(traceInterface, "PERIODIC", fields, false, &eventClass))
        return false;
    return registerPermanently(eventClass, periodicThunk, "PERIODIC");
}

bool PerComponent::bindSync()
{
    if (localTimeOffset <= 0)
        return true;
    return addOptionalBinding("SYNC", NoFields, syncThunk, this, nullptr);
}

void PerComponent::onInstruction(const uint8_t* record)
{
    KorrinTrace& trace = *settings;
    if (!trace.inWindow())
        return;
    trace.emitAllCores();
    if (!trace.inWindow())
        return;
    // Bound with the source.
    KorrinInstPart& part = static_cast<KorrinInstPart&>(*parts[InstructionSlot]);
    registerWidth = byteAt(record, part.isetOffset) == 4 ? 8 : 4;
    if (localTimeOffset > 0)
        trace.state.localTime = valueAt<uint64_t>(record, localTimeOffset);
    part.collect(record);
    collected(part);
}

void PerComponent::onConditionFailed()
{
    KorrinTrace& trace = *settings;
    if (!trace.inWindow())
        return;
    KorrinInstPart& part = instPart();
    part.markConditionFailed();
    collected(part);
}

void PerComponent::onLocalTime(const uint8_t* record)
{
    if (settings->inWindow() && localTimeOffset > 0)
        settings->state.localTime = valueAt<uint64_t>(record, localTimeOffset);
}

namespace {

// One step of a core's binding: run when `setting` (none: always) is `when`, and not on
// an M profile core when `notOnM`; a step with a `note` that fails warns of it once and
// goes on.
struct BindingStep
{
    bool BaseSettings::*setting;
    bool when;
    bool (PerComponent::*bind)();
    bool notOnM;
    const char* note;
};

// In binding order; "CORE_INFO" is read before these.
const BindingStep BaseSteps[] = {
    {nullptr, true, &PerComponent::bindInstStart, false, nullptr},
    {nullptr, true, &PerComponent::bindInstEnd, false, nullptr},
    {&BaseSettings::traceInstructions, true, &PerComponent::bindInstructions, false, nullptr},
    {&BaseSettings::traceInstructions, true, &PerComponent::bindCondFail, false, nullptr},
    {&BaseSettings::traceInstructions, false, &PerComponent::bindLocalTime, false, nullptr},
    {&BaseSettings::traceCoreRegisters, true, &PerComponent::bindCoreRegs, false, nullptr},
    {&BaseSettings::traceCoreRegisters, true, &PerComponent::bindStatusRegister, false, nullptr},
    {&BaseSettings::traceCoreRegisters, true, &PerComponent::bindSpsr, false, nullptr},
    {&BaseSettings::traceVfp, true, &PerComponent::bindVfpSRegs, false, nullptr},
    {&BaseSettings::traceVfp, true, &PerComponent::bindVfpDRegs, false, nullptr},
    {&BaseSettings::traceVfp, true, &PerComponent::bindVfpQRegs, false, nullptr},
    {&BaseSettings::traceVfp, true, &PerComponent::bindVfpSysRegs, false, nullptr},
    {&BaseSettings::traceCp15, true, &PerComponent::bindCp15Writes, true, nullptr},
    {&BaseSettings::traceCp15, true, &PerComponent::bindCp14Writes, true, nullptr},
    {&BaseSettings::traceCp15, true, &PerComponent::bindMemmapDebugWrites, true, nullptr},
    {&BaseSettings::traceLoadsStores, true, &PerComponent::bindCoreLoads, false, nullptr},
    {&BaseSettings::traceLoadsStores, true, &PerComponent::bindCoreStores, false, nullptr},
    {&BaseSettings::traceLoadsStores, true, &PerComponent::bindCoreEndian, false, nullptr},
    {&BaseSettings::traceTagLoadsStores, true, &PerComponent::bindTagLoads, false, nullptr},
    {&BaseSettings::traceTagLoadsStores, true, &PerComponent::bindTagStores, false, nullptr},
    {&BaseSettings::traceBusAccesses, true, &PerComponent::bindBusAccessesA, false, nullptr},
    {&BaseSettings::traceBusAccesses, true, &PerComponent::bindBusAccessesB, false, nullptr},
    {&BaseSettings::traceEvents, true, &PerComponent::bindException, false, nullptr},
    {&BaseSettings::traceEvents, true, &PerComponent::bindExceptionEnd, false, nullptr},
    {&BaseSettings::traceEvents, true, &PerComponent::bindModeChange, false, nullptr},
    {&BaseSettings::traceEvents, true, &PerComponent::bindSyscall, false,
     "SYSCALL trace not available. Exception value field will be incomplete."},
    {&BaseSettings::traceBranches, true, &PerComponent::bindDirectBranches, false, nullptr},
    {&BaseSettings::traceBranches, true, &PerComponent::bindIndirectBranches, false, nullptr},
    {&BaseSettings::traceBranches, true, &PerComponent::bindExceptionReturn, false, nullptr},
    {nullptr, true, &PerComponent::bindPeriodic, false, nullptr},
    {nullptr, true, &PerComponent::bindSync, false, nullptr},
    {&BaseSettings::traceGenericEvents, true, &PerComponent::bindGenericEvents, false, nullptr},
};

}  // namespace

bool KorrinTrace::bindComponent(PerComponent& core)
{
    ZIVO::v1::EventClass* coreInfo = nullptr;
    if (!core.bindCoreInfo(&coreInfo))
        return false;
    if (coreInfo && coreInfo->DumpState(coreInfoThunk, &core) != ZIVO::v1::STATUS_OK) {
        reportError("Dumping state of CORE_INFO failed.");
        return false;
    }
    for (const BindingStep& step : BaseSteps) {
        if ((step.setting && settings.*step.setting != step.when) || (step.notOnM && core.profile == ArchProfile::M))
            continue;
        if ((core.*step.bind)())
            continue;
        if (!step.note)
            return false;
        // Said once for all the cores that lack it, as a missing source is.
        if (missingSources.insert(step.note).second)
            reportWarning(step.note);
    }
    return true;
}

}  // namespace korrin
