#pragma once

// Component__Orvex_SE_Chassis_CtrlRegs: the registers through which enclave firmware
// controls the chip around it, in one 4 KiB window: it holds the host in CPU wait after
// every reset until firmware releases it, requests host and SoC resets and records why
// the SoC was reset, mirrors 128 interrupt sources and masks them on their way to the
// interrupt collator, and sets the enclave's clock source, enable and divider.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_SE_Chassis_CtrlRegs
    : public RegisterWindowComponent<Component__Orvex_SE_Chassis_CtrlRegs, Component__Orvex_SE_Chassis_CtrlRegs_VESK>
{
public:
    static constexpr unsigned InterruptCount = 128;
    // Inputs from here on have no status or mask register.
    static constexpr unsigned RegisteredInterrupts = 96;

    Component__Orvex_SE_Chassis_CtrlRegs(const char* name, fab::SimulationContext* context,
                                         const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    pv::Tx_Result abstract_port__device__write(pv::WriteTransaction tx);

    void abstract_port__reset_in__setValue(fab::Signal::State state);
    void abstract_port__secenc_chs_intisr_input__setValue(uint32_t index, fab::Signal::State state);
    void abstract_port__soc_watchdog_reset__setValue(fab::Signal::State state);

    void init() override;
    // The control-port reset: every register word to 0, then the block reset.
    void reset(int level) override;

    Signal_63 reset_in;
    Signal_63 secenc_chs_intisr_input[InterruptCount];
    Signal_63 soc_watchdog_reset;
    Value_63 secenc_clksel;
    Signal_63 secenc_clken;
    ClockRateControl_63 secenc_clkdiv;
    Signal_63 secenc_chs_intisr_out[InterruptCount];
    Signal_63 host_reset_req;
    Signal_63 host_cpuwait;
    Signal_63 soc_reset_out;

protected:
    void add_abstractports__() override;

private:
    void blockReset(int level);
    void host_reset();
    void host_reset_handler(uint32_t value);
    void handleSocReset(fab::Signal::State level, uint32_t syndromeBit);
    uint32_t updateClkCtrl(uint32_t value);
    uint32_t updateClkDiv(uint32_t value);

    void onHostResetControl(RegisterAccess& access);
    void onSocResetControl(RegisterAccess& access);
    void onMask(RegisterAccess& access);
    void onPowerRequest(RegisterAccess& access);
    void onClock(RegisterAccess& access);
    void onClockForce(RegisterAccess& access);
    void onInvalid(RegisterAccess& access);

    bool tracing() const { return diagnostics > 3; }
    void traceLine(const std::string& text) const;

    uint32_t diagnostics = 0;
    bool cpuwaitWriteEnable = true;
    fab::Signal::State socResetLevel = fab::Signal::Clear;
    fab::Signal::State resetInLevel = fab::Signal::Clear;
};
HALVANE_GENERATED_FACTORY(Orvex_SE_Chassis_CtrlRegs)

using ParameterFilter_pvbusslave_of_PVBusSlave_to_Orvex_SE_Chassis_CtrlRegs = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
