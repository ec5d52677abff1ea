#pragma once

// The registry of one component's trace sources and the component's trace interface
// for plug-ins and the system trace manager. It lives inside the component's debug
// target, which creates it, points it at itself and hands it out as
// "ComponentTraceInterface1" (revision 2) and "fab.ComponentTrace" (revision 0). Bound
// to the component's debug-server instance, it mirrors every source there.
//
// Simulation thread only. Lists are sorted by name lazily, at the first lookup after a
// change.

#include <string>
#include <vector>

#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Debug/VESKRecords.h"

namespace fab {

class ComponentTrace : public ZIVO::v1::ComponentTraceInterface
{
public:
    static constexpr const char* FAB_IFNAME() { return "fab.ComponentTrace"; }
    static constexpr uint32_t FAB_IFREVISION() { return 0; }

    // Type and version come from the debug target when first asked for.
    ComponentTrace();
    // Type and version as given (null gives an empty text); the target is never asked.
    ComponentTrace(const char* type, const char* version);
    // Deletes the sources it owns; calls no EndTrace.
    ~ComponentTrace() override;
    ComponentTrace(const ComponentTrace&) = delete;
    ComponentTrace& operator=(const ComponentTrace&) = delete;

    // Answers "ComponentTraceInterface1" up to revision 2 itself; forwards everything
    // else to the debug target.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRevision, uint32_t* actualRevision) override;
    uint32_t GetNumOfTraceSources() const override;
    ZIVO::v1::TraceSource* GetTraceSource(int32_t i) const override;
    ZIVO::v1::TraceSource* GetTraceSource(const char* name) const override;
    ZIVO::v1::EventClass* GetEventClass(uint16_t id) const override;
    const char* GetComponentType() const override;
    const char* GetComponentVersion() const override;

    // Registration appends (a source registered twice is listed twice).
    void RegisterTraceSource(EventSourceBase* source);
    void RegisterTraceSourceHidden(EventSourceBase* source);
    // As the Register forms, and the component trace deletes the source.
    void AddTraceSource(EventSourceBase* source);
    void AddTraceSourceHidden(EventSourceBase* source);
    // Ends tracing of a visible source and removes it; hidden sources and the
    // debug-server mirror stay.
    void UnRegisterTraceSource(EventSourceBase* source);

    uint32_t GetNumOfHiddenTraceSources() const;
    EventSourceBase* GetHiddenTraceSource(int32_t i) const;
    // Index in the name-sorted visible list; -1 when no source has the name.
    int32_t GetSourceIndex(const char* name) const;
    void EnsureSorting() const;
    // Fetches the target's features unless they are valid already.
    void GetVESKTargetFeatures() const;
    ZIVO::v1::TraceSource* GetCreateTrace(const char* name, const char* description);

    // Binds the component trace and all its sources, once.
    quenta::r0main::QuentaInstance* setQuentaInstance(quenta::r0main::QuentaInstance* instance);

    // Set by the debug target to itself after construction.
    vadedi::VESK* debugTarget = nullptr;

private:
    void constructor();
    void registerSource(EventSourceBase* source, bool hidden);
    static int32_t positionOf(const std::vector<EventSourceBase*>& sources, const char* name);

    // The target's name and version from its features; every debug target has a
    // component trace, so the whole features record is not kept.
    mutable std::string type_;
    mutable std::string version_;
    mutable bool featuresValid_ = false;
    mutable std::vector<EventSourceBase*> visible_;
    mutable std::vector<EventSourceBase*> hidden_;
    std::vector<EventSourceBase*> owned_;
    mutable bool visibleSorted_ = true;
    mutable bool hiddenSorted_ = true;
    bool showHidden_ = false;
    quenta::r0main::QuentaInstance* quentaInstance_ = nullptr;
    quenta::r0main::QuentaInstanceBuilder* quentaBuilder_ = nullptr;
};

}  // namespace fab
