#include "DebugServer/VESKServer.h"
#include "Framework/Base/Streams/StandardMessages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace vadedi {

namespace {

constexpr uint32_t kNoStream = 0xFFFFFFFF;
// An input wait looks at the flag again this often: a notification that comes between
// its test and its wait is not lost.
constexpr std::chrono::milliseconds kInputStep{100};

template <typename T>
void dropChannel(std::vector<std::shared_ptr<T>>& list, IChannel* channel)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [channel](const std::shared_ptr<T>& forwarder) {
                                  return forwarder->getChannel() == channel;
                              }),
               list.end());
}

}  // namespace

VESKServer::VESKServer(ICallSender* sender) : m_callSender(sender)
{
    m_codec.setClientVersion(kVersion2);
    m_interfaces.RegisterInterface(VESKCallbackObj::IFNAME(), 0, static_cast<VESKCallbackObj*>(this));
    m_interfaces.RegisterInterface(VESKProfilingCallbacks::IFNAME(), 0, static_cast<VESKProfilingCallbacks*>(this));
    m_interfaces.RegisterInterface(VESKErrorCallback::IFNAME(), 0, static_cast<VESKErrorCallback*>(this));
    m_interfaces.RegisterInterface(VESKSimulationCallback::IFNAME(), 0, static_cast<VESKSimulationCallback*>(this));
}

VESKServer::~VESKServer() = default;

void VESKServer::setWrapper(VESK* target, VESKWrapperHostInterface* wrapper)
{
    m_target = target;
    char enable[VESK_CB_COUNT];
    std::fill(std::begin(enable), std::end(enable), 1);
    const bool accepted = target->VESKXfaceAddCallback(this, enable) == VESK_STATUS_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targetCallbackRegistered = accepted;
    m_wrapper = wrapper;
}

void VESKServer::setBroker(VESKBroker* broker)
{
    m_target = nullptr;
    m_broker = broker;
}

void VESKServer::removeVESKCallback()
{
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        registered = m_target && m_targetCallbackRegistered;
        m_targetCallbackRegistered = false;
    }
    if (registered)
        m_target->VESKXfaceRemoveCallback(this);
}

VESKServerCallback* VESKServer::addCallback(IChannel* channel, const char* enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find_if(m_clientCallbacks.begin(), m_clientCallbacks.end(),
                                    [channel](const auto& forwarder) { return forwarder->getChannel() == channel; });
    if (found != m_clientCallbacks.end() && !channel->suportsMultipleCallbacks())
        return found->get();
    m_clientCallbacks.push_back(std::make_shared<VESKServerCallback>(&m_codec, channel, m_callSender, enable));
    return m_clientCallbacks.back().get();
}

VESKServerErrorCallback* VESKServer::addVESKErrorCallback(IChannel* channel, unsigned long handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorCallbacks.push_back(std::make_shared<VESKServerErrorCallback>(&m_codec, channel, m_callSender, handle));
    return m_errorCallbacks.back().get();
}

VESKServerSimulationCallback* VESKServer::addVESKSimulationCallback(IChannel* channel, unsigned long handle,
                                                                    const char* enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_simulationCallbacks.push_back(
        std::make_shared<VESKServerSimulationCallback>(&m_codec, channel, m_callSender, handle, enable));
    return m_simulationCallbacks.back().get();
}

void VESKServer::removeVESKErrorCallback(IChannel* channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropChannel(m_errorCallbacks, channel);
}

void VESKServer::removeVESKSimulationCallback(IChannel* channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropChannel(m_simulationCallbacks, channel);
}

void VESKServer::removeLocked(IChannel* channel)
{
    dropChannel(m_clientCallbacks, channel);
    dropChannel(m_errorCallbacks, channel);
    dropChannel(m_simulationCallbacks, channel);
    m_pendingDebuggerNames.erase(channel);
    m_refusals.erase(channel);
    m_inputCondition.notify_all();
}

void VESKServer::removeCallback(IChannel* channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    removeLocked(channel);
}

void VESKServer::releaseChannel(IChannel* channel)
{
    removeCallback(channel);
    releaseSelection(channel);
}

void VESKServer::releaseSelection(IChannel* channel)
{
    const auto found = std::find(m_selectors.begin(), m_selectors.end(), channel);
    if (found == m_selectors.end())
        return;
    m_selectors.erase(found);
    if (m_selectors.empty() && m_selectionHeld && m_simulation) {
        m_selectionHeld = false;
        m_simulation->Release(false);
    }
}

void VESKServer::notifyInput()
{
    m_inputNotified = true;
    m_inputCondition.notify_all();
}

bool VESKServer::hasForwarder(IChannel* channel) const
{
    return std::any_of(m_clientCallbacks.begin(), m_clientCallbacks.end(),
                       [channel](const auto& forwarder) { return forwarder->getChannel() == channel; });
}

template <typename T>
VESKServer::Forwarders<T> VESKServer::snapshot(const Forwarders<T>& list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return list;
}

template <typename T, typename Call>
void VESKServer::each(const Forwarders<T>& list, Call call)
{
    for (const auto& forwarder : snapshot(list))
        call(*forwarder);
}

template <typename Call>
uint32_t VESKServer::lastResult(uint32_t none, Call call)
{
    uint32_t result = none;
    each(m_clientCallbacks, [&](VESKServerCallback& forwarder) { result = call(forwarder); });
    return result;
}

CAInterface* VESKServer::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    return m_interfaces.ObtainInterface(ifName, minRev, actualRev);
}

uint32_t VESKServer::appliOpen(const char* sFileName, const char* mode)
{
    return lastResult(kNoStream, [&](VESKServerCallback& f) { return f.appliOpen(sFileName, mode); });
}

void VESKServer::inputFromWrapper(uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (m_wrapper)
        m_wrapper->internalAppliInput(0, count, actualCount, buffer);
    else if (actualCount)
        *actualCount = 0;
}

void VESKServer::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (streamId != 0) {
        each(m_clientCallbacks, [&](VESKServerCallback& f) { f.appliInput(streamId, count, actualCount, buffer); });
        return;
    }
    std::shared_ptr<VESKServerCallback> asked;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find_if(m_clientCallbacks.begin(), m_clientCallbacks.end(),
                                        [](const auto& f) { return f->getEnable(VESK_CB_AppliInput) != 0; });
        if (found != m_clientCallbacks.end())
            asked = *found;
    }
    if (!asked)
        return inputFromWrapper(count, actualCount, buffer);
    // The debugger learns that the target wants input, then announces it.
    m_inputNotified = false;
    asked->appliInput(0, count, actualCount, buffer);
    bool stillThere = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_inputNotified && hasForwarder(asked->getChannel()))
            m_inputCondition.wait_for(lock, kInputStep);
        stillThere = hasForwarder(asked->getChannel());
    }
    if (stillThere)
        asked->appliInput(0, count, actualCount, buffer);
    else
        inputFromWrapper(count, actualCount, buffer);
}

void VESKServer::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    const Forwarders<VESKServerCallback> clients = snapshot(m_clientCallbacks);
    bool reached = false;
    for (const auto& f : clients) {
        if (f->getEnable(VESK_CB_AppliOutput)) {
            f->appliOutput(streamId, count, actualCount, buffer);
            reached = true;
        }
    }
    if (reached)
        return;
    const std::string text(buffer, count);
    for (const auto& f : clients) {
        if (f->getEnable(VESK_CB_String)) {
            f->doString(text.c_str());
            reached = true;
        }
    }
    if (!reached)
        fab::writeMessage(STDOUT_FILENO, text);
    if (actualCount)
        *actualCount = count;
}

uint32_t VESKServer::appliClose(uint32_t streamID)
{
    return lastResult(kNoStream, [&](VESKServerCallback& f) { return f.appliClose(streamID); });
}

void VESKServer::doString(const char* stringArg)
{
    each(m_clientCallbacks, [&](VESKServerCallback& f) { f.doString(stringArg); });
}

void VESKServer::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    each(m_clientCallbacks, [&](VESKServerCallback& f) { f.modeChange(newMode, bptNumber); });
}

void VESKServer::reset(uint32_t resetLevel)
{
    each(m_clientCallbacks, [&](VESKServerCallback& f) { f.reset(resetLevel); });
}

void VESKServer::cycleTick()
{
    each(m_clientCallbacks, [](VESKServerCallback& f) { f.cycleTick(); });
}

void VESKServer::refresh(uint32_t refreshReason)
{
    each(m_clientCallbacks, [&](VESKServerCallback& f) { f.refresh(refreshReason); });
}

uint32_t VESKServer::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength, char* response)
{
    return lastResult(0, [&](VESKServerCallback& f) {
        return f.bypass(commandLength, command, maxResponseLength, response);
    });
}

uint32_t VESKServer::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                  char* response)
{
    return lastResult(0, [&](VESKServerCallback& f) {
        return f.lookupSymbol(symbolLength, symbol, maxResponseLength, response);
    });
}

void VESKServer::profileResourceAccess(const char* resourceName, VESKProfileResourceAccessType_t accessType)
{
    each(m_clientCallbacks, [&](VESKServerCallback& f) { f.profileResourceAccess(resourceName, accessType); });
}

void VESKServer::profileRegisterHazard(VESKProfileHazardDescription_t* hazard)
{
    each(m_clientCallbacks, [&](VESKServerCallback& f) { f.profileRegisterHazard(hazard); });
}

void VESKServer::killInterface()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targetCallbackRegistered = false;
    // Every registration hears of it before any channel ends: a second forwarder of a
    // channel would otherwise send on a channel already shut.
    const Forwarders<VESKServerCallback> clients = m_clientCallbacks;
    for (const auto& f : clients)
        f->tellKilled();
    for (const auto& f : clients) {
        f->getChannel()->disable();
        removeLocked(f->getChannel());
    }
}

void VESKServer::Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* message)
{
    each(m_errorCallbacks,
         [&](VESKServerErrorCallback& f) { f.Error(severity, errorCode, parameterId, message); });
}

void VESKServer::simMessage(const char* message)
{
    each(m_simulationCallbacks, [&](VESKServerSimulationCallback& f) { f.simMessage(message); });
}

void VESKServer::simShutdown()
{
    removeVESKCallback();
    each(m_simulationCallbacks, [](VESKServerSimulationCallback& f) { f.simShutdown(); });
}

void VESKServer::simKilled()
{
    each(m_simulationCallbacks, [](VESKServerSimulationCallback& f) { f.simKilled(); });
}

}  // namespace vadedi
