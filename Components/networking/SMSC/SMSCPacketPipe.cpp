/*
 * Links the controller's host interface to a packet server over TCP. Init parses the adapter name
 * and makes the socket object, Start connects it and launches the listener thread, and Stop wakes
 * and joins that thread. Incoming bytes go from Sock::Recv through GetPacket to listen, which
 * passes data frames to Captured; the ring then holds them until the simulation side takes them
 * with ReceivedPacket and gives them back with FreePacket. Outgoing frames and setup records are
 * sent on the caller's thread. The setup record lives from Start to Stop, and the receive setters
 * do nothing without it.
 */
#include "Components/networking/SMSC/SMSCPacketPipe.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Reporting.h"

namespace SMSC_NS {

namespace {

constexpr unsigned long LowestPort = 1024;
constexpr unsigned long HighestPort = 65535;
constexpr int RecvWaitMilliseconds = 1000;

struct Endpoint
{
    std::string host = "127.0.0.1";
    unsigned long port = PktPipe::DefaultPort;
};

// "host:port", "port" or "host:"; an empty host is the loopback address, an empty port
// the default one, and a port text that starts with no digit port 0.
Endpoint SplitAdapterName(const std::string& adapter)
{
    Endpoint endpoint;
    const std::size_t colon = adapter.find(':');
    std::string portText = adapter;
    if (colon != std::string::npos) {
        if (colon > 0)
            endpoint.host = adapter.substr(0, colon);
        portText = adapter.substr(colon + 1);
    }
    if (portText.empty())
        return endpoint;
    // The default is cleared before digits accumulate, so "abc" leaves 0, which Init refuses as
    // below LowestPort, while "8080x" gives 8080.
    endpoint.port = 0;
    for (char digit : portText) {
        if (digit < '0' || digit > '9')
            break;
        endpoint.port = endpoint.port * 10 + unsigned(digit - '0');
        // Stopping at the first value above the limit keeps a long digit string from wrapping
        // round to a valid port: "700000" ends as 70000 and Init refuses it.
        if (endpoint.port > HighestPort)
            break;
    }
    return endpoint;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Messages

void InternalPacket::CreateDataSpace(eInternalType type, uint16_t payloadLength)
{
    buffer.assign(HeaderLength + payloadLength, 0);
    buffer[0] = Sync;
    buffer[1] = type;
    buffer[2] = uint8_t(payloadLength);
    buffer[3] = uint8_t(payloadLength >> 8);
}

// The payload is two bytes longer than the frame, so a 60-byte frame gives a payload length of 62
// and a message of 66 bytes. The length plus 2 must fit the 16-bit length field.
DataPacket::DataPacket(uint16_t status, std::size_t length, const uint8_t* frame)
{
    CreateDataSpace(TypeData, uint16_t(length + 2));
    uint8_t* payload = WritablePacketData();
    payload[0] = uint8_t(status);
    payload[1] = uint8_t(status >> 8);
    std::memcpy(payload + 2, frame, length);
}

void ClientSetupPacket::SetClientSetup(const sClientSetup& setup)
{
    // The length field travels in the record, so a setup whose field disagrees with the bytes
    // really sent is refused before a message is built.
    if (setup.length != sizeof(sClientSetup))
        throw ClientSetupSizeError();
    CreateDataSpace(TypeClientSetup, sizeof(sClientSetup));
    // The record's fields are little-endian, as the host's.
    std::memcpy(WritablePacketData(), &setup, sizeof setup);
}

// ---------------------------------------------------------------------------------------
// Sockets

Sock::~Sock()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

long Sock::Send(const InternalPacket& message)
{
    const uint8_t* bytes = message.Packet();
    const std::size_t length = message.PacketLength();
    const ssize_t sent = fab::transferAll(length, [&](std::size_t done, std::size_t left) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise
        // SIGPIPE would end the process by default.
        return ::send(descriptor, bytes + done, left, MSG_NOSIGNAL);
    });
    return sent == ssize_t(length) ? long(sent) : -1;
}

long Sock::Recv(void* into, std::size_t size)
{
    for (;;) {
        if (disconnectRequested.load()) {
            connected = false;
            return -1;
        }
        pollfd waiting{descriptor, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, RecvWaitMilliseconds);
        // A timeout or an interrupted poll is no failure; the loop goes round and looks at the
        // disconnect flag again.
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0)
            return ready;
        // A shutdown also makes the descriptor readable. Without this second look the caller would
        // get recv's 0 for end of stream in place of the -1 for a disconnect.
        if (disconnectRequested.load())
            continue;
        return ::recv(descriptor, into, size, 0);
    }
}

void Sock::Disconnect()
{
    // The flag is set before the shutdown, so that a Recv woken by it finds the request.
    disconnectRequested.store(true);
    // Wakes a Recv that waits; the descriptor itself is closed by the destructor.
    if (descriptor >= 0)
        ::shutdown(descriptor, SHUT_RDWR);
}

void Sock::DisableNagle()
{
    // Nagle's algorithm would hold back small messages while earlier data is unacknowledged. A
    // failure here costs only delay, so the connection stays in use.
    const int on = 1;
    if (::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        fab::report(fab::ReportSeverity::Warning, "packet pipe", "Failed to turn off NAGLE: Error=%d", errno);
}

bool ClientSock::Connect()
{
    connected = false;
    descriptor = fab::aboveStandard(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (descriptor < 0) {
        fab::report(fab::ReportSeverity::Warning, "packet pipe", "Unable to open socket. Error=%d", errno);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0 || !found) {
        // getaddrinfo returns its own error code, not errno, so that result is what gets reported.
        fab::report(fab::ReportSeverity::Warning, "packet pipe",
                    "Failed to get address for %s. Error=%d", host.c_str(), resolved);
        return false;
    }
    if (::connect(descriptor, found->ai_addr, found->ai_addrlen) != 0)
        fab::report(fab::ReportSeverity::Warning, "packet pipe",
                    "Failed to connect to port %u. Error=%d", unsigned(port), errno);
    else
        connected = true;
    ::freeaddrinfo(found);
    return connected;
}

// The count in collected carries over between calls: GetPacket asks first for 4 bytes, then for
// the whole message, and the second call goes on behind the header. It never asks for more than
// length, so bytes of the next message stay in the socket.
bool InternalPacketStream::receiveUntil(std::size_t length)
{
    while (collected < length) {
        const long received = sock.Recv(buffer + collected, length - collected);
        if (received <= 0) {
            fab::writeMessage(STDOUT_FILENO, "Connection Closed.\n");
            return false;
        }
        collected += std::size_t(received);
    }
    return true;
}

bool InternalPacketStream::GetPacket(InternalPacket& message)
{
    collected = 0;
    if (!receiveUntil(InternalPacket::HeaderLength))
        return false;
    // The shift binds tighter than the or: length bytes 0x10, 0x01 give 272, and with the header a
    // total of 276.
    const std::size_t total = InternalPacket::HeaderLength + (buffer[2] | std::size_t(buffer[3]) << 8);
    // This must precede the payload read, because the length field can claim up to 65535 bytes and
    // the buffer holds 2048.
    if (total > InternalPacket::LargestMessage) {
        fab::MessageStream(STDOUT_FILENO)
            << "Message too long at " << total << ". Only space for " << InternalPacket::LargestMessage << "\n";
        return false;
    }
    if (!receiveUntil(total))
        return false;
    message.SetPacket(total, buffer);
    return true;
}

// ---------------------------------------------------------------------------------------
// The interface

PktPipe::~PktPipe()
{
    // The listener fills the ring, so it has to be joined before the frames left there are freed.
    Stop();
    discardWaitingFrames();
}

bool PktPipe::Init(const std::string& adapter, bool)
{
    const Endpoint endpoint = SplitAdapterName(adapter);
    if (endpoint.port < LowestPort || endpoint.port > HighestPort) {
        messages->Message(MsgInterface::Failure, "Invalid port number " + adapter + ". Use a number between " +
                                                     std::to_string(LowestPort) + " and " +
                                                     std::to_string(HighestPort));
        return false;
    }
    port = uint16_t(endpoint.port);
    sock = std::make_unique<ClientSock>(endpoint.host, port);
    return true;
}

bool PktPipe::Start()
{
    // The socket object exists only after an Init that accepted the port.
    if (!sock)
        throw SocketNotOpenError();
    setup = std::make_unique<sClientSetup>();
    if (!sock->Connect())
        return false;
    // Set before the thread exists, since listen tests it first and would otherwise leave at once.
    running.store(true);
    thread = std::thread(&PktPipe::listen, this);
    fab::set_thread_name(&thread, "KV 91C11PktPipe");
    sock->DisableNagle();
    return true;
}

// May be called repeatedly or without a Start. It must not run on the listener thread, for
// instance from PacketReceived, because that thread would then join itself.
void PktPipe::Stop()
{
    if (thread.joinable()) {
        running.store(false);
        // Clearing running does not wake a Recv that waits for data; the disconnect does, and so
        // the join can finish.
        sock->Disconnect();
        thread.join();
    }
    setup.reset();
}

void PktPipe::listen()
{
    InternalPacketStream stream(*sock);
    InternalPacket message;
    bool welcomed = false;
    while (running.load()) {
        if (!stream.GetPacket(message))
            break;
        // With a wrong first byte the message boundaries in the stream are lost and there is
        // nothing to realign on, so the loop ends.
        if (!message.InSync()) {
            messages->Message(MsgInterface::Failure, "Invalid message received. Aborting connection.");
            break;
        }
        const uint16_t payload = message.PacketDataLength();
        switch (message.PacketType()) {
        case TypeData:
            // A payload without its status word carries no frame.
            if (welcomed && payload >= 2) {
                const uint8_t* data = message.PacketData();
                Captured(data + 2, payload - 2u, uint16_t(data[0] | data[1] << 8));
            }
            break;
        case TypeClose:
            // The break leaves just the switch; the cleared flag ends the loop. The thread stays
            // joinable until Stop.
            running.store(false);
            break;
        case TypeServerWelcome:
            if (payload >= WelcomeLength)
                welcomed = true;
            break;
        default:
            break;
        }
    }
}

// Producer side of the ring, run on the listener thread. It alone moves rxWrite, hence the relaxed
// load of its own index.
void PktPipe::Captured(const uint8_t* frame, uint32_t length, uint16_t status)
{
    const uint32_t write = rxWrite.load(std::memory_order_relaxed);
    const uint32_t next = (write + 1) % RingSlots;
    // One slot stays empty so that a full ring differs from an empty one: with rxRead at 0 and
    // rxWrite at 127, next is 0 and the frame is dropped. The acquire pairs with the release in
    // ReceivedPacket, so a slot is reused only after its record was taken.
    if (next == rxRead.load(std::memory_order_acquire)) {
        if (!warned) {
            warned = true;
            messages->Message(MsgInterface::LostFrame, "Receive lost due to full buffer");
        }
        return;
    }
    // The frame lies in the listener's message buffer, which the next message overwrites, so the
    // record gets a copy of its own.
    uint8_t* copy = new uint8_t[length];
    std::memcpy(copy, frame, length);
    rxRing[write] = new rxEvent{length, copy, status};
    // The release makes the record and its bytes visible to the reader before the new index. The
    // listener is told afterwards, so it finds the frame in the ring.
    rxWrite.store(next, std::memory_order_release);
    listener->PacketReceived(this);
}

bool PktPipe::ReceivedPacketAvailable() const
{
    return rxRead.load(std::memory_order_relaxed) != rxWrite.load(std::memory_order_acquire);
}

uint32_t PktPipe::ReceivedPacketLength() const
{
    return ReceivedPacketAvailable() ? rxRing[rxRead.load(std::memory_order_relaxed)]->length : 0;
}

// Consumer side. The record pointer is read before rxRead moves, as the slot may be refilled right
// after. The caller owns the record until it hands it to FreePacket.
rxEvent* PktPipe::ReceivedPacket()
{
    if (!ReceivedPacketAvailable())
        return nullptr;
    const uint32_t read = rxRead.load(std::memory_order_relaxed);
    rxEvent* record = rxRing[read];
    rxRead.store((read + 1) % RingSlots, std::memory_order_release);
    return record;
}

void PktPipe::FreePacket(rxEvent* record)
{
    if (!record)
        return;
    delete[] record->data;
    delete record;
}

// Moves rxRead, so it belongs on the consumer's thread, or after the listener has ended.
void PktPipe::discardWaitingFrames()
{
    while (ReceivedPacketAvailable())
        FreePacket(ReceivedPacket());
}

bool PktPipe::SendPacket(const unsigned char* frame, unsigned length)
{
    // The send's result is not the guest's concern: a frame to a closed pipe is lost.
    if (sock)
        sock->Send(DataPacket(0, length, frame));
    return true;
}

// Needs both the record and the socket. The setters check the record, which Start creates only
// after it has found a socket.
void PktPipe::sendSetup()
{
    ClientSetupPacket message;
    message.SetClientSetup(*setup);
    sock->Send(message);
}

void PktPipe::SetMAC(const unsigned char (&address)[6])
{
    if (!setup)
        return;
    std::memcpy(setup->mac, address, sizeof setup->mac);
    sendSetup();
}

void PktPipe::SetPromiscuous(bool filtering)
{
    // The argument has the opposite sense of the record's field: true asks for filtering by
    // address and stores promiscuous as 0.
    if (!setup)
        return;
    setup->promiscuous = !filtering;
    sendSetup();
}

void PktPipe::SetAllMulticasts(bool all)
{
    if (!setup)
        return;
    setup->allMulticasts = all;
    sendSetup();
}

void PktPipe::SetMulticasts(const unsigned char (&table)[8])
{
    if (!setup)
        return;
    std::memcpy(setup->multicasts, table, sizeof setup->multicasts);
    sendSetup();
}

void PktPipe::SetReceiverEnabled(bool enabled)
{
    if (!setup)
        return;
    setup->receiveEnabled = enabled;
    sendSetup();
    // Dropped on enabling as well as disabling, so frames queued under the former setting do not
    // reach the guest.
    discardWaitingFrames();
}

}  // namespace SMSC_NS
