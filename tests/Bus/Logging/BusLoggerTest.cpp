// The bus logger between a real bus master and real endpoints: off the access path while
// nobody listens, start and end events while somebody does, responses folded into the
// four AXI-style values, debug accesses, direct-memory requests and snoops.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Coherency/PVBusExclusiveMonitor.h"
#include "Framework/Bus/Logging/PVBusLogger.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Bus/Slaves/ValueSlave.h"
#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Bus/SlaveTestSupport.h"
#include "tests/Bus/BeatRecord.h"

namespace {

using pv::Tx_Result;
using slave_test::Event;
using slave_test::EventRecorder;
using bus_test::Record;

// Field positions of the end and start events.
enum EndField
{
    // These must match the order of the source's fields; a field added in the middle shifts all
    // that follow. The tests read the data itself through `bytes`, not `values`.
    END_PADDR,
    END_ACCESS_SIZE,
    END_BEATS,
    END_MASTER_ID,
    END_ATTR,
    END_ACE,
    END_RESPONSE,
    END_USER_FLAGS,
    END_EXTENDED_ID,
    END_LATENCY,
    END_DATA
};
// A start event has no response and no latency, so the positions part after the ACE field: the
// user flags are field 6 here and field 7 in an end event.
enum StartField
{
    START_PADDR,
    START_ACCESS_SIZE,
    START_BEATS,
    START_MASTER_ID,
    START_ATTR,
    START_ACE,
    START_USER_FLAGS,
    START_EXTENDED_ID,
    START_DATA
};

// Each name becomes a parameter with the text "true"; parameters left out keep the logger's
// defaults.
fab::Params with(std::initializer_list<const char*> flags)
{
    fab::Params params;
    for (const char* flag : flags)
        params.set(flag, std::string("true"));
    return params;
}

// A master, the logger and a memory slave; `below` may put other endpoints under it.
struct Logged
{
    // The logger's downstream port is left unbound. A test must bind it, with toMemory() or to an
    // endpoint of its own, before the first access.
    explicit Logged(const fab::Params& params = fab::Params())
    {
        pv::PVBusLoggerFactory* factory = PVBusLogger_GetFactory();
        logger.reset(static_cast<pv::PVBusLogger*>(factory->instantiate("logger", nullptr, params)));
        factory->dereference();
        pv::BusMasterFactory* masterFactory = PVBusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(masterFactory->instantiate("master", nullptr, fab::Params())));
        masterFactory->dereference();
        EXPECT_TRUE(master->findPort("pvbus_m") >> logger->findPort("pvbus_s"));
        EXPECT_TRUE(control >> master->findPort("control"));
        EXPECT_TRUE(slaveControl >> slave->getSlaveControlPort());
        slaveControl.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        generator = control.createRandomContextTransactionGenerator();
    }
    ~Logged()
    {
        // The recorders listen on the logger's trace, so they go before the logger; the master
        // goes next, so that its channels are gone before the logger and the slave they lead to.
        recorders.clear();
        master.reset();
        logger.reset();
        slave.reset();
    }
    void toMemory() { EXPECT_TRUE(logger->findPort("pvbus_m") >> slave->getBusPort()); }

    fab::ComponentTrace& trace()
    {
        return *dynamic_cast<fab::ComponentTrace*>(
            logger->getDebugTarget()->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    }
    // Creating the recorder is what makes the logger start tracing. Each recorder has its own
    // allocation, so the returned reference survives later calls that grow the vector, but not
    // recorders.clear().
    EventRecorder& listen(const char* source)
    {
        recorders.push_back(std::make_unique<EventRecorder>(trace(), source));
        return *recorders.back();
    }

    // The buffer is filled with 1, 2, 3 and so on for both directions, so a write of 4 bytes by 2
    // beats sends 1 to 8. The attributes come by value because the generator needs an address to
    // read them from.
    Tx_Result access(bool read, uint64_t address, int widthBytes, uint32_t beats,
                     pv::TransactionAttributes attributes = pv::TransactionAttributes())
    {
        Record record = bus_test::recordOver(data, widthBytes, beats);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i + 1);
        return read ? generator->read(&attributes, &ace, address, &record)
                    : generator->write(&attributes, &ace, address, &record);
    }
    // Answers only whether a grant was given; the grant itself is dropped.
    bool directMemory(uint64_t address)
    {
        pv::DirectMemPtrData grant;
        pv::TransactionAttributes attributes;
        return generator->getDirectMemPtr(true, &attributes, &ace, address, &grant);
    }

    std::unique_ptr<pv::PVBusLogger> logger;
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::BusSlave> slave = std::make_unique<pv::BusSlave>("slave", nullptr, 0, pv::ACCESS_64_BITS);
    pv::TransactionMasterControl control;
    pv::BusSlaveControl slaveControl;
    pv::RandomContextTransactionGenerator* generator = nullptr;
    ACE::Payload ace;
    std::vector<uint8_t> data;
    std::vector<std::unique_ptr<EventRecorder>> recorders;
};

TEST(BusLogger, IsOffTheAccessPathUntilSomebodyListens)
{
    Logged bench;
    bench.toMemory();
    // This access and the grant below are made while nobody listens. Whatever route they leave
    // behind must not hide the read that follows listen(), which has to make an event.
    ASSERT_EQ(bench.access(false, 0x1000, 4, 1), Tx_Result::OK);
    EXPECT_FALSE(bench.logger->isTracingActive());
    EXPECT_TRUE(bench.directMemory(0x1000)) << "grants pass a logger that does not trace";

    EventRecorder& starts = bench.listen("READ_ACCESS_START");
    EXPECT_TRUE(bench.logger->isTracingActive());
    ASSERT_EQ(bench.access(true, 0x1000, 4, 1), Tx_Result::OK);
    ASSERT_EQ(starts.events.size(), 1u);
    EXPECT_EQ(starts.events[0].values[START_PADDR], 0x1000u);
    EXPECT_FALSE(bench.directMemory(0x1000)) << "no grant on a logged route";
    EXPECT_EQ(starts.events.size(), 1u) << "a direct-memory request makes no event";

    // Ends the listening, since this was the only recorder. `starts` refers to a destroyed object
    // from here on.
    bench.recorders.clear();
    EXPECT_FALSE(bench.logger->isTracingActive());
    EXPECT_TRUE(bench.directMemory(0x1000));
}

TEST(BusLogger, ABurstMakesOneEventPairWithTheDataOfAllBeats)
{
    Logged bench;
    bench.toMemory();
    // Written before anybody listens: memory then holds 1 to 32 (8 bytes by 4 beats), and the
    // write makes no event.
    ASSERT_EQ(bench.access(false, 0x2000, 8, 4), Tx_Result::OK);
    EventRecorder& starts = bench.listen("READ_ACCESS_START");
    EventRecorder& ends = bench.listen("READ_ACCESS");
    pv::TransactionAttributes attributes;
    attributes.masterID = 7;
    attributes.userFlags = 0x55;
    attributes.extendedID = 0x1234;
    ASSERT_EQ(bench.access(true, 0x2000, 8, 4, attributes), Tx_Result::OK);
    ASSERT_EQ(starts.events.size(), 1u);
    ASSERT_EQ(ends.events.size(), 1u);
    const Event& start = starts.events[0];
    EXPECT_EQ(start.values[START_BEATS], 4u);
    // The size is the base-2 logarithm of the beat's width in bytes: 8 bytes gives 3.
    EXPECT_EQ(start.values[START_ACCESS_SIZE], 3u);
    EXPECT_EQ(start.values[START_MASTER_ID], 7u);
    EXPECT_EQ(start.values[START_USER_FLAGS], 0x55u);
    EXPECT_EQ(start.values[START_EXTENDED_ID], 0x1234u);
    // A read has no data yet when it starts, so its start event carries a single zero byte.
    EXPECT_EQ(start.bytes[0], std::vector<uint8_t>{0});
    const Event& end = ends.events[0];
    ASSERT_EQ(end.bytes[0].size(), 32u);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(end.bytes[0][i], uint8_t(i + 1)) << i;
    EXPECT_EQ(end.values[END_RESPONSE], uint64_t(pv::AXI_OKAY));
}

TEST(BusLogger, AWriteStartsWithItsDataAndEndsWithItsLatency)
{
    Logged bench;
    bench.toMemory();
    EventRecorder& starts = bench.listen("WRITE_ACCESS_START");
    EventRecorder& ends = bench.listen("WRITE_ACCESS");
    ASSERT_EQ(bench.access(false, 0x3000, 4, 2), Tx_Result::OK);
    ASSERT_EQ(starts.events.size(), 1u);
    // Unlike a read, a write knows its data at the start: 4 bytes by 2 beats give all eight bytes,
    // in address order.
    EXPECT_EQ(starts.events[0].bytes[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(ends.events.size(), 1u);
    EXPECT_EQ(ends.events[0].values[END_LATENCY], 0u);
}

TEST(BusLogger, ResultsFoldIntoFourResponses)
{
    // Above an exclusive monitor: an exclusive store that completes OK, then one that
    // fails the monitor's check; below them, nothing decodes the address.
    Logged monitored;
    PVBusExclusiveMonitorFactory* factory = PVBusExclusiveMonitor_GetFactory();
    std::unique_ptr<fab::ComponentBase> monitor(factory->instantiate("monitor", nullptr, fab::Params()));
    factory->dereference();
    // The monitor sits between logger and slave, so the logger sees the monitor's verdict on its
    // way back to the master.
    EXPECT_TRUE(monitored.logger->findPort("pvbus_m") >> monitor->findPort("pvbus_s"));
    EXPECT_TRUE(monitor->findPort("pvbus_m") >> monitored.slave->getBusPort());
    EventRecorder& ends = monitored.listen("WRITE_ACCESS");
    pv::TransactionAttributes exclusive;
    exclusive.setFlag(pv::ATTR_EXCLUSIVE, true);
    // The exclusive load sets the reservation, the first store uses it up, and the second store
    // finds none and aborts.
    ASSERT_EQ(monitored.access(true, 0x1000, 4, 1, exclusive), Tx_Result::OK);
    ASSERT_EQ(monitored.access(false, 0x1000, 4, 1, exclusive), Tx_Result::OK);
    ASSERT_EQ(monitored.access(false, 0x1000, 4, 1, exclusive), Tx_Result::EXCLUSIVEABORT);
    // Two events for three accesses: the load is a read, and only WRITE_ACCESS is listened to.
    ASSERT_EQ(ends.events.size(), 2u);
    EXPECT_EQ(ends.events[0].values[END_RESPONSE], uint64_t(pv::AXI_EXOKAY));
    EXPECT_EQ(ends.events[1].values[END_RESPONSE], uint64_t(pv::AXI_OKAY)) << "a failed exclusive check is okay";
    // `monitor` is declared after `monitored` and so is destroyed before it. The master has to
    // drop its channels while the monitor still exists; the reset in the destructor then finds
    // nothing left to do.
    monitored.master.reset();

    Logged undecoded;
    std::unique_ptr<pv::Bus> nowhere =
        pv::makeSingleValueSlave(pv::SingleValueSlaveConfig(pv::SingleValueSlaveConfig::DECODE_ABORT));
    // The bench's own slave stays unconnected here; the access ends at an endpoint that answers
    // with a decode abort.
    EXPECT_TRUE(undecoded.logger->findPort("pvbus_m") >> *nowhere);
    EventRecorder& undecodedEnds = undecoded.listen("WRITE_ACCESS");
    ASSERT_EQ(undecoded.access(false, 0x1000, 4, 1), Tx_Result::DECODEABORT);
    ASSERT_EQ(undecodedEnds.events.size(), 1u);
    EXPECT_EQ(undecodedEnds.events[0].values[END_RESPONSE], uint64_t(pv::AXI_DECERR));
    // Needed for the same reason as above: `nowhere` is destroyed before the bench, so the
    // channels leading to it go first.
    undecoded.master.reset();
}

TEST(BusLogger, DebugAccessesAreTracedOnlyWhenAsked)
{
    // The parameter is given when the logger is instantiated, so each setting needs a bench of its
    // own.
    for (const bool traceDebug : {false, true}) {
        SCOPED_TRACE(traceDebug ? "trace_debug" : "no trace_debug");
        Logged bench(traceDebug ? with({"trace_debug"}) : fab::Params());
        bench.toMemory();
        EventRecorder& ends = bench.listen("READ_ACCESS");
        pv::TransactionAttributes debug;
        debug.setFlag(pv::ATTR_DEBUG, true);
        bench.ace.operation = ACE::DebugRead;
        // The access succeeds with either setting; the parameter decides only whether an event is
        // made.
        ASSERT_EQ(bench.access(true, 0x1000, 4, 1, debug), Tx_Result::OK);
        ASSERT_EQ(ends.events.size(), traceDebug ? 1u : 0u);
        if (traceDebug) {
            EXPECT_EQ(ends.events[0].values[END_ACE], uint64_t(ACE::DebugRead));
        }
    }
}

TEST(BusLogger, SnoopSourcesExistOnlyWithTraceSnoops)
{
    Logged plain;
    // Two directions with a start and an end each make four sources; the snoop request and
    // response below bring them to six.
    EXPECT_EQ(plain.trace().GetNumOfTraceSources(), 4u);
    EXPECT_EQ(plain.trace().GetTraceSource("SNOOP_REQUEST"), nullptr);

    Logged snooping(with({"trace_snoops"}));
    fab::ComponentTrace& trace = snooping.trace();
    ASSERT_EQ(trace.GetNumOfTraceSources(), 6u);
    for (const char* name :
         {"READ_ACCESS", "WRITE_ACCESS", "READ_ACCESS_START", "WRITE_ACCESS_START", "SNOOP_REQUEST", "SNOOP_RESPONSE"})
        EXPECT_NE(trace.GetTraceSource(name), nullptr) << name;
    const ZIVO::v1::TraceSource* start = trace.GetTraceSource("READ_ACCESS_START");
    EXPECT_EQ(start->GetNumFields(), 9u);
    const ZIVO::v1::EventFieldType* ace = start->GetField("ACE");
    EXPECT_STREQ(ace->LookupEnum(22), "DebugRead");
    // Values 12 and 21 have no name, so the lookup must give null instead of a neighbour's name.
    EXPECT_EQ(ace->LookupEnum(12), nullptr);
    EXPECT_EQ(ace->LookupEnum(21), nullptr);

    EventRecorder& requests = snooping.listen("SNOOP_REQUEST");
    EventRecorder& responses = snooping.listen("SNOOP_RESPONSE");
    uint8_t line[64] = {9, 8, 7};
    ACE::SnoopRequest snoop;
    snoop.operation = ACE::CleanInvalid;
    snoop.downstreamOperation = ACE::WriteUnique;
    // The security state travels as a bit within the start address. The event has to show the bare
    // address 0x4000, without that bit.
    snoop.start = ACE::SnoopRequest::NON_SECURE_BIT | 0x4000;
    // The end address is inclusive: 0x403F - 0x4000 + 1 is 64 bytes, the length of `line`.
    snoop.end = 0x403F;
    snoop.shareability = 1;
    snoop.data = line;
    snoop.response = ACE::SnoopRequest::RESPONSE_DATA_TRANSFER | ACE::SnoopRequest::RESPONSE_SHARED;
    // The logger is called directly, so no master, slave or binding takes part. The second
    // argument marks a debug snoop.
    snooping.logger->handleSnoopRequest(&snoop, false);
    ASSERT_EQ(requests.events.size(), 1u);
    EXPECT_EQ(requests.events[0].values, (std::vector<uint64_t>{0x4000, 64, 1, 1, ACE::CleanInvalid, ACE::WriteUnique}));
    ASSERT_EQ(responses.events.size(), 1u);
    EXPECT_EQ(responses.events[0].bytes[0].size(), 64u);
    // The two bits set in `snoop.response` come out as separate fields, each with the value 1.
    EXPECT_EQ(responses.events[0].values[6], 1u);
    EXPECT_EQ(responses.events[0].values[9], 1u);

    snoop.start = 0x5000;
    // One below the start, so end - start + 1 comes to 0 and the size must not wrap to a huge
    // number.
    snoop.end = 0x4FFF;
    snoop.response = 0;
    snooping.logger->handleSnoopRequest(&snoop, false);
    EXPECT_EQ(requests.events.back().values[1], 0u) << "SIZE of a snoop that ends before it starts";
    // `snoop.data` still points at the line, but with no size and no data transfer flagged the
    // event carries one zero byte.
    EXPECT_EQ(responses.events.back().bytes[0], std::vector<uint8_t>{0});
    snooping.logger->handleSnoopRequest(&snoop, true);
    // The two events are those of the earlier calls; the debug snoop added none.
    EXPECT_EQ(requests.events.size(), 2u) << "debug snoops are not traced without trace_debug";
}

TEST(BusLogger, TheFactoryPublishesTheLogger)
{
    pv::PVBusLoggerFactory* factory = PVBusLogger_GetFactory();
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->targetInfo->targetName, "PVBusLogger");
    EXPECT_STREQ(info->targetInfo->description, "Bus Logger");
    // The parameters are checked by position, so their order counts as well as their names.
    ASSERT_EQ(info->parameterCount, 2u);
    EXPECT_STREQ(info->parameterInfo[0].name, "trace_snoops");
    EXPECT_STREQ(info->parameterInfo[1].name, "trace_debug");
    // `info` came from the factory, so it is read in full before the reference is given back.
    factory->dereference();
}

}  // namespace
