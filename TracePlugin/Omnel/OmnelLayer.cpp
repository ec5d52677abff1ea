// The Omnel layer's instance operations: which components are traced and how, the
// binding of a core's memory system and event sources, and the emission of all cores.

#include <cstring>

#include "TracePlugin/Omnel/CacheRecords.h"
#include "TracePlugin/Omnel/PerComponentOmnel.h"
#include "TracePlugin/Omnel/TlbRecords.h"

namespace korrin {

namespace {

using Omnel = KorrinTraceOmnel::PerComponentOmnel;

// A null `type` equals no name, so callers may pass one without a check and strcmp does not see
// it.
bool is(const char* type, const char* name)
{
    return type && std::strcmp(type, name) == 0;
}

// When a step of a core's binding runs.
enum class When
{
    MmuOnVmsa,
    CacheOnVmsa,
    Cp15NotM,
    Cp15,
    Events,
    EventsNotM,
    Memory,
    Spe,
    Bte,
    Ete,
    GptWithRme,
    Hdbss
};

// The layer's binding steps of a core in their order; a `required` step that fails makes
// the core's binding fail.
struct BindStep
{
    // A member pointer, so one loop can run all rows and can also recognise a row by comparing it.
    bool (Omnel::*bind)();
    When when;
    bool required;
};

// The rows run from top to bottom. When a `required` row fails, the rows below it are not bound at
// all; when an optional row fails, the loop goes on to the next.
const BindStep CoreBindSteps[] = {
    {&Omnel::bindMmuControlBits, When::MmuOnVmsa, false},
    {&Omnel::bindTableWalkReads, When::MmuOnVmsa, true},
    {&Omnel::bindD128TableWalkReads, When::MmuOnVmsa, true},
    {&Omnel::bindTranslations, When::MmuOnVmsa, true},
    {&Omnel::bindTableWalkWrites, When::MmuOnVmsa, false},
    {&Omnel::bindD128TableWalkWrites, When::MmuOnVmsa, false},
    {&Omnel::bindCacheMaintenance, When::CacheOnVmsa, true},
    {&Omnel::bindCp15Write64, When::Cp15NotM, true},
    {&Omnel::bindSysregUpdates, When::Cp15, true},
    {&Omnel::bindDebugEvents, When::Events, true},
    {&Omnel::bindPMUOverflow, When::EventsNotM, false},
    {&Omnel::bindPMUSnapshot, When::EventsNotM, false},
    {&Omnel::bindWFIEnd, When::Events, true},
    {&Omnel::bindWFEEnd, When::Events, true},
    {&Omnel::bindMemoryReadAccess, When::Memory, true},
    {&Omnel::bindMemoryWriteAccess, When::Memory, true},
    {&Omnel::bindSPERecorded, When::Spe, false},
    {&Omnel::bindSPEDiscarded, When::Spe, false},
    {&Omnel::bindBTE, When::Bte, false},
    {&Omnel::bindETE, When::Ete, false},
    {&Omnel::bindGptLookups, When::GptWithRme, false},
    {&Omnel::bindHDBSS, When::Hdbss, false},
};

// Whether a step is wanted for this core. An unwanted step is skipped and does not count as a
// failure, even when it is `required`. The answer depends on `isMProfile`, `hasRme` and
// `memoryArchitecture`, so these must be set before the first call. Memory architecture 0 counts
// as VMSA here.
bool applies(When when, const KorrinTraceOmnel& trace, const Omnel& core)
{
    const OmnelSettings& o = trace.omnelSettings;
    const bool vmsa = core.memoryArchitecture == 0;
    switch (when) {
    case When::MmuOnVmsa: return o.traceMmu && vmsa;
    case When::CacheOnVmsa: return o.traceCache && vmsa;
    case When::Cp15NotM: return trace.settings.traceCp15 && !core.isMProfile;
    case When::Cp15: return trace.settings.traceCp15;
    case When::Events: return trace.settings.traceEvents;
    case When::EventsNotM: return trace.settings.traceEvents && !core.isMProfile;
    case When::Memory: return o.traceMemory;
    case When::Spe: return o.traceSpe;
    case When::Bte: return o.traceBte;
    case When::Ete: return o.traceEte;
    case When::GptWithRme: return o.traceGpt && core.hasRme;
    case When::Hdbss: return o.traceHdbss;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return false;
}

}  // namespace

// The core binding is made as a PerComponentOmnel, which bindComponent relies on when it casts the
// binding back to that type.
std::unique_ptr<PerComponent> KorrinTraceOmnel::newCoreBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                               const std::string& label, const Output& output)
{
    return std::unique_ptr<PerComponent>(new PerComponentOmnel(this, trace, label, output));
}

// The base binding comes first, and its failure ends the work before a step of this layer runs.
// After that the steps that apply run in table order.
bool KorrinTraceOmnel::bindComponent(PerComponent& binding)
{
    if (!KorrinTrace::bindComponent(binding))
        return false;
    Omnel& core = static_cast<Omnel&>(binding);
    // Must be set before the loop, because applies() reads it for the steps that leave out
    // M-profile cores.
    core.isMProfile = core.profile == ArchProfile::M;
    for (const BindStep& step : CoreBindSteps) {
        if (!applies(step.when, *this, core))
            continue;
        // The bind call stands to the left of `&&`, so optional steps run as well and only their
        // result is ignored. Swapping the operands would stop them from being bound.
        if (!(core.*step.bind)() && step.required)
            return false;
        // The records of the walk updates already name the address spaces.
        if (step.bind == &Omnel::bindTranslations)
            core.mmuPart->pasNames = core.hasRme;
    }
    return true;
}

// Picks the binding class by the component's type and the trace switches. The result is null when
// the type is none of these or when its switch is off: a "TLB" with `traceMmu` off gets no binding
// here.
std::unique_ptr<PerComponent> KorrinTraceOmnel::newComponentBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                                    const std::string& coreLabel,
                                                                    const std::string& componentLabel,
                                                                    const Output& output, const char* type)
{
    const OmnelSettings& o = omnelSettings;
    // Bus loggers are wanted for two separate reasons: bus access tracing takes every one of them,
    // while DAP tracing alone takes just those whose label names "DAP".
    const bool busLogger = settings.traceBusAccesses || (o.traceDap && labelNames(componentLabel, "DAP"));
    if (o.traceMmu && is(type, "TLB"))
        return newNonCore<PerComponentTLB>(trace, coreLabel, componentLabel, output);
    if (o.traceMmu && is(type, "WALKCACHE"))
        return newNonCore<PerComponentWalkCache>(trace, coreLabel, componentLabel, output);
    if (o.traceCache && is(type, "PIPTCache"))
        return newNonCore<PerComponentCache>(trace, coreLabel, componentLabel, output);
    if (o.traceCache && is(type, "PVCache"))
        return newNonCore<PerComponentPVCache>(trace, coreLabel, componentLabel, output);
    if (busLogger && is(type, "PVBusLogger"))
        return newNonCore<PerComponentPVBusLogger>(trace, coreLabel, componentLabel, output);
    if (o.traceAtomic && (is(type, "AtomicOpBusFilter") || is(type, "LLRAMAtomicOpFilter")))
        return newNonCore<PerComponentAtomicOpBusFilter>(trace, coreLabel, componentLabel, output);
    return nullptr;
}

// The uses above come before this definition, which works because the template is instantiated
// within this same source file. A use from another source file would not find the definition.
template <typename Binding>
std::unique_ptr<PerComponent> KorrinTraceOmnel::newNonCore(ZIVO::v1::ComponentTraceInterface* trace,
                                                           const std::string& coreLabel,
                                                           const std::string& componentLabel, const Output& output)
{
    return std::unique_ptr<PerComponent>(new Binding(this, trace, coreLabel, componentLabel, output));
}

// Binds the sources of a component that already has its binding. The casts are unchecked and go by
// `type` alone, so each type must map to the same class here as in newComponentBinding. A
// switched-off trace returns true, as having nothing to bind is no failure.
bool KorrinTraceOmnel::bindComponentSources(PerComponent& component, const char* type, bool extraCopy)
{
    if (is(type, "TLB") || is(type, "WALKCACHE")) {
        if (!omnelSettings.traceMmu)
            return true;
        if (is(type, "TLB")) {
            auto& tlb = static_cast<PerComponentTLB&>(component);
            // `&&` stops at the first failure, so the evictions are not bound when the fills could
            // not be. The other chains of binds in this method behave the same way.
            return tlb.bindTlbFills() && tlb.bindTlbEvictions();
        }
        auto& walkCache = static_cast<PerComponentWalkCache&>(component);
        return walkCache.bindWalkCacheFills() && walkCache.bindWalkCacheEvictions();
    }
    if (is(type, "PIPTCache")) {
        if (!omnelSettings.traceCache)
            return true;
        auto& cache = static_cast<PerComponentCache&>(component);
        return cache.bindCacheLineFill() && cache.bindCacheLineEviction() && cache.bindCacheLineClean() &&
               cache.bindCacheLineInvalidate();
    }
    if (is(type, "PVCache")) {
        auto& cache = static_cast<PerComponentPVCache&>(component);
        // An extra copy leaves out the cache line sources but still goes on to the atomics below.
        if (omnelSettings.traceCache && !extraCopy && !cache.bindPVCacheLines())
            return false;
        // True without binding anything when atomics are not traced, otherwise the result of the
        // bind.
        return !omnelSettings.traceAtomic || cache.bindPVCacheAtomics();
    }
    if (is(type, "PVBusLogger"))
        return static_cast<PerComponentPVBusLogger&>(component).bindBusAccesses();
    if (is(type, "AtomicOpBusFilter") || is(type, "LLRAMAtomicOpFilter"))
        return static_cast<PerComponentAtomicOpBusFilter&>(component).bindAtomicAccesses();
    return KorrinTrace::bindComponentSources(component, type, extraCopy);
}

// Passes the parent core's `hasRme` on to the parts that name address spaces. It has to run after
// the sources are bound: a part that does not exist yet is null and is passed over, so it would
// keep its initial setting.
void KorrinTraceOmnel::componentBound(PerComponent& component, const char* type)
{
    // Without a parent core there is no `hasRme` to take over.
    if (!component.parent)
        return;
    if (is(type, "TLB"))
        if (KorrinTlbPart* part = static_cast<PerComponentTLB&>(component).part.get())
            part->pasNames = component.parent->hasRme;
    if (is(type, "PVCache"))
        if (KorrinPVCachePart* part = static_cast<PerComponentPVCache&>(component).linePart.get())
            part->pasNames = component.parent->hasRme;
}

// Asks for the state dumps before the base class emits. Components without an instruction event
// class have nothing to ask and are skipped.
void KorrinTraceOmnel::emitAllCoresAndCount()
{
    if (settings.traceCoreRegisters)
        for (const std::unique_ptr<PerComponent>& component : components)
            if (component->instEventClass)
                component->instEventClass->DumpState(nullptr, nullptr);
    KorrinTrace::emitAllCoresAndCount();
}

}  // namespace korrin
