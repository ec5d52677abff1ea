#pragma once

// The release of the system, as the global instance tells its clients.

#include <string>

namespace quenta {
namespace r0main {

std::string quentaReleaseVersion();

}  // namespace r0main
}  // namespace quenta
