#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Bus/SlaveTestSupport.h"

namespace {

using pv::Tx_Result;
using slave_test::Access;

// Serves its own pages with a marker value; the filter sends page 0x1000 to routing
// index 2 (routing port 1) and page 0x2000 to index 6 (routing port 5, never made).
struct Device : pv::pvbusslave_t::device_if
{
    Tx_Result read(uint32_t id, pv::ReadTransaction tx) override
    {
        tx.setReturnData<uint32_t>(0xDE000000u + id);
        return Tx_Result::OK;
    }
    Tx_Result write(uint32_t, pv::WriteTransaction) override { return Tx_Result::OK; }
    Tx_Result debugRead(uint32_t, pv::ReadTransaction) override { return Tx_Result::OK; }
    Tx_Result debugWrite(uint32_t, pv::WriteTransaction) override { return Tx_Result::OK; }
    uint32_t filter(uint32_t, const pv::TransactionAttributes*, uint64_t page, bool) override
    {
        ++filtered;
        return page == 0x1000 ? 2 : page == 0x2000 ? 6 : 0;
    }
    unsigned filtered = 0;
};

// A device component with a helper port and a listener on its messages.
struct Owner
{
    Owner()
    {
        EXPECT_TRUE(parent >> component.findPort("$control"));
        parent.message.addBinding(fab::memberBinding(this, &Owner::message));
    }
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }

    fab::Component component{"dev", nullptr};
    fab::FABControlProtocol parent;
    std::vector<std::string> messages;
};

unsigned routerOutputs(pv::pvbusslave_t& port)
{
    auto* router = dynamic_cast<pv::PVBusMapperBase*>(port.getRouter());
    return router ? router->getOutputCount() : 0;
}

TEST(MapperStaticRouting, TheRouterIsTheSmallestMapperWithAnOutputForTheSlave)
{
    struct Case
    {
        uint32_t ports;
        unsigned outputs;
    } cases[] = {{63, 64}, {64, 128}, {127, 128}, {128, 256}, {255, 256}};
    Device device;
    for (const Case& c : cases) {
        Owner owner;
        pv::pvbusslave_t port;
        port.init_with_static_routing_ports(nullptr, 0, "pvbus_s", 0x10000, &device, &owner.component,
                                            pv::slave_config_t(), c.ports);
        EXPECT_EQ(routerOutputs(port), c.outputs) << c.ports;
        EXPECT_EQ(port.getRouter()->getHierarchicalName(), "dev.pvbus_s[0]_router");
        EXPECT_TRUE(owner.messages.empty());
    }
    Owner owner;
    pv::pvbusslave_t port;
    port.init(nullptr, 0, "pvbus_s", 0x10000, &device, &owner.component, true);
    EXPECT_EQ(routerOutputs(port), 64u);
}

TEST(MapperStaticRouting, PagesGoWhereTheDeviceSendsThem)
{
    Owner owner;
    Device device;
    pv::pvbusslave_t port;
    port.init_with_static_routing_ports(nullptr, 3, "pvbus_s", 0x10000, &device, &owner.component,
                                        pv::slave_config_t(), 8);
    slave_test::Bench elsewhere;
    elsewhere.memory();
    pv::Bus* routed = port.static_routing_port(1);
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(port.static_routing_port(1), routed);
    EXPECT_TRUE(*routed >> elsewhere.slave->getBusPort());
    elsewhere.master.write32(0x1040, 0x5EED);

    pv::Bus masterPort;
    EXPECT_TRUE(masterPort >> port);
    slave_test::Master master(masterPort);
    EXPECT_EQ(master.read32(0x0040), 0xDE000003u) << "index 0: the helper's own slave and device";
    EXPECT_EQ(master.read32(0x1040), 0x5EEDu) << "index 2: routing port 1";
    EXPECT_EQ(master.read32(0x1044), 0u);
    Access unrouted(4);
    EXPECT_EQ(master.read(0x2000, unrouted), Tx_Result::ABORT) << "routing port 5 was never made";
    EXPECT_EQ(device.filtered, 3u) << "later accesses to a routed page follow its channel";
    master.forget();
}

TEST(MapperStaticRouting, OnlyRoutingPortsTheRouterHasAreHandedOut)
{
    Owner owner;
    Device device;
    pv::pvbusslave_t port;
    port.init(nullptr, 0, "pvbus_s", 0x1000, &device, &owner.component, true);
    EXPECT_NE(port.static_routing_port(62), nullptr);
    EXPECT_EQ(port.static_routing_port(63), nullptr) << "output 64 does not exist";
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_EQ(owner.messages[0], "-2:there is no static routing port 63");
}

TEST(MapperStaticRouting, WithoutAParentTheHelperOwnsItsRouter)
{
    Device device;
    auto port = std::make_unique<pv::pvbusslave_t>();
    port->init(nullptr, 1, "pvbus_s", 0x1000, &device, nullptr, true);
    ASSERT_NE(port->getRouter(), nullptr);
    EXPECT_EQ(port->getRouter()->getHierarchicalName(), "pvbus_s[1]_router");
    pv::Bus masterPort;
    EXPECT_TRUE(masterPort >> *port);
    {
        slave_test::Master master(masterPort);
        EXPECT_EQ(master.read32(0x10), 0xDE000001u);
    }
    port.reset();  // the leak check of the test build sees the router freed
}

}  // namespace
