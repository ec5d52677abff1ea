#pragma once

// The request server behind one debug target (or the broker channel): the target's own
// callback object, which fans every callback out to the forwarders of the debuggers that
// registered for it, and the keeper of those forwarders.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DebugServer/HostInterface.h"
#include "DebugServer/VESKCallback.h"
#include "Framework/Debug/CAInterfaceRegistry.h"

namespace vadedi {

class VESKServer : public VESKCallbackObj,
                   public VESKProfilingCallbacks,
                   public VESKErrorCallback,
                   public VESKSimulationCallback,
                   public IRequestServer
{
public:
    explicit VESKServer(ICallSender* sender);
    ~VESKServer() override;
    VESKServer(const VESKServer&) = delete;
    VESKServer& operator=(const VESKServer&) = delete;

    // Serves `target`: registers as its callback object, every callback wanted.
    void setWrapper(VESK* target, VESKWrapperHostInterface* wrapper);
    void setBroker(VESKBroker* broker);
    // Withdraws the registration on the target, if it was accepted.
    void removeVESKCallback();

    // A debugger's callback registration; every registration gets its own forwarder
    // unless the channel takes one only.
    VESKServerCallback* addCallback(IChannel* channel, const char* enable);
    VESKServerErrorCallback* addVESKErrorCallback(IChannel* channel, unsigned long handle);
    VESKServerSimulationCallback* addVESKSimulationCallback(IChannel* channel, unsigned long handle,
                                                            const char* enable);
    void removeVESKErrorCallback(IChannel* channel);
    void removeVESKSimulationCallback(IChannel* channel);
    // Every forwarder of `channel`, of all three kinds; wakes an input wait.
    void removeCallback(IChannel* channel);
    // A debugger announced console input for the target that waits for it.
    void notifyInput();
    VESKCodec* getCodec() { return &m_codec; }

    CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) override;

    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength, char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

    void profileResourceAccess(const char* resourceName, VESKProfileResourceAccessType_t accessType) override;
    void profileRegisterHazard(VESKProfileHazardDescription_t* hazard) override;

    void Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* message) override;
    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;

    void releaseChannel(IChannel* channel) override;
    // Answers one call of a debugger on the call's channel (VESKCallDispatch.cpp).
    void receiveCall(CallContext context) override;

private:
    friend class ServerCall;

    // A fan-out works on a copy of a list taken under the lock and calls the forwarders
    // without it, so that a debugger call meanwhile does not wait for a blocking exchange;
    // a forwarder removed meanwhile lives on until the copy goes.
    template <typename T>
    using Forwarders = std::vector<std::shared_ptr<T>>;
    template <typename T>
    Forwarders<T> snapshot(const Forwarders<T>& list);
    template <typename T, typename Call>
    void each(const Forwarders<T>& list, Call call);
    template <typename Call>
    uint32_t lastResult(uint32_t none, Call call);
    bool hasForwarder(IChannel* channel) const;  // caller holds m_mutex
    void removeLocked(IChannel* channel);
    // The channel no longer holds the selected simulation; the last one to let go gives
    // the server's reference back, which ends a simulation that shuts down on release.
    void releaseSelection(IChannel* channel);
    void inputFromWrapper(uint32_t count, uint32_t* actualCount, char* buffer);

    Forwarders<VESKServerCallback> m_clientCallbacks;
    Forwarders<VESKServerErrorCallback> m_errorCallbacks;
    Forwarders<VESKServerSimulationCallback> m_simulationCallbacks;
    std::mutex m_mutex;
    std::condition_variable m_inputCondition;
    bool m_targetCallbackRegistered = false;
    VESK* m_target = nullptr;
    VESKWrapperHostInterface* m_wrapper = nullptr;
    VESKBroker* m_broker = nullptr;
    VESKSimulation* m_simulation = nullptr;  // selected or instantiated through this server
    std::vector<IChannel*> m_selectors;  // channels that selected the simulation
    bool m_selectionHeld = false;
    uint32_t m_clientVersion = kVersion2;
    // Names of debuggers that announced console input before registering callbacks.
    std::map<IChannel*, std::string> m_pendingDebuggerNames;
    // The error text of a channel whose last call the server itself refused.
    std::map<IChannel*, std::string> m_refusals;
    VESKCodec m_codec;
    std::atomic<bool> m_inputNotified{false};
    ICallSender* m_callSender;
    CAInterfaceRegistry m_interfaces{"vadedi::VESKServer", true};
};

}  // namespace vadedi
