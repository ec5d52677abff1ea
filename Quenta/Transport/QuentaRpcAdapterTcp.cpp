#include "Quenta/Transport/QuentaRpcAdapterTcp.h"

#include <chrono>
#include <thread>

#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace impl {

using namespace r0main;

namespace {

constexpr uint64_t DefaultSendBufferLimit = 0xA00000;

}  // namespace

QuentaRpcAdapterTcp::QuentaRpcAdapterTcp(QuentaTcpSocket* socket, QuentaTcpSocketSet* socketSet,
                                         QuentaConnectionInterface* connection, Role role, QuentaLogger& logger,
                                         unsigned logLevel)
    : sendBufferLimit_(getEnvU64("QUENTA_TCP_SEND_BUFFER_LIMIT", DefaultSendBufferLimit)),
      logLevel_(logLevel),
      logger_(logger)
{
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
    if (connection_)
        connection_->unregisterQuentaInterfaceChannel(channelId_);
}

void QuentaRpcAdapterTcp::notifySendData()
{
    if (!socket_)
        return;
    if (socket_->sendPendingData() != E_ok)
        return;
    if (socketSet_ && socket_->getPendingSendDataSize())
        socketSet_->stopWaitForEvent();
    size_t pending = socket_->getPendingSendDataSize();
    if (pending <= sendBufferLimit_)
        return;
    if (logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp: pendingSendDataSize (%llu) exceeds limit %llu, throttling\n",
                     static_cast<unsigned long long>(pending), static_cast<unsigned long long>(sendBufferLimit_));
    while (pending > sendBufferLimit_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

void QuentaRpcAdapterTcp::sendText(const std::string& text)
{
    socket_->addSendData(text);
    notifySendData();
}

void QuentaRpcAdapterTcp::processEventsServer()
{
    if (logLevel_ > 1)
        logger_.info("QuentaRpcAdapterTcp::processEventsServer(): enter (state=%d)\n", int(getState()));
    if (getState() == HandshakePending) {
        socket_->sendReceive();
        tryToEstablishConnectionFromServerSide();
        if (getState() != Connected)
            return;
        if (logLevel_ > 1)
            logger_.info("QuentaRpcAdapterTcp::processEventsServer(): enter (state=%d)\n", int(getState()));
    }
    processEventsConnected("processEventsServer");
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
        const QuentaErrorCode result = socket_->sendReceive();
        if (result == E_timeout)
            return;
        if (result == E_ok)
            handleIncomingMessages();
        // A peer that closed leaves its requests in flight: they are answered below.
        if (result == E_ok && socket_->isConnected() && getState() == Connected)
            return;
        if (socket_->hasDescriptor())
            socket_->close();
        state_ = Closed;
        if (logLevel_ > 1)
            logger_.info("QuentaRpcAdapterTcp::%s(): enter (state=%d)\n", step, int(getState()));
    }
    if (getState() == Closed)
        cancelInFlightRequests();
}

size_t QuentaRpcAdapterTcp::getNumInFlightRequests()
{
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
