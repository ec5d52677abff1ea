#pragma once

// The host's system counter: a free-running 64-bit count programmed through a control
// frame (CNTControlBase) and read through a read frame (CNTReadBase), which its clients,
// the generic timers and watchdogs, read through "cntvalueb" and ask to be called back at
// counts they choose. The count follows the cycles of "clk_in" (its main timer counts down
// from the complement of the count) or, with `use_real_time`, host time at the programmed
// frequency.
//
// A call-back request for a count already reached calls signalUpdate inside the request
// and queues nothing; later ones wait in a min-heap served by one timer, which calls
// signalUpdate once for every point it reaches. The counter does nothing per tick: with no
// point queued its only timer is the main one, which expires when the count wraps.
//
// Every operation runs on the simulation thread, real-time expiries included.

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/CounterInterface.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/TimerPorts.h"
#include "Framework/Scheduling/ValuePorts.h"
#include "Platform/Generated/RegisterBank.h"

namespace fab {
class ClockTimer64;
class Params;
}  // namespace fab
namespace pl {
class VESKInterface;
}
class RealtimeClockTimer;

class MemoryMappedCounterModule : public fab::Component
{
public:
    using RegisterAccess = IoT_Halvane_2400_NMS::RegisterAccess;
    using RegisterBank = IoT_Halvane_2400_NMS::RegisterBank;

    static constexpr uint32_t UnitScale = 0x01000000;

    struct traceUnknown_t : trace_source_t<void(trace_fixed_length_string<256>)>
    {
        void init() override;
    };

    class ControlInterface : public pv::pvbusslave_t::device_if
    {
    public:
        explicit ControlInterface(MemoryMappedCounterModule& owner) : owner(owner) {}
        pv::Tx_Result read(uint32_t, pv::ReadTransaction tx) override { return owner.controlDevRead(tx); }
        pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction tx) override { return owner.controlDevRead(tx); }
        pv::Tx_Result write(uint32_t, pv::WriteTransaction tx) override { return owner.controlDevWrite(tx); }
        pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction tx) override { return owner.controlDevWrite(tx); }
        uint32_t filter(uint32_t, const pv::TransactionAttributes*, uint64_t, bool) override { return 0xFFFFFFFF; }

    private:
        MemoryMappedCounterModule& owner;
    };

    class ReadInterface : public pv::pvbusslave_t::device_if
    {
    public:
        explicit ReadInterface(MemoryMappedCounterModule& owner) : owner(owner) {}
        pv::Tx_Result read(uint32_t, pv::ReadTransaction tx) override { return owner.readDevRead(tx); }
        pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction tx) override { return owner.readDevRead(tx); }
        pv::Tx_Result write(uint32_t, pv::WriteTransaction tx) override { return owner.readDevWrite(tx); }
        pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction tx) override { return owner.readDevWrite(tx); }
        uint32_t filter(uint32_t, const pv::TransactionAttributes*, uint64_t, bool) override { return 0xFFFFFFFF; }

    private:
        MemoryMappedCounterModule& owner;
    };

    MemoryMappedCounterModule(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~MemoryMappedCounterModule() override;

    pv::Tx_Result controlDevRead(pv::ReadTransaction tx);
    pv::Tx_Result controlDevWrite(pv::WriteTransaction tx);
    pv::Tx_Result readDevRead(pv::ReadTransaction tx);
    pv::Tx_Result readDevWrite(pv::WriteTransaction tx);

    // A 32-bit control-frame write; false when refused.
    bool writeReg(uint32_t offset, uint32_t value);
    void setCNTCR(uint32_t value);
    void setCNTFID0(uint32_t value);
    void enableCounter();
    void disableCounter();
    uint64_t getUnadjustedPhysicalCount();
    uint64_t getPhysicalCount();

    unsigned long cntvalueb_getCounterValue();
    void cntvalueb_requestSignalUpdate(unsigned long at);
    void cntvalueb_requestEventUpdate(unsigned long at);

    void counterReset(fab::Signal::State state);
    void reset(int level);
    void init();
    void terminate();
    void configure(const fab::Params&) {}
    void interconnect() {}
    void serializeState(const char* name, cp::SerializationInterface* s);
    // After a restore: the clients' enable and the real-time frequency as the restored
    // CNTCR and CNTFID0 set them.
    void driveRestoredOutputs();

    bool enabled() const { return counterEnabled; }
    // The pending signal points, smallest first.
    std::vector<uint64_t> signalPoints() const;
    pl::VESKInterface* getDebugTarget() const { return debugTarget.get(); }

    fab::ClockSignal clk_in;
    fab::CounterInterface cntvalueb;
    fab::Signal counter_reset;

private:
    using Points = std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>>;
    enum TimerRole
    {
        MainTimer,
        SignalTimer,
        EventTimer,
    };
    struct Requests
    {
        Points points;
        bool inCallback = false;
        TimerRole timer;
        fab::SlaveConnector<void()> fab::CounterInterface::*update;
    };
    class Checkpoint;
    class Snapshot;

    struct Settings
    {
        bool startAtDefault;
        uint32_t baseFrequency;
        bool useRealTime;
        uint32_t fixedFrequency;
        uint32_t ids[6];  // control CIDR, PIDR0-3, PIDR4-7, then the read frame's
        bool readonlyIsWI;
        uint32_t diagnostics;
        bool hasCounterScaling;
    };
    static Settings readSettings(const fab::Params& params);
    static std::vector<uint64_t> sorted(Points points);

    void addTimers(fab::SimulationContext* context);
    void addPorts(fab::SimulationContext* context);
    void addDebugTarget(const fab::Params& params);
    void setIdentification(RegisterBank& bank, const uint32_t* ids);
    void unknownBehaviour(const char* reason);
    void driveFrequency();
    void driveEnabled();

    void timer_set(TimerRole timer, uint64_t ticks);
    void timer_cancel(TimerRole timer);
    bool timer_isSet(TimerRole timer);
    uint64_t timer_remaining(TimerRole timer);
    unsigned long timerCallback();
    unsigned long signalTimerCallback() { return requestTimerCallback(signals); }
    unsigned long eventTimerCallback() { return requestTimerCallback(events); }
    unsigned long requestTimerCallback(Requests& requests);
    void request(Requests& requests, uint64_t at);
    void updateTimer(Requests& requests);
    void callUpdate(Requests& requests);

    // Register hooks.
    void onCountRead(RegisterAccess& access);
    void onCountHighRead(RegisterAccess& access);
    void onCNTCRWrite(RegisterAccess& access);
    void onCountWrite(RegisterAccess& access);
    void onScaleWrite(RegisterAccess& access);
    void onFrequencyWrite(RegisterAccess& access);
    void onReadOnlyWrite(RegisterAccess& access);
    void onUnmappedWrite(RegisterAccess& access);
    vadedi::VESKReturn_t readRegControl(unsigned int id, unsigned char* data, bool sideEffects);
    vadedi::VESKReturn_t readRegRead(unsigned int id, unsigned char* data, bool sideEffects);
    vadedi::VESKReturn_t writeRegDebug(unsigned int id, const unsigned char* data, bool sideEffects);

    static IoT_Halvane_2400_NMS::Table<IoT_Halvane_2400_NMS::RegisterRow> controlRows();
    static IoT_Halvane_2400_NMS::Table<IoT_Halvane_2400_NMS::RegisterRow> readRows();

    Settings settings;
    RegisterBank control;
    RegisterBank readFrame;
    uint32_t activeScale = UnitScale;
    bool counterEnabled = false;
    uint64_t storedCount = 0;
    uint64_t lowWaterMark = 0;
    uint64_t snapshot = 0;
    Requests signals;
    Requests events;
    ControlInterface controlInterface{*this};
    ReadInterface readInterface{*this};
    pv::pvbusslave_t pvbus_control_s;
    pv::pvbusslave_t pvbus_read_s;
    // Of the simulated-time set (0 to 2) and the real-time set (3 to 5).
    fab::TimerControl64 timerControls[6];
    fab::TimerCallback64Port timerCallbacks[6];
    fab::ValuePort64 realtimeFrequency;
    fab::ClockTimer64* clockTimers[3] = {};
    std::unique_ptr<pl::VESKInterface> debugTarget;
    std::unique_ptr<Checkpoint> checkpoint;
    traceUnknown_t traceUnknown;
};

// Reference counted from 1; the last dereference deletes it.
class MemoryMappedCounterModuleComponentFactory : public fab::PLComponentFactory
{
public:
    MemoryMappedCounterModuleComponentFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

MemoryMappedCounterModuleComponentFactory* MemoryMappedCounterModule_GetFactory();
