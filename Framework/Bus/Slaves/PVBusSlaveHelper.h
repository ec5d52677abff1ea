#pragma once

// The slave-port helper: a bus port that a device model embeds and publishes to answer
// bus accesses through plain callbacks. init builds a bus slave behind the port, joins
// the slave's device port to the helper and hands every device call to the device's
// callback interface, prefixed with the identifier the device chose for the port, so
// that one callback object can serve several ports. With static routing ports a bus
// mapper sits between the port and the slave, and the device decides per 4 KiB page
// whether accesses go to its own slave or out through one of the routing ports.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Slaves/PVBusSlaveTypes.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Scheduling/PVBusMapperControl.h"

namespace fab {
class Component;
class ComponentBase;
class ComponentFactory;
class ComponentTrace;
class SimulationContext;
}  // namespace fab

namespace pv {

class BusSlave;

class pvbusslave_t : public Bus
{
public:
    // The device's callbacks; the first argument is the identifier of the port the call
    // came through.
    class device_if
    {
    public:
        virtual ~device_if() = default;
        virtual Tx_Result read(uint32_t id, ReadTransaction tx) = 0;
        virtual Tx_Result write(uint32_t id, WriteTransaction tx) = 0;
        virtual Tx_Result debugRead(uint32_t id, ReadTransaction tx) = 0;
        virtual Tx_Result debugWrite(uint32_t id, WriteTransaction tx) = 0;
        // The routing index of a page: 0 the helper's own slave, k the routing port k - 1.
        // Only the default remap asks it.
        virtual uint32_t filter(uint32_t, const TransactionAttributes*, uint64_t, bool) { return 0; }
        // Asked by the router for every page and channel it has not routed yet.
        virtual uint32_t remap(uint32_t id, RemapRequest& request)
        {
            return filter(id, request.attributes, request.address & ~uint64_t(0xFFF), request.isRead);
        }
    };

    // More routing ports than this leave no output of the largest router for the slave.
    static constexpr uint32_t MAX_STATIC_ROUTING_PORTS = 255;

    pvbusslave_t();
    ~pvbusslave_t() override;
    pvbusslave_t(const pvbusslave_t&) = delete;
    pvbusslave_t& operator=(const pvbusslave_t&) = delete;

    // Builds the bus slave "<name>[<id>]" of `size` bytes (a child of `parent` when one
    // is given, owned by the helper otherwise) and wires it behind this port; with
    // `withStaticRoutingPorts`, 63 routing ports.
    void init(fab::SimulationContext* context, uint32_t id, const std::string& name, uint64_t size,
              device_if* device, fab::Component* parent, bool withStaticRoutingPorts,
              const slave_config_t& config = slave_config_t(), fab::ComponentTrace* trace = nullptr);
    void init_with_static_routing_ports(fab::SimulationContext* context, uint32_t id, const std::string& name,
                                        uint64_t size, device_if* device, fab::Component* parent,
                                        const slave_config_t& config, uint32_t staticRoutingPorts,
                                        fab::ComponentTrace* trace = nullptr);

    // The port that carries the pages routed to index + 1, made on first request; the
    // device connects it onward. Null, with an error reported, when the helper has no
    // routing port of that index.
    Bus* static_routing_port(uint32_t index);

    // What the device reaches through the helper.
    BusSlaveControl& getSlaveControl() { return slaveControl_; }
    BusSlave* getSlave() { return slave_; }
    fab::ComponentBase* getRouter() { return router_; }
    uint32_t getRouterOutputs() const { return routerOutputs_; }

private:
    void wireRouter(const std::string& baseName, fab::Component* parent, uint32_t staticRoutingPorts);
    void reportError(const char* format, uint32_t value);

    Device device_;
    BusSlaveControl slaveControl_;
    PVBusMapperControl mapperControl_;
    fab::ComponentBase* router_ = nullptr;
    uint32_t routerOutputs_ = 0;
    BusSlave* slave_ = nullptr;
    // Owned only when no parent component took them.
    std::unique_ptr<fab::ComponentBase> ownedSlave_;
    std::unique_ptr<fab::ComponentBase> ownedRouter_;
    std::map<uint32_t, std::unique_ptr<Bus>> staticRoutingPorts_;
    uint32_t id_ = 0;
    device_if* deviceIf_ = nullptr;
};

// The factory of the bus mapper that routes the pages of a helper with static routing
// ports: one input and `outputs` outputs (64, 128 or 256). Null when the bus mapper is
// not part of the build.
fab::ComponentFactory* staticRoutingMapperFactory(uint32_t outputs);

}  // namespace pv
