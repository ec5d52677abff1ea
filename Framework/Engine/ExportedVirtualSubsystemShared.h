#pragma once

// What the exported subsystem's sources share: the trace component, the target prefix
// of a published target, and the text of a parameter's default.

#include <string>

#include "Framework/Debug/VESKRecords.h"

namespace zav {

constexpr const char* EvsTraceId = "ExportedVirtualSubsystem";

// The relative instance path followed by ".", or nothing for the factory's own component.
inline std::string targetPrefix(const std::string& path)
{
    return path.empty() ? std::string() : path + ".";
}

// The default as text: a string's default string, a bool's default as 0 or 1, an
// integer's default in decimal, unsigned when its range is unsigned (maximum below
// minimum). false, with nothing written, for any other type.
inline bool defaultText(const vadedi::VESKParameterInfo_t& info, std::string& text)
{
    switch (info.dataType) {
    case vadedi::VESK_PARAM_STRING:
        text = info.defaultString;
        return true;
    case vadedi::VESK_PARAM_BOOL:
        text = std::to_string(info.defaultValue);
        return true;
    case vadedi::VESK_PARAM_INT:
        text = info.maxValue < info.minValue ? std::to_string(static_cast<uint64_t>(info.defaultValue))
                                             : std::to_string(info.defaultValue);
        return true;
    default:
        return false;
    }
}

}  // namespace zav
