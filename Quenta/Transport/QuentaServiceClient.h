#pragma once

// The global instance as a TCP client of other debug servers (services): one
// connection per host text and port, served by one events thread, each a channel of
// the router through which the service's instances are reached.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/Transport/QuentaProcessEventsThread.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"
#include "Quenta/Transport/QuentaTcpSocket.h"

namespace quenta {
namespace impl {

class QuentaServiceClient : public QuentaProcessEventsInterface
{
public:
    explicit QuentaServiceClient(QuentaConnectionInterface* connection);
    QuentaServiceClient(const QuentaServiceClient&) = delete;
    QuentaServiceClient& operator=(const QuentaServiceClient&) = delete;
    ~QuentaServiceClient() override;

    // Connects and shakes hands on the calling thread within `timeoutMs` each; the
    // handshake's account of a failure goes to `errorText`.
    QuentaErrorCode connectService(const std::string& host, uint16_t port, uint32_t timeoutMs,
                                   std::string& errorText);
    // Closes the connection of `key` ("host:port"), which the next pass drops; false when
    // there is none. `outcome` is the code of the socket's close.
    bool closeConnection(const std::string& key, QuentaErrorCode& outcome);
    static std::string connectionKey(const std::string& host, uint16_t port);

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

private:
    // Closes, unregisters and deletes one connection.
    void discard(QuentaRpcAdapterTcp* adapter);

    QuentaLogger logger_;
    QuentaConnectionInterface* connection_;
    QuentaTcpSocketSet socketSet_;
    unsigned verboseLevel_ = 0;
    // The map and the socket set: held by the events thread around each pass and by the
    // callers around their changes. Recursive, because a pass may serve a request that
    // connects or disconnects on the events thread itself.
    std::recursive_mutex connectionsLock_;
    std::unordered_map<std::string, QuentaRpcAdapterTcp*> connections_;
    // Sockets of new connections, which the events thread adds to its socket set: only
    // it touches the set while it runs.
    std::vector<QuentaTcpSocket*> joining_;
    // Last: it runs as soon as it exists.
    std::unique_ptr<QuentaProcessEventsThread> thread_;
};

}  // namespace impl
}  // namespace quenta
