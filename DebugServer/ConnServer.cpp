#include "DebugServer/ConnServer.h"

#include <cstdlib>
#include <cstring>

#include "DebugServer/VSKConnServer.h"
#include "DebugServer/ipccommon.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"

namespace vadedi {

namespace {

constexpr uint32_t kConnectionRequest = 0;
constexpr int kHighestLogLevel = 3;

void applyLogLevel()
{
    std::string text;
    if (!fab::get_env_as_string("VESK_COMM_LOG", text, true))
        return;
    char* end = nullptr;
    const long level = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() && *end == 0 && level >= 0 && level <= kHighestLogLevel)
        initLogging(static_cast<int>(level));
}

}  // namespace

ConnServer::~ConnServer()
{
    stop();
}

bool ConnServer::initialize(const char* listenAddress, int startPort, int endPort, IConnectionCB* connectionCB,
                            VESKConnServer* requests)
{
    m_listenAddress = listenAddress;
    m_startPort = startPort;
    m_endPort = endPort;
    m_connectionCB = connectionCB;
    m_requests = requests;
    applyLogLevel();
    logTrace("ConnServer initialized successfully");
    return true;
}

bool ConnServer::start()
{
    if (m_ipcReceiver)
        return true;
    std::unique_ptr<TCPIPConnection> listener = TCPIPConnection::createListener(m_listenAddress, m_startPort, m_endPort);
    if (!listener) {
        logError(0, "conn = TCPIPConnection::createListener(m_listenAddress, m_startPort, m_endPort) failed");
        return false;
    }
    logTrace("Server listening on port = %d", listener->port());
    auto receiver = std::make_unique<IPCReceiver>();
    if (!receiver->initialize(std::move(listener))) {
        logError(0, "m_ipcReceiver->initialize(conn) failed");
        return false;
    }
    receiver->setMessageCB(this);
    receiver->setUpdateCB(this);
    m_ipcReceiver = std::move(receiver);
    if (!m_ipcReceiver->start()) {
        logError(0, "m_ipcReceiver->start() failed");
        m_ipcReceiver.reset();
        return false;
    }
    logTrace("ConnServer started successfully");
    return true;
}

bool ConnServer::stop()
{
    if (!m_ipcReceiver) {
        logTrace("ConnServer wasn't running");
        return true;
    }
    if (!m_ipcReceiver->stop()) {
        logError(0, "m_ipcReceiver->stop() failed");
        return false;
    }
    m_ipcReceiver.reset();
    logTrace("ConnServer stopped");
    return true;
}

void ConnServer::enable()
{
    if (m_ipcReceiver)
        m_ipcReceiver->enable();
}

void ConnServer::disable()
{
    if (m_ipcReceiver)
        m_ipcReceiver->disable();
}

int ConnServer::getListenPort() const
{
    return m_ipcReceiver ? m_ipcReceiver->getListenPort() : 0;
}

void ConnServer::connectionRemoved(ChannelInfo* channel)
{
    if (channel->getRequestServer() && m_connectionCB)
        m_connectionCB->releaseChannel(channel);
}

void ConnServer::receivedMessage(ChannelInfo* channel, const DataBlock& message)
{
    if (channel->getRequestServer()) {
        if (m_connectionCB)
            m_connectionCB->receive(Block{static_cast<uint32_t>(message.size()), message.data()}, channel);
        return;
    }
    uint32_t kind;
    if (message.size() < static_cast<int>(sizeof kind))
        return;
    std::memcpy(&kind, message.data(), sizeof kind);
    if (kind == kConnectionRequest && m_requests) {
        std::vector<char> answer = m_requests->handleRequest(message.data(), static_cast<std::size_t>(message.size()));
        m_ipcReceiver->send(DataBlock(answer.data(), static_cast<int>(answer.size()), true), channel);
    } else if (kind == kBindRequest) {
        bind(channel, message.data() + sizeof kind, message.data() + message.size());
    }
}

// The name ends at its terminator or at the message end. An unknown name is answered too,
// so that the debugger need not wait for an answer that never comes, and the channel stays
// unbound for another try.
void ConnServer::bind(ChannelInfo* channel, const char* name, const char* end)
{
    const auto found = m_components.find(std::string(name, strnlen(name, end - name)));
    const bool known = found != m_components.end();
    if (known)
        channel->setRequestServer(found->second);
    uint32_t answer[] = {kBindRequest, known ? uint32_t{VESK_STATUS_OK} : uint32_t{VESK_STATUS_IllegalArgument}};
    m_ipcReceiver->send(DataBlock(reinterpret_cast<char*>(answer), sizeof answer, true), channel);
}

}  // namespace vadedi
