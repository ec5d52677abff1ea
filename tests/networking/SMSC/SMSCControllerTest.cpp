// The controller as a component: its factory's target, the address it starts with and
// the texts it accepts, the address it takes from a host bridge on its "state" port, and
// the interface it chooses without PLINTOR_SMSC_INTERFACE.

#include <gtest/gtest.h>

#include "networking/ControllerRig.h"

namespace {

using controller_test::Bytes;
using controller_test::Controller;
using controller_test::frameOf;

// Reads the station address from bank 1 as three 16-bit registers at offsets 4, 6 and 8, low byte
// first: 0x1b0a yields 0a, 1b. Bank 1 stays selected afterwards.
Bytes addressRegisters(Controller& controller)
{
    controller.selectBank(1);
    Bytes address;
    for (unsigned offset = 4; offset < 10; offset += 2) {
        const uint32_t pair = controller.read(offset);
        address.push_back(uint8_t(pair));
        address.push_back(uint8_t(pair >> 8));
    }
    return address;
}

TEST(SMSCController, FactoryPublishesTheTargetAndItsFiveParameters)
{
    SMSC_NS::SMSC_Factory* factory = SMSC_91C111_GetFactory();
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(*info, {"SMSC_91C111", "1.00", "SMSC 91C111 ethernet controller", "Target"});
    ASSERT_EQ(info->parameterCount, 5u);
    const char* names[] = {"enabled", "mac_address", "promiscuous", "cache_size", "not_lan911x"};
    for (unsigned index = 0; index < 5; ++index)
        EXPECT_STREQ(info->parameterInfo[index].name, names[index]);
    EXPECT_EQ(info->parameterInfo[3].defaultValue, 65536);
    // Only the first four address bytes are checked; the last two may be anything.
    EXPECT_EQ(std::string(info->parameterInfo[1].defaultString).rfind("02:48:4c:ef:", 0), 0u)
        << info->parameterInfo[1].defaultString;
    factory->dereference();
}

TEST(SMSCController, AddressTextsReachTheRegistersAtReset)
{
    unsigned char fallback[6];
    // Short address texts are completed from this address: "ab:cd" sets two bytes and takes the
    // other four from here. In "::1" the two empty fields count as zero, so three bytes are set
    // and three are taken over.
    SMSC_NS::defaultMACAddress(fallback);
    const Bytes same = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    struct Case
    {
        const char* text;
        Bytes address;
    } const cases[] = {
        {"0a:1b:2c:3d:4e:5f", same},
        {"0a-1b-2c-3d-4e-5f", same},
        {"0a1b2c3d4e5f", same},
        {"1:2:3:4:5:6", {1, 2, 3, 4, 5, 6}},
        {"ab:cd", {0xab, 0xcd, fallback[2], fallback[3], fallback[4], fallback[5]}},
        {"::1", {0, 0, 1, fallback[3], fallback[4], fallback[5]}},
    };
    for (const Case& c : cases) {
        Controller controller(Controller::Settings{{"enabled", "true"}, {"mac_address", c.text}});
        controller.start();
        EXPECT_EQ(addressRegisters(controller), c.address) << c.text;
    }
    Controller automatic(Controller::Settings{{"enabled", "true"}, {"mac_address", "auto"}});
    automatic.start();
    EXPECT_EQ(addressRegisters(automatic)[0] & 0x03, 0x02) << "individual and locally administered";
}

// The host bridge's end of the "state" port: it records the items asked for and answers
// the address query with `address`.
struct BridgeState
{
    BridgeState()
    {
        port.setValue.addBinding(fab::memberBinding(this, &BridgeState::set));
        port.getValue.addBinding(fab::memberBinding(this, &BridgeState::get));
    }
    void set(unsigned long value) { items.push_back(value); }
    // Gives the same answer whichever item was asked for last.
    unsigned long get() { return address; }
    fab::ValueStatePort64 port;
    std::vector<unsigned long> items;
    unsigned long address = 0;
};

TEST(SMSCController, HardResetTakesTheHostBridgesAddressAndStartsIt)
{
    // The address sits in the integer with its first byte lowest: 0x...3412 starts 12:34, and 0xBC
    // is the sixth byte. An answer of 0 means the bridge has no address, and the mac_address
    // parameter stays in force.
    for (unsigned long answer : {0x0000BC9A78563412ul, 0ul}) {
        Controller controller(Controller::Settings{{"enabled", "true"}, {"mac_address", "02:00:00:00:00:01"}});
        BridgeState bridge;
        bridge.address = answer;
        // The port must be connected before start(), since the queries are made during it.
        ASSERT_TRUE(controller.smsc->findPort("state") >> bridge.port);
        controller.start();
        // The same three items are expected in this order for both answers, so a zero address does
        // not cut the sequence short.
        EXPECT_EQ(bridge.items, (std::vector<unsigned long>{4, 1, 2}));
        const Bytes expected = answer ? Bytes{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc} : Bytes{2, 0, 0, 0, 0, 1};
        EXPECT_EQ(addressRegisters(controller), expected) << std::hex << answer;
    }
}

TEST(SMSCController, WithoutTheVariableEnabledMeansTheLinkAndDisabledNothing)
{
    // Both rounds make the same calls, including the request to enable the host interface; only
    // the parameter differs. Enabled, the frame reaches the link and the interface is the direct
    // one; disabled, neither happens.
    for (bool enabled : {true, false}) {
        Controller controller(Controller::Settings{{"enabled", enabled ? "true" : "false"}});
        controller.start();
        controller.smsc->SetHostInterfaceEnabled(true);
        controller.selectBank(0);
        controller.write(0, 0x0001);
        controller.transmit(frameOf(60));
        EXPECT_EQ(controller.bridge.received.size(), enabled ? 1u : 0u) << enabled;
        EXPECT_EQ(controller.smsc->hostInterface().direct(), enabled);
    }
}

TEST(SMSCController, OutOfRangeCacheSizeIsClampedWithAWarning)
{
    std::unique_ptr<Controller> controller;
    const std::string printed = halvane_test::printed([&] {
        // The controller is built inside the capture because the warning is printed during
        // construction; the pointer outside keeps it alive for the register check.
        controller = std::make_unique<Controller>(Controller::Settings{{"enabled", "true"}, {"cache_size", "1000000"}});
    });
    EXPECT_NE(printed.find("WARNING: board.smsc_91c111: cache_size 1000000 lies outside 8192 to 131072; using 131072"),
              std::string::npos)
        << printed;
    controller->start();
    controller->selectBank(0);
    // The high byte is free memory and the low byte total memory, in units of 2048 bytes: 0x40 is
    // 64, and 64 * 2048 = 131072, the clamped size.
    EXPECT_EQ(controller->read(8), 0x4040u);
}

}  // namespace
