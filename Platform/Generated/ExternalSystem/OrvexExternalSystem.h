#pragma once

// Component__Orvex_External_System: the chip's external subsystem, a microcontroller
// system of an M-class processor model, its SRAM behind an exclusive monitor, two timers,
// a watchdog, a UART with its telnet terminal and its own clock tree. Every processor
// access passes a labeller; what none of the container's windows takes leaves on
// "extsys_pvbus_m" unchanged. "cpuwait" holds the processor in reset; a reset request
// resets every child.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/ValueState_63.h"
#include "Platform/Generated/Protocols/Value_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_External_System
    : public WiredComponent<Component__Orvex_External_System, Component__Orvex_External_System_VESK>
{
public:
    static constexpr unsigned SharedInterrupts = 64;
    static constexpr unsigned ProcessorInterrupts = 240;

    Component__Orvex_External_System(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void abstract_port__cpuwait__setValue(fab::Signal::State level);
    void abstract_port__extsys_reset_request__setValue(fab::Signal::State level);
    void reset(int level) override;

    Signal_63 cpuwait;
    Signal_63 extsys_reset_request;
    ClockSignal_63 master_clock;
    ClockSignal_63 refclk_in;
    ClockSignal_63 sysclk_in;
    InstructionCount_63 ticks;
    ValueState_63 extsys_freq;
    Signal_63 shared_interrupts[SharedInterrupts];
    Signal_63 irqs[ProcessorInterrupts];
    Signal_63 wd_reset;
    PVBus_63 extsys_pvbus_m;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void drive_cpu_reset(fab::Signal::State level);
    void drive_es_peripherals_reset(fab::Signal::State level);
    void ignore_shared_interrupt(fab::Signal::State level);
    // The diagnostics lines of a behaviour: "<path>::<name>(<level>) enter", "<path>::<name>() leave".
    void traceEnter(const char* behaviour, fab::Signal::State level) const;
    void traceLeave(const char* behaviour) const;

    void fixLabel(fab::Params& labeller) const;
    void fixReferenceClock(fab::Params& divider) const;
    void fixSramSize(fab::Params& ram) const;
    void fixClockWatcher(fab::Params& probe) const;

    uint32_t diagnostics = 0;
    uint32_t SRAM0_config = 0;
    uint32_t ref_clk_frequency = 50000000;
    uint32_t extsys_label = 16;
    bool monitor_clocks = false;

    Signal_63 cpu_poreset_out;
    Signal_63 cpu_sysreset_out;
    Signal_63 es_peripherals_reset_out;
    Signal_63 irq13_tieoff;
    Signal_63 irq14_tieoff;
    Signal_63 irq15_tieoff;
    // Selects the input of the processor's clock control.
    Value_63 clkctrl_select;
};
HALVANE_GENERATED_FACTORY(Orvex_External_System)

}  // namespace IoT_Halvane_2400_NMS
