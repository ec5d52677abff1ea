/*
 * Decodes an instance's parameter values into the settings of its two layers. Both constructors
 * walk the same value array, the base class first, and each stores only the ids of its own range
 * and passes over the rest. Settings without a value keep their defaults, and a repeated id leaves
 * its last value.
 */
#include "TracePlugin/Plugin/KorrinTraceLayers.h"

#include "TracePlugin/Plugin/KorrinParameters.h"

namespace korrin {

namespace {

// The position is the id minus FirstOmnelId, so the order must follow the ids: with the range
// starting at 101, id 103 gives index 2, traceDap. The assertion below checks only the count.
bool OmnelSettings::* const OmnelBools[] = {
    &OmnelSettings::traceMmu,  &OmnelSettings::traceCache, &OmnelSettings::traceDap,
    &OmnelSettings::traceLoadsStoreMemtype, &OmnelSettings::traceMemory, &OmnelSettings::traceSpe,
    &OmnelSettings::traceAtomic, &OmnelSettings::traceBte, &OmnelSettings::traceEte,
    &OmnelSettings::traceGpt,  &OmnelSettings::traceHdbss};
static_assert(sizeof OmnelBools / sizeof OmnelBools[0] == LastOmnelId - FirstOmnelId + 1, "one per Omnel id");

// Of ids 201 to 205; the communications mask is the one number.
bool V8Settings::* const V8Bools[] = {&V8Settings::traceGicv3, &V8Settings::traceGicv3Reads, nullptr,
                                      &V8Settings::traceGicv3Its, &V8Settings::traceExceptionReasons};
static_assert(sizeof V8Bools / sizeof V8Bools[0] == LastV8Id - FirstV8Id + 1, "one per V8 id");
constexpr uint32_t Gicv3CommsId = 203;

}  // namespace

KorrinTraceOmnel::KorrinTraceOmnel(const char* instanceName, uint32_t count,
                                   const vadedi::VESKParameterValue_t* values)
    : KorrinTrace(instanceName, count, values)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = values[i].parameterID;
        if (id >= FirstOmnelId && id <= LastOmnelId)
            omnelSettings.*OmnelBools[id - FirstOmnelId] = values[i].intValue != 0;
    }
    simulationStateLines = true;
}

KorrinTraceV8::KorrinTraceV8(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values)
    : KorrinTraceOmnel(instanceName, count, values)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = values[i].parameterID;
        // Tested before the range, which includes this id: its table entry is null and must not be
        // written through.
        if (id == Gicv3CommsId)
            v8Settings.traceGicv3Comms = uint32_t(values[i].intValue);
        else if (id >= FirstV8Id && id <= LastV8Id)
            v8Settings.*V8Bools[id - FirstV8Id] = values[i].intValue != 0;
    }
    // Has to follow the loop, so that a value given for traceExceptionReasons decides over its
    // default of true.
    if (v8Settings.traceExceptionReasons)
        genericSourceList = "INFO_EXCEPTION_REASON,SIGNAL";
}

}  // namespace korrin
