/*
 * Gives the port its protocol ID and registers its five connectors, each under its own member's
 * name.
 */
#include "Framework/Bus/Slaves/PVDevice.h"

namespace pv {

Device::Device()
{
    setProtocolID("VANTOR::pv.PVDevice");
    addConnector("read", &read);
    addConnector("write", &write);
    addConnector("debugRead", &debugRead);
    addConnector("debugWrite", &debugWrite);
    addConnector("revokePrefetch", &revokePrefetch);
}

Device::~Device() = default;

}  // namespace pv
