#pragma once

// What the engine keeps of a registered debug target's description: the texts at their
// own length, where the record the debug interface hands out reserves 1 kB for each of
// seven (some 7 kB per target, for every target of the platform).

#include <cstdint>
#include <string>

#include "Framework/Debug/VESKRecords.h"

namespace zav {

struct TargetDescription
{
    // `callerRecord`: the record of a target registered from outside the engine, which
    // learns its id and system name as the engine gives them.
    explicit TargetDescription(const vadedi::VESKTargetInfo_t& from, vadedi::VESKTargetInfo_t* callerRecord = nullptr);

    vadedi::VESKTargetInfo_t record() const;
    void setId(uint32_t value);
    void setSystemName(const std::string& name);

    uint32_t id;
    std::string targetName;
    std::string instanceName;
    std::string version;
    std::string description;
    std::string componentType;
    uint32_t numberOfParameters;
    bool executesSoftware;
    uint32_t isHardwareModel;
    std::string systemName;
    uint32_t systemID;
    std::string systemDescription;
    bool canRunInBackground;
    vadedi::VESKTargetInfo_t* callerRecord;
};

}  // namespace zav
