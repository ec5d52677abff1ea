/*
 * Keeps outgoing connections to other servers in a map by "host:port" and serves them from one
 * events thread. connectService() does the connecting and the handshake on the caller's thread,
 * then puts the adapter into the map and its socket into a waiting list, and wakes the events
 * thread. That thread's next pass moves the waiting sockets into the socket set, steps each
 * connection and discards those that have closed. closeConnection() only marks and closes, leaving
 * the deletion to the pass. Map and waiting list are shared under one recursive lock, which is not
 * held while connecting or waiting.
 */
#include "Quenta/Transport/QuentaServiceClient.h"

#include <algorithm>

#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace impl {

using namespace r0main;

QuentaServiceClient::QuentaServiceClient(QuentaConnectionInterface* connection)
    : logger_("framework.ServiceClient"), connection_(connection), socketSet_(logger_, 0)
{
    verboseLevel_ = unsigned(getEnvU64("QUENTA_TCP_CLIENT_VERBOSE", 0));
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::QuentaServiceClient(): verbose logging enabled (level %d)\n",
                     int(verboseLevel_));
    socketSet_.setVerboseLevel(verboseLevel_);
    // Started when all else is set up, since the thread calls back into this object at once.
    thread_.reset(new QuentaProcessEventsThread(this, "ServiceClientSock"));
}

QuentaServiceClient::~QuentaServiceClient()
{
    if (verboseLevel_)
        logger_.info("QuentaServiceClient: stopping and disconnecting from all servers.\n");
    // The events thread goes first; what follows changes the map and the socket set without taking
    // the lock.
    thread_.reset();
    for (auto& entry : connections_)
        discard(entry.second);
    connections_.clear();
    for (QuentaTcpSocket* socket : socketSet_.getSockets())
        delete socket;
    socketSet_.clear();
}

std::string QuentaServiceClient::connectionKey(const std::string& host, uint16_t port)
{
    return host + ":" + std::to_string(port);
}

// `errorText` is handed to the handshake alone; when the key is taken or connecting fails, it
// stays as the caller passed it.
QuentaErrorCode QuentaServiceClient::connectService(const std::string& host, uint16_t port, uint32_t timeoutMs,
                                                    std::string& errorText)
{
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::connectService(hostname=%s, port=%u, timeout=%u) enter\n", host.c_str(),
                     unsigned(port), unsigned(timeoutMs));
    const std::string key = connectionKey(host, port);
    QuentaErrorCode result = E_ok;
    {
        // Held for the lookup only, so that the events thread goes on serving the others during
        // the timeouts below. This early test saves a needless attempt; the emplace() further down
        // decides.
        std::lock_guard<std::recursive_mutex> lock(connectionsLock_);
        if (connections_.count(key))
            result = E_already_connected;
    }
    if (result == E_ok) {
        std::unique_ptr<QuentaTcpSocket> socket(new QuentaTcpSocket(&logger_, verboseLevel_));
        if (socket->create() == E_ok)
            socket->makeNonBlocking();
        result = socket->connect(host, port, timeoutMs);
        std::unique_ptr<QuentaRpcAdapterTcp> adapter;
        if (result == E_ok) {
            adapter.reset(new QuentaRpcAdapterTcp(socket.get(), &socketSet_, connection_,
                                                  QuentaRpcAdapterTcp::ClientSide, logger_, verboseLevel_));
            result = adapter->handshakeClient(errorText, timeoutMs);
        }
        if (result == E_ok) {
            std::lock_guard<std::recursive_mutex> lock(connectionsLock_);
            // Another caller may have connected the key meanwhile.
            if (connections_.emplace(key, adapter.get()).second) {
                // From here on the map and the waiting list hold the only pointers, and discard()
                // deletes both objects.
                joining_.push_back(socket.release());
                adapter.release();
            } else {
                result = E_already_connected;
            }
        }
        // A failed attempt leaves nothing: the adapter unregisters its channel before its socket goes.
        adapter.reset();
        // The events thread may be waiting on the old set of sockets and must wake to take the new
        // one in.
        stopWaitForEvent();
    }
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::connectService(): leave (%s)\n", quentaErrorCodeCStr(result));
    return result;
}

// Does not delete the adapter, which may be the very one whose request is being served further up
// the stack. `outcome` is left alone when the key is unknown.
bool QuentaServiceClient::closeConnection(const std::string& key, QuentaErrorCode& outcome)
{
    std::lock_guard<std::recursive_mutex> lock(connectionsLock_);
    const auto found = connections_.find(key);
    if (found == connections_.end())
        return false;
    QuentaRpcAdapterTcp* adapter = found->second;
    if (adapter->getState() == QuentaRpcAdapterTcp::Connected)
        adapter->setState(QuentaRpcAdapterTcp::Closed);
    QuentaTcpSocket* socket = adapter->getSocket();
    outcome = socket->isConnected() ? socket->close() : E_ok;
    // The events thread drops it on its next pass.
    stopWaitForEvent();
    return true;
}

void QuentaServiceClient::processEvents()
{
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::processEvents() enter\n");
    std::lock_guard<std::recursive_mutex> lock(connectionsLock_);
    // Added ahead of the steps below, so that a new connection is in the set when it is first
    // served.
    for (QuentaTcpSocket* socket : joining_)
        socketSet_.addSocket(socket);
    joining_.clear();
    // By key: a connection step may serve a request that connects or disconnects.
    std::vector<std::string> keys;
    // A connection made during the pass is not among these keys and has its first step in the next
    // one.
    for (const auto& entry : connections_)
        keys.push_back(entry.first);
    for (const std::string& key : keys) {
        const auto found = connections_.find(key);
        if (found == connections_.end())
            continue;
        QuentaRpcAdapterTcp* adapter = found->second;
        adapter->processEventsClient();
        // Both have to hold: closeConnection() or the adapter may have changed the state, and the
        // socket may have been closed by itself.
        if (adapter->getState() == QuentaRpcAdapterTcp::Connected && adapter->getSocket()->isConnected())
            continue;
        if (verboseLevel_)
            logger_.info("QuentaServiceClient: removing closed connection.\n");
        connections_.erase(found);
        discard(adapter);
    }
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::processEvents(): leave\n");
}

// The adapter refers to the socket and so is deleted before it. The caller takes the adapter out
// of the map.
void QuentaServiceClient::discard(QuentaRpcAdapterTcp* adapter)
{
    QuentaTcpSocket* socket = adapter->getSocket();
    if (socket->isConnected())
        socket->close();
    adapter->setState(QuentaRpcAdapterTcp::Closed);
    delete adapter;
    socketSet_.removeSocket(socket);
    // A socket may still be waiting here if the client is destroyed before a pass took it over;
    // the list must not keep a pointer to a deleted socket.
    const auto joining = std::find(joining_.begin(), joining_.end(), socket);
    if (joining != joining_.end())
        joining_.erase(joining);
    // A socket that is not connected can still own a descriptor.
    if (socket->hasDescriptor())
        socket->close();
    delete socket;
}

void QuentaServiceClient::waitForEvent()
{
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::waitForEvent() enter\n");
    // Waits without connectionsLock_, so that other threads can add and close connections
    // meanwhile.
    socketSet_.waitForEvent(-1);
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::waitForEvent() leave\n");
}

void QuentaServiceClient::stopWaitForEvent()
{
    if (verboseLevel_)
        logger_.info("QuentaServiceClient::stopWaitForEvent()\n");
    socketSet_.stopWaitForEvent();
}

}  // namespace impl
}  // namespace quenta
