#pragma once

// Value types, packet buffers and host-side interfaces of the user-mode TCP/IP stack. The
// stack plays the far end of the guest's Ethernet link: it reaches the host only through
// the four interfaces declared here, which the user-mode back end implements over host
// sockets. Everything in it runs on the back end's worker thread.

#include <cstdint>
#include <cstring>

namespace UserNetProxy {

// A six-byte hardware address in wire order.
struct MAC
{
    uint8_t bytes[6] = {};

    bool operator==(MAC const& other) const { return std::memcmp(bytes, other.bytes, 6) == 0; }
    bool operator!=(MAC const& other) const { return !(*this == other); }
};

// One IPv4 address held in network byte order; equality and ordering follow its bytes,
// which is the address's numeric order.
struct IPv4addr
{
    uint32_t raw = 0;

    static IPv4addr fromHost(uint32_t value);
    static IPv4addr fromBytes(uint8_t const* bytes);
    uint32_t host() const;
    bool operator==(IPv4addr other) const { return raw == other.raw; }
    bool operator!=(IPv4addr other) const { return raw != other.raw; }
    bool operator<(IPv4addr other) const { return host() < other.host(); }
};

// 16- and 32-bit values held in network byte order.
struct NetInt16
{
    uint16_t raw = 0;

    static NetInt16 fromHost(uint16_t value);
    uint16_t host() const;
};
struct NetInt32
{
    uint32_t raw = 0;

    static NetInt32 fromHost(uint32_t value);
    uint32_t host() const;
};

// Thrown by every parser that needs more bytes than its packet holds; the Ethernet layer
// catches it and abandons the frame.
struct DecodingFailure
{
};

// A read cursor over bytes the stack does not own.
class PacketIn
{
public:
    PacketIn(uint8_t const* bytes, int length) : cursor(bytes), remaining(length) {}

    // Consumes n bytes and returns where they start; throws when fewer remain.
    uint8_t const* eat(int n);
    uint8_t get8() { return *eat(1); }
    uint16_t get16();
    uint32_t get32();
    MAC getMAC();
    IPv4addr getIPv4();

    uint8_t const* cursor;
    int32_t remaining;
};

// A growable byte buffer on the C heap. Layers append headers with zero placeholders,
// then the payload, and patch lengths and checksums in place afterwards.
class PacketOut
{
public:
    PacketOut() = default;
    PacketOut(PacketOut const& other);
    PacketOut(PacketOut&& other) noexcept;
    PacketOut& operator=(PacketOut other) noexcept;
    ~PacketOut();

    // Stores n bytes at offset, growing the block when it is too small.
    void write(int offset, void const* bytes, int n);
    void append(void const* bytes, int n) { write(length, bytes, n); }
    void append8(unsigned value);
    void append16(unsigned value);
    void append32(uint32_t value);
    void append(MAC const& mac) { append(mac.bytes, 6); }
    void append(IPv4addr address) { append(&address.raw, 4); }
    void put16(int offset, unsigned value);

    uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
};

// The Internet checksum over the first count bytes (length available): 0xFFFF when count
// is 0 or less, DecodingFailure when count exceeds what is there. A block holding its own
// correct checksum sums to 0.
int ipv4_checksum(unsigned char const* bytes, int length, int count);
// Its two steps, for checksums over more than one block: the sum of 16-bit big-endian
// words (an odd last byte as a high byte), then carries folded and the result complemented.
uint32_t checksum_word_sum(unsigned char const* bytes, int count);
int checksum_fold(uint64_t sum);
int ipv4_checksum(PacketIn& packet, int count);
int ipv4_checksum(PacketOut& packet, int count);

// The receiver of one host socket's events: a connection of the stack.
class socket_callback_receiver
{
public:
    virtual ~socket_callback_receiver() = default;
    virtual void connected() = 0;
    virtual void readable(bool urgent) = 0;
    virtual void writable() = 0;
    virtual void wakeup() = 0;
    virtual bool want_read() = 0;
    virtual bool want_write() = 0;
    // True with an absolute get_time() value when the receiver wants a wake-up.
    virtual bool want_wakeup(unsigned long* when) = 0;
};

// Connect status of a host TCP socket.
enum TcpConnectStatus
{
    tcp_connecting = 0,
    tcp_connected = 1,
    tcp_refused = 2,
    tcp_unreachable = 3,
    tcp_timed_out = 4,
    tcp_failed = 5
};

class host_tcp_socket
{
public:
    virtual ~host_tcp_socket() = default;
    virtual int connect_status() = 0;
    // Bytes read; *state 1 fine (0 bytes: nothing there), 0 end of stream, -1 error.
    virtual int read(unsigned char* buffer, unsigned length, bool* urgent, int* state) = 0;
    // Bytes accepted (0 when the socket would block); *state 1 fine, -1 error.
    virtual int write(unsigned char* data, unsigned length, bool urgent, int* state) = 0;
    virtual void write_eof() = 0;
};

class host_udp_socket
{
public:
    virtual ~host_udp_socket() = default;
    // Address in network order, port in host order.
    virtual int send(IPv4addr address, int port, unsigned char const* data, unsigned length) = 0;
    // Length of one datagram and its sender, or 0 when nothing came or not from IPv4.
    virtual int recv(IPv4addr* address, int* port, unsigned char* buffer, unsigned size) = 0;
};

// The host as the stack sees it.
class real_world_interface
{
public:
    virtual ~real_world_interface() = default;
    // Never null: a failure shows in the socket's connect_status().
    virtual host_tcp_socket* tcp_socket_open(IPv4addr address, int port, socket_callback_receiver* receiver,
                                             int bufferSize) = 0;
    virtual host_udp_socket* udp_socket_open(socket_callback_receiver* receiver) = 0;
    // Milliseconds since the world was made; advances only between rounds of the host side.
    virtual unsigned long get_time() = 0;
    // One complete Ethernet frame to the guest.
    virtual bool raw_send(void const* frame, unsigned length) = 0;
    virtual void dump(unsigned char const* data, int length, char const* label) = 0;
};

}  // namespace UserNetProxy
