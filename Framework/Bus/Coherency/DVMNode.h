#pragma once

// The graph over which DVM messages travel. Every bus-port object and every bus mapper
// is a node; a node learns its upstream neighbours (towards the masters) and downstream
// neighbours (towards the slaves) by discovery walks over the bus ports, in which each
// node reached registers itself with the walk's visitor. Messages then go from node to
// node by direct calls, and the answers of all nodes reached are folded into one.
//
// Loops: discovery walks nested through one stream are bounded, and so are the sends
// nested on the calling thread, whatever nodes they pass, so that a cycle of any length
// gives up while the stack is still shallow. A loop is reported on standard error
// ("Potential infinite loop involving nodes:-") by the outermost send of the first
// stream that is left, and that send answers what it had gathered.

#include <cstdint>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Framework/Bus/Coherency/DVM.h"
#include "Framework/Components/Trace/FABTraceSource.h"

namespace fab {
class ComponentTrace;
}

namespace pv {
class Bus;
}

class DVMNode
{
public:
    virtual DVM::details::Thunk* makeThunk(DVM::id_t id) = 0;
    // `id` names this node's own port through which the visitor arrived.
    virtual void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor, DVM::id_t id) = 0;
    virtual void discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* visitor, DVM::id_t id) = 0;
    virtual const std::string& getInstanceName() const = 0;
    virtual void resetDVM() = 0;
    virtual void print(std::ostream& out, const std::string& prefix) const = 0;
    // A message travelling upstream arrives from the downstream node `from` at port `id`.
    virtual DVM::error_response_t handleUpstreamDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message) = 0;
    // A message travelling downstream arrives from the upstream node `from`.
    virtual DVM::error_response_t handleDownstreamDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message) = 0;
    // The identity under which nodes are compared; every comparison of nodes uses it.
    virtual const DVMNode* comparableNode() const { return this; }
    virtual ~DVMNode();

    DVM::details::Thunk* makeThunk(unsigned int id) { return makeThunk(DVM::id_t(id)); }

    // For binding into a port's discovery behaviour under a fixed id.
    template <unsigned ID>
    void discoverDownstreamChildDVMNodesWithID(DVM::DownstreamVisitor* visitor)
    {
        discoverDownstreamChildDVMNodes(visitor, DVM::id_t(ID));
    }
};

// Whether two node pointers stand for the same node; null equals nothing.
bool sameDVMNode(const DVMNode* a, const DVMNode* b);

namespace DVM {

class UpstreamVisitor
{
public:
    virtual ~UpstreamVisitor();
    virtual void registerDVMNode(DVMNode* node, id_t id) = 0;
    // The name of the node that runs the walk.
    virtual const std::string& getDVMNodeName() const = 0;
};

class DownstreamVisitor
{
public:
    virtual ~DownstreamVisitor();
    virtual void registerDVMNode(DVMNode* node, id_t id) = 0;
    virtual const std::string& getDVMNodeName() const = 0;
};

// Thrown (with an empty list) where a loop is suspected; every node the exception
// passes on its way out adds itself.
class potential_infiniteness_exception : public std::exception
{
public:
    void push_back(const DVMNode* node) { nodes.push_back(node); }
    const std::vector<const DVMNode*>& getNodes() const { return nodes; }
    // "Potential infinite loop involving nodes:-" and one line per node, on standard error
    // as one message. Out of line: the frames of a walk, one a node, stay small.
    __attribute__((noinline)) void report() const;
    const char* what() const noexcept override { return "Potential infinite loop involving DVM nodes"; }

private:
    std::vector<const DVMNode*> nodes;
};

// Counts the DVM sends nested on the calling thread, whatever node or stream they go
// through; a cycle of any length ends once `limit` sends are nested.
class PropagationDepth
{
public:
    static constexpr int limit = 64;

    // Throws potential_infiniteness_exception (counting nothing) when `limit` sends
    // are nested already.
    PropagationDepth();
    ~PropagationDepth();
    PropagationDepth(const PropagationDepth&) = delete;
    PropagationDepth& operator=(const PropagationDepth&) = delete;

    static int current();
};

}  // namespace DVM

class DVMNodeSimple : public DVMNode
{
public:
    // "DVM_Message": one text field, "DVM_MESSAGE", of at most 1023 characters.
    class trace_target_dvm_t : public trace_source_t<void(trace_fixed_length_string<1024u>)>
    {
    public:
        ~trace_target_dvm_t() override;
        void init() override;
    };

    explicit DVMNodeSimple(const std::string& name);

    const std::string& getInstanceName() const override { return instance_name; }

    virtual void setInstanceName(const std::string& name) { instance_name = name; }
    // The node's own reaction to a message; answers ok.
    virtual DVM::error_response_t handleLocalDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message);
    // Element p is true when a neighbour was found through local port p.
    virtual std::vector<bool> getPortIdsWithAttachedDVMNodes(bool upstream) const = 0;
    // Starts or relays a message to the neighbours of both directions in enabled_set.
    virtual DVM::error_response_t sendDVMMessageToAllInEnabledSet(DVM::Message* message, DVMNode* except) = 0;
    // Begin a discovery walk through local port port_id (bit port_set); throw
    // potential_infiniteness_exception when walks nest too deeply (the entry stays for
    // the caller's pop).
    virtual DVM::DownstreamVisitor* getDownstreamVisitor(unsigned port_set, unsigned port_id) = 0;
    virtual DVM::UpstreamVisitor* getUpstreamVisitor(unsigned port_set, unsigned port_id) = 0;
    // End the innermost walk; true while an outer walk goes on.
    virtual bool popDownstreamVisitorId(unsigned port_id) = 0;
    virtual bool popUpstreamVisitorId(unsigned port_id) = 0;

    // Discovery walks from a device's bus port (a master's downwards, a slave's
    // upwards) through local port port_id; nothing when the port's discovery behaviour
    // is connected to nothing. A loop found by the walk is reported on standard error
    // by the outermost walk of this node and ends the walk.
    void resetDownstreamPortId(pv::Bus& port, unsigned port_id, unsigned port_set);
    void resetUpstreamPortId(pv::Bus& port, unsigned port_id, unsigned port_set);

    // Emits one line on the trace source, built by `build(stream)` only while traced.
    template <typename Build>
    void traceLine(Build&& build) const
    {
        if (!trace_active)
            return;
        std::ostringstream text;
        build(text);
        fireTraceText(text.str());
    }

    uint32_t enabled_set = 0xFFFFFFFF;
    trace_target_dvm_t trace;
    bool trace_active = false;
    std::string instance_name;

private:
    void fireTraceText(const std::string& text) const;
    template <typename Walk>
    void runDiscovery(bool (DVMNodeSimple::*pop)(unsigned), unsigned port_id, Walk&& walk);
};

class DVMNodeSimpleImpl : public DVMNodeSimple
{
public:
    enum dir_t
    {
        UPSTREAM = 0,
        DOWNSTREAM = 1
    };

    struct record_t
    {
        DVMNode* node;     // not owned
        uint32_t port_set; // the port sets of every discovery that found it, OR-ed
        DVM::id_t id;      // the neighbour's own port id; messages to it carry it
        uint32_t port_id;  // the local port through which it was first found
    };

    // The neighbours of one direction and the discoveries in progress through it.
    class undired_base_stream_t
    {
    public:
        explicit undired_base_stream_t(DVMNodeSimpleImpl* owner) : parent(owner), owner(owner) {}

        void push_id(unsigned port_set, unsigned port_id);
        bool pop_id(unsigned port_id);
        bool is_id_stack_empty() const { return id_stack.empty(); }
        void set_parent(DVMNode* node) { parent = node; }
        const std::string& getInstanceName() const;
        void register_dvm_node(DVMNode* node, DVM::id_t id);
        std::vector<bool> getPortIdsWithAttachedDVMNodes() const;
        // One line per record.
        void print(std::ostream& out) const;

        std::vector<record_t> records;
        std::vector<std::pair<unsigned, unsigned>> id_stack; // (port_set, port_id), innermost last
        unsigned id_stack_limit = 10;
        std::string unknown_parent_name = "<unknown-parent-node>";
        DVMNode* parent;
        // Sends through this stream now in progress; the outermost one reports a loop.
        mutable int depth = 0;
        DVMNodeSimpleImpl* owner;
    };

    template <dir_t Direction>
    class base_stream_t : public undired_base_stream_t
    {
    public:
        using undired_base_stream_t::undired_base_stream_t;

        // Hands the message to every selected neighbour, except `except`, and folds
        // their answers. `set` is a port-set mask or a vector of booleans by port id.
        DVM::error_response_t do_send_dvm_message_to_all_in_set_except_for(DVM::Message* message, uint32_t set,
                                                                           const DVMNode* except) const;
        DVM::error_response_t do_send_dvm_message_to_all_in_set_except_for(DVM::Message* message,
                                                                           const std::vector<bool>& set,
                                                                           const DVMNode* except) const;

    private:
        template <typename Selected>
        DVM::error_response_t sendToSelected(DVM::Message* message, const DVMNode* except, Selected&& selected) const;
    };

    class upstream_t : public DVM::UpstreamVisitor, public base_stream_t<UPSTREAM>
    {
    public:
        using base_stream_t<UPSTREAM>::base_stream_t;
        void registerDVMNode(DVMNode* node, DVM::id_t id) override;
        const std::string& getDVMNodeName() const override { return getInstanceName(); }
    };

    class downstream_t : public DVM::DownstreamVisitor, public base_stream_t<DOWNSTREAM>
    {
    public:
        using base_stream_t<DOWNSTREAM>::base_stream_t;
        void registerDVMNode(DVMNode* node, DVM::id_t id) override;
        const std::string& getDVMNodeName() const override { return getInstanceName(); }
    };

    explicit DVMNodeSimpleImpl(const std::string& name);
    ~DVMNodeSimpleImpl() override;
    DVMNodeSimpleImpl(const DVMNodeSimpleImpl&) = delete;
    DVMNodeSimpleImpl& operator=(const DVMNodeSimpleImpl&) = delete;

    using DVMNode::makeThunk;
    DVM::details::Thunk* makeThunk(DVM::id_t id) override;
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor, DVM::id_t id) override;
    void discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* visitor, DVM::id_t id) override;
    void resetDVM() override;
    void print(std::ostream& out, const std::string& prefix) const override;
    DVM::error_response_t handleUpstreamDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message) override;
    DVM::error_response_t handleDownstreamDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message) override;

    std::vector<bool> getPortIdsWithAttachedDVMNodes(bool upstream) const override;
    DVM::error_response_t sendDVMMessageToAllInEnabledSet(DVM::Message* message, DVMNode* except) override;
    DVM::DownstreamVisitor* getDownstreamVisitor(unsigned port_set, unsigned port_id) override;
    DVM::UpstreamVisitor* getUpstreamVisitor(unsigned port_set, unsigned port_id) override;
    bool popDownstreamVisitorId(unsigned port_id) override;
    bool popUpstreamVisitorId(unsigned port_id) override;

    // One direction, to the neighbours found through the ports that `ports` enables
    // (copied first, so a handler may change the caller's vector).
    virtual DVM::error_response_t sendDVMMessageToAllUpstreamEnabledPorts(DVM::Message* message,
                                                                          const std::vector<bool>& ports,
                                                                          DVMNode* except);
    virtual DVM::error_response_t sendDVMMessageToAllDownstreamEnabledPorts(DVM::Message* message,
                                                                            const std::vector<bool>& ports,
                                                                            DVMNode* except);

    // Names and describes the trace source and registers it with `trace` when given;
    // always makes trace_active follow the source's activity.
    void register_trace_sources(fab::ComponentTrace* trace);

    upstream_t upstream;
    downstream_t downstream;
    std::vector<DVM::details::Thunk*> thunks; // owned

private:
    void traceSending() const;
};
