#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

namespace {
constexpr uint16_t arpRequest = 1;
constexpr uint16_t arpReply = 2;
}  // namespace

MAC const Ethernet::mac_bc = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

void Ethernet::recv(PacketIn& frame)
{
    world->dump(frame.cursor, frame.remaining, "etherin");
    try {
        MAC destination = frame.getMAC();
        frame.getMAC();  // the source is not examined
        uint16_t type = frame.get16();
        if (destination != own && destination != mac_bc)
            return;
        if (type == etherTypeIPv4)
            ipv4->recv(frame);
        else if (type == etherTypeARP)
            arp->recv(frame);
    } catch (DecodingFailure const&) {
        // A packet too short for its fields ends here; what the layers did stands.
    }
}

void Ethernet::send(MAC const& source, MAC const& destination, NetInt16 type, PacketOut& payload)
{
    PacketOut frame;
    frame.append(destination);
    frame.append(source);
    frame.append16(type.host());
    frame.append(payload.data, payload.length);
    world->dump(frame.data, frame.length, "etherout");
    world->raw_send(frame.data, unsigned(frame.length));
}

void ARP::recv(PacketIn& packet)
{
    world->dump(packet.cursor, packet.remaining, "arpin");
    uint16_t hardwareType = packet.get16();
    uint16_t protocolType = packet.get16();
    uint8_t hardwareLength = packet.get8();
    uint8_t protocolLength = packet.get8();
    if (hardwareType != 1 || protocolType != etherTypeIPv4 || hardwareLength != 6 || protocolLength != 4)
        return;
    uint16_t operation = packet.get16();
    MAC senderMAC = packet.getMAC();
    IPv4addr senderIP = packet.getIPv4();
    packet.getMAC();
    IPv4addr targetIP = packet.getIPv4();

    enter(senderIP, senderMAC);
    int targetClass = ipv4->vnet_classify(targetIP);
    if (operation == arpRequest && (targetClass == IPv4::outside || targetClass == IPv4::own_range))
        send(NetInt16::fromHost(arpReply), targetIP, senderMAC, senderIP);
}

void ARP::send(NetInt16 operation, IPv4addr senderIP, MAC const& targetMAC, IPv4addr targetIP)
{
    PacketOut packet;
    packet.append16(1);
    packet.append16(etherTypeIPv4);
    packet.append8(6);
    packet.append8(4);
    packet.append16(operation.host());
    packet.append(ethernet->own);
    packet.append(senderIP);
    packet.append(targetMAC);
    packet.append(targetIP);
    world->dump(packet.data, packet.length, "arpout");
    ethernet->send(ethernet->own, targetMAC, NetInt16::fromHost(etherTypeARP), packet);
}

void ARP::request(IPv4addr senderIP, IPv4addr targetIP)
{
    send(NetInt16::fromHost(arpRequest), senderIP, Ethernet::mac_bc, targetIP);
}

void ARP::ether_send(IPv4addr source, IPv4addr destination, NetInt16 type, std::vector<PacketOut>& packets)
{
    MAC const* target = &Ethernet::mac_bc;
    if (ipv4->vnet_classify(destination) != IPv4::broadcast_address) {
        target = lookup(destination);
        if (!target) {
            request(source, destination);
            return;
        }
    }
    MAC destinationMAC = *target;
    for (PacketOut& packet : packets)
        ethernet->send(ethernet->own, destinationMAC, type, packet);
}

void ARP::enter(IPv4addr address, MAC const& mac)
{
    auto found = table.find(address);
    if (found != table.end()) {
        found->second.mac = mac;
        return;
    }
    if (table.size() >= tableLimit) {
        auto oldest = table.begin();
        for (auto entry = table.begin(); entry != table.end(); ++entry)
            if (entry->second.age < oldest->second.age)
                oldest = entry;
        table.erase(oldest);
    }
    table.emplace(address, Entry{mac, insertions++});
}

MAC const* ARP::lookup(IPv4addr address) const
{
    auto found = table.find(address);
    return found == table.end() ? nullptr : &found->second.mac;
}

}  // namespace UserNetProxy
