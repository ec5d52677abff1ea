#pragma once

// Component__RIVNA_RTC: the real-time clock of the host subsystem, a 32-bit counter that
// software starts once, loads, and compares against a match value to raise "intr". The
// counter counts seconds: "clock" is the 32768 Hz clock, and the counter advances once per
// 32768 of its cycles from its start (or the last load) until the next reset; its reset
// value is the host's Unix time in whole seconds, or a parameter.
//
// The clock does no work per cycle: its position, in cycles of "clock" (the counter times
// 32768 plus the cycles into the current second), is the position when the "timer" child
// was last armed plus the cycles that have passed since, and the timer is armed only for
// the cycle at which the counter next reaches the match value (in pieces of at most 2^31
// cycles), so one expiry that ends a second at the match value is one match.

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

class Component__RIVNA_RTC : public GeneratedComponent<Component__RIVNA_RTC, Component__RIVNA_RTC_VESK>
{
public:
    Component__RIVNA_RTC(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;
    int debug_read(unsigned id, uint64_t* value, bool) override { return bank.debugRead(id, value); }
    int debug_write(unsigned id, const uint64_t* value, bool) override { return bank.debugWrite(id, value); }

    uint32_t registerRead(uint32_t offset) { return static_cast<uint32_t>(bank.readRegister(offset, 0)); }
    void registerWrite(uint32_t offset, uint32_t value) { bank.writeRegister(offset, value, 0); }
    // The timer expired: the counter has reached the cycle it was armed for.
    uint32_t abstract_port__timer_callback_handler__signal();

    Signal_63 intr;
    ClockSignal_63 clock;
    PVBus_63 pvbus;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    static Table<RegisterRow> registerRows();
    void common_reset();
    // The position in cycles of "clock"; the counter is its bits above the cycles of a second.
    uint64_t position();
    uint32_t counter();
    // Arms the timer for the next match, counting from the position `now`; returns the
    // cycles armed.
    uint32_t armFrom(uint64_t now);
    void updateInterrupt();

    uint32_t readData() { return counter(); }
    uint32_t readMatch() { return match; }
    void writeMatch(uint32_t value);
    uint32_t readLoad() { return load; }
    void writeLoad(uint32_t value);
    uint32_t readControl() { return control; }
    void writeControl(uint32_t value);
    uint32_t readMask() { return mask; }
    void writeMask(uint32_t value);
    uint32_t readRaw() { return raw; }
    uint32_t readMasked() { return masked; }
    void writeInterruptClear(uint32_t value);

    int64_t RTCDR_reset_value = 0;
    bool RTCDR_use_current_time = true;

    // The position when the timer was last armed, and the cycles it was armed for.
    uint64_t positionAtArming = 0;
    uint32_t armedCycles = 0;
    uint32_t match = 0;
    uint32_t load = 0;
    uint32_t control = 0;
    uint32_t mask = 0;
    uint32_t raw = 0;
    uint32_t masked = 0;

    PeripheralRegisterBank bank;
    PVDevice_63 device;
    TimerCallback_63 timer_callback_handler;
    TimerControl_63 timer_control;
};
HALVANE_GENERATED_FACTORY(RIVNA_RTC)

using ParameterFilter_busslave_of_PVBusSlave_to_RIVNA_RTC = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
