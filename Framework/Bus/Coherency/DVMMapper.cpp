// The bus mapper as a DVM node and a snoop router: what its discovery walks see
// through it, the messages it hands to its controller, and the snoops it passes up.

#include <cstdlib>
#include <ostream>

#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Connectors/VectoredDelegate.h"
#include "Framework/Scheduling/PortBinding.h"

namespace pv {

namespace {

using UpstreamWalkBinding = fab::VectoredDelegate<void(DVM::UpstreamVisitor*)>;

// Turns a node into the opaque identity that controllers see: the address of its comparable node,
// the same one that sameDVMNode compares. A null node gives a null arc.
void* arcOf(const DVMNode* node)
{
    return node ? const_cast<DVMNode*>(node->comparableNode()) : nullptr;
}

}  // namespace

// Binds the mapper's side of DVM and snoop traffic according to the modes. In a mode that is
// neither MODE_FORWARD nor MODE_HANDLE, that side gets no discovery binding here.
void PVBusMapperBase::connectDVMFlows()
{
    // Forwarded walks pass through the mapper's own code, which ends a walk that comes
    // round to it again.
    if (dvmFromUpstreamMode_ == MODE_FORWARD)
        inputs_[0].discoverDownstreamChildDVMNodes.addBinding(
            fab::memberBinding(this, &PVBusMapperBase::forwardDownstreamWalk));
    else if (dvmFromUpstreamMode_ == MODE_HANDLE)
        inputs_[0].discoverDownstreamChildDVMNodes.addBinding(fab::memberBinding(
            static_cast<DVMNode*>(this), &DVMNode::discoverDownstreamChildDVMNodesWithID<0u>));
    for (unsigned j = 0; j < outputCount_; ++j) {
        // When the mapper handles messages, output j registers it under id j through a thunk, so a
        // message sent back by the neighbour below arrives with id j and tells the controller
        // which output it used.
        if (dvmFromDownstreamMode_ == MODE_FORWARD)
            outputs_[j].discoverUpstreamParentDVMNodes.addIndexedBinding(
                new UpstreamWalkBinding(j, this, &PVBusMapperBase::forwardUpstreamWalk));
        else if (dvmFromDownstreamMode_ == MODE_HANDLE)
            outputs_[j].discoverUpstreamParentDVMNodes.addBinding(
                fab::memberBinding(makeThunk(DVM::id_t(j)), &DVM::details::Thunk::discoverUpstreamParentDVMNodes));
        if (snoopMode_ == MODE_HANDLE) {
            outputs_[j].aceSnoopRequest.addBinding(fab::memberBinding(this, &PVBusMapperBase::handleSnoop));
            outputs_[j].debugACESnoopRequest.addBinding(fab::memberBinding(this, &PVBusMapperBase::handleDebugSnoop));
        }
    }
    control_.getDVMNodesCanSendTo.addBinding(fab::memberBinding(this, &PVBusMapperBase::getDVMNodesCanSendTo));
    control_.sendDVMMessage.addBinding(fab::memberBinding(this, &PVBusMapperBase::sendDVMMessage));
    control_.getMyArcIdentifier.addBinding(fab::memberBinding(this, &PVBusMapperBase::getMyArcIdentifier));
}

// ---- Discovery ----

void PVBusMapperBase::forwardDownstreamWalk(DVM::DownstreamVisitor* visitor)
{
    // The visitor's address identifies the walk. If an output leads back here with the same
    // visitor, pass returns at once instead of recursing without end; a different visitor still
    // goes through.
    downstreamWalks_.pass(visitor, [&] {
        for (unsigned j = 0; j < outputCount_; ++j) {
            if (!outputs_[j].discoverDownstreamChildDVMNodes.empty())
                outputs_[j].discoverDownstreamChildDVMNodes(visitor);
        }
    });
}

void PVBusMapperBase::forwardUpstreamWalk(unsigned, DVM::UpstreamVisitor* visitor)
{
    upstreamWalks_.pass(visitor, [&] {
        if (!inputs_[0].discoverUpstreamParentDVMNodes.empty())
            inputs_[0].discoverUpstreamParentDVMNodes(visitor);
    });
}

// The mapper shows up as a node only when it handles messages itself; when it forwards, the walk
// finds the nodes beyond it instead.
void PVBusMapperBase::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor, DVM::id_t id)
{
    if (dvmFromUpstreamMode_ == MODE_HANDLE)
        visitor->registerDVMNode(this, id);
}

void PVBusMapperBase::discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* visitor, DVM::id_t id)
{
    if (dvmFromDownstreamMode_ == MODE_HANDLE)
        visitor->registerDVMNode(this, id);
}

// Returns the one thunk for this id, creating it on first use. Each thunk is a separate heap
// object owned by thunks_, so a pointer already bound to a port stays valid when thunks_ grows.
DVM::details::Thunk* PVBusMapperBase::makeThunk(DVM::id_t id)
{
    for (const std::unique_ptr<DVM::details::Thunk>& thunk : thunks_) {
        if (thunk->getId() == id)
            return thunk.get();
    }
    thunks_.emplace_back(new DVM::details::Thunk(this, id));
    return thunks_.back().get();
}

// Rebuilds both neighbour lists from scratch. walkThrough makes the port index current while the
// walk runs; without it registerDVMNode would drop the nodes found.
void PVBusMapperBase::resetDVM()
{
    upstreamNodes_.restart();
    for (unsigned i = 0; i < inputCount_; ++i) {
        if (!inputs_[i].discoverUpstreamParentDVMNodes.empty())
            upstreamNodes_.walkThrough(i, [&] { inputs_[i].discoverUpstreamParentDVMNodes(&upstreamNodes_); });
    }
    downstreamNodes_.restart();
    for (unsigned j = 0; j < outputCount_; ++j) {
        if (!outputs_[j].discoverDownstreamChildDVMNodes.empty())
            downstreamNodes_.walkThrough(j, [&] { outputs_[j].discoverDownstreamChildDVMNodes(&downstreamNodes_); });
    }
    checkDVMControl();
}

// Collects both possible complaints before printing, so one run names both missing controller
// methods. A direction that is not in MODE_HANDLE needs no method and adds no text.
void PVBusMapperBase::checkDVMControl()
{
    std::string text;
    const auto unbound = [&text](const char* parameter, const char* direction, const char* behaviour) {
        text += std::string("The parameter ") + parameter + " is set to pass\n" + "DVM messages from " + direction +
                " to the control port's method named:-\n" + "      " + behaviour + "\n" +
                "however, the method is not bound!\n";
    };
    if (dvmFromDownstreamMode_ == MODE_HANDLE && control_.handleUpstreamDVMMessageFromDownstream.empty())
        unbound("handling_of_dvm_messages_from_downstream", "downstream", "handleUpstreamDVMMessageFromDownstream");
    if (dvmFromUpstreamMode_ == MODE_HANDLE && control_.handleDownstreamDVMMessageFromUpstream.empty())
        unbound("handling_of_dvm_messages_from_upstream", "upstream", "handleDownstreamDVMMessageFromUpstream");
    if (text.empty())
        return;
    fab::writeMessage(STDERR_FILENO, getHierarchicalName() +
                                         ": *** ERROR detected on what is bound to the control port.\n" + text +
                                         "\nOnly option is to exit (ungracefully)!\n");
    std::exit(1);
}

// ---- Messages ----

DVM::error_response_t PVBusMapperBase::handleDownstreamDVMMessage(DVMNode* from, DVM::id_t id,
                                                                  DVM::Message* message)
{
    // Unbound, the controller cannot have heard it: that is no success.
    if (control_.handleDownstreamDVMMessageFromUpstream.empty())
        return DVM::RESPONSE_ERROR;
    return control_.handleDownstreamDVMMessageFromUpstream(id, arcOf(from), message);
}

DVM::error_response_t PVBusMapperBase::handleUpstreamDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message)
{
    if (control_.handleUpstreamDVMMessageFromDownstream.empty())
        return DVM::RESPONSE_ERROR;
    return control_.handleUpstreamDVMMessageFromDownstream(id, arcOf(from), message);
}

// Before the first resetDVM this returns false and leaves both vectors untouched. Afterwards it
// replaces their contents with copies of the records; true with empty vectors means that discovery
// ran and found no neighbour.
bool PVBusMapperBase::getDVMNodesCanSendTo(std::vector<DVMNodeRecord>& upstream,
                                           std::vector<DVMNodeRecord>& downstream)
{
    if (!upstreamNodes_.initialised || !downstreamNodes_.initialised)
        return false;
    upstream = upstreamNodes_.records;
    downstream = downstreamNodes_.records;
    return true;
}

DVM::error_response_t PVBusMapperBase::sendDVMMessage(const DVMNodeRecord& record, DVM::Message* message)
{
    if (!record.node)
        return DVM::RESPONSE_ERROR;
    // Controllers that pass messages between mappers count towards the nesting bound
    // of the sends, so that a loop among them ends too.
    try {
        // Its destructor runs before the handler below is entered, so current() there counts just
        // the sends still open further out.
        const DVM::PropagationDepth nested;
        // record.id is the id under which the neighbour registered, so it tells the neighbour
        // which of its ports is meant.
        return record.upstream ? record.node->handleUpstreamDVMMessage(this, record.id, message)
                               : record.node->handleDownstreamDVMMessage(this, record.id, message);
    } catch (DVM::potential_infiniteness_exception& loop) {
        loop.push_back(this);
        // With an outer send still open the exception climbs on, collecting nodes on its way. The
        // outermost send, at depth 0, prints the list and turns the loop into an error answer.
        if (DVM::PropagationDepth::current() > 0)
            throw;
        loop.report();
        return DVM::RESPONSE_ERROR;
    }
}

void* PVBusMapperBase::getMyArcIdentifier()
{
    return arcOf(this);
}

// ---- Snoops ----

void PVBusMapperBase::handleSnoop(ACE::SnoopRequest* request)
{
    if (!control_.handleSnoopRequest.empty())
        control_.handleSnoopRequest(request, false);
}

// Goes to the same controller method as handleSnoop; the flag, true here, is what marks the
// request as a debug one.
void PVBusMapperBase::handleDebugSnoop(ACE::SnoopRequest* request)
{
    if (!control_.handleSnoopRequest.empty())
        control_.handleSnoopRequest(request, true);
}

}  // namespace pv
