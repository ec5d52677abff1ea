#pragma once

// Component__CounterModule: the down-counter inside the timer. It never counts clock by
// clock: one clock timer ("timer") is set to the ticks until the count reaches zero, the
// value is worked out on demand from the ticks that timer still has to run, and a period
// longer than one setting can take (0xFFFFFFFF ticks) runs as chunks whose expiries are
// invisible. Its parent calls the operations below on a typed pointer; the register view
// (registerRead, registerWrite) is reached by no bus here.
//
// Until its first reset, setEnabled and setLoadRegister store their value and are also
// deferred; that reset runs them again, in call order, once it has zeroed the state.

#include <cstdint>
#include <functional>
#include <vector>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/PeripheralRegisterBank.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__CounterModule : public GeneratedComponent<Component__CounterModule, Component__CounterModule_VESK>
{
public:
    Component__CounterModule(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;

    void setEnabled(bool enable);
    bool getEnabled() const { return enabled; }
    void setLoadRegister(uint32_t value);
    uint32_t getLoadRegister() const { return loadValue; }
    void setBGLoadRegister(uint32_t value) { loadValue = value; }
    uint32_t getBGLoadRegister() const { return loadValue; }
    void setPeriodic(bool periodicMode);
    bool getPeriodic() const { return periodic == 1; }
    // The output follows only at the next expiry, setInt, clearInt or reset.
    void setInterruptEnabled(bool enable) { interruptEnabled = enable; }
    bool getInterruptEnabled() const { return interruptEnabled; }
    void setControlRegister(uint32_t control);
    uint32_t getControlRegister() const;
    uint32_t getValueRegister();
    bool getRawIntStatus() const { return rawInterrupt; }
    bool getMaskedIntStatus() const { return rawInterrupt && interruptEnabled; }
    void setInt();
    void clearInt();
    void initTimer() { reload(); }
    uint32_t calculateRescheduleTicks() const;
    // Sets the pending ticks to one next period of the current mode; the timer is left alone.
    void getClockTickCounterValue() { pendingTicks = nextPeriodTicks(); }
    // The expiry: the clock ticks to the next one, 0 for none.
    uint32_t handleTimerSignal();

    // The register view; only the offset's low 8 bits are decoded.
    uint32_t registerRead(uint64_t offset);
    void registerWrite(uint64_t offset, uint32_t value);

    Signal_63 intr_out;
    ClockSignal_63 clk_in;
    TimerControl_63 timer_control;
    TimerCallback_63 timer_callback_handler;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    static Table<RegisterRow> registerRows();
    // The view's accessors.
    uint32_t rawInterruptWord() { return rawInterrupt; }
    uint32_t maskedInterruptWord() { return getMaskedIntStatus(); }
    uint32_t loadWord() { return loadValue; }
    void writeInterruptClear(uint32_t) { clearInt(); }

    void reload();
    uint64_t nextPeriodTicks() const;
    // Keeps what lies beyond one timer setting in the pending ticks; returns the setting.
    uint32_t splitOffChunk(uint64_t ticks);
    void driveInterrupt(bool set);

    uint32_t periodic = 0;
    uint32_t loadValue = 0;
    bool enabled = false;
    bool interruptEnabled = true;
    uint32_t prescale = 0;
    uint32_t size32 = 0;
    bool oneShot = false;
    bool rawInterrupt = false;
    uint32_t prescaleShift = 0;
    uint64_t pendingTicks = 0xFFFFFFFF;
    bool resetSeen = false;
    std::vector<std::function<void()>> deferredCalls;
    PeripheralRegisterBank view;
};
HALVANE_GENERATED_FACTORY(CounterModule)

}  // namespace IoT_Halvane_2400_NMS
