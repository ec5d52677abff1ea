#include "Framework/zav/HostStatistics.h"

#include <sys/resource.h>

namespace zav {

void initHostInstCount() {}

uint64_t getTotalHostInstCount()
{
    return 0;
}

uint64_t getTotalHostInstCountAndEndCounting()
{
    return 0;
}

uint64_t getPeakMemoryUsage()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace zav
