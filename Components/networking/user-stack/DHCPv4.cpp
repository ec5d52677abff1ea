#include <algorithm>
#include <iterator>
#include <sstream>

#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

namespace {
constexpr uint32_t dhcpMagicCookie = 0x63825363;
constexpr int dhcpLeaseSeconds = 86400;
constexpr int dhcpOptionMax = 255;  // data bytes one option can carry

enum DhcpOptionCode : unsigned
{
    dhcpPad = 0,
    dhcpSubnetMask = 1,
    dhcpRouter = 3,
    dhcpNameServers = 6,
    dhcpBroadcast = 28,
    dhcpRequestedAddress = 50,
    dhcpLeaseTime = 51,
    dhcpMessageType = 53,
    dhcpServerId = 54,
    dhcpParameterList = 55,
    dhcpDomainSearch = 119,
    dhcpEnd = 255
};

// The options a reply can carry; bit i of a reply's mask selects entry i.
unsigned const dhcpOptionTable[] = {dhcpSubnetMask, dhcpRouter, dhcpNameServers, dhcpBroadcast, dhcpDomainSearch};

MAC const dhcpDeclinedOwner = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// Labels of a domain, empty ones skipped; false when a label is longer than 63 bytes.
bool dhcpDomainLabels(std::string const& domain, std::vector<std::string>& labels)
{
    std::istringstream parts(domain);
    std::string label;
    while (std::getline(parts, label, '.')) {
        if (label.empty())
            continue;
        if (label.size() > 63)
            return false;
        labels.push_back(label);
    }
    return true;
}

// Appends one name with suffix compression against the names emitted before it.
void dhcpEncodeName(std::vector<std::string> const& labels, std::map<std::string, int>& suffixes, PacketOut& out)
{
    for (size_t i = 0; i < labels.size(); ++i) {
        std::string suffix;
        for (size_t j = i; j < labels.size(); ++j)
            suffix += labels[j] + '.';
        auto earlier = suffixes.find(suffix);
        if (earlier != suffixes.end()) {
            out.append8(0xC0 | unsigned(earlier->second >> 8));
            out.append8(unsigned(earlier->second & 0xFF));
            return;
        }
        suffixes.emplace(suffix, out.length);
        out.append8(unsigned(labels[i].size()));
        out.append(labels[i].data(), int(labels[i].size()));
    }
    out.append8(0);
}
}  // namespace

// What one client message asks for, read from its fixed part and options.
struct DHCPv4::Request
{
    NetInt32 xid;
    MAC client;
    IPv4addr ciaddr;
    IPv4addr giaddr;
    IPv4addr requested;
    bool requestedByOption = false;
    int type = 0;
    unsigned mask = 0;
};

void DHCPv4::init(IPv4addr start, unsigned count)
{
    pool_start = start.host();
    pool_size = count;
}

void DHCPv4::recv(PacketIn& message, IPv4addr, IPv4addr)
{
    world->dump(message.cursor, message.remaining, "dhcpv4in");
    Request request;
    message.get8();  // op is not examined
    unsigned htype = message.get8();
    unsigned hlen = message.get8();
    message.get8();
    std::memcpy(&request.xid.raw, message.eat(4), 4);
    message.eat(4);  // secs, flags
    request.ciaddr = message.getIPv4();
    message.eat(4);  // yiaddr
    message.eat(4);  // siaddr
    request.giaddr = message.getIPv4();
    request.client = message.getMAC();
    message.eat(10 + 64 + 128);
    uint32_t cookie = message.get32();
    if (htype != 1 || hlen != 6 || cookie != dhcpMagicCookie)
        return;
    request.requested = request.ciaddr;

    while (message.remaining > 0) {
        unsigned code = message.get8();
        if (code == dhcpEnd)
            break;
        if (code == dhcpPad)
            continue;
        int length = std::min<int>(message.get8(), message.remaining);
        PacketIn data(message.eat(length), length);
        switch (code) {
        case dhcpRequestedAddress:
            request.requested = data.getIPv4();
            request.requestedByOption = true;
            break;
        case dhcpMessageType:
            request.type = data.get8();
            break;
        case dhcpServerId:
            if (data.getIPv4() != ipv4->gateway)
                return;
            break;
        case dhcpParameterList:
            while (data.remaining > 0) {
                unsigned wanted = data.get8();
                for (unsigned bit = 0; bit < std::size(dhcpOptionTable); ++bit)
                    if (dhcpOptionTable[bit] == wanted)
                        request.mask |= 1u << bit;
            }
            break;
        default:
            break;
        }
    }
    uint64_t now = world->get_time();
    if (!leases.empty())
        sweep(now);
    handle(request);
}

void DHCPv4::sweep(uint64_t now)
{
    for (auto entry = leases.begin(); entry != leases.end();)
        entry = entry->second.expiry < now ? leases.erase(entry) : std::next(entry);
}

bool DHCPv4::leasedTo(uint32_t index, MAC const& client) const
{
    auto found = leases.find(index);
    return found != leases.end() && found->second.client == client && !found->second.declined;
}

void DHCPv4::handle(Request const& message)
{
    uint64_t now = world->get_time();
    IPv4addr broadcast = IPv4::ipv4bc;
    switch (message.type) {
    case discover: {
        uint32_t index = 0;
        auto held = std::find_if(leases.begin(), leases.end(), [&](auto const& entry) {
            return entry.second.client == message.client && !entry.second.declined;
        });
        if (held != leases.end()) {
            index = held->first;
        } else {
            while (index < pool_size && leases.count(index))
                ++index;
            if (index == pool_size)
                return;
        }
        send(offer, message.xid, message.client, message.mask, broadcast, message.giaddr,
             IPv4addr::fromHost(pool_start + index));
        break;
    }
    case request: {
        uint32_t index = message.requested.host() - pool_start;
        auto found = leases.find(index);
        if (index >= pool_size || (found != leases.end() && !leasedTo(index, message.client))) {
            send(nak, message.xid, message.client, message.mask, broadcast, message.giaddr, message.requested);
            return;
        }
        if (found == leases.end())
            leases.emplace(index, lease{message.requested, message.client, false, 0});
        leases[index].expiry = now + leaseTime;
        send(ack, message.xid, message.client, message.mask, broadcast, message.giaddr, message.requested);
        break;
    }
    case decline: {
        // The client found the address in use: it stays out of offers for a lease time.
        IPv4addr address = message.requestedByOption ? message.requested : message.ciaddr;
        uint32_t index = address.host() - pool_start;
        auto found = leases.find(index);
        if (index >= pool_size || (found != leases.end() && !leasedTo(index, message.client)))
            return;
        leases[index] = lease{address, dhcpDeclinedOwner, true, now + leaseTime};
        break;
    }
    case release: {
        uint32_t index = message.ciaddr.host() - pool_start;
        if (index < pool_size && leasedTo(index, message.client))
            leases.erase(index);
        break;
    }
    case inform:
        send(ack, message.xid, message.client, message.mask, message.ciaddr, message.giaddr, IPv4::ipv4zero);
        break;
    default:
        break;
    }
}

void DHCPv4::send(dhcpmsg type, NetInt32 xid, MAC const& client, unsigned optionMask, IPv4addr destination,
                  IPv4addr relay, IPv4addr yourAddress)
{
    PacketOut reply;
    reply.append8(2);
    reply.append8(1);
    reply.append8(6);
    reply.append8(0);
    reply.append(&xid.raw, 4);
    reply.append32(0);  // secs, flags
    reply.append(destination == IPv4::ipv4bc ? IPv4::ipv4zero : destination);
    reply.append(yourAddress);
    reply.append(ipv4->gateway);
    reply.append(relay);
    reply.append(client);
    uint8_t zeros[10 + 64 + 128] = {};
    reply.append(zeros, sizeof zeros);
    reply.append32(dhcpMagicCookie);

    reply.append8(dhcpMessageType);
    reply.append8(1);
    reply.append8(type);
    reply.append8(dhcpServerId);
    reply.append8(4);
    reply.append(ipv4->gateway);
    if (type != nak) {
        if (yourAddress != IPv4::ipv4zero) {
            reply.append8(dhcpLeaseTime);
            reply.append8(4);
            reply.append32(dhcpLeaseSeconds);
        }
        for (unsigned bit = 0; bit < std::size(dhcpOptionTable); ++bit) {
            if (!(optionMask & 1u << bit))
                continue;
            PacketOut data;
            switch (dhcpOptionTable[bit]) {
            case dhcpSubnetMask:
                opt_subnet(data);
                break;
            case dhcpRouter:
                opt_router(data);
                break;
            case dhcpNameServers:
                opt_nameservers(data);
                break;
            case dhcpBroadcast:
                opt_broadcast(data);
                break;
            default:
                opt_domains(data);
                break;
            }
            reply.append8(dhcpOptionTable[bit]);
            reply.append8(unsigned(data.length));
            reply.append(data.data, data.length);
        }
    }
    reply.append8(dhcpEnd);
    world->dump(reply.data, reply.length, "dhcpv4out");
    udp->send(ipv4->gateway, destination, 67, 68, reply.data, unsigned(reply.length));
}

void DHCPv4::opt_subnet(PacketOut& out)
{
    out.append32(ipv4->subnetMask());
}

void DHCPv4::opt_router(PacketOut& out)
{
    out.append(ipv4->gateway);
}

void DHCPv4::opt_nameservers(PacketOut& out)
{
    IPv4addr server;
    for (int i = 0; out.length + 4 <= dhcpOptionMax && ipv4->vnet_ns_get_fake(i, server); ++i)
        out.append(server);
}

void DHCPv4::opt_broadcast(PacketOut& out)
{
    out.append32(ipv4->broadcastAddress());
}

void DHCPv4::opt_domains(PacketOut& out)
{
    std::map<std::string, int> suffixes;
    for (std::string const& domain : stack->domains) {
        std::vector<std::string> labels;
        if (!dhcpDomainLabels(domain, labels))
            continue;
        // A domain that would overflow the option's length byte ends the list.
        PacketOut extended = out;
        std::map<std::string, int> extendedSuffixes = suffixes;
        dhcpEncodeName(labels, extendedSuffixes, extended);
        if (extended.length > dhcpOptionMax)
            break;
        out = std::move(extended);
        suffixes = std::move(extendedSuffixes);
    }
}

}  // namespace UserNetProxy
