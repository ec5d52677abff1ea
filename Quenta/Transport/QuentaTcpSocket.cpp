/*
 * Queues outgoing bytes, sends them without blocking, collects arriving bytes and waits on
 * descriptors with poll. Bytes to send pass through addSendData into a queue under sendLock_,
 * which sendPendingData empties as far as the kernel takes them; receiveAll appends what arrives
 * to a buffer under receiveLock_, from which the reader peeks, takes or consumes. A socket begins
 * with create and then connect or bindAndListen, or gets its descriptor from adopt, as accept does
 * for a new connection. The socket set builds its poll list from each open socket's state, so
 * pausing, queued data and closing take effect at the next wait. A wake-up pipe lets another
 * thread end that wait.
 */
#include "Quenta/Transport/QuentaTcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace impl {

using namespace r0main;

namespace {

constexpr size_t ReceiveChunk = 4096;

bool setNonBlocking(int fd)
{
    // The existing flags are read first because F_SETFL replaces them as a whole.
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Waits for one descriptor; the poll result, errno kept.
int pollOne(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, timeoutMs);
}

}  // namespace

QuentaErrorCode mapSocketError(int error)
{
    if (error == ETIMEDOUT)
        return E_timeout;
    if (error == ECONNREFUSED)
        return E_connection_refused;
    return E_socket_error;
}

// The release store comes after the pieces are in place and pairs with the acquire load in
// isReady, so a sender that sees ready also sees pieces_ without a lock. Once ready is set,
// pieces_ belongs to the sender and must not be touched here again.
void QuentaDeferredSendData::fulfil(std::vector<std::string> pieces)
{
    pieces_ = std::move(pieces);
    ready_.store(true, std::memory_order_release);
}

QuentaTcpSocket::~QuentaTcpSocket()
{
    if (fd_ != -1)
        close();
}

// Writes only from level 3 up and with a logger. The text is formatted first and passed on through
// "%s", so a percent sign in it is not read as a format again. Callers save errno before tracing,
// since logging may change it.
void QuentaTcpSocket::trace(const char* format, ...)
{
    if (verboseLevel_ <= 2 || !logger_)
        return;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = stringvprintf(format, arguments);
    va_end(arguments);
    logger_->info("%s", text.c_str());
}

// Needs an object without a descriptor, so bindAndListen closes the old one before calling this
// again. The descriptor starts out blocking.
QuentaErrorCode QuentaTcpSocket::create()
{
    if (fd_ != -1)
        throw QuentaInternalError("QuentaTcpSocket::create(): Socket was already created.");
    fd_ = fab::aboveStandard(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd_ == -1)
        return mapSocketError(errno);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return E_ok;
}

bool QuentaTcpSocket::makeNonBlocking()
{
    return fd_ != -1 && setNonBlocking(fd_);
}

// The timeout works only after makeNonBlocking: then ::connect reports EINPROGRESS and the loop
// below waits. On a blocking socket ::connect itself does the waiting and timeoutMs is not looked
// at.
QuentaErrorCode QuentaTcpSocket::connect(const std::string& host, uint16_t port, uint32_t timeoutMs)
{
    if (fd_ == -1)
        throw QuentaInternalError("QuentaTcpSocket::connect(): Socket not yet created.");
    if (isConnected())
        throw QuentaInternalError("QuentaTcpSocket::connect(): Socket already connected.");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return mapSocketError(errno);
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        connected_ = true;
        return E_ok;
    }
    if (errno != EINPROGRESS)
        return mapSocketError(errno);
    const int64_t start = nowMs();
    for (;;) {
        // The time left is worked out anew on each round, so an interrupted poll does not restart
        // the timeout: with 1000 ms and a signal after 300 ms, the next poll gets 700.
        const int64_t left = int64_t(timeoutMs) - (nowMs() - start);
        if (left <= 0)
            return E_timeout;
        const int ready = pollOne(fd_, POLLOUT, int(left));
        if (ready < 0 && errno != EINTR)
            return mapSocketError(errno);
        if (ready > 0)
            break;
    }
    // poll reports a failed connection as ready too; only SO_ERROR tells whether it was
    // established, and its value takes the place of errno in the mapping.
    int stored = 0;
    socklen_t length = sizeof stored;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &stored, &length) != 0)
        return mapSocketError(errno);
    if (stored != 0)
        return mapSocketError(stored);
    connected_ = true;
    return E_ok;
}

// Tries the ports in ascending order and keeps the first on which both bind and listen succeed;
// E_socket_error when the range is used up. With 5000 to 5002 and 5000 taken, localPort_ becomes
// 5001.
QuentaErrorCode QuentaTcpSocket::bindAndListen(uint16_t firstPort, uint16_t lastPort, bool allowRemote)
{
    if (fd_ == -1)
        throw QuentaInternalError("QuentaTcpSocket::bindAndListen(): Socket not yet created.");
    if (firstPort == 0 || firstPort > lastPort)
        throw QuentaInternalError("QuentaTcpSocket::bindAndListen(): Invalid ports specified");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(allowRemote ? INADDR_ANY : INADDR_LOOPBACK);
    // Connections the server closed itself linger in TIME_WAIT; they must not keep a
    // restarted server from its port.
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A wider counter, so that a range ending at 65535 ends.
    for (uint32_t port = firstPort; port <= lastPort; ++port) {
        address.sin_port = htons(uint16_t(port));
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // A port that is taken moves the search on, and the socket, still unbound, serves for
            // the next one. Other errors, such as a missing permission, end the search.
            if (errno != EADDRINUSE && errno != EADDRNOTAVAIL)
                return mapSocketError(errno);
            continue;
        }
        // Sockets that reuse addresses may bind one port at once, in this process or
        // another; only the first to listen has it, and a bound socket cannot bind again.
        if (::listen(fd_, 10) == 0) {
            localPort_ = uint16_t(port);
            listening_ = true;
            // Non-blocking, so that accept returns at once when no connection is pending.
            return setNonBlocking(fd_) ? E_ok : E_socket_error;
        }
        if (errno != EADDRINUSE)
            return mapSocketError(errno);
        // create throws while a descriptor is held, so the bound one goes first. The new socket
        // has none of the old one's options, which is why SO_REUSEADDR is set once more.
        closeDescriptor();
        if (const QuentaErrorCode created = create(); created != E_ok)
            return created;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    return E_socket_error;
}

// The caller owns the returned socket. It shares this socket's logger and starts with its verbose
// level.
QuentaTcpSocket* QuentaTcpSocket::accept(int& error)
{
    error = 0;
    if (!listening_)
        throw QuentaInternalError("QuentaTcpSocket::accept(): Socket must be a server socket (call bindAndListen() "
                                  "before accepting connections).");
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = fab::aboveStandard(::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (fd == -1) {
        // An empty backlog is no error and gives 0; other values, such as EMFILE when the process
        // is out of descriptors, reach the caller unmapped.
        error = errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
        return nullptr;
    }
    auto* socket = new QuentaTcpSocket(logger_, verboseLevel_);
    // The address stays in network byte order, as getPeerText reads it byte by byte; the port is
    // converted to host order.
    socket->peerAddress_ = peer.sin_addr.s_addr;
    socket->peerPort_ = ntohs(peer.sin_port);
    socket->adopt(fd);
    // Small protocol messages go out at once.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return socket;
}

// The socket owns the descriptor from here on: close or the destructor closes it.
void QuentaTcpSocket::adopt(int fd)
{
    fd_ = fd;
    // A descriptor that is not open makes no connection.
    connected_ = fd >= 0 && fcntl(fd, F_GETFL, 0) != -1;
    setNonBlocking(fd);
}

// A second call returns E_socket_error and closes nothing. Received data stays readable
// afterwards; only the send queue is dropped. Takes sendLock_, so it must not be called with that
// lock held.
QuentaErrorCode QuentaTcpSocket::close()
{
    trace("QuentaTcpSocket::close()\n");
    if (fd_ == -1)
        return E_socket_error;
    const int result = ::close(fd_);
    const int error = errno;
    // Cleared before the lock is taken: a deferred piece queued at the same time either sees -1 in
    // addSendData and is cancelled there, or is already in the queue and is cancelled by the drop
    // below.
    fd_ = -1;
    connected_ = false;
    // Nobody is left to receive it; deferred data stops being made.
    std::lock_guard<std::mutex> lock(sendLock_);
    dropPendingSendData();
    return result == 0 ? E_ok : mapSocketError(error);
}

// The part of closing that takes no lock, for sendLocked, which already holds sendLock_, and for
// bindAndListen between two ports.
void QuentaTcpSocket::closeDescriptor()
{
    if (fd_ != -1)
        ::close(fd_);
    fd_ = -1;
    connected_ = false;
}

void QuentaTcpSocket::dropPendingSendData()
{
    for (SendPiece& piece : pendingSendData_)
        if (piece.deferred)
            piece.deferred->cancel();
    pendingSendData_.clear();
    pendingSendSize_ = 0;
}

// Sends piece by piece until the queue is empty, the kernel takes no more or the head is deferred
// data not yet made. These three cases give E_ok; what remains is sent by a later call.
QuentaErrorCode QuentaTcpSocket::sendLocked()
{
    std::lock_guard<std::mutex> lock(sendLock_);
    while (!pendingSendData_.empty()) {
        if (pendingSendData_.front().deferred) {
            // Moved out of the queue to keep the object alive, since pop_front destroys the piece
            // that held it.
            const std::shared_ptr<QuentaDeferredSendData> made = std::move(pendingSendData_.front().deferred);
            if (!made->isReady()) {
                // Put back at the head, so that later pieces cannot overtake it. hasSendableData
                // is false meanwhile, which keeps the waits from asking for POLLOUT and returning
                // at once over and over.
                pendingSendData_.front().deferred = made;
                return E_ok;
            }
            pendingSendData_.pop_front();
            // Walked from the last piece to the first because each goes to the front: for A, B, C
            // the pushes are C, B, A and the queue then starts with A. The sizes are counted only
            // now, as they were unknown when the deferred piece was queued.
            for (auto piece = made->pieces_.rbegin(); piece != made->pieces_.rend(); ++piece) {
                pendingSendSize_ += piece->size();
                pendingSendData_.push_front(SendPiece{std::move(*piece), 0, nullptr});
            }
            continue;
        }
        SendPiece& head = pendingSendData_.front();
        const size_t left = head.bytes.size() - head.offset;
        // An empty piece skips the call, counts as 0 bytes sent and is popped below. MSG_NOSIGNAL
        // turns a write to a closed connection into EPIPE instead of a SIGPIPE, which by default
        // ends the process.
        const ssize_t sent = left ? ::send(fd_, head.bytes.data() + head.offset, left, MSG_NOSIGNAL) : 0;
        const int error = errno;
        trace("QuentaTcpSocket::sendPendingData(): send() numBytes=%d, getLastError()=%d, pendingSendData.length()=%llu\n",
              int(sent), error, static_cast<unsigned long long>(pendingSendSize_));
        if (sent < 0) {
            if (error == EAGAIN || error == EWOULDBLOCK)
                return E_ok;
            // Does the work of close by hand, as close would lock sendLock_ a second time and
            // std::mutex is not recursive.
            closeDescriptor();
            dropPendingSendData();
            return mapSocketError(error);
        }
        head.offset += size_t(sent);
        pendingSendSize_ -= size_t(sent);
        // A short send means the socket buffer is full. The offset remembers the position: after
        // 3000 of 10000 bytes, the next call goes on at 3000.
        if (head.offset < head.bytes.size())
            return E_ok;
        pendingSendData_.pop_front();
    }
    return E_ok;
}

QuentaErrorCode QuentaTcpSocket::sendPendingData()
{
    if (!isConnected()) {
        trace("QuentaTcpSocket::sendPendingData(): E_not_connected\n");
        return E_not_connected;
    }
    return sendLocked();
}

// A failed send, or a socket that is not connected, returns before anything is received.
QuentaErrorCode QuentaTcpSocket::sendReceive()
{
    const QuentaErrorCode sent = sendPendingData();
    if (sent != E_ok)
        return sent;
    return receiveAll();
}

// Reads chunks until one comes back short. With 5000 bytes waiting, the first recv gives 4096 and
// the second 904, which ends the loop. With exactly 4096, a second recv is needed and reports
// would-block, so the descriptor must be non-blocking or that call would wait.
QuentaErrorCode QuentaTcpSocket::receiveAll()
{
    std::lock_guard<std::mutex> lock(receiveLock_);
    for (;;) {
        const size_t before = pendingReceivedData_.size();
        pendingReceivedData_.resize(before + ReceiveChunk);
        const ssize_t received = ::recv(fd_, &pendingReceivedData_[before], ReceiveChunk, 0);
        const int error = errno;
        // Cuts the buffer back to what arrived; a failure or an end of stream adds nothing.
        pendingReceivedData_.resize(before + size_t(std::max<ssize_t>(received, 0)));
        trace("QuentaTcpSocket::sendReceive(): recv() numBytes=%d, getLastError()=%d\n", int(received), error);
        if (received < 0)
            return error == EAGAIN || error == EWOULDBLOCK ? E_ok : mapSocketError(error);
        if (received == 0) {
            trace("QuentaTcpSocket::sendReceive(): Read 0 bytes: Peer closed connection. Closing our side as well.\n");
            // close takes sendLock_ while receiveLock_ is held here. Code holding sendLock_ must
            // therefore never take receiveLock_, or two threads could deadlock.
            close();
            return E_ok;
        }
        if (size_t(received) != ReceiveChunk)
            return E_ok;
    }
}

void QuentaTcpSocket::addSendData(const char* data, size_t size)
{
    addSendData(std::string(data, size));
}

void QuentaTcpSocket::addSendData(std::string&& data, size_t offset)
{
    std::lock_guard<std::mutex> lock(sendLock_);
    if (offset >= data.size())
        return;
    pendingSendSize_ += data.size() - offset;
    // Short messages join a short last piece: a stream of them stays one buffer to send.
    constexpr size_t Joined = 65536;
    // Joining needs both sizes within the limit, so a joined piece holds at most 131072 bytes.
    // Nothing joins a deferred piece, whose bytes are still to come. The last piece may be partly
    // sent already: appending leaves its offset valid.
    if (!pendingSendData_.empty() && !pendingSendData_.back().deferred && data.size() - offset <= Joined &&
        pendingSendData_.back().bytes.size() <= Joined) {
        pendingSendData_.back().bytes.append(data, offset, std::string::npos);
        return;
    }
    pendingSendData_.push_back(SendPiece{std::move(data), offset, nullptr});
}

void QuentaTcpSocket::addSendData(std::shared_ptr<QuentaDeferredSendData> deferred)
{
    std::lock_guard<std::mutex> lock(sendLock_);
    // Checked under the lock, together with the order of steps in close, so that the maker of the
    // data learns of the closing in either case.
    if (fd_ == -1) {
        deferred->cancel();
        return;
    }
    pendingSendData_.push_back(SendPiece{std::string(), 0, std::move(deferred)});
}

size_t QuentaTcpSocket::getPendingSendDataSize()
{
    std::lock_guard<std::mutex> lock(sendLock_);
    return pendingSendSize_;
}

bool QuentaTcpSocket::hasSendableDataLocked() const
{
    return !pendingSendData_.empty() &&
           (!pendingSendData_.front().deferred || pendingSendData_.front().deferred->isReady());
}

bool QuentaTcpSocket::hasDeferredSendData()
{
    std::lock_guard<std::mutex> lock(sendLock_);
    for (const SendPiece& piece : pendingSendData_)
        if (piece.deferred)
            return true;
    return false;
}

bool QuentaTcpSocket::hasSendableData()
{
    std::lock_guard<std::mutex> lock(sendLock_);
    return hasSendableDataLocked();
}

void QuentaTcpSocket::waitForEvent(int timeoutMs)
{
    if (fd_ == -1)
        return;
    // POLLOUT is asked for only with data to send, because an idle socket is nearly always
    // writable and the wait would return immediately.
    pollOne(fd_, short(POLLIN | (hasSendableData() ? POLLOUT : 0)), timeoutMs);
}

std::string QuentaTcpSocket::peekPendingReceivedData()
{
    std::lock_guard<std::mutex> lock(receiveLock_);
    return pendingReceivedData_;
}

size_t QuentaTcpSocket::getPendingReceivedDataSize()
{
    std::lock_guard<std::mutex> lock(receiveLock_);
    return pendingReceivedData_.size();
}

void QuentaTcpSocket::consumePendingReceivedData(size_t count)
{
    std::lock_guard<std::mutex> lock(receiveLock_);
    pendingReceivedData_.erase(0, std::min(count, pendingReceivedData_.size()));
}

void QuentaTcpSocket::takePendingReceivedData(std::string& into)
{
    std::lock_guard<std::mutex> lock(receiveLock_);
    // After the swap the buffer holds the caller's empty string; after an append it still holds
    // the copied bytes, which the clear removes.
    if (into.empty())
        into.swap(pendingReceivedData_);
    else
        into.append(pendingReceivedData_);
    pendingReceivedData_.clear();
}

std::string QuentaTcpSocket::getPeerText() const
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&peerAddress_);
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u:%d", bytes[0], bytes[1], bytes[2], bytes[3], peerPort_);
    return text;
}

// Both pipe ends are non-blocking: a wait that finds the wake-up byte gone must not hang in read,
// and stopWaitForEvent must not hang on a full pipe.
QuentaTcpSocketSet::QuentaTcpSocketSet(QuentaLogger& logger, unsigned verboseLevel)
    : logger_(logger), verboseLevel_(verboseLevel)
{
    int ends[2];
    if (fab::pipeAboveStandard(ends, O_CLOEXEC) != 0)
        throw QuentaErrorExceptionCString(E_socket_error, "QuentaTcpSocketSet: Error creating wake-pipe.");
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    // The destructor does not run when a constructor throws, so the ends are closed by hand.
    if (!setNonBlocking(wakeRead_) || !setNonBlocking(wakeWrite_)) {
        ::close(wakeRead_);
        ::close(wakeWrite_);
        throw QuentaErrorExceptionCString(E_socket_error, "QuentaTcpSocketSet: Error setting wake-pipe nonblocking.");
    }
}

QuentaTcpSocketSet::~QuentaTcpSocketSet()
{
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// Adding a socket twice has no effect. The set does not own its sockets, and a wait dereferences
// them, so a socket must be removed before it is deleted.
void QuentaTcpSocketSet::addSocket(QuentaTcpSocket* socket)
{
    if (std::find(sockets_.begin(), sockets_.end(), socket) == sockets_.end())
        sockets_.push_back(socket);
}

void QuentaTcpSocketSet::removeSocket(QuentaTcpSocket* socket)
{
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
}

QuentaErrorCode QuentaTcpSocketSet::waitForEvent(int timeoutMs, const QuentaTcpSocket* watched, bool* watchedReady)
{
    // poll, not select: descriptors from 1024 on would overflow an fd_set.
    std::vector<pollfd> entries;
    entries.reserve(sockets_.size() + 1);
    // Closed sockets get no entry, so positions here differ from those in sockets_: with a closed
    // socket first and the watched one second, the watched entry is 0. SIZE_MAX means it is not
    // polled.
    size_t watchedEntry = SIZE_MAX;
    for (QuentaTcpSocket* socket : sockets_) {
        if (socket->fd_ == -1)
            continue;
        if (socket == watched)
            watchedEntry = entries.size();
        // A paused socket with nothing to send has no events set, yet poll still reports errors
        // and hang-ups for it.
        const short events = short((socket->receivePaused_ ? 0 : POLLIN) | (socket->hasSendableData() ? POLLOUT : 0));
        entries.push_back(pollfd{socket->fd_, events, 0});
    }
    // The wake-up pipe goes last, where entries.back() finds it below.
    entries.push_back(pollfd{wakeRead_, POLLIN, 0});
    const bool verbose = verboseLevel_ > 2;
    if (verbose)
        logger_.info("QuentaTcpSocketSet::waitForEvent(): before poll(numFds=%d) (wakeFd=%d)\n", int(entries.size()),
                     wakeRead_);
    const int ready = ::poll(entries.data(), entries.size(), timeoutMs < 0 ? -1 : timeoutMs);
    // Saved before the logger can change errno, as the EINTR test further down depends on it.
    const int error = errno;
    if (verbose)
        logger_.info("QuentaTcpSocketSet::waitForEvent(): after poll(): numReady=%d\n", ready);
    if (watchedReady)
        *watchedReady = ready < 0 || (watchedEntry != SIZE_MAX && entries[watchedEntry].revents != 0);
    if (ready > 0) {
        if (entries.back().revents & POLLIN) {
            if (verbose)
                logger_.info("QuentaTcpSocketSet::waitForEvent(): woken up by stopWaitForEvent()\n");
            // One byte is taken per wait, so three wake-ups sent in advance make the next three
            // waits return.
            char byte;
            if (::read(wakeRead_, &byte, 1) < 0) {
                // Another waiter took it; nothing to do.
            }
        }
        return E_ok;
    }
    if (ready == 0) {
        if (verbose)
            logger_.info("QuentaTcpSocketSet::waitForEvent(): timeout()\n");
        return E_timeout;
    }
    // A signal counts as an event with nothing ready, so the caller simply comes round again.
    if (error == EINTR) {
        if (verbose)
            logger_.info("QuentaTcpSocketSet::waitForEvent(): EINTR (ok)\n");
        return E_ok;
    }
    if (verbose)
        logger_.info("QuentaTcpSocketSet::waitForEvent(): E_socket_error\n");
    return E_socket_error;
}

// The byte stays in the pipe until a wait reads it, so a wake-up sent between two waits is not
// lost.
void QuentaTcpSocketSet::stopWaitForEvent()
{
    if (verboseLevel_ > 1)
        logger_.info("QuentaTcpSocketSet::stopWaitForEvent()\n");
    const char byte = 0;
    if (::write(wakeWrite_, &byte, 1) < 0) {
        // A full pipe already wakes the next wait.
    }
}

}  // namespace impl
}  // namespace quenta
