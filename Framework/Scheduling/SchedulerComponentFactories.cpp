#include "Framework/Scheduling/SchedulerComponentFactories.h"

#include "Framework/Scheduling/AsyncSignal.h"
#include "Framework/Scheduling/ClockDivider.h"
#include "Framework/Scheduling/ClockTimer.h"
#include "Framework/Scheduling/MasterClock.h"

#include <cstdint>

namespace fab {

void ClockDividerFactory::ThisTargetInfo::targetData()
{
    peripheral("ClockDivider",
               "A ClockDivider is a library component that takes a ClockSignal on its input port (which could come "
               "from the output of a MasterClock, or from another ClockDivider), and generates a new ClockSignal on "
               "its output port, representing a clock frequency that is related to the input clock by the ratio of "
               "the multiply and divide parameters.",
               nullptr);
    internal_param("mul", 0, UINT64_MAX, 1, false,
                   "Clock Rate Multiplier. This parameter is not exposed via VESK and can only be set in Morvic");
    internal_param("div", 0, UINT64_MAX, 1, false,
                   "Clock Rate Divider. This parameter is not exposed via VESK and can only be set in Morvic");
}

ComponentBase* ClockDividerFactory::instantiate(const std::string& name, SimulationContext* context,
                                                const Params& params)
{
    return new ClockDivider(name, context, params);
}

ComponentFactory* MasterClock_GetFactory()
{
    return new SchedulerComponentFactory0<MasterClock>;
}

ComponentFactory* ClockDivider_GetFactory()
{
    static ClockDividerFactory::ThisTargetInfo info;
    ClockDividerFactory* factory = new ClockDividerFactory;
    factory->publishTarget(*info.getTargetInfo(), "");
    return factory;
}

ComponentFactory* ClockTimer_GetFactory()
{
    return new SchedulerComponentFactory0<ClockTimer>;
}

ComponentFactory* ClockTimer64_GetFactory()
{
    return new SchedulerComponentFactory0<ClockTimer64>;
}

ComponentFactory* AsyncSignal_GetFactory()
{
    return new SchedulerComponentFactory0<AsyncSignal>;
}

}  // namespace fab
