// The cost of a bus logger on the access path: 4-byte reads from a bus master to a
// memory slave straight, through a logger nobody listens to, and through one whose
// READ_ACCESS source has a consumer.

#include <benchmark/benchmark.h>

#include <memory>

#include "Framework/Bus/Logging/PVBusLogger.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace {

// Times one 4-byte read repeated at a fixed address over three wirings of the same bus.
// LoggedPlatform builds the chosen wiring in its constructor, and readThrough drives it and
// publishes the event count. Reads enter at the generator and pass from the master, through the
// logger if there is one, to the slave. With tracing on, the logger's event source calls
// countEvent, which writes into the platform's own counter.
constexpr uint64_t LOGGED_ADDRESS = 0x1040;

enum class Path
{
    Straight,
    IdleLogger,
    TracingLogger
};

void countEvent(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    // The user pointer is the address of LoggedPlatform::events, given at registration, so the
    // cast must stay in step with that field's type.
    ++*static_cast<uint64_t*>(user);
}

struct LoggedPlatform
{
    explicit LoggedPlatform(Path path)
    {
        pv::BusMasterFactory* masterFactory = PVBusMaster_GetFactory();
        master.reset(masterFactory->instantiate("master", nullptr, fab::Params()));
        masterFactory->dereference();
        slave = std::make_unique<pv::BusSlave>("slave", nullptr, 0x10000, pv::ACCESS_64_BITS);
        if (path == Path::Straight) {
            master->findPort("pvbus_m") >> slave->getBusPort();
        } else {
            pv::PVBusLoggerFactory* factory = PVBusLogger_GetFactory();
            logger.reset(static_cast<pv::PVBusLogger*>(factory->instantiate("logger", nullptr, fab::Params())));
            factory->dereference();
            master->findPort("pvbus_m") >> logger->findPort("pvbus_s");
            logger->findPort("pvbus_m") >> slave->getBusPort();
        }
        // This path has taken the else branch above, so logger is set here.
        if (path == Path::TracingLogger) {
            auto* trace = dynamic_cast<fab::ComponentTrace*>(
                logger->getDebugTarget()->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
            ZIVO::v1::TraceSource* source = trace->GetTraceSource("READ_ACCESS");
            // The source keeps a raw pointer to events, so the platform must stay at one address
            // while reads can still raise events.
            source->CreateEventClass(1)->RegisterCallback(&countEvent, &events);
        }
        control >> slave->getSlaveControlPort();
        masterControl >> master->findPort("control");
        // The range ends at 0xFFFF, the last byte of the 0x10000-byte slave, and so takes in
        // LOGGED_ADDRESS.
        control.setAccess(0, 0xFFFF, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        // Made last, once masterControl is bound to the master's control port.
        generator.reset(masterControl.createTransactionGenerator());
    }
    ~LoggedPlatform()
    {
        // Tears down from the generator towards the slave. Member destruction alone would run in
        // reverse declaration order and delete the slave before the logger and master wired to it.
        // On the straight path logger is null and its reset does nothing.
        generator.reset();
        master.reset();
        logger.reset();
        slave.reset();
    }

    pv::BusSlaveControl control;
    pv::TransactionMasterControl masterControl;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::PVBusLogger> logger;
    std::unique_ptr<pv::BusSlave> slave;
    std::unique_ptr<pv::TransactionGenerator> generator;
    uint64_t events = 0;
};

void readThrough(benchmark::State& state, Path path)
{
    LoggedPlatform platform(path);
    uint32_t value = 0;
    // Keeps the cost of a first access out of the timed loop. Events it raises are still counted,
    // so the total covers one read more than the iterations.
    platform.generator->read32(LOGGED_ADDRESS, &value);
    for (auto _ : state) {
        platform.generator->read32(LOGGED_ADDRESS, &value);
        benchmark::DoNotOptimize(value);
    }
    // A total, not a rate; it stays 0 on the two paths that register no callback.
    state.counters["events"] = double(platform.events);
}

void BM_Read4Straight(benchmark::State& state)
{
    readThrough(state, Path::Straight);
}
void BM_Read4IdleLogger(benchmark::State& state)
{
    readThrough(state, Path::IdleLogger);
}
void BM_Read4TracingLogger(benchmark::State& state)
{
    readThrough(state, Path::TracingLogger);
}

BENCHMARK(BM_Read4Straight);
BENCHMARK(BM_Read4IdleLogger);
BENCHMARK(BM_Read4TracingLogger);

}  // namespace
