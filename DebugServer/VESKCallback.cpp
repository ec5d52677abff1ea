#include "DebugServer/VESKCallback.h"

#include <algorithm>
#include <cstring>

namespace vadedi {

namespace {

constexpr uint32_t kHeaderBytes = 8;  // kind word and identifier
constexpr uint32_t kNoCount = 0xFFFFFFFF;
constexpr uint32_t kProfileResourceAccess = 150;
constexpr uint32_t kProfileRegisterHazard = 151;
constexpr uint32_t kErrorCallback = 166;
constexpr uint32_t kSimMessage = 167;
constexpr uint32_t kSimShutdown = 168;
constexpr uint32_t kSimKilled = 169;

// Bytes of a counted text, and of a text of any kind, with its count and terminator.
std::size_t textBytes(const char* text)
{
    return 4 + (text ? std::strlen(text) : 0) + 1;
}

std::string orEmpty(const char* text)
{
    return text ? text : "";
}

}  // namespace

template <typename Encode>
std::vector<char> CallbackForwarder::message(uint32_t id, std::size_t bytes, Encode encode, Block& block) const
{
    std::vector<char> buffer(kExtensionBytes + kHeaderBytes + bytes);
    char* start = buffer.data() + kExtensionBytes;
    char* end = encode(m_codec->encode(m_codec->encode(start, static_cast<int>(kCallback)), id));
    block = Block{static_cast<uint32_t>(end - start), start};
    return buffer;
}

template <typename Encode>
void CallbackForwarder::notify(uint32_t id, std::size_t bytes, Encode encode)
{
    Block block{};
    const std::vector<char> buffer = message(id, bytes, encode, block);
    m_sender->sendNonBlockingCall(block, m_channel);
}

template <typename Encode, typename Decode>
bool CallbackForwarder::ask(uint32_t id, std::size_t bytes, Encode encode, Decode decode)
{
    Block block{};
    const std::vector<char> buffer = message(id, bytes, encode, block);
    const std::vector<char> response = m_sender->sendBlockingCall(block, m_channel);
    const char* pos = response.data();
    const char* end = pos + response.size();
    uint32_t first = 0;
    if (m_codec->decode(pos, end, &first) && first == kExtensionMarker)
        pos += kExtensionBytes;
    pos = response.empty() || end - pos < static_cast<std::ptrdiff_t>(kHeaderBytes) ? nullptr : pos + kHeaderBytes;
    return pos && decode(pos, end);
}

VESKServerCallback::VESKServerCallback(VESKCodec* codec, IChannel* channel, ICallSender* sender, const char* enable)
    : CallbackForwarder(codec, channel, sender), m_peerVersion(channel->getVersion())
{
    std::memcpy(m_enable, enable, sizeof m_enable);
    if (m_peerVersion <= kVersion7)
        m_enable[VESK_CB_AppliInput] = 0;
}

uint32_t VESKServerCallback::appliOpen(const char* sFileName, const char* mode)
{
    uint32_t stream = 0;
    if (!enabled(VESK_CB_AppliOpen))
        return 0;
    const bool answered = ask(
        VESK_CB_AppliOpen, textBytes(sFileName) + textBytes(mode),
        [&](char* pos) { return m_codec->encode_string(m_codec->encode_string(pos, orEmpty(sFileName)), orEmpty(mode)); },
        [&](const char* pos, const char* end) { return m_codec->decode(pos, end, &stream) != nullptr; });
    return answered ? stream : 0;
}

void VESKServerCallback::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (!enabled(VESK_CB_AppliInput))
        return;
    ask(
        VESK_CB_AppliInput, 8, [&](char* pos) { return m_codec->encode(m_codec->encode(pos, streamId), count); },
        [&](const char* pos, const char* end) {
            uint32_t got = 0;
            pos = m_codec->decode(pos, end, &got);
            if (!pos)
                return false;
            const uint32_t stored = got == 0 || got == kNoCount ? 0 : std::min(got, count);
            if (!m_codec->decode_block(pos, end, buffer, stored))
                return false;
            if (actualCount)
                *actualCount = got;
            return true;
        });
}

void VESKServerCallback::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    if (!enabled(VESK_CB_AppliOutput))
        return;
    uint32_t written = 0;
    const bool answered = ask(
        VESK_CB_AppliOutput, 8 + count,
        [&](char* pos) { return m_codec->encode_block(m_codec->encode(m_codec->encode(pos, streamId), count), buffer, count); },
        [&](const char* pos, const char* end) { return m_codec->decode(pos, end, &written) != nullptr; });
    if (actualCount)
        *actualCount = answered ? written : 0;
}

uint32_t VESKServerCallback::appliClose(uint32_t streamID)
{
    uint32_t result = 0;
    if (!enabled(VESK_CB_AppliClose))
        return 0;
    const bool answered = ask(
        VESK_CB_AppliClose, 4, [&](char* pos) { return m_codec->encode(pos, streamID); },
        [&](const char* pos, const char* end) { return m_codec->decode(pos, end, &result) != nullptr; });
    return answered ? result : 0;
}

void VESKServerCallback::doString(const char* stringArg)
{
    if (enabled(VESK_CB_String))
        notify(VESK_CB_String, textBytes(stringArg), [&](char* pos) { return m_codec->encode(pos, stringArg); });
}

void VESKServerCallback::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    if (enabled(VESK_CB_ModeChange))
        notify(VESK_CB_ModeChange, 8, [&](char* pos) { return m_codec->encode(m_codec->encode(pos, newMode), bptNumber); });
}

void VESKServerCallback::reset(uint32_t resetLevel)
{
    if (enabled(VESK_CB_Reset))
        notify(VESK_CB_Reset, 4, [&](char* pos) { return m_codec->encode(pos, resetLevel); });
}

void VESKServerCallback::cycleTick()
{
    if (enabled(VESK_CB_CycleTick))
        notify(VESK_CB_CycleTick, 0, [](char* pos) { return pos; });
}

void VESKServerCallback::killInterface()
{
    tellKilled();
    getChannel()->disable();
}

void VESKServerCallback::tellKilled()
{
    notify(VESK_CB_KillInterface, 0, [](char* pos) { return pos; });
}

uint32_t VESKServerCallback::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                    char* response)
{
    if (m_peerVersion <= kVersion2 || !enabled(VESK_CB_Bypass))
        return 0;
    ask(
        VESK_CB_Bypass, 8 + commandLength,
        [&](char* pos) {
            pos = m_codec->encode_block(m_codec->encode(pos, commandLength), command, commandLength);
            return m_codec->encode(pos, maxResponseLength);
        },
        [&](const char* pos, const char* end) {
            return m_codec->decode(pos, end, response, static_cast<int>(maxResponseLength)) != nullptr;
        });
    return 0;
}

uint32_t VESKServerCallback::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                          char* response)
{
    uint32_t result = 0;
    if (m_peerVersion <= kVersion2 || !enabled(VESK_CB_LookupSymbol))
        return 0;
    const bool answered = ask(
        VESK_CB_LookupSymbol, 8 + symbolLength + 1,
        [&](char* pos) {
            pos = m_codec->encode_string(m_codec->encode(pos, symbolLength), symbol, symbolLength);
            return m_codec->encode(pos, maxResponseLength);
        },
        [&](const char* pos, const char* end) {
            return m_codec->decode(m_codec->decode_string(pos, end, response, maxResponseLength), end, &result) != nullptr;
        });
    return answered ? result : 0;
}

void VESKServerCallback::refresh(uint32_t refreshReason)
{
    if (m_peerVersion < kVersion7)
        modeChange(0, 0);
    else if (enabled(VESK_CB_Refresh))
        notify(VESK_CB_Refresh, 4, [&](char* pos) { return m_codec->encode(pos, refreshReason); });
}

void VESKServerCallback::profileResourceAccess(const char* resourceName, VESKProfileResourceAccessType_t accessType)
{
    if (m_peerVersion >= kVersion7)
        notify(kProfileResourceAccess, textBytes(resourceName) + 4, [&](char* pos) {
            return m_codec->encode(m_codec->encode_string(pos, orEmpty(resourceName)), accessType);
        });
}

void VESKServerCallback::profileRegisterHazard(const VESKProfileHazardDescription_t* hazard)
{
    if (m_peerVersion >= kVersion7 && hazard)
        notify(kProfileRegisterHazard, sizeof hazard->bytes,
               [&](char* pos) { return m_codec->encode_block(pos, hazard->bytes, sizeof hazard->bytes); });
}

void VESKServerErrorCallback::Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* message)
{
    notify(kErrorCallback, 8 + 12 + textBytes(message), [&](char* pos) {
        pos = m_codec->encode(pos, m_clientHandle);
        pos = m_codec->encode(pos, static_cast<VESKFactorySeverityCode_t>(severity));
        pos = m_codec->encode(pos, static_cast<VESKFactoryErrorCode_t>(errorCode));
        pos = m_codec->encode(pos, parameterId);
        return m_codec->encode_string(pos, orEmpty(message));
    });
}

VESKServerSimulationCallback::VESKServerSimulationCallback(VESKCodec* codec, IChannel* channel, ICallSender* sender,
                                                           unsigned long handle, const char* enable)
    : CallbackForwarder(codec, channel, sender), m_clientHandle(handle)
{
    std::memcpy(m_enable, enable, sizeof m_enable);
}

void VESKServerSimulationCallback::simMessage(const char* message)
{
    if (m_enable[0])
        notify(kSimMessage, 8 + textBytes(message), [&](char* pos) {
            return m_codec->encode_string(m_codec->encode(pos, m_clientHandle), orEmpty(message));
        });
}

void VESKServerSimulationCallback::simShutdown()
{
    if (m_enable[1])
        notify(kSimShutdown, 8, [&](char* pos) { return m_codec->encode(pos, m_clientHandle); });
}

void VESKServerSimulationCallback::simKilled()
{
    if (m_enable[2])
        notify(kSimKilled, 8, [&](char* pos) { return m_codec->encode(pos, m_clientHandle); });
}

}  // namespace vadedi
