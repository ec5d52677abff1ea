#include "Components/Visualisation/SocketIO.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Base/Text/StringUtils.h"

namespace {

constexpr uint32_t ChunkSize = 4096;
// How long one pass of serving a client waits, and one wait for a client.
constexpr long ServePollNanoseconds = 500 * 1000;
constexpr int AcceptPollMilliseconds = 1000;
// After a port search that bound nothing, so that the retry does not spin a core; in
// steps, so that quit is seen soon.
constexpr auto SearchRetryDelay = std::chrono::seconds(1);
constexpr auto QuitCheckStep = std::chrono::milliseconds(50);
// At quit, how long a connected client may take nothing before what is left for it is
// dropped, and how long the flush may take at most: the end of a run waits no longer.
constexpr auto FlushStallLimit = std::chrono::milliseconds(500);
constexpr auto FlushLimit = std::chrono::seconds(2);

// The value of the remote-connection switch; an unreadable value allows nothing.
bool remoteConnectionsAllowed(const std::string& name)
{
    std::string value;
    if (!fab::get_env_as_string(SocketIO::AllowRemoteVariable, value, true))
        return false;
    bool invalid = false;
    const bool allowed = string2bool(value, &invalid);
    if (invalid)
        fab::report(fab::ReportSeverity::Warning, name.c_str(),
                    "%s is \"%s\", which is not a boolean; listening on 127.0.0.1 only",
                    SocketIO::AllowRemoteVariable, value.c_str());
    return allowed;
}

}  // namespace

SocketIO::SocketIO(const std::string& name, uint32_t ringSize)
    : rxFifo(ringSize), txFifo(ringSize), name(name), upperHandler(&defaultHandler),
      allowRemote(remoteConnectionsAllowed(name))
{
}

SocketIO::~SocketIO()
{
    // Only when the loop never ran: it closes both itself.
    CloseConnection();
}

void SocketIO::SetUpper(EventHandler* handler)
{
    upperHandler.store(handler ? handler : &defaultHandler);
}

int SocketIO::try_open_connection(uint32_t port)
{
    const int candidate = fab::aboveStandard(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (candidate < 0)
        return 2;
    const linger noLinger{0, 0};
    const int on = 1;
    ::setsockopt(candidate, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    ::setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(allowRemote ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(candidate, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(candidate, 2) != 0) {
        ::close(candidate);
        return 1;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    const uint16_t listening =
        ::getsockname(candidate, reinterpret_cast<sockaddr*>(&bound), &length) == 0 ? ntohs(bound.sin_port) : 0;
    if (!quiet)
        fab::printMessage(STDOUT_FILENO, "%s: Listening for serial connection on port %d\n", name.c_str(), int(listening));
    // Known once said, so that whoever reads the port finds the line already out.
    boundPort.store(listening, std::memory_order_release);
    listenSocket = candidate;
    return 0;
}

bool SocketIO::searchPort()
{
    for (uint32_t offset = 0; offset < PortsPerSearch; ++offset) {
        const int result = try_open_connection(uint16_t(startPort + offset));
        if (result != 1)
            return result == 0;
    }
    return false;
}

void SocketIO::OpenConnection()
{
    listenSocket = -1;
    searchPort();
}

void SocketIO::run()
{
    while (!quitRequested.load(std::memory_order_relaxed)) {
        reapChild();
        if (IsConnected()) {
            CheckSocket();
        } else if (listenSocket != -1) {
            CheckForConnection();
        } else if (!searchPort()) {
            const auto until = std::chrono::steady_clock::now() + SearchRetryDelay;
            while (!quitRequested.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(QuitCheckStep);
        }
    }
    flushPending();
    CloseConnection();
    reapChild();
}

void SocketIO::flushPending()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start;
    while (IsConnected() && sendPending()) {
        const Clock::time_point now = Clock::now();
        if (now - lastProgress > FlushStallLimit || now - start > FlushLimit)
            return;
        pollfd out{connSocket.load(std::memory_order_relaxed), POLLOUT, 0};
        const int ready = ::poll(&out, 1, 10);
        if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
        if (ready > 0 && serveWritable())
            lastProgress = Clock::now();
    }
}

void SocketIO::CheckForConnection()
{
    if (listenSocket == -1)
        return;
    pollfd waiting{listenSocket, POLLIN, 0};
    const int timeout = quitRequested.load(std::memory_order_relaxed) ? 0 : AcceptPollMilliseconds;
    int ready;
    do
        ready = ::poll(&waiting, 1, timeout);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return;
    const int client = fab::aboveStandard(::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC));
    if (client < 0)
        return;
    connSocket.store(client, std::memory_order_relaxed);
    upperHandler.load()->Connected(client);
}

void SocketIO::CheckSocket()
{
    const int client = connSocket.load(std::memory_order_relaxed);
    const bool wantRead = receiveRoom() > 0;
    pollfd fds[2] = {
        {client, short((wantRead ? POLLIN : 0) | (sendPending() ? POLLOUT : 0) | POLLPRI), 0},
        {listenSocket, POLLIN, 0},
    };
    const nfds_t count = listenSocket != -1 ? 2 : 1;
    const timespec timeout{0, ServePollNanoseconds};
    if (::ppoll(fds, count, &timeout, nullptr) <= 0)
        return;
    const short events = fds[0].revents;
    if (events & (POLLPRI | POLLNVAL)) {
        // Urgent data ends the connection; what the client sent before it still goes.
        if (events & POLLPRI)
            takeWhatWaits();
        CloseSocket();
        CheckForConnection();
        return;
    }
    // A client that closed before it read the offers, or the guest's output, is reset by
    // its host: what it sent before still waits in the socket, and is read before the end.
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        // A client that ended its stream is closed before anything else of this pass: a
        // newer client accepted in its place is not the one a waiting client replaces.
        if (wantRead && serveReadable() == Received::Ended) {
            CloseSocket();
            CheckForConnection();
            return;
        }
        if (!wantRead && fds[1].revents == 0) {
            // A closed peer while the ring is full: wait for room without spinning.
            const timespec pause{0, ServePollNanoseconds};
            ::nanosleep(&pause, nullptr);
        }
    }
    if (IsConnected() && (events & POLLOUT))
        serveWritable();
    // Quit wakes the thread by shutting the listening socket, which then reads as ready:
    // that is no newer client, and the connected one keeps what is left for it.
    if (count == 2 && (fds[1].revents & POLLIN) && !quitRequested.load(std::memory_order_relaxed)) {
        // A newer client replaces the connected one; what the older one sent before still
        // reaches the guest.
        takeWhatWaits();
        CloseSocket();
        CheckForConnection();
    }
}

uint32_t SocketIO::receiveRoom() const
{
    const uint32_t space = rxFifo.Space();
    const uint32_t held = upperHandler.load()->RxHeld();
    return space > held ? std::min(space - held, ChunkSize) : 0;
}

void SocketIO::takeWhatWaits()
{
    // A ring's worth at most, so that a client that goes on sending cannot hold the thread.
    for (uint32_t chunks = rxFifo.Size() / ChunkSize + 1; chunks > 0 && serveReadable() == Received::Some; --chunks) {
    }
}

SocketIO::Received SocketIO::serveReadable()
{
    const uint32_t room = receiveRoom();
    if (room == 0)
        return Received::None;
    EventHandler& handler = *upperHandler.load();
    const uint32_t held = handler.RxHeld();
    uint8_t chunk[ChunkSize + EventHandler::HoldLimit];
    const ssize_t received = ::recv(connSocket.load(std::memory_order_relaxed), chunk, room, MSG_DONTWAIT);
    if (received > 0) {
        const uint32_t kept = handler.RxFilter(chunk, uint32_t(received));
        rxFifo.Insert(chunk, std::min(kept, uint32_t(received) + held));
        return Received::Some;
    }
    // The end of the stream, or a reset once all the client sent before it was read.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Received::None;
    return Received::Ended;
}

bool SocketIO::sendPending()
{
    if (owedByte >= 0)
        return true;
    uint8_t front = 0;
    return txFifo.Peek(&front, 1) == 1 && front != upperHandler.load()->TxHeld();
}

bool SocketIO::serveWritable()
{
    uint8_t chunk[ChunkSize];
    uint64_t start = 0;
    const uint32_t peeked = txFifo.Peek(chunk, ChunkSize, &start);
    const int held = upperHandler.load()->TxHeld();
    const uint32_t taken = held < 0 ? peeked : uint32_t(std::find(chunk, chunk + peeked, held) - chunk);
    if (taken == 0 && owedByte < 0)
        return false;
    const int doubled = upperHandler.load()->TxDoubled();
    uint8_t wire[1 + 2 * ChunkSize];
    uint32_t size = 0;
    if (owedByte >= 0)
        wire[size++] = uint8_t(owedByte);
    for (uint32_t i = 0; i < taken; ++i) {
        wire[size++] = chunk[i];
        if (chunk[i] == doubled)
            wire[size++] = chunk[i];
    }
    // A client that closes mid-send must not end the simulator with SIGPIPE, and a slow
    // one must not hold the thread.
    const ssize_t sent = ::send(connSocket.load(std::memory_order_relaxed), wire, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0)
        return false;
    uint32_t left = uint32_t(sent);
    if (owedByte >= 0) {
        owedByte = -1;
        --left;
    }
    // A ring byte goes once all the client is sent of it went; a doubled byte of which
    // only the first went goes too, and its second is owed.
    uint32_t done = 0;
    while (done < taken && left > 0) {
        const uint32_t length = chunk[done] == doubled ? 2 : 1;
        if (left < length)
            owedByte = chunk[done];
        left -= std::min(left, length);
        ++done;
    }
    txFifo.DropFrom(start, done);
    return true;
}

void SocketIO::quit()
{
    quitRequested.store(true, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(listenClosing);
    const int listening = listenSocket.load(std::memory_order_relaxed);
    if (listening != -1)
        ::shutdown(listening, SHUT_RD);
}

void SocketIO::CloseConnection()
{
    if (listenSocket != -1) {
        ::shutdown(listenSocket, SHUT_RDWR);
        CheckForConnection();
        const std::lock_guard<std::mutex> lock(listenClosing);
        ::close(listenSocket);
        listenSocket = -1;
    }
    CloseSocket();
}

void SocketIO::CloseSocket()
{
    const int client = connSocket.load(std::memory_order_relaxed);
    if (client == -1)
        return;
    upperHandler.load()->Disconnected();
    ::close(client);
    connSocket.store(-1, std::memory_order_relaxed);
    owedByte = -1;
}

void SocketIO::reapChild()
{
    const pid_t child = childPid.load(std::memory_order_relaxed);
    if (child <= 0)
        return;
    const pid_t result = ::waitpid(child, nullptr, WNOHANG);
    if (result == child || (result < 0 && errno == ECHILD))
        childPid.store(0, std::memory_order_relaxed);
}
