#include "Framework/Scheduling/TransactionMasterControl.h"

namespace pv {

TransactionMasterControl::TransactionMasterControl()
{
    addConnector("createTransactionGenerator", &createTransactionGenerator);
    addConnector("createStreamingTransactionGenerator", &createStreamingTransactionGenerator);
    addConnector("createRandomContextTransactionGenerator", &createRandomContextTransactionGenerator);
    addConnector("reset", &reset);
}

TransactionMasterControl::~TransactionMasterControl() = default;

}  // namespace pv
