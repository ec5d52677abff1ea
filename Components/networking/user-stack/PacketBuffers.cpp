#include <arpa/inet.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "Components/networking/user-stack/UserNetProxy.h"

namespace UserNetProxy {

IPv4addr IPv4addr::fromHost(uint32_t value)
{
    IPv4addr address;
    address.raw = htonl(value);
    return address;
}

IPv4addr IPv4addr::fromBytes(uint8_t const* bytes)
{
    IPv4addr address;
    std::memcpy(&address.raw, bytes, 4);
    return address;
}

uint32_t IPv4addr::host() const
{
    return ntohl(raw);
}

NetInt16 NetInt16::fromHost(uint16_t value)
{
    NetInt16 result;
    result.raw = htons(value);
    return result;
}

uint16_t NetInt16::host() const
{
    return ntohs(raw);
}

NetInt32 NetInt32::fromHost(uint32_t value)
{
    NetInt32 result;
    result.raw = htonl(value);
    return result;
}

uint32_t NetInt32::host() const
{
    return ntohl(raw);
}

uint8_t const* PacketIn::eat(int n)
{
    if (n < 0 || remaining < n)
        throw DecodingFailure();
    uint8_t const* start = cursor;
    cursor += n;
    remaining -= n;
    return start;
}

uint16_t PacketIn::get16()
{
    uint8_t const* bytes = eat(2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t PacketIn::get32()
{
    uint8_t const* bytes = eat(4);
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

MAC PacketIn::getMAC()
{
    MAC mac;
    std::memcpy(mac.bytes, eat(6), 6);
    return mac;
}

IPv4addr PacketIn::getIPv4()
{
    return IPv4addr::fromBytes(eat(4));
}

PacketOut::PacketOut(PacketOut const& other)
{
    if (other.length > 0)
        write(0, other.data, other.length);
}

PacketOut::PacketOut(PacketOut&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      length(std::exchange(other.length, 0)),
      capacity(std::exchange(other.capacity, 0))
{
}

PacketOut& PacketOut::operator=(PacketOut other) noexcept
{
    std::swap(data, other.data);
    std::swap(length, other.length);
    std::swap(capacity, other.capacity);
    return *this;
}

PacketOut::~PacketOut()
{
    std::free(data);
}

void PacketOut::write(int offset, void const* bytes, int n)
{
    int end = offset + n;
    if (end > capacity) {
        int grown = end * 5 / 4 + 1600;
        void* block = std::realloc(data, size_t(grown));
        if (!block)
            throw std::bad_alloc();
        data = static_cast<uint8_t*>(block);
        capacity = grown;
    }
    if (n > 0)
        std::memcpy(data + offset, bytes, size_t(n));
    if (end > length)
        length = end;
}

void PacketOut::append8(unsigned value)
{
    uint8_t byte = uint8_t(value);
    append(&byte, 1);
}

void PacketOut::append16(unsigned value)
{
    uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    append(bytes, 2);
}

void PacketOut::append32(uint32_t value)
{
    uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    append(bytes, 4);
}

void PacketOut::put16(int offset, unsigned value)
{
    uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    write(offset, bytes, 2);
}

uint32_t checksum_word_sum(unsigned char const* bytes, int count)
{
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < count; i += 2)
        sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (i < count)
        sum += uint32_t(bytes[i]) << 8;
    return sum;
}

int checksum_fold(uint64_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return int(~sum & 0xFFFF);
}

int ipv4_checksum(unsigned char const* bytes, int length, int count)
{
    if (count <= 0)
        return 0xFFFF;
    if (count > length)
        throw DecodingFailure();
    return checksum_fold(checksum_word_sum(bytes, count));
}

int ipv4_checksum(PacketIn& packet, int count)
{
    return ipv4_checksum(packet.cursor, packet.remaining, count);
}

int ipv4_checksum(PacketOut& packet, int count)
{
    return ipv4_checksum(packet.data, packet.length, count);
}

}  // namespace UserNetProxy
