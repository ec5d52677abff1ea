#pragma once

// One accepted debugger connection: the channel.

#include <atomic>
#include <memory>

#include "DebugServer/IChannel.h"
#include "DebugServer/TCPIPConnection.h"

namespace vadedi {

class IPCReceiver;

class ChannelInfo : public IChannel
{
public:
    ChannelInfo(IPCReceiver& receiver, std::unique_ptr<TCPIPConnection> connection);

    uint32_t getVersion() const override { return m_version; }
    void setVersion(uint32_t version) override { m_version = version; }
    IRequestServer* getRequestServer() const override { return m_requestServer; }
    void setRequestServer(IRequestServer* server) { m_requestServer = server; }
    // Both send the block as one frame; false on a disabled channel.
    bool sendWireRequest(Block block) override;
    bool sendWireResponse(Block block) override;
    bool suportsMultipleCallbacks() const override { return true; }
    // Shuts the connection down once; the descriptor is closed with the record, after
    // the receive thread has stopped waiting on it.
    bool disable() override;

    bool isDisabled() const { return m_disabled; }
    TCPIPConnection& connection() { return *m_connection; }
    uint32_t channelId() const { return m_connection->channelId(); }

private:
    std::atomic<IRequestServer*> m_requestServer{nullptr};
    std::unique_ptr<TCPIPConnection> m_connection;
    std::atomic<uint32_t> m_version{0};
    IPCReceiver& m_receiver;
    std::atomic<bool> m_disabled{false};
};

}  // namespace vadedi
