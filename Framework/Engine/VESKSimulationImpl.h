#pragma once

// The engine's side of the simulation the host holds: the host's simulation callbacks
// with their enable flags, the rule by which releasing the simulation ends it, and the
// host's view of the debug targets. It holds no state of its own: every field points
// at a member of the engine.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Debug/VESKSimulation.h"
#include "Framework/Engine/TargetDescription.h"

namespace zav {

class VESKSimulationImpl : public vadedi::VESKSimulation
{
public:
    // A host callback with the notifications it wants.
    struct Callback
    {
        vadedi::VESKSimulationCallback* callback;
        bool message;
        bool shutdown;
        bool killed;
    };

    VESKSimulationImpl(std::vector<Callback>* callbacks, TxMutex* callbackMutex, uint32_t* references,
                       TxMutex* referencesMutex, std::atomic<bool>* shutdownNotified,
                       std::list<TargetDescription>* targetInfos, bool* singleSubsystem,
                       std::unordered_map<uint32_t, std::string>* targetsById,
                       std::map<std::string, vadedi::CAInterface*>* targetsByName);

    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    // Gives one reference back. Ends the simulation when `shutdown` is set, or when no
    // reference remains and the platform has asked for the end.
    void Release(bool shutdown) override;
    void AddCallbackObject(vadedi::VESKSimulationCallback* callback) override { AddCallbackObject(callback, nullptr); }
    // Flag k (message, shutdown, killed) is on when `enableFlags` is null or its byte k is 1.
    void AddCallbackObject(vadedi::VESKSimulationCallback* callback, const char* enableFlags);
    // Removes every entry of `callback`.
    void RemoveCallbackObject(vadedi::VESKSimulationCallback* callback) override;
    // With one exported subsystem the host sees instance names without its name.
    vadedi::VESKReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desired, vadedi::VESKTargetInfo_t* infos,
                                        uint32_t* actual) override;
    vadedi::VESK* GetTarget(uint32_t id) override;

private:
    std::vector<Callback>* m_callbacks;
    TxMutex* m_callbackMutex;
    uint32_t* m_references;
    TxMutex* m_referencesMutex;
    std::atomic<bool>* m_shutdownNotified;
    std::list<TargetDescription>* m_targetInfos;
    bool* m_singleSubsystem;
    std::unordered_map<uint32_t, std::string>* m_targetsById;
    std::map<std::string, vadedi::CAInterface*>* m_targetsByName;
};

}  // namespace zav
