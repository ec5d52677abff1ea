#pragma once

// The bus port. Transaction-level behaviours (read, write and their debug forms) serve
// device-style callers; doReadAccess and doWriteAccess carry channel requests downward;
// the master-side behaviours carry bus-map changes, snoops and upstream discovery back
// up. A port built with configuration 0 also carries the two DVM discovery behaviours.

#include <cstdint>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

namespace DVM {
class DownstreamVisitor;
class UpstreamVisitor;
}  // namespace DVM

namespace pv {

class Bus : public fab::Port
{
public:
    using config_t = uint32_t;

    explicit Bus(config_t config = 0);
    ~Bus() override;

    // Hands a channel request to the next component downstream and returns its result.
    template <typename A>
    Tx_Result doAccess(DownstreamRequest<A>* request);

    fab::SlaveConnector<Tx_Result(ReadTransaction)> read;
    fab::SlaveConnector<Tx_Result(WriteTransaction)> write;
    fab::SlaveConnector<Tx_Result(ReadTransaction)> debugRead;
    fab::SlaveConnector<Tx_Result(WriteTransaction)> debugWrite;
    // (0, 0xFFFFFFFFFFFFFFFF) stands for the whole address space.
    fab::MasterConnector<void(unsigned long, unsigned long)> busMapChanged;
    fab::SlaveConnector<void(DVM::DownstreamVisitor*)> discoverDownstreamChildDVMNodes;
    fab::MasterConnector<void(DVM::UpstreamVisitor*)> discoverUpstreamParentDVMNodes;
    fab::MasterConnector<void(ACE::SnoopRequest*)> aceSnoopRequest;
    fab::MasterConnector<void(ACE::SnoopRequest*)> debugACESnoopRequest;
    fab::SlaveConnector<Tx_Result(DownstreamRequest<AccessRead>*)> doReadAccess;
    fab::SlaveConnector<Tx_Result(DownstreamRequest<AccessWrite>*)> doWriteAccess;
};

template <>
inline Tx_Result Bus::doAccess<AccessRead>(DownstreamRequest<AccessRead>* request)
{
    return doReadAccess(request);
}

template <>
inline Tx_Result Bus::doAccess<AccessWrite>(DownstreamRequest<AccessWrite>* request)
{
    return doWriteAccess(request);
}

}  // namespace pv

#include "Framework/Bus/BusConnectorInstances.h"
