#pragma once

// The bus master component: gives a device or processor model a master port onto the
// bus. Its owner connects "pvbus_m" to the bus and asks "control" for transaction
// generators (plain, streaming or random-context), whose accesses all leave through
// "pvbus_m" over the channels cached here. The component resets its bus interface on
// the "reset" signal or a control-port reset, starts bus-topology discovery at
// simulation reset and takes part in it as a master node, and carries its bus-deadlock
// trace source on a minimal debug target.

#include <memory>
#include <string>

#include "Framework/Bus/Routing/BusNode.h"
#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Bus/Masters/StreamingTransactionGenerator.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace pl {
class VESKTraceStub;
}

namespace pv {

class BusMaster : public fab::Component, public BusNode::Handler
{
public:
    // Without a simulation context there is no debug target and no trace registration.
    BusMaster(const std::string& name, fab::SimulationContext* context);
    ~BusMaster() override;

    // Discovery through "pvbus_m", and the exit, error and warning requests of the bus
    // map when the component's control port has someone to pass them to.
    bool handleBusNodeRequest(BusNode::Request request, const char* text) override;
    ChannelBusMaster& getChannelBusMaster() { return channelBusMaster_; }

protected:
    TransactionMasterControl control_;
    fab::Signal reset_;
    Bus pvbus_m_;

private:
    // Starts the process's one bus discovery, under the process-wide discovery mutex.
    void simulationReset(int level);

    ChannelBusMaster channelBusMaster_{pvbus_m_};
    MasterBusNode busNode_;
    std::unique_ptr<pl::VESKTraceStub> debugStub_;
};

// The component PVBusMaster_GetFactory builds: the bus master with its three generator
// factories, each answering the control port's create behaviour of its kind and each
// reacting to both resets.
class BusMasterImpl : public BusMaster
{
public:
    BusMasterImpl(const std::string& name, fab::SimulationContext* context);

private:
    template <typename Factory>
    void bindResets(Factory& factory);

    LegacyTransactionGeneratorFactory plainFactory_{getChannelBusMaster()};
    StreamingTransactionGeneratorFactory streamingFactory_{getChannelBusMaster()};
    RandomContextTransactionGeneratorFactory randomContextFactory_{getChannelBusMaster()};
};

// Publishes no target and takes no parameters.
class BusMasterFactory : public fab::BasicComponentFactory
{
public:
    void reference() { ++references_; }
    void dereference() override;
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;

private:
    int32_t references_ = 1;
};

}  // namespace pv

// A new factory with one reference, the caller's.
pv::BusMasterFactory* PVBusMaster_GetFactory();
