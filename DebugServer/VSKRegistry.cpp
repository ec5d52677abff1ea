#include "DebugServer/VSKRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace vadedi {

int gVSKServerDebug = 0;
int giTCPDurnelPortNumber = 0;

namespace {

constexpr int kDefaultTimeoutMs = 5000;
// Every target's port-map record names this port; the connection requests that need the
// listening port take it from the connection server.
constexpr const char* kRecordPort = "6666";

VSKRegistry* registry = nullptr;

bool readEnvironment(const char* name, std::string& value)
{
    return fab::get_env_as_string(name, value, true);
}

}  // namespace

VSKRegistry::VSKRegistry()
{
    std::string level;
    if (readEnvironment("VSKSERVER_DEBUG", level))
        gVSKServerDebug = static_cast<int>(std::strtol(level.c_str(), nullptr, 0));
    if (gVSKServerDebug)
        fab::writeMessage(STDOUT_FILENO, "VESKServer: TCP-only-version p0\n");
}

VSKRegistry* VSKRegistry::getVSKRegistry()
{
    if (!registry)
        registry = new VSKRegistry();
    return registry;
}

void VSKRegistry::deleteVSKRegistry()
{
    delete registry;
    registry = nullptr;
}

void VSKRegistry::registerTarget(const std::string& name, VESKWrapperHostInterface* wrapper, const std::string& type)
{
    m_targets[name] = wrapper;
    m_types[name] = type;
}

void VSKRegistry::unregisterTarget(const std::string& name)
{
    m_targets.erase(name);
    m_types.erase(name);
}

VESK* VSKRegistry::getTarget(const std::string& name) const
{
    const auto found = m_targets.find(name);
    return found != m_targets.end() && found->second ? found->second->getVESK() : nullptr;
}

int VSKRegistry::callTimeoutMs()
{
    std::string text;
    if (!readEnvironment("SERVER_VESK_TIMEOUT", text))
        return kDefaultTimeoutMs;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno == 0 && end != text.c_str() && *end == 0 && value > 0 && value <= INT32_MAX)
        return static_cast<int>(value);
    zav::zav_get_curr_report_handler()->report_warning(
        "SERVER_VESK_TIMEOUT", __FILE__, __LINE__, "\"%s\" is no positive number of milliseconds; %d ms are used",
        text.c_str(), kDefaultTimeoutMs);
    return kDefaultTimeoutMs;
}

int VSKRegistry::initRemoteAccess(const char* listenAddress, unsigned startPort, unsigned endPort)
{
    m_db = std::make_unique<PortmapDB>();
    m_requests = std::make_unique<VESKConnServer>(m_db.get());
    m_requests->setHostInterface(m_hostInterface);
    m_requests->setBroker(m_broker);
    m_codec = std::make_unique<VESKCodec>();
    m_callSender = std::make_unique<VESKCallSender>(callTimeoutMs(), m_codec.get());
    m_callReceiver = std::make_unique<VESKCallReceiver>();
    m_connectionCB = std::make_unique<VESKConnectionCB>(m_codec.get(), m_callSender.get(), m_callReceiver.get());
    m_connServer = std::make_unique<ConnServer>();
    m_listenAddress = listenAddress ? listenAddress : "";
    m_connServer->initialize(m_listenAddress.c_str(), static_cast<int>(startPort), static_cast<int>(endPort),
                             m_connectionCB.get(), m_requests.get());
    if (m_broker) {
        m_brokerServer = std::make_unique<VESKServer>(m_callSender.get());
        m_connServer->addComponentCB(ConnServer::kBrokerChannel, m_brokerServer.get());
        m_brokerServer->setBroker(m_broker);
    }
    setupTargets();
    if (!m_connServer->start())
        return -1;
    giTCPDurnelPortNumber = m_connServer->getListenPort();
    m_requests->setListenPort(giTCPDurnelPortNumber);
    std::string print;
    if (readEnvironment("SERVER_VESK_PRINT_PORT", print) || gVSKServerDebug) {
        fab::printMessage(STDOUT_FILENO, "VESK server started listening to port %d\n", giTCPDurnelPortNumber);
    }
    return giTCPDurnelPortNumber;
}

void VSKRegistry::setupTargets()
{
    for (const auto& entry : m_targets) {
        const std::string& name = entry.first;
        VESKWrapperHostInterface* wrapper = entry.second;
        const std::string type = getType(name);
        m_servers.push_back(std::make_unique<VESKServer>(m_callSender.get()));
        VESKServer* server = m_servers.back().get();
        wrapper->setDebugger(server);
        server->setWrapper(wrapper->getVESK(), wrapper);
        m_wrappers.push_back(wrapper);
        m_connServer->addComponentCB(name, server);
        m_db->addInstanceRecord(std::make_unique<InstanceRecord>(type, name, kRecordPort));
    }
}

void VSKRegistry::enableVESKServer()
{
    if (m_connServer)
        m_connServer->enable();
}

void VSKRegistry::disableVESKServer()
{
    killClientInterfaces(nullptr);
    if (m_connServer)
        m_connServer->disable();
}

void VSKRegistry::killClientInterfaces(VESKServer* except)
{
    for (const auto& server : m_servers)
        if (server.get() != except)
            server->killInterface();
}

void VSKRegistry::shutdownClients()
{
    if (m_brokerServer)
        m_brokerServer->simShutdown();
}

void VSKRegistry::removeVESKServerVESKCallbacks()
{
    for (const auto& server : m_servers)
        server->removeVESKCallback();
}

void VSKRegistry::terminateRemoteAccess()
{
    // A blocking callback still waiting ends now; the receive thread then stops before
    // anything it uses goes.
    if (m_callSender)
        m_callSender->stop();
    if (m_connServer)
        m_connServer->stop();
    m_brokerServer.reset();
    for (const auto& server : m_servers)
        server->removeVESKCallback();
    m_servers.clear();
    m_wrappers.clear();
    m_connServer.reset();
    m_connectionCB.reset();
    m_callReceiver.reset();
    m_callSender.reset();
    m_codec.reset();
    m_requests.reset();
    m_db.reset();
}

void VSKRegistry::broadcast(const char* text, VESKServer* server)
{
    if (!server) {
        const auto length = static_cast<uint32_t>(std::strlen(text));
        for (const auto& each : m_servers) {
            uint32_t written = 0;
            each->appliOutput(1, length, &written, text);
        }
        return;
    }
    for (std::size_t i = 0; i < m_servers.size(); ++i) {
        if (m_servers[i].get() == server) {
            m_wrappers[i]->message(text);
            return;
        }
    }
    fab::writeMessage(STDOUT_FILENO, "VESKServer: wrapper not found\n");
}

}  // namespace vadedi
