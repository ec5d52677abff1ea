#pragma once

// One TCP socket of the remote debug transport: the listener the connection server opens
// and the channels the receive thread accepts from it. Every message is one frame, a
// 32-bit little-endian length and that many bytes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DebugServer/DataBlock.h"

struct iovec;

namespace vadedi {

// The check a server sends right after accepting: this constant and the channel id.
// A server that refuses the client sends the constant plus one.
constexpr uint32_t g_magicNumber = 0x4B534556;  // "VESK" on the wire
// Longer frames close their channel: nothing this system sends comes near.
constexpr uint32_t kMaxFrameLength = 64u << 20;

class TCPIPConnection
{
public:
    enum class Receipt { Complete, Pending, Failed };

    TCPIPConnection(int socket, std::string hostName, int port, uint32_t channelId);
    TCPIPConnection(const TCPIPConnection&) = delete;
    TCPIPConnection& operator=(const TCPIPConnection&) = delete;
    ~TCPIPConnection();

    // An IPv4 TCP stream socket with TCP_NODELAY and a 30 s receive time-out.
    static bool createSocket(int& socket, bool nonBlocking);
    // Listens on `address` at the first port of the range that is free (port 0: one the
    // system chooses); none on failure, with an error line.
    static std::unique_ptr<TCPIPConnection> createListener(const char* address, int startPort, int endPort);
    // The next client of a listener as a connection with a new channel id; none on
    // failure.
    std::unique_ptr<TCPIPConnection> acceptConnection();

    // One frame, whole on the wire whatever other threads send on the connection;
    // transient failures are retried up to 200 times.
    bool send(const DataBlock& block);
    // Reads what has arrived, without waiting, towards the frame under way. Complete: the
    // block refers to the frame, valid until the next receive; Pending: more bytes are
    // needed; Failed: the peer closed, an error, or a frame over the limit.
    Receipt receiveAvailable(DataBlock& block);
    // Shuts the socket down once; the descriptor stays open until close(). True.
    bool disconnect();
    bool close();

    int socket() const { return m_socket; }
    int port() const { return m_tcpPort; }
    const std::string& hostName() const { return m_hostName; }
    uint32_t channelId() const { return m_channelId; }

private:
    bool sendAll(iovec* parts, int count);
    enum class Read { Done, Pending, Failed };
    Read readSome(char* bytes, uint32_t wanted, uint32_t& filled);

    int m_socket;  // -1: none
    std::atomic<int> m_tcpPort;  // 0 once shut down
    std::string m_hostName;
    uint32_t m_channelId;
    std::mutex m_sendMutex;
    std::vector<char> m_receiveBuffer;  // only grows
    // The frame under way: its length word, then its payload.
    char m_lengthBytes[4] = {};
    uint32_t m_lengthFilled = 0;
    uint32_t m_frameLength = 0;
    uint32_t m_payloadFilled = 0;

    static std::atomic<uint32_t> s_channelID;
};

}  // namespace vadedi
