/*
 * Fills the control port's constructor from the behaviour list, registering each entry.
 */
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"

namespace pv {

BusSlaveControl::BusSlaveControl()
{
    HALVANE_BUS_SLAVE_CONTROL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_REGISTRATION)
}

BusSlaveControl::~BusSlaveControl() = default;

}  // namespace pv
