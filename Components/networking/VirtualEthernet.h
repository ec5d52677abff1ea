#pragma once

// The link between a network device (the master side: it transmits with sendToSlave and
// serves sendToMaster) and the host bridge (the slave side: it serves sendToSlave and
// delivers with sendToMaster). Both calls run on the simulation thread; a receiver that
// keeps a frame copies its bytes before returning.

#include "Components/networking/EthernetFrame.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/ConnectorInstances.h"

// The link's connectors are compiled once, in this library.
HALVANE_CONNECTOR_CLASSES_SM(HALVANE_DECLARE_CONNECTOR_CLASS, (void(EthernetFrame*)))

class VirtualEthernet : public fab::Port
{
public:
    VirtualEthernet();
    ~VirtualEthernet() override;

    fab::SlaveConnector<void(EthernetFrame*)> sendToSlave;
    fab::MasterConnector<void(EthernetFrame*)> sendToMaster;
};
