#pragma once

// The factories of the clock and timer components. Each *_GetFactory() call returns a
// new factory, which its one user releases with one dereference(); that destroys it.
// Components are allocated through the component allocator; a constructor that throws
// releases the memory and passes the exception on.

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/BasicTargetInfo.h"

#include <string>

namespace fab {

// Builds T(name, context) and ignores the parameters; publishes no target.
template <class T>
class SchedulerComponentFactory0 : public BasicComponentFactory
{
public:
    void dereference() override { delete this; }
    ComponentBase* instantiate(const std::string& name, SimulationContext* context, const Params&) override
    {
        return new T(name, context);
    }
};

// Builds the clock divider from its "mul" and "div" parameters. ClockDivider_GetFactory()
// publishes the divider's target on it, described once per process.
class ClockDividerFactory : public BasicComponentFactory
{
public:
    class ThisTargetInfo : public BasicTargetInfo
    {
    public:
        void targetData() override;
    };

    void dereference() override { delete this; }
    ComponentBase* instantiate(const std::string& name, SimulationContext* context, const Params& params) override;
};

ComponentFactory* MasterClock_GetFactory();
ComponentFactory* ClockDivider_GetFactory();
ComponentFactory* ClockTimer_GetFactory();
ComponentFactory* ClockTimer64_GetFactory();
ComponentFactory* AsyncSignal_GetFactory();

}  // namespace fab
