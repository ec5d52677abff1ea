#include <algorithm>
#include <cstring>
#include <string>

#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

VESKBase::CallbackObj::CallbackObj(VESKBase* target) : target(target), registry("VESKBase::CallbackObj", true)
{
    registry.RegisterInterface(vadedi::VESKCallbackObj::IFNAME(), vadedi::VESKCallbackObj::IFREVISION(), this);
}

VESKBase::CallbackObj::~CallbackObj() = default;

vadedi::CAInterface* VESKBase::CallbackObj::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    return registry.ObtainInterface(ifName, minRev, actualRev);
}

VESKReturn_t VESKBase::CallbackObj::addCallback(vadedi::VESKCallbackObj* callback, const char* enable)
{
    if (!callback || !enable)
        return vadedi::VESK_STATUS_IllegalArgument;
    Registration registration{callback, {}};
    std::memcpy(registration.enable.data(), enable, registration.enable.size());
    TxCriticalSection lock(mutex, "callbacks");
    auto found = std::find_if(registrations.begin(), registrations.end(),
                              [callback](const Registration& entry) { return entry.callback == callback; });
    if (found == registrations.end())
        registrations.push_back(registration);
    else
        found->enable = registration.enable;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::CallbackObj::removeCallback(vadedi::VESKCallbackObj* callback)
{
    if (!callback)
        return vadedi::VESK_STATUS_IllegalArgument;
    TxCriticalSection lock(mutex, "callbacks");
    auto found = std::find_if(registrations.begin(), registrations.end(),
                              [callback](const Registration& entry) { return entry.callback == callback; });
    if (found == registrations.end())
        return vadedi::VESK_STATUS_IllegalArgument;
    registrations.erase(found);
    return vadedi::VESK_STATUS_OK;
}

bool VESKBase::CallbackObj::hasCallback(vadedi::VESKCallbackType_t type)
{
    bool found = false;
    deliverToEnabled(type, [&](vadedi::VESKCallbackObj*) {
        found = true;
        return false;
    });
    return found;
}

std::vector<VESKBase::CallbackObj::Registration> VESKBase::CallbackObj::snapshot()
{
    TxCriticalSection lock(mutex, "callbacks");
    return registrations;
}

// Deliveries run on a copy of the registrations taken under the lock and without holding
// it, so that a callback may write memory (which refreshes), register or remove callbacks
// on the same target without locking the mutex twice.
template <class Deliver>
void VESKBase::CallbackObj::deliverTo(const std::vector<Registration>& chosen, vadedi::VESKCallbackType_t type,
                                      Deliver&& deliver)
{
    for (const Registration& registration : chosen)
        if (registration.enable[type] && !deliver(registration.callback))
            return;
}

template <class Deliver>
void VESKBase::CallbackObj::deliverToEnabled(vadedi::VESKCallbackType_t type, Deliver&& deliver)
{
    deliverTo(snapshot(), type, deliver);
}

uint32_t VESKBase::CallbackObj::appliOpen(const char* sFileName, const char* mode)
{
    uint32_t answer = 0xFFFFFFFF;
    if (sFileName && mode)
        deliverToEnabled(vadedi::VESK_CB_AppliOpen, [&](vadedi::VESKCallbackObj* callback) {
            answer = callback->appliOpen(sFileName, mode);
            return false;
        });
    return answer;
}

void VESKBase::CallbackObj::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (actualCount && buffer)
        deliverToEnabled(vadedi::VESK_CB_AppliInput, [&](vadedi::VESKCallbackObj* callback) {
            callback->appliInput(streamId, count, actualCount, buffer);
            return false;
        });
}

void VESKBase::CallbackObj::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    if ((streamId != 1 && streamId != 2) || !actualCount || !buffer)
        return;
    const std::vector<Registration> chosen = snapshot();
    bool taken = false;
    deliverTo(chosen, vadedi::VESK_CB_AppliOutput, [&](vadedi::VESKCallbackObj* callback) {
        callback->appliOutput(streamId, count, actualCount, buffer);
        taken = true;
        return true;
    });
    if (taken)
        return;
    // Nobody takes application output: it goes out as text messages instead.
    const std::string text(buffer, count);
    deliverTo(chosen, vadedi::VESK_CB_String, [&](vadedi::VESKCallbackObj* callback) {
        callback->doString(text.c_str());
        *actualCount = count;
        return true;
    });
}

uint32_t VESKBase::CallbackObj::appliClose(uint32_t streamID)
{
    uint32_t answer = 0;
    deliverToEnabled(vadedi::VESK_CB_AppliClose, [&](vadedi::VESKCallbackObj* callback) {
        answer = callback->appliClose(streamID);
        return false;
    });
    return answer;
}

void VESKBase::CallbackObj::doString(const char* stringArg)
{
    if (stringArg)
        deliverToEnabled(vadedi::VESK_CB_String, [&](vadedi::VESKCallbackObj* callback) {
            callback->doString(stringArg);
            return true;
        });
}

void VESKBase::CallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    // Every target hears each change of mode: a port nobody asked for stays unmade.
    UserVESKImplementationProtocol* port = target->userVESKPort.get();
    if (port && !port->callbackModeChange.empty())
        port->callbackModeChange(newMode, bptNumber);
    deliverToEnabled(vadedi::VESK_CB_ModeChange, [&](vadedi::VESKCallbackObj* callback) {
        callback->modeChange(newMode, bptNumber);
        return true;
    });
}

void VESKBase::CallbackObj::reset(uint32_t resetLevel)
{
    deliverToEnabled(vadedi::VESK_CB_Reset, [&](vadedi::VESKCallbackObj* callback) {
        callback->reset(resetLevel);
        return true;
    });
}

void VESKBase::CallbackObj::cycleTick()
{
    deliverToEnabled(vadedi::VESK_CB_CycleTick, [&](vadedi::VESKCallbackObj* callback) {
        callback->cycleTick();
        return true;
    });
}

void VESKBase::CallbackObj::killInterface()
{
    deliverToEnabled(vadedi::VESK_CB_KillInterface, [&](vadedi::VESKCallbackObj* callback) {
        callback->killInterface();
        return true;
    });
}

uint32_t VESKBase::CallbackObj::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                       char* response)
{
    uint32_t answer = 0;
    if (command)
        deliverToEnabled(vadedi::VESK_CB_Bypass, [&](vadedi::VESKCallbackObj* callback) {
            if (uint32_t result = callback->bypass(commandLength, command, maxResponseLength, response))
                answer = result;
            return true;
        });
    return answer;
}

uint32_t VESKBase::CallbackObj::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                             char* response)
{
    uint32_t answer = 1;
    if (symbol)
        deliverToEnabled(vadedi::VESK_CB_LookupSymbol, [&](vadedi::VESKCallbackObj* callback) {
            answer = callback->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
            return answer != 0;
        });
    return answer;
}

void VESKBase::CallbackObj::refresh(uint32_t refreshReason)
{
    deliverToEnabled(vadedi::VESK_CB_Refresh, [&](vadedi::VESKCallbackObj* callback) {
        callback->refresh(refreshReason);
        return true;
    });
}

}  // namespace fab
