/*
 * Drives reads and writes from a generator through a channel and the hop to the slave, and lets a
 * test judge them by the returned result, the owner's list of clears and two event recorders. The
 * hop reaches the engine through a reference to the fixture's pointer, so configure() can swap
 * engines without rewiring the bus. Routes hold observers of the engine that was current when they
 * were made, which is why configure() drops the routes before anything else.
 */
#pragma once

// A route for exclusive-monitor tests: bus masters issue accesses through a hop that
// asks the monitor engine at route time, as a mapper does, into a real bus slave that
// serves memory. The engine's clears are recorded, and its trace sources sit on a
// component trace of their own.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Framework/Bus/Coherency/GlobalExclusiveMonitorImpl.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Scheduling/PortBinding.h"
#include "SlaveTestSupport.h"
#include "tests/Bus/BeatRecord.h"

namespace monitor_test {

using Engine = pv::ExclusiveMonitor::Impl;

// A remap request of a channel at the hop, with nothing captured.
class HopRequest : public pv::RemapRequest
{
public:
    // `attributes` points at the channel's own attributes, so a change made through it stays with
    // the channel, while `incomingAttributes` is set from them before the engine runs.
    template <typename A>
    explicit HopRequest(pv::DownstreamRequest<A>* request)
    {
        attributes = &request->channel->attributes;
        incomingAttributes = request->channel->attributes;
        address = request->address;
        isRead = pv::isReadDirection<A>();
        // A request without beats moves no data and only sets up a route: 0 beats gives true, 1
        // beat gives false.
        prefetchOnly = request->payload->beatCount == 0;
    }
    // Makes a request without a channel. Only the pointer is kept, so the attributes must outlive
    // this object; the address and the prefetch flag stay as the base class leaves them.
    HopRequest(pv::TransactionAttributes* attributes_, bool read)
    {
        attributes = attributes_;
        isRead = read;
    }
    // Null means there is no transaction to hand out, so the result callback below has nothing to
    // deliver.
    pv::Transaction* getSoleTransactionNoForward() override { return nullptr; }
    void returnSoleTransactionResult(const pv::Tx_Result&) override {}
};

// Hands every new route to the engine and puts the observers it names into the channel.
struct MonitorHop
{
    // Keeps a reference to the pointer, not its value: the hop is built while the pointer is still
    // null, and configure() later aims it at each new engine.
    explicit MonitorHop(Engine*& engine) : engine(engine)
    {
        in.doReadAccess.addBinding(fab::memberBinding(this, &MonitorHop::access<pv::AccessRead>));
        in.doWriteAccess.addBinding(fab::memberBinding(this, &MonitorHop::access<pv::AccessWrite>));
    }
    // The engine must see the request before it goes on, and its observers must be in the channel
    // by then; `remap` is a local, so they are moved out of it before it ends.
    template <typename A>
    pv::Tx_Result access(pv::DownstreamRequest<A>* request)
    {
        HopRequest remap(request);
        engine->remap(remap);
        remap.moveAnyEndPointObserverTo(request, 0);
        // Counts requests that reach the hop. A route that ends at memory can bypass it, so this
        // may be lower than the number of accesses.
        ++routes;
        return out.doAccess(request);
    }

    Engine*& engine;
    pv::Bus in;
    pv::Bus out;
    unsigned routes = 0;
};

// One clear as the owner is told of it.
struct Cleared
{
    uint32_t master;
    uint64_t address;
    bool nonSecure;
    bool nse;
    bool operator==(const Cleared& o) const
    {
        return master == o.master && address == o.address && nonSecure == o.nonSecure && nse == o.nse;
    }
};

// GoogleTest prints mismatches through this. Master 1 clearing secure address 0x1000 reads {1,
// 0x1000, 0, 0}; the base goes back to decimal before the flags.
inline std::ostream& operator<<(std::ostream& os, const Cleared& c)
{
    return os << "{" << c.master << ", 0x" << std::hex << c.address << std::dec << ", " << c.nonSecure << ", "
              << c.nse << "}";
}

struct RecordingOwner : pv::ExclusiveMonitor::ExternalInterface
{
    // The shorter form is recorded as a clear with `nse` false. The unnamed third argument is not
    // recorded in either form, so passing 0 on loses nothing.
    void signalExclusiveCleared(uint32_t master, uint64_t address, uint32_t, bool nonSecure) override
    {
        signalExclusiveCleared(master, address, 0, nonSecure, false);
    }
    void signalExclusiveCleared(uint32_t master, uint64_t address, uint32_t, bool nonSecure, bool nse) override
    {
        cleared.push_back({master, address, nonSecure, nse});
    }
    std::vector<Cleared> cleared;
};

// Masters, the hop and a slave with memory everywhere; the engine is made per test.
struct MonitorRoute : ::testing::Test
{
    // The members, the generator among them, exist before this body runs, but no access may be
    // made until configure() has set the engine, because the hop dereferences it on each request.
    MonitorRoute()
    {
        EXPECT_TRUE(masterPort >> hop.in);
        EXPECT_TRUE(hop.out >> slave->getBusPort());
        EXPECT_TRUE(slaveControl >> slave->getSlaveControlPort());
        slaveControl.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        configure(pv::ExclusiveMonitor::Config());
    }
    ~MonitorRoute() override
    {
        factory.reset();  // the masters' routes go before the slave's pages and the engine
        bus.reset();
        slave.reset();
    }

    // May be called again within a test to change the configuration. The owner's list of clears is
    // not emptied, so earlier entries stay in it.
    void configure(const pv::ExclusiveMonitor::Config& config)
    {
        bus->handleBusMapChanged(0, ~0ul);  // no route may keep the old engine's observers
        // Both recorders listen on the trace that is replaced below, so they go before it,
        // together with the events they hold.
        globalMonitor.reset();
        monitorTransaction.reset();
        holder = std::make_unique<pv::ExclusiveMonitor>();
        holder->init(&owner, config);
        engine = holder->getImpl();
        trace = std::make_unique<fab::ComponentTrace>("PVBusExclusiveMonitor", "1.0");
        engine->registerTraceSources(trace.get());
        globalMonitor = std::make_unique<slave_test::EventRecorder>(*trace, "GLOBAL_MONITOR");
        monitorTransaction = std::make_unique<slave_test::EventRecorder>(*trace, "MONITOR_TRANSACTION");
    }

    pv::TransactionAttributes as(uint32_t master, pv::PASpace_t space = pv::PAS_SECURE, bool exclusive = false)
    {
        pv::TransactionAttributes attributes;
        attributes.masterID = master;
        attributes.setPASpace(space);
        attributes.setFlag(pv::ATTR_EXCLUSIVE, exclusive);
        return attributes;
    }

    pv::Tx_Result read(const pv::TransactionAttributes& attributes, uint64_t address, int widthBytes = 4,
                       uint32_t beats = 1)
    {
        Record record = recordOf(widthBytes, beats);
        return generator->read(&attributes, &ace, address, &record);
    }
    pv::Tx_Result write(const pv::TransactionAttributes& attributes, uint64_t address, uint64_t value = 0,
                        int widthBytes = 4, uint32_t beats = 1)
    {
        Record record = recordOf(widthBytes, beats);
        // The length is taken after recordOf() has laid the record over `data`. A 4-byte access
        // takes the first four bytes of `value` as the host stores it; beyond eight bytes `value`
        // has nothing to give.
        std::memcpy(data.data(), &value, std::min<size_t>(8, data.size()));
        return generator->write(&attributes, &ace, address, &record);
    }
    pv::Tx_Result loadExclusive(uint32_t master, uint64_t address, pv::PASpace_t space = pv::PAS_SECURE,
                                int widthBytes = 4)
    {
        return read(as(master, space, true), address, widthBytes);
    }
    pv::Tx_Result storeExclusive(uint32_t master, uint64_t address, pv::PASpace_t space = pv::PAS_SECURE,
                                 int widthBytes = 4)
    {
        // Exclusive stores write 0x5A and plain ones 0x77, so the memory content tells which kind
        // wrote last.
        return write(as(master, space, true), address, 0x5A, widthBytes);
    }
    pv::Tx_Result store(uint32_t master, uint64_t address, pv::PASpace_t space = pv::PAS_SECURE, int widthBytes = 4)
    {
        return write(as(master, space), address, 0x77, widthBytes);
    }

    using Record = bus_test::Record;
    Record recordOf(int widthBytes, uint32_t beats) { return bus_test::recordOver(data, widthBytes, beats); }

    // The GLOBAL_MONITOR triggers seen so far, and forgets them.
    std::vector<uint64_t> takeTriggers()
    {
        // The trigger is taken by position, field 6 counted from 0, so this depends on the order
        // in which the engine declares the fields of that source.
        std::vector<uint64_t> triggers;
        for (const slave_test::Event& event : globalMonitor->events)
            triggers.push_back(event.values[6]);
        globalMonitor->events.clear();
        return triggers;
    }

    // Declared before `holder`, and so destroyed after it, because the monitor was given this
    // object's address.
    RecordingOwner owner;
    std::unique_ptr<pv::ExclusiveMonitor> holder;
    Engine* engine = nullptr;
    MonitorHop hop{engine};
    pv::Bus masterPort;
    std::unique_ptr<pv::BusSlave> slave = std::make_unique<pv::BusSlave>("slave", nullptr, 0, pv::ACCESS_64_BITS);
    pv::BusSlaveControl slaveControl;
    // Initialisers run in order of declaration: the bus needs `masterPort`, the factory needs the
    // bus, and the generator comes from the factory. Keep these in sequence.
    std::unique_ptr<pv::ChannelBusMaster> bus = std::make_unique<pv::ChannelBusMaster>(masterPort);
    std::unique_ptr<pv::RandomContextTransactionGeneratorFactory> factory =
        std::make_unique<pv::RandomContextTransactionGeneratorFactory>(*bus);
    pv::RandomContextTransactionGenerator* generator = factory->create();
    ACE::Payload ace;
    std::vector<uint8_t> data;
    // Stands before the recorders so that they are destroyed first and never outlast the trace
    // they listen on.
    std::unique_ptr<fab::ComponentTrace> trace;
    std::unique_ptr<slave_test::EventRecorder> globalMonitor;
    std::unique_ptr<slave_test::EventRecorder> monitorTransaction;
};

}  // namespace monitor_test
