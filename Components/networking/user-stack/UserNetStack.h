#pragma once

// The layers of the user-mode stack and the aggregate that owns them. Layers call each
// other directly through plain pointers; the aggregate builds and wires them. Frames enter
// at Ethernet::recv, host events arrive through the connections' socket callbacks.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Components/networking/user-stack/UserNetProxy.h"

namespace UserNetProxy {

class ARP;
class DHCPv4;
class Ethernet;
class ICMPv4;
class IPv4;
template <class Network> class TCPLayer;
template <class Network> class UDPLayer;
using TCP = TCPLayer<IPv4>;
using UDP = UDPLayer<IPv4>;
struct Stack;

constexpr uint16_t etherTypeIPv4 = 0x0800;
constexpr uint16_t etherTypeARP = 0x0806;
constexpr int protocolICMP = 1;
constexpr int protocolTCP = 6;
constexpr int protocolUDP = 17;

class Ethernet
{
public:
    static MAC const mac_bc;
    static constexpr int largestMTU = 65554;

    void recv(PacketIn& frame);
    // Frames are not padded to the Ethernet minimum.
    void send(MAC const& source, MAC const& destination, NetInt16 type, PacketOut& payload);

    real_world_interface* world = nullptr;
    ARP* arp = nullptr;
    IPv4* ipv4 = nullptr;
    int32_t mtu = 1500;
    MAC own;
};

class ARP
{
public:
    // The table never forgets a sender, but holds at most this many: the oldest entry
    // makes room for a new one.
    static constexpr size_t tableLimit = 1024;

    void recv(PacketIn& packet);
    void send(NetInt16 operation, IPv4addr senderIP, MAC const& targetMAC, IPv4addr targetIP);
    void request(IPv4addr senderIP, IPv4addr targetIP);
    // Sends a datagram or its fragments to the guest; an unknown guest draws one ARP
    // request and costs the packets.
    void ether_send(IPv4addr source, IPv4addr destination, NetInt16 type, std::vector<PacketOut>& packets);
    void enter(IPv4addr address, MAC const& mac);
    MAC const* lookup(IPv4addr address) const;
    size_t size() const { return table.size(); }

    real_world_interface* world = nullptr;
    Ethernet* ethernet = nullptr;
    IPv4* ipv4 = nullptr;

private:
    struct Entry
    {
        MAC mac;
        uint64_t age;  // insertion count when entered
    };
    std::map<IPv4addr, Entry> table;
    uint64_t insertions = 0;
};

class ICMPv4
{
public:
    enum reason
    {
        time_exceeded = 0,
        host_unreachable = 1,
        protocol_unreachable = 2
    };
    // The first bytes of a received datagram (header with options and up to 64 bytes of
    // payload), quoted in error messages about it.
    struct header
    {
        header() = default;
        header(header const& other);
        header& operator=(header const& other);

        uint8_t bytes[124];
        int32_t length = 0;
    };

    void send(reason why, header const& quote, IPv4addr source);
    void recv(PacketIn& message, IPv4addr source, IPv4addr destination, header const& quote);
    void send_lowlevel_start(PacketOut& message, unsigned type, unsigned code);
    void send_lowlevel_finish(PacketOut& message, IPv4addr source, IPv4addr destination);

    real_world_interface* world = nullptr;
    IPv4* ipv4 = nullptr;
    TCP* tcp = nullptr;
};

class IPv4
{
public:
    static IPv4addr const ipv4bc;
    static IPv4addr const ipv4zero;
    // Datagrams under reassembly at once; the oldest makes room for a new one.
    static constexpr size_t partialLimit = 64;

    enum AddressClass
    {
        outside = 0,
        broadcast_address = 1,
        own_range = 2,
        guest_range = 3
    };

    static int tcpudp_checksum(IPv4addr source, IPv4addr destination, int protocol, unsigned char const* data,
                               int length);

    ~IPv4();
    void vnet_init(unsigned network, unsigned prefixLength);
    int vnet_classify(IPv4addr address) const;
    // False, adding nothing, when the server's virtual address would reach into the DHCP pool.
    bool vnet_add_ns(IPv4addr host);
    bool vnet_ns_fake_to_real(IPv4addr fake, IPv4addr& real) const;
    bool vnet_ns_real_to_fake(IPv4addr real, IPv4addr& fake) const;
    bool vnet_ns_get_fake(int index, IPv4addr& fake) const;
    void send(IPv4addr source, IPv4addr destination, int protocol, PacketOut& payload, bool allowFragments);
    void recv(PacketIn& datagram);

    size_t partialCount() const { return fragments.size(); }
    uint32_t networkAddress() const { return network; }
    uint32_t broadcastAddress() const { return broadcast; }
    uint32_t subnetMask() const { return netmask; }
    uint32_t lowestOwn() const { return lowest_own; }

    real_world_interface* world = nullptr;
    std::vector<std::string> const* options = nullptr;
    Ethernet* ethernet = nullptr;
    ARP* arp = nullptr;
    TCP* tcp = nullptr;
    UDP* udp = nullptr;
    DHCPv4* dhcpv4 = nullptr;
    ICMPv4* icmpv4 = nullptr;

    IPv4addr gateway;
    IPv4addr host_alias;

private:
    struct partialid
    {
        IPv4addr source;
        IPv4addr destination;
        uint32_t identification;
        bool operator<(partialid const& other) const;
    };
    struct partial
    {
        uint8_t data[65536];
        uint8_t received[65536];
        int32_t total;
        uint64_t deadline;
        uint64_t age;  // creation count, for eviction
    };

    // True with the whole payload in `whole` when this fragment completes its datagram.
    bool reassemble(partialid const& key, unsigned offset, bool moreFragments, unsigned timeToLive,
                    PacketIn const& payload, std::vector<uint8_t>& whole);
    void sweepPartials(uint64_t now);
    void dispatch(int protocol, PacketIn& payload, IPv4addr source, IPv4addr destination,
                  ICMPv4::header const& quote);

    int32_t identification = 0;
    std::map<partialid, partial*> fragments;
    uint64_t partialsMade = 0;
    uint32_t network = 0;
    uint32_t broadcast = 0;
    uint32_t size = 0;
    uint32_t netmask = 0;
    uint32_t lowest_own = 0;
    std::vector<IPv4addr> host_ns;
    std::vector<IPv4addr> virtual_ns;
};

// True for 0.0.0.0/8 and 127.0.0.0/8: both land on the host's own loopback, where the
// simulator's own servers listen.
inline bool reachesHostLoopback(IPv4addr address)
{
    uint32_t firstByte = address.host() >> 24;
    return firstByte == 127 || firstByte == 0;
}

// Every TCP connection of the guest ends here and continues over a host TCP socket.
template <class Network> class TCPLayer
{
public:
    enum flag : unsigned
    {
        FIN = 0x01,
        SYN = 0x02,
        RST = 0x04,
        PSH = 0x08,
        ACK = 0x10,
        URG = 0x20
    };

    struct connid
    {
        IPv4addr guest;
        IPv4addr remote;  // as the guest sees it
        uint32_t guestPort;
        uint32_t remotePort;
        bool operator<(connid const& other) const;
    };

    // One byte stream between the guest and a host socket.
    class connection : public socket_callback_receiver
    {
    public:
        connection(TCPLayer* owner, connid const& key);
        ~connection() override;
        connection(connection const&) = delete;
        connection& operator=(connection const&) = delete;

        void recv(unsigned flags, unsigned seq, unsigned ack, unsigned urgentEnd, unsigned window, unsigned mss,
                  unsigned shift, PacketIn& payload, ICMPv4::header const& quote);
        // Flags bit 0: retransmit from the oldest unacknowledged byte; bit 1: probe.
        // False when the connection destroyed itself.
        bool send(unsigned flags);

        void connected() override;
        void readable(bool urgent) override;
        void writable() override;
        void wakeup() override;
        bool want_read() override;
        bool want_write() override { return write_now; }
        bool want_wakeup(unsigned long* when) override;

        void parse_tcp_options(std::vector<std::string> const& options);
        static uint32_t parse_size_option(std::string value);
        static uint32_t parse_buffer_size_option(std::string const& value);

        TCPLayer* owner;
        connid key;
        host_tcp_socket* socket = nullptr;
        ICMPv4::header last_quote;
        std::vector<uint8_t> to_guest = std::vector<uint8_t>(256);
        uint32_t to_guest_limit = 0;
        uint32_t send_base = 0;
        uint32_t urgent_mark = 0;
        bool established = false;
        bool host_end = false;
        bool fin_acknowledged = false;
        uint32_t guest_window = 4;
        uint32_t guest_mss = 0;
        uint32_t segment_size = 0;
        uint32_t own_shift = 0;
        uint32_t buffered_to_guest = 0;
        uint32_t sent_max = 0;
        uint32_t next_offset = 0;
        std::vector<uint8_t> from_guest = std::vector<uint8_t>(256);
        uint32_t from_guest_limit = 0;
        uint32_t last_ack_sent = 0;
        uint32_t receive_base = 0;
        uint32_t buffered_from_guest = 0;
        uint32_t urgent_offset = 0;
        uint32_t advertised_window = 0;
        bool syn_received = false;
        bool fin_received = false;
        bool host_write_closed = false;
        uint32_t guest_shift = 0;
        bool retransmission_running = false;
        uint64_t last_transmission = 0;
        uint32_t retransmission_count = 0;
        bool retransmitting = false;
        uint32_t burst_limit = 0;
        bool dack_enabled = true;
        bool dack_running = false;
        uint64_t dack_deadline = 0;
        uint64_t dack_delay = 18;
        bool write_now = false;
        uint64_t forward_deadline = 0;
        uint64_t forward_wait = 8;
        bool close_running = false;
        uint64_t close_deadline = 0;
        uint64_t persist_deadline = 0;

    private:
        void takeAcknowledgement(unsigned ack, unsigned window);
        // True when the segment's data was not taken and wants an acknowledgement at once.
        bool takeData(unsigned flags, unsigned seq, unsigned urgentEnd, PacketIn const& payload);
        // True when the FIN was taken.
        bool takeFin(unsigned flags, unsigned seq, unsigned length);
        bool mayTransmit() const;
        void sendData(unsigned from, unsigned to, bool fin, unsigned flags, unsigned ack, unsigned window);
        void sendProbe(unsigned flags, unsigned ack, unsigned window);
        void segment(unsigned flags, unsigned seq, unsigned ack, unsigned window, unsigned urgent,
                     uint8_t const* data, unsigned length);
        void startRetransmission();
        void closeCheck();
        uint64_t retransmissionDue() const { return last_transmission + (uint64_t(3000) << retransmission_count); }
    };

    TCPLayer();
    ~TCPLayer();
    TCPLayer(TCPLayer const&) = delete;
    TCPLayer& operator=(TCPLayer const&) = delete;

    void recv(PacketIn& segment, IPv4addr source, IPv4addr destination, ICMPv4::header const& quote);
    // Takes a host connection accepted on a forwarded port; the receiver of its events.
    socket_callback_receiver* incoming(IPv4addr remote, IPv4addr guest, unsigned remotePort, unsigned guestPort,
                                       host_tcp_socket* socket);
    void send_lowlevel(IPv4addr source, IPv4addr destination, unsigned sourcePort, unsigned destinationPort,
                       unsigned seq, unsigned ack, unsigned flags, unsigned window, unsigned urgent,
                       uint8_t const* data, unsigned length, unsigned shift);
    // Destroys the connection of that key without a word to the guest.
    void recv_icmp_unreachable(IPv4addr a, IPv4addr b, unsigned portA, unsigned portB);

    connection* find(connid const& key) const;
    size_t connectionCount() const { return connections.size(); }

    real_world_interface* world = nullptr;
    Network* ipv4 = nullptr;
    ICMPv4* icmpv4 = nullptr;
    std::vector<std::string> const* options = nullptr;  // key, value, key, value...
    bool tso = false;            // the guest transmits large segments
    bool tro = false;            // the guest accepts large segments
    bool allowLoopback = false;  // guest connections may reach the host's own loopback

private:
    connection* open(connid const& key);
    void resetReply(IPv4addr source, IPv4addr destination, unsigned sourcePort, unsigned destinationPort,
                    unsigned flags, unsigned seq, unsigned ack);
    uint32_t initialSequence();

    std::map<connid, connection*> connections;
    // Seeded once from the host's random source: other models reseed the C library's.
    std::mt19937 sequenceSource;
};

template <class Network> class UDPLayer
{
public:
    // Host sockets the layer holds at most; datagrams of further flows are dropped.
    static constexpr size_t associationLimit = 256;
    static constexpr unsigned long idleTimeout = 300000;
    // Host peers an association remembers; a guest port that talks to more forgets the
    // one it sent to longest ago.
    static constexpr size_t peerLimit = 16;

    struct connid
    {
        IPv4addr address;
        uint32_t port;
        bool operator<(connid const& other) const;
        bool operator==(connid const& other) const { return address == other.address && port == other.port; }
    };

    // One guest address and port talking to the host's network through one host socket.
    class connection : public socket_callback_receiver
    {
    public:
        connection(UDPLayer* owner, connid const& key, bool translated);
        ~connection() override;
        void connected() override {}
        void readable(bool urgent) override;
        void writable() override {}
        void wakeup() override;
        bool want_read() override { return true; }
        bool want_write() override { return false; }
        bool want_wakeup(unsigned long* when) override;

        // The guest sent to `peer`: datagrams from it are passed to the guest.
        void sentTo(connid const& peer);

        UDPLayer* owner;
        connid key;
        bool translated;
        host_udp_socket* socket = nullptr;
        unsigned long last_activity = 0;
        // The host addresses and ports the guest sent to, the latest last: only their
        // datagrams reach the guest.
        std::vector<connid> peers;
    };

    ~UDPLayer();
    void recv(PacketIn& datagram, IPv4addr source, IPv4addr destination);
    void send(IPv4addr source, IPv4addr destination, unsigned sourcePort, unsigned destinationPort,
              unsigned char const* data, unsigned length);
    size_t associationCount() const { return associations.size(); }

    real_world_interface* world = nullptr;
    Network* ipv4 = nullptr;
    DHCPv4* dhcpv4 = nullptr;
    bool uro = false;             // the guest accepts large datagrams: never fragment
    bool allowLoopback = false;   // guest datagrams may reach the host's own loopback

private:
    std::map<connid, connection*> associations;
    std::vector<uint8_t> receiveBuffer = std::vector<uint8_t>(65536);
};

class DHCPv4
{
public:
    enum dhcpmsg
    {
        discover = 1,
        offer = 2,
        request = 3,
        decline = 4,
        ack = 5,
        nak = 6,
        release = 7,
        inform = 8
    };
    struct lease
    {
        IPv4addr address;
        MAC client;
        bool declined = false;
        uint64_t expiry = 0;
    };
    static constexpr uint64_t leaseTime = 86400000;  // ms

    void init(IPv4addr start, unsigned count);
    void recv(PacketIn& message, IPv4addr source, IPv4addr destination);
    void send(dhcpmsg type, NetInt32 xid, MAC const& client, unsigned optionMask, IPv4addr destination,
              IPv4addr relay, IPv4addr yourAddress);
    void opt_subnet(PacketOut& out);
    void opt_router(PacketOut& out);
    void opt_nameservers(PacketOut& out);
    void opt_broadcast(PacketOut& out);
    void opt_domains(PacketOut& out);

    uint32_t poolStart() const { return pool_start; }
    uint32_t poolSize() const { return pool_size; }

    real_world_interface* world = nullptr;
    IPv4* ipv4 = nullptr;
    UDP* udp = nullptr;
    Stack* stack = nullptr;

private:
    struct Request;
    void handle(Request const& message);
    bool leasedTo(uint32_t index, MAC const& client) const;
    void sweep(uint64_t now);

    std::map<uint32_t, lease> leases;
    uint32_t pool_start = 0;
    uint32_t pool_size = 0;
};

// Build-time settings of a stack.
struct StackSettings
{
    std::vector<std::string> const* options = nullptr;  // key, value, key, value...
    unsigned features = 0;                               // offload feature word of the back end
    int mtu = 1500;
    bool allowLoopback = false;
};

// Owns one instance of every layer, wired together.
struct Stack
{
    Stack(real_world_interface* world, StackSettings const& settings);
    ~Stack();
    Stack(Stack const&) = delete;
    Stack& operator=(Stack const&) = delete;

    real_world_interface* world;
    Ethernet* ethernet;
    ARP* arp;
    IPv4* ipv4;
    ICMPv4* icmpv4;
    TCP* tcp;
    UDP* udp;
    DHCPv4* dhcpv4;
    std::vector<std::string> domains;
};

}  // namespace UserNetProxy
