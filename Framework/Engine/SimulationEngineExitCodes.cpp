// Exit codes of the platform's software: every "ArchMsg.Error.exit_code" trace source
// of the components is subscribed from the end of elaboration to the end of simulation.

#include <cstring>

#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Plugins/FABTraceManager.h"

namespace zav {

namespace {

// Collects the exit codes that software reports through component trace sources and keeps them in
// the engine's list exitCodes_. initTrace() builds the trace manager, publishes it in two
// interface registries and subscribes TraceExitCode() to the matching sources. That callback turns
// an event record into an entry with code, kind, optional reason and component path. endTrace()
// has to undo this in reverse, because the callbacks and the registries were given raw pointers to
// objects the engine owns.
constexpr const char* ExitCodeTraceId = "SimulationEngine";
constexpr const char* ExitCodeSource = "ArchMsg.Error.exit_code";

// The field `name` of the class when it has the given type; else null, and `missing`
// tells whether it is absent.
const ZIVO::v1::EventFieldType* typedField(ZIVO::v1::EventClass* eventClass, const char* name,
                                           ZIVO::v1::EventFieldType::Type type, bool& missing)
{
    const int32_t index = eventClass->GetValueIndex(name);
    missing = index < 0;
    // A negative index means that the class has no such field, so it must not reach
    // GetEventField().
    if (missing)
        return nullptr;
    const ZIVO::v1::EventFieldType* field = eventClass->GetEventField(index);
    return field && field->GetType() == type ? field : nullptr;
}

// Reads a string field whose 16-bit length stands in the two bytes just before its text. With an
// offset of 10, the length comes from bytes 8 and 9 and the text starts at byte 10; if the length
// is 8 but the fifth character is zero, the result has 4 characters, as strnlen() stops there.
std::string textAt(const ZIVO::v1::EventClass* eventClass, const uint8_t* bytes, const char* name)
{
    const int32_t index = eventClass->GetValueIndex(name);
    const uint64_t offset = eventClass->GetValueOffset(index);
    // An offset below 2 leaves no room for the length in front of the text, so the field reads as
    // empty.
    if (offset < 2)
        return std::string();
    uint16_t length = 0;
    // Copied rather than read through a uint16_t pointer, because the position in the record may
    // be unaligned.
    std::memcpy(&length, bytes + offset - 2, 2);
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    return std::string(text, strnlen(text, length));
}

}  // namespace

void SimulationEngine::initTrace()
{
    ZAV_ENGINE_TRACE(ExitCodeTraceId, "initTrace()");
    // While a manager exists it is neither built nor published again. It has to exist before
    // registerExitCodeTrace() is called, which does nothing without one.
    if (!traceManager_) {
        traceManager_.reset(new FABTraceManager(targets_));
        // The plug-ins' registration takes it from the "zivoRegistry" component.
        for (vadedi::CAInterfaceRegistry* registry : {&context_.interfaceRegistry(), &zivoInterfaceRegistry_})
            registry->RegisterInterface(FABTraceManager::IFNAME(), FABTraceManager::IFREVISION(), traceManager_.get());
    }
    registerExitCodeTrace();
}

void SimulationEngine::registerExitCodeTrace()
{
    if (!traceManager_)
        return;
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    for (int index = 0; index < traceManager_->GetNumOfTraceComponents(); ++index) {
        const char* path = traceManager_->GetComponentTracePath(index);
        ZIVO::v1::ComponentTraceInterface* trace = traceManager_->GetComponentTrace(index);
        // A component without the interface ends the whole registration, not just its own turn.
        // Subscriptions made before it stay in place until unregisterExitCodeTrace() removes them.
        if (!trace) {
            reports->report_error(ExitCodeTraceId, __FILE__, __LINE__,
                                  "registerExitCodeTrace(): cannot get ComponentTraceInterface of component %s", path);
            return;
        }
        for (uint32_t s = 0; s < trace->GetNumOfTraceSources(); ++s) {
            ZIVO::v1::TraceSource* source = trace->GetTraceSource(static_cast<int32_t>(s));
            if (!source || std::strcmp(source->GetName(), ExitCodeSource) != 0)
                continue;
            ZIVO::v1::EventClass* eventClass = source->CreateEventClass(0xFFFFFFFFu);
            if (!eventClass) {
                reports->report_error(
                    ExitCodeTraceId, __FILE__, __LINE__,
                    "registerExitCodeTrace(): failed to create event class for trace source %s of component %s",
                    source->GetName(), path);
                return;
            }
            // TraceExitCode() reads EXITCODE and KIND without checking them again, so a source
            // that lacks one of them or gives it another type must be left out here. The flag only
            // selects the wording of the trace message.
            bool missing = false;
            if (!typedField(eventClass, "EXITCODE", ZIVO::v1::EventFieldType::FT_INT, missing)) {
                ZAV_ENGINE_TRACE(ExitCodeTraceId,
                                 missing ? "registerExitCodeTrace(): trace source %s of component %s field EXITCODE "
                                           "not present -> skipping\n"
                                         : "registerExitCodeTrace(): trace source %s of component %s - EXITCODE is "
                                           "not an integer type -> skipping\n",
                                 source->GetName(), path);
                continue;
            }
            if (!typedField(eventClass, "KIND", ZIVO::v1::EventFieldType::FT_STRING, missing)) {
                ZAV_ENGINE_TRACE(ExitCodeTraceId,
                                 missing ? "registerExitCodeTrace(): trace source %s of component %s field KIND not "
                                           "present -> skipping\n"
                                         : "registerExitCodeTrace(): trace source %s of component %s - KIND is not a "
                                           "string type -> skipping\n",
                                 source->GetName(), path);
                continue;
            }
            // The parameters are the callback's user data and must keep their address as long as
            // the subscription lasts: TraceExitCode() reads them on an event, and
            // UnregisterCallback() gets the same pointer.
            exitCodeCallbackParameters_.push_back({this, static_cast<uint32_t>(index)});
            ExitCodeTraceCallbackParameters* parameters = &exitCodeCallbackParameters_.back();
            if (eventClass->RegisterCallback(&SimulationEngine::TraceExitCode, parameters) != 0) {
                reports->report_error(ExitCodeTraceId, __FILE__, __LINE__,
                                      "registerExitCodeTrace(): failed to register event class callback for trace "
                                      "source %s of component %s",
                                      source->GetName(), path);
                return;
            }
            ZAV_ENGINE_TRACE(ExitCodeTraceId, "registerExitCodeTrace(): registering exit code for component %s\n",
                             path);
            // Recorded only after the callback was accepted, so that unregisterExitCodeTrace()
            // withdraws just what was really registered.
            exitCodeSubscriptions_.emplace_back(eventClass, parameters);
        }
    }
}

void SimulationEngine::TraceExitCode(void* user, const ZIVO::v1::EventClass* eventClass,
                                     const ZIVO::v1::EventRecord* record)
{
    auto* parameters = static_cast<ExitCodeTraceCallbackParameters*>(user);
    SimulationEngine* engine = parameters->engine;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    zav_exitcode_entry entry;
    // Takes as many bytes as the entry's exitCode member has. The index needs no check, since the
    // class passed the test for EXITCODE before it was subscribed.
    std::memcpy(&entry.exitCode, bytes + eventClass->GetValueOffset(eventClass->GetValueIndex("EXITCODE")),
                sizeof entry.exitCode);
    entry.kind = textAt(eventClass, bytes, "KIND");
    // REASON is optional, unlike the other two fields: if it is absent or not a string, the entry
    // keeps its default reason and is still recorded.
    const int32_t reason = eventClass->GetValueIndex("REASON");
    const ZIVO::v1::EventFieldType* reasonField = reason >= 0 ? eventClass->GetEventField(reason) : nullptr;
    if (reasonField && reasonField->GetType() == ZIVO::v1::EventFieldType::FT_STRING)
        entry.reason = textAt(eventClass, bytes, "REASON");
    // The component is identified by the index stored at registration, which is the manager's own
    // numbering.
    if (engine->traceManager_)
        entry.component = engine->traceManager_->GetComponentTracePath(parameters->componentIndex);
    engine->exitCodes_.push_back(entry);
}

void SimulationEngine::unregisterExitCodeTrace()
{
    ZAV_ENGINE_TRACE(ExitCodeTraceId, "unregisterExitCodeTrace()");
    // Goes from the newest subscription to the oldest and passes the same function and user
    // pointer as at registration. The list ends up empty, so a second call withdraws nothing.
    while (!exitCodeSubscriptions_.empty()) {
        const auto& subscription = exitCodeSubscriptions_.back();
        subscription.first->UnregisterCallback(&SimulationEngine::TraceExitCode, subscription.second);
        exitCodeSubscriptions_.pop_back();
    }
}

void SimulationEngine::endTrace()
{
    ZAV_ENGINE_TRACE(ExitCodeTraceId, "endTrace()");
    // The callbacks go first, while the manager still exists. Then the interface is withdrawn from
    // both registries, and only after that is the manager destroyed, since they were given its raw
    // pointer.
    unregisterExitCodeTrace();
    if (traceManager_)
        for (vadedi::CAInterfaceRegistry* registry : {&context_.interfaceRegistry(), &zivoInterfaceRegistry_})
            registry->UnregisterInterface(FABTraceManager::IFNAME());
    traceManager_.reset();
}

}  // namespace zav
