#include <algorithm>

#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

namespace {
constexpr unsigned dhcpClientPort = 68;
constexpr unsigned dhcpServerPort = 67;
constexpr unsigned nameServerPort = 53;
}  // namespace

template <class Network> bool UDPLayer<Network>::connid::operator<(connid const& other) const
{
    if (address != other.address)
        return address < other.address;
    return port < other.port;
}

template <class Network>
UDPLayer<Network>::connection::connection(UDPLayer* owner_, connid const& key_, bool translated_)
    : owner(owner_), key(key_), translated(translated_)
{
}

template <class Network> UDPLayer<Network>::connection::~connection()
{
    owner->associations.erase(key);
    delete socket;
}

template <class Network> bool UDPLayer<Network>::connection::want_wakeup(unsigned long* when)
{
    *when = last_activity + idleTimeout;
    return true;
}

template <class Network> void UDPLayer<Network>::connection::readable(bool)
{
    IPv4addr sender;
    int senderPort = 0;
    std::vector<uint8_t>& buffer = owner->receiveBuffer;
    int length = socket->recv(&sender, &senderPort, buffer.data(), unsigned(buffer.size()));
    if (length <= 0)
        return;
    // The host socket takes datagrams from anyone: only the guest's own peers are answered.
    if (std::find(peers.begin(), peers.end(), connid{sender, uint32_t(senderPort)}) == peers.end())
        return;
    if (translated) {
        IPv4addr fake;
        if (!owner->ipv4->vnet_ns_real_to_fake(sender, fake))
            return;
        sender = fake;
    }
    owner->send(sender, key.address, unsigned(senderPort), key.port, buffer.data(), unsigned(length));
    last_activity = owner->world->get_time();
}

template <class Network> void UDPLayer<Network>::connection::sentTo(connid const& peer)
{
    auto known = std::find(peers.begin(), peers.end(), peer);
    if (known != peers.end())
        peers.erase(known);
    else if (peers.size() == peerLimit)
        peers.erase(peers.begin());
    peers.push_back(peer);
}

template <class Network> void UDPLayer<Network>::connection::wakeup()
{
    delete this;
}

template <class Network> UDPLayer<Network>::~UDPLayer()
{
    while (!associations.empty())
        delete associations.begin()->second;
}

template <class Network> void UDPLayer<Network>::recv(PacketIn& datagram, IPv4addr source, IPv4addr destination)
{
    world->dump(datagram.cursor, datagram.remaining, "udpin");
    uint8_t const* start = datagram.cursor;
    int received = datagram.remaining;
    unsigned sourcePort = datagram.get16();
    unsigned destinationPort = datagram.get16();
    int length = datagram.get16();
    unsigned checksum = datagram.get16();
    if (received < length || length < 8)
        return;
    if (checksum != 0 &&
        Network::tcpudp_checksum(source, destination, protocolUDP, start, std::min(length, received)) != 0)
        return;
    uint8_t const* payload = start + 8;
    int payloadLength = length - 8;

    IPv4addr target = destination;
    bool translated = false;
    int destinationClass = ipv4->vnet_classify(destination);
    if (destinationClass != Network::outside) {
        if (sourcePort == dhcpClientPort && destinationPort == dhcpServerPort) {
            if (destinationClass == Network::broadcast_address || destination == ipv4->gateway) {
                PacketIn message(payload, payloadLength);
                dhcpv4->recv(message, source, destination);
            }
            return;
        }
        if (destinationPort != nameServerPort || !ipv4->vnet_ns_fake_to_real(destination, target))
            return;
        translated = true;
    } else if (!allowLoopback && reachesHostLoopback(destination)) {
        // The simulator's own servers listen there.
        return;
    }

    connid key{source, sourcePort};
    auto found = associations.find(key);
    bool fresh = found == associations.end();
    connection* flow;
    if (fresh) {
        if (associations.size() >= associationLimit)
            return;
        flow = new connection(this, key, translated);
        associations.emplace(key, flow);
        flow->socket = world->udp_socket_open(flow);
    } else {
        flow = found->second;
    }
    int sent = flow->socket->send(target, int(destinationPort), payload, unsigned(payloadLength));
    if (fresh && sent < 0) {
        // A flow whose host socket cannot send holds no socket slot.
        delete flow;
        return;
    }
    flow->sentTo(connid{target, destinationPort});
    flow->last_activity = world->get_time();
}

template <class Network>
void UDPLayer<Network>::send(IPv4addr source, IPv4addr destination, unsigned sourcePort, unsigned destinationPort,
                             unsigned char const* data, unsigned length)
{
    PacketOut datagram;
    datagram.append16(sourcePort);
    datagram.append16(destinationPort);
    datagram.append16(length + 8);
    datagram.append16(0);
    datagram.append(data, int(length));
    int checksum = Network::tcpudp_checksum(source, destination, protocolUDP, datagram.data, datagram.length);
    datagram.put16(6, checksum == 0 ? 0xFFFFu : unsigned(checksum));
    world->dump(datagram.data, datagram.length, "udpout");
    ipv4->send(source, destination, protocolUDP, datagram, !uro);
}

template class UDPLayer<IPv4>;

}  // namespace UserNetProxy
