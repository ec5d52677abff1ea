/*
 * Registers the control behaviours on their ports and links a parent to its children. Each joined
 * child gets two links, one from the parent's control port and one from a port carrying only
 * populateVESKMap, and leave undoes both. Collection runs through the second link alone.
 */
#include "Framework/Components/Core/FABControlProtocol.h"

namespace fab {

FABControlProtocol::FABControlProtocol()
{
    setProtocolIDWithAssert("VANTOR::Builtin.ControlProtocol");
    HALVANE_CONTROL_PROTOCOL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_REGISTRATION)
}

FABControlProtocol::~FABControlProtocol() = default;

ChildrenVESKMapPort::ChildrenVESKMapPort()
{
    setProtocolIDWithAssert("VANTOR::Builtin.ControlProtocol");
    addConnector("populateVESKMap", &populateVESKMap);
}

ChildrenVESKMapPort::~ChildrenVESKMapPort() = default;

void ChildrenVESKMapPort::collect(std::map<std::string, vadedi::CAInterface*>& map, const std::string& prefix)
{
    // With an empty connector the map stays as it was.
    if (!populateVESKMap.empty())
        populateVESKMap(map, prefix);
}

void ChildControls::join(FABControlProtocol& parentControl, Port& childControl)
{
    if (!veskMapPort)
        veskMapPort = std::make_unique<ChildrenVESKMapPort>();
    parentControl.connectTo(childControl, EdgeLabelPtr());
    veskMapPort->connectTo(childControl, EdgeLabelPtr());
}

void ChildControls::leave(FABControlProtocol& parentControl, Port& childControl)
{
    // The port is made by the first join, so without it no child was linked.
    if (!veskMapPort)
        return;
    parentControl.disconnectFrom(childControl);
    veskMapPort->disconnectFrom(childControl);
}

void ChildControls::collect(std::map<std::string, vadedi::CAInterface*>& map, const std::string& prefix)
{
    if (veskMapPort)
        veskMapPort->collect(map, prefix);
}

}  // namespace fab
