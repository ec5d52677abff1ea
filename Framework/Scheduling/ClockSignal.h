#pragma once

// The clock connection between a clock source and the components it clocks. The source
// binds rateInHz, currentTicks and getClock on its output port and hands its frequency
// source to its consumers by calling setClock there; a consumer binds setClock on its
// input port. All four are peer behaviours, so one output feeds any number of inputs.
//
// ClockRateControl sets the ratio of a clock divider: set with 32-bit, set64 with 64-bit
// multiplier and divider.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/PeerConnectors.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

namespace fab {

class ClockSignal : public Port
{
public:
    using FrequencySource = v1_scheduler::FrequencySource;

    ClockSignal()
    {
        addConnector("rateInHz", &rateInHz);
        addConnector("currentTicks", &currentTicks);
        addConnector("getClock", &getClock);
        addConnector("setClock", &setClock);
        getClock.addDefaultBinding(memberBinding(this, &ClockSignal::default_getClock));
        setClock.addDefaultBinding(memberBinding(this, &ClockSignal::default_setClock));
    }

    PeerConnector<double()> rateInHz;
    PeerConnector<unsigned long()> currentTicks;
    PeerConnector<FrequencySource*()> getClock;
    PeerConnector<void(FrequencySource*)> setClock;

private:
    FrequencySource* default_getClock() { return nullptr; }
    void default_setClock(FrequencySource*) {}
};

class ClockRateControl : public Port
{
public:
    ClockRateControl()
    {
        addConnector("set", &set);
        addConnector("set64", &set64);
    }

    PeerConnector<void(unsigned int mul, unsigned int div)> set;
    PeerConnector<void(unsigned long mul, unsigned long div)> set64;
};

}  // namespace fab
