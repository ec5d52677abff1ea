/*
 * Carries length-prefixed frames over TCP for both ends of a debug channel. A server goes from
 * createListener to acceptConnection, which yields one object per client; a client uses connect or
 * the port scan, and both rely on isValidServer to read the server's first frame. Receiving is
 * resumable: readSome advances the fill counters, receiveAvailable continues from them, and
 * receiveWithTimeout adds the waiting. The receive buffer and its charge against a shared
 * FrameBudget have to change together. A mutex serialises sends, but the receive state has no
 * lock, so one thread at a time may receive on a connection.
 */
#include "DebugServer/TCPIPConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "DebugServer/ipccommon.h"
#include "Framework/Base/Streams/CallerDescriptors.h"

namespace vadedi {

// Incremented before use, so the first accepted client gets 1; 0 is what listeners and clients
// that have not passed the check carry.
std::atomic<uint32_t> TCPIPConnection::s_channelID{0};

namespace {

constexpr int kSendAttempts = 200;
constexpr int kListenBacklog = 128;
constexpr int kReceiveTimeoutSeconds = 30;
constexpr int kLastPort = 65535;
// A receive buffer starts at this, or at the frame's length when it is shorter, and
// doubles as the bytes come.
constexpr std::size_t kFirstReceiveBytes = 4096;
constexpr int kConnectAttempts = 10;
constexpr auto kConnectPauseStep = std::chrono::milliseconds(10);
constexpr unsigned int kConnectCheckPatienceMs = 5000;
constexpr int kConnectCheckBytes = 8;

// Turns off Nagle's algorithm so that small frames are not held back waiting for acknowledgements.
// A failure costs latency, not correctness, so it is logged and the socket stays in use.
void setNoDelay(int socket)
{
    const int on = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        logError(0, "Could not setsockopt(NO_DELAY)");
}

// The IPv4 address of `host`, or none.
bool resolve(const char* host, in_addr& address)
{
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &results) != 0 || !results)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
    freeaddrinfo(results);
    return address.s_addr != INADDR_NONE;
}

sockaddr_in socketAddress(const in_addr& address, int port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr = address;
    at.sin_port = htons(static_cast<uint16_t>(port));
    return at;
}

bool connectTo(int socket, const in_addr& address, int port)
{
    const sockaddr_in server = socketAddress(address, port);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
}

// The buffer bytes a connection holds beyond its free share.
std::size_t chargeFor(std::size_t bufferBytes)
{
    // The comparison keeps the unsigned subtraction from wrapping. With the free share of 65536
    // bytes, a buffer of 100000 is charged 34464 and one of 4096 is charged 0.
    return bufferBytes > kFreeReceiveBytes ? bufferBytes - kFreeReceiveBytes : 0;
}

// Asks the system for the port instead of using the requested one, because binding to port 0
// leaves the choice to the system.
int boundPort(int socket)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

}  // namespace

// Lock-free, since several connections may draw on one budget at once. The held amount stays at or
// below the limit as long as callers give back no more than they took, so m_limit - held cannot
// wrap; comparing against that difference also avoids an overflow in held + bytes. With a limit of
// 100 and 70 held, a request for 40 fails because 40 > 30.
bool FrameBudget::take(std::size_t bytes)
{
    std::size_t held = m_held;
    do {
        if (bytes > m_limit - held)
            return false;
    } while (!m_held.compare_exchange_weak(held, held + bytes));
    // A failed exchange has reloaded `held` with the current value, so the limit was checked again
    // before each retry.
    return true;
}

TCPIPConnection::TCPIPConnection() : TCPIPConnection(-1, "", 0, 0) {}

TCPIPConnection::TCPIPConnection(int socket, std::string hostName, int port, uint32_t channelId, bool nonBlocking)
    : m_socket(socket),
      m_tcpPort(port),
      m_hostName(std::move(hostName)),
      m_channelId(channelId),
      m_nonBlocking(nonBlocking)
{
}

TCPIPConnection::TCPIPConnection(TCPIPConnection&& other) noexcept : TCPIPConnection()
{
    takeFrom(other);
}

TCPIPConnection& TCPIPConnection::operator=(TCPIPConnection&& other) noexcept
{
    // Self-assignment has to be skipped, as reset() would destroy the very state to be moved. For
    // another source, reset() closes this object's own socket and repays its own budget before
    // takeFrom overwrites both.
    if (this != &other) {
        reset();
        takeFrom(other);
    }
    return *this;
}

TCPIPConnection::~TCPIPConnection()
{
    close();
    keepReceiveBytes(0);
}

// Expects this object to hold no socket and no charge, since both are overwritten. The send mutex
// is not moved, so neither object may be in use by another thread meanwhile.
void TCPIPConnection::takeFrom(TCPIPConnection& other)
{
    m_socket = other.m_socket;
    m_tcpPort = other.m_tcpPort.load();
    m_hostName = std::move(other.m_hostName);
    m_channelId = other.m_channelId;
    m_nonBlocking = other.m_nonBlocking;
    m_receiveBuffer = std::move(other.m_receiveBuffer);
    std::memcpy(m_lengthBytes, other.m_lengthBytes, sizeof m_lengthBytes);
    m_lengthFilled = other.m_lengthFilled;
    m_frameLength = other.m_frameLength;
    m_payloadFilled = other.m_payloadFilled;
    m_budget = other.m_budget;
    m_charged = other.m_charged;
    // These three must be cleared before other.reset(): otherwise it would close the descriptor
    // just handed over and repay a charge that now belongs to this object.
    other.m_socket = -1;
    other.m_budget = nullptr;
    other.m_charged = 0;
    other.reset();
}

// No socket, no peer, no frame under way.
void TCPIPConnection::reset()
{
    close();
    m_tcpPort = 0;
    m_hostName.clear();
    m_channelId = 0;
    m_nonBlocking = false;
    m_lengthFilled = m_frameLength = m_payloadFilled = 0;
    // The budget pointer itself survives a reset, so an object that connects again keeps drawing
    // on the same budget.
    keepReceiveBytes(0);
}

bool TCPIPConnection::createSocket(int& socket, bool nonBlocking)
{
    socket = fab::aboveStandard(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (socket < 0) {
        logError(0, "Allocating socket failed!");
        return false;
    }
    int on = 1;
    if (nonBlocking && ioctl(socket, FIONBIO, &on) != 0) {
        ::close(socket);
        socket = -1;
        logError(0, "ioctlsocket() failed");
        return false;
    }
    setNoDelay(socket);
    // The receives in this file pass MSG_DONTWAIT and do not depend on this time-out; on a
    // listener it bounds the wait in accept.
    const timeval timeout{kReceiveTimeoutSeconds, 0};
    if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        logError(0, "Could not setsockopt(SO_RCVTIMEO)");
    return true;
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::createListener(const char* address, int startPort, int endPort)
{
    int socket;
    if (!createSocket(socket, false))
        return nullptr;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (!resolve(address, local.sin_addr)) {
        ::close(socket);
        logError(1, "Could not resolve address of host: %s", address);
        return nullptr;
    }
    bool bound = false;
    // Clamping to 0..65535 keeps the cast to 16 bits from wrapping to another port. A range with
    // start above end tries nothing and ends in the failure branch below. A port that is taken or
    // unavailable moves the search on, while another bind error, such as missing permission, ends
    // it.
    for (int port = std::max(startPort, 0); port <= std::min(endPort, kLastPort) && !bound; ++port) {
        local.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0)
            bound = true;
        else if (errno != EADDRINUSE && errno != EADDRNOTAVAIL) {
            ::close(socket);
            logError(0, "Binding socket failed");
            return nullptr;
        }
    }
    if (!bound) {
        ::close(socket);
        logError(0, "Failed to connect to any port in range");
        return nullptr;
    }
    if (listen(socket, kListenBacklog) != 0) {
        ::close(socket);
        logError(0, "listen on socket failed");
        return nullptr;
    }
    return std::make_unique<TCPIPConnection>(socket, "localhost", boundPort(socket), 0);
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::acceptConnection()
{
    int client;
    do
        client = fab::aboveStandard(accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC));
    while (client < 0 && errno == EINTR);
    if (client < 0) {
        const int error = errno;  // the caller tells running out of descriptors by it
        logError(0, "accept on socket failed");
        errno = error;
        return nullptr;
    }
    setNoDelay(client);
    try {
        // Building the object can throw, for instance while copying the host name; until it exists
        // nothing owns the descriptor, hence the close in the handler.
        return std::make_unique<TCPIPConnection>(client, m_hostName, m_tcpPort, ++s_channelID);
    } catch (...) {
        ::close(client);
        throw;
    }
}

bool TCPIPConnection::send(const DataBlock& block)
{
    uint32_t length = static_cast<uint32_t>(block.size());
    // The length word and the payload leave in one call.
    iovec parts[2] = {{&length, sizeof length}, {block.data(), static_cast<std::size_t>(block.size())}};
    // Held for the whole frame, because sendAll may need several calls and another thread's bytes
    // in between would break the framing for the peer. An empty block sends just its length word.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return sendAll(parts, block.size() > 0 ? 2 : 1);
}

// Consumes the caller's iovec array while it advances. False can leave part of a frame on the
// wire, after which the peer can no longer find the start of a next frame.
bool TCPIPConnection::sendAll(iovec* parts, int count)
{
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    // Each sendmsg call counts as an attempt, including one that sent part of the data.
    for (int attempt = 0; message.msg_iovlen > 0; ++attempt) {
        if (attempt == kSendAttempts)
            return false;
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        ssize_t sent = sendmsg(m_socket, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            // Drops the parts that went out whole, then advances into the one cut short. With a
            // 4-byte length, a 10-byte payload and 6 bytes sent, the length is dropped, 2 remain
            // in `sent`, and the payload continues at offset 2 with 8 bytes left.
            while (message.msg_iovlen > 0 && static_cast<std::size_t>(sent) >= message.msg_iov->iov_len) {
                sent -= static_cast<ssize_t>(message.msg_iov->iov_len);
                ++message.msg_iov;
                --message.msg_iovlen;
            }
            if (message.msg_iovlen > 0) {
                message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + sent;
                message.msg_iov->iov_len -= static_cast<std::size_t>(sent);
            }
        } else if (sent == 0) {
            logError(0, "rawSend sz=0, wait before retrying\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (errno == EAGAIN || errno == EALREADY || errno == EINPROGRESS) {
            logError(0, "send OperationWouldBlock error");
            std::this_thread::yield();
        } else if (errno != EINTR) {
            logError(1, "error during send, %d", errno);
            return false;
        }
    }
    return true;
}

// `filled` is both input and output: bytes read before a Pending stay counted, so the next call
// continues behind them.
TCPIPConnection::Read TCPIPConnection::readSome(char* bytes, uint32_t wanted, uint32_t& filled)
{
    while (filled < wanted) {
        const ssize_t got = recv(m_socket, bytes + filled, wanted - filled, MSG_DONTWAIT);
        if (got > 0) {
            filled += static_cast<uint32_t>(got);
        } else if (got == 0) {
            logTrace("recv returned 0 size, client closed gracefully");
            return Read::Failed;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return Read::Pending;
        } else if (errno != EINTR) {
            if (!m_nonBlocking)
                logError(1, "recv on connection failed, %d", errno);
            return Read::Failed;
        }
    }
    return Read::Done;
}

TCPIPConnection::Receipt TCPIPConnection::receiveAvailable(DataBlock& block)
{
    // A length word completed by an earlier call is skipped here, and the payload resumes at
    // m_payloadFilled.
    if (m_lengthFilled < sizeof m_lengthBytes) {
        const Read read = readSome(m_lengthBytes, sizeof m_lengthBytes, m_lengthFilled);
        if (read != Read::Done)
            return read == Read::Pending ? Receipt::Pending : Receipt::Failed;
        std::memcpy(&m_frameLength, m_lengthBytes, sizeof m_frameLength);
        // Checked before any buffer growth, so an excessive length costs no memory.
        if (m_frameLength > kMaxFrameLength) {
            errno = EMSGSIZE;
            if (!m_nonBlocking)
                logError(0, "Frame of %u bytes is over the limit, closing channel id = %u", m_frameLength,
                         m_channelId);
            return Receipt::Failed;
        }
        m_payloadFilled = 0;
    }
    // A frame of length 0 skips this loop and completes with an empty block.
    while (m_payloadFilled < m_frameLength) {
        if (m_payloadFilled == m_receiveBuffer.size() && !growReceiveBuffer())
            return Receipt::Failed;
        // The buffer may be longer than this frame because it is kept from earlier ones. Capping
        // at the frame's length leaves the bytes of the next frame in the socket.
        const auto room = static_cast<uint32_t>(std::min<std::size_t>(m_frameLength, m_receiveBuffer.size()));
        const Read read = readSome(m_receiveBuffer.data(), room, m_payloadFilled);
        if (read != Read::Done)
            return read == Read::Pending ? Receipt::Pending : Receipt::Failed;
    }
    // Makes the next call start with a new length word.
    m_lengthFilled = 0;
    block.setData(m_receiveBuffer.data(), static_cast<int>(m_frameLength), true, false);
    return Receipt::Complete;
}

// Doubles the buffer towards the frame's length; the growth past the free share is taken
// from the budget. False, with an error line, when neither the budget nor memory has room.
bool TCPIPConnection::growReceiveBuffer()
{
    // Called when the buffer is full and the frame is longer, so the result is larger than the
    // current size. A frame of 10000 bytes arriving in an empty buffer grows it to 4096, 8192 and
    // then 10000.
    const std::size_t doubled = std::max(kFirstReceiveBytes, 2 * m_receiveBuffer.size());
    const std::size_t size = std::min<std::size_t>(m_frameLength, doubled);
    const std::size_t charge = chargeFor(size);
    // Just the difference to what is already charged is taken: growing from 65536 to 131072 bytes
    // takes 65536. Without a budget nothing is charged.
    const std::size_t extra = m_budget && charge > m_charged ? charge - m_charged : 0;
    if (extra > 0 && !m_budget->take(extra)) {
        errno = ENOBUFS;
        logError(0, "Frames under way would hold more than %zu bytes, closing channel id = %u", m_budget->limit(),
                 m_channelId);
        return false;
    }
    try {
        // Memory is claimed after the budget has agreed; if the allocation fails, the handler
        // returns the share and the buffer keeps its old size and bytes.
        m_receiveBuffer.resize(size);
    } catch (const std::bad_alloc&) {
        if (extra > 0)
            m_budget->give(extra);
        errno = ENOMEM;
        logError(0, "No memory for a frame of %u bytes, closing channel id = %u", m_frameLength, m_channelId);
        return false;
    }
    m_charged += extra;
    return true;
}

void TCPIPConnection::keepReceiveBytes(std::size_t size)
{
    if (m_receiveBuffer.size() > size) {
        m_receiveBuffer.resize(size);
        m_receiveBuffer.shrink_to_fit();
    }
    // Repays the difference between the old charge and the one for the remaining size, so calling
    // it again repays nothing twice.
    const std::size_t charge = chargeFor(m_receiveBuffer.size());
    if (m_budget && m_charged > charge) {
        m_budget->give(m_charged - charge);
        m_charged = charge;
    }
}

// Belongs between frames: m_payloadFilled is not adjusted, and with more than the free share
// already received it would lie beyond the shortened buffer.
void TCPIPConnection::releaseReceiveBuffer()
{
    keepReceiveBytes(kFreeReceiveBytes);
}

bool TCPIPConnection::disconnect()
{
    // The atomic exchange lets one caller see the non-zero port, so concurrent calls shut down
    // once. Keeping the descriptor open means its number cannot be reused while another thread
    // still polls or reads it; that thread sees the end of the stream instead.
    if (m_tcpPort.exchange(0) != 0)
        shutdown(m_socket, SHUT_RDWR);
    return true;
}

bool TCPIPConnection::close()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // Marks the socket as gone, so a repeated close, such as the destructor's, does not close a
    // reused descriptor number.
    m_socket = -1;
    return true;
}

bool TCPIPConnection::getInetAddress(const char* host, unsigned int& address)
{
    in_addr resolved{};
    if (!resolve(host, resolved))
        return false;
    address = resolved.s_addr;
    return true;
}

bool TCPIPConnection::prepareClient(const std::string& host, int port, in_addr& address)
{
    reset();
    if (!createSocket(m_socket, false))
        return false;
    m_tcpPort = port;
    m_hostName = host;
    if (!resolve(host.c_str(), address)) {
        logError(0, "getInetAddress(server.c_str(), source_sin.sin_addr.s_addr) failed");
        reset();
        return false;
    }
    return true;
}

// The socket stays in this object after the call, whatever the result, until a close, a reset or
// the destructor.
bool TCPIPConnection::ping(const std::string& host, int port)
{
    in_addr address{};
    return prepareClient(host, port, address) && connectTo(m_socket, address, port);
}

bool TCPIPConnection::connect(const std::string& host, int port)
{
    in_addr address{};
    if (!prepareClient(host, port, address))
        return false;
    // Any failed connect is retried, not just a refused one, whereas a failed connect check ends
    // the call at once.
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        if (connectTo(m_socket, address, port)) {
            if (isValidServer())
                return true;
            logError(1, "Handshake failed: Server: %s, port: %d", host.c_str(), port);
            shutdown(m_socket, SHUT_RDWR);
            reset();
            return false;
        }
        // A socket whose connect failed is in an unspecified state under POSIX, so each retry gets
        // a new one.
        close();
        // The pauses run 0, 10, 20 up to 90 ms, 450 ms in total when every attempt fails.
        std::this_thread::sleep_for((attempt - 1) * kConnectPauseStep);
        if (!createSocket(m_socket, false)) {
            reset();
            return false;
        }
    }
    logError(1, "Failed to connect to server: %s", host.c_str());
    reset();
    return false;
}

bool TCPIPConnection::isValidServer()
{
    logTrace("isValid %d", m_tcpPort.load());
    DataBlock check;
    if (!receiveWithTimeout(check, kConnectCheckPatienceMs))
        return false;
    logTrace("Received size %d", check.size());
    // The exact size guarantees that both 4-byte reads below find their data.
    if (check.size() != kConnectCheckBytes)
        return false;
    uint32_t constant = 0, channelId = 0;
    check.read(constant);
    check.read(channelId);
    if (constant != g_magicNumber)
        return false;
    // Stored after the constant matched, so a failed check leaves the old id in place.
    m_channelId = channelId;
    return true;
}

bool TCPIPConnection::receiveWithTimeout(DataBlock& block, unsigned int milliseconds)
{
    // A fixed deadline on the steady clock: bytes that trickle in do not extend the wait, nor do
    // changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Reading comes before the deadline test, so a frame that has already arrived is returned
        // even with a time-out of 0.
        const Receipt receipt = receiveAvailable(block);
        if (receipt != Receipt::Pending)
            return receipt == Receipt::Complete;
        // Rounded up, so that 0.4 ms left becomes a poll of 1 ms and not a series of polls with 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor{m_socket, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            logTrace("select returned error %d", errno);
            return false;
        }
    }
}

// False means that the scan could not go on, not that nothing was found; connections already added
// to `found` remain there.
bool TCPIPConnection::getAvailableConnections(std::string host, int startPort, int endPort,
                                              std::vector<TCPIPConnection>& found)
{
    in_addr address{};
    if (!resolve(host.c_str(), address)) {
        logError(1, "Could not resolve address of host: %s", host.c_str());
        return false;
    }
    // On this host a port that can still be bound has no listener: it is passed over
    // without a connection attempt.
    const bool local = host == "localhost";
    in_addr probe{};
    if (local && !resolve("0.0.0.0", probe)) {
        logError(1, "Could not resolve address of host: %s", "0.0.0.0");
        return false;
    }
    for (int port = std::max(startPort, 0); port <= std::min(endPort, kLastPort); ++port) {
        int socket;
        if (!createSocket(socket, false))
            return false;
        if (local) {
            // Binding to the wildcard address conflicts with a listener on any local address. The
            // bind can also fail for other reasons, such as a privileged port, so a failure leads
            // to a connection attempt and does not yet count as a server.
            const sockaddr_in at = socketAddress(probe, port);
            const bool free = bind(socket, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
            ::close(socket);
            if (free) {
                logTrace("Successful bind to port %d - continuing search\n", port);
                continue;
            }
            // The probe socket was closed, so the connection needs a new one.
            if (!createSocket(socket, false))
                return false;
        }
        // With one of these three codes the port is not given up yet; the connect check below
        // decides.
        if (!connectTo(socket, address, port) && errno != EAGAIN && errno != EALREADY && errno != EINPROGRESS) {
            logTrace("Error connecting to port %d: %d\n", port, errno);
            ::close(socket);
            continue;
        }
        logTrace("Port connected %d", port);
        // Owns the descriptor from here, so a port that fails the check is closed when the object
        // goes out of scope. The last argument silences receive errors and does not change the
        // socket's mode.
        TCPIPConnection connection(socket, host, port, 0, true);
        if (connection.isValidServer()) {
            // A server of ours from here on: its failures are the debugger's to know.
            connection.m_nonBlocking = false;
            found.push_back(std::move(connection));
        } else {
            logTrace("Not our server at port %d", port);
        }
    }
    return true;
}

}  // namespace vadedi
