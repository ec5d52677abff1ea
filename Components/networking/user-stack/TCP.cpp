#include <algorithm>
#include <cstring>
#include <sstream>

#include "Components/networking/user-stack/UserNetStack.h"

namespace UserNetProxy {

namespace {
constexpr unsigned tcpNameServerPort = 53;
constexpr uint32_t largestBufferLimit = 536870912;
constexpr uint32_t stepLimit = 262143;  // growth beyond this goes straight to the limit
constexpr uint32_t largeSegment = 65464;
// A guest MSS outside this range would stall the segment loop (0) or overflow a datagram.
constexpr uint32_t smallestSegment = 64;
constexpr uint32_t largestSegment = 65495;
constexpr uint64_t closeWait = 120000;
constexpr uint64_t persistInterval = 100;
constexpr uint32_t largestRetransmission = 5;

bool sequenceAfter(uint32_t a, uint32_t b)
{
    return int32_t(a - b) > 0;
}

// Grows a buffer that must hold `needed` bytes: fourfold steps, the limit once a step passes
// min(limit, stepLimit).
void growBuffer(std::vector<uint8_t>& buffer, uint64_t needed, uint32_t limit)
{
    uint64_t size = buffer.size();
    while (size < needed) {
        size *= 4;
        if (size > std::min(limit, stepLimit)) {
            size = std::max<uint64_t>(limit, buffer.size());
            break;
        }
    }
    if (size > buffer.size())
        buffer.resize(size_t(size));
}

void dropFront(std::vector<uint8_t>& buffer, uint32_t& buffered, uint32_t count)
{
    std::memmove(buffer.data(), buffer.data() + count, buffered - count);
    buffered -= count;
}

// The urgent pointer field of a segment at `offset`: a mark beyond 16 bits of reach shows as
// the farthest pointer the field holds, not a wrapped one.
unsigned urgentPointer(uint32_t mark, uint32_t offset)
{
    return std::min<uint32_t>(mark - offset, 0xFFFF);
}

bool positiveNumber(std::string const& text, long& value)
{
    std::istringstream in(text);
    return in >> value && value > 0;
}
}  // namespace

template <class Network> bool TCPLayer<Network>::connid::operator<(connid const& other) const
{
    if (guest != other.guest)
        return guest < other.guest;
    if (remote != other.remote)
        return remote < other.remote;
    if (guestPort != other.guestPort)
        return guestPort < other.guestPort;
    return remotePort < other.remotePort;
}

template <class Network> TCPLayer<Network>::TCPLayer() : sequenceSource(std::random_device{}())
{
}

template <class Network> TCPLayer<Network>::~TCPLayer()
{
    while (!connections.empty())
        delete connections.begin()->second;
}

template <class Network> uint32_t TCPLayer<Network>::initialSequence()
{
    uint32_t r1 = sequenceSource();
    uint32_t r2 = sequenceSource();
    return (r1 << 16) | (r2 & 0xFFFF);
}

template <class Network>
typename TCPLayer<Network>::connection* TCPLayer<Network>::find(connid const& key) const
{
    auto found = connections.find(key);
    return found == connections.end() ? nullptr : found->second;
}

template <class Network> typename TCPLayer<Network>::connection* TCPLayer<Network>::open(connid const& key)
{
    if (connection* old = find(key))
        delete old;  // its destruction would otherwise drop the new entry later
    auto* made = new connection(this, key);
    connections[key] = made;
    return made;
}

template <class Network>
void TCPLayer<Network>::recv(PacketIn& segment, IPv4addr source, IPv4addr destination, ICMPv4::header const& quote)
{
    world->dump(segment.cursor, segment.remaining, "tcpin");
    int destinationClass = ipv4->vnet_classify(destination);
    if (destination == Network::ipv4bc || destinationClass == Network::broadcast_address)
        return;
    uint8_t const* start = segment.cursor;
    int length = segment.remaining;
    unsigned sourcePort = segment.get16();
    unsigned destinationPort = segment.get16();
    uint32_t seq = segment.get32();
    uint32_t ack = segment.get32();
    unsigned offsetAndFlags = segment.get16();
    unsigned window = segment.get16();
    segment.get16();  // checksum, verified over the whole segment
    unsigned urgentField = segment.get16();
    unsigned dataOffset = offsetAndFlags >> 12;
    unsigned flags = offsetAndFlags & 0xFF;
    if (dataOffset < 5 || Network::tcpudp_checksum(source, destination, protocolTCP, start, length) != 0)
        return;

    int optionLength = std::min(int(dataOffset * 4 - 20), segment.remaining);
    PacketIn optionBytes(segment.eat(optionLength), optionLength);
    unsigned mss = 536;
    unsigned shift = 0;
    while (optionBytes.remaining > 0) {
        unsigned kind = optionBytes.get8();
        if (kind == 0)
            break;
        if (kind == 1)
            continue;
        if (kind == 2) {
            optionBytes.eat(1);
            mss = optionBytes.get16();
        } else if (kind == 3) {
            optionBytes.eat(1);
            shift = std::min(14u, unsigned(optionBytes.get8()));
        } else {
            unsigned optionSize = optionBytes.get8();
            optionBytes.eat(int(std::max(optionSize, 2u)) - 2);
        }
    }

    connid key{source, destination, sourcePort, destinationPort};
    connection* found = find(key);
    if (!found && (flags & (SYN | ACK)) == SYN) {
        IPv4addr target = destination;
        bool allowed = destinationClass == Network::outside
                           ? allowLoopback || !reachesHostLoopback(destination)
                           : destinationPort == tcpNameServerPort && ipv4->vnet_ns_fake_to_real(destination, target);
        if (allowed) {
            found = open(key);
            found->socket = world->tcp_socket_open(target, int(destinationPort), found, int(window << shift));
        }
    }
    if (!found) {
        resetReply(destination, source, destinationPort, sourcePort, flags, seq, ack);
        return;
    }
    found->recv(flags, seq, ack, seq + urgentField, window, mss, shift, segment, quote);
}

template <class Network>
void TCPLayer<Network>::resetReply(IPv4addr source, IPv4addr destination, unsigned sourcePort,
                                   unsigned destinationPort, unsigned flags, unsigned seq, unsigned ack)
{
    bool syn = flags & SYN;
    send_lowlevel(source, destination, sourcePort, destinationPort, (flags & ACK) ? ack : 0, syn ? seq + 1 : 0,
                  syn ? RST | ACK : RST, 0, 0, nullptr, 0, 0);
}

template <class Network>
socket_callback_receiver* TCPLayer<Network>::incoming(IPv4addr remote, IPv4addr guest, unsigned remotePort,
                                                      unsigned guestPort, host_tcp_socket* socket)
{
    connection* made = open(connid{guest, remote, guestPort, remotePort});
    made->socket = socket;
    // The accepted socket is connected and no SYN came from the guest: this sends ours.
    made->send(0);
    return made;
}

template <class Network>
void TCPLayer<Network>::send_lowlevel(IPv4addr source, IPv4addr destination, unsigned sourcePort,
                                      unsigned destinationPort, unsigned seq, unsigned ack, unsigned flags,
                                      unsigned window, unsigned urgent, uint8_t const* data, unsigned length,
                                      unsigned shift)
{
    bool syn = flags & SYN;
    PacketOut segment;
    segment.append16(sourcePort);
    segment.append16(destinationPort);
    segment.append32(seq);
    segment.append32(ack);
    segment.append16(((syn ? 7u : 5u) << 12) | (flags & 0xFF));
    segment.append16(window);
    segment.append16(0);
    segment.append16(urgent);
    if (syn) {
        segment.append8(2);
        segment.append8(4);
        segment.append16(unsigned(ipv4->ethernet->mtu - 40));
        segment.append8(3);
        segment.append8(3);
        segment.append8(shift);
        segment.append8(0);
    }
    if (length)
        segment.append(data, int(length));
    segment.put16(16, unsigned(Network::tcpudp_checksum(source, destination, protocolTCP, segment.data,
                                                        segment.length)));
    world->dump(segment.data, segment.length, "tcpout");
    ipv4->send(source, destination, protocolTCP, segment, !tro);
}

template <class Network>
void TCPLayer<Network>::recv_icmp_unreachable(IPv4addr a, IPv4addr b, unsigned portA, unsigned portB)
{
    delete find(connid{a, b, portA, portB});
}

// The connection.

template <class Network>
TCPLayer<Network>::connection::connection(TCPLayer* owner_, connid const& key_) : owner(owner_), key(key_)
{
    send_base = owner->initialSequence();
    uint64_t now = owner->world->get_time();
    last_transmission = close_deadline = persist_deadline = now;
    if (owner->options)
        parse_tcp_options(*owner->options);
    if (to_guest_limit == 0)
        to_guest_limit = owner->tro ? 262144 : 32768;
    if (from_guest_limit == 0)
        from_guest_limit = owner->tso ? 262144 : 32768;
    if (from_guest_limit >= 65536) {
        own_shift = 1;
        for (uint32_t limit = from_guest_limit; limit > 131071; limit >>= 1)
            ++own_shift;
    }
}

template <class Network> TCPLayer<Network>::connection::~connection()
{
    auto entry = owner->connections.find(key);
    if (entry != owner->connections.end() && entry->second == this)
        owner->connections.erase(entry);
    delete socket;
}

template <class Network> uint32_t TCPLayer<Network>::connection::parse_size_option(std::string value)
{
    if (value.empty())
        return 0;
    uint64_t multiplier = 1;
    char last = value.back();
    if (last == 'k' || last == 'm' || last == 'g') {
        multiplier = last == 'k' ? 1u << 10 : last == 'm' ? 1u << 20 : 1u << 30;
        value.pop_back();
    }
    std::istringstream in(value);
    int32_t number = 0;
    in >> number;
    if (number <= 0)
        return 0;
    uint64_t size = uint64_t(number) * multiplier;
    return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

template <class Network> uint32_t TCPLayer<Network>::connection::parse_buffer_size_option(std::string const& value)
{
    uint32_t size = parse_size_option(value);
    if (size == 0)
        return 0;
    return std::min(std::max(size, 256u), largestBufferLimit);
}

template <class Network>
void TCPLayer<Network>::connection::parse_tcp_options(std::vector<std::string> const& options)
{
    for (size_t i = 0; i + 1 < options.size(); i += 2) {
        std::string const& name = options[i];
        std::string const& value = options[i + 1];
        long number = 0;
        if (name == "tcp.recv_buffer") {
            to_guest_limit = parse_buffer_size_option(value);
        } else if (name == "tcp.send_buffer") {
            from_guest_limit = parse_buffer_size_option(value);
        } else if (name == "tcp.recv_limit") {
            burst_limit = parse_size_option(value);
        } else if (name == "tcp.dack") {
            if (value == "false" || value == "f" || value == "off" || value == "0") {
                dack_enabled = false;
            } else if (value == "true" || value == "t" || value == "on") {
                dack_enabled = true;
                dack_delay = 18;
            } else if (positiveNumber(value, number)) {
                dack_enabled = true;
                dack_delay = uint64_t(number);
            }
        } else if (name == "tcp.forward_wait" && positiveNumber(value, number)) {
            forward_wait = uint64_t(number);
        }
    }
}

template <class Network>
void TCPLayer<Network>::connection::recv(unsigned flags, unsigned seq, unsigned ack, unsigned urgentEnd,
                                         unsigned window, unsigned mss, unsigned shift, PacketIn& payload,
                                         ICMPv4::header const& quote)
{
    last_quote = quote;
    if (flags & RST) {
        bool accepted = syn_received ? !sequenceAfter(last_ack_sent, seq) &&
                                           !sequenceAfter(seq, receive_base + buffered_from_guest)
                                     : (flags & ACK) && ack - send_base >= 1 && ack - send_base <= buffered_to_guest + 1;
        if (accepted) {
            delete this;
            return;
        }
    }
    bool sendNeeded = false;
    if ((flags & SYN) && !syn_received) {
        syn_received = true;
        last_ack_sent = receive_base = seq + 1;
        sendNeeded = socket->connect_status() != tcp_connecting;
        guest_mss = mss;
        guest_shift = shift;
        if (owner->tro) {
            segment_size = largeSegment;
            if (burst_limit == 0)
                burst_limit = to_guest_limit;
        } else {
            segment_size = std::min(std::max(mss, smallestSegment), largestSegment);
            if (burst_limit == 0)
                burst_limit = 3 * mss;
        }
        burst_limit = std::max(burst_limit, mss + 200);
    }
    if (flags & ACK) {
        takeAcknowledgement(ack, window);
        sendNeeded = sendNeeded || (window != 0 && !retransmitting && mayTransmit());
    }
    unsigned length = unsigned(payload.remaining);
    bool immediate = length > 0 && takeData(flags, seq, urgentEnd, payload);
    bool finTaken = takeFin(flags, seq, length);
    if (!immediate && !(finTaken && socket->connect_status() == tcp_connected && buffered_from_guest == 0) &&
        !sendNeeded) {
        if (fin_received)
            closeCheck();
        return;
    }
    if (send(0))
        closeCheck();
}

template <class Network> bool TCPLayer<Network>::connection::mayTransmit() const
{
    if (guest_window <= next_offset)
        return false;
    bool newData = next_offset < buffered_to_guest && next_offset < burst_limit;
    bool finDue = next_offset >= buffered_to_guest && host_end && !fin_acknowledged;
    return newData || finDue;
}

template <class Network> void TCPLayer<Network>::connection::takeAcknowledgement(unsigned ack, unsigned window)
{
    uint32_t d = ack - send_base;
    uint32_t top = sent_max + (host_end ? 1 : 0);
    if (!established) {
        if (d == 1) {
            send_base += 1;
            established = true;
            retransmission_running = false;
        }
    } else if (d != 0 && d <= top) {
        uint32_t acked = d;
        if (d > sent_max) {
            fin_acknowledged = true;
            acked = sent_max;
            sent_max = 0;
        } else {
            sent_max -= d;
        }
        dropFront(to_guest, buffered_to_guest, acked);
        if (next_offset > acked) {
            next_offset -= acked;
            last_transmission = owner->world->get_time();
            retransmission_count = 0;
        } else {
            next_offset = 0;
            retransmission_running = false;
        }
        urgent_mark = urgent_mark > acked ? urgent_mark - acked : 0;
        send_base += d;
    }
    if (d <= top)
        retransmitting = false;
    if (window != 0) {
        guest_window = window << guest_shift;
    } else {
        if (guest_window != 0)
            persist_deadline = owner->world->get_time() + persistInterval;
        guest_window = 0;
    }
}

template <class Network>
bool TCPLayer<Network>::connection::takeData(unsigned flags, unsigned seq, unsigned urgentEnd, PacketIn const& payload)
{
    uint32_t length = uint32_t(payload.remaining);
    uint32_t rcv = receive_base + buffered_from_guest;
    if (!sequenceAfter(seq + length, rcv) || sequenceAfter(seq, rcv) || buffered_from_guest >= from_guest_limit)
        return true;
    uint32_t skipped = rcv - seq;
    uint32_t taken = std::min(length - skipped, from_guest_limit - buffered_from_guest);
    growBuffer(from_guest, uint64_t(buffered_from_guest) + taken, from_guest_limit);
    std::memcpy(from_guest.data() + buffered_from_guest, payload.cursor + skipped, taken);
    buffered_from_guest += taken;
    uint64_t now = owner->world->get_time();
    if (flags & PSH) {
        write_now = true;
        forward_deadline = 0;
    } else if (!write_now && forward_deadline == 0) {
        forward_deadline = now + forward_wait;
    }
    if ((flags & URG) && urgentEnd - receive_base < from_guest.size())
        urgent_offset = urgentEnd - receive_base;
    if (!dack_enabled)
        return true;
    if (!dack_running) {
        dack_running = true;
        dack_deadline = now + dack_delay;
    }
    return false;
}

template <class Network> bool TCPLayer<Network>::connection::takeFin(unsigned flags, unsigned seq, unsigned length)
{
    // A FIN beyond the bytes taken (data that did not fit, or after a gap) waits for a resend.
    if (!(flags & FIN) || sequenceAfter(seq + length, receive_base + buffered_from_guest))
        return false;
    fin_received = true;
    if (socket->connect_status() == tcp_connected && buffered_from_guest == 0 && !host_write_closed) {
        socket->write_eof();
        host_write_closed = true;
        receive_base += 1;
    }
    return true;
}

template <class Network>
void TCPLayer<Network>::connection::segment(unsigned flags, unsigned seq, unsigned ack, unsigned window,
                                            unsigned urgent, uint8_t const* data, unsigned length)
{
    owner->send_lowlevel(key.remote, key.guest, key.remotePort, key.guestPort, seq, ack, flags, window, urgent,
                         data, length, own_shift);
}

template <class Network> void TCPLayer<Network>::connection::startRetransmission()
{
    last_transmission = owner->world->get_time();
    if (!retransmission_running) {
        retransmission_running = true;
        retransmission_count = 0;
    }
}

template <class Network> void TCPLayer<Network>::connection::closeCheck()
{
    if (fin_received && host_write_closed && host_end && fin_acknowledged && !close_running) {
        close_running = true;
        close_deadline = owner->world->get_time() + closeWait;
    }
}

template <class Network> bool TCPLayer<Network>::connection::send(unsigned flags)
{
    switch (socket->connect_status()) {
    case tcp_connecting:
        return true;
    case tcp_refused:
    case tcp_failed:
        segment(RST | ACK, 0, receive_base, 0, 0, nullptr, 0);
        delete this;
        return false;
    case tcp_unreachable:
        owner->icmpv4->send(ICMPv4::host_unreachable, last_quote, owner->ipv4->gateway);
        delete this;
        return false;
    case tcp_timed_out:
        delete this;
        return false;
    default:
        break;
    }
    unsigned header = 0;
    unsigned ack = 0;
    if (syn_received) {
        header = ACK;
        ack = receive_base + buffered_from_guest;
        last_ack_sent = ack;
        dack_running = false;
    }
    unsigned window = (from_guest_limit - buffered_from_guest) >> own_shift;
    advertised_window = window << own_shift;
    if (!established) {
        segment(header | SYN, send_base + next_offset, ack, window, 0, nullptr, 0);
        startRetransmission();
        closeCheck();
        return true;
    }
    uint32_t from = next_offset;
    uint32_t burst = burst_limit;
    if (flags & 1) {
        from = 0;
        next_offset = 0;
        retransmitting = true;
        burst = guest_mss + 200;
    }
    uint32_t offered = guest_window;
    uint32_t buffered = buffered_to_guest;
    uint32_t to = std::min(burst, offered);
    if (to >= buffered) {
        bool fin = host_end && !fin_acknowledged;
        if (from < buffered) {
            sendData(from, buffered, fin, header, ack, window);
            startRetransmission();
        } else {
            segment(header | (fin ? unsigned(FIN) : 0u), send_base + from, ack, window, 0, nullptr, 0);
            if (fin)
                startRetransmission();
        }
    } else if (guest_mss < to || (offered <= from && !(flags & 2))) {
        if (from < to) {
            sendData(from, to, false, header, ack, window);
            startRetransmission();
        } else {
            segment(header, send_base + from, ack, window, 0, nullptr, 0);
        }
    } else {
        if (from < to)
            sendData(from, to, false, header, ack, window);
        sendProbe(header, ack, window);
        startRetransmission();
    }
    closeCheck();
    return true;
}

template <class Network>
void TCPLayer<Network>::connection::sendData(unsigned from, unsigned to, bool fin, unsigned flags, unsigned ack,
                                             unsigned window)
{
    sent_max = std::max(sent_max, uint32_t(to));
    for (uint32_t offset = from; offset < to;) {
        uint32_t length = std::min(segment_size, to - offset);
        bool last = offset + length == to;
        unsigned segmentFlags = flags | (last ? PSH | (fin ? unsigned(FIN) : 0u) : 0);
        unsigned urgent = 0;
        if (urgent_mark != 0 && offset < urgent_mark) {
            segmentFlags |= URG;
            urgent = urgentPointer(urgent_mark, offset);
        }
        segment(segmentFlags, send_base + offset, ack, window, urgent, to_guest.data() + offset, length);
        offset += length;
        next_offset += length;
    }
}

template <class Network> void TCPLayer<Network>::connection::sendProbe(unsigned flags, unsigned ack, unsigned window)
{
    uint32_t at = next_offset == 0 ? 0 : next_offset - 1;
    unsigned probeFlags = flags | PSH;
    unsigned urgent = 0;
    if (urgent_mark != 0 && next_offset - 1 < urgent_mark) {
        probeFlags |= URG;
        urgent = urgentPointer(urgent_mark, next_offset - 1);
    }
    segment(probeFlags, send_base + next_offset - 1, ack, window, urgent, to_guest.data() + at, 1);
}

template <class Network> void TCPLayer<Network>::connection::connected()
{
    if (!established)
        send(0);
}

template <class Network> void TCPLayer<Network>::connection::readable(bool urgent)
{
    if (buffered_to_guest == to_guest.size())
        growBuffer(to_guest, uint64_t(buffered_to_guest) + 1, to_guest_limit);
    bool urgentRead = false;
    int state = 1;
    int got = socket->read(to_guest.data() + buffered_to_guest, unsigned(to_guest.size() - buffered_to_guest),
                           urgent ? &urgentRead : nullptr, &state);
    if (state < 0) {
        delete this;
        return;
    }
    if (state == 0)
        host_end = true;
    buffered_to_guest += uint32_t(got);
    if (urgentRead)
        urgent_mark = buffered_to_guest;
    if (!retransmitting && mayTransmit())
        send(0);
}

template <class Network> void TCPLayer<Network>::connection::writable()
{
    if (buffered_from_guest == 0)
        return;
    bool urgent = urgent_offset != 0 && urgent_offset <= buffered_from_guest;
    int state = 1;
    int written = socket->write(from_guest.data(), urgent ? urgent_offset : buffered_from_guest, urgent, &state);
    if (state < 0) {
        send(0);  // resets the guest and destroys the connection
        return;
    }
    if (written <= 0)
        return;
    uint32_t before = receive_base + buffered_from_guest;
    dropFront(from_guest, buffered_from_guest, uint32_t(written));
    bool update = !dack_enabled || advertised_window < before + guest_mss - last_ack_sent;
    receive_base += uint32_t(written);
    if (urgent_offset)
        urgent_offset = urgent_offset > uint32_t(written) ? urgent_offset - uint32_t(written) : 0;
    if (buffered_from_guest == 0) {
        write_now = false;
        if (fin_received && !host_write_closed) {
            socket->write_eof();
            host_write_closed = true;
            receive_base += 1;
            update = true;
        }
    }
    // Also once the buffer has drained: a guest that saw a closed window would otherwise wait
    // for its own probe.
    if (update && send(0))
        closeCheck();
}

template <class Network> void TCPLayer<Network>::connection::wakeup()
{
    uint64_t now = owner->world->get_time();
    if (close_running && now >= close_deadline) {
        delete this;
        return;
    }
    bool retransmit = false;
    if (retransmission_running && now >= retransmissionDue()) {
        if (retransmission_count > largestRetransmission) {
            delete this;  // six retransmissions went unanswered
            return;
        }
        ++retransmission_count;
        retransmit = true;
    }
    if (forward_deadline != 0 && now >= forward_deadline) {
        write_now = true;
        forward_deadline = 0;
    }
    if (guest_window == 0 && now >= persist_deadline) {
        persist_deadline = now + persistInterval;
        send(2u | (retransmit ? 1u : 0u));
    } else if (retransmit) {
        send(1);
    } else if (dack_running && now >= dack_deadline) {
        send(0);
    }
}

template <class Network> bool TCPLayer<Network>::connection::want_read()
{
    return established && !host_end && buffered_to_guest < to_guest_limit;
}

template <class Network> bool TCPLayer<Network>::connection::want_wakeup(unsigned long* when)
{
    uint64_t earliest = ~uint64_t(0);
    if (close_running)
        earliest = std::min(earliest, close_deadline);
    if (retransmission_running)
        earliest = std::min(earliest, retransmissionDue());
    // While the host connect is pending nothing can go to the guest: the SYN|ACK at its end
    // carries the acknowledgement, and a due delayed ack would wake the loop without end.
    if (dack_running && socket->connect_status() != tcp_connecting)
        earliest = std::min(earliest, dack_deadline);
    if (forward_deadline != 0)
        earliest = std::min(earliest, forward_deadline);
    if (guest_window == 0)
        earliest = std::min(earliest, persist_deadline);
    if (earliest == ~uint64_t(0))
        return false;
    *when = (unsigned long)earliest;
    return true;
}

template class TCPLayer<IPv4>;

}  // namespace UserNetProxy
