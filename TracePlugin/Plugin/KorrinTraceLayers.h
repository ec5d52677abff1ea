#pragma once

// The two layers above the base instance. So far they only keep the values of their own
// parameters; the Omnel layer also writes the simulation-state lines.

#include <cstdint>

#include "TracePlugin/Plugin/KorrinTrace.h"

namespace korrin {

// Parameters 101 to 111.
struct OmnelSettings
{
    bool traceMmu = true;
    bool traceCache = true;
    bool traceDap = true;
    bool traceLoadsStoreMemtype = false;
    bool traceMemory = false;
    bool traceSpe = true;
    bool traceAtomic = true;
    bool traceBte = true;
    bool traceEte = true;
    bool traceGpt = true;
    bool traceHdbss = true;
};

// Parameters 201 to 205.
struct V8Settings
{
    bool traceGicv3 = true;
    bool traceGicv3Reads = false;
    uint32_t traceGicv3Comms = 0;
    bool traceGicv3Its = false;
    bool traceExceptionReasons = true;
};

class KorrinTraceOmnel : public KorrinTrace
{
public:
    KorrinTraceOmnel(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values);

    OmnelSettings omnelSettings;
};

class KorrinTraceV8 : public KorrinTraceOmnel
{
public:
    KorrinTraceV8(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values);

    V8Settings v8Settings;
};

}  // namespace korrin
