// A generated component that programs a window of its bus decoder child while wiring.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBus_63.h"

namespace IoT_Halvane_2400_NMS {

// A component with nothing but a bus decoder child is built through its factory and driven over a
// bus. The description lists the child, the ports are published under their names, and the wiring
// step joins the slave port to the child and maps one window onto the master port. The test binds
// a master and a slave to the two ports and checks which address arrives at the slave.
HALVANE_PLAIN_COMPONENT_VESK(TestDecoded, "unreleased", 0)

// Accesses to 0x1000..0x1FFF on "pvbus_s" leave "pvbus_m" at 0x0..0xFFF.
class Component__TestDecoded : public GeneratedComponent<Component__TestDecoded, Component__TestDecoded_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe()
    {
        static const PropertyTable properties = makePropertyTable({"TestDecoded", "Bus", "", "unreleased"});
        static const GeneratedChild children[] = {{"busdecoder", decoderFactory}};
        static const GeneratedDescription description{properties.data(), {}, children};
        return description;
    }

    PVBus_63 pvbus_s;
    PVBus_63 pvbus_m;

protected:
    void add_abstractports__() override
    {
        publishSlavePort("pvbus_s", pvbus_s);
        publishMasterPort("pvbus_m", pvbus_m);
    }
    void wire_connectionmap__() override
    {
        // Child 0 is the index into the children table in describe(), so reordering that table
        // changes what is wired here.
        pvbus_s.connectTo(childPort(0, "pvbus_s"), fab::EdgeLabelPtr());
        // The window is moved down by 0x1000: an access at 0x1004 leaves pvbus_m at 0x4. Both
        // ranges name their last address and span 0x1000 bytes.
        mapRange(0, 0x1000, 0x1FFF, 0x0, 0xFFF, pvbus_m);
    }

private:
    static fab::ComponentFactory* decoderFactory() { return PVBusDecoder_GetFactory(); }
};
HALVANE_GENERATED_FACTORY(TestDecoded)

}  // namespace IoT_Halvane_2400_NMS

namespace {

TEST(GeneratedWiring, ADecoderWindowProgrammedAtConstructionCarriesAccesses)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::TestDecoded_GetFactory();
    std::unique_ptr<fab::ComponentBase> decoded(factory->instantiate("board:regs", nullptr, fab::Params()));
    // Only the reference to the factory is given up here; the component lives on in the
    // unique_ptr.
    factory->dereference();
    pv::Bus masterPort;
    slave_test::Master master(masterPort);
    slave_test::Bench slave;
    std::vector<uint64_t> addresses;
    slave.device.onRead = [&addresses](pv::ReadTransaction& tx) { addresses.push_back(tx.address); };
    ASSERT_TRUE(masterPort >> decoded->findPort("pvbus_s"));
    ASSERT_TRUE(decoded->findPort("pvbus_m") >> slave.slave->getBusPort());

    EXPECT_EQ(master.read32(0x1004), 0xD0D0D0D0u);
    slave_test::Access outside(4);
    EXPECT_NE(master.read(0x3000, outside), pv::Tx_Result::OK);
    // A single entry proves two things: the address was translated, and the read at 0x3000 never
    // got to the slave.
    EXPECT_EQ(addresses, (std::vector<uint64_t>{0x4}));
    master.forget();
}

}  // namespace
