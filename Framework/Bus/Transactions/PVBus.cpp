/*
 * Registers the port's connectors by name at construction, each as a pointer to a member of the
 * port itself.
 */
#include "Framework/Bus/Transactions/PVBus.h"

namespace pv {

Bus::Bus(config_t config)
{
    setProtocolID("VANTOR::pv.PVBus");
    addConnector("read", &read);
    addConnector("write", &write);
    addConnector("debugRead", &debugRead);
    addConnector("debugWrite", &debugWrite);
    addConnector("busMapChanged", &busMapChanged);
    // With any other configuration both connectors still exist as members, but the port registers
    // no name for them.
    if (config == 0) {
        addConnector("discoverDownstreamChildDVMNodes", &discoverDownstreamChildDVMNodes);
        addConnector("discoverUpstreamParentDVMNodes", &discoverUpstreamParentDVMNodes);
    }
    addConnector("aceSnoopRequest", &aceSnoopRequest);
    addConnector("debugACESnoopRequest", &debugACESnoopRequest);
    addConnector("doReadAccess", &doReadAccess);
    addConnector("doWriteAccess", &doWriteAccess);
}

Bus::~Bus() = default;

}  // namespace pv
