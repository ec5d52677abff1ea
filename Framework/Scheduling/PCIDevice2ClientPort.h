#pragma once

// The device side of the PCI Express device-to-client protocol. Only the virtio PCI
// transport holds one, and the platform builds none. The client (the slave end) serves
// identify, the page-request interface and the address-translation switch; the device
// (the master end) serves message interrupts, error logging and the transaction
// monitor. Nothing has a default.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

// The PCI Express service types the behaviours name; nothing in the system looks into
// them.
class pcie_client_device_pri_if;

namespace pcie {
class pcie_transaction_monitor_control_if;
class pcie_transaction_monitor_client_if;
}  // namespace pcie

namespace pv {
class RemapRequest;
}

namespace pcie_service {
class ErrorMessage
{
public:
    enum ErrorCode_t : int;
};
}  // namespace pcie_service

namespace fab {

class PCIDevice2Client_port_t : public Port
{
public:
    PCIDevice2Client_port_t()
    {
        addConnector("generate_MSI_X", &generate_MSI_X);
        addConnector("log_error", &log_error);
        addConnector("check_if_msix_is_enabled", &check_if_msix_is_enabled);
        addConnector("identify", &identify);
        addConnector("get_PRI_client_interface", &get_PRI_client_interface);
        addConnector("set_client_ats_enabled", &set_client_ats_enabled);
        addConnector("get_transaction_monitor_control_if", &get_transaction_monitor_control_if);
    }

    MasterConnector<int(unsigned int vector)> generate_MSI_X;
    MasterConnector<void(pcie_service::ErrorMessage::ErrorCode_t)> log_error;
    MasterConnector<bool()> check_if_msix_is_enabled;
    SlaveConnector<void(const pv::RemapRequest&, unsigned int*)> identify;
    SlaveConnector<pcie_client_device_pri_if*()> get_PRI_client_interface;
    SlaveConnector<void(bool, bool)> set_client_ats_enabled;
    MasterConnector<pcie::pcie_transaction_monitor_control_if*(pcie::pcie_transaction_monitor_client_if*)>
        get_transaction_monitor_control_if;
};

}  // namespace fab
