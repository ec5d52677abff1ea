#include "DebugServer/TCPIPConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "DebugServer/ipccommon.h"

namespace vadedi {

std::atomic<uint32_t> TCPIPConnection::s_channelID{0};

namespace {

constexpr int kSendAttempts = 200;
constexpr int kListenBacklog = 128;
constexpr int kReceiveTimeoutSeconds = 30;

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
    hints.ai_family = AF_INET;
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &results) != 0 || !results)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
    freeaddrinfo(results);
    return address.s_addr != INADDR_NONE;
}

int boundPort(int socket)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

}  // namespace

TCPIPConnection::TCPIPConnection(int socket, std::string hostName, int port, uint32_t channelId)
    : m_socket(socket), m_tcpPort(port), m_hostName(std::move(hostName)), m_channelId(channelId)
{
}

TCPIPConnection::~TCPIPConnection()
{
    close();
}

bool TCPIPConnection::createSocket(int& socket, bool nonBlocking)
{
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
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
    constexpr int kLastPort = 65535;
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
        client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
    while (client < 0 && errno == EINTR);
    if (client < 0) {
        logError(0, "accept on socket failed");
        return nullptr;
    }
    setNoDelay(client);
    return std::make_unique<TCPIPConnection>(client, m_hostName, m_tcpPort, ++s_channelID);
}

bool TCPIPConnection::send(const DataBlock& block)
{
    uint32_t length = static_cast<uint32_t>(block.size());
    // The length word and the payload leave in one call.
    iovec parts[2] = {{&length, sizeof length}, {block.data(), static_cast<std::size_t>(block.size())}};
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return sendAll(parts, block.size() > 0 ? 2 : 1);
}

bool TCPIPConnection::sendAll(iovec* parts, int count)
{
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    for (int attempt = 0; message.msg_iovlen > 0; ++attempt) {
        if (attempt == kSendAttempts)
            return false;
        ssize_t sent = sendmsg(m_socket, &message, MSG_NOSIGNAL);
        if (sent > 0) {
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
            logError(1, "recv on connection failed, %d", errno);
            return Read::Failed;
        }
    }
    return Read::Done;
}

TCPIPConnection::Receipt TCPIPConnection::receiveAvailable(DataBlock& block)
{
    if (m_lengthFilled < sizeof m_lengthBytes) {
        const Read read = readSome(m_lengthBytes, sizeof m_lengthBytes, m_lengthFilled);
        if (read != Read::Done)
            return read == Read::Pending ? Receipt::Pending : Receipt::Failed;
        std::memcpy(&m_frameLength, m_lengthBytes, sizeof m_frameLength);
        if (m_frameLength > kMaxFrameLength) {
            errno = EMSGSIZE;
            logError(0, "Frame of %u bytes is over the limit, closing channel id = %u", m_frameLength, m_channelId);
            return Receipt::Failed;
        }
        if (m_receiveBuffer.size() < m_frameLength)
            m_receiveBuffer.resize(m_frameLength);
        m_payloadFilled = 0;
    }
    const Read read = readSome(m_receiveBuffer.data(), m_frameLength, m_payloadFilled);
    if (read != Read::Done)
        return read == Read::Pending ? Receipt::Pending : Receipt::Failed;
    m_lengthFilled = 0;
    block.setData(m_receiveBuffer.data(), static_cast<int>(m_frameLength), true, false);
    return Receipt::Complete;
}

bool TCPIPConnection::disconnect()
{
    if (m_tcpPort.exchange(0) != 0)
        shutdown(m_socket, SHUT_RDWR);
    return true;
}

bool TCPIPConnection::close()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    return true;
}

}  // namespace vadedi
