// Messages of the Ethernet packet pipe as the server's bytes arrive on the client's
// connection: the input is everything the server sends before it closes. A reference
// reading cuts the bytes into a 4-byte header and its payload each; the reader must
// hand out the same messages and stop at the same place (the end of the connection or a
// message longer than the limit).

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Components/networking/SMSCPacketPipe.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

using Message = std::vector<uint8_t>;

// One end of a connected pair of local sockets as the pipe's connection.
class PairedSock : public SMSC_NS::Sock
{
public:
    explicit PairedSock(int end) : Sock("local", 0) { descriptor = end; connected = true; }
};

std::vector<Message> reference(const uint8_t* data, size_t size)
{
    std::vector<Message> messages;
    for (size_t at = 0; size - at >= SMSC_NS::InternalPacket::HeaderLength;) {
        const size_t total = SMSC_NS::InternalPacket::HeaderLength + (data[at + 2] | size_t(data[at + 3]) << 8);
        if (total > SMSC_NS::InternalPacket::LargestMessage || total > size - at)
            break;
        messages.emplace_back(data + at, data + at + total);
        at += total;
    }
    return messages;
}

}  // namespace

void checkPacketPipe(const uint8_t* data, size_t size)
{
    int ends[2];
    require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "no socket pair");
    const int sndbuf = int(size) + 4096;
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &sndbuf, sizeof sndbuf);
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
        require(n > 0, "the test connection does not take the bytes");
        sent += size_t(n);
    }
    close(ends[1]);

    PairedSock sock(ends[0]);
    SMSC_NS::InternalPacketStream stream(sock);
    const std::vector<Message> expected = reference(data, size);
    std::vector<Message> got;
    for (SMSC_NS::InternalPacket message; stream.GetPacket(message);) {
        got.emplace_back(message.Packet(), message.Packet() + message.PacketLength());
        require(got.size() <= expected.size(), "the reader hands out more messages than there are");
        require(message.PacketDataLength() + SMSC_NS::InternalPacket::HeaderLength == message.PacketLength(),
                "a message's payload length is not its size");
    }
    require(got == expected, "the messages differ");
}

}  // namespace halvane_fuzz
