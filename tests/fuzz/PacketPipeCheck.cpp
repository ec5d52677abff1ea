// Messages of the Ethernet packet pipe as the server's bytes arrive on the client's
// connection: the input is everything the server sends before it closes. A reference
// reading cuts the bytes into a 4-byte header and its payload each; the reader must
// hand out the same messages and stop at the same place (the end of the connection or a
// message longer than the limit). The bytes arrive in pieces of one to eight bytes, the
// sizes taken from the input, each sent only once the reader has taken the one before,
// so headers and payloads come split at every place a slow connection splits them.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Components/networking/SMSC/SMSCPacketPipe.h"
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

// Sends the input in pieces, each once the reader has drained the one before, and ends
// the connection when all is sent or the reader has stopped (at the latest when this
// object goes, so a failed check still joins the thread).
class PieceSender
{
public:
    PieceSender(int end, int readerEnd, const uint8_t* data, size_t size)
        : thread([=] { send(end, readerEnd, data, size); })
    {
    }
    ~PieceSender()
    {
        readerDone = true;
        thread.join();
    }

private:
    void send(int end, int readerEnd, const uint8_t* data, size_t size)
    {
        for (size_t sent = 0, piece = 0; sent < size && !readerDone; ++piece) {
            const size_t length = std::min<size_t>(1 + data[piece % size] % 8, size - sent);
            if (::send(end, data + sent, length, MSG_NOSIGNAL) != ssize_t(length))
                break;
            sent += length;
            for (int pending = 1; pending > 0 && !readerDone;) {
                if (ioctl(readerEnd, FIONREAD, &pending) != 0)
                    break;
                std::this_thread::yield();
            }
        }
        close(end);
    }

    std::atomic<bool> readerDone{false};
    std::thread thread;
};

}  // namespace

void checkPacketPipe(const uint8_t* data, size_t size)
{
    int ends[2];
    require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "no socket pair");
    PairedSock sock(ends[0]);
    PieceSender sender(ends[1], ends[0], data, size);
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
