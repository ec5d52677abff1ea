#pragma once

// A power channel between a power policy unit (the master end) and the device whose
// power it controls (the slave end). The unit asks with prequest, placing the requested
// power mode in bits 3 to 0 and the operating mode from bit 4 up, and the device
// accepts or denies; the device reports its activity bits through pactive. Unconnected,
// a request is denied and an activity report dropped, both without a report.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Scheduling/PortBinding.h"

namespace fab {

class PChannel : public Port
{
public:
    enum presp_t
    {
        Accept = 0,
        Deny = 1
    };

    PChannel()
    {
        addConnector("prequest", &prequest);
        prequest.addDefaultBinding(memberBinding(this, &PChannel::default_prequest));
        addConnector("pactive", &pactive);
        pactive.addDefaultBinding(memberBinding(this, &PChannel::default_pactive));
    }

    SlaveConnector<presp_t(unsigned int request)> prequest;
    MasterConnector<void(unsigned int activity)> pactive;

private:
    presp_t default_prequest(unsigned int) { return Deny; }
    void default_pactive(unsigned int) {}
};

}  // namespace fab

// The connectors of the power-channel signatures are compiled once, in this library.
HALVANE_PCHANNEL_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
