#pragma once

// Hands transaction generators to a component that issues bus accesses (the master end)
// from the bus master component (the slave end), which implements all four behaviours.
// The caller owns a generator it is handed. Nothing has a default: a call that reaches
// no bus master reports the undefined behaviour and answers null.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

namespace pv {

class TransactionGenerator;
class StreamingTransactionGenerator;
class RandomContextTransactionGenerator;

class TransactionMasterControl : public fab::Port
{
public:
    TransactionMasterControl();
    ~TransactionMasterControl() override;

    fab::SlaveConnector<TransactionGenerator*()> createTransactionGenerator;
    fab::SlaveConnector<StreamingTransactionGenerator*()> createStreamingTransactionGenerator;
    fab::SlaveConnector<RandomContextTransactionGenerator*()> createRandomContextTransactionGenerator;
    fab::SlaveConnector<void()> reset;
};

}  // namespace pv

#include "Framework/Bus/BusConnectorInstances.h"
