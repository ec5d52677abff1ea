#pragma once

// The control link between a bus mapper (the master end) and the component that decides
// its mapping (the slave end: a firewall, an exclusive monitor, a device's bus-slave
// port object). The mapper asks through the slave behaviours (remap answers the index of
// the mapper output a transaction goes to) and implements the master behaviours, through
// which the controller reaches back into it. Nothing has a default.

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Coherency/DVM.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

#include <ostream>
#include <string>
#include <vector>

namespace pv {

class RemapRequest;

class PVBusMapperControl : public fab::Port
{
public:
    PVBusMapperControl();
    ~PVBusMapperControl() override;

    using DVMNodes = std::vector<DVMNodeRecord>;

    fab::SlaveConnector<unsigned int(RemapRequest&)> remap;
    fab::MasterConnector<void()> allBusMapChanging;
    fab::MasterConnector<void(unsigned int port)> sendAllBusMapChangingToUpstreamPort;
    fab::SlaveConnector<DVM::error_response_t(unsigned int, void*, DVM::Message*)> handleUpstreamDVMMessageFromDownstream;
    fab::SlaveConnector<DVM::error_response_t(unsigned int, void*, DVM::Message*)> handleDownstreamDVMMessageFromUpstream;
    fab::MasterConnector<bool(DVMNodes&, DVMNodes&)> getDVMNodesCanSendTo;
    fab::MasterConnector<DVM::error_response_t(const DVMNodeRecord&, DVM::Message*)> sendDVMMessage;
    fab::MasterConnector<void*()> getMyArcIdentifier;
    fab::MasterConnector<void(std::ostream&, const std::string&)> printDVMNodes;
    fab::SlaveConnector<void(ACE::SnoopRequest*, bool)> handleSnoopRequest;
    fab::MasterConnector<void(ACE::SnoopRequest*, bool)> injectSnoopRequest;
    fab::MasterConnector<void(unsigned int port, ACE::SnoopRequest*, bool)> injectSnoopRequestOnUpstreamPort;
    fab::MasterConnector<void()> reset;
};

}  // namespace pv

#include "Framework/Bus/BusConnectorInstances.h"
