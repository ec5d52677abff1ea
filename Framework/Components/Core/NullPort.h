#pragma once

// The port that findPort returns for a missing port, so that a caller can always bind to
// the result. It has no connectors and refuses to connect to anything; connecting a real
// port to it succeeds and pairs nothing. All libraries of a process share one.

#include "Framework/Components/Core/FABPort.h"

namespace fab {

class NullPort : public Port
{
public:
    bool connectTo(Connectable* other) override;
    bool connectToVia(Connectable* other, const EdgeLabelPtr& label) override;
    bool canConnectTo(const Connectable* other) const override;
};

// The process's null port.
NullPort& nullPort();

}  // namespace fab
