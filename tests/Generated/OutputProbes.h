#pragma once

// Peers on a component's output ports that write every call they receive into one log,
// as "name=Set", "name=0x5" or "name=1/4", in the order of the calls.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"
#include "Platform/Generated/Protocols/Value_64_63.h"

namespace window_test {

// A signal's two states, as a block's tests drive its inputs and read its outputs.
constexpr fab::Signal::State Set = fab::Signal::Set;
constexpr fab::Signal::State Clear = fab::Signal::Clear;

class OutputProbes
{
public:
    explicit OutputProbes(fab::ComponentBase& component) : component(component) {}

    void signal(const std::string& name, int index = -1)
    {
        Probe<IoT_Halvane_2400_NMS::Signal_63>& probe = add(signals, name, index);
        probe.port.setValue.addBinding(fab::memberBinding(&probe, &Probe<IoT_Halvane_2400_NMS::Signal_63>::onSignal));
        connect(probe.port, name, index);
    }
    void value(const std::string& name)
    {
        Probe<IoT_Halvane_2400_NMS::Value_63>& probe = add(values, name, -1);
        probe.port.setValue.addBinding(fab::memberBinding(&probe, &Probe<IoT_Halvane_2400_NMS::Value_63>::onValue));
        connect(probe.port, name, -1);
    }
    void wideValue(const std::string& name, int index)
    {
        Probe<IoT_Halvane_2400_NMS::Value_64_63>& probe = add(wideValues, name, index);
        probe.port.setValue.addBinding(
            fab::memberBinding(&probe, &Probe<IoT_Halvane_2400_NMS::Value_64_63>::onWideValue));
        connect(probe.port, name, index);
    }
    void rate(const std::string& name)
    {
        Probe<IoT_Halvane_2400_NMS::ClockRateControl_63>& probe = add(rates, name, -1);
        probe.port.set.addBinding(
            fab::memberBinding(&probe, &Probe<IoT_Halvane_2400_NMS::ClockRateControl_63>::onRate));
        connect(probe.port, name, -1);
    }

    // The calls since the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

private:
    template <class Port>
    struct Probe
    {
        std::string name;
        std::vector<std::string>* log;
        Port port;

        void onSignal(fab::Signal::State state) { log->push_back(name + (state == fab::Signal::Set ? "=Set" : "=Clear")); }
        void onValue(unsigned value) { record(value); }
        void onWideValue(unsigned long value) { record(value); }
        void onRate(unsigned multiplier, unsigned divisor)
        {
            log->push_back(name + "=" + std::to_string(multiplier) + "/" + std::to_string(divisor));
        }
        void record(unsigned long value)
        {
            char text[32];
            std::snprintf(text, sizeof text, "=0x%lx", value);
            log->push_back(name + text);
        }
    };

    template <class Port>
    Probe<Port>& add(std::deque<Probe<Port>>& probes, const std::string& name, int index)
    {
        probes.emplace_back();
        probes.back().name = index < 0 ? name : name + "[" + std::to_string(index) + "]";
        probes.back().log = &log;
        return probes.back();
    }
    void connect(fab::Port& probe, const std::string& name, int index)
    {
        fab::Port& output = index < 0 ? component.findPort(name) : component.findPort(name, index);
        EXPECT_TRUE(probe >> output) << name;
    }

    fab::ComponentBase& component;
    std::vector<std::string> log;
    std::deque<Probe<IoT_Halvane_2400_NMS::Signal_63>> signals;
    std::deque<Probe<IoT_Halvane_2400_NMS::Value_63>> values;
    std::deque<Probe<IoT_Halvane_2400_NMS::Value_64_63>> wideValues;
    std::deque<Probe<IoT_Halvane_2400_NMS::ClockRateControl_63>> rates;
};

}  // namespace window_test
