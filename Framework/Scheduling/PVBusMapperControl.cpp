#include "Framework/Scheduling/PVBusMapperControl.h"

namespace pv {

PVBusMapperControl::PVBusMapperControl()
{
    addConnector("remap", &remap);
    addConnector("allBusMapChanging", &allBusMapChanging);
    addConnector("sendAllBusMapChangingToUpstreamPort", &sendAllBusMapChangingToUpstreamPort);
    addConnector("handleUpstreamDVMMessageFromDownstream", &handleUpstreamDVMMessageFromDownstream);
    addConnector("handleDownstreamDVMMessageFromUpstream", &handleDownstreamDVMMessageFromUpstream);
    addConnector("getDVMNodesCanSendTo", &getDVMNodesCanSendTo);
    addConnector("sendDVMMessage", &sendDVMMessage);
    addConnector("getMyArcIdentifier", &getMyArcIdentifier);
    addConnector("printDVMNodes", &printDVMNodes);
    addConnector("handleSnoopRequest", &handleSnoopRequest);
    addConnector("injectSnoopRequest", &injectSnoopRequest);
    addConnector("injectSnoopRequestOnUpstreamPort", &injectSnoopRequestOnUpstreamPort);
    addConnector("reset", &reset);
}

PVBusMapperControl::~PVBusMapperControl() = default;

}  // namespace pv
