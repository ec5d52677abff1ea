#pragma once

// An Ethernet controller built by its factory on a test scheduler: a bus master on its
// window, its interrupt line recorded, its warnings heard on the control port, and a
// host bridge end on its link that keeps copies of what it receives.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components/networking/SMSC/SMSC.h"
#include "Components/networking/SMSC/SMSCRegisters.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Generated/RegisterBusMaster.h"
#include "support/DeviceTestSupport.h"
#include "support/TestScheduler.h"

namespace controller_test {

using Bytes = std::vector<uint8_t>;

// A 60-byte (or longer) frame from one address to another, its payload counting up.
inline Bytes frameOf(std::size_t length, uint8_t seed = 0)
{
    Bytes frame(length);
    for (std::size_t i = 0; i < length; ++i)
        frame[i] = uint8_t(seed + i);
    return frame;
}

struct BridgeEnd
{
    BridgeEnd() { port.sendToSlave.addBinding(fab::memberBinding(this, &BridgeEnd::receive)); }
    void receive(EthernetFrame* frame) { received.emplace_back(frame->data, frame->data + frame->length); }
    void deliver(const Bytes& frame)
    {
        EthernetFrame incoming(frame.data(), int32_t(frame.size()));
        port.sendToMaster(&incoming);
    }
    VirtualEthernet port;
    std::vector<Bytes> received;
};

// The guest's side of a controller's register window at `base` of a bus master.
struct Guest
{
    uint64_t base = 0;
    std::unique_ptr<register_test::BusMaster> bus;

    uint32_t read(unsigned offset, unsigned bytes = 2)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus->read(base + offset, value, bytes), pv::Tx_Result::OK) << "read at " << offset;
        return uint32_t(value);
    }
    void write(unsigned offset, uint32_t value, unsigned bytes = 2)
    {
        EXPECT_EQ(bus->write(base + offset, value, bytes), pv::Tx_Result::OK) << "write at " << offset;
    }
    void selectBank(unsigned bank) { write(14, bank); }

    // The guest's transmit: allocate, write the packet through 32-bit DATA accesses,
    // enqueue. Returns the packet number.
    uint32_t transmit(const Bytes& frame)
    {
        selectBank(2);
        write(0, 0x20);  // allocate
        const uint32_t number = read(3, 1);
        write(2, number, 1);
        write(6, 0x4000);  // pointer: transmit area, auto-increment, offset 0
        Bytes packet(4 + frame.size() + 2, 0);
        const uint32_t count = uint32_t(frame.size()) + 6;
        packet[2] = uint8_t(count);
        packet[3] = uint8_t(count >> 8);
        std::copy(frame.begin(), frame.end(), packet.begin() + 4);
        packet.back() = 0;  // control: even length
        for (std::size_t at = 0; at < packet.size(); at += 4) {
            uint32_t word = 0;
            for (std::size_t byte = 0; byte < 4 && at + byte < packet.size(); ++byte)
                word |= uint32_t(packet[at + byte]) << (8 * byte);
            write(8, word, 4);
        }
        write(0, 0xC0);  // enqueue
        return number;
    }

    // The head of the receive FIFO as the guest reads it: status, frame; then removed
    // and released.
    struct Received
    {
        uint16_t status;
        Bytes frame;
    };
    Received receive()
    {
        selectBank(2);
        write(6, 0xE000);  // pointer: receive area, auto-increment, read
        const uint32_t head = read(8, 4);
        Received received{uint16_t(head), {}};
        const uint32_t count = head >> 16 & 0xFFF;
        Bytes bytes;
        for (uint32_t at = 4; at < count; at += 4) {
            const uint32_t word = read(8, 4);
            for (unsigned byte = 0; byte < 4; ++byte)
                bytes.push_back(uint8_t(word >> (8 * byte)));
        }
        bytes.resize(count - 4);
        const uint8_t control = bytes.back();
        const std::size_t length = count - 6 + (control & 0x20 ? 1 : 0);
        received.frame.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        write(0, 0x80);  // remove and release
        return received;
    }
    uint32_t rxFifoHead()
    {
        selectBank(2);
        return read(5, 1);
    }

};

struct Controller : Guest
{
    using Settings = std::vector<std::pair<std::string, std::string>>;

    Controller() : Controller(Settings{{"enabled", "true"}, {"cache_size", "8192"}}) {}
    explicit Controller(const Settings& settings)
    {
        SMSC_NS::SMSC_Factory* factory = SMSC_91C111_GetFactory();
        smsc.reset(static_cast<SMSC_NS::SMSC*>(
            factory->instantiate("board:smsc_91c111", scheduler.context(), halvane_test::paramsOf(settings))));
        factory->dereference();
        control.message.addBinding(fab::memberBinding(this, &Controller::onMessage));
        EXPECT_TRUE(control.connectTo(smsc->findPort("$control"), fab::EdgeLabelPtr()));
        EXPECT_TRUE(smsc->findPort("intr") >> intr.port);
        EXPECT_TRUE(smsc->findPort("eth") >> bridge.port);
        bus = std::make_unique<register_test::BusMaster>(smsc->findPort("pvbus"));
    }
    ~Controller()
    {
        bus.reset();
        smsc.reset();
    }

    // Interconnect and the first hard reset, as at the start of a simulation.
    void start()
    {
        smsc->connect();
        smsc->reset(true);
    }
    void onMessage(const std::string& text, int) { messages.push_back(text); }

    halvane_test::TestScheduler scheduler;
    std::unique_ptr<SMSC_NS::SMSC> smsc;
    fab::FABControlProtocol control;
    halvane_test::Line intr;
    BridgeEnd bridge;
    std::vector<std::string> messages;
};

}  // namespace controller_test
