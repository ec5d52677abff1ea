#include <algorithm>
#include <limits>

#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

namespace {
constexpr int ipv4HeaderLength = 20;
constexpr uint16_t moreFragmentsFlag = 0x2000;
constexpr uint16_t fragmentOffsetMask = 0x1FFF;
constexpr int32_t totalUnknown = 65537;

// Header of one outgoing datagram or fragment, its checksum filled in.
void ipv4WriteHeader(PacketOut& out, int totalLength, int identification, unsigned flagsAndOffset, int protocol,
                     IPv4addr source, IPv4addr destination)
{
    out.append8(0x45);
    out.append8(0x10);
    out.append16(unsigned(totalLength));
    out.append16(unsigned(identification));
    out.append16(flagsAndOffset);
    out.append8(64);
    out.append8(unsigned(protocol));
    out.append16(0);
    out.append(source);
    out.append(destination);
    out.put16(10, unsigned(ipv4_checksum(out.data, out.length, ipv4HeaderLength)));
}
}  // namespace

IPv4addr const IPv4::ipv4bc = IPv4addr::fromHost(0xFFFFFFFF);
IPv4addr const IPv4::ipv4zero = IPv4addr::fromHost(0);

bool IPv4::partialid::operator<(partialid const& other) const
{
    if (source != other.source)
        return source < other.source;
    if (destination != other.destination)
        return destination < other.destination;
    return identification < other.identification;
}

IPv4::~IPv4()
{
    for (auto& entry : fragments)
        delete entry.second;
}

int IPv4::tcpudp_checksum(IPv4addr source, IPv4addr destination, int protocol, unsigned char const* data,
                          int length)
{
    uint8_t pseudo[12];
    std::memcpy(pseudo, &source.raw, 4);
    std::memcpy(pseudo + 4, &destination.raw, 4);
    pseudo[8] = 0;
    pseudo[9] = uint8_t(protocol);
    pseudo[10] = uint8_t(length >> 8);
    pseudo[11] = uint8_t(length);
    return checksum_fold(uint64_t(checksum_word_sum(pseudo, 12)) + checksum_word_sum(data, length));
}

void IPv4::vnet_init(unsigned n, unsigned prefixLength)
{
    uint32_t hostmask = prefixLength >= 32 ? 0 : 0xFFFFFFFFu >> prefixLength;
    broadcast = n | hostmask;
    network = n & ~hostmask;
    size = broadcast + 1 - network;
    netmask = ~hostmask;
    lowest_own = broadcast - 3;
    gateway = IPv4addr::fromHost(broadcast - 1);
    host_alias = IPv4addr::fromHost(broadcast - 2);
    dhcpv4->init(IPv4addr::fromHost(network + 1), size / 2 - 1);
}

int IPv4::vnet_classify(IPv4addr address) const
{
    if (address == ipv4bc)
        return broadcast_address;
    uint32_t h = address.host();
    if (h - network >= size)
        return outside;
    if (h == broadcast)
        return broadcast_address;
    return h < lowest_own ? guest_range : own_range;
}

bool IPv4::vnet_add_ns(IPv4addr host)
{
    if (virtual_ns.empty()) {
        virtual_ns.push_back(gateway);
    } else {
        // The own range keeps a spare address below the newest server; it must stay
        // clear of the addresses DHCP hands out.
        uint32_t poolEnd = dhcpv4->poolStart() + dhcpv4->poolSize();
        if (lowest_own - 1 < poolEnd)
            return false;
        virtual_ns.push_back(IPv4addr::fromHost(lowest_own));
        --lowest_own;
    }
    host_ns.push_back(host);
    return true;
}

bool IPv4::vnet_ns_fake_to_real(IPv4addr fake, IPv4addr& real) const
{
    for (size_t i = 0; i < virtual_ns.size(); ++i)
        if (virtual_ns[i] == fake) {
            real = host_ns[i];
            return true;
        }
    return false;
}

bool IPv4::vnet_ns_real_to_fake(IPv4addr real, IPv4addr& fake) const
{
    for (size_t i = 0; i < host_ns.size(); ++i)
        if (host_ns[i] == real) {
            fake = virtual_ns[i];
            return true;
        }
    return false;
}

bool IPv4::vnet_ns_get_fake(int index, IPv4addr& fake) const
{
    if (index < 0 || size_t(index) >= virtual_ns.size())
        return false;
    fake = virtual_ns[size_t(index)];
    return true;
}

void IPv4::send(IPv4addr source, IPv4addr destination, int protocol, PacketOut& payload, bool allowFragments)
{
    int id = identification;
    identification = (identification + 1) % 65536;
    int total = ipv4HeaderLength + payload.length;

    std::vector<PacketOut> packets(1);
    ipv4WriteHeader(packets[0], total, id, 0, protocol, source, destination);
    packets[0].append(payload.data, payload.length);
    world->dump(packets[0].data, packets[0].length, "ipv4out");

    if (allowFragments && ethernet->mtu < total) {
        int chunk = (ethernet->mtu - ipv4HeaderLength) & ~7;
        packets.clear();
        for (int offset = 0; offset < payload.length; offset += chunk) {
            int n = std::min(chunk, payload.length - offset);
            bool more = offset + n < payload.length;
            PacketOut fragment;
            ipv4WriteHeader(fragment, ipv4HeaderLength + n, id, (more ? moreFragmentsFlag : 0u) | unsigned(offset / 8),
                            protocol, source, destination);
            fragment.append(payload.data + offset, n);
            world->dump(fragment.data, fragment.length, "ipv4fragout");
            packets.push_back(std::move(fragment));
        }
    }
    // An ARP request the stack sends must carry a sender address inside the subnet.
    IPv4addr arpSource = vnet_classify(source) == outside ? gateway : source;
    arp->ether_send(arpSource, destination, NetInt16::fromHost(etherTypeIPv4), packets);
}

void IPv4::recv(PacketIn& datagram)
{
    uint8_t const* start = datagram.cursor;
    int received = datagram.remaining;
    uint8_t versionAndLength = datagram.get8();
    datagram.get8();
    int total = datagram.get16();
    uint32_t id = datagram.get16();
    uint16_t flagsAndOffset = datagram.get16();
    unsigned timeToLive = datagram.get8();
    int protocol = datagram.get8();
    datagram.get16();
    IPv4addr source = datagram.getIPv4();
    IPv4addr destination = datagram.getIPv4();

    bool moreFragments = flagsAndOffset & moreFragmentsFlag;
    unsigned offset = (flagsAndOffset & fragmentOffsetMask) * 8u;
    world->dump(start, received, moreFragments || offset ? "ipv4fragin" : "ipv4in");

    int headerLength = (versionAndLength & 0x0F) * 4;
    if (versionAndLength >> 4 != 4 || headerLength < ipv4HeaderLength)
        return;
    if (ipv4_checksum(start, received, headerLength) != 0)
        return;
    if (received < total || total < headerLength)
        return;

    ICMPv4::header quote;
    quote.length = std::min({headerLength + 64, total, int(sizeof quote.bytes)});
    std::memcpy(quote.bytes, start, size_t(quote.length));

    if (timeToLive == 0) {
        icmpv4->send(ICMPv4::time_exceeded, quote, gateway);
        return;
    }
    PacketIn payload(start + headerLength, total - headerLength);
    if (!moreFragments && offset == 0) {
        dispatch(protocol, payload, source, destination, quote);
        return;
    }
    std::vector<uint8_t> whole;
    if (!reassemble({source, destination, id}, offset, moreFragments, timeToLive, payload, whole))
        return;
    // The trace shows the datagram as rebuilt from its fragments.
    PacketOut rebuilt;
    rebuilt.append(start, headerLength);
    rebuilt.put16(2, unsigned(headerLength + int(whole.size())));
    rebuilt.put16(6, 0);
    rebuilt.put16(10, 0);
    rebuilt.put16(10, unsigned(ipv4_checksum(rebuilt, headerLength)));
    rebuilt.append(whole.data(), int(whole.size()));
    world->dump(rebuilt.data, rebuilt.length, "ipv4in");
    PacketIn complete(whole.data(), int(whole.size()));
    dispatch(protocol, complete, source, destination, quote);
}

void IPv4::dispatch(int protocol, PacketIn& payload, IPv4addr source, IPv4addr destination,
                    ICMPv4::header const& quote)
{
    switch (protocol) {
    case protocolTCP:
        tcp->recv(payload, source, destination, quote);
        break;
    case protocolUDP:
        udp->recv(payload, source, destination);
        break;
    case protocolICMP:
        icmpv4->recv(payload, source, destination, quote);
        break;
    default:
        icmpv4->send(ICMPv4::protocol_unreachable, quote, gateway);
        break;
    }
}

void IPv4::sweepPartials(uint64_t now)
{
    for (auto entry = fragments.begin(); entry != fragments.end();) {
        if (entry->second->deadline <= now) {
            delete entry->second;
            entry = fragments.erase(entry);
        } else {
            ++entry;
        }
    }
}

bool IPv4::reassemble(partialid const& key, unsigned offset, bool moreFragments, unsigned timeToLive,
                      PacketIn const& payload, std::vector<uint8_t>& whole)
{
    uint64_t now = world->get_time();
    sweepPartials(now);
    auto found = fragments.find(key);
    if (found == fragments.end()) {
        if (fragments.size() >= partialLimit) {
            auto oldest = fragments.begin();
            for (auto entry = fragments.begin(); entry != fragments.end(); ++entry)
                if (entry->second->age < oldest->second->age)
                    oldest = entry;
            delete oldest->second;
            fragments.erase(oldest);
        }
        partial* fresh = new partial;
        std::memset(fresh->received, 0, sizeof fresh->received);
        fresh->total = totalUnknown;
        fresh->deadline = std::numeric_limits<uint64_t>::max();
        fresh->age = partialsMade++;
        found = fragments.emplace(key, fresh).first;
    }
    partial& datagram = *found->second;
    unsigned n = unsigned(payload.remaining);
    if (offset + n > sizeof datagram.data)
        return false;
    std::memcpy(datagram.data + offset, payload.cursor, n);
    std::memset(datagram.received + offset, 1, n);
    if (!moreFragments)
        datagram.total = int32_t(offset + n);
    datagram.deadline = std::min<uint64_t>(datagram.deadline, now + uint64_t(timeToLive) * 1000);

    if (datagram.total == totalUnknown)
        return false;
    uint8_t const* arrived = datagram.received;
    if (std::find(arrived, arrived + datagram.total, uint8_t(0)) != arrived + datagram.total)
        return false;
    whole.assign(datagram.data, datagram.data + datagram.total);
    delete found->second;
    fragments.erase(found);
    return true;
}

}  // namespace UserNetProxy
