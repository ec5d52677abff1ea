#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

namespace {
constexpr unsigned icmpEchoReply = 0;
constexpr unsigned icmpUnreachable = 3;
constexpr unsigned icmpEchoRequest = 8;
constexpr unsigned icmpTimeExceeded = 11;
// Type, code, checksum and four bytes that depend on the type (an echo's identifier and
// sequence number): every ICMP message has them.
constexpr int icmpHeaderLength = 8;

struct IcmpReasonCode
{
    unsigned type;
    unsigned code;
};
constexpr IcmpReasonCode icmpReasons[] = {
    {icmpTimeExceeded, 0},  // time exceeded in transit
    {icmpUnreachable, 1},   // host unreachable
    {icmpUnreachable, 2},   // protocol unreachable
};
}  // namespace

ICMPv4::header::header(header const& other) : length(other.length)
{
    std::memcpy(bytes, other.bytes, size_t(length));
}

ICMPv4::header& ICMPv4::header::operator=(header const& other)
{
    length = other.length;
    std::memcpy(bytes, other.bytes, size_t(length));
    return *this;
}

void ICMPv4::send(reason why, header const& quote, IPv4addr source)
{
    if (quote.length < 10)
        return;
    if (quote.bytes[9] == protocolICMP) {
        // Errors are only ever reported about echo requests, never about other ICMP.
        int quotedHeaderLength = (quote.bytes[0] & 0x0F) * 4;
        if (quote.length <= quotedHeaderLength || quote.bytes[quotedHeaderLength] != icmpEchoRequest)
            return;
    }
    if (quote.length < 16)
        return;
    PacketOut message;
    send_lowlevel_start(message, icmpReasons[why].type, icmpReasons[why].code);
    message.append32(0);
    message.append(quote.bytes, quote.length);
    send_lowlevel_finish(message, source, IPv4addr::fromBytes(quote.bytes + 12));
}

void ICMPv4::recv(PacketIn& message, IPv4addr source, IPv4addr destination, header const& quote)
{
    world->dump(message.cursor, message.remaining, "icmpv4in");
    if (message.remaining < icmpHeaderLength || ipv4_checksum(message, message.remaining) != 0)
        return;
    unsigned type = message.get8();
    message.get8();
    message.get16();
    if (type != icmpEchoRequest)
        return;
    switch (ipv4->vnet_classify(destination)) {
    case IPv4::own_range: {
        PacketOut reply;
        send_lowlevel_start(reply, icmpEchoReply, 0);
        reply.append(message.cursor, message.remaining);
        send_lowlevel_finish(reply, destination, source);
        break;
    }
    case IPv4::outside:
        // ICMP cannot be carried to the host's network.
        send(protocol_unreachable, quote, ipv4->gateway);
        break;
    default:
        break;
    }
}

void ICMPv4::send_lowlevel_start(PacketOut& message, unsigned type, unsigned code)
{
    message.append8(type);
    message.append8(code);
    message.append16(0);
}

void ICMPv4::send_lowlevel_finish(PacketOut& message, IPv4addr source, IPv4addr destination)
{
    message.put16(2, unsigned(ipv4_checksum(message, message.length)));
    world->dump(message.data, message.length, "icmpv4out");
    ipv4->send(source, destination, protocolICMP, message, true);
}

}  // namespace UserNetProxy
