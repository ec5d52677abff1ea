#pragma once

// The published parameters of a power policy unit, in published order, and how a unit
// reads them: a key missing from its parameter set takes its published default, and an
// integer outside its published range is used as given, with a warning.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Framework/Debug/VESKRecords.h"

namespace fab {
class Component;
class Params;
}  // namespace fab

namespace PPUv1NS {

constexpr std::size_t ParameterCount = 23;
extern const vadedi::VESKParameterInfo_t Parameters[ParameterCount];

// The parameter of that name read for `unit` (which reports what is out of range).
uint32_t unsignedParameter(fab::Component& unit, const fab::Params& params, const char* name);
bool boolParameter(const fab::Params& params, const char* name);
std::string textParameter(const fab::Params& params, const char* name);

}  // namespace PPUv1NS
