#pragma once

// Serves the transaction-level read, write, debugRead and debugWrite of a bus port by
// issuing each as a channel request into the same port's doReadAccess and
// doWriteAccess, through a master made on first use, so that old-style callers reach
// what channel accesses reach.

#include <memory>
#include <string>

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"

namespace fab {
class Component;
}

namespace pv {

class pvbusmaster_t;

class PVBus0to2
{
public:
    PVBus0to2();
    ~PVBus0to2();
    PVBus0to2(const PVBus0to2&) = delete;
    PVBus0to2& operator=(const PVBus0to2&) = delete;

    // Binds the port's four transaction-level behaviours to this adaptor; the master is
    // named after `name` and made a child of `component`.
    void init(Bus& port, const std::string& name, fab::Component* component);

    // Made on first use with 1000 channels, its accesses entering the port's own
    // channel behaviours.
    pvbusmaster_t* getMaster();

    // Every beat of the transaction counts as done afterwards, whatever the result.
    Tx_Result read(ReadTransaction tx);
    Tx_Result debugRead(ReadTransaction tx);
    Tx_Result write(WriteTransaction tx);
    Tx_Result debugWrite(WriteTransaction tx);

private:
    template <bool IsRead, class View>
    Tx_Result issue(View tx, bool debug);

    Bus* port_ = nullptr;
    std::string name_;
    fab::Component* component_ = nullptr;
    std::unique_ptr<pvbusmaster_t> master_;
};

}  // namespace pv
