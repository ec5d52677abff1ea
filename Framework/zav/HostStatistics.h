#pragma once

// Measurements of the host process for the end-of-run statistics. The host's
// instructions are not counted: the counts are always 0.

#include <cstdint>

namespace zav {

void initHostInstCount();
uint64_t getTotalHostInstCount();
uint64_t getTotalHostInstCountAndEndCounting();
// The process's peak resident set size in bytes; 0 when the system cannot say.
uint64_t getPeakMemoryUsage();

}  // namespace zav
