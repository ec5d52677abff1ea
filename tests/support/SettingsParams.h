#pragma once

// A component's parameters from "name=value" settings, as a command line gives them.

#include <string>
#include <vector>

#include "Framework/Components/Core/FABParams.h"

namespace halvane_test {

inline fab::Params paramsOfSettings(const std::vector<std::string>& settings)
{
    fab::Params params;
    for (const std::string& setting : settings)
        params.set(setting);
    return params;
}

}  // namespace halvane_test
