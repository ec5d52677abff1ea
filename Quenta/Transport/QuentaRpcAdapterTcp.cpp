/*
 * Drives a TCP connection through its states, from pending handshake to connected to closed, and
 * limits what it may buffer in each direction. The owner calls the server or client step
 * repeatedly; both go through processEventsConnected, which reads, hands messages on, and on
 * failure closes the socket and cancels what is in flight. A send backlog makes that step stop
 * reading, while notifySendData can instead block the sender. On the server side, bytes of
 * unfinished messages are charged to a budget shared between connections, and heldReceived_
 * records this connection's part so that it can be given back.
 */
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace impl {

using namespace r0main;

namespace {

constexpr uint64_t DefaultSendBufferLimit = 0xA00000;
constexpr uint64_t DefaultMaxMessageSize = uint64_t(64) << 20;
// Room for a message's framing beside its content.
constexpr uint64_t FramingSlack = 4096;

}  // namespace

bool QuentaReceiveBudget::take(uint64_t more)
{
    // A failed exchange reloads `used`, so the bound is checked afresh against what other threads
    // took meanwhile. With a limit of 100 and 70 used, taking 30 succeeds and taking 31 changes
    // nothing.
    uint64_t used = used_.load();
    do {
        if (used + more > limit_)
            return false;
    } while (!used_.compare_exchange_weak(used, used + more));
    return true;
}

uint64_t getMaxMessageSize()
{
    // A setting of 0 is raised to 1, so the limit is never zero.
    return std::max<uint64_t>(1, getEnvU64("QUENTA_MAX_MESSAGE_SIZE", DefaultMaxMessageSize));
}

QuentaRpcAdapterTcp::QuentaRpcAdapterTcp(QuentaTcpSocket* socket, QuentaTcpSocketSet* socketSet,
                                         QuentaConnectionInterface* connection, Role role, QuentaLogger& logger,
                                         unsigned logLevel)
    : sendBufferLimit_(getEnvU64("QUENTA_TCP_SEND_BUFFER_LIMIT", DefaultSendBufferLimit)),
      logLevel_(logLevel),
      logger_(logger),
      maxMessageSize_(getMaxMessageSize())
{
    // Without an open socket the adapter stays Closed with null pointers and no channel, which is
    // why later methods and the destructor test socket_ or connection_.
    if (!socket || !socket->isConnected())
        return;
    socket_ = socket;
    socketSet_ = socketSet;
    connection_ = connection;
    target_ = connection->getQuentaInterface();
    channelId_ = connection->registerQuentaInterfaceChannel(this);
    role_ = role;
    if (role == ServerSide)
        state_ = HandshakePending;
}

QuentaRpcAdapterTcp::~QuentaRpcAdapterTcp()
{
    // The renderers are members of this object, so they are stopped before anything else is taken
    // down.
    stopRenderers();
    releaseHeldReceived();
    if (connection_)
        connection_->unregisterQuentaInterfaceChannel(channelId_);
}

void QuentaRpcAdapterTcp::notifySendData(bool waitForRoom)
{
    if (!socket_)
        return;
    if (socket_->sendPendingData() != E_ok)
        return;
    if (socketSet_ && socket_->hasSendableData())
        socketSet_->stopWaitForEvent();
    size_t pending = socket_->getPendingSendDataSize();
    if (pending <= sendBufferLimit_ || !waitForRoom)
        return;
    if (logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp: pendingSendDataSize (%llu) exceeds limit %llu, throttling\n",
                     static_cast<unsigned long long>(pending), static_cast<unsigned long long>(sendBufferLimit_));
    // Falling to exactly the limit is enough to leave. A socket error also ends the wait, and the
    // state is left for the next step to settle.
    while (pending > sendBufferLimit_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Reading along with sending lets a peer that is itself blocked on sending make progress.
        if (socket_->sendReceive() != E_ok)
            return;
        pending = socket_->getPendingSendDataSize();
    }
}

void QuentaRpcAdapterTcp::closeConnection()
{
    if (socket_ && socket_->hasDescriptor())
        socket_->close();
    state_ = Closed;
}

void QuentaRpcAdapterTcp::sendText(std::string text, bool waitForRoom)
{
    // Needs a non-null socket_, unlike notifySendData, which checks for it.
    socket_->addSendData(std::move(text));
    notifySendData(waitForRoom);
}

bool QuentaRpcAdapterTcp::isSendBacklogged()
{
    return socket_->getPendingSendDataSize() > sendBufferLimit_ || socket_->hasDeferredSendData();
}

void QuentaRpcAdapterTcp::processEventsServer()
{
    if (logLevel_ > 1)
        logger_.info("QuentaRpcAdapterTcp::processEventsServer(): enter (state=%d)\n", int(getState()));
    if (getState() == HandshakePending) {
        socket_->sendReceive();
        // On success the same step carries on into the connected part; otherwise the bytes held so
        // far are still checked, so an unfinished handshake is bounded too.
        tryToEstablishConnectionFromServerSide();
        if (getState() != Connected) {
            checkHeldReceived();
            return;
        }
        if (logLevel_ > 1)
            logger_.info("QuentaRpcAdapterTcp::processEventsServer(): enter (state=%d)\n", int(getState()));
    }
    processEventsConnected("processEventsServer");
    checkHeldReceived();
    if (logLevel_ > 1)
        logger_.info("QuentaRpcAdapterTcp::processEventsServer(): leave (state=%d)\n", int(getState()));
}

void QuentaRpcAdapterTcp::processEventsClient()
{
    if (logLevel_ > 1)
        logger_.info("QuentaRpcAdapterTcp::processEventsClient(): enter (state=%d)\n", int(getState()));
    processEventsConnected("processEventsClient");
    if (logLevel_ > 1)
        logger_.info("QuentaRpcAdapterTcp::processEventsClient(): leave (state=%d)\n", int(getState()));
}

void QuentaRpcAdapterTcp::processEventsConnected(const char* step)
{
    if (getState() == Connected) {
        // A peer that is behind in reading its answers is not read from until it catches up.
        const bool backlogged = isSendBacklogged();
        const QuentaErrorCode result = backlogged ? socket_->sendPendingData() : socket_->sendReceive();
        // A timeout is no failure: the connection and its state stay as they are.
        if (result == E_timeout)
            return;
        if (result == E_ok && !backlogged)
            handleIncomingMessages();
        if (isSocketOpen())
            socket_->pauseReceiving(isSendBacklogged());
        // A peer that closed leaves its requests in flight: they are answered below.
        if (result == E_ok && socket_->isConnected() && getState() == Connected)
            return;
        if (socket_->hasDescriptor())
            socket_->close();
        state_ = Closed;
        if (logLevel_ > 1)
            logger_.info("QuentaRpcAdapterTcp::%s(): enter (state=%d)\n", step, int(getState()));
    }
    // Tested separately rather than as an else, because the block above may just have closed the
    // connection, and closeConnection sets the state without cancelling requests.
    if (getState() == Closed)
        cancelInFlightRequests();
}

void QuentaRpcAdapterTcp::checkHeldReceived()
{
    // A closed socket counts as holding 0, so the branch below returns its whole share to the
    // budget.
    const uint64_t held = isSocketOpen() ? inbox_.size() + socket_->getPendingReceivedDataSize() : 0;
    const char* refusal = nullptr;
    if (held > maxMessageSize_ + FramingSlack)
        refusal = "an incomplete message is longer than the most allowed";
    else if (held > heldReceived_ && receiveBudget_ && !receiveBudget_->take(held - heldReceived_))
        refusal = "the incomplete messages of all connections would pass their bound";
    else if (held < heldReceived_ && receiveBudget_)
        receiveBudget_->give(heldReceived_ - held);
    if (!refusal) {
        // Only the difference is booked: going from 1000 to 1500 bytes takes 500, and falling to
        // 200 then gives back 1300. On a refusal the old value stays, since nothing more was
        // taken, and releaseHeldReceived returns exactly that.
        heldReceived_ = held;
        return;
    }
    logger_.error("QuentaRpcAdapterTcp: closing the connection from %s: %s (%llu bytes held, at most %llu per "
                  "message, QUENTA_MAX_MESSAGE_SIZE)\n",
                  socket_->getPeerText().c_str(), refusal, static_cast<unsigned long long>(held),
                  static_cast<unsigned long long>(maxMessageSize_));
    closeConnection();
    // Swapping with an empty string gives up the buffer's memory, which clear() need not do.
    std::string().swap(inbox_);
    releaseHeldReceived();
    cancelInFlightRequests();
}

void QuentaRpcAdapterTcp::releaseHeldReceived()
{
    if (receiveBudget_)
        receiveBudget_->give(heldReceived_);
    // Zeroing makes a second call harmless, as when the destructor runs after a refusal.
    heldReceived_ = 0;
}

size_t QuentaRpcAdapterTcp::getNumInFlightRequests()
{
    // The mutex is not recursive, so a caller must not already hold inFlightLock_.
    std::lock_guard<std::mutex> lock(inFlightLock_);
    return inFlightRequests_.size();
}

bool QuentaRpcAdapterTcp::hasRegistrationsInFlight()
{
    std::lock_guard<std::mutex> lock(inFlightLock_);
    return !registrationRequests_.empty();
}

}  // namespace impl
}  // namespace quenta
