#include "Framework/Components/Core/FABControlProtocol.h"

namespace fab {

FABControlProtocol::FABControlProtocol()
{
    setProtocolIDWithAssert("VANTOR::Builtin.ControlProtocol");
    HALVANE_CONTROL_PROTOCOL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_REGISTRATION)
}

FABControlProtocol::~FABControlProtocol() = default;

}  // namespace fab
