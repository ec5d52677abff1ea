#include "Framework/Bus/Routing/BusNode.h"

#include <algorithm>
#include <cstdio>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/PlHexOutput.h"
#include "Framework/Base/Process/Singleton.h"
#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Transactions/PVBus.h"

namespace pv {

namespace {

const char* const MAP_KEY = "N2pv15BusMapSingletonE";

BusMapSingleton* cachedMap = nullptr;

// This library's reference on the map, taken at load and dropped at unload. The map
// itself is never freed: nodes of other libraries may outlive the reference.
struct MapReference
{
    MapReference() { BusMapSingleton::get(); }
    ~MapReference() { fab::details::SingletonRegistry::deref(MAP_KEY); }
};
const MapReference mapReference;

template <typename T>
void eraseAll(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

bool holdsLinkTo(const std::vector<BusLink*>& list, BusNode* BusLink::*end, const BusNode* node)
{
    return std::any_of(list.begin(), list.end(), [&](const BusLink* link) { return link->*end == node; });
}

const char* afterLastDot(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return name.c_str() + (dot == std::string::npos ? 0 : dot + 1);
}

using Hex = pl::details::Ox_t<uint64_t, true>;

}  // namespace

BusMapSingleton& BusMapSingleton::get()
{
    if (!cachedMap)
        cachedMap = fab::details::findOrConstruct<BusMapSingleton>(MAP_KEY);
    return *cachedMap;
}

// ---- handlers

BusNode::Handler::Handler()
{
    BusMapSingleton::get().handlers.push_back(this);
}

BusNode::Handler::~Handler()
{
    eraseAll(BusMapSingleton::get().handlers, this);
}

// ---- nodes

BusNode::BusNode()
{
    BusMapSingleton::get().nodes.push_back(this);
}

BusNode::~BusNode()
{
    BusMapSingleton& map = BusMapSingleton::get();
    map.detach(this);
    eraseAll(map.nodes, this);
}

void BusNode::declare(const char* name, bool cutAtLastDot)
{
    if (isDeclared() || discoveryDepth_ > 0 || !name)
        return;
    name_ = name;
    if (cutAtLastDot) {
        const size_t dot = name_.rfind('.');
        if (dot != std::string::npos)
            name_.erase(dot);
    }
}

const char* BusNode::getName() const
{
    return afterLastDot(name_);
}

template <>
BusLink* BusNode::discoverDownstream<Bus>(Bus& port, const char* nearName)
{
    const bool expectClaim = !port.doReadAccess.empty();
    const bool snoopable = !port.aceSnoopRequest.empty();
    if (startDiscovery(expectClaim, snoopable, nearName)) {
        Channel<AccessRead>* channel = Channel<AccessRead>::create(nullptr, TransactionAttributes());
        Payload probe;
        DownstreamRequest<AccessRead> request(0, &probe, channel);
        port.doAccess(&request);
        channel->dereference();
        channel->dereference();
    }
    return endDiscovery();
}

bool BusNode::startDiscovery(bool expectClaim, bool snoopable, const char* nearName)
{
    if (isDeclared())
        return false;
    BusMapSingleton& map = BusMapSingleton::get();
    if (++discoveryDepth_ == 1) {
        BusLink* link = new BusLink;
        link->upstream = this;
        link->snoopable = snoopable;
        map.links.push_back(link);
        map.discoveryStack.push_back(link);
        map.awaitingClaim = expectClaim;
        return expectClaim;
    }
    if (loopReported_)
        return false;
    loopReported_ = true;
    std::string text = "Bus loop detected";
    if (nearName)
        text += std::string(" near component '") + nearName + "'";
    map.warn(text + "\n");
    return false;
}

BusLink* BusNode::endDiscovery()
{
    if (isDeclared())
        return nullptr;
    if (discoveryDepth_ == 0 || --discoveryDepth_ > 0)
        return nullptr;
    BusMapSingleton& map = BusMapSingleton::get();
    if (map.discoveryStack.empty())
        return nullptr;
    BusLink* link = map.discoveryStack.back();
    map.discoveryStack.pop_back();
    if (map.awaitingClaim) {
        BusNode* anonymous = new BusNode;
        map.createdNodes.push_back(anonymous);
        link->downstream = anonymous;
    }
    map.awaitingClaim = false;
    map.attach(link);
    return link;
}

bool BusNode::discoveryFilter()
{
    BusMapSingleton& map = BusMapSingleton::get();
    if (map.discoveryStack.empty())
        return false;
    BusLink* link = map.discoveryStack.back();
    if (map.awaitingClaim) {
        link->downstream = this;
        map.awaitingClaim = false;
        return true;
    }
    std::string text = "BusDiscovery: Illegal bus fan out detected";
    if (link->upstream && link->upstream->isDeclared())
        text += std::string(" master=") + link->upstream->getName();
    if (link->downstream && link->downstream->isDeclared())
        text += std::string(" slave=") + link->downstream->getName();
    if (isDeclared())
        text += std::string(" node=") + getName();
    map.warn(text + "\n");
    return true;
}

size_t BusNode::getNumberOfNodes()
{
    return BusMapSingleton::get().nodes.size();
}

BusNode* BusNode::getNode(size_t i)
{
    return BusMapSingleton::get().nodes[i];
}

void BusNode::sendRequest(Request request, const char* text)
{
    BusMapSingleton::get().sendRequest(request, text);
}

void BusNode::blockRequests(Request request)
{
    BusMapSingleton::get().blockedRequests.insert(request);
}

// ---- kinds

uint32_t CoreBusNode::getCoreKind() const
{
    return std::string(getName()).find("Pellix-M") != std::string::npos ? 1 : 0;
}

void CoreBusNode::getBriefInfo(std::ostream& os) const
{
    os << "master_id = " << std::hex << masterId;
}

void DecoderBusNode::getBriefInfo(std::ostream& os) const
{
    const std::ios_base::fmtflags flags = os.flags();
    os << "ports = " << std::dec << portCount;
    os.flags(flags);
}

void SlaveBusNode::getBriefInfo(std::ostream& os) const
{
    os << "size = " << Hex(size);
    const size_t count = getNumberOfUpstreamLinks();
    for (size_t i = 0; i < count; ++i) {
        const BusLink& link = *getUpstreamLink(i);
        if (count == 1)
            os << "\nRange = [";
        else
            os << "\nLink-" << i << ": Range = [";
        os << Hex(link.base) << ", " << Hex(link.end) << "]";
    }
}

void CacheBusNode::getBriefInfo(std::ostream& os) const
{
    const std::ios_base::fmtflags flags = os.flags();
    os << std::dec << "SxWxB = " << sets << "x" << ways << "x" << lineBytes << " " << " (" << (enabled ? "ON" : "OFF")
       << ")";
    os.flags(flags);
}

void BridgeBusNode::getBriefInfo(std::ostream& os) const
{
    os << firstName << " -> " << secondName;
}

// ---- the map

void BusMapSingleton::warn(const std::string& text)
{
    sendRequest(BusNode::REQUEST_WARNING, text.c_str());
}

void BusMapSingleton::sendRequest(BusNode::Request request, const char* text)
{
    if (!text)
        text = "";
    if (blockedRequests.count(request)) {
        if (request == BusNode::REQUEST_EXIT_SIMULATION)
            sendRequest(BusNode::REQUEST_WARNING, "Simulation exit has been requested, but has been denied\n");
        return;
    }
    const bool firstTaker = request == BusNode::REQUEST_EXIT_SIMULATION || request == BusNode::REQUEST_ERROR ||
                            request == BusNode::REQUEST_WARNING;
    if (firstTaker) {
        for (size_t i = 0; i < handlers.size(); ++i) {
            if (handlers[i]->handleBusNodeRequest(request, text))
                return;
        }
        if (request == BusNode::REQUEST_ERROR)
            fab::printMessage(STDERR_FILENO, "ERROR: %s", text);
        else if (request == BusNode::REQUEST_WARNING)
            fab::printMessage(STDERR_FILENO, "WARNING: %s", text);
        return;
    }
    for (size_t i = 0; i < handlers.size(); ++i)
        handlers[i]->handleBusNodeRequest(request, text);
    switch (request) {
    case BusNode::REQUEST_DISCOVERY_COMPLETE: postProcessMap(); break;
    case BusNode::REQUEST_RUN_DISCOVERY:
        sendRequest(BusNode::REQUEST_DISCOVER, nullptr);
        sendRequest(BusNode::REQUEST_DISCOVERY_COMPLETE, nullptr);
        sendRequest(BusNode::REQUEST_MAP_READY, nullptr);
        break;
    case BusNode::REQUEST_RUN_DISCOVERY_ONCE:
        if (!discoveryDone) {
            discoveryDone = true;
            sendRequest(BusNode::REQUEST_RUN_DISCOVERY, nullptr);
        }
        break;
    default: break;
    }
}

void BusMapSingleton::attach(BusLink* link)
{
    BusNode* up = link->upstream;
    BusNode* down = link->downstream;
    if (up && down != up && !holdsLinkTo(up->downstream_, &BusLink::downstream, down))
        up->downstream_.push_back(link);
    if (down && up != down && !holdsLinkTo(down->upstream_, &BusLink::upstream, up))
        down->upstream_.push_back(link);
}

void BusMapSingleton::detachLink(BusLink* link)
{
    if (link->upstream)
        eraseAll(link->upstream->downstream_, link);
    if (link->downstream)
        eraseAll(link->downstream->upstream_, link);
}

void BusMapSingleton::detach(BusNode* node)
{
    for (BusLink* link : links) {
        if (link->downstream == node) {
            eraseAll(node->upstream_, link);
            link->downstream = nullptr;
            if (link->upstream)
                eraseAll(link->upstream->downstream_, link);
        }
        if (link->upstream == node) {
            eraseAll(node->downstream_, link);
            link->upstream = nullptr;
            if (link->downstream)
                eraseAll(link->downstream->upstream_, link);
        }
    }
}

void BusMapSingleton::postProcessMap()
{
    cullUnconnectedNodes();
    cullDuplicatedNodes(BusNode::TYPE_CACHE);
    cullDuplicatedNodes(BusNode::TYPE_BRIDGE);
}

void BusMapSingleton::cullUnconnectedNodes()
{
    std::set<const BusNode*> connected;
    for (const BusNode* node : nodes) {
        for (const BusLink* link : node->downstream_) {
            if (link->downstream) {
                connected.insert(node);
                connected.insert(link->downstream);
            }
        }
    }
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](const BusNode* n) { return !connected.count(n); }),
                nodes.end());
}

void BusMapSingleton::cullDuplicatedNodes(BusNode::Type type)
{
    std::set<const BusNode*> marked;
    for (BusNode* keeper : nodes) {
        if (keeper->getType() != type || marked.count(keeper))
            continue;
        for (BusNode* twin : nodes) {
            if (twin == keeper || twin->name_ != keeper->name_)
                continue;
            marked.insert(twin);
            for (BusLink* link : links) {
                if (link->upstream != twin && link->downstream != twin)
                    continue;
                detachLink(link);
                if (link->upstream == twin)
                    link->upstream = keeper;
                if (link->downstream == twin)
                    link->downstream = keeper;
                attach(link);
            }
        }
    }
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](const BusNode* n) { return marked.count(n) != 0; }),
                nodes.end());
}

}  // namespace pv
