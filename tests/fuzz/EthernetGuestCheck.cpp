// The Ethernet controller as a guest drives it. The input is a run of steps, each an
// opcode byte, a register offset byte and a 32-bit value: opcodes 0 to 2 write 1, 2 or 4
// bytes, 3 to 5 read them, 6 delivers the value's low 11 bits of the input's following
// bytes to the controller as a frame from the link, 7 lets simulated time pass. Whatever
// the guest does, every frame the controller hands the link is one its packet memory
// can hold.

#include <algorithm>
#include <memory>
#include <vector>

#include "Components/networking/SMSC/SMSC.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "FuzzChecks.h"
#include "GuestBus.h"
#include "support/TestScheduler.h"

namespace halvane_fuzz {

namespace {

constexpr int32_t LargestFrame = 2048;

struct Link
{
    Link() { port.sendToSlave.addBinding(fab::memberBinding(this, &Link::receive)); }
    void receive(EthernetFrame* frame)
    {
        require(frame->length >= 0 && frame->length <= LargestFrame,
                "the controller hands the link a frame longer than its packet memory");
        ++frames;
    }

    VirtualEthernet port;
    uint64_t frames = 0;
};

struct Line
{
    Line() { port.setValue.addBinding(fab::memberBinding(this, &Line::set)); }
    void set(fab::Signal::State) {}
    fab::Signal port;
};

struct Controller
{
    Controller()
    {
        fab::Params params;
        params.set("enabled", "true");
        SMSC_NS::SMSC_Factory* factory = SMSC_91C111_GetFactory();
        smsc.reset(static_cast<SMSC_NS::SMSC*>(
            factory->instantiate("board:smsc_91c111", checkScheduler().context(), params)));
        factory->dereference();
        control.message.addBinding(fab::memberBinding(this, &Controller::quiet));
        control.connectTo(smsc->findPort("$control"), fab::EdgeLabelPtr());
        smsc->findPort("intr") >> intr.port;
        smsc->findPort("eth") >> link.port;
        bus = std::make_unique<GuestBus>(smsc->findPort("pvbus"));
        smsc->connect();
    }
    ~Controller()
    {
        bus.reset();
        smsc.reset();
    }
    void quiet(const std::string&, int) {}

    std::unique_ptr<SMSC_NS::SMSC> smsc;
    fab::FABControlProtocol control;
    Line intr;
    Link link;
    std::unique_ptr<GuestBus> bus;
};

}  // namespace

void checkEthernetGuest(const uint8_t* data, size_t size)
{
    static Controller controller;
    controller.smsc->reset(true);
    for (size_t at = 0; at + 6 <= size;) {
        const uint8_t opcode = data[at] % 8;
        const uint32_t offset = data[at + 1] % 16;
        const uint32_t value = uint32_t(data[at + 2]) | uint32_t(data[at + 3]) << 8 | uint32_t(data[at + 4]) << 16 |
                               uint32_t(data[at + 5]) << 24;
        at += 6;
        const uint32_t bytes = 1u << (opcode % 3);
        if (opcode < 3) {
            controller.bus->write(offset & ~(bytes - 1), value, bytes);
        } else if (opcode < 6) {
            controller.bus->read(offset & ~(bytes - 1), bytes);
        } else if (opcode == 6) {
            const size_t length = std::min<size_t>(value & 0x7FF, size - at);
            EthernetFrame frame(data + at, int32_t(length));
            controller.link.port.sendToMaster(&frame);
            at += length;
        } else {
            checkScheduler().runFor(value & 0xFFFFF);
        }
    }
    checkScheduler().runFor(1000000);
}

}  // namespace halvane_fuzz
