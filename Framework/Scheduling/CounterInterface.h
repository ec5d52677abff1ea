#pragma once

// The link from a system counter (the master end) to the components that read it (the
// slave ends). The counter binds getCounterValue and the two request behaviours: a
// reader asks to be called back through signalUpdate or eventUpdate once the counter
// reaches a count (at once when it already has). The counter calls setEnabled(true) on
// its readers when it is enabled, and the update behaviours when a requested count is
// reached. Nothing has a default: a call that reaches no implementation reports the
// undefined behaviour and answers 0.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

namespace fab {

class CounterInterface : public Port
{
public:
    CounterInterface()
    {
        addConnector("getCounterValue", &getCounterValue);
        addConnector("requestSignalUpdate", &requestSignalUpdate);
        addConnector("signalUpdate", &signalUpdate);
        addConnector("setEnabled", &setEnabled);
        addConnector("requestEventUpdate", &requestEventUpdate);
        addConnector("eventUpdate", &eventUpdate);
    }

    // Built master connectors first.
    MasterConnector<unsigned long()> getCounterValue;
    MasterConnector<void(unsigned long count)> requestSignalUpdate;
    MasterConnector<void(unsigned long count)> requestEventUpdate;
    SlaveConnector<void()> signalUpdate;
    SlaveConnector<void(bool)> setEnabled;
    SlaveConnector<void()> eventUpdate;
};

}  // namespace fab
