#pragma once

// The device port of a bus slave: the slave forwards the accesses of its device-mode
// ranges to the device through read, write and their debug forms; the device withdraws
// direct access it granted through revokePrefetch.

#include "Framework/Bus/Transactions/AddressRange.h"
#include "Framework/Bus/Slaves/PVBusSlaveTypes.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

namespace pv {

class Device : public fab::Port
{
public:
    Device();
    ~Device() override;

    fab::SlaveConnector<Tx_Result(ReadTransaction)> read;
    fab::SlaveConnector<Tx_Result(WriteTransaction)> write;
    fab::SlaveConnector<Tx_Result(ReadTransaction)> debugRead;
    fab::SlaveConnector<Tx_Result(WriteTransaction)> debugWrite;
    // The handle is the page that served the access being revoked for, or null for all.
    fab::MasterConnector<void(RevokeTransaction*, fab::range_t<unsigned long>)> revokePrefetch;
};

}  // namespace pv

#include "Framework/Bus/BusConnectorInstances.h"
