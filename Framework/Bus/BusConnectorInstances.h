#pragma once

// The connectors of the bus signatures, declared beside their types and compiled once
// in this library.

#include <vector>

#include "Framework/Bus/ACE.h"
#include "Framework/Bus/AccessDirection.h"
#include "Framework/Bus/AddressRange.h"
#include "Framework/Bus/Channel.h"
#include "Framework/Bus/DVM.h"
#include "Framework/Bus/PVBusSlaveTypes.h"
#include "Framework/Bus/RemapRequest.h"
#include "Framework/Bus/Transaction.h"
#include "Framework/Bus/TxResult.h"
#include "Framework/Connectors/ConnectorInstances.h"

namespace pv {
class TransactionGenerator;
class StreamingTransactionGenerator;
class RandomContextTransactionGenerator;
}  // namespace pv

HALVANE_BUS_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
