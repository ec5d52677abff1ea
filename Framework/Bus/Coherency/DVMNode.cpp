/*
 * Carries DVM messages through a graph of nodes and finds that graph by discovery walks. Resetting
 * a port pushes it on a stream's id_stack and walks the bus; nodes reached register with the
 * stream, which records them under that port. An arriving message is handled locally first, then
 * goes to recorded neighbours, and the answers are merged so that an error wins. Loops are ended
 * by a bound on the id stack for walks and by a per-thread count for sends; both throw an
 * exception that gathers nodes as it climbs. Discovery must come before sending, since a stream
 * without records reaches nobody.
 */
#include "Framework/Bus/Coherency/DVMNode.h"

#include <iomanip>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Components/Trace/FABComponentTrace.h"

namespace {

const std::string& nameOf(const DVMNode* node)
{
    static const std::string none = "<no-node>";
    return node ? node->getInstanceName() : none;
}

// Sends nested on this thread, through any node. Sends do not yield, so a count per
// thread is the depth of the one propagation running on it.
thread_local int nestedSends = 0;

}  // namespace

DVMNode::~DVMNode() = default;

// Two nulls do not count as the same node, so passing a null `except` to a send excludes nobody.
bool sameDVMNode(const DVMNode* a, const DVMNode* b)
{
    return a && b && a->comparableNode() == b->comparableNode();
}

namespace DVM {

UpstreamVisitor::~UpstreamVisitor() = default;
DownstreamVisitor::~DownstreamVisitor() = default;

// Nodes appear in the order in which the climbing exception collected them, the innermost first.
void potential_infiniteness_exception::report() const
{
    fab::MessageStream out(STDERR_FILENO);
    out << "Potential infinite loop involving nodes:-\n";
    for (const DVMNode* node : nodes)
        out << "    " << static_cast<const void*>(node) << " : " << nameOf(node) << "\n";
}

// Throws before counting, and a constructor that throws gets no destructor call, so the count
// stays balanced. With a limit of 3, for example, three nested sends pass and the fourth throws.
PropagationDepth::PropagationDepth()
{
    if (nestedSends >= limit)
        throw potential_infiniteness_exception();
    ++nestedSends;
}

PropagationDepth::~PropagationDepth()
{
    --nestedSends;
}

int PropagationDepth::current()
{
    return nestedSends;
}

}  // namespace DVM

// DVMNodeSimple ---------------------------------------------------------------------

DVMNodeSimple::trace_target_dvm_t::~trace_target_dvm_t() = default;

// The field check makes a repeated call harmless: the message field is described once.
void DVMNodeSimple::trace_target_dvm_t::init()
{
    nameIfUnnamed("DVM_Message", "DISPLAY DVM_msg (%{DVM_MESSAGE}).");
    if (GetNumFields() == 0)
        describe_fields("DVM_MESSAGE", "The DVM Message.");
}

DVMNodeSimple::DVMNodeSimple(const std::string& name) : instance_name(name) {}

// The default does nothing with the message. RESPONSE_OK is neutral when answers are combined, so
// it hides no neighbour's error.
DVM::error_response_t DVMNodeSimple::handleLocalDVMMessage(DVMNode*, DVM::id_t, DVM::Message*)
{
    return DVM::RESPONSE_OK;
}

// Cuts text beyond 1023 characters. The temporary made by substr lives until fire returns, so the
// pointer is valid for the call but must not be kept after it.
void DVMNodeSimple::fireTraceText(const std::string& text) const
{
    constexpr size_t longest = 1023;
    trace.fire(text.size() > longest ? text.substr(0, longest).c_str() : text.c_str());
}

// Runs one walk and undoes its id push on each way out. The walk must push exactly one entry,
// through getDownstreamVisitor or getUpstreamVisitor, before it can throw; otherwise the pop would
// take an outer walk's entry.
template <typename Walk>
void DVMNodeSimple::runDiscovery(bool (DVMNodeSimple::*pop)(unsigned), unsigned port_id, Walk&& walk)
{
    try {
        walk();
    } catch (DVM::potential_infiniteness_exception& loop) {
        loop.push_back(this);
        // True means that an outer walk of this stream is still running, so the exception goes on
        // to it. With three entries stacked, the pops leave 2, then 1, then 0, and the third
        // handler is the one that reports.
        if ((this->*pop)(port_id))
            throw;
        loop.report();
        return;
    } catch (...) {
        (this->*pop)(port_id);
        throw;
    }
    (this->*pop)(port_id);
}

// `port_id` is the local port's number and `port_set` its mask, matched later against the set
// given to a send. An unbound port has no neighbour to find and is skipped before anything is
// pushed.
void DVMNodeSimple::resetDownstreamPortId(pv::Bus& port, unsigned port_id, unsigned port_set)
{
    if (port.discoverDownstreamChildDVMNodes.empty())
        return;
    traceLine([&](std::ostream& os) {
        os << getInstanceName() << ": discovering down-stream ports for port_id '" << port_id << "' and port_set '0x"
           << std::hex << port_set;
    });
    runDiscovery(&DVMNodeSimple::popDownstreamVisitorId, port_id,
                 [&] { port.discoverDownstreamChildDVMNodes(getDownstreamVisitor(port_set, port_id)); });
}

void DVMNodeSimple::resetUpstreamPortId(pv::Bus& port, unsigned port_id, unsigned port_set)
{
    if (port.discoverUpstreamParentDVMNodes.empty())
        return;
    traceLine([&](std::ostream& os) { os << getInstanceName() << ": discovering up-stream ports"; });
    runDiscovery(&DVMNodeSimple::popUpstreamVisitorId, port_id,
                 [&] { port.discoverUpstreamParentDVMNodes(getUpstreamVisitor(port_set, port_id)); });
}

// Streams ---------------------------------------------------------------------------

void DVMNodeSimpleImpl::undired_base_stream_t::push_id(unsigned port_set, unsigned port_id)
{
    id_stack.emplace_back(port_set, port_id);
}

// Removes the innermost entry, whatever id is passed, and tells whether an outer walk remains. An
// empty stack gives false.
bool DVMNodeSimpleImpl::undired_base_stream_t::pop_id(unsigned)
{
    if (id_stack.empty())
        return false;
    id_stack.pop_back();
    return !id_stack.empty();
}

const std::string& DVMNodeSimpleImpl::undired_base_stream_t::getInstanceName() const
{
    return parent ? parent->getInstanceName() : unknown_parent_name;
}

void DVMNodeSimpleImpl::undired_base_stream_t::register_dvm_node(DVMNode* node, DVM::id_t id)
{
    // Outside a discovery there is no local port to file it under; a null node could
    // never be sent to.
    if (id_stack.empty() || !node)
        return;
    const std::pair<unsigned, unsigned> port = id_stack.back();
    // A node met again under the same id widens its record instead of adding one, so it hears a
    // message once. Found with port sets 0x1 and then 0x4, it ends with 0x5, while port_id stays
    // that of the first find. Another id of the same node makes a record of its own.
    for (record_t& record : records) {
        if (record.id == id && sameDVMNode(record.node, node)) {
            record.port_set |= port.first;
            return;
        }
    }
    records.push_back(record_t{node, port.first, id, port.second});
}

// The result is indexed by port id and only as long as the highest recorded id needs: records on
// ports 0 and 3 give true, false, false, true, and no records give an empty vector.
std::vector<bool> DVMNodeSimpleImpl::undired_base_stream_t::getPortIdsWithAttachedDVMNodes() const
{
    std::vector<bool> ports;
    for (const record_t& record : records) {
        if (record.port_id >= ports.size())
            ports.resize(size_t(record.port_id) + 1, false);
        ports[record.port_id] = true;
    }
    return ports;
}

void DVMNodeSimpleImpl::undired_base_stream_t::print(std::ostream& out) const
{
    for (const record_t& record : records) {
        out << std::setw(40) << std::right << nameOf(record.node) << " : 0x" << std::hex << record.port_set
            << std::dec << " : " << record.id << "\n";
    }
}

// Sends to the selected records in turn and merges their answers; an error from one neighbour does
// not stop the sends to the rest. `depth` counts the sends open on this stream and must go down
// again on each way out.
template <DVMNodeSimpleImpl::dir_t Direction>
template <typename Selected>
DVM::error_response_t DVMNodeSimpleImpl::base_stream_t<Direction>::sendToSelected(DVM::Message* message,
                                                                                  const DVMNode* except,
                                                                                  Selected&& selected) const
{
    static const char* const arrivesFrom = Direction == UPSTREAM ? "downstream" : "upstream";
    DVM::error_response_t answer = DVM::RESPONSE_OK;
    ++depth;
    try {
        // Indexed, with the size read again after every call: a handler may rediscover.
        for (size_t i = 0; i < records.size(); ++i) {
            // A copy, because a handler that rediscovers may grow `records` and move its elements,
            // which would leave a reference dangling.
            const record_t record = records[i];
            if (!selected(record) || sameDVMNode(record.node, except))
                continue;
            // Lives for one iteration, so neighbours served one after another do not add up; only
            // sends made from inside a handler nest deeper.
            const DVM::PropagationDepth nested;
            owner->traceLine([&](std::ostream& os) {
                os << record.node->getInstanceName() << ": Handling DVM message from " << arrivesFrom << " node "
                   << getInstanceName();
            });
            const DVM::error_response_t reply =
                Direction == UPSTREAM ? record.node->handleUpstreamDVMMessage(parent, record.id, message)
                                      : record.node->handleDownstreamDVMMessage(parent, record.id, message);
            answer = DVM::combine_error_responses(answer, reply);
        }
    } catch (DVM::potential_infiniteness_exception& loop) {
        // Each stream that the exception passes adds its node, which builds the list for the
        // report. While this stream has another send open further out, the exception continues to
        // it; otherwise the report is made here.
        loop.push_back(parent);
        if (--depth > 0)
            throw;
        loop.report();
        return answer;
    } catch (...) {
        // Other exceptions are not handled here, but the count must still be restored, or later
        // loops would never look outermost to this stream.
        --depth;
        throw;
    }
    --depth;
    return answer;
}

// Selects by mask, where one shared bit is enough: a record with port set 0x5 is chosen by set 0x4
// but not by 0x2.
template <DVMNodeSimpleImpl::dir_t Direction>
DVM::error_response_t DVMNodeSimpleImpl::base_stream_t<Direction>::do_send_dvm_message_to_all_in_set_except_for(
    DVM::Message* message, uint32_t set, const DVMNode* except) const
{
    return sendToSelected(message, except, [set](const record_t& record) { return (record.port_set & set) != 0; });
}

// Selects by the record's port_id instead of its mask. Ports past the end of `set` count as
// disabled, so an empty vector sends to nobody.
template <DVMNodeSimpleImpl::dir_t Direction>
DVM::error_response_t DVMNodeSimpleImpl::base_stream_t<Direction>::do_send_dvm_message_to_all_in_set_except_for(
    DVM::Message* message, const std::vector<bool>& set, const DVMNode* except) const
{
    return sendToSelected(message, except,
                          [&set](const record_t& record) { return record.port_id < set.size() && set[record.port_id]; });
}

// The member templates are defined in this source file, so other files can link only against the
// directions instantiated here.
template class DVMNodeSimpleImpl::base_stream_t<DVMNodeSimpleImpl::UPSTREAM>;
template class DVMNodeSimpleImpl::base_stream_t<DVMNodeSimpleImpl::DOWNSTREAM>;

// Tracing comes before filing, so a node that register_dvm_node then ignores, such as a null one,
// still shows up in the trace.
void DVMNodeSimpleImpl::upstream_t::registerDVMNode(DVMNode* node, DVM::id_t id)
{
    owner->traceLine([&](std::ostream& os) {
        os << getDVMNodeName() << ": discovered an upstream node " << nameOf(node)
           << " received via a DVM::UpstreamVisitor with " << id;
    });
    register_dvm_node(node, id);
}

void DVMNodeSimpleImpl::downstream_t::registerDVMNode(DVMNode* node, DVM::id_t id)
{
    owner->traceLine([&](std::ostream& os) {
        os << getDVMNodeName() << ": discovered a downstream node " << nameOf(node)
           << " received via a DVM::UpstreamVisitor with " << id;
    });
    register_dvm_node(node, id);
}

// DVMNodeSimpleImpl -----------------------------------------------------------------

DVMNodeSimpleImpl::DVMNodeSimpleImpl(const std::string& name) : DVMNodeSimple(name), upstream(this), downstream(this)
{
}

// The node owns its thunks, so a port binding made to one of them must not be called after the
// node is gone.
DVMNodeSimpleImpl::~DVMNodeSimpleImpl()
{
    for (DVM::details::Thunk* thunk : thunks)
        delete thunk;
}

// Hands out one thunk per id, so repeated calls return the same pointer. The caller must not
// delete it.
DVM::details::Thunk* DVMNodeSimpleImpl::makeThunk(DVM::id_t id)
{
    for (DVM::details::Thunk* thunk : thunks) {
        if (thunk->getId() == id)
            return thunk;
    }
    thunks.push_back(new DVM::details::Thunk(this, id));
    return thunks.back();
}

// Registers this node itself under `id`. The visitor stores the id and passes it back with each
// message it sends here, which shows the port the message came by.
void DVMNodeSimpleImpl::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor, DVM::id_t id)
{
    traceLine([&](std::ostream& os) {
        os << getInstanceName() << ": Registering with DVM::DownstreamVisitor with " << id << " from DVM node "
           << visitor->getDVMNodeName();
    });
    visitor->registerDVMNode(this, id);
}

void DVMNodeSimpleImpl::discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* visitor, DVM::id_t id)
{
    traceLine([&](std::ostream& os) {
        os << getInstanceName() << ": Registering with DVM::UpstreamVisitor with " << id << " from DVM node "
           << visitor->getDVMNodeName();
    });
    visitor->registerDVMNode(this, id);
}

void DVMNodeSimpleImpl::resetDVM()
{
    traceLine([&](std::ostream& os) { os << getInstanceName() << ": DVM node reset triggered"; });
}

void DVMNodeSimpleImpl::print(std::ostream& out, const std::string& prefix) const
{
    out << prefix << "DVMNode : " << getInstanceName() << "\n";
    out << prefix << "    Upstream-nodes:-\n";
    upstream.print(out);
    out << prefix << "    Downstream-nodes:-\n";
    downstream.print(out);
}

DVM::error_response_t DVMNodeSimpleImpl::handleUpstreamDVMMessage(DVMNode* from, DVM::id_t id,
                                                                  DVM::Message* message)
{
    traceLine([&](std::ostream& os) {
        os << getInstanceName() << ": Handling DVM message from downstream node " << nameOf(from);
    });
    // The local answer does not decide whether the message travels on; an error here is merged
    // with the neighbours' answers at the end.
    const DVM::error_response_t local = handleLocalDVMMessage(from, id, message);
    // Going up, it is not sent down again.
    const DVM::error_response_t up = upstream.do_send_dvm_message_to_all_in_set_except_for(message, enabled_set, nullptr);
    return DVM::combine_error_responses(local, up);
}

DVM::error_response_t DVMNodeSimpleImpl::handleDownstreamDVMMessage(DVMNode* from, DVM::id_t id,
                                                                    DVM::Message* message)
{
    traceLine([&](std::ostream& os) {
        os << getInstanceName() << ": Handling DVM message from upstream node " << nameOf(from);
    });
    const DVM::error_response_t local = handleLocalDVMMessage(from, id, message);
    // The node's other upstream neighbours hear of it too.
    const DVM::error_response_t up = upstream.do_send_dvm_message_to_all_in_set_except_for(message, enabled_set, from);
    // `from` is left out in both directions, so the sender does not get its own message back even
    // if it is also recorded as a downstream neighbour.
    const DVM::error_response_t down =
        downstream.do_send_dvm_message_to_all_in_set_except_for(message, enabled_set, from);
    return DVM::combine_error_responses(local, DVM::combine_error_responses(up, down));
}

std::vector<bool> DVMNodeSimpleImpl::getPortIdsWithAttachedDVMNodes(bool fromUpstream) const
{
    return fromUpstream ? upstream.getPortIdsWithAttachedDVMNodes() : downstream.getPortIdsWithAttachedDVMNodes();
}

void DVMNodeSimpleImpl::traceSending() const
{
    traceLine([&](std::ostream& os) { os << getInstanceName() << ": " << " Sending a DVM message"; });
}

// Starts a message at this node: neighbours in both directions get it, but the node's own
// handleLocalDVMMessage is not called. The downstream send happens even when the upstream one
// answers with an error.
DVM::error_response_t DVMNodeSimpleImpl::sendDVMMessageToAllInEnabledSet(DVM::Message* message, DVMNode* except)
{
    traceSending();
    const DVM::error_response_t up = upstream.do_send_dvm_message_to_all_in_set_except_for(message, enabled_set, except);
    const DVM::error_response_t down =
        downstream.do_send_dvm_message_to_all_in_set_except_for(message, enabled_set, except);
    return DVM::combine_error_responses(up, down);
}

DVM::error_response_t DVMNodeSimpleImpl::sendDVMMessageToAllUpstreamEnabledPorts(DVM::Message* message,
                                                                                 const std::vector<bool>& ports,
                                                                                 DVMNode* except)
{
    traceSending();
    // The selector refers to the set throughout the send, so a private copy keeps the selection
    // fixed even if a handler changes the caller's vector.
    const std::vector<bool> enabled = ports;
    return upstream.do_send_dvm_message_to_all_in_set_except_for(message, enabled, except);
}

DVM::error_response_t DVMNodeSimpleImpl::sendDVMMessageToAllDownstreamEnabledPorts(DVM::Message* message,
                                                                                   const std::vector<bool>& ports,
                                                                                   DVMNode* except)
{
    traceSending();
    const std::vector<bool> enabled = ports;
    return downstream.do_send_dvm_message_to_all_in_set_except_for(message, enabled, except);
}

namespace {

// Pushes first and checks afterwards, so a failed call leaves one entry just as a successful one
// does. With a limit of 4, for example, the fifth push throws with five entries stacked, and each
// runDiscovery on the way out removes its own.
template <typename Stream>
void pushWalk(Stream& stream, unsigned port_set, unsigned port_id)
{
    stream.push_id(port_set, port_id);
    // The entry stays for the caller's pop.
    if (stream.id_stack.size() > stream.id_stack_limit)
        throw DVM::potential_infiniteness_exception();
}

}  // namespace

// The visitor is the stream itself, so found nodes land directly in its records. Each call must be
// matched by one popDownstreamVisitorId, even when it throws.
DVM::DownstreamVisitor* DVMNodeSimpleImpl::getDownstreamVisitor(unsigned port_set, unsigned port_id)
{
    pushWalk(downstream, port_set, port_id);
    return &downstream;
}

DVM::UpstreamVisitor* DVMNodeSimpleImpl::getUpstreamVisitor(unsigned port_set, unsigned port_id)
{
    pushWalk(upstream, port_set, port_id);
    return &upstream;
}

bool DVMNodeSimpleImpl::popDownstreamVisitorId(unsigned port_id)
{
    return downstream.pop_id(port_id);
}

bool DVMNodeSimpleImpl::popUpstreamVisitorId(unsigned port_id)
{
    return upstream.pop_id(port_id);
}

void DVMNodeSimpleImpl::register_trace_sources(fab::ComponentTrace* componentTrace)
{
    if (componentTrace) {
        // The source gets its name and field before it is registered. Without a component trace
        // both steps are skipped, but the activation flag is still attached.
        trace.init();
        componentTrace->RegisterTraceSource(&trace);
    }
    trace.AddActivationFlag(&trace_active);
}
