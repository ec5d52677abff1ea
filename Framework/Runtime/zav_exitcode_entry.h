#pragma once

#include <cstdint>
#include <string>

namespace zav {

// One exit code announced by the platform's software.
struct zav_exitcode_entry
{
    int32_t exitCode;
    std::string component;  // trace path of the announcing component
    std::string kind;
    std::string reason;  // empty when the source has no text field "REASON"
};

}  // namespace zav
