/*
 * Connects slave-port helpers to a recording device and to real bus masters, and checks what
 * passes between them. init() makes the slave and ties it to the device under a port number; an
 * access then goes from the generator through the master to the slave and comes out as a device
 * callback carrying that number, and its result travels back the same way. The device writes each
 * call down as text, which the tests compare in order. init() comes before a port is connected,
 * configured or asked for its slave.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Connectors/FastDelegate.h"

namespace {

// A device that serves several helper ports through one callback object and records
// which port each call came through.
struct RecordingDevice : pv::pvbusslave_t::device_if
{
    pv::Tx_Result read(uint32_t id, pv::ReadTransaction tx) override
    {
        calls.push_back("read " + std::to_string(id) + " @" + std::to_string(tx.address));
        // The value names the port and the behaviour: 0xA0000001 is a plain read through port 1,
        // 0xDEB00000 a debug read through port 0. It is set even when the answer is a failure.
        tx.setReturnData<uint32_t>(0xA0000000u + id);
        return answer;
    }
    pv::Tx_Result write(uint32_t id, pv::WriteTransaction tx) override
    {
        calls.push_back("write " + std::to_string(id) + " @" + std::to_string(tx.address) + " = " +
                        std::to_string(tx.getData<uint32_t>()));
        return answer;
    }
    pv::Tx_Result debugRead(uint32_t id, pv::ReadTransaction tx) override
    {
        calls.push_back("debugRead " + std::to_string(id) + " @" + std::to_string(tx.address));
        tx.setReturnData<uint32_t>(0xDEB00000u + id);
        return answer;
    }
    pv::Tx_Result debugWrite(uint32_t id, pv::WriteTransaction tx) override
    {
        calls.push_back("debugWrite " + std::to_string(id) + " @" + std::to_string(tx.address));
        return answer;
    }
    uint32_t filter(uint32_t id, const pv::TransactionAttributes*, uint64_t page, bool isRead) override
    {
        calls.push_back("filter " + std::to_string(id) + " @" + std::to_string(page) + (isRead ? " r" : " w"));
        return 3;
    }

    std::vector<std::string> calls;
    pv::Tx_Result answer = pv::Tx_Result::OK;
};

// A bus master component whose output is connected to a helper port.
struct MasterOf
{
    explicit MasterOf(pv::Bus& target)
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        master.reset(factory->instantiate("master", nullptr, fab::Params()));
        // Gives back the reference that came with the factory; the component made from it lives on
        // in `master`.
        factory->dereference();
        EXPECT_TRUE(master->findPort("pvbus_m") >> target);
        EXPECT_TRUE(control >> master->findPort("control"));
        // Made last: its accesses go through `control`, which reaches the bus only once it is
        // connected to the component.
        generator.reset(control.createTransactionGenerator());
    }

    // The order of these members sets the order of destruction: the generator goes first, then the
    // component, and the control port last.
    pv::TransactionMasterControl control;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

// Hears the messages a component sends up through "$control".
struct MessageListener
{
    explicit MessageListener(fab::ComponentBase& component)
    {
        // The binding holds this object's address, so a listener must stay where it was made for
        // as long as the component can send.
        port.message.addBinding(fastdelegate::MakeDelegate(this, &MessageListener::onMessage).GetMemento());
        port.connectTo(component.findPort("$control"), fab::EdgeLabelPtr());
    }
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }

    fab::FABControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;
};

struct Remap : pv::RemapRequest
{
    pv::Transaction* getSoleTransactionNoForward() override { return nullptr; }
    void returnSoleTransactionResult(const pv::Tx_Result&) override {}
};

TEST(SlaveHelper, AccessesThroughThePortReachTheDeviceWithThePortsIdentifier)
{
    RecordingDevice device;
    pv::pvbusslave_t control, read;
    // One device stands behind both ports. The second argument comes back as `id` in the callbacks
    // and is all that tells the device which port was used.
    control.init(nullptr, 0, "pvbus_control_s", 0x1000, &device, nullptr, false);
    read.init(nullptr, 1, "pvbus_read_s", 0x1000, &device, nullptr, false);
    MasterOf toControl(control), toRead(read);

    uint32_t value = 0;
    ASSERT_TRUE(toRead.generator->read32(0x1008, &value));  // wraps into the 4 KiB slave
    EXPECT_EQ(value, 0xA0000001u);
    const uint32_t written = 77;
    ASSERT_TRUE(toControl.generator->write32(0x10, &written));
    // The last argument, true, makes this a debug access, which calls the debug behaviour in place
    // of the ordinary one.
    ASSERT_TRUE(toControl.generator->read32(0x14, &value, true));
    EXPECT_EQ(value, 0xDEB00000u);
    ASSERT_TRUE(toRead.generator->write32(0x20, &written, true));
    // Addresses are recorded in decimal and relative to the slave: 0x1008 leaves 8, and 0x20 is
    // 32.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"read 1 @8", "write 0 @16 = 77", "debugRead 0 @20",
                                                       "debugWrite 1 @32"}));

    device.answer = pv::Tx_Result::ABORT;
    EXPECT_FALSE(toRead.generator->read32(0x0, &value));  // the device's result goes back unchanged
    EXPECT_EQ(control.getRouter(), nullptr);
    EXPECT_EQ(control.getRouterOutputs(), 0u);
}

TEST(SlaveHelper, TheSlaveIsNamedAfterThePortAndBelongsToTheParentOrTheHelper)
{
    RecordingDevice device;
    {
        pv::pvbusslave_t port;
        port.init(nullptr, 0, "pvbus_read_s", 0x1000, &device, nullptr, false);
        ASSERT_NE(port.getSlave(), nullptr);
        // The name is the port's name with its identifier in brackets. With a parent, as below,
        // the parent's name goes in front, and the colon in top:counter comes out as a dot.
        EXPECT_EQ(port.getSlave()->getHierarchicalName(), "pvbus_read_s[0]");
        EXPECT_EQ(port.getSlave()->getSize(), 0x1000u);
        EXPECT_EQ(port.getSlave()->getMaxAccessWidth(), pv::ACCESS_64_BITS);
    }  // the helper deletes the slave it owns: the sanitizer sees a leak otherwise
    fab::Component parent("top:counter", nullptr);
    auto* port = new pv::pvbusslave_t;
    port->init(nullptr, 2, "pvbus_control_s", 0x1000, &device, &parent, false);
    EXPECT_EQ(port->getSlave()->getHierarchicalName(), "top.counter.pvbus_control_s[2]");
    EXPECT_EQ(port->getSlave()->getParent(), &parent);
    delete port;  // the parent keeps the slave and deletes it itself
}

TEST(SlaveHelper, InitHandsTheFeatureRecordToTheSlaveAndTheControlPortDrivesIt)
{
    RecordingDevice device;
    pv::pvbusslave_t port;
    pv::slave_config_t config;
    config.trackUnknown();
    config.acceptExclusiveTransactions();
    port.init(nullptr, 0, "ram_s", 0x2000, &device, nullptr, false, config);
    EXPECT_TRUE(port.getSlave()->getConfig().tracksUnknown);
    EXPECT_TRUE(port.getSlave()->getConfig().acceptsExclusiveTransactions);

    // The end is exclusive: 0x0000 to 0x0FFF becomes memory, while 0x1000 to 0x1FFF stays with the
    // device.
    port.getSlaveControl().setAccess(0, 0x1000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    MasterOf master(port);
    const uint32_t written = 0x12345678;
    ASSERT_TRUE(master.generator->write32(0x40, &written));
    uint32_t value = 0;
    ASSERT_TRUE(master.generator->read32(0x40, &value));
    EXPECT_EQ(value, written);
    ASSERT_TRUE(master.generator->read32(0x1040, &value));  // the device-mode half
    // 0x1040 is 4160. The write and the read at 0x40 are absent because the slave's own storage
    // answered them.
    EXPECT_EQ(device.calls, std::vector<std::string>{"read 0 @4160"});
}

TEST(SlaveHelper, TheDefaultRemapAsksTheFilterForThePageAndDirection)
{
    RecordingDevice device;
    Remap request;
    // The filter is asked about the page, the address with its low 12 bits cleared: 0x12345 gives
    // 0x12000, which is 73728.
    request.address = 0x12345;
    request.isRead = false;
    EXPECT_EQ(device.remap(4, request), 3u);
    request.isRead = true;
    device.remap(4, request);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"filter 4 @73728 w", "filter 4 @73728 r"}));
}

TEST(SlaveHelper, AHelperWithoutRoutingPortsRefusesToHandOneOut)
{
    RecordingDevice device;
    pv::pvbusslave_t port;
    port.init(nullptr, 0, "pvbus_s", 0x1000, &device, nullptr, false);
    // Attached after init(), which makes the slave, and before the call whose message it has to
    // hear.
    MessageListener listener(*port.getSlave());
    EXPECT_EQ(port.static_routing_port(0), nullptr);
    // A refusal is a null pointer together with exactly one message, here at level -2.
    EXPECT_EQ(listener.messages, (std::vector<std::pair<std::string, int>>{{"there is no static routing port 0", -2}}));
}

}  // namespace
