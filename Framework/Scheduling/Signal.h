#pragma once

// A one-bit level between components: interrupts, resets, wake and halt lines, enables.
// setValue is a peer behaviour: a call reaches every implementation in the group, the
// caller's own included. Unconnected, the port's own default swallows the call.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/PeerConnectors.h"
#include "Framework/Scheduling/PortBinding.h"

namespace fab {

class Signal : public Port
{
public:
    enum State
    {
        Set = 0,
        Clear = 1
    };

    Signal()
    {
        setProtocolIDWithAssert("VANTOR::fab.Signal");
        addConnector("setValue", &setValue);
        setValue.addDefaultBinding(memberBinding(this, &Signal::default_setValue));
    }

    // Drive the level only when something (the default included) answers setValue.
    void set_if_implemented()
    {
        if (!setValue.empty())
            setValue(Set);
    }
    void clear_if_implemented()
    {
        if (!setValue.empty())
            setValue(Clear);
    }

    PeerConnector<void(State)> setValue;

private:
    void default_setValue(State) {}
};

}  // namespace fab

// The connectors of the signal signatures are compiled once, in this library.
HALVANE_SIGNAL_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
