#pragma once

// Component__Orvex_Host: the host subsystem. It builds 41 children (the four-core cluster
// and its interrupt controller from the processor-model library, the host's registers,
// timers, watchdogs, counters, UARTs with their terminals, message handling units,
// interrupt router, firewall, power policy units and the bus decoders), fixes their
// parameters, and wires them: the cluster's accesses are labelled, pass the exclusive
// monitor and firewall component 6 and are decoded by "busdecoder"; what lies outside
// the host leaves on "ext_pvbus_m" and the enclave and external system ports.
//
// Its own behaviour is the reset and CPU-wait control on "cpuwait", "reset_requested"
// and "poreset": the cluster's core, debug and L2 resets and the host peripherals' reset.
// The tables (children, fixed values, filters, ports, rows, windows) are in
// OrvexHost.cpp and OrvexHostWiring.cpp.

#include <cstddef>
#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/ValueState_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_Host : public WiredComponent<Component__Orvex_Host, Component__Orvex_Host_VESK>
{
public:
    static constexpr unsigned CoreCount = 4;
    static constexpr unsigned ExternalSystemSlots = 4;
    static constexpr unsigned SharedInterruptInputs = 224;
    static constexpr unsigned RouterLines = 64;
    static constexpr unsigned Interface1Lines = 96;

    // The children in child order.
    enum Child : std::size_t
    {
        Cluster0,
        Cluster0Label,
        Gic,
        GicAdaptor,
        HostSysCtrlRegs,
        HostSysId,
        C0ClkCtrl,
        UartClkCtrl,
        ApRefclk,
        C0ClockWatcher,
        Clock32Mhz,
        GenericWatchdog,
        TrustedWatchdog,
        ResetOrGate,
        PPUIntrOrGate,
        Rtc,
        Uart0,
        Uart1,
        HostTerminal0,
        HostTerminal1,
        Bir,
        BusDecoder,
        CommonDecoder,
        ExclusiveMonitor,
        Ap2SecencMhuS,
        Ap2SecencMhuNs,
        HostToExtsys0MhuS,
        HostToExtsys0MhuNs,
        RefCounter,
        Counter32k,
        GenericTimer32k,
        HostIntrRouter,
        Firewall,
        ClustopPpu,
        Core0Ppu,
        Core1Ppu,
        Core2Ppu,
        Core3Ppu,
        PpuPchannelListener,
        Fc2Decoder,
        Fc1Decoder,
        ChildCount
    };

    Component__Orvex_Host(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    // The children's parts the container fixes beyond their tables.
    void fixCluster0(fab::Params& cluster) const;
    void fixHostSysCtrlRegs(fab::Params& registers) const;
    void fixClockWatcher(fab::Params& probe) const;
    void fixFirewall(fab::Params& firewall) const;

    // Starts the CPU wait: the cores stay held until software releases them.
    void init() override;

    void abstract_port__cpuwait__setValue(fab::Signal::State state);
    void abstract_port__reset_requested__setValue(fab::Signal::State state);
    void abstract_port__poreset__setValue(fab::Signal::State state);

    fab::Signal::State cpuwaitState() const { return cpuwait_state; }
    fab::ComponentBase& childComponent(Child which) const { return *child(which); }

    // Ports: published ones first, then the internal lines and bus junctions.
    Signal_63 cpuwait;
    Signal_63 reset_requested;
    Signal_63 poreset;
    ClockSignal_63 master_clock_in;
    ClockSignal_63 REFCLK;
    ClockSignal_63 S32KCLK;
    ClockSignal_63 SYSPLLCLK_IN;
    ClockSignal_63 CPUPLLCLK_IN;
    InstructionCount_63 cluster0_ticks[CoreCount];
    ValueState_63 cluster_freq[1];
    Signal_63 cluster0_event;
    Signal_63 host_peripherals_reset;
    Signal_63 cluster0_core_reset[CoreCount];
    Signal_63 systop_reset_out;
    Signal_63 extsys_cpuwait[ExternalSystemSlots];
    Signal_63 host_mhu_reset;
    Signal_63 extsys_reset_req[ExternalSystemSlots];
    Signal_63 se_mhu_reset;
    Signal_63 gic_shared_interrupts[SharedInterruptInputs];
    Signal_63 fc_tamper_interrupt;
    Signal_63 tamper_interrupt;
    Signal_63 smsc_91c111_intr;
    Signal_63 virtio_net_intr;
    Signal_63 mci_intr;
    Signal_63 mci_2_intr;
    Signal_63 ICI0_shared_interrupts[RouterLines];
    Signal_63 ICI1_shared_interrupts[Interface1Lines];
    Signal_63 ICI2_shared_interrupts[RouterLines];
    Signal_63 ap2sec_mhu0_intr_rec_m;
    Signal_63 ap2sec_mhu1_intr_rec_m;
    Signal_63 sec2ap_mhu0_intr_rec_s;
    Signal_63 sec2ap_mhu1_intr_rec_s;
    Signal_63 host_to_extsys0_mhu0_intr_rec_m;
    Signal_63 host_to_extsys0_mhu1_intr_rec_m;
    Signal_63 extsys0_to_host_mhu0_intr_rec_s;
    Signal_63 extsys0_to_host_mhu1_intr_rec_s;
    Signal_63 extsys_wd_reset[ExternalSystemSlots];
    PVBus_63 host_to_se_pvbus_m;
    PVBus_63 se_to_host_pvbus_s;
    PVBus_63 se_to_host_access_pvbus_s;
    PVBus_63 host_to_extsys_pvbus_m[ExternalSystemSlots];
    PVBus_63 extsys_to_host_pvbus_s[ExternalSystemSlots];
    PVBus_63 ext_pvbus_m;
    PVBus_63 fc1_pvbus;
    PVBus_63 fc3_pvbus;
    PVBus_63 fc11_pvbus;
    PVBus_63 fc12_pvbus;
    PVBus_63 fc4_pvbus;
    PVBus_63 fc5_pvbus;
    PVBus_63 fc13_pvbus;
    Signal_63 cluster0_presetdbg;
    Signal_63 cluster0_l2reset;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void drive_host_peripherals_reset(fab::Signal::State state);
    void drive_cluster_reset(fab::Signal::State state);
    void traceEnter(const char* operation, fab::Signal::State state) const;

    bool cache_state_modelled = false;
    bool monitor_clocks = false;
    int32_t trustedSRAM_config = 1;
    int32_t diagnostics = 0;
    bool HOST_FW_BYPASS = true;
    bool EXT_SYS0_CPUWAIT_WEN = true;

    fab::Signal::State cpuwait_state = fab::Signal::Set;
};
HALVANE_GENERATED_FACTORY(Orvex_Host)

}  // namespace IoT_Halvane_2400_NMS
