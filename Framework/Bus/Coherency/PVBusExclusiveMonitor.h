#pragma once

// The exclusive monitor component: a global exclusive monitor between an upstream bus
// (the masters' side, "pvbus_s") and a downstream bus ("pvbus_m"). Traffic flows through
// a one-input, one-output bus mapper child whose every route decision the monitor engine
// sees. Addresses pass unchanged; only failed exclusive stores and direct-memory grants
// are held back. Every cleared monitor record pulses "excl_cleared"; the records are
// debug registers GLOBAL_MONITOR_<n>; the engine's trace sources and checkpoint sit on
// the component's debug target.

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Bus/Coherency/GlobalExclusiveMonitor.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/PVBusMapperControl.h"
#include "Framework/Scheduling/Signal.h"

namespace fab {
class Params;
}

// The component's debug target: five read-only registers per monitor record, read
// through the engine's debug view.
class PVBusExclusiveMonitorVESK : public pl::VESKInterface
{
public:
    static constexpr uint32_t REGISTERS_PER_MONITOR = 5;
    static constexpr uint32_t EXTENT_BITS = 11;

    PVBusExclusiveMonitorVESK(const std::string& name, fab::SimulationContext* context, uint32_t monitorCount,
                              uint64_t granuleBytes);

    void setDebugInterface(pv::ExclusiveMonitor::DebugInterface* debug) { debug_ = debug; }
    vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* data, bool doSideEffects) override;
    // The registers are read-only: a write changes nothing.
    vadedi::VESKReturn_t writeReg(unsigned int id, const unsigned char* data, bool doSideEffects) override;

private:
    void declareMonitors();
    void declareMonitor(uint32_t n);

    pv::ExclusiveMonitor::DebugInterface* debug_ = nullptr;
    uint32_t monitorCount_;
    uint64_t granuleBytes_;
};

class PVBusExclusiveMonitor : public fab::Component, public pv::ExclusiveMonitor::ExternalInterface
{
public:
    PVBusExclusiveMonitor(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~PVBusExclusiveMonitor() override;

    void signalExclusiveCleared(uint32_t master_id, uint64_t address, uint32_t log2_granule_size,
                                bool non_secure) override;
    void signalExclusiveCleared(uint32_t master_id, uint64_t address, uint32_t log2_granule_size, bool non_secure,
                                bool nse) override;

    // Route decisions of the mapper child: always its one output.
    uint32_t remap(pv::RemapRequest& request);
    void reset(int level);

    pv::ExclusiveMonitor& getMonitor() { return monitor_; }
    PVBusExclusiveMonitorVESK* getDebugTarget() { return debug_.get(); }
    fab::ComponentBase* getBusMapper() { return bus_mapper_; }

private:
    pv::ExclusiveMonitor::Config readConfig(const fab::Params& params);

    fab::ComponentBase* bus_mapper_ = nullptr;
    pv::PVBusMapperControl control_;
    pv::Bus pvbus_s_;
    pv::Bus pvbus_m_;
    fab::Signal excl_cleared_;
    std::unique_ptr<PVBusExclusiveMonitorVESK> debug_;
    bool enabled_ = true;
    // Last, so that the engine goes first.
    pv::ExclusiveMonitor monitor_;
};

class PVBusExclusiveMonitorFactory : public fab::PLComponentFactory
{
public:
    PVBusExclusiveMonitorFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

// A new factory with one reference, the caller's.
PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory();
