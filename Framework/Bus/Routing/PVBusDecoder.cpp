#include "Framework/Bus/Routing/PVBusDecoder.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Scheduling/PortBinding.h"

namespace pv {

namespace {

using Range = fab::range_t<uint64_t>;

constexpr uint64_t TOP = ~uint64_t(0);
// Beyond this many repetitions of a window a partial change is announced as a change of
// every repetition: more than asked for, but never wrong, and never a long walk.
constexpr uint64_t MAX_IMAGES = 4096;

// [base, base + size), clipped at the top of the address space.
Range fromBaseAndSize(uint64_t base, uint64_t size)
{
    if (size == 0)
        return Range();
    return Range(base, size - 1 > TOP - base ? TOP : base + size - 1);
}

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// `whole` without the shadowed ranges, in ascending order.
std::vector<Range> unshadowedStretches(const Range& whole, std::vector<Range> shadows)
{
    std::sort(shadows.begin(), shadows.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
    std::vector<Range> stretches;
    uint64_t next = whole.low;
    for (const Range& shadow : shadows) {
        if (shadow.empty() || shadow.high < next)
            continue;
        if (shadow.low > whole.high)
            break;
        if (shadow.low > next)
            stretches.push_back(Range(next, shadow.low - 1));
        if (shadow.high >= whole.high)
            return stretches;
        next = shadow.high + 1;
    }
    stretches.push_back(Range(next, whole.high));
    return stretches;
}

// The images of the target-window offsets [offLo, offHi] in every repetition of the
// window over `span`.
std::vector<Range> imagesOf(const Range& span, uint64_t window, uint64_t offLo, uint64_t offHi)
{
    std::vector<Range> images;
    for (uint64_t start = span.low;; start += window) {
        if (offLo > TOP - start)
            break;
        const Range image(start + offLo, offHi > TOP - start ? TOP : start + offHi);
        const Range part = image.intersect(span);
        if (part.empty())
            break;
        images.push_back(part);
        if (window > span.high - start)
            break;
    }
    return images;
}

const char* const NOT_ROUTED_BY_ADDRESS[] = {
    ": received a request that is marked as not being routed based on the address\n",
    "field of the transaction.  However, this component routes based on address.\n",
    "Typically this indicates a topological error where the bus has been connect to somewhere\n",
    "it shouldn't have.",
};

}  // namespace

template <typename A>
Tx_Result AbortingDownStreamRequestEndpoint<A>::send(DownstreamRequest<A>* request)
{
    failAllBeats(*request->payload, Tx_Result::ABORT);
    return Tx_Result::ABORT;
}

template class AbortingDownStreamRequestEndpoint<AccessRead>;
template class AbortingDownStreamRequestEndpoint<AccessWrite>;

// ---- Routes ----

BusDecoder::BusMapping::BusMapping(BusDecoder& decoder, const std::string& name, uint64_t base, uint64_t end,
                                   uint64_t remapBase, uint64_t window)
    : decoder(decoder), upstream(decoder.pvbus_s_), base(base), end(end), remapBase(remapBase), window(window)
{
    setName(name);
    setParent(&decoder);
    busMapChanged.addBinding(fab::memberBinding(this, &BusMapping::busMapChangedBelow));
    // A target's upstream discovery and snoops pass the decoder unchanged.
    upstream.discoverUpstreamParentDVMNodes.connectTo(&discoverUpstreamParentDVMNodes);
    upstream.aceSnoopRequest.connectTo(&aceSnoopRequest);
    upstream.debugACESnoopRequest.connectTo(&debugACESnoopRequest);
}

uint64_t BusDecoder::BusMapping::imageOf(uint64_t page) const
{
    const uint64_t offset = page - base;
    return remapBase + (window ? offset % window : offset);
}

void BusDecoder::BusMapping::busMapChangedBelow(unsigned long address, unsigned long size)
{
    decoder.translateBusMapChange(*this, address, size);
}

// ---- Construction and the address map ----

BusDecoder::BusDecoder(const std::string& name) : fab::Component(name, nullptr)
{
    publishPeerPort("pvbus_m_range", control_);
    publishPeerPort("pvbus_s", pvbus_s_);
    adapter_.init(pvbus_s_, getName(), this);
    control_.mapRange.addBinding(fab::memberBinding(this, &BusDecoder::mapRange));
    control_.unmapRange.addBinding(fab::memberBinding(this, &BusDecoder::unmapRange));
    control_.mapDefault.addBinding(fab::memberBinding(this, &BusDecoder::mapDefault));
    pvbus_s_.doReadAccess.addBinding(fab::memberBinding(this, &BusDecoder::doReadAccess));
    pvbus_s_.doWriteAccess.addBinding(fab::memberBinding(this, &BusDecoder::doWriteAccess));
    pvbus_s_.discoverDownstreamChildDVMNodes.addBinding(
        fab::memberBinding(this, &BusDecoder::discoverDownstreamChildDVMNodes));
}

BusDecoder::~BusDecoder()
{
    while (!routes_.empty()) {
        delete routes_.back();
        routes_.pop_back();
    }
    delete defaultRoute_;
}

fab::Port* BusDecoder::mapRange(uint64_t lo, uint64_t hi, uint64_t rlo, uint64_t rhi)
{
    // The top address itself is never routed by a range; a top of 0 is a top not given.
    const uint64_t last = std::min(hi, TOP - 1);
    const uint64_t end = hi == 0 ? 0 : last + 1;
    const uint64_t window = rhi == 0 ? end - lo : std::min(rhi, TOP - 1) + 1 - rlo;
    // A route without a target range given is marked as one.
    std::string name = "pvbus_m_range[" + hex(lo) + ".." + hex(last) + "]";
    if (rlo == 0 && rhi == 0)
        name += "=>[0..0]";
    BusMapping* route = new BusMapping(*this, name, lo, end, rlo, window);
    routes_.push_back(route);
    announce(lo, end > lo ? end - lo : 0);
    return route;
}

fab::Port* BusDecoder::mapDefault()
{
    delete defaultRoute_;
    defaultRoute_ = new BusMapping(*this, "pvbus_m_range[default]", 0, TOP, 0, TOP);
    announce(0, TOP);
    return defaultRoute_;
}

void BusDecoder::unmapRange(fab::Port* port)
{
    BusMapping* route = nullptr;
    if (port && port == defaultRoute_) {
        route = defaultRoute_;
        defaultRoute_ = nullptr;
    } else {
        for (size_t i = 0; i < routes_.size() && !route; ++i) {
            if (routes_[i] && routes_[i] == port) {
                route = routes_[i];
                routes_.erase(i);
            }
        }
    }
    if (!route)
        return;
    announce(route->base, route->end > route->base ? route->end - route->base : 0);
    delete route;
}

void BusDecoder::announce(uint64_t base, uint64_t size)
{
    if (!pvbus_s_.busMapChanged.empty())
        pvbus_s_.busMapChanged(base, size);
}

BusDecoder::BusMapping* BusDecoder::findRoute(uint64_t address) const
{
    for (size_t i = routes_.size(); i-- > 0;) {
        BusMapping* route = routes_[i];
        if (route && route->holds(address))
            return route;
    }
    return defaultRoute_;
}

// ---- Accesses ----

Tx_Result BusDecoder::doReadAccess(DownstreamRequest<AccessRead>* request)
{
    if (busNode_.discoveryFilter()) {
        runBusDiscovery();
        return Tx_Result::OK;
    }
    return route(request);
}

Tx_Result BusDecoder::doWriteAccess(DownstreamRequest<AccessWrite>* request)
{
    return route(request);
}

template <typename A>
Tx_Result BusDecoder::route(DownstreamRequest<A>* request)
{
    Channel<A>& channel = *request->channel;
    if (!routedByAddress(channel))
        return endHere(request);
    const uint64_t page = request->address & ~BUS_PAGE_OFFSET_MASK;
    const uint64_t pageEnd = page + BUS_PAGE_OFFSET_MASK;
    BusMapping* route = findRoute(request->address);
    if (!route) {
        channel.remap(remap_range_t<unsigned long>(page, pageEnd, page, pageEnd));
        return endHere(request);
    }
    const uint64_t image = route->imageOf(page);
    request->address += image - page;
    // An image past the top of the address space cannot be cached.
    if (image > TOP - BUS_PAGE_OFFSET_MASK)
        channel.remap(remap_range_t<unsigned long>());
    else
        channel.remap(remap_range_t<unsigned long>(page, pageEnd, image, image + BUS_PAGE_OFFSET_MASK));
    return route->doAccess(request);
}

template <typename A>
bool BusDecoder::routedByAddress(const Channel<A>& channel)
{
    if (!channel.attributes.hasFlag(ATTR_NOT_ROUTED_BY_ADDRESS))
        return true;
    if (channel.attributes.getAccessKind() == ACCESS_KIND_ORDINARY) {
        fatalStream << getHierarchicalName();
        for (const char* piece : NOT_ROUTED_BY_ADDRESS)
            fatalStream << piece;
        fatalStream << "\n";
        fatalStream.flush();
    }
    return false;
}

template <>
AbortingDownStreamRequestEndpoint<AccessRead>& BusDecoder::abortingEndpoint<AccessRead>()
{
    return abortRead_;
}

template <>
AbortingDownStreamRequestEndpoint<AccessWrite>& BusDecoder::abortingEndpoint<AccessWrite>()
{
    return abortWrite_;
}

template <typename A>
Tx_Result BusDecoder::endHere(DownstreamRequest<A>* request)
{
    // Every hop already on the route sees the access before the aborting end point does;
    // a channel whose window is empty keeps nothing of it.
    return ChannelTransformation<A>::send_with_specified_endpoint(request, &abortingEndpoint<A>());
}

// ---- Discovery and bus-map changes ----

void BusDecoder::runBusDiscovery()
{
    const std::string name = getHierarchicalName();
    uint32_t present = 0;
    routes_.walk([&](BusMapping* route) {
        if (BusLink* link = busNode_.discoverDownstream(static_cast<Bus&>(*route), name.c_str())) {
            link->base = route->base;
            link->end = route->end;
            link->remapBase = route->remapBase;
        }
        ++present;
    });
    busNode_.portCount = present;
    busNode_.declare(name.c_str(), false);
}

void BusDecoder::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor)
{
    routes_.walk([visitor](BusMapping* route) {
        if (!route->discoverDownstreamChildDVMNodes.empty())
            route->discoverDownstreamChildDVMNodes(visitor);
    });
    if (defaultRoute_ && !defaultRoute_->discoverDownstreamChildDVMNodes.empty())
        defaultRoute_->discoverDownstreamChildDVMNodes(visitor);
}

void BusDecoder::translateBusMapChange(const BusMapping& route, uint64_t address, uint64_t size)
{
    if (pvbus_s_.busMapChanged.empty() || route.window == 0 || route.end <= route.base)
        return;
    const Range targetWindow = fromBaseAndSize(route.remapBase, route.window);
    const Range changed = fromBaseAndSize(address, size).intersect(targetWindow);
    if (changed.empty())
        return;
    const Range span(route.base, route.end - 1);

    // Newer ranged routes shadow this one; every ranged route shadows the default route.
    std::vector<Range> shadows;
    bool newer = &route == defaultRoute_;
    for (size_t i = 0; i < routes_.size(); ++i) {
        const BusMapping* other = routes_[i];
        if (newer && other && other->end > other->base)
            shadows.push_back(Range(other->base, other->end - 1));
        newer = newer || other == &route;
    }
    if (!newer)
        return;  // the route is no longer in the map

    const bool everyRepetition =
        changed == targetWindow || (span.high - span.low) / route.window >= MAX_IMAGES;
    const std::vector<Range> images =
        everyRepetition ? std::vector<Range>{span}
                        : imagesOf(span, route.window, changed.low - route.remapBase, changed.high - route.remapBase);
    // Gathered first: the calls may change the routes.
    std::vector<Range> parts;
    for (const Range& stretch : unshadowedStretches(span, shadows)) {
        for (const Range& image : images) {
            const Range part = image.intersect(stretch);
            if (!part.empty())
                parts.push_back(part);
        }
    }
    for (const Range& part : parts)
        announce(part.low, part.high - part.low + 1);
}

// ---- Factory ----

void BusDecoderFactory::dereference()
{
    if (--referenceCount_ == 0)
        delete this;
}

fab::ComponentBase* BusDecoderFactory::instantiate(const std::string& name, fab::SimulationContext*,
                                                   const fab::Params&)
{
    return new BusDecoder(name);
}

}  // namespace pv

pv::BusDecoderFactory* PVBusDecoder_GetFactory()
{
    return new pv::BusDecoderFactory;
}
