#pragma once

// The listening side of the remote debug server: it owns the receive thread and decides
// where each message goes. An unbound channel may ask connection requests or bind itself
// to a component by name; a bound channel's messages are calls for the connection
// callbacks.

#include <map>
#include <memory>
#include <string>

#include "DebugServer/IPCReceiver.h"
#include "DebugServer/VESKCall.h"

namespace vadedi {

class VESKConnServer;

class ConnServer : public IUpdateConnectionCB, public IReceiveMessageCB
{
public:
    // The name a debugger binds to for the broker.
    static constexpr const char* kBrokerChannel = "_BROKER_CHANNEL_";
    // Bind requests are messages of this kind, answered with it and a status: 0 when the
    // channel is bound, 3 (illegal argument) when no component has the name.
    static constexpr uint32_t kBindRequest = 7;

    ~ConnServer() override;

    // `listenAddress` must outlive the server. Applies VESK_COMM_LOG when it is 0 to 3.
    bool initialize(const char* listenAddress, int startPort, int endPort, IConnectionCB* connectionCB,
                    VESKConnServer* requests);
    bool start();
    bool stop();
    void enable();
    void disable();
    int getListenPort() const;
    void addComponentCB(std::string name, IRequestServer* server) { m_components[std::move(name)] = server; }

    void connectionAdded(ChannelInfo*) override {}
    void connectionRemoved(ChannelInfo* channel) override;
    void receivedMessage(ChannelInfo* channel, const DataBlock& message) override;

private:
    void bind(ChannelInfo* channel, const char* name, const char* end);

    std::map<std::string, IRequestServer*> m_components;  // not owned
    std::unique_ptr<IPCReceiver> m_ipcReceiver;
    const char* m_listenAddress = nullptr;
    int m_startPort = 0;
    int m_endPort = 0;
    IConnectionCB* m_connectionCB = nullptr;
    VESKConnServer* m_requests = nullptr;
};

}  // namespace vadedi
