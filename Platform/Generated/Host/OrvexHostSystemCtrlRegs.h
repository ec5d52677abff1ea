#pragma once

// Component__Orvex_Host_System_CtrlRegs: the host's base system control registers in one
// 4 KiB window: the cluster's and cores' configuration lines and reset addresses, core
// wake-up, external-system reset and CPU wait, the host CPU and UART clock controls, locks,
// the reset syndrome and the power policy units' interrupt status. "poreset" and
// "sysresetreq" share one level; a change to Set runs the register reset, which leaves
// the syndrome, the power requests, the interrupt status and the dividers as they are.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"
#include "Platform/Generated/Protocols/Value_64_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_Host_System_CtrlRegs
    : public RegisterWindowComponent<Component__Orvex_Host_System_CtrlRegs, Component__Orvex_Host_System_CtrlRegs_VESK>
{
public:
    static constexpr unsigned CoreCount = 4;
    static constexpr unsigned ExternalSystemCount = 4;
    static constexpr unsigned PowerPolicyUnitCount = 5;

    Component__Orvex_Host_System_CtrlRegs(const char* name, fab::SimulationContext* context,
                                          const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    pv::Tx_Result abstract_port__device__write(pv::WriteTransaction tx);
    // The register write of bus and debugger alike, the diagnostics trace included.
    void registerWrite(uint32_t offset, uint32_t value, RegisterOrigin origin);
    // A register write, or for a register refused to the debugger its read-only warning.
    int debug_write(unsigned id, const uint64_t* value, bool sideEffects) override;

    void abstract_port__poreset__setValue(fab::Signal::State state);
    void abstract_port__sysresetreq__setValue(fab::Signal::State state);
    void abstract_port__host_ppu_intr_input__setValue(uint32_t index, fab::Signal::State state);

    void init() override;
    // The control-port reset: every register of the map to its reset value, then the
    // register reset.
    void reset(int level) override;

    Signal_63 host_ppu_intr_input[PowerPolicyUnitCount];
    Signal_63 sysresetreq;
    Signal_63 poreset;
    Signal_63 cfgend[CoreCount];
    Signal_63 cfgte[CoreCount];
    Signal_63 vinithi[CoreCount];
    Signal_63 aa64naa32[CoreCount];
    Signal_63 cryptodisable;
    Signal_63 cp15sdisable[CoreCount];
    Value_64_63 rvbaraddr[CoreCount];
    Signal_63 cfgsdisable;
    Signal_63 interruptrouterlock;
    Signal_63 firewall_lock;
    Value_63 hostcpu_clksel;
    Signal_63 hostcpu_clken;
    ClockRateControl_63 hostcpu_clkdiv0;
    ClockRateControl_63 hostcpu_clkdiv1;
    Signal_63 extsys_reset_req[ExternalSystemCount];
    Signal_63 extsys_cpuwait[ExternalSystemCount];
    Signal_63 cpu_wakeup[CoreCount];
    Value_63 uart_clksel;
    ClockRateControl_63 uart_clkdiv;
    Signal_63 uart_clken;

protected:
    void add_abstractports__() override;

private:
    // Resets
    void registerReset(int level);
    void handle_reset_signal(fab::Signal::State state, uint32_t syndromeBit, const char* input);
    void es_reset(unsigned system);
    void es_reset_handler(unsigned system, uint32_t value);

    // Register hooks
    void onClusterConfig(RegisterAccess& access);
    void onStaticConfig(RegisterAccess& access);
    void onResetAddress(RegisterAccess& access);
    void onBootMask(RegisterAccess& access);
    void onWakeup(RegisterAccess& access);
    void onExternalSystemRead(RegisterAccess& access);
    void onExternalSystemControl(RegisterAccess& access);
    void onPowerRequest(RegisterAccess& access);
    void onLockSet(RegisterAccess& access);
    void onLockClear(RegisterAccess& access);
    void onClock(RegisterAccess& access);
    void onClockForce(RegisterAccess& access);
    void onInvalid(RegisterAccess& access);

    // What the registers drive
    void wakeup_host_cpu(uint32_t newlySet);
    void updateStaticConfig(unsigned core, uint32_t value);
    void updateRvbar(unsigned core, uint32_t low, uint32_t high);
    void updateLockCtrl(uint32_t lock);
    uint32_t updateHostCpuClkCtrl(const char* name, uint32_t value);
    uint32_t updateHostCpuClkDiv(const char* name, uint32_t value);
    uint32_t updateClkCtrl(const char* name, uint32_t value);
    uint32_t updateClkDiv(const char* name, uint32_t value);
    uint32_t updateHostUartClkCtrl(uint32_t value);

    bool hostLocked() const;
    bool drivesResetAddresses() const { return hostCpuType == 2 || hostCpuType == 3; }
    bool tracing() const { return diagnostics == 4; }
    void traceLine(const std::string& text) const;
    void inform(const std::string& text);
    std::string clockHeader(const char* name, uint32_t value) const;

    uint32_t diagnostics = 0;
    uint32_t hostCpuType = 0;
    uint32_t numCores = 0;
    uint32_t numExtsys = 0;
    bool cpuwaitWriteEnable = true;
    // Shared by "poreset" and "sysresetreq".
    fab::Signal::State resetLevel = fab::Signal::Clear;
};
HALVANE_GENERATED_FACTORY(Orvex_Host_System_CtrlRegs)

using ParameterFilter_pvbusslave_of_PVBusSlave_to_Orvex_Host_System_CtrlRegs = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
