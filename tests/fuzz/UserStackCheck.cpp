// Frames a guest sends to the user-mode network stack. The input's first byte picks the
// back end's offload features, then come frames, each a 16-bit little-endian length and
// its bytes. The stack runs on a host of its own whose sockets connect at once, take
// everything written and never deliver anything, so no packet leaves the process; after
// each frame every live socket's events are raised and the clock moves on. Every frame
// the stack sends the guest must be whole: an Ethernet header, and for IPv4 a header
// whose checksum holds and whose total length is the rest of the frame.

#include <algorithm>
#include <map>
#include <ostream>
#include <vector>

#include "Components/networking/user-stack/UserNetStack.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

using namespace UserNetProxy;

class QuietHost;

class HostSocket
{
public:
    HostSocket(QuietHost& host, socket_callback_receiver* receiver);
    virtual ~HostSocket();
    HostSocket(const HostSocket&) = delete;
    HostSocket& operator=(const HostSocket&) = delete;

private:
    QuietHost& host;
};

class TcpSocket : public HostSocket, public host_tcp_socket
{
public:
    using HostSocket::HostSocket;
    int connect_status() override { return tcp_connected; }
    int read(unsigned char*, unsigned, bool* urgent, int* state) override
    {
        if (urgent)
            *urgent = false;
        *state = 1;
        return 0;
    }
    int write(unsigned char*, unsigned length, bool, int* state) override
    {
        *state = 1;
        return int(length);
    }
    void write_eof() override {}
};

class UdpSocket : public HostSocket, public host_udp_socket
{
public:
    using HostSocket::HostSocket;
    int send(IPv4addr, int, unsigned char const*, unsigned length) override { return int(length); }
    int recv(IPv4addr*, int*, unsigned char*, unsigned) override { return 0; }
};

class QuietHost : public real_world_interface
{
public:
    host_tcp_socket* tcp_socket_open(IPv4addr, int, socket_callback_receiver* receiver, int) override
    {
        return new TcpSocket(*this, receiver);
    }
    host_udp_socket* udp_socket_open(socket_callback_receiver* receiver) override
    {
        return new UdpSocket(*this, receiver);
    }
    unsigned long get_time() override { return time; }
    bool raw_send(void const* frame, unsigned length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(frame);
        checkFrame(bytes, length);
        return true;
    }
    void dump(unsigned char const*, int, char const*) override {}

    // Each live socket's receiver gets every event once, unless an earlier one closed it.
    void raiseEvents()
    {
        std::vector<HostSocket*> now;
        for (const auto& entry : live)
            now.push_back(entry.first);
        for (HostSocket* socket : now) {
            for (int event = 0; event < 4; ++event) {
                const auto found = live.find(socket);
                if (found == live.end())
                    break;
                socket_callback_receiver* receiver = found->second;
                switch (event) {
                case 0: receiver->connected(); break;
                case 1: receiver->writable(); break;
                case 2: receiver->readable(false); break;
                default: receiver->wakeup(); break;
                }
            }
        }
    }

    std::map<HostSocket*, socket_callback_receiver*> live;
    unsigned long time = 0;
    unsigned mtu = 1500;
    bool offloads = false;

private:
    void checkFrame(const uint8_t* bytes, unsigned length) const
    {
        require(length >= 14, "a frame to the guest is shorter than its Ethernet header");
        require(offloads || length <= 14 + mtu, "a frame to the guest is longer than the MTU allows");
        if ((bytes[12] << 8 | bytes[13]) != etherTypeIPv4)
            return;
        const uint8_t* ip = bytes + 14;
        require(length >= 14 + 20, "an IPv4 frame to the guest has no whole header");
        const unsigned headerLength = 4u * (ip[0] & 0xF);
        require(ip[0] >> 4 == 4 && headerLength >= 20 && 14 + headerLength <= length,
                "an IPv4 frame to the guest has a bad header");
        require(unsigned(ip[2] << 8 | ip[3]) == length - 14, "an IPv4 frame's total length is not its size");
        require(checksum_fold(checksum_word_sum(ip, int(headerLength))) == 0,
                "an IPv4 header to the guest has a wrong checksum");
    }
};

HostSocket::HostSocket(QuietHost& host, socket_callback_receiver* receiver) : host(host)
{
    host.live[this] = receiver;
}

HostSocket::~HostSocket()
{
    host.live.erase(this);
}

constexpr MAC gatewayMac = {{0x0A, 0x00, 0x00, 0x00, 0x00, 0xFE}};
constexpr unsigned network = 172u << 24 | 20u << 16 | 51u << 8;

}  // namespace

void checkUserStack(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    QuietHost host;
    StackSettings settings;
    settings.features = data[0] & 0xD;
    host.offloads = settings.features != 0;
    {
        Stack stack(&host, settings);
        stack.ipv4->vnet_init(network, 24);
        stack.ethernet->own = gatewayMac;
        for (size_t at = 1; at + 2 <= size;) {
            const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
            PacketIn frame(data + at + 2, int(length));
            stack.ethernet->recv(frame);
            at += 2 + length;
            host.raiseEvents();
            host.time += 1000;
        }
    }
    require(host.live.empty(), "the stack left host sockets open when it went");
}

}  // namespace halvane_fuzz
