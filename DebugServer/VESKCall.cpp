#include "DebugServer/VESKCall.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "DebugServer/ipccommon.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"

namespace vadedi {

namespace {

bool callDebug()
{
    return fab::is_env_present("VESK_CALL_DEBUG");
}

void line(const char* text)
{
    fab::writeMessage(STDOUT_FILENO, std::string(text) + "\n");
}

// The first `count` words of a message, zeros past its end.
void firstWords(const Block& message, uint32_t* words, std::size_t count)
{
    std::memset(words, 0, count * sizeof *words);
    std::memcpy(words, message.data, std::min<std::size_t>(message.size, count * sizeof *words));
}

}  // namespace

bool hasExtensionPrefix(const IChannel& channel)
{
    return channel.getVersion() > kVersion7;
}

VESKCallSender::VESKCallSender(int timeoutMs, VESKCodec* codec) : m_timeoutMs(timeoutMs), m_codec(codec), m_debug(callDebug())
{
}

void VESKCallSender::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_stopped = true;
    }
    m_responded.notify_all();
}

void VESKCallSender::encodeExtraHeaders(Block& message, const IChannel& channel) const
{
    if (!hasExtensionPrefix(channel))
        return;
    char* start = const_cast<char*>(message.data) - kExtensionBytes;
    m_codec->encode(m_codec->encode(start, kExtensionMarker), m_sequenceNumber);
    message.data = start;
    message.size += kExtensionBytes;
}

std::vector<char> VESKCallSender::sendBlockingCall(Block& message, IChannel* channel)
{
    std::lock_guard<std::mutex> sending(m_sendMutex);
    std::unique_lock<std::mutex> waiting(m_waitMutex);
    encodeExtraHeaders(message, *channel);
    if (m_debug) {
        uint32_t words[4];
        firstWords(message, words, 4);
        fab::printMessage(STDOUT_FILENO, "sending %d %d %d %d %s\n", words[0], words[1], words[2], words[3],
                          m_codec->getCallName({words, std::min<std::size_t>(4, message.size / 4)}));
    }
    m_answered = false;
    m_waitingOn = channel;
    m_response.clear();
    waiting.unlock();
    channel->sendWireRequest(message);
    waiting.lock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    const bool answered = m_responded.wait_until(waiting, deadline, [&] { return m_answered || m_stopped; }) && m_answered;
    m_waitingOn = nullptr;
    ++m_sequenceNumber;
    if (!answered) {
        if (!m_stopped)
            logError(0, "cond timeout\n");
        return {};
    }
    return std::move(m_response);
}

void VESKCallSender::sendNonBlockingCall(Block& message, IChannel* channel)
{
    std::lock_guard<std::mutex> sending(m_sendMutex);
    encodeExtraHeaders(message, *channel);
    channel->sendWireRequest(message);
}

void VESKCallSender::receiveResponse(Block response, IChannel* channel)
{
    std::lock_guard<std::mutex> waiting(m_waitMutex);
    if (!m_waitingOn || channel != m_waitingOn || m_answered) {
        line("VESKCallSender: Received unexpected response; discarding");
        return;
    }
    uint32_t words[5];
    firstWords(response, words, 5);
    if (hasExtensionPrefix(*channel) && words[0] == kExtensionMarker) {
        if (m_debug)
            fab::printMessage(STDOUT_FILENO, "response x[0]:%d x[1]:%d x[2]:%d x[3]:%d %s x[4]:%d / seq:%d\n", words[0],
                              words[1], words[2], words[3],
                              m_codec->getCallName({words, std::min<std::size_t>(5, response.size / 4)}), words[4],
                              m_sequenceNumber);
        if (words[1] != m_sequenceNumber) {
            logError(1, "VESKServer error:  Discard out-of-sequence response message %d %d\n", words[1], m_sequenceNumber);
            return;
        }
    }
    m_response.assign(response.data, response.data + response.size);
    m_answered = true;
    m_responded.notify_all();
}

VESKConnectionCB::VESKConnectionCB(VESKCodec* codec, ICallSender* sender, IRequestServer* server)
    : m_sender(sender), m_server(server), m_codec(codec), m_debug(callDebug())
{
}

void VESKConnectionCB::receive(Block message, IChannel* channel)
{
    const char* end = message.data + message.size;
    uint32_t kind = 0;
    const char* pos = m_codec->decode(message.data, end, &kind);
    if (pos && hasExtensionPrefix(*channel) && kind == kExtensionMarker) {
        uint32_t sequence;
        pos = m_codec->decode(m_codec->decode(pos, end, &sequence), end, &kind);
    }
    if (!pos)
        kind = ~0u;
    switch (kind) {
    case kCall:
        m_server->receiveCall(CallContext{message, channel});
        break;
    case kCallback:
        line("VESKServer: Dropping malformed CALLBACK packet");
        break;
    case kResponse:
        m_sender->receiveResponse(message, channel);
        break;
    default:
        if (m_debug)
            line("VESKServer warning: Dropping malformed packet");
    }
}

void VESKCallReceiver::receiveCall(CallContext context)
{
    if (IRequestServer* server = context.channel->getRequestServer())
        server->receiveCall(context);
}

void VESKCallReceiver::releaseChannel(IChannel* channel)
{
    if (IRequestServer* server = channel->getRequestServer())
        server->releaseChannel(channel);
}

}  // namespace vadedi
