#include <algorithm>

#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

namespace {
// Offload feature bits of the back end that the stack reads.
constexpr unsigned featureTso = 1u << 0;
constexpr unsigned featureTro = 1u << 2;
constexpr unsigned featureUro = 1u << 3;
}  // namespace

Stack::Stack(real_world_interface* world_, StackSettings const& settings)
    : world(world_),
      ethernet(new Ethernet),
      arp(new ARP),
      ipv4(new IPv4),
      icmpv4(new ICMPv4),
      tcp(new TCP),
      udp(new UDP),
      dhcpv4(new DHCPv4)
{
    ethernet->world = world;
    ethernet->arp = arp;
    ethernet->ipv4 = ipv4;
    ethernet->mtu = std::min(settings.mtu, Ethernet::largestMTU);

    arp->world = world;
    arp->ethernet = ethernet;
    arp->ipv4 = ipv4;

    ipv4->world = world;
    ipv4->options = settings.options;
    ipv4->ethernet = ethernet;
    ipv4->arp = arp;
    ipv4->tcp = tcp;
    ipv4->udp = udp;
    ipv4->dhcpv4 = dhcpv4;
    ipv4->icmpv4 = icmpv4;

    icmpv4->world = world;
    icmpv4->ipv4 = ipv4;
    icmpv4->tcp = tcp;

    tcp->world = world;
    tcp->ipv4 = ipv4;
    tcp->icmpv4 = icmpv4;
    tcp->tso = settings.features & featureTso;
    tcp->tro = settings.features & featureTro;
    tcp->options = settings.options;
    tcp->allowLoopback = settings.allowLoopback;

    udp->world = world;
    udp->ipv4 = ipv4;
    udp->dhcpv4 = dhcpv4;
    udp->uro = settings.features & featureUro;
    udp->allowLoopback = settings.allowLoopback;

    dhcpv4->world = world;
    dhcpv4->ipv4 = ipv4;
    dhcpv4->udp = udp;
    dhcpv4->stack = this;
}

Stack::~Stack()
{
    // Connections first: they hold host sockets and reach back into the layers below.
    delete tcp;
    delete udp;
    delete dhcpv4;
    delete icmpv4;
    delete ipv4;
    delete arp;
    delete ethernet;
}

}  // namespace UserNetProxy
