#include "Framework/Components/Core/NullPort.h"

#include "Framework/Base/Process/Singleton.h"
#include "Framework/Components/Core/FABComponent.h"

namespace fab {

bool NullPort::connectTo(Connectable*)
{
    return false;
}

bool NullPort::connectToVia(Connectable*, const EdgeLabelPtr&)
{
    return false;
}

bool NullPort::canConnectTo(const Connectable*) const
{
    return false;
}

NullPort& nullPort()
{
    return Singleton<NullPort>::instance();
}

// Taken from the process's registry when the library is loaded.
Port& ComponentBase::NoPort = nullPort();

}  // namespace fab
