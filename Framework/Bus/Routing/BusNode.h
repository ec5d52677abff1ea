#pragma once

// Bus topology discovery: once per process, every bus component's node learns who is
// connected to whom. A component asks its node to discover downstream through one of its
// bus ports, which sends a probe access down the port; the first node that receives the
// probe claims it (discoveryFilter), discovers its own outputs in turn and declares its
// name. Nodes, links and request handlers live in one process-wide map shared by every
// library of the process.
//
// The same map carries error and warning reports and requests to end the simulation to
// its handlers, the first of which to accept one deals with it.

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace pv {

class Bus;
class BusNode;

// One discovered connection, from the node that sent a probe to the node that claimed it.
struct BusLink
{
    BusNode* upstream = nullptr;
    BusNode* downstream = nullptr;  // null when the port had nothing connected
    bool snoopable = false;         // snoops can travel back up this link
    uint64_t base = 0;              // the window the link carries, as the upstream end reports it
    uint64_t end = ~uint64_t(0);
    uint64_t remapBase = 0;         // where the window lands downstream
};

class BusNode
{
public:
    enum Type : uint32_t
    {
        TYPE_NODE = 0,
        TYPE_MASTER = 1,
        TYPE_CORE = 2,
        TYPE_DECODER = 3,
        TYPE_MAPPER = 4,
        TYPE_SLAVE = 5,
        TYPE_CACHE = 6,
        TYPE_BRIDGE = 7
    };

    enum Request : uint32_t
    {
        REQUEST_DISCOVER = 0,
        REQUEST_DISCOVERY_COMPLETE = 1,
        REQUEST_MAP_READY = 2,
        REQUEST_EXIT_SIMULATION = 3,
        REQUEST_ERROR = 4,
        REQUEST_WARNING = 5,
        REQUEST_RUN_DISCOVERY = 6,
        REQUEST_RUN_DISCOVERY_ONCE = 7
    };

    // Receives the map's requests from the time it is constructed until it is destroyed.
    class Handler
    {
    public:
        Handler();
        virtual ~Handler();
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;
        // true: the handler dealt with the request.
        virtual bool handleBusNodeRequest(Request request, const char* text) = 0;
    };

    BusNode();
    virtual ~BusNode();
    BusNode(const BusNode&) = delete;
    BusNode& operator=(const BusNode&) = delete;

    virtual Type getType() const { return TYPE_NODE; }
    // 1 a core whose name says it is a microcontroller core, 0 another core, 2 no core.
    virtual uint32_t getCoreKind() const { return 2; }
    virtual bool isBusMaster() const { return false; }
    virtual void getBriefInfo(std::ostream&) const {}

    // Names the node once, after its discoveries have ended; with cutAtLastDot the name
    // ends before its last '.', naming the component that contains the caller.
    void declare(const char* name, bool cutAtLastDot);
    bool isDeclared() const { return !name_.empty(); }
    // The name after its last '.'.
    const char* getName() const;
    const char* getFullName() const { return name_.c_str(); }

    size_t getNumberOfUpstreamLinks() const { return upstream_.size(); }
    const BusLink* getUpstreamLink(size_t i) const { return upstream_[i]; }
    BusNode* getUpstreamNode(size_t i) const { return upstream_[i]->upstream; }
    size_t getNumberOfDownstreamLinks() const { return downstream_.size(); }
    const BusLink* getDownstreamLink(size_t i) const { return downstream_[i]; }
    BusLink* getNonConstDownstreamLink(size_t i) { return downstream_[i]; }
    BusNode* getDownstreamNode(size_t i) const { return downstream_[i]->downstream; }

    // Discovers what is connected below one of the component's bus ports; nearName names
    // the component in a loop warning (may be null). The link this discovery made, or
    // null when it made none.
    template <typename Port>
    BusLink* discoverDownstream(Port& port, const char* nearName);
    // The two halves of a discovery, for ports of other kinds.
    bool startDiscovery(bool expectClaim, bool snoopable, const char* nearName);
    BusLink* endDiscovery();
    // Called at the top of every read-access entry of a component that takes part: true
    // when the access is a probe, which must not be treated as a data access.
    bool discoveryFilter();

    static size_t getNumberOfNodes();
    static BusNode* getNode(size_t i);
    // A null text stands for the empty one.
    static void sendRequest(Request request, const char* text);
    // Requests of the kind are dropped from now on.
    static void blockRequests(Request request);

private:
    friend class BusMapSingleton;

    std::vector<BusLink*> downstream_;
    std::vector<BusLink*> upstream_;
    uint32_t discoveryDepth_ = 0;  // discoveries started through this node and not ended
    bool loopReported_ = false;
    std::string name_;
};

template <>
BusLink* BusNode::discoverDownstream<Bus>(Bus& port, const char* nearName);

class MasterBusNode : public BusNode
{
public:
    Type getType() const override { return TYPE_MASTER; }
    bool isBusMaster() const override { return true; }
};

class CoreBusNode : public BusNode
{
public:
    Type getType() const override { return TYPE_CORE; }
    bool isBusMaster() const override { return true; }
    uint32_t getCoreKind() const override;
    // "master_id = " and the id in hexadecimal (the stream stays in hexadecimal).
    void getBriefInfo(std::ostream& os) const override;

    uint32_t masterId = 0;
};

class DecoderBusNode : public BusNode
{
public:
    Type getType() const override { return TYPE_DECODER; }
    void getBriefInfo(std::ostream& os) const override;

    uint32_t portCount = 0;
};

class MapperBusNode : public BusNode
{
public:
    Type getType() const override { return TYPE_MAPPER; }
};

class SlaveBusNode : public BusNode
{
public:
    Type getType() const override { return TYPE_SLAVE; }
    // The size and the windows of the links into the slave.
    void getBriefInfo(std::ostream& os) const override;

    uint64_t size = 0;
};

class CacheBusNode : public BusNode
{
public:
    Type getType() const override { return TYPE_CACHE; }
    bool isBusMaster() const override { return true; }
    void getBriefInfo(std::ostream& os) const override;

    bool enabled = false;
    uint32_t sets = 0;  // S
    uint32_t ways = 0;  // W
    uint32_t lineBytes = 0;  // B
};

class BridgeBusNode : public BusNode
{
public:
    Type getType() const override { return TYPE_BRIDGE; }
    void getBriefInfo(std::ostream& os) const override;

    std::string firstName;
    std::string secondName;
};

// The process-wide map of nodes, links and handlers.
class BusMapSingleton
{
public:
    // Looked up in the process's singleton registry, made when absent.
    static BusMapSingleton& get();

    void sendRequest(BusNode::Request request, const char* text);
    void postProcessMap();
    // Leaves listed only the nodes that reach a node downstream and the nodes they reach.
    void cullUnconnectedNodes();
    // The first node of the type keeps the links of every node of the same full name,
    // which leave the list.
    void cullDuplicatedNodes(BusNode::Type type);

    std::vector<BusNode*> nodes;
    std::vector<BusLink*> links;         // every link ever made; never shortened
    std::vector<BusNode*> createdNodes;  // anonymous nodes for probes nobody claimed
    std::vector<BusLink*> discoveryStack;
    bool awaitingClaim = false;
    std::vector<BusNode::Handler*> handlers;
    bool discoveryDone = false;
    std::set<BusNode::Request> blockedRequests;

private:
    friend class BusNode;

    void attach(BusLink* link);
    void detachLink(BusLink* link);
    void detach(BusNode* node);
    void warn(const std::string& text);
};

}  // namespace pv
