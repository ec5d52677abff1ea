#pragma once

// A debugger's connection as the call layer, the callback forwarders and the request
// servers see it.

#include <cstdint>

namespace vadedi {

class IRequestServer;

// The bytes of one message.
struct Block
{
    uint32_t size;
    const char* data;
};

class IChannel
{
public:
    virtual ~IChannel() = default;
    // The debugger's protocol version, (major << 16) | minor; 0 until it announces one.
    virtual uint32_t getVersion() const = 0;
    virtual void setVersion(uint32_t version) = 0;
    virtual IRequestServer* getRequestServer() const = 0;
    virtual bool sendWireRequest(Block block) = 0;
    virtual bool sendWireResponse(Block block) = 0;
    virtual bool suportsMultipleCallbacks() const = 0;
    virtual bool disable() = 0;
};

}  // namespace vadedi
