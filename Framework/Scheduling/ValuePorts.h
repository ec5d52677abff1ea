#pragma once

// A 32-bit or 64-bit value pushed to the peers of a port, and, with ValueStatePort64,
// also read back from them. Unconnected, setValue is swallowed by the port's default;
// getValue has none, so an unconnected read reports the undefined behaviour and gives 0.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/PeerConnectors.h"
#include "Framework/Scheduling/PortBinding.h"

namespace fab {

template <class Value>
class ValuePortOf : public Port
{
public:
    ValuePortOf()
    {
        addConnector("setValue", &setValue);
        setValue.addDefaultBinding(memberBinding(this, &ValuePortOf::default_setValue));
    }

    PeerConnector<void(Value)> setValue;

private:
    void default_setValue(Value) {}
};

class ValuePort : public ValuePortOf<unsigned int>
{
};

class ValuePort64 : public ValuePortOf<unsigned long>
{
};

class ValueStatePort64 : public ValuePort64
{
public:
    ValueStatePort64() { addConnector("getValue", &getValue); }

    PeerConnector<unsigned long()> getValue;
};

}  // namespace fab
