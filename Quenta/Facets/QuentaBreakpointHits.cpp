// The hit side of the breakpoint facet: the QUENTA_BREAKPOINT_HIT source and its streams,
// the hits the owner reports, the stop policy, and the clean-up of breakpoints whose
// setter left the instance registry.

#include "Quenta/Facets/QuentaInstanceBreakpoint.h"

#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta {
namespace r0main {

namespace {

// The engine's instance, which runs and stops simulation time.
constexpr uint64_t SimulationEngineInstId = 1;

const struct
{
    const char* name;
    const char* type;
    uint64_t size;
    const char* description;
} hitFields[] = {
    {"BPT_ID", "uint", 8, "Breakpoint id of the breakpoint which was hit."},
    {"PC", "uint", 8, "PC value when the breakpoint was hit."},
    {"PC_SPACE_ID", "uint", 8, "Memory space id of the PC value when the breakpoint was hit."},
    {"ACCESS_ADDR", "uint", 8, "Address of the access which hit a data breakpoint."},
    {"ACCESS_SIZE", "uint", 8, "Size in bytes of the access which hit a data breakpoint."},
    {"ACCESS_RW", "string", 0, "Either \"r\" or \"w\": rwMode of the access which hit a data or register breakpoints."},
    {"ACCESS_DATA", "uint", 8,
     "Array of NumberU64. Transferred read-data or write-data of the access which hit a data breakpoint."},
    {"TYPE", "string", 0, "Breakpoint type. Is one of: code, data, register or opcode."},
    {"DONTSTOP", "bool", 1, "If true: The simulation time did not stop because of this breakpoint hit."},
    {"RESOURCE_ID", "uint", 8, "Resource ID of the register for which register breakpoint was hit."},
};

}  // namespace

void QuentaInstanceBreakpoint::setEventHandler(QuentaInstanceEvent* events)
{
    if (registry_)
        throw QuentaInternalError("Breakpoint event handler is already set");
    QuentaInstanceEvent::EventSourceInfoAndDelegate& source = events->addEventSource("QUENTA_BREAKPOINT_HIT", false);
    source.description = "This event is generated whenever a breakpoint is hit.";
    for (const auto& field : hitFields)
        source.addField(field.name, field.type, field.size, field.description);
    source.createEsDelegate = QuentaEventStreamCreateDelegate::bind(this, &QuentaInstanceBreakpoint::createEventStream);
    registry_.reset(new QuentaEventRegistry);
}

QuentaErrorCode QuentaInstanceBreakpoint::createEventStream(EventStream*& stream, const EventSourceInfo&,
                                                            const std::vector<std::string>&)
{
    stream = new QuentaEventStream(registry_.get());
    return E_ok;
}

QuentaErrorCode QuentaInstanceBreakpoint::runAction(const BreakpointAction& action)
{
    if (!isEventStreamAction(action.action))
        return E_unsupported_argument_combination;
    // Enabling and disabling have functions of their own; every other action goes through one.
    const bool ownFunction = action.action == "eventStream_enable" || action.action == "eventStream_disable";
    QuentaRequest request;
    request.initRequest(ownFunction ? action.action : std::string("eventStream_action"), instance_->getInstId());
    request.getOpenRequest()->member("esId", action.esId);
    if (!ownFunction)
        request.getOpenRequest()->member("action", action);
    return instance_->getNonThrowingAdapter().call(request);
}

bool QuentaInstanceBreakpoint::startHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                        HitRecord& record)
{
    const BreakpointInfo* breakpoint = getBreakpointInfo(bptId);
    if (!breakpoint) {
        logger_.error("QuentaInstanceBreakpoint::beginBreakpointHit(): unknown breakpoint id %llu\n",
                      static_cast<unsigned long long>(bptId));
        return false;
    }
    record.type = breakpoint->type;
    record.rscId = breakpoint->rscId;
    record.dontStop = breakpoint->dontStop;
    record.noCallback = breakpoint->noCallback;
    const auto action = actions_.find(bptId);
    if (action != actions_.end()) {
        const BreakpointAction taken = action->second;
        const QuentaErrorCode code = runAction(taken);
        if (code != E_ok) {
            logger_.warning("QuentaInstanceBreakpoint::beginBreakpointHit(): breakpoint action '%s' failed (%s), "
                            "deleting breakpoint\n",
                            taken.action.c_str(), quentaErrorCodeCStr(code));
            const QuentaErrorCode deleted = deleteBreakpoint(bptId);
            if (deleted != E_ok) {
                logger_.warning("QuentaInstanceBreakpoint::beginBreakpointHit(): deleting breakpoint failed (%s), "
                                "disabling action\n",
                                quentaErrorCodeCStr(deleted));
                actions_.erase(bptId);
            }
        }
    }
    if (record.noCallback)
        return false;
    if (!registry_)
        throw QuentaInternalError("Breakpoint event handler is not set");
    // Without a listener there is nothing to write.
    if (registry_->empty())
        return false;
    registry_->emitEventBegin(time, pc);
    registry_->writeField("PC", pc);
    registry_->writeField("BPT_ID", bptId);
    registry_->writeField("TYPE", record.type);
    registry_->writeField("PC_SPACE_ID", pcSpaceId);
    if (record.dontStop)
        registry_->writeField("DONTSTOP", true);
    return true;
}

bool QuentaInstanceBreakpoint::beginBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId)
{
    HitRecord record;
    return startHit(bptId, time, pc, pcSpaceId, record);
}

void QuentaInstanceBreakpoint::notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId)
{
    if (beginBreakpointHit(bptId, time, pc, pcSpaceId))
        registry_->emitEventEnd();
}

void QuentaInstanceBreakpoint::notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                                       uint64_t accessAddress, uint64_t accessSize,
                                                       const std::string& accessRw, const std::vector<uint64_t>& data)
{
    if (!beginBreakpointHit(bptId, time, pc, pcSpaceId))
        return;
    registry_->writeField("ACCESS_ADDR", accessAddress);
    registry_->writeField("ACCESS_SIZE", accessSize);
    registry_->writeField("ACCESS_RW", accessRw);
    registry_->writeField("ACCESS_DATA", data);
    registry_->emitEventEnd();
}

void QuentaInstanceBreakpoint::notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc,
                                                           uint64_t pcSpaceId, const std::string& accessRw,
                                                           const std::vector<uint64_t>& data)
{
    // The register as it was at the hit, also when the action has just deleted the breakpoint.
    HitRecord record;
    if (!startHit(bptId, time, pc, pcSpaceId, record))
        return;
    registry_->writeField("RESOURCE_ID", record.rscId);
    registry_->writeField("ACCESS_RW", accessRw);
    registry_->writeField("ACCESS_DATA", data);
    registry_->emitEventEnd();
}

void QuentaInstanceBreakpoint::handleBreakpointHit(const BreakpointHitInfo& hit)
{
    if (hit_) {
        hit_(hit);
        return;
    }
    if (hit.breakpoint.dontStop)
        return;
    QuentaRequest request;
    request.initRequest(std::string("simulationTime_stop"), SimulationEngineInstId);
    instance_->getAdapter().call(request);
}

void QuentaInstanceBreakpoint::register_ec_QUENTA_INSTANCE_REGISTRY_CHANGED()
{
    registryChangeSubscribed_ = true;
    instance_->subscribeFacetToRegistryChanges(this, &QuentaInstanceBreakpoint::ec_QUENTA_INSTANCE_REGISTRY_CHANGED,
                                               logger_, "remove breakpoints");
}

// The instance passes on only the events of its own stream from the global instance, so
// a forged "removed" never gets here.
QuentaErrorCode QuentaInstanceBreakpoint::ec_QUENTA_INSTANCE_REGISTRY_CHANGED(uint64_t, const QuentaValueMap& fields,
                                                                              uint64_t, uint64_t, bool, std::string&)
{
    const auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? QuentaValue() : found->second;
    };
    if (field("EVENT").getString() != "removed")
        return E_ok;
    const uint64_t removed = field("INST_ID").getU64();
    // A breakpoint whose delete delegate refuses stays.
    for (uint64_t bptId = 0; bptId < breakpoints_.size(); ++bptId) {
        const BreakpointInfo* breakpoint = getBreakpointInfo(bptId);
        if (breakpoint && breakpoint->instId == removed)
            deleteBreakpoint(bptId);
    }
    return E_ok;
}

}  // namespace r0main
}  // namespace quenta
