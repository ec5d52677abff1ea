#pragma once

// One IPv4 TCP socket of the debug server's transport, and the set of sockets one events
// thread waits on. Writers on any thread append to the pending send data; the events
// thread sends it when the socket can take it and collects what arrives into the
// pending received data, which the connection's protocol adapter consumes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaLogger.h"

namespace quenta {
namespace impl {

using r0main::QuentaErrorCode;
using r0main::QuentaLogger;

// ETIMEDOUT and ECONNREFUSED keep their meaning; every other error is a socket error.
QuentaErrorCode mapSocketError(int error);

// Send data that another thread makes while the socket goes on sending what is queued
// before it; what is queued after it waits for it. Closing the socket cancels it.
class QuentaDeferredSendData
{
public:
    // The pieces are sent in their order.
    void fulfil(std::vector<std::string> pieces);
    bool isReady() const { return ready_.load(std::memory_order_acquire); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

private:
    friend class QuentaTcpSocket;
    std::vector<std::string> pieces_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> cancelled_{false};
};

class QuentaTcpSocket
{
public:
    QuentaTcpSocket(QuentaLogger* logger, unsigned verboseLevel) : logger_(logger), verboseLevel_(verboseLevel) {}
    QuentaTcpSocket(const QuentaTcpSocket&) = delete;
    QuentaTcpSocket& operator=(const QuentaTcpSocket&) = delete;
    ~QuentaTcpSocket();

    QuentaErrorCode create();
    // Before connect, for a connection that must not hold its events thread.
    bool makeNonBlocking();
    QuentaErrorCode connect(const std::string& host, uint16_t port, uint32_t timeoutMs);
    // The first port of the range that binds, on 127.0.0.1 unless `allowRemote`.
    QuentaErrorCode bindAndListen(uint16_t firstPort, uint16_t lastPort, bool allowRemote);
    // One pending connection, non-blocking, or null with `error` set (0 when none was
    // pending).
    QuentaTcpSocket* accept(int& error);
    QuentaTcpSocket* accept()
    {
        int error = 0;
        return accept(error);
    }
    // Adopts an established descriptor (made non-blocking) as a connected socket.
    void adopt(int fd);
    QuentaErrorCode close();

    // One attempt to send all pending data.
    QuentaErrorCode sendPendingData();
    // sendPendingData, then everything that has arrived; a peer that closed gives 0 with
    // the socket closed.
    QuentaErrorCode sendReceive();

    void addSendData(const std::string& data) { addSendData(data.data(), data.size()); }
    void addSendData(const char* data, size_t size);
    // Queued without a copy; the bytes from `offset` on are sent.
    void addSendData(std::string&& data, size_t offset = 0);
    void addSendData(std::shared_ptr<QuentaDeferredSendData> deferred);
    // The bytes queued and made, not yet sent.
    size_t getPendingSendDataSize();
    // Whether the next bytes to send are there (not waiting for deferred data).
    bool hasSendableData();
    bool hasDeferredSendData();
    // While paused, the socket set's wait does not wake for arriving data.
    void pauseReceiving(bool paused) { receivePaused_ = paused; }
    // Until the socket is readable, writable with data to send, or `timeoutMs` passed.
    void waitForEvent(int timeoutMs);
    std::string peekPendingReceivedData();
    size_t getPendingReceivedDataSize();
    // All bits set, or more than is there, empties the data.
    void consumePendingReceivedData(size_t count);
    // Moves the pending received data to the end of `into`, without copying when `into`
    // is empty.
    void takePendingReceivedData(std::string& into);

    bool isConnected() const { return connected_.load(); }
    bool hasDescriptor() const { return fd_ != -1; }
    int getFd() const { return fd_; }
    uint16_t getLocalPort() const { return localPort_; }
    // "a.b.c.d:port"
    std::string getPeerText() const;
    void setVerboseLevel(unsigned level) { verboseLevel_ = level; }
    QuentaLogger* getLogger() const { return logger_; }

private:
    friend class QuentaTcpSocketSet;

    // One piece of the pending send data, sent from `offset` on; a deferred piece's bytes
    // move in once they are made.
    struct SendPiece
    {
        std::string bytes;
        size_t offset = 0;
        std::shared_ptr<QuentaDeferredSendData> deferred;
    };

    // The send under the send lock; a failure other than would-block closes the socket.
    QuentaErrorCode sendLocked();
    // Under the send lock: drops what is queued, cancelling deferred data.
    void dropPendingSendData();
    bool hasSendableDataLocked() const;
    void closeDescriptor();
    QuentaErrorCode receiveAll();
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::deque<SendPiece> pendingSendData_;
    size_t pendingSendSize_ = 0;
    std::mutex sendLock_;
    std::string pendingReceivedData_;
    std::mutex receiveLock_;
    uint32_t peerAddress_ = 0;
    uint16_t peerPort_ = 0;
    std::atomic<bool> connected_{false};
    std::atomic<bool> receivePaused_{false};
    uint16_t localPort_ = 0;
    bool listening_ = false;
    QuentaLogger* logger_;
    unsigned verboseLevel_;
    // Read by the events thread's wait while another thread may close the socket.
    std::atomic<int> fd_{-1};
};

class QuentaTcpSocketSet
{
public:
    QuentaTcpSocketSet(QuentaLogger& logger, unsigned verboseLevel);
    QuentaTcpSocketSet(const QuentaTcpSocketSet&) = delete;
    QuentaTcpSocketSet& operator=(const QuentaTcpSocketSet&) = delete;
    ~QuentaTcpSocketSet();

    void addSocket(QuentaTcpSocket* socket);
    void removeSocket(QuentaTcpSocket* socket);
    const std::vector<QuentaTcpSocket*>& getSockets() const { return sockets_; }
    void clear() { sockets_.clear(); }
    // Until a socket is readable, one with pending send data writable, a wake-up came or
    // `timeoutMs` passed (-1: no limit); E_timeout when nothing happened. With `watched`,
    // `watchedReady` tells whether the wait found that socket ready (true when the wait
    // failed, which leaves it unknown).
    QuentaErrorCode waitForEvent(int timeoutMs, const QuentaTcpSocket* watched = nullptr,
                                 bool* watchedReady = nullptr);
    // Any thread: makes a current or the next wait return.
    void stopWaitForEvent();
    void setVerboseLevel(unsigned level) { verboseLevel_ = level; }

private:
    std::vector<QuentaTcpSocket*> sockets_;
    QuentaLogger& logger_;
    unsigned verboseLevel_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

}  // namespace impl
}  // namespace quenta
