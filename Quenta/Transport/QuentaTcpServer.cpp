/*
 * Serves debug clients either on a listening TCP port or over one descriptor that is already
 * connected. startServer() reads the settings, prepares the socket and starts an events thread,
 * which alternates between waitForEvent() and processEvents(). A pass accepts what is pending,
 * steps each connection and removes the closed ones. Each connection is an adapter in a list plus
 * a socket in the socket set; the adapter does not own its socket, so adapters are destroyed
 * before sockets. In descriptor mode the member socket is itself the connection, and losing it
 * asks the process to shut down. stopServer() ends the thread before it takes the connections
 * down.
 */
#include "Quenta/Transport/QuentaTcpServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/Transport/QuentaCommaSeparatedParameters.h"

namespace quenta {
namespace impl {

using namespace r0main;

const char* QuentaTcpServer::helpText()
{
    // The defaults named here repeat those in startServer() and have to change with them.
    return "Supported connection types:\n"
           "tcpserver[,port=PORT][,endport=ENDPORT][,allowRemote]\n"
           "  Start TCP server on the first free port in the range [PORT..ENDPORT]. Default for PORT is 7100. "
           "Default for ENDPORT is PORT + 63. Only local connections are allowed, unless allowRemote is "
           "specified.\n\n"
           "socketfd=FD\n"
           "  Use socket file descriptor FD as an established UNIX domain socket connection.\n\n"
           "General parameters:\n"
           "  verbose=N: Increase verbose level of QuentaTcpServer to level N (0..3).\n";
}

namespace {

// Used when QUENTA_MAX_CONNECTIONS is not set; a setting of 0 is raised to 1.
constexpr uint64_t DefaultMaxConnections = 256;

// A descriptor kept in reserve: with all others in use, it is given up for a moment to
// take a pending connection off the queue and refuse it.
int openSpareDescriptor()
{
    // O_CLOEXEC keeps the descriptor from programs the process starts. A spareFd_ of -1 means
    // there is no reserve.
    return fab::aboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}  // namespace

// Neither listens nor starts a thread; both wait for startServer().
QuentaTcpServer::QuentaTcpServer(QuentaConnectionInterface* connection)
    : logger_("framework.TcpServer"),
      connection_(connection),
      socket_(&logger_, 0),
      socketSet_(logger_, 0),
      maxConnections_(std::max<uint64_t>(1, getEnvU64("QUENTA_MAX_CONNECTIONS", DefaultMaxConnections))),
      spareFd_(openSpareDescriptor())
{
    const unsigned level = unsigned(getEnvU64("QUENTA_TCP_SERVER_VERBOSE", 0));
    if (level)
        setVerboseLevel(level);
    socketSet_.addSocket(&socket_);
}

QuentaTcpServer::~QuentaTcpServer()
{
    stopServer();
    if (spareFd_ != -1)
        ::close(spareFd_);
}

// Connections already made keep the level they were created with; later ones get the new one from
// makeAdapter().
void QuentaTcpServer::setVerboseLevel(unsigned level)
{
    verboseLevel_ = level;
    if (level)
        logger_.info("QuentaTcpServer: verbose logging enabled (level %d)\n", int(level));
    socket_.setVerboseLevel(level);
    socketSet_.setVerboseLevel(level);
}

// Returns the port it listens on, or -1 in descriptor mode; failures and the help text leave as
// exceptions. "tcpserver,port=7200" tries the ports 7200 to 7263.
int64_t QuentaTcpServer::startServer(const std::string& settings)
{
    QuentaCommaSeparatedParameters parameters("1");
    parameters.set(settings, ',');
    if (parameters.hasParameter("help"))
        throw QuentaErrorExceptionString(E_help_message, helpText(), "");
    const uint64_t verbose = parameters.getUint("verbose", 0);
    // The settings can raise the level but not lower it: with 2 from the environment, verbose=1
    // changes nothing.
    if (verbose >= verboseLevel_)
        setVerboseLevel(unsigned(verbose));
    const bool tcp = parameters.hasParameter("tcpserver");
    const bool fd = parameters.hasParameter("socketfd");
    // Equal when both are given and when neither is.
    if (tcp == fd)
        throw QuentaErrorExceptionString(E_not_connected,
                                         "Exactly one out of \"tcpserver\", \"socketfd\" and \"help\" must be "
                                         "specified. Specify \"help\" to get a list of all supported connection "
                                         "types.",
                                         "");
    if (fd) {
        connectSocketFd(int(parameters.getUint("socketfd", 0)));
        return -1;
    }
    const uint64_t port = parameters.getUint("port", 7100);
    const uint64_t endport = parameters.getUint("endport", port + 63);
    const bool allowRemote = parameters.getBool("allowRemote", "false");
    // Asked for after the last parameter is read, so that a misspelled name is reported rather
    // than ignored.
    const std::string unused = parameters.getUnusedParametersMessage("");
    if (!unused.empty())
        throw QuentaErrorExceptionString(E_not_connected, "Error in connection parameters: " + unused, "");
    // Tested in 64 bits, before the casts below would turn 65536 into 0. Without an endport the
    // highest port accepted is 65472, because 63 is added to it.
    if (port > 65535 || endport > 65535)
        throw QuentaErrorExceptionString(E_data_size_error, "port out of range [0..65535]", "");
    // A second start replaces the first server, closing its connections.
    if (socket_.hasDescriptor())
        stopServer();
    // stopServer() takes the socket out of the set, so it has to be added again.
    socketSet_.addSocket(&socket_);
    remoteAllowed_ = allowRemote || getEnvFlag("QUENTA_ALLOW_REMOTE_CONNECTION");
    QuentaErrorCode result = socket_.create();
    if (result == E_ok)
        result = socket_.bindAndListen(uint16_t(port), uint16_t(endport), remoteAllowed_);
    if (result != E_ok) {
        // Saved before close() and the string building can overwrite errno.
        const int error = errno;
        socket_.close();
        const std::string ports = port == endport ? "port " + std::to_string(port)
                                                  : "ports " + std::to_string(port) + " to " + std::to_string(endport);
        throw QuentaErrorExceptionString(
            result, "Error starting TCP server on " + ports + ": " + std::strerror(error) + ".", "");
    }
    if (remoteAllowed_)
        logger_.warning(" the server on port %d is reachable from other hosts: any of them may connect, without "
                        "a login\n",
                        int(getPort()));
    // Set before the thread starts, because processEvents() accepts connections only while it is
    // true.
    running_ = true;
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::startServer(): started on port %d\n", int(getPort()));
    startThread();
    return getPort();
}

// Makes socket_ the one connection instead of a listener. running_ is not set, so the events
// thread does not try to accept on it.
void QuentaTcpServer::connectSocketFd(int socketfd)
{
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::connectSocketFd(socketfd=%llu)\n", static_cast<unsigned long long>(socketfd));
    if (socket_.hasDescriptor())
        throw QuentaErrorExceptionString(E_already_connected, "Already connected.", "");
    socket_.adopt(socketfd);
    socketSet_.addSocket(&socket_);
    socketSet_.stopWaitForEvent();
    // Read before the thread starts, which may close the socket at once.
    const bool connected = socket_.isConnected();
    makeAdapter(&socket_);
    startThread();
    if (!connected)
        throw QuentaErrorExceptionString(E_socket_error, "Error initializing server on socketfd.", "");
}

void QuentaTcpServer::startThread()
{
    thread_ = std::make_unique<QuentaProcessEventsThread>(this, "TcpServerSock");
}

// The caller keeps ownership of the socket, which has to outlive the adapter. All connections of
// the server draw on the same receive budget.
void QuentaTcpServer::makeAdapter(QuentaTcpSocket* socket)
{
    connections_.push_back(std::make_unique<QuentaRpcAdapterTcp>(socket, &socketSet_, connection_,
                                                                 QuentaRpcAdapterTcp::ServerSide, logger_,
                                                                 verboseLevel_));
    connections_.back()->setAnyHostAllowed(remoteAllowed_);
    connections_.back()->setReceiveBudget(&receiveBudget_);
}

void QuentaTcpServer::processEvents()
{
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::processEvents() enter\n");
    // Accepts until the queue is empty or accepting fails; a refused connection does not end the
    // loop. New connections get their first step in this same pass.
    while (running_ && listenerReady_ && acceptConnection()) {
    }
    // The index stays put after a removal, because the next connection has moved into its place.
    for (size_t index = 0; index < connections_.size();) {
        QuentaRpcAdapterTcp& adapter = *connections_[index];
        serveConnection(adapter);
        if (adapter.getSocket() && adapter.getSocket()->isConnected())
            ++index;
        else if (adapter.hasRegistrationsInFlight())
            // Kept, and its channel with it, until the router has answered: the channel
            // id named in the registration must not pass to another connection first.
            ++index;
        else
            removeConnection(index);
    }
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::processEvents(): leave\n");
}

void QuentaTcpServer::serveConnection(QuentaRpcAdapterTcp& adapter)
{
    // An exception ends this connection only; the others are still served. Requests waiting for
    // its peer are answered with an error, and processEvents() then finds the socket closed.
    try {
        adapter.processEventsServer();
    } catch (const std::exception& failure) {
        logger_.error("QuentaTcpServer: closing the connection from %s: %s\n",
                      adapter.getSocket() ? adapter.getSocket()->getPeerText().c_str() : "", failure.what());
        adapter.closeConnection();
        adapter.cancelInFlightRequests();
    }
}

// Returns true when a connection was taken off the queue, even if it was refused, and false when
// the pass should stop accepting.
bool QuentaTcpServer::acceptConnection()
{
    int error = 0;
    std::unique_ptr<QuentaTcpSocket> accepted(socket_.accept(error));
    if (!accepted) {
        // The limit of the process or that of the whole system is reached.
        if (error == EMFILE || error == ENFILE)
            refuseForLackOfDescriptors();
        else if (error != 0 && verboseLevel_)
            logger_.info("QuentaTcpServer: accepting a connection failed: %s\n", strerror(error));
        // What is still pending waits for the next pass.
        return false;
    }
    const std::string peer = accepted->getPeerText();
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::processEvents(): new incoming connection from %s\n", peer.c_str());
    // With the default of 256, the 257th client is refused. Closed connections kept for an
    // unanswered registration count too. `accepted` still owns the socket here and drops it on
    // return.
    if (connections_.size() >= maxConnections_) {
        logger_.error("QuentaTcpServer: refusing the connection from %s: %llu clients are connected, the most "
                      "QUENTA_MAX_CONNECTIONS allows\n",
                      peer.c_str(), static_cast<unsigned long long>(connections_.size()));
        return true;
    }
    try {
        // The set and the adapter take plain pointers, so ownership is given up only once both
        // steps have succeeded. After a failure the socket leaves the set before it is deleted.
        socketSet_.addSocket(accepted.get());
        makeAdapter(accepted.get());
        accepted.release();
    } catch (const std::exception& failure) {
        socketSet_.removeSocket(accepted.get());
        logger_.error("QuentaTcpServer: refusing the connection from %s: %s\n", peer.c_str(), failure.what());
    }
    return true;
}

void QuentaTcpServer::refuseForLackOfDescriptors()
{
    // A connection left in the queue would keep the listener readable, and accepting would fail
    // again and again. Closing the spare frees one slot, which accept4() uses.
    if (spareFd_ != -1) {
        ::close(spareFd_);
        const int fd = fab::aboveStandard(::accept4(socket_.getFd(), nullptr, nullptr, SOCK_CLOEXEC));
        // Closing it at once tells the client it is refused and frees the slot for a new spare.
        if (fd != -1)
            ::close(fd);
        spareFd_ = openSpareDescriptor();
    }
    logger_.error("QuentaTcpServer: refusing a connection: the process has no file descriptor left\n");
}

void QuentaTcpServer::removeConnection(size_t index)
{
    // Fetched first, because erasing the entry destroys the adapter that knows it.
    QuentaTcpSocket* socket = connections_[index]->getSocket();
    if (verboseLevel_)
        logger_.info("QuentaTcpServer: removing closed connection (%s)\n", socket ? socket->getPeerText().c_str() : "");
    socketSet_.removeSocket(socket);
    connections_.erase(connections_.begin() + long(index));
    // Descriptor mode: the only client has gone. socket_ is a member and must not be deleted.
    if (socket == &socket_) {
        requestShutdown();
        return;
    }
    delete socket;
}

// Sends the request from an instance that exists only for this call.
void QuentaTcpServer::requestShutdown()
{
    if (verboseLevel_)
        logger_.info("QuentaTcpServer: socketfd mode: Client disconnected: Calling simulation_requestShutdown()\n");
    QuentaInstance requester(connection_, "framework.QuentaTcpServer", QuentaInstance::UNIQUIFY);
    QuentaRequest request;
    request.initRequest(std::string("simulation_requestShutdown"), 1);
    // Sent without waiting: nobody would be left to read the answer.
    request.setExpectsResponse(false);
    requester.getRequestManager().callAndPerhapsWaitForResponse(request, false);
}

void QuentaTcpServer::waitForEvent()
{
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::waitForEvent() enter\n");
    // Also reports in listenerReady_ whether the listener has something pending; the next pass
    // calls accept only then.
    socketSet_.waitForEvent(-1, &socket_, &listenerReady_);
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::waitForEvent() leave\n");
}

void QuentaTcpServer::stopWaitForEvent()
{
    if (verboseLevel_)
        logger_.info("QuentaTcpServer::stopWaitForEvent()\n");
    socketSet_.stopWaitForEvent();
}

void QuentaTcpServer::stopServer()
{
    if (thread_) {
        // The events thread may be waiting for this thread to handle a message, so joining it
        // straight away could block both. Messages are therefore processed here until it has
        // finished; a thread without a queue has none to process and leaves the loop.
        thread_->requestStop();
        while (!thread_->hasFinished()) {
            if (connection_->processAsyncMessages(false) == E_current_thread_does_not_have_a_message_queue)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        thread_.reset();
    }
    // Never started, or already stopped: a repeated call ends here.
    if (!socket_.hasDescriptor() && connections_.empty())
        return;
    if (verboseLevel_)
        logger_.info("QuentaTcpServer: stopping and disconnecting from all clients\n");
    for (auto& adapter : connections_) {
        QuentaTcpSocket* socket = adapter->getSocket();
        if (socket && socket->isConnected())
            socket->close();
        adapter->setState(QuentaRpcAdapterTcp::Closed);
        // Nobody is left to answer them.
        adapter->cancelInFlightRequests();
    }
    // The adapters go while their sockets still exist; the sockets are deleted below.
    connections_.clear();
    if (socket_.hasDescriptor())
        socket_.close();
    // Taken out before the loop, which deletes every socket left in the set; this one is a member.
    socketSet_.removeSocket(&socket_);
    for (QuentaTcpSocket* socket : socketSet_.getSockets())
        delete socket;
    // The set now holds pointers to deleted sockets and has to forget them.
    socketSet_.clear();
    running_ = false;
}

}  // namespace impl
}  // namespace quenta
