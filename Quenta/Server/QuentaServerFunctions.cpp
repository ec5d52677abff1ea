// The global functions that start, stop and query the TCP server and that connect the
// service client to other debug servers.

#include <cinttypes>
#include <cstdio>

#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaServiceClient.h"
#include "Quenta/Transport/QuentaTcpServer.h"

namespace quenta {
namespace r0main {

namespace {

constexpr uint32_t ServiceTimeoutMs = 1000;
const char* const DisconnectFailed = "Failed to disconnect from QuentaService.";

}  // namespace

void QuentaGlobalInstance::impl_tcpServer_start(QuentaReceivedRequest& request)
{
    uint64_t maxPort = 0;
    uint64_t minPort = 0;
    int64_t port = 0;
    std::unique_lock<std::mutex> lock(slotLock_);
    if (tcpServer_) {
        lock.unlock();
        answerError(request, E_server_already_running,
                    "Failed to start Quenta server. Quenta server is already running");
        return;
    }
    std::string settings;
    const bool portPair = request.getOptionalArg("maxPort", maxPort);
    if (portPair) {
        request.getArg("minPort", minPort);
        char text[80];
        std::snprintf(text, sizeof text, "tcpserver,port=%" PRIu64 ",endport=%" PRIu64, minPort, maxPort);
        settings = text;
    } else {
        request.getArg("connectionSpec", settings);
    }
    tcpServer_.reset(new impl::QuentaTcpServer(this));
    try {
        port = tcpServer_->startServer(settings);
    } catch (const QuentaErrorException&) {
        tcpServer_.reset();
        throw;
    }
    lock.unlock();
    if (portPair) {
        request.startOkResponse().persist(uint64_t(port));
    } else {
        QuentaU64JsonWriter::Object result(&request.startOkResponse());
        if (port >= 0)
            result.member("port", uint64_t(port));
    }
    answer(request);
}

void QuentaGlobalInstance::impl_tcpServer_stop(QuentaReceivedRequest& request)
{
    std::unique_ptr<impl::QuentaTcpServer> server;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        server = std::move(tcpServer_);
    }
    if (!server) {
        answerError(request, E_server_not_running, "Cannot stop Quenta server. Quenta server is not running");
        return;
    }
    // Off the server's own thread the server goes before the answer: its connections, and
    // the instances on them, are gone by then.
    if (!server->isOnEventsThread())
        server.reset();
    request.generateOkNullResponse();
    answer(request);
    retireServer(std::move(server));
}

void QuentaGlobalInstance::retireServer(std::unique_ptr<impl::QuentaTcpServer> server)
{
    if (!server || !server->isOnEventsThread()) {
        server.reset();
        return;
    }
    // Its events thread cannot join itself: another thread destroys the server, which
    // waits until the pass that serves this call has ended.
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        previous = std::move(serverRetirement_);
        serverRetirement_ = std::thread([retired = server.release()] { delete retired; });
    }
    if (previous.joinable())
        previous.join();
}

void QuentaGlobalInstance::impl_tcpServer_getPort(QuentaReceivedRequest& request)
{
    bool running = false;
    uint16_t port = 0;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        running = tcpServer_ != nullptr;
        port = running ? tcpServer_->getPort() : 0;
    }
    if (!running) {
        answerError(request, E_server_not_running, "Failed to get server port. Quenta server is not running");
        return;
    }
    request.startOkResponse().persist(uint64_t(port));
    answer(request);
}

void QuentaGlobalInstance::impl_service_connect(QuentaReceivedRequest& request)
{
    impl::QuentaServiceClient* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        if (!serviceClient_)
            serviceClient_.reset(new impl::QuentaServiceClient(this));
        client = serviceClient_.get();
    }
    std::string hostname;
    uint64_t port = 0;
    request.getArg("hostname", hostname);
    request.getArg("port", port);
    if (port > 65535) {
        answerError(request, E_data_size_error, "Port is too large");
        return;
    }
    std::string errorText;
    QuentaErrorCode result = E_ok;
    if (!answerFailureOf(request, "Error connecting to QuentaService", [&] {
            result = client->connectService(hostname, uint16_t(port), ServiceTimeoutMs, errorText);
        }))
        return;
    if (result != E_ok) {
        answerError(request, result, "Failed to connect to QuentaService");
        return;
    }
    request.generateOkNullResponse();
    answer(request);
}

void QuentaGlobalInstance::impl_service_disconnect(QuentaReceivedRequest& request)
{
    std::string hostname;
    uint64_t port = 0;
    request.getArg("hostname", hostname);
    request.getArg("port", port);
    impl::QuentaServiceClient* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        client = serviceClient_.get();
    }
    if (!client) {
        answerError(request, E_internal_error, "Cannot disconnect Quenta Client.Quenta client not created");
        return;
    }
    // Only the low 16 bits of the port select the connection.
    QuentaErrorCode outcome = E_ok;
    if (!client->closeConnection(impl::QuentaServiceClient::connectionKey(hostname, uint16_t(port)), outcome)) {
        answerError(request, E_not_connected, DisconnectFailed);
        return;
    }
    if (outcome != E_ok) {
        answerError(request, outcome, DisconnectFailed);
        return;
    }
    request.generateOkNullResponse();
    answer(request);
}

void QuentaGlobalInstance::stopServer()
{
    std::unique_ptr<impl::QuentaTcpServer> server;
    std::thread retirement;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        server = std::move(tcpServer_);
        retirement = std::move(serverRetirement_);
    }
    retireServer(std::move(server));
    if (retirement.joinable())
        retirement.join();
}

void QuentaGlobalInstance::stopClient()
{
    std::unique_ptr<impl::QuentaServiceClient> client;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        client = std::move(serviceClient_);
    }
}

}  // namespace r0main
}  // namespace quenta
