#include "Framework/Components/Core/ComponentBaseForwarder.h"

namespace fab {

ComponentBaseForwarder::~ComponentBaseForwarder()
{
    delete wrapped;
}

void ComponentBaseForwarder::connect(kind_in_wrapped_component_t kind, Port& wrappedPort, Port& port)
{
    switch (kind) {
    case WrappedToPort:
        wrappedPort.connectTo(port, EdgeLabelPtr());
        break;
    case PortToWrapped:
    case PortToWrappedSlave:
        port.connectTo(wrappedPort, EdgeLabelPtr());
        break;
    }
}

void ComponentBaseForwarder::connectPort(kind_in_wrapped_component_t kind, const std::string& name, Port& port)
{
    connect(kind, wrapped->findPort(name), port);
}

}  // namespace fab
