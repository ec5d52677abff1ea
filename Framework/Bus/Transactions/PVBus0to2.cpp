/*
 * Turns a transaction-level call on a bus port into one channel access that re-enters the same
 * port. The four bound entry points differ only in direction and debug flag and share issue, which
 * repacks the caller's payload for the master. init has to run before the first transaction,
 * because getMaster dereferences the port stored there.
 */
#include "Framework/Bus/Transactions/PVBus0to2.h"

#include "Framework/Bus/Masters/PVBusMasterHelper.h"
#include "Framework/Scheduling/PortBinding.h"

namespace pv {

PVBus0to2::PVBus0to2() = default;

PVBus0to2::~PVBus0to2() = default;

void PVBus0to2::init(Bus& port, const std::string& name, fab::Component* component)
{
    port_ = &port;
    name_ = name;
    component_ = component;
    port.read.addBinding(fab::memberBinding(this, &PVBus0to2::read));
    port.write.addBinding(fab::memberBinding(this, &PVBus0to2::write));
    port.debugRead.addBinding(fab::memberBinding(this, &PVBus0to2::debugRead));
    port.debugWrite.addBinding(fab::memberBinding(this, &PVBus0to2::debugWrite));
}

pvbusmaster_t* PVBus0to2::getMaster()
{
    if (master_)
        return master_.get();
    master_.reset(new pvbusmaster_t);
    master_->init(0, name_, component_, nullptr);
    master_->doReadAccess.connectTo(&port_->doReadAccess);
    master_->doWriteAccess.connectTo(&port_->doWriteAccess);
    master_->setNumberOfChannels(1000);
    return master_.get();
}

template <bool IsRead, class View>
Tx_Result PVBus0to2::issue(View tx, bool debug)
{
    // Works on a copy, so the flags set below never reach the caller's attributes; null attributes
    // become default ones.
    TransactionAttributes attributes = tx.attributes ? *tx.attributes : TransactionAttributes();
    attributes.setFlag(ATTR_DEBUG, debug);
    attributes.setFlag(ATTR_NO_DATA_COPY, false);
    ACE::Payload ace;
    ace.operation = ACE::Default;
    Payload& payload = *tx.payload;
    // The buffer borrows the payload's data and result pointers, so no bytes are copied here.
    RandomContextTransactionGenerator::buffer_t buffer;
    buffer.widthCode = payload.widthCode;
    buffer.data = payload.data;
    buffer.beatCount = payload.beatCount;
    buffer.results = payload.beatResults;
    buffer.metadataOp = payload.metaDataOp;
    const Tx_Result result = IsRead ? getMaster()->read(&attributes, &ace, tx.address, &buffer)
                                    : getMaster()->write(&attributes, &ace, tx.address, &buffer);
    // Finishes the payload in one step: with 4 beats and beat 0 current, currentBeat becomes 4 and
    // data still points at the first beat.
    payload.rollForward(payload.beatCount);
    return result;
}

Tx_Result PVBus0to2::read(ReadTransaction tx)
{
    return issue<true>(tx, false);
}

Tx_Result PVBus0to2::debugRead(ReadTransaction tx)
{
    return issue<true>(tx, true);
}

Tx_Result PVBus0to2::write(WriteTransaction tx)
{
    return issue<false>(tx, false);
}

Tx_Result PVBus0to2::debugWrite(WriteTransaction tx)
{
    return issue<false>(tx, true);
}

}  // namespace pv
