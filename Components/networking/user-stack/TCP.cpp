#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

// Connections are not carried yet: segments go no further than the trace.
template <class Network>
void TCPLayer<Network>::recv(PacketIn& segment, IPv4addr, IPv4addr, ICMPv4::header const&)
{
    world->dump(segment.cursor, segment.remaining, "tcpin");
}

template <class Network>
socket_callback_receiver* TCPLayer<Network>::incoming(IPv4addr, IPv4addr, unsigned, unsigned,
                                                      host_tcp_socket* socket)
{
    delete socket;
    return nullptr;
}

template <class Network> void TCPLayer<Network>::recv_icmp_unreachable(IPv4addr, IPv4addr, unsigned, unsigned)
{
}

template class TCPLayer<IPv4>;

}  // namespace UserNetProxy
