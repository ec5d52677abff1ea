#include "DebugServer/ChannelInfo.h"

#include "DebugServer/IPCReceiver.h"
#include "DebugServer/ipccommon.h"

namespace vadedi {

ChannelInfo::ChannelInfo(IPCReceiver& receiver, std::unique_ptr<TCPIPConnection> connection)
    : m_connection(std::move(connection)), m_receiver(receiver)
{
}

bool ChannelInfo::sendWireRequest(Block block)
{
    if (m_disabled)
        return false;
    const DataBlock bytes(const_cast<char*>(block.data), static_cast<int>(block.size), true);
    return m_receiver.send(bytes, this);
}

bool ChannelInfo::sendWireResponse(Block block)
{
    return sendWireRequest(block);
}

bool ChannelInfo::disable()
{
    if (m_disabled.exchange(true))
        return true;
    logTrace("Disconnecting channel id = %d", static_cast<int>(channelId()));
    m_connection->disconnect();
    return true;
}

}  // namespace vadedi
