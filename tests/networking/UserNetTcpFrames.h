#pragma once

// TCP segments as a guest sends them to the user-mode stack, and the parsing of those the
// stack sends back.

#include "networking/UserStackFrames.h"

namespace userstack_test {

enum TcpFlag : unsigned
{
    tcpFin = 0x01,
    tcpSyn = 0x02,
    tcpRst = 0x04,
    tcpPsh = 0x08,
    tcpAck = 0x10,
    tcpUrg = 0x20
};

struct TcpFields
{
    unsigned sourcePort = 40000;
    unsigned destinationPort = 80;
    uint32_t seq = 1000;
    uint32_t ack = 0;
    unsigned flags = tcpSyn;
    unsigned window = 65535;
    unsigned urgent = 0;
    Bytes options;
    Bytes payload;
};

inline Bytes tcpSegment(uint32_t source, uint32_t destination, TcpFields const& fields)
{
    Bytes segment;
    put16(segment, fields.sourcePort);
    put16(segment, fields.destinationPort);
    put32(segment, fields.seq);
    put32(segment, fields.ack);
    put16(segment, unsigned((5 + fields.options.size() / 4) << 12) | fields.flags);
    put16(segment, fields.window);
    put16(segment, 0);
    put16(segment, fields.urgent);
    append(segment, fields.options);
    append(segment, fields.payload);
    Bytes pseudo;
    put32(pseudo, source);
    put32(pseudo, destination);
    put16(pseudo, 6);
    put16(pseudo, unsigned(segment.size()));
    append(pseudo, segment);
    unsigned checksum = internetChecksum(pseudo);
    segment[16] = uint8_t(checksum >> 8);
    segment[17] = uint8_t(checksum);
    return segment;
}

inline Bytes tcpFrame(uint32_t source, uint32_t destination, TcpFields const& fields, Mac const& from = guestMac)
{
    return ethernet({0x0A, 0x00, 0x00, 0x00, 0x00, 0xFE}, from, 0x0800,
                    ipv4(source, destination, 6, tcpSegment(source, destination, fields)));
}

struct TcpSegment
{
    uint32_t source = 0;
    uint32_t destination = 0;
    unsigned sourcePort = 0;
    unsigned destinationPort = 0;
    uint32_t seq = 0;
    uint32_t ack = 0;
    unsigned flags = 0;
    unsigned window = 0;
    unsigned urgent = 0;
    bool checksumGood = false;
    Bytes options;
    Bytes payload;
};

// Empty (protocol 0) when the frame holds no TCP segment.
inline TcpSegment parseTcp(Bytes const& frameBytes)
{
    TcpSegment parsed;
    Frame frame = parseFrame(frameBytes);
    if (frame.type != 0x0800)
        return parsed;
    Datagram datagram = parseIPv4(frame.payload);
    if (datagram.protocol != 6)
        return parsed;
    Bytes const& segment = datagram.payload;
    parsed.source = datagram.source;
    parsed.destination = datagram.destination;
    parsed.sourcePort = get16(segment, 0);
    parsed.destinationPort = get16(segment, 2);
    parsed.seq = get32(segment, 4);
    parsed.ack = get32(segment, 8);
    size_t headerLength = (segment.at(12) >> 4) * 4u;
    parsed.flags = segment.at(13);
    parsed.window = get16(segment, 14);
    parsed.urgent = get16(segment, 18);
    parsed.options.assign(segment.begin() + 20, segment.begin() + long(headerLength));
    parsed.payload.assign(segment.begin() + long(headerLength), segment.end());
    Bytes pseudo;
    put32(pseudo, datagram.source);
    put32(pseudo, datagram.destination);
    put16(pseudo, 6);
    put16(pseudo, unsigned(segment.size()));
    append(pseudo, segment);
    parsed.checksumGood = internetChecksum(pseudo) == 0;
    return parsed;
}

inline std::vector<TcpSegment> tcpSegments(std::vector<Bytes> const& frames)
{
    std::vector<TcpSegment> segments;
    for (Bytes const& frame : frames) {
        TcpSegment segment = parseTcp(frame);
        if (segment.source != 0)
            segments.push_back(segment);
    }
    return segments;
}

inline Bytes mssOption(unsigned mss)
{
    return {2, 4, uint8_t(mss >> 8), uint8_t(mss)};
}

}  // namespace userstack_test
