#pragma once

// One TCP socket of the remote debug transport: the listener the connection server opens
// and the channels the receive thread accepts from it, and the debugger's side of a
// channel (connect with the connect check, a probe, a scan of a port range for servers,
// a receive with a time-out). Every message is one frame, a 32-bit little-endian length
// and that many bytes.

#include <netinet/in.h>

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
// What a receive buffer may hold without asking its budget.
constexpr std::size_t kFreeReceiveBytes = 64u << 10;

// The bytes the receive buffers of several connections hold beyond each one's free
// share, shared by them: frames under way cannot together take more than the limit.
class FrameBudget
{
public:
    explicit FrameBudget(std::size_t limit) : m_limit(limit) {}
    // False, with nothing taken, when `bytes` more would pass the limit.
    bool take(std::size_t bytes);
    void give(std::size_t bytes) { m_held -= bytes; }
    std::size_t held() const { return m_held; }
    std::size_t limit() const { return m_limit; }

private:
    const std::size_t m_limit;
    std::atomic<std::size_t> m_held{0};
};

class TCPIPConnection
{
public:
    enum class Receipt { Complete, Pending, Failed };

    // No socket: a debugger's connection until connect().
    TCPIPConnection();
    // `nonBlocking`: a connection of the port scan, whose failed receives are not logged
    // until it passed the connect check.
    TCPIPConnection(int socket, std::string hostName, int port, uint32_t channelId, bool nonBlocking = false);
    // Moving hands the socket and the frame under way over; the source is left without.
    TCPIPConnection(TCPIPConnection&& other) noexcept;
    TCPIPConnection& operator=(TCPIPConnection&& other) noexcept;
    TCPIPConnection(const TCPIPConnection&) = delete;
    TCPIPConnection& operator=(const TCPIPConnection&) = delete;
    ~TCPIPConnection();

    // An IPv4 TCP stream socket with TCP_NODELAY and a 30 s receive time-out.
    static bool createSocket(int& socket, bool nonBlocking);
    // A fresh socket for a client's connect to `host`, whose address it resolves; false,
    // with nothing left open, when either fails.
    bool prepareClient(const std::string& host, int port, in_addr& address);
    // Listens on `address` at the first port of the range that is free (port 0: one the
    // system chooses); none on failure, with an error line.
    static std::unique_ptr<TCPIPConnection> createListener(const char* address, int startPort, int endPort);
    // The next client of a listener as a connection with a new channel id; none on
    // failure.
    std::unique_ptr<TCPIPConnection> acceptConnection();

    // One frame, whole on the wire whatever other threads send on the connection;
    // transient failures are retried up to 200 times.
    bool send(const DataBlock& block);
    // Reads what has arrived, without waiting, towards the frame under way; the buffer
    // grows with the bytes received, not with the length announced. Complete: the block
    // refers to the frame, valid until the next receive; Pending: more bytes are needed;
    // Failed: the peer closed, an error, a frame over the limit or beyond the budget.
    Receipt receiveAvailable(DataBlock& block);
    // The buffer growth past the free share is taken from `budget`, which must outlive
    // the connection.
    void setFrameBudget(FrameBudget* budget) { m_budget = budget; }
    // Gives the buffer back down to the free share, and its part of the budget; the block
    // of the last frame is no longer valid.
    void releaseReceiveBuffer();
    // Shuts the socket down once; the descriptor stays open until close(). True.
    bool disconnect();
    bool close();

    // The debugger's side.
    // Connects to a server and checks its connect check; a refused connection is retried
    // up to 10 times with growing pauses. False, without socket, when it failed.
    bool connect(const std::string& host, int port);
    // Whether anything accepts connections at the port; no connect check.
    bool ping(const std::string& host, int port);
    // Waits up to 5 s for the connect check of a server and learns the channel id from it.
    bool isValidServer();
    // The next frame, waiting at most `milliseconds` for its bytes; a frame cut short by
    // the time-out is continued by the next receive.
    bool receiveWithTimeout(DataBlock& block, unsigned int milliseconds);
    // The IPv4 address of `host` in network order.
    static bool getInetAddress(const char* host, unsigned int& address);
    // A connection to every server that passes the connect check on a port of the range.
    static bool getAvailableConnections(std::string host, int startPort, int endPort,
                                        std::vector<TCPIPConnection>& found);

    int socket() const { return m_socket; }
    int port() const { return m_tcpPort; }
    const std::string& hostName() const { return m_hostName; }
    uint32_t channelId() const { return m_channelId; }

private:
    bool sendAll(iovec* parts, int count);
    enum class Read { Done, Pending, Failed };
    Read readSome(char* bytes, uint32_t wanted, uint32_t& filled);
    bool growReceiveBuffer();
    // Shrinks the buffer to at most `size` bytes and gives back what the budget lent
    // beyond it.
    void keepReceiveBytes(std::size_t size);
    void takeFrom(TCPIPConnection& other);
    void reset();

    int m_socket;  // -1: none
    std::atomic<int> m_tcpPort;  // 0 once shut down
    std::string m_hostName;
    uint32_t m_channelId;
    // Set on the connections of the port scan until they pass the connect check: whatever
    // answers on a port of the range may drop them or speak another protocol, so their
    // receive failures are silent.
    bool m_nonBlocking;
    std::mutex m_sendMutex;
    std::vector<char> m_receiveBuffer;  // only grows
    // The frame under way: its length word, then its payload.
    char m_lengthBytes[4] = {};
    uint32_t m_lengthFilled = 0;
    uint32_t m_frameLength = 0;
    uint32_t m_payloadFilled = 0;
    FrameBudget* m_budget = nullptr;
    std::size_t m_charged = 0;  // taken from the budget

    static std::atomic<uint32_t> s_channelID;
};

}  // namespace vadedi
