#pragma once

// The two watchdogs, one core with their differences as data: the board's
// (Component__WENDAL_Watchdog) and the subsystems' APB watchdog (Component__BREVIK_Watchdog).
// A 32-bit count runs down in the "clocktimer" child from the load value; when it runs out
// the first time the raw interrupt is raised, when it runs out again with the interrupt not
// cleared a reset is requested on "reset_out", or, with `simhalt`, the simulation is
// stopped instead. A lock register guards the other registers against stray writes.
//
// What differs (WatchdogVariant): the clock timer child, whether a reset leaves the count
// stopped or restarts it from 0xFFFFFFFF, and whether the integration-test registers
// (0xF00, 0xF04) and the fourth peripheral identification byte (0xFD0) exist.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/PeripheralRegisterBank.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

// Fields of LOCK: the value that unlocks the other registers.
constexpr uint32_t WatchdogUnlockKey = 0xC0DE5AFE;

struct WatchdogVariant
{
    // The count a reset starts; 0: a reset stops the count.
    uint32_t countAfterReset;
    // The integration-test registers and PeriphID4 exist.
    bool integrationTest;
    PeripheralIdentity identity;
};

class WatchdogComponent : public GeneratedComponentBase
{
public:
    void init() override;
    void reset(int level) override;
    int debug_read(unsigned id, uint64_t* value, bool) override { return bank.debugRead(id, value); }
    int debug_write(unsigned id, const uint64_t* value, bool) override { return bank.debugWrite(id, value); }

    uint32_t registerRead(uint32_t offset) { return static_cast<uint32_t>(bank.readRegister(offset, 0)); }
    void registerWrite(uint32_t offset, uint32_t value) { bank.writeRegister(offset, value, 0); }
    void abstract_port__reset_in__setValue(fab::Signal::State state);
    // The count ran out: the time-out step; returns the ticks to the next expiry.
    uint32_t abstract_port__timer_callback__signal() { return handleTimeout(); }
    uint32_t handleTimeout();

    Signal_63 irq_out;
    Signal_63 reset_out;
    ClockSignal_63 clk_in;
    PVBus_63 pvbus_s;
    Signal_63 reset_in;

protected:
    WatchdogComponent(const char* name, fab::SimulationContext* context, const fab::Params& params,
                      const GeneratedDescription& description, const WatchdogVariant& variant);

    // What a watchdog's description is made of.
    static const GeneratedParameter& simhaltParameter();
    static Table<RegisterRow> registerRows(bool integrationTest);

    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    // A write hook of a register the lock guards.
    template <void (WatchdogComponent::*Write)(uint32_t)>
    void unlessLocked(RegisterAccess& access);

    void commonReset();
    void updateInterrupt();
    void updateReset();
    void reloadTimer();
    void cancelTimer();

    uint32_t readLoad() { return load; }
    uint32_t readValue();
    uint32_t readControl() { return (interruptEnable ? 1u : 0u) | (resetEnable ? 2u : 0u); }
    uint32_t readRawStatus() { return rawInterrupt; }
    uint32_t readMaskedStatus() { return rawInterrupt && interruptEnable; }
    uint32_t readLock() { return locked; }
    uint32_t readTestControl() { return testMode; }
    void readIdentification(RegisterAccess& access);
    void writeLoad(uint32_t value);
    void writeControl(uint32_t value);
    void writeInterruptClear(uint32_t value);
    void writeLock(uint32_t value) { locked = value != WatchdogUnlockKey; }
    void writeTestControl(uint32_t value);
    void writeTestOutput(uint32_t value);

    const WatchdogVariant& variant;
    bool simhalt = false;
    uint32_t load = 0xFFFFFFFF;
    bool rawInterrupt = false;
    bool interruptEnable = false;
    bool resetPending = false;
    bool resetEnable = false;
    bool locked = false;
    bool testMode = false;
    // Resets so far: a time-out step that reset its own watchdog keeps what the reset chose.
    uint64_t resets = 0;

    PeripheralRegisterBank bank;
    PVDevice_63 device;
    TimerCallback_63 timer_callback;
    TimerControl_63 timer_control;
};

// The board's watchdog, "wendal_watchdog" on the board.
class Component__WENDAL_Watchdog final : public WatchdogComponent
{
public:
    Component__WENDAL_Watchdog(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

protected:
    fab::VESKBase* makeDebugTarget(fab::ComponentBase* simulationEngine) override
    {
        return new Component__WENDAL_Watchdog_VESK(this, simulationEngine);
    }
};
HALVANE_GENERATED_FACTORY(WENDAL_Watchdog)

// The watchdog of the secure enclave and the external subsystem.
class Component__BREVIK_Watchdog final : public WatchdogComponent
{
public:
    Component__BREVIK_Watchdog(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

protected:
    fab::VESKBase* makeDebugTarget(fab::ComponentBase* simulationEngine) override
    {
        return new Component__BREVIK_Watchdog_VESK(this, simulationEngine);
    }
};
HALVANE_GENERATED_FACTORY(BREVIK_Watchdog)

using ParameterFilter_busslave_of_PVBusSlave_to_WENDAL_Watchdog = WindowSlaveFilter;
using ParameterFilter_busslave_of_PVBusSlave_to_BREVIK_Watchdog = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
