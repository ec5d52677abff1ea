#include "Components/networking/SMSC/SMSCVirtualEthernet.h"

#include "Framework/Scheduling/PortBinding.h"

namespace SMSC_NS {

PktVirtualEthernet::PktVirtualEthernet(Listener* listener, MsgInterface* messages)
    : PktWithoutHostDevice(listener, messages), port(listener->getQuibPort())
{
    port->sendToMaster.addBinding(handler());
}

// The port outlives this interface when the controller selects another one.
PktVirtualEthernet::~PktVirtualEthernet()
{
    port->sendToMaster.removeBinding(handler());
}

fastdelegate::DelegateMemento PktVirtualEthernet::handler()
{
    return fab::memberBinding(this, &PktVirtualEthernet::RecvPacket);
}

bool PktVirtualEthernet::SendPacket(const unsigned char* frame, unsigned length)
{
    EthernetFrame outgoing(frame, int32_t(length));
    port->sendToSlave(&outgoing);
    return true;
}

void PktVirtualEthernet::RecvPacket(EthernetFrame* frame)
{
    current = frame;
    listener->PacketReceived(this);
    // The frame is the sender's and goes when this returns: one the controller left
    // waiting (its receiver off, its memory full) is dropped, not kept pointing there.
    current = nullptr;
}

rxEvent* PktVirtualEthernet::ReceivedPacket()
{
    if (!current)
        return nullptr;
    record = rxEvent{uint32_t(current->length), current->data, 0};
    return &record;
}

}  // namespace SMSC_NS
