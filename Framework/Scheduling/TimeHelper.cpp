// On its own, so the trace plug-in can carry this helper without the rest of the
// scheduling code.

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/Time.h"

namespace fab {

std::string TimeHelper::getSimulatedTimeResolutionStr(v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    if (!scheduler)
        return "tic";
    struct Unit
    {
        double seconds;
        const char* symbol;
    };
    static const Unit units[] = {{1e-15, "fs"}, {1e-12, "ps"}, {1e-9, "ns"}, {1e-6, "us"}, {0.001, "ms"}, {1.0, "s"}};
    const double resolution = scheduler->getSimulatedTimeResolution();
    for (const Unit& unit : units)
        if (resolution == unit.seconds)
            return unit.symbol;
    return "tic";
}

}  // namespace fab
