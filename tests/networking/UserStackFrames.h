#pragma once

// The guest's side of the user-mode stack for tests and benchmarks: frames built the way a
// guest sends them (Ethernet, ARP, IPv4, UDP, ICMP echo, DHCP) and the parsing of what the
// stack sends back, plus a Python UDP echo server on a host address.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace userstack_test {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

constexpr Mac broadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Mac guestMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr Mac secondGuestMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x11};

constexpr uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}
constexpr uint32_t defaultNetwork = ip(172, 20, 51, 0);
constexpr uint32_t gatewayAddress = ip(172, 20, 51, 254);
constexpr uint32_t firstGuest = ip(172, 20, 51, 1);

inline void put16(Bytes& out, unsigned value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}
inline void put32(Bytes& out, uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}
inline unsigned get16(Bytes const& in, size_t at)
{
    return unsigned(in.at(at)) << 8 | in.at(at + 1);
}
inline uint32_t get32(Bytes const& in, size_t at)
{
    return uint32_t(get16(in, at)) << 16 | get16(in, at + 2);
}
inline void append(Bytes& out, Bytes const& more)
{
    out.reserve(out.size() + more.size());
    std::copy(more.begin(), more.end(), std::back_inserter(out));
}

inline unsigned internetChecksum(Bytes const& bytes, uint32_t sum = 0)
{
    for (size_t i = 0; i < bytes.size(); i += 2)
        sum += uint32_t(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return ~sum & 0xFFFF;
}

inline Bytes ethernet(Mac const& destination, Mac const& source, unsigned type, Bytes const& payload)
{
    Bytes frame(destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    put16(frame, type);
    append(frame, payload);
    return frame;
}

struct IPv4Fields
{
    unsigned timeToLive = 64;
    unsigned identification = 1;
    unsigned flagsAndOffset = 0;
    unsigned versionAndLength = 0x45;
};

inline Bytes ipv4(uint32_t source, uint32_t destination, unsigned protocol, Bytes const& payload,
                  IPv4Fields const& fields = {})
{
    int headerLength = (fields.versionAndLength & 0x0F) * 4;
    Bytes header;
    header.push_back(uint8_t(fields.versionAndLength));
    header.push_back(0);
    put16(header, unsigned(std::max(headerLength, 20)) + unsigned(payload.size()));
    put16(header, fields.identification);
    put16(header, fields.flagsAndOffset);
    header.push_back(uint8_t(fields.timeToLive));
    header.push_back(uint8_t(protocol));
    put16(header, 0);
    put32(header, source);
    put32(header, destination);
    unsigned checksum = internetChecksum(Bytes(header.begin(), header.begin() + std::min<int>(20, std::max(headerLength, 4))));
    header[10] = uint8_t(checksum >> 8);
    header[11] = uint8_t(checksum);
    append(header, payload);
    return header;
}

inline Bytes udp(uint32_t source, uint32_t destination, unsigned sourcePort, unsigned destinationPort,
                 Bytes const& payload, bool withChecksum = true)
{
    Bytes datagram;
    put16(datagram, sourcePort);
    put16(datagram, destinationPort);
    put16(datagram, unsigned(payload.size() + 8));
    put16(datagram, 0);
    append(datagram, payload);
    if (withChecksum) {
        Bytes pseudo;
        put32(pseudo, source);
        put32(pseudo, destination);
        put16(pseudo, 17);
        put16(pseudo, unsigned(datagram.size()));
        append(pseudo, datagram);
        unsigned checksum = internetChecksum(pseudo);
        checksum = checksum ? checksum : 0xFFFF;
        datagram[6] = uint8_t(checksum >> 8);
        datagram[7] = uint8_t(checksum);
    }
    return datagram;
}

inline Bytes icmpEcho(unsigned identifier, unsigned sequence, Bytes const& data, unsigned type = 8)
{
    Bytes message{uint8_t(type), 0, 0, 0};
    put16(message, identifier);
    put16(message, sequence);
    append(message, data);
    unsigned checksum = internetChecksum(message);
    message[2] = uint8_t(checksum >> 8);
    message[3] = uint8_t(checksum);
    return message;
}

inline Bytes arp(unsigned operation, Mac const& senderMac, uint32_t senderIP, Mac const& targetMac, uint32_t targetIP)
{
    Bytes packet;
    put16(packet, 1);
    put16(packet, 0x0800);
    packet.push_back(6);
    packet.push_back(4);
    put16(packet, operation);
    packet.insert(packet.end(), senderMac.begin(), senderMac.end());
    put32(packet, senderIP);
    packet.insert(packet.end(), targetMac.begin(), targetMac.end());
    put32(packet, targetIP);
    return packet;
}

// A client message: the fixed part, the cookie, option 53, the given options, option 255.
inline Bytes dhcp(unsigned type, uint32_t xid, Mac const& client, Bytes const& options = {}, uint32_t ciaddr = 0)
{
    Bytes message{1, 1, 6, 0};
    put32(message, xid);
    put32(message, 0);
    put32(message, ciaddr);
    message.resize(message.size() + 12, 0);
    message.insert(message.end(), client.begin(), client.end());
    message.resize(240 - 4, 0);
    put32(message, 0x63825363);
    Bytes typeOption{53, 1, uint8_t(type)};
    append(message, typeOption);
    append(message, options);
    message.push_back(255);
    return message;
}

inline Bytes addressOption(unsigned code, uint32_t address)
{
    Bytes option{uint8_t(code), 4};
    put32(option, address);
    return option;
}

// A DHCP frame from a client to the limited broadcast address.
inline Bytes dhcpFrame(Bytes const& message, Mac const& client = guestMac, uint32_t destination = 0xFFFFFFFF)
{
    return ethernet(broadcastMac, client, 0x0800, ipv4(0, destination, 17, udp(0, destination, 68, 67, message)));
}

struct Frame
{
    Mac destination;
    Mac source;
    unsigned type;
    Bytes payload;
};
inline Frame parseFrame(Bytes const& bytes)
{
    Frame frame;
    std::copy(bytes.begin(), bytes.begin() + 6, frame.destination.begin());
    std::copy(bytes.begin() + 6, bytes.begin() + 12, frame.source.begin());
    frame.type = get16(bytes, 12);
    frame.payload.assign(bytes.begin() + 14, bytes.end());
    return frame;
}

struct Datagram
{
    uint32_t source;
    uint32_t destination;
    unsigned protocol;
    unsigned timeToLive;
    unsigned identification;
    unsigned flagsAndOffset;
    bool headerChecksumGood;
    Bytes payload;
};
inline Datagram parseIPv4(Bytes const& packet)
{
    Datagram datagram;
    size_t headerLength = (packet.at(0) & 0x0F) * 4u;
    datagram.identification = get16(packet, 4);
    datagram.flagsAndOffset = get16(packet, 6);
    datagram.timeToLive = packet.at(8);
    datagram.protocol = packet.at(9);
    datagram.source = get32(packet, 12);
    datagram.destination = get32(packet, 16);
    datagram.headerChecksumGood = internetChecksum(Bytes(packet.begin(), packet.begin() + long(headerLength))) == 0;
    datagram.payload.assign(packet.begin() + long(headerLength), packet.begin() + get16(packet, 2));
    return datagram;
}

struct UdpDatagram
{
    unsigned sourcePort;
    unsigned destinationPort;
    Bytes payload;
};
inline UdpDatagram parseUDP(Bytes const& datagram)
{
    return {get16(datagram, 0), get16(datagram, 2), Bytes(datagram.begin() + 8, datagram.begin() + get16(datagram, 4))};
}

// A DHCP reply: its fixed fields and its options in order.
struct DhcpReply
{
    unsigned op;
    uint32_t ciaddr;
    uint32_t yiaddr;
    uint32_t siaddr;
    Mac client;
    std::vector<unsigned> order;
    std::map<unsigned, Bytes> options;
};
inline DhcpReply parseDHCP(Bytes const& message)
{
    DhcpReply reply;
    reply.op = message.at(0);
    reply.ciaddr = get32(message, 12);
    reply.yiaddr = get32(message, 16);
    reply.siaddr = get32(message, 20);
    std::copy(message.begin() + 28, message.begin() + 34, reply.client.begin());
    for (size_t at = 240; at < message.size() && message[at] != 255;) {
        unsigned code = message[at];
        size_t length = message.at(at + 1);
        reply.order.push_back(code);
        reply.options[code].assign(message.begin() + long(at) + 2, message.begin() + long(at + 2 + length));
        at += 2 + length;
    }
    return reply;
}

// A Python UDP echo server on a host address; port 0 takes any free port. The server is
// ended by its process id when the object goes.
class PythonUdpEcho
{
public:
    explicit PythonUdpEcho(std::string const& address, int port = 0)
    {
        std::string script = "import socket\n"
                             "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                             "s.bind(('" + address + "', " + std::to_string(port) + "))\n"
                             "print(s.getsockname()[1], flush=True)\n"
                             "while True:\n"
                             "    data, peer = s.recvfrom(65536)\n"
                             "    s.sendto(data, peer)\n";
        int ends[2];
        if (pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        char const* argv[] = {"python3", "-c", script.c_str(), nullptr};
        if (posix_spawnp(&child, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            child = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        FILE* output = fdopen(ends[0], "r");
        char line[32] = "";
        if (output && std::fgets(line, sizeof line, output))
            boundPort = std::atoi(line);
        if (output)
            std::fclose(output);
    }
    ~PythonUdpEcho()
    {
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
    }
    PythonUdpEcho(PythonUdpEcho const&) = delete;
    PythonUdpEcho& operator=(PythonUdpEcho const&) = delete;

    // 0 when the server could not start.
    int port() const { return boundPort; }

private:
    pid_t child = -1;
    int boundPort = 0;
};

}  // namespace userstack_test
