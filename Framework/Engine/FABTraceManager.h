#pragma once

// The system trace manager: the trace interfaces of the simulation's components, by
// index, with their paths. Built over the engine's debug targets by instance name; a
// target counts when it offers "ComponentTraceInterface1" at any revision.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Framework/Debug/CAInterface.h"

class FABTraceManager : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "SystemTraceInterface1"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    explicit FABTraceManager(const std::map<std::string, vadedi::CAInterface*>& targets);
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override;

    uint32_t GetNumOfTraceComponents() const { return static_cast<uint32_t>(components_.size()); }
    // Empty and null out of range.
    const char* GetComponentTracePath(uint32_t index) const;
    vadedi::CAInterface* GetComponentTrace(uint32_t index) const;

private:
    std::vector<std::pair<std::string, vadedi::CAInterface*>> components_;
};
