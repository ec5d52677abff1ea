#pragma once

// One target a component factory publishes: the component itself or one of its
// descendants, with its debug target description and its parameter table.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Framework/Debug/VESKRecords.h"

namespace fab {

// Produces further parameter descriptions for a target whose table holds a wildcard
// entry, and names a target from the parameters (the crypto unit's, when disabled).
class DependentParameterGenerator;

struct TargetInfo
{
    // Not owned: static tables, or storage that lives to the end of the process.
    const vadedi::VESKTargetInfo_t* targetInfo = nullptr;
    uint32_t parameterCount = 0;
    const vadedi::VESKParameterInfo_t* parameterInfo = nullptr;
    // Dotted path relative to the factory's own component; empty for the component.
    std::string instanceName;
    DependentParameterGenerator* dependentParameterGenerator = nullptr;
};

// The target of a component itself, described by static tables.
template <std::size_t N>
TargetInfo componentTargetInfo(const vadedi::VESKTargetInfo_t& target,
                               const vadedi::VESKParameterInfo_t (&parameters)[N])
{
    TargetInfo info;
    info.targetInfo = &target;
    info.parameterCount = N;
    info.parameterInfo = parameters;
    return info;
}

}  // namespace fab
