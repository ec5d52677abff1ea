#pragma once

// The two layers above the base instance. The Omnel layer traces a core's memory system
// and architectural events, and the TLBs and walk caches of its cores; it also writes the
// simulation-state lines. The V8 layer adds the 64-bit core, vector, matrix and system
// registers and the sources printed field by field.

#include <cstdint>
#include <string>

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
    class PerComponentOmnel;
    class PerComponentTLB;
    class PerComponentWalkCache;
    class PerComponentCache;
    class PerComponentPVCache;
    class PerComponentPVBusLogger;
    class PerComponentAtomicOpBusFilter;

    KorrinTraceOmnel(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values);

    std::unique_ptr<PerComponent> newCoreBinding(ZIVO::v1::ComponentTraceInterface* trace, const std::string& label,
                                                 const Output& output) override;
    bool bindComponent(PerComponent& core) override;
    std::unique_ptr<PerComponent> newComponentBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                      const std::string& coreLabel, const std::string& componentLabel,
                                                      const Output& output, const char* componentType) override;
    bool bindComponentSources(PerComponent& component, const char* componentType, bool extraCopy) override;
    void componentBound(PerComponent& component, const char* componentType) override;
    // Asks the cores' instruction sources for their state first when registers are traced;
    // the emission leaves the translation entries in place.
    void emitAllCoresAndCount() override;

    OmnelSettings omnelSettings;

private:
    template <typename Binding>
    std::unique_ptr<PerComponent> newNonCore(ZIVO::v1::ComponentTraceInterface* trace, const std::string& coreLabel,
                                             const std::string& componentLabel, const Output& output);
};

class KorrinTraceV8 : public KorrinTraceOmnel
{
public:
    class PerComponentV8;
    class PerComponentGICv3;

    KorrinTraceV8(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values);

    std::unique_ptr<PerComponent> newCoreBinding(ZIVO::v1::ComponentTraceInterface* trace, const std::string& label,
                                                 const Output& output) override;
    bool bindComponent(PerComponent& core) override;
    std::unique_ptr<PerComponent> newComponentBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                      const std::string& coreLabel, const std::string& componentLabel,
                                                      const Output& output, const char* componentType) override;
    bool bindComponentSources(PerComponent& component, const char* componentType, bool extraCopy) override;

    V8Settings v8Settings;
    // The sources traced field by field, separated by "," or ";".
    std::string genericSourceList;
};

}  // namespace korrin
