#pragma once

// The "pipe" packet interface: a TCP client of a packet server. Every message is a
// 4-byte header (0x53, type, 16-bit little-endian payload length) and its payload, at
// most 2048 bytes in all. The client sends client setups (type 1, the whole 28-byte
// record again after every change of the receive settings, the address or the multicast
// table) and data (type 3: a 16-bit status word, then the frame); it receives the
// server's welcome (type 2), data and close (type 4). Data from the server counts only
// after the welcome. One listener thread, "KV 91C11PktPipe", reads the connection and
// hands frames to the simulation thread through a lock-free ring of 127 frames.

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Components/networking/SMSC/SMSCPacketInterface.h"

namespace SMSC_NS {

enum eInternalType : uint8_t
{
    TypeNone = 0,
    TypeClientSetup = 1,
    TypeServerWelcome = 2,
    TypeData = 3,
    TypeClose = 4,
};

struct sClientSetup
{
    uint32_t version = 1;
    uint32_t length = 28;
    uint8_t promiscuous = 0;
    uint8_t receiveEnabled = 1;
    uint8_t allMulticasts = 0;
    uint8_t multicasts[8] = {};
    uint8_t mac[6] = {};
    uint8_t reserved[3] = {};
};
static_assert(sizeof(sClientSetup) == 28, "the client setup record is 28 bytes on the wire");

struct ClientSetupSizeError : std::runtime_error
{
    ClientSetupSizeError() : std::runtime_error("client setup record length is not 28") {}
};
struct SocketNotOpenError : std::runtime_error
{
    SocketNotOpenError() : std::runtime_error("packet pipe started without a socket") {}
};

// One message with its header, in a buffer of its own.
class InternalPacket
{
public:
    static constexpr std::size_t HeaderLength = 4;
    static constexpr std::size_t LargestMessage = 2048;
    static constexpr uint8_t Sync = 0x53;

    virtual ~InternalPacket() = default;

    void CreateDataSpace(eInternalType type, uint16_t payloadLength);
    void SetPacket(std::size_t length, const uint8_t* bytes) { buffer.assign(bytes, bytes + length); }

    const uint8_t* Packet() const { return buffer.data(); }
    std::size_t PacketLength() const { return buffer.size(); }
    const uint8_t* PacketData() const { return buffer.empty() ? nullptr : buffer.data() + HeaderLength; }
    uint8_t* WritablePacketData() { return buffer.empty() ? nullptr : buffer.data() + HeaderLength; }
    uint16_t PacketDataLength() const { return buffer.empty() ? 0 : uint16_t(buffer[2] | buffer[3] << 8); }
    bool InSync() const { return !buffer.empty() && buffer[0] == Sync; }
    // 1 to 4, or 0 for any other type byte.
    uint8_t PacketType() const { return !buffer.empty() && buffer[1] >= 1 && buffer[1] <= 4 ? buffer[1] : 0; }

protected:
    std::vector<uint8_t> buffer;
};

class DataPacket : public InternalPacket
{
public:
    DataPacket() = default;
    DataPacket(uint16_t status, std::size_t length, const uint8_t* frame);

    uint16_t GetFormatWord() const { return uint16_t(PacketData()[0] | PacketData()[1] << 8); }
    const uint8_t* Data() const { return PacketData() + 2; }
    int DataLength() const { return int(PacketDataLength()) - 2; }
};

class ClientSetupPacket : public InternalPacket
{
public:
    void SetClientSetup(const sClientSetup& setup);
};

class Sock
{
public:
    Sock(std::string host, uint16_t port) : host(std::move(host)), port(port) {}
    virtual ~Sock();
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    // The whole message, repeated until it is all sent or the connection fails; the bytes
    // sent, or -1.
    long Send(const InternalPacket& message);
    // Waits for data in steps of a second until some arrive or a disconnect is asked
    // for; the result of one recv, 0 at end of stream, -1 after a disconnect.
    long Recv(void* into, std::size_t size);
    // Any thread: the next Recv returns -1; a Recv waiting now returns at once.
    void Disconnect();
    void DisableNagle();

protected:
    std::string host;
    uint16_t port = 0;
    bool connected = false;
    std::atomic<bool> disconnectRequested{false};
    int descriptor = -1;
};

class ClientSock : public Sock
{
public:
    using Sock::Sock;
    // Connects to the first IPv4 address of the host; failures are reported on the
    // standard error stream.
    bool Connect();
};

// Reads whole messages from a socket.
class InternalPacketStream
{
public:
    explicit InternalPacketStream(Sock& sock) : sock(sock) {}
    virtual ~InternalPacketStream() = default;

    // One whole message; false, with a text on the standard output, when the connection
    // ends or a message is longer than 2048 bytes.
    bool GetPacket(InternalPacket& message);

private:
    bool receiveUntil(std::size_t length);

    Sock& sock;
    std::size_t collected = 0;
    uint8_t buffer[InternalPacket::LargestMessage];
};

class PktPipe : public PktInterface
{
public:
    static constexpr uint16_t DefaultPort = 4152;
    static constexpr uint32_t RingSlots = 128;
    // The server's welcome: version, record length and a word the client does not use.
    static constexpr uint16_t WelcomeLength = 12;

    using PktInterface::PktInterface;
    ~PktPipe() override;

    void SetMAC(const unsigned char (&address)[6]) override;
    void SetPromiscuous(bool filtering) override;
    void SetReceiverEnabled(bool enabled) override;
    void SetAllMulticasts(bool all) override;
    void SetMulticasts(const unsigned char (&table)[8]) override;
    bool Init(const std::string& adapter, bool promiscuous) override;
    void Reset() override { SetReceiverEnabled(false); }
    bool Start() override;
    void Stop() override;
    bool SendPacket(const unsigned char* frame, unsigned length) override;
    bool ReceivedPacketAvailable() const override;
    uint32_t ReceivedPacketLength() const override;
    rxEvent* ReceivedPacket() override;
    void FreePacket(rxEvent* record) override;

    // The listener thread's hand-over of one frame.
    void Captured(const uint8_t* frame, uint32_t length, uint16_t status);

private:
    void listen();
    void sendSetup();
    void discardWaitingFrames();

    std::unique_ptr<sClientSetup> setup;
    rxEvent* rxRing[RingSlots] = {};
    // Each side advances only its own index; a record is stored before rxWrite moves.
    std::atomic<uint32_t> rxRead{0};
    std::atomic<uint32_t> rxWrite{0};
    uint16_t port = DefaultPort;
    std::unique_ptr<ClientSock> sock;
    std::atomic<bool> running{false};
    bool warned = false;
    std::thread thread;
};

}  // namespace SMSC_NS
