#pragma once

// A clock component built through its factory on a scheduler, with a control port
// standing in for its parent: lifecycle calls go down through "$control", and the
// component's messages come up into `messages`.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"

#include "support/TestClock.h"
#include "support/TestScheduler.h"

namespace halvane_test {

constexpr uint64_t Microsecond = 1000000;  // in the schedulers' ticks, picoseconds

template <class Component>
class BuiltComponent
{
public:
    // On any scheduler that offers a context(): the test scheduler or a SchedulerRig.
    template <class Scheduler>
    BuiltComponent(fab::ComponentFactory* (*getFactory)(), Scheduler& scheduler, const std::string& name,
                   const fab::Params& params = fab::Params())
    {
        fab::ComponentFactory* factory = getFactory();
        component.reset(static_cast<Component*>(factory->instantiate(name, scheduler.context(), params)));
        factory->dereference();
        parent.message.addBinding(fab::memberBinding(this, &BuiltComponent::receive));
        parent >> component->findPort("$control");
    }

    Component* operator->() const { return component.get(); }
    Component& operator*() const { return *component; }

    // configure, init, interconnect and reset, as the simulation starts a component.
    void start()
    {
        parent.configure(fab::Params());
        parent.init();
        parent.interconnect();
        parent.reset(0);
    }
    void reset() { parent.reset(0); }
    void terminate() { parent.terminate(); }

    std::vector<std::pair<std::string, int>> messages;

private:
    void receive(const std::string& text, int severity) { messages.emplace_back(text, severity); }

    std::unique_ptr<Component> component;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 parent;
};

// A test clock offered on a clock input: announced with setClock, and answered to
// getClock for consumers that ask.
class ClockFeed
{
public:
    explicit ClockFeed(double hz) : clock(hz)
    {
        port.getClock.addBinding(fab::memberBinding(this, &ClockFeed::getClock));
    }
    void feed(fab::Port& input)
    {
        port >> input;
        port.setClock(&clock);
    }

    TestClock clock;

private:
    fab::v1_scheduler::FrequencySource* getClock() { return &clock; }

    IoT_Halvane_2400_NMS::ClockSignal_63 port;
};

// Reads a clock output and counts the changes its observers are told of.
class ClockTap : public fab::v1_scheduler::FrequencyObserver
{
public:
    explicit ClockTap(fab::Port& output)
    {
        port >> output;
        source = port.getClock();
        if (source)
            source->registerFrequencyObserver(this);
    }
    ~ClockTap() override
    {
        if (source)
            source->unregisterFrequencyObserver(this);
    }

    double hz() { return port.rateInHz(); }
    std::vector<double> changes;

    const char* getName() const override { return "ClockTap"; }
    void notifyFrequencyChanged(fab::v1_scheduler::FrequencySource* changed) override
    {
        changes.push_back(changed->getFrequency());
    }
    void notifyFrequencySourceDestroyed(fab::v1_scheduler::FrequencySource*) override { source = nullptr; }

private:
    IoT_Halvane_2400_NMS::ClockSignal_63 port;
    fab::v1_scheduler::FrequencySource* source = nullptr;
};

}  // namespace halvane_test
