/*
 * Builds a bus slave behind the helper's own port and hands its device calls to one callback
 * object, tagged with the port's id. Initialisation creates the slave, joins the device and
 * control ports, then connects the bus side either straight to the slave or through a router, and
 * applies the configuration last. With a router, the device's remap answer picks the output for a
 * page, and routing ports are made on demand from the outputs after the first. The destructor
 * undoes the bindings before anything they refer to goes.
 */
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Connectors/VectoredDelegate.h"

namespace pv {

namespace {

using ReadBinding = fab::VectoredDelegate<Tx_Result(ReadTransaction)>;
using WriteBinding = fab::VectoredDelegate<Tx_Result(WriteTransaction)>;
using RemapBinding = fab::VectoredDelegate<unsigned int(RemapRequest&)>;

// The smallest router with a spare output for the slave besides the routing ports.
uint32_t routerOutputsFor(uint32_t staticRoutingPorts)
{
    // One output is kept for the slave: 63 routing ports need 64 outputs and fit the smallest
    // router, 64 need 65 and take 128, 255 need exactly 256.
    const uint32_t outputs = staticRoutingPorts + 1;
    return outputs > 128 ? 256 : outputs > 64 ? 128 : 64;
}

}  // namespace

pvbusslave_t::pvbusslave_t() = default;

pvbusslave_t::~pvbusslave_t()
{
    // A binding is found again by the same id, object and method it was made with, so id_ and
    // deviceIf_ must not change after init.
    device_.read.deleteIndexedBinding(ReadBinding(id_, deviceIf_, &device_if::read));
    device_.write.deleteIndexedBinding(WriteBinding(id_, deviceIf_, &device_if::write));
    device_.debugRead.deleteIndexedBinding(ReadBinding(id_, deviceIf_, &device_if::debugRead));
    device_.debugWrite.deleteIndexedBinding(WriteBinding(id_, deviceIf_, &device_if::debugWrite));
    mapperControl_.remap.deleteIndexedBinding(RemapBinding(id_, deviceIf_, &device_if::remap));
    // These ports are connected to router outputs, so they go while the router still exists.
    staticRoutingPorts_.clear();
    // The slave's pages end the channels through the router before the router goes.
    ownedSlave_.reset();
    ownedRouter_.reset();
}

void pvbusslave_t::init(fab::SimulationContext* context, uint32_t id, const std::string& name, uint64_t size,
                        device_if* device, fab::Component* parent, bool withStaticRoutingPorts,
                        const slave_config_t& config, fab::ComponentTrace* trace)
{
    init_with_static_routing_ports(context, id, name, size, device, parent, config, withStaticRoutingPorts ? 63 : 0,
                                   trace);
}

void pvbusslave_t::init_with_static_routing_ports(fab::SimulationContext* context, uint32_t id,
                                                  const std::string& name, uint64_t size, device_if* device,
                                                  fab::Component* parent, const slave_config_t& config,
                                                  uint32_t staticRoutingPorts, fab::ComponentTrace*)
{
    id_ = id;
    deviceIf_ = device;
    const std::string baseName = name + "[" + std::to_string(id) + "]";
    slave_ = PVBusSlave_Create(parent ? parent->subcompHierName(baseName) : baseName, context, size, ACCESS_64_BITS);
    if (parent)
        parent->add(slave_);
    else
        ownedSlave_.reset(slave_);

    slave_->getDevice() >> device_;
    // Without a device the ports are still joined, but no callback is bound.
    if (device) {
        device_.read.bind_vector_behaviour(id, device, &device_if::read);
        device_.write.bind_vector_behaviour(id, device, &device_if::write);
        device_.debugRead.bind_vector_behaviour(id, device, &device_if::debugRead);
        device_.debugWrite.bind_vector_behaviour(id, device, &device_if::debugWrite);
    }
    slaveControl_ >> slave_->getSlaveControlPort();

    if (staticRoutingPorts == 0)
        *this >> slave_->getBusPort();
    else
        wireRouter(baseName, parent, staticRoutingPorts);

    if (!slaveControl_.configure.empty()) {
        // The behaviour takes a non-const pointer, so it gets a local copy and the caller's
        // configuration stays untouched.
        slave_config_t copy = config;
        slaveControl_.configure(&copy);
    }
}

void pvbusslave_t::wireRouter(const std::string& baseName, fab::Component* parent, uint32_t staticRoutingPorts)
{
    if (staticRoutingPorts > MAX_STATIC_ROUTING_PORTS) {
        reportError("%u static routing ports asked for; the router has room for 255 at most", staticRoutingPorts);
        staticRoutingPorts = MAX_STATIC_ROUTING_PORTS;
    }
    const uint32_t outputs = routerOutputsFor(staticRoutingPorts);
    fab::ComponentFactory* factory = staticRoutingMapperFactory(outputs);
    if (!factory) {
        reportError("no bus mapper with %u outputs to route the pages; accesses go to the slave directly", outputs);
        *this >> slave_->getBusPort();
        // router_ stays null here, so later requests for a routing port report an error and return
        // null.
        return;
    }
    const std::string routerName = baseName + "_router";
    router_ = factory->instantiate(parent ? parent->subcompHierName(routerName) : routerName, nullptr, fab::Params());
    factory->dereference();
    routerOutputs_ = outputs;
    if (parent)
        parent->add(router_);
    else
        ownedRouter_.reset(router_);

    router_->findPort("control") >> mapperControl_;
    if (deviceIf_)
        mapperControl_.remap.bind_vector_behaviour(id_, deviceIf_, &device_if::remap);
    *this >> router_->findPort("pvbus_s");
    // Output 0 leads to the slave, which is why remap answers 0 for it and k for routing port k -
    // 1.
    router_->findPort("pvbus_m", 0) >> slave_->getBusPort();
}

Bus* pvbusslave_t::static_routing_port(uint32_t index)
{
    auto found = staticRoutingPorts_.find(index);
    if (found != staticRoutingPorts_.end())
        return found->second.get();
    // The bound is the router's size, not the count asked for: with 64 outputs, index 62 uses
    // output 63 and is the last one accepted.
    if (!router_ || index + 1 >= routerOutputs_) {
        reportError("there is no static routing port %u", index);
        return nullptr;
    }
    std::unique_ptr<Bus>& port = staticRoutingPorts_[index];
    port.reset(new Bus);
    router_->findPort("pvbus_m", int(index + 1)) >> *port;
    return port.get();
}

void pvbusslave_t::reportError(const char* format, uint32_t value)
{
    // Before init there is no slave to carry the message, so nothing is reported.
    if (slave_)
        slave_->message(-2, format, value);
}

}  // namespace pv
