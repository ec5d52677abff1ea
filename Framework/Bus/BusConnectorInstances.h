#pragma once

// The connectors of the bus signatures, declared beside their types and compiled once
// in this library.

#include <vector>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Transactions/AccessDirection.h"
#include "Framework/Bus/Transactions/AddressRange.h"
#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Coherency/DVM.h"
#include "Framework/Bus/Slaves/PVBusSlaveTypes.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Connectors/ConnectorInstances.h"

namespace pv {
class TransactionGenerator;
class StreamingTransactionGenerator;
class RandomContextTransactionGenerator;
}  // namespace pv

HALVANE_BUS_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
