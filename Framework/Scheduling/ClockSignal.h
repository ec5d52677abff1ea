#pragma once

// The clock connection between a clock source and the components it clocks. The source
// binds rateInHz, currentTicks and getClock on its output port and hands its frequency
// source to its consumers by calling setClock there; a consumer binds setClock on its
// input port. All four are peer behaviours, so one output feeds any number of inputs.

#include "Framework/Components/FABPort.h"
#include "Framework/Connectors/PeerConnectors.h"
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
        getClock.addDefaultBinding(fastdelegate::MakeDelegate(this, &ClockSignal::default_getClock).GetMemento());
        setClock.addDefaultBinding(fastdelegate::MakeDelegate(this, &ClockSignal::default_setClock).GetMemento());
    }

    PeerConnector<double()> rateInHz;
    PeerConnector<unsigned long()> currentTicks;
    PeerConnector<FrequencySource*()> getClock;
    PeerConnector<void(FrequencySource*)> setClock;

private:
    FrequencySource* default_getClock() { return nullptr; }
    void default_setClock(FrequencySource*) {}
};

}  // namespace fab
