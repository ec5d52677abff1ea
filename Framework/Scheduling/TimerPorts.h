#pragma once

// The control side and the expiry call-back of a timer that counts clock ticks, in
// 32-bit and 64-bit forms. The timer binds the control behaviours at the slave end and
// its user calls them from the master end; on expiry the timer calls signal() on its
// call-back port, and the user's binding answers with the ticks to the next expiry, 0 for
// none.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Connectors/PeerConnectors.h"

namespace fab {

template <class Ticks>
class TimerControlPort : public Port
{
public:
    TimerControlPort()
    {
        addConnector("cancel", &cancel);
        addConnector("set", &set);
        addConnector("isSet", &isSet);
        addConnector("remaining", &remaining);
    }

    SlaveConnector<void()> cancel;
    SlaveConnector<void(Ticks)> set;
    SlaveConnector<bool()> isSet;
    SlaveConnector<Ticks()> remaining;
};

template <class Ticks>
class TimerCallbackPortOf : public Port
{
public:
    TimerCallbackPortOf() { addConnector("signal", &signal); }

    PeerConnector<Ticks()> signal;
};

class TimerControl : public TimerControlPort<unsigned int>
{
};
class TimerControl64 : public TimerControlPort<unsigned long>
{
};
class TimerCallbackPort : public TimerCallbackPortOf<unsigned int>
{
};
class TimerCallback64Port : public TimerCallbackPortOf<unsigned long>
{
};

}  // namespace fab
