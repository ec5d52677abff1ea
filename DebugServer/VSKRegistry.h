#pragma once

// The process-wide meeting point of the remote debug server: the plug-in registers the
// simulation's debug targets and its broker here, then remote access is built over them
// (the port-map records and their connection requests, the codec, the call layer, the
// connection server and one request server per target and for the broker) and torn down
// again in a fixed order.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DebugServer/ConnServer.h"
#include "DebugServer/HostInterface.h"
#include "DebugServer/PortmapDB.h"
#include "DebugServer/VESKCall.h"
#include "DebugServer/VESKServer.h"
#include "DebugServer/VSKConnServer.h"

namespace vadedi {

extern int gVSKServerDebug;
extern int giTCPDurnelPortNumber;

class VSKRegistry
{
public:
    // Created on first use; reads VSKSERVER_DEBUG then.
    static VSKRegistry* getVSKRegistry();
    // Destroys the registry, none of the objects it was given.
    static void deleteVSKRegistry();

    void registerBroker(VESKBroker* broker) { m_broker = broker; }
    VESKBroker* getBroker() const { return m_broker; }
    void registerVESKHostInterface(VESKHostInterface* host) { m_hostInterface = host; }
    VESKHostInterface* getVESKHostInterface() const { return m_hostInterface; }
    // A name registered again replaces the earlier wrapper and type.
    void registerTarget(const std::string& name, VESKWrapperHostInterface* wrapper, const std::string& type);
    void unregisterTarget(const std::string& name);
    // Null for a name not registered.
    VESK* getTarget(const std::string& name) const;
    // A name without a type gets an empty one.
    std::string& getType(const std::string& name) { return m_types[name]; }
    const std::vector<VESKWrapperHostInterface*>& getWrappers() const { return m_wrappers; }

    // Builds remote access and listens on the first free port of the range; the port, or
    // -1 when nothing listens.
    int initRemoteAccess(const char* listenAddress, unsigned startPort, unsigned endPort);
    void enableVESKServer();
    // Tells every debugger that its target is gone and accepts no new connection.
    void disableVESKServer();
    void killClientInterfaces(VESKServer* except);
    // Tells the broker channel's debuggers that the simulation shuts down.
    void shutdownClients();
    void removeVESKServerVESKCallbacks();
    void terminateRemoteAccess();
    // With a server: the text to its wrapper; without one: the text to every debugger as
    // console output.
    void broadcast(const char* text, VESKServer* server);

    // The call time-out from SERVER_VESK_TIMEOUT in milliseconds: 5000 when unset, and
    // with a warning when it is no positive number.
    static int callTimeoutMs();

private:
    VSKRegistry();
    void setupTargets();

    VESKBroker* m_broker = nullptr;
    std::map<std::string, VESKWrapperHostInterface*> m_targets;  // wrappers not owned
    std::map<std::string, std::string> m_types;
    std::vector<VESKWrapperHostInterface*> m_wrappers;
    VESKHostInterface* m_hostInterface = nullptr;
    std::string m_listenAddress;  // the connection server keeps a pointer to it
    std::unique_ptr<PortmapDB> m_db;
    std::unique_ptr<VESKConnServer> m_requests;
    std::unique_ptr<VESKCodec> m_codec;
    std::unique_ptr<VESKCallSender> m_callSender;
    std::unique_ptr<VESKCallReceiver> m_callReceiver;
    std::unique_ptr<VESKConnectionCB> m_connectionCB;
    std::unique_ptr<ConnServer> m_connServer;
    std::unique_ptr<VESKServer> m_brokerServer;
    std::vector<std::unique_ptr<VESKServer>> m_servers;  // in the order of m_wrappers
};

}  // namespace vadedi
