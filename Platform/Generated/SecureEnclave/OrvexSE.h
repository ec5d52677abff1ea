#pragma once

// Component__Orvex_SE: the secure enclave, instance "se" of the top. An M-class core with
// its boot ROM (a NOR flash and its loader) and SRAM behind exclusive monitors, clock
// control, the system and chassis control registers, timers, watchdogs, a UART with its
// terminal, four message handling units toward host and external system, a power policy
// unit, a firewall on the way out, the crypto accelerator with its one-time-programmable
// memory, and the glue between them. Its children, the values it fixes for them, its
// address windows and its wiring are tables (OrvexSE.cpp); its own behaviour is the
// enclave reset: the OR of its power-on reset and its core's reset request arrives on
// "directreset", resets every child, holds the peripherals and chassis registers while
// Set and pulses the core's resets.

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

class Component__Orvex_SE : public WiredComponent<Component__Orvex_SE, Component__Orvex_SE_VESK>
{
public:
    static constexpr unsigned ExtsysMhuResets = 4;
    static constexpr unsigned ExternalInterrupts = 128;
    static constexpr unsigned CoreInterruptTieOffs = 32;
    // What the core's calibration input holds from init on: 327 ticks of the 32768 Hz
    // reference in 10 ms, marked inexact (bit 24).
    static constexpr unsigned CoreCalibration = 0x01000147;

    Component__Orvex_SE(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;
    void abstract_port__directreset__setValue(fab::Signal::State state);
    void secenc_peripherals_reset(fab::Signal::State state);

    // Published ports, in publishing order.
    ClockSignal_63 master_clock;
    ClockSignal_63 clk32k_in;
    ClockSignal_63 refclk_in;
    ClockSignal_63 sysclk_in;
    ValueState_63 se_freq;
    InstructionCount_63 ticks;
    Signal_63 poreset;
    Signal_63 soc_reset_out;
    Signal_63 host_cpuwait;
    Signal_63 host_reset_req;
    Signal_63 se_mhu_reset;
    Signal_63 host_mhu_reset;
    Signal_63 extsys_mhu_reset[ExtsysMhuResets];
    Signal_63 ext_interrupts[ExternalInterrupts];
    Signal_63 fc_tamper_interrupt;
    Signal_63 tamper_interrupt;
    Signal_63 sec2ap_mhu0_intr_rec_m;
    Signal_63 sec2ap_mhu1_intr_rec_m;
    Signal_63 ap2sec_mhu0_intr_rec_s;
    Signal_63 ap2sec_mhu1_intr_rec_s;
    Signal_63 se_to_extsys0_mhu0_intr_rec_m;
    Signal_63 se_to_extsys0_mhu1_intr_rec_m;
    Signal_63 extsys0_to_se_mhu0_intr_rec_s;
    Signal_63 extsys0_to_se_mhu1_intr_rec_s;
    PVBus_63 se_to_host_access_pvbus_m;
    PVBus_63 se_to_host_pvbus_m;
    PVBus_63 host_to_se_pvbus_s;
    PVBus_63 se_to_extsys_pvbus_m;
    PVBus_63 extsys_to_se_pvbus_s;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    static Table<WiringRow> wiringRows();
    void applyDirectReset(fab::Signal::State state);
    void holdCore(fab::Signal::State state);
    void selectFirstClock();

    void fixSysCtrlRegs(fab::Params& regs) const;
    void fixChassisCtrlRegs(fab::Params& regs) const;
    void fixBootRom(fab::Params& flash) const;
    void fixSram(fab::Params& ram) const;
    void fixClockWatcher(fab::Params& probe) const;
    void fixFirewall(fab::Params& firewall) const;

    uint32_t diagnostics = 0;
    uint32_t BootROM_config = 1;
    uint32_t trustedSRAM_config = 4;
    bool monitor_clocks = false;
    bool SECENC_FW_BYPASS = true;
    bool HOST_CPUWAIT_WEN = true;

protected:
    // Internal ports.
    Signal_63 directreset;
    Signal_63 cpu_poreset;
    Signal_63 cpu_sysreset;
    Signal_63 peripherals_reset;
    Value_63 cpu_stcalib;
    Signal_63 cpu_intisr4_clear;
    Signal_63 cpu_intisr_tieoff[CoreInterruptTieOffs];
    PVBus_63 cpu_to_fc1_pvbus;
    PVBus_63 crypto_to_fc1_pvbus;

private:
    // A level that arrives on directreset while one is handled (the reset of the
    // children releases a SoC reset request) is applied once that one is done.
    bool handlingDirectReset = false;
    bool directResetPending = false;
    fab::Signal::State pendingDirectReset = fab::Signal::Clear;
};
HALVANE_GENERATED_FACTORY(Orvex_SE)

}  // namespace IoT_Halvane_2400_NMS
