// The V8 layer's instance operations: its core binding, the system register and
// field-by-field sources it binds on top of the Omnel ones, and the GICv3 components.

#include <cstring>

#include "TracePlugin/V8/GicRecords.h"
#include "TracePlugin/V8/PerComponentV8.h"

namespace korrin {

namespace {

using Gic = KorrinTraceV8::PerComponentGICv3;

// The kinds of GICv3 component, as bits.
enum GicKind : unsigned
{
    // Each kind is a single bit, so one rule can serve several: InternalRedistributor |
    // Distributor is 4 + 1 = 5.
    Distributor = 1,
    Redistributor = 2,
    InternalRedistributor = 4,
    CpuInterface = 8,
    TranslationService = 16,
    // The sum of the five bits above; a new kind has to be added here too.
    AnyGic = 31
};

struct GicType
{
    const char* name;
    GicKind kind;
};

const GicType GicTypes[] = {{"GICv3Distributor", Distributor},
                            {"GICv3Redistributor", Redistributor},
                            {"GICv4Redistributor", Redistributor},
                            {"GICv3RedistributorInternal", InternalRedistributor},
                            {"GICv4RedistributorInternal", InternalRedistributor},
                            {"GICv3CPUInterface", CpuInterface},
                            {"GICv3InterruptTranslationService", TranslationService},
                            {"GICv4InterruptTranslationService", TranslationService}};

// 0 for a type that is no GICv3 component.
unsigned gicKindOf(const char* type)
{
    // The whole name must match, so "GICv3RedistributorInternal" isn't taken for
    // "GICv3Redistributor". A null type matches nothing.
    for (const GicType& gic : GicTypes)
        if (type && std::strcmp(type, gic.name) == 0)
            return gic.kind;
    return 0;
}

// Which settings a GICv3 binding operation runs under, and on which kinds.
enum class GicWhen
{
    Always,
    Reads,
    CpuComms,
    RedistributorComms,
    InternalComms,
    Its
};

// One binding step: it runs when the component's kind is in `kinds` and the settings satisfy
// `when`.
struct GicRule
{
    bool (Gic::*bind)();
    GicWhen when;
    unsigned kinds;
};

// Rules run from top to bottom. bindRedistributorComms appears twice, under different settings,
// but the kinds of the two rules don't overlap, so a component binds those sources once at most.
const GicRule GicRules[] = {
    {&Gic::bindRegisterWrites, GicWhen::Always, AnyGic},
    {&Gic::bindPendingUpdates, GicWhen::Always, Redistributor},
    {&Gic::bindRegisterReads, GicWhen::Reads, AnyGic},
    {&Gic::bindCpuInterfaceComms, GicWhen::CpuComms, CpuInterface},
    {&Gic::bindRedistributorComms, GicWhen::RedistributorComms, Redistributor},
    {&Gic::bindRedistributorComms, GicWhen::InternalComms, InternalRedistributor | Distributor},
    {&Gic::bindItsSources, GicWhen::Its, TranslationService},
};

bool applies(GicWhen when, const V8Settings& v8)
{
    switch (when) {
    case GicWhen::Always: return true;
    case GicWhen::Reads: return v8.traceGicv3Reads;
    // The communications setting is a set of bits: 5, for example, turns on the CPU interfaces (1)
    // and the internal redistributors and distributor (4), but not the plain redistributors (2).
    case GicWhen::CpuComms: return v8.traceGicv3Comms & 1;
    case GicWhen::RedistributorComms: return v8.traceGicv3Comms & 2;
    case GicWhen::InternalComms: return v8.traceGicv3Comms & 4;
    case GicWhen::Its: return v8.traceGicv3Its;
    }
    return false;
}

}  // namespace

std::unique_ptr<PerComponent> KorrinTraceV8::newCoreBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                            const std::string& label, const Output& output)
{
    // bindComponent casts its argument to this type unchecked, so a core binding must be a
    // PerComponentV8 or derive from it.
    return std::unique_ptr<PerComponent>(new PerComponentV8(this, trace, label, output));
}

bool KorrinTraceV8::bindComponent(PerComponent& binding)
{
    if (!KorrinTraceOmnel::bindComponent(binding))
        return false;
    auto& core = static_cast<PerComponentV8&>(binding);
    // System registers are bound for the A64 profile only; on other profiles the setting has no
    // effect here. A failure stops before the generic sources are bound.
    if (settings.traceCp15 && core.profile == ArchProfile::A64 && !core.bindSystemRegisterWrites())
        return false;
    if (!genericSourceList.empty())
        core.bindGenericSources(genericSourceList);
    return true;
}

std::unique_ptr<PerComponent> KorrinTraceV8::newComponentBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                                 const std::string& coreLabel,
                                                                 const std::string& componentLabel,
                                                                 const Output& output, const char* type)
{
    if (!gicKindOf(type))
        return KorrinTraceOmnel::newComponentBinding(trace, coreLabel, componentLabel, output, type);
    // A GICv3 type with its tracing turned off gives null instead of being passed on to the Omnel
    // layer.
    if (!v8Settings.traceGicv3)
        return nullptr;
    return std::unique_ptr<PerComponent>(new PerComponentGICv3(this, trace, coreLabel, output));
}

bool KorrinTraceV8::bindComponentSources(PerComponent& component, const char* type, bool extraCopy)
{
    const unsigned kind = gicKindOf(type);
    if (!kind)
        return KorrinTraceOmnel::bindComponentSources(component, type, extraCopy);
    // The cast holds because newComponentBinding picks its class with the same gicKindOf test, so
    // `type` must be the one the component was created with.
    auto& gic = static_cast<PerComponentGICv3&>(component);
    bool bound = true;
    // With `&=` a failed rule doesn't keep the later ones from running; it only makes the result
    // false. A "GICv4Redistributor" with reads off and communications set to 2 binds its register
    // writes, pending updates and redistributor communications, in that order.
    for (const GicRule& rule : GicRules)
        if ((rule.kinds & kind) && applies(rule.when, v8Settings))
            bound &= (gic.*rule.bind)();
    return bound;
}

}  // namespace korrin
