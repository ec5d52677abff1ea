#pragma once

// The breakpoint facet of an instance: the breakpoint table a client sets, lists and
// deletes breakpoints in, and the hits the owner reports. The facet installs nothing in
// the model: the owner does that through the set and delete delegates. A breakpoint id is
// the index of its slot; freed ids are handed out again, last freed first. At a hit the
// facet runs the breakpoint's action, emits QUENTA_BREAKPOINT_HIT and, through
// handleBreakpointHit, applies the stop policy. Breakpoints of a client that leaves the
// instance registry are deleted. The facet takes no lock: its functions, the hits and the
// registry callback all run on one thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Facets/QuentaBreakpointInfo.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;
class QuentaInstanceEvent;

class QuentaInstanceBreakpoint
{
public:
    using SetDelegate = QuentaDelegate<BreakpointInfo&>;
    using DeleteDelegate = QuentaDelegate<const BreakpointInfo&>;
    using HitDelegate = QuentaDelegate<const BreakpointHitInfo&>;

    explicit QuentaInstanceBreakpoint(QuentaInstance* instance);
    QuentaInstanceBreakpoint(const QuentaInstanceBreakpoint&) = delete;
    QuentaInstanceBreakpoint& operator=(const QuentaInstanceBreakpoint&) = delete;
    ~QuentaInstanceBreakpoint();

    void attachTo(QuentaInstance* instance);

    void setBreakpointSetDelegate(const SetDelegate& delegate) { set_ = delegate; }
    void setBreakpointDeleteDelegate(const DeleteDelegate& delegate) { delete_ = delegate; }
    void setHandleBreakpointHitDelegate(const HitDelegate& delegate) { hit_ = delegate; }
    void addCondition(const std::string& name, const std::string& type, const std::string& description,
                      const std::vector<std::string>& bptTypes);

    // The record of a set breakpoint; null for an id never handed out or freed.
    const BreakpointInfo* getBreakpointInfo(uint64_t bptId) const;
    // The delete delegate's code, E_unknown_breakpoint_id for an id that is not set; on
    // E_ok the id is free again.
    QuentaErrorCode deleteBreakpoint(uint64_t bptId);

    // Publishes QUENTA_BREAKPOINT_HIT on `events`; QuentaInternalError the second time.
    void setEventHandler(QuentaInstanceEvent* events);
    QuentaErrorCode createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                      const std::vector<std::string>& fields);

    // Hits. begin runs the action and starts the event: true when the caller is to add the
    // fields of its kind and end the event on every stream.
    bool beginBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);
    // A code or opcode breakpoint.
    void notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);
    void notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                 uint64_t accessAddress, uint64_t accessSize, const std::string& accessRw,
                                 const std::vector<uint64_t>& data);
    void notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                     const std::string& accessRw, const std::vector<uint64_t>& data);
    // The hit delegate when set; otherwise stops simulation time unless the breakpoint
    // says not to.
    void handleBreakpointHit(const BreakpointHitInfo& hit);

    void register_ec_QUENTA_INSTANCE_REGISTRY_CHANGED();
    QuentaErrorCode ec_QUENTA_INSTANCE_REGISTRY_CHANGED(uint64_t esId, const QuentaValueMap& fields, uint64_t time,
                                                        uint64_t sInstId, bool syncEc, std::string& errorMessage);

    void impl_breakpoint_set(QuentaReceivedRequest& request);
    void impl_breakpoint_delete(QuentaReceivedRequest& request);
    void impl_breakpoint_getList(QuentaReceivedRequest& request);
    void impl_breakpoint_getAdditionalConditions(QuentaReceivedRequest& request);

private:
    // What a hit needs of its breakpoint, taken before the action may free the slot.
    struct HitRecord
    {
        std::string type;
        uint64_t rscId = QUENTA_UINT64_MAX;
        bool dontStop = false;
        bool noCallback = false;
    };

    // The set breakpoint of that id; E_unknown_breakpoint_id otherwise.
    const BreakpointInfo& knownBreakpoint(uint64_t bptId) const;
    void readTypeArguments(QuentaReceivedRequest& request, BreakpointInfo& breakpoint) const;
    void checkConditions(const BreakpointInfo& breakpoint) const;
    void checkInterception(const BreakpointInfo& breakpoint) const;
    uint64_t allocateId();
    void releaseId(uint64_t bptId);
    // Forgets the breakpoint after its delete delegate agreed.
    void forget(uint64_t bptId);
    QuentaErrorCode runAction(const BreakpointAction& action);
    bool startHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId, HitRecord& record);
    void answer(QuentaReceivedRequest& request);

    QuentaInstance* instance_ = nullptr;
    std::unique_ptr<QuentaEventRegistry> registry_;
    std::vector<BreakpointInfo> breakpoints_;
    std::vector<uint64_t> freeIds_;
    std::map<uint64_t, BreakpointAction> actions_;
    std::vector<BreakpointConditionInfo> conditions_;
    SetDelegate set_;
    DeleteDelegate delete_;
    HitDelegate hit_;
    QuentaLogger logger_{""};
    bool registryChangeSubscribed_ = false;
};

}  // namespace r0main
}  // namespace quenta
