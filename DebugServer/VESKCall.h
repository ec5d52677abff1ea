#pragma once

// The call layer between the channels and the request servers: the message header with
// its extension prefix and sequence number, the routing of what a bound channel
// receives, and the server's own calls to debuggers, blocking ones waiting for the
// response with a time-out.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "DebugServer/IChannel.h"
#include "DebugServer/VSKCodec.h"

namespace vadedi {

// Kinds of the header's kind word.
enum MessageKind : uint32_t { kCall = 0, kCallback = 1, kResponse = 2 };
// The extension prefix, between the server and peers above 7.0: this marker and a
// sequence number before the kind word.
constexpr uint32_t kExtensionMarker = 3;
constexpr uint32_t kExtensionBytes = 8;

// Whether messages with `channel` carry the extension prefix.
bool hasExtensionPrefix(const IChannel& channel);

struct CallContext
{
    Block block;
    IChannel* channel;
};

class IRequestServer
{
public:
    virtual ~IRequestServer() = default;
    virtual void receiveCall(CallContext context) = 0;
    virtual void releaseChannel(IChannel* channel) = 0;
};

class IResponseReceiver
{
public:
    virtual ~IResponseReceiver() = default;
    virtual void sendResponse(CallContext context) = 0;
};

class ICallReceiver : public IRequestServer, public IResponseReceiver
{
};

// Receives what a bound channel carries.
class IConnectionCB
{
public:
    virtual ~IConnectionCB() = default;
    virtual void receive(Block message, IChannel* channel) = 0;
    // A bound channel closed.
    virtual void releaseChannel(IChannel* channel) = 0;
};

class ICallSender
{
public:
    virtual ~ICallSender() = default;
    // Ends a waiting call at once, and every later one, with no response.
    virtual void stop() = 0;
    // `message` must have 8 free bytes in front of it for the extension prefix. The
    // response's bytes, prefix included; empty when none came in time.
    virtual std::vector<char> sendBlockingCall(Block& message, IChannel* channel) = 0;
    virtual void sendNonBlockingCall(Block& message, IChannel* channel) = 0;
    virtual void receiveResponse(Block response, IChannel* channel) = 0;
};

class VESKCallSender : public ICallSender
{
public:
    VESKCallSender(int timeoutMs, VESKCodec* codec);

    void stop() override;
    std::vector<char> sendBlockingCall(Block& message, IChannel* channel) override;
    void sendNonBlockingCall(Block& message, IChannel* channel) override;
    // Taken only from the channel the waiting call went out on, and with a prefix only
    // when its sequence number is the one due.
    void receiveResponse(Block response, IChannel* channel) override;

private:
    void encodeExtraHeaders(Block& message, const IChannel& channel) const;

    std::mutex m_sendMutex;  // one outgoing call at a time, held while a call waits
    std::mutex m_waitMutex;
    std::condition_variable m_responded;
    std::vector<char> m_response;
    bool m_answered = false;
    IChannel* m_waitingOn = nullptr;  // none while no call waits
    bool m_stopped = false;
    uint32_t m_sequenceNumber = 0;
    int m_timeoutMs;
    VESKCodec* m_codec;  // not owned
    bool m_debug;
};

// Routes a bound channel's messages on the server side: calls to the request server,
// responses to the sender.
class VESKConnectionCB : public IConnectionCB
{
public:
    VESKConnectionCB(VESKCodec* codec, ICallSender* sender, IRequestServer* server);

    void receive(Block message, IChannel* channel) override;
    void releaseChannel(IChannel* channel) override { m_server->releaseChannel(channel); }

private:
    ICallSender* m_sender;
    IRequestServer* m_server;
    VESKCodec* m_codec;
    bool m_debug;
};

// Hands each call to the request server of its channel and sends the responses.
class VESKCallReceiver : public ICallReceiver
{
public:
    void receiveCall(CallContext context) override;
    void releaseChannel(IChannel* channel) override;
    void sendResponse(CallContext context) override { context.channel->sendWireResponse(context.block); }
};

}  // namespace vadedi
