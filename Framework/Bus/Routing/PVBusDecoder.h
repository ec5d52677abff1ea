#pragma once

// The address map of a container. Accesses arrive at "pvbus_s"; each is sent to the
// route whose range holds its address (the newest such route, else the default route)
// or ends at the decoder with an abort. Routes are made at run time through the
// address-map control port "pvbus_m_range": mapRange returns a new route port, which the
// container connects to the target's slave port. The decoder narrows every channel to
// the 4 KiB page of its access and moves the page to its image in the target window, so
// later accesses to the page go straight to the target. It passes DVM discovery and
// snoops through unchanged, translates bus-map changes of its targets into its own
// addresses and reports its routes to bus-topology discovery.

#include <cstdint>
#include <string>

#include "Framework/Bus/Routing/BusNode.h"
#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Transactions/PVBus0to2.h"
#include "Framework/Bus/Transactions/SmallVectors.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"

namespace pv {

// The address-map control protocol between a container and its decoder.
class AddressMapControl : public fab::Port
{
public:
    AddressMapControl()
    {
        addConnector("mapRange", &mapRange);
        addConnector("unmapRange", &unmapRange);
        addConnector("mapDefault", &mapDefault);
    }

    // [lo, hi] onto the window from rlo to rhi; a top of 0 is a top not given.
    fab::SlaveConnector<fab::Port*(uint64_t lo, uint64_t hi, uint64_t rlo, uint64_t rhi)> mapRange;
    fab::SlaveConnector<void(fab::Port* route)> unmapRange;
    fab::SlaveConnector<fab::Port*()> mapDefault;
};

// A channel end point that ends every access with ABORT, in every beat.
template <typename A>
class AbortingDownStreamRequestEndpoint : public Channel<A>::Handler
{
public:
    Tx_Result send(DownstreamRequest<A>* request) override;
};

class BusDecoder : public fab::Component
{
public:
    // One route: itself a bus port (named, not published), connected to the target.
    class BusMapping : public Bus
    {
    public:
        BusMapping(BusDecoder& decoder, const std::string& name, uint64_t base, uint64_t end, uint64_t remapBase,
                   uint64_t window);

        bool holds(uint64_t address) const { return base <= address && address < end; }
        // The first address of the page's image in the target window.
        uint64_t imageOf(uint64_t page) const;

        BusDecoder& decoder;
        Bus& upstream;
        const uint64_t base;
        const uint64_t end;        // exclusive
        const uint64_t remapBase;
        const uint64_t window;     // 0: no wrap-around

    private:
        void busMapChangedBelow(unsigned long address, unsigned long size);
    };

    explicit BusDecoder(const std::string& name);
    ~BusDecoder() override;

    // Address-map control behaviours.
    fab::Port* mapRange(uint64_t lo, uint64_t hi, uint64_t rlo, uint64_t rhi);
    // Ports this decoder did not make, or made and removed already, are ignored.
    void unmapRange(fab::Port* route);
    fab::Port* mapDefault();

    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor);

    // The route an address takes, or null.
    BusMapping* findRoute(uint64_t address) const;
    size_t getRouteCount() const { return routes_.size(); }
    BusMapping* getRoute(size_t i) const { return routes_[i]; }
    BusMapping* getDefaultRoute() const { return defaultRoute_; }
    DecoderBusNode& getBusNode() { return busNode_; }

private:
    template <typename A>
    Tx_Result route(DownstreamRequest<A>* request);
    template <typename A>
    Tx_Result endHere(DownstreamRequest<A>* request);
    template <typename A>
    bool routedByAddress(const Channel<A>& channel);
    template <typename A>
    AbortingDownStreamRequestEndpoint<A>& abortingEndpoint();
    void runBusDiscovery();
    void announce(uint64_t base, uint64_t size);
    // The addresses of the decoder's space through which [address, address + size) of
    // the target behind `route` is reached and no newer route shadows.
    void translateBusMapChange(const BusMapping& route, uint64_t address, uint64_t size);

    DecoderBusNode busNode_;
    AddressMapControl control_;
    Bus pvbus_s_;
    PVBus0to2 adapter_;  // serves the transaction-level behaviours of pvbus_s
    fab::VectorOfPtrs<BusMapping, 4> routes_;
    BusMapping* defaultRoute_ = nullptr;
    AbortingDownStreamRequestEndpoint<AccessRead> abortRead_;
    AbortingDownStreamRequestEndpoint<AccessWrite> abortWrite_;
};

class BusDecoderFactory : public fab::BasicComponentFactory
{
public:
    void reference() { ++referenceCount_; }
    void dereference() override;
    // Context and parameters are not used.
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;

private:
    int32_t referenceCount_ = 1;
};

}  // namespace pv

pv::BusDecoderFactory* PVBusDecoder_GetFactory();
