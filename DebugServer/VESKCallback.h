#pragma once

// The forwarders of one debugger's callback registration: each target, simulation or
// factory callback becomes a callback message on the debugger's channel, sent without
// waiting or as a blocking call whose response carries the callback's results.

#include <cstdint>
#include <string>

#include "DebugServer/VESKCall.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Debug/VESKSimulation.h"

namespace vadedi {

// What all forwarders share: the channel, the sender and the codec of the request
// server, and the building of one callback message in a buffer sized to it.
class CallbackForwarder
{
public:
    CallbackForwarder(VESKCodec* codec, IChannel* channel, ICallSender* sender)
        : m_codec(codec), m_channel(channel), m_sender(sender)
    {
    }
    IChannel* getChannel() const { return m_channel; }

protected:
    // Sends callback `id` with the arguments `encode` writes into `bytes` bytes at most.
    template <typename Encode>
    void notify(uint32_t id, std::size_t bytes, Encode encode);
    // The same as a blocking call; `decode` reads the results after the response's
    // header and must not pass its end. False when no whole response came.
    template <typename Encode, typename Decode>
    bool ask(uint32_t id, std::size_t bytes, Encode encode, Decode decode);

    VESKCodec* m_codec;  // not owned

private:
    template <typename Encode>
    std::vector<char> message(uint32_t id, std::size_t bytes, Encode encode, Block& block) const;

    IChannel* m_channel;
    ICallSender* m_sender;
};

class VESKServerCallback : public VESKCallbackObj, public CallbackForwarder
{
public:
    // `enable`: 16 flags, one per callback type. A peer of 7.0 or older is never asked
    // for application input.
    VESKServerCallback(VESKCodec* codec, IChannel* channel, ICallSender* sender, const char* enable);

    void setEnable(VESKCallbackType_t type, char value) { m_enable[type] = value; }
    char getEnable(VESKCallbackType_t type) const { return m_enable[type]; }
    void setDebuggerName(const std::string& name) { m_debuggerName = name; }
    std::string getDebuggerName() const { return m_debuggerName; }

    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    // Always sent; the channel is disabled afterwards.
    void killInterface() override;
    // The message of killInterface alone, for a server that tells all forwarders of a
    // channel before it ends the channel.
    void tellKilled();
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength, char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    // A peer below 7.0 gets a mode change (0, 0) instead.
    void refresh(uint32_t refreshReason) override;
    // What the target's profiling observes; only a peer of 7.0 or later hears of it.
    void profileResourceAccess(const char* resourceName, VESKProfileResourceAccessType_t accessType);
    void profileRegisterHazard(const VESKProfileHazardDescription_t* hazard);

private:
    bool enabled(VESKCallbackType_t type) const { return m_enable[type] != 0; }

    uint32_t m_peerVersion;
    char m_enable[VESK_CB_COUNT];
    std::string m_debuggerName;
};

class VESKServerErrorCallback : public VESKErrorCallback, public CallbackForwarder
{
public:
    VESKServerErrorCallback(VESKCodec* codec, IChannel* channel, ICallSender* sender, unsigned long handle)
        : CallbackForwarder(codec, channel, sender), m_clientHandle(handle)
    {
    }
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* message) override;

private:
    unsigned long m_clientHandle;
};

class VESKServerSimulationCallback : public VESKSimulationCallback, public CallbackForwarder
{
public:
    // `enable`: 3 flags, for simMessage, simShutdown and simKilled.
    VESKServerSimulationCallback(VESKCodec* codec, IChannel* channel, ICallSender* sender, unsigned long handle,
                                 const char* enable);
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;

private:
    unsigned long m_clientHandle;
    char m_enable[3];
};

}  // namespace vadedi
