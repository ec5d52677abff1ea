#pragma once

// The debug server's TCP server: it listens on the first free port of a range (or adopts
// one established descriptor) and serves every connection through a protocol adapter,
// all on one events thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/Transport/QuentaProcessEventsThread.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"
#include "Quenta/Transport/QuentaTcpSocket.h"

namespace quenta {
namespace impl {

class QuentaTcpServer : public QuentaProcessEventsInterface
{
public:
    explicit QuentaTcpServer(QuentaConnectionInterface* connection);
    QuentaTcpServer(const QuentaTcpServer&) = delete;
    QuentaTcpServer& operator=(const QuentaTcpServer&) = delete;
    ~QuentaTcpServer() override;

    // The listening port, or -1 in socketfd mode; throws when a setting is refused.
    int64_t startServer(const std::string& settings);
    void connectSocketFd(int socketfd);
    void stopServer();

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

    uint16_t getPort() const { return socket_.getLocalPort(); }
    // Whether the caller runs on the server's events thread, inside its pass.
    bool isOnEventsThread() const { return thread_ && thread_->isCurrentThread(); }
    unsigned getVerboseLevel() const { return verboseLevel_; }
    static const char* helpText();

private:
    void setVerboseLevel(unsigned level);
    void makeAdapter(QuentaTcpSocket* socket);
    // One pending connection taken, served or refused; false when none was pending.
    bool acceptConnection();
    void refuseForLackOfDescriptors();
    // One step of a connection; a failure closes that connection only.
    void serveConnection(QuentaRpcAdapterTcp& adapter);
    void removeConnection(size_t index);
    void requestShutdown();
    void startThread();

    QuentaLogger logger_;
    QuentaConnectionInterface* connection_;
    QuentaTcpSocket socket_;
    // Whether the last wait found the listening socket ready: a pass without a client
    // waiting to connect makes no accept call. Events thread only.
    bool listenerReady_ = true;
    bool running_ = false;
    // Listening for remote clients, whose requests name this host as they know it.
    bool remoteAllowed_ = false;
    QuentaTcpSocketSet socketSet_;
    std::vector<std::unique_ptr<QuentaRpcAdapterTcp>> connections_;
    unsigned verboseLevel_ = 0;
    uint64_t maxConnections_;
    // Room for a few whole messages of the largest size at once.
    QuentaReceiveBudget receiveBudget_{4 * getMaxMessageSize()};
    int spareFd_;
    std::unique_ptr<QuentaProcessEventsThread> thread_;
};

}  // namespace impl
}  // namespace quenta
