#pragma once

// The "quib" packet interface: the controller's own "eth" link port. The controller is
// the link's master: it transmits with sendToSlave and receives through its handler of
// sendToMaster, both on the simulation thread and without copies. No filtering happens:
// every delivered frame is offered to the packet memory.

#include "Components/networking/SMSC/SMSCPacketInterface.h"
#include "Components/networking/VirtualEthernet.h"

namespace SMSC_NS {

// The link carries every frame: the receive settings have no effect on it.
class PktVirtualEthernet : public PktWithoutHostDevice
{
public:
    PktVirtualEthernet(Listener* listener, MsgInterface* messages);
    ~PktVirtualEthernet() override;

    bool SendPacket(const unsigned char* frame, unsigned length) override;
    bool ReceivedPacketAvailable() const override { return current != nullptr; }
    uint32_t ReceivedPacketLength() const override { return current ? uint32_t(current->length) : 0; }
    rxEvent* ReceivedPacket() override;
    void FreePacket(rxEvent*) override { current = nullptr; }

    // The handler of sendToMaster: the frame is consumed before this returns.
    void RecvPacket(EthernetFrame* frame);

private:
    fastdelegate::DelegateMemento handler();

    VirtualEthernet* port;
    rxEvent record;
    EthernetFrame* current = nullptr;
};

}  // namespace SMSC_NS
