// The host's ports, connections and decoder windows, as tables.

#include <type_traits>

#include "Platform/Generated/OrvexHost.h"

namespace IoT_Halvane_2400_NMS {

// One end of a connection: an own port (or element) of the host, or a child's.
struct Component__Orvex_Host::WiringEnd
{
    fab::Port& (*own)(Component__Orvex_Host&, int element);
    std::size_t child;
    const char* port;
    int element;  // -1: the port itself, not an array element
};

namespace {

using Host = Component__Orvex_Host;
using HostEnd = Host::WiringEnd;

template <auto Member>
fab::Port& ownPort(Host& host, int element)
{
    auto& field = host.*Member;
    if constexpr (std::is_array<std::remove_reference_t<decltype(field)>>::value)
        return field[element];
    else
        return field;
}

template <auto Member>
constexpr HostEnd own(int element = -1)
{
    return {&ownPort<Member>, 0, nullptr, element};
}

constexpr HostEnd at(Host::Child child, const char* port, int element = -1)
{
    return {nullptr, child, port, element};
}

// A connection from `from` to `to`; with a count, as many connections with both
// elements counting up.
struct HostRow
{
    HostEnd from;
    HostEnd to;
    int count = 1;
};

// A decoder window [start, end] that hands accesses on at outStart.
struct HostWindow
{
    Host::Child decoder;
    uint64_t start;
    uint64_t end;
    uint64_t outStart;
    HostEnd target;
};

// A window that keeps addresses as they are.
constexpr HostWindow same(Host::Child decoder, uint64_t start, uint64_t end, HostEnd target)
{
    return {decoder, start, end, start, target};
}

// A 64 KiB window of fc2_decoder onto offset 0 of its target.
constexpr HostWindow frame(uint64_t start, HostEnd target)
{
    return {Host::Fc2Decoder, start, start + 0xFFFF, 0, target};
}

struct PublishedPort
{
    const char* name;
    bool master;
    fab::Port& (*port)(Host&, int element);
    int elements;  // -1: a single port
};

template <auto Member>
constexpr PublishedPort slave(const char* name, int elements = -1)
{
    return {name, false, &ownPort<Member>, elements};
}

template <auto Member>
constexpr PublishedPort master(const char* name, int elements = -1)
{
    return {name, true, &ownPort<Member>, elements};
}

using C = Host;

constexpr PublishedPort PublishedPorts[] = {
    slave<&C::cpuwait>("cpuwait"),
    slave<&C::reset_requested>("reset_requested"),
    slave<&C::poreset>("poreset"),
    slave<&C::master_clock_in>("master_clock_in"),
    slave<&C::REFCLK>("REFCLK"),
    slave<&C::S32KCLK>("S32KCLK"),
    slave<&C::SYSPLLCLK_IN>("SYSPLLCLK_IN"),
    slave<&C::CPUPLLCLK_IN>("CPUPLLCLK_IN"),
    master<&C::cluster0_ticks>("cluster0_ticks", Host::CoreCount),
    master<&C::cluster_freq>("cluster_freq", 1),
    master<&C::systop_reset_out>("systop_reset_out"),
    master<&C::extsys_cpuwait>("extsys_cpuwait", Host::ExternalSystemSlots),
    master<&C::host_mhu_reset>("host_mhu_reset"),
    master<&C::extsys_reset_req>("extsys_reset_req", Host::ExternalSystemSlots),
    slave<&C::se_mhu_reset>("se_mhu_reset"),
    master<&C::fc_tamper_interrupt>("fc_tamper_interrupt"),
    master<&C::tamper_interrupt>("tamper_interrupt"),
    slave<&C::smsc_91c111_intr>("smsc_91c111_intr"),
    slave<&C::virtio_net_intr>("virtio_net_intr"),
    slave<&C::mci_intr>("mci_intr"),
    slave<&C::mci_2_intr>("mci_2_intr"),
    master<&C::ICI0_shared_interrupts>("ICI0_shared_interrupts", Host::RouterLines),
    master<&C::ICI1_shared_interrupts>("ICI1_shared_interrupts", Host::Interface1Lines),
    master<&C::ICI2_shared_interrupts>("ICI2_shared_interrupts", Host::RouterLines),
    master<&C::ap2sec_mhu0_intr_rec_m>("ap2sec_mhu0_intr_rec_m"),
    master<&C::ap2sec_mhu1_intr_rec_m>("ap2sec_mhu1_intr_rec_m"),
    slave<&C::sec2ap_mhu0_intr_rec_s>("sec2ap_mhu0_intr_rec_s"),
    slave<&C::sec2ap_mhu1_intr_rec_s>("sec2ap_mhu1_intr_rec_s"),
    master<&C::host_to_extsys0_mhu0_intr_rec_m>("host_to_extsys0_mhu0_intr_rec_m"),
    master<&C::host_to_extsys0_mhu1_intr_rec_m>("host_to_extsys0_mhu1_intr_rec_m"),
    slave<&C::extsys0_to_host_mhu0_intr_rec_s>("extsys0_to_host_mhu0_intr_rec_s"),
    slave<&C::extsys0_to_host_mhu1_intr_rec_s>("extsys0_to_host_mhu1_intr_rec_s"),
    slave<&C::extsys_wd_reset>("extsys_wd_reset", Host::ExternalSystemSlots),
    master<&C::host_to_se_pvbus_m>("host_to_se_pvbus_m"),
    slave<&C::se_to_host_pvbus_s>("se_to_host_pvbus_s"),
    slave<&C::se_to_host_access_pvbus_s>("se_to_host_access_pvbus_s"),
    master<&C::host_to_extsys_pvbus_m>("host_to_extsys_pvbus_m", Host::ExternalSystemSlots),
    slave<&C::extsys_to_host_pvbus_s>("extsys_to_host_pvbus_s", Host::ExternalSystemSlots),
    master<&C::ext_pvbus_m>("ext_pvbus_m"),
};

// The bus fabric: the four masters, and the firewall components behind the junctions.
constexpr HostRow BusRows[] = {
    {at(C::Cluster0, "pvbus_m0"), at(C::Cluster0Label, "pvbus_s")},
    {at(C::Cluster0Label, "pvbus_m"), at(C::ExclusiveMonitor, "pvbus_s")},
    {at(C::ExclusiveMonitor, "pvbus_m"), at(C::Firewall, "pvbus_component_s", 6)},
    {at(C::Firewall, "pvbus_component_m", 6), at(C::BusDecoder, "pvbus_s")},
    {own<&C::se_to_host_access_pvbus_s>(), at(C::BusDecoder, "pvbus_s")},
    {own<&C::se_to_host_pvbus_s>(), at(C::CommonDecoder, "pvbus_s")},
    {own<&C::extsys_to_host_pvbus_s>(0), at(C::Firewall, "pvbus_component_s", 9)},
    {at(C::Firewall, "pvbus_component_m", 9), at(C::CommonDecoder, "pvbus_s")},
    {own<&C::fc1_pvbus>(), at(C::Firewall, "pvbus_component_s", 1)},
    {at(C::Firewall, "pvbus_component_m", 1), at(C::Fc1Decoder, "pvbus_s")},
    {own<&C::fc3_pvbus>(), at(C::Firewall, "pvbus_component_s", 3)},
    {at(C::Firewall, "pvbus_component_m", 3), at(C::Fc2Decoder, "pvbus_s")},
    {own<&C::fc4_pvbus>(), at(C::Firewall, "pvbus_component_s", 4)},
    {own<&C::fc5_pvbus>(), at(C::Firewall, "pvbus_component_s", 5)},
    {own<&C::fc11_pvbus>(), at(C::Firewall, "pvbus_component_s", 11)},
    {own<&C::fc12_pvbus>(), at(C::Firewall, "pvbus_component_s", 12)},
    {own<&C::fc13_pvbus>(), at(C::Firewall, "pvbus_component_s", 13)},
    {at(C::Firewall, "pvbus_component_m", 4), own<&C::ext_pvbus_m>()},
    {at(C::Firewall, "pvbus_component_m", 5), own<&C::ext_pvbus_m>()},
    {at(C::Firewall, "pvbus_component_m", 11), own<&C::ext_pvbus_m>()},
    {at(C::Firewall, "pvbus_component_m", 12), own<&C::ext_pvbus_m>()},
    {at(C::Firewall, "pvbus_component_m", 13), own<&C::ext_pvbus_m>()},
    {at(C::GicAdaptor, "pvbus_out"), at(C::Gic, "pvbus_s")},
};

constexpr HostWindow Windows[] = {
    // busdecoder: what the cluster and the enclave's access port see.
    same(C::BusDecoder, 0x00000000, 0x00000FFF, at(C::Bir, "pvbus_s")),
    same(C::BusDecoder, 0x02000000, 0x03FFFFFF, own<&C::fc5_pvbus>()),
    same(C::BusDecoder, 0x08000000, 0x0BFFFFFF, own<&C::fc4_pvbus>()),
    same(C::BusDecoder, 0x1A000000, 0x1A60FFFF, own<&C::fc3_pvbus>()),
    {C::BusDecoder, 0x1A800000, 0x1A9FFFFF, 0, at(C::Firewall, "pvbus_program_iface")},
    same(C::BusDecoder, 0x1B000000, 0x1B03FFFF, own<&C::fc1_pvbus>()),
    same(C::BusDecoder, 0x1B800000, 0x1B83FFFF, own<&C::fc1_pvbus>()),
    same(C::BusDecoder, 0x1BC00000, 0x1BC4FFFF, own<&C::fc1_pvbus>()),
    same(C::BusDecoder, 0x1C000000, 0x1CFFFFFF, own<&C::fc1_pvbus>()),
    same(C::BusDecoder, 0x40000000, 0x5FFFFFFF, own<&C::fc11_pvbus>()),
    same(C::BusDecoder, 0x60000000, 0x7FFFFFFF, own<&C::fc12_pvbus>()),
    same(C::BusDecoder, 0x80000000, 0xFFFFFFFF, own<&C::fc13_pvbus>()),
    // fc2_decoder, behind firewall component 3: the host's own peripherals.
    frame(0x1A000000, at(C::HostSysId, "pvbus_s")),
    frame(0x1A010000, at(C::HostSysCtrlRegs, "pvbus_s")),
    frame(0x1A200000, at(C::RefCounter, "pvbus_control_s")),
    frame(0x1A210000, at(C::RefCounter, "pvbus_read_s")),
    frame(0x1A220000, at(C::ApRefclk, "pvbus_ctlbase_s")),
    frame(0x1A230000, at(C::ApRefclk, "pvbus_base_s", 0)),
    frame(0x1A240000, at(C::ApRefclk, "pvbus_base_s", 1)),
    frame(0x1A250000, at(C::ApRefclk, "pvbus_base_s", 2)),
    frame(0x1A260000, at(C::ApRefclk, "pvbus_base_s", 3)),
    frame(0x1A300000, at(C::GenericWatchdog, "ctl_pvbus_s")),
    frame(0x1A310000, at(C::GenericWatchdog, "ref_pvbus_s")),
    frame(0x1A320000, at(C::TrustedWatchdog, "ctl_pvbus_s")),
    frame(0x1A330000, at(C::TrustedWatchdog, "ref_pvbus_s")),
    frame(0x1A400000, at(C::Counter32k, "pvbus_control_s")),
    frame(0x1A410000, at(C::Counter32k, "pvbus_read_s")),
    frame(0x1A420000, at(C::GenericTimer32k, "pvbus_ctlbase_s")),
    frame(0x1A430000, at(C::GenericTimer32k, "pvbus_base_s", 0)),
    frame(0x1A440000, at(C::GenericTimer32k, "pvbus_base_s", 1)),
    frame(0x1A500000, at(C::HostIntrRouter, "pvbus_s")),
    frame(0x1A510000, at(C::Uart0, "pvbus")),
    frame(0x1A520000, at(C::Uart1, "pvbus")),
    frame(0x1A600000, at(C::Rtc, "pvbus")),
    // fc1_decoder, behind firewall component 1: message units, the other subsystems'
    // message frames, the power policy units and the interrupt controller.
    {C::Fc1Decoder, 0x1B000000, 0x1B00FFFF, 0, at(C::HostToExtsys0MhuS, "pvbus_s_snd")},
    same(C::Fc1Decoder, 0x1B010000, 0x1B01FFFF, own<&C::host_to_extsys_pvbus_m>(0)),
    {C::Fc1Decoder, 0x1B020000, 0x1B02FFFF, 0, at(C::HostToExtsys0MhuNs, "pvbus_s_snd")},
    same(C::Fc1Decoder, 0x1B030000, 0x1B03FFFF, own<&C::host_to_extsys_pvbus_m>(0)),
    {C::Fc1Decoder, 0x1B800000, 0x1B80FFFF, 0, at(C::Ap2SecencMhuS, "pvbus_s_snd")},
    same(C::Fc1Decoder, 0x1B810000, 0x1B81FFFF, own<&C::host_to_se_pvbus_m>()),
    {C::Fc1Decoder, 0x1B820000, 0x1B82FFFF, 0, at(C::Ap2SecencMhuNs, "pvbus_s_snd")},
    same(C::Fc1Decoder, 0x1B830000, 0x1B83FFFF, own<&C::host_to_se_pvbus_m>()),
    {C::Fc1Decoder, 0x1BC00000, 0x1BC0FFFF, 0, at(C::ClustopPpu, "pvbus_s")},
    {C::Fc1Decoder, 0x1BC10000, 0x1BC1FFFF, 0, at(C::Core0Ppu, "pvbus_s")},
    {C::Fc1Decoder, 0x1BC20000, 0x1BC2FFFF, 0, at(C::Core1Ppu, "pvbus_s")},
    {C::Fc1Decoder, 0x1BC30000, 0x1BC3FFFF, 0, at(C::Core2Ppu, "pvbus_s")},
    {C::Fc1Decoder, 0x1BC40000, 0x1BC4FFFF, 0, at(C::Core3Ppu, "pvbus_s")},
    {C::Fc1Decoder, 0x1C000000, 0x1CFFFFFF, 0, at(C::GicAdaptor, "pvbus_in")},
    // common_decoder: the enclave's and external system 0's way in.
    same(C::CommonDecoder, 0x02000000, 0x03FFFFFF, own<&C::fc5_pvbus>()),
    {C::CommonDecoder, 0x40100000, 0x40100FFF, 0, at(C::HostToExtsys0MhuS, "pvbus_s_rec")},
    {C::CommonDecoder, 0x40120000, 0x40120FFF, 0, at(C::HostToExtsys0MhuNs, "pvbus_s_rec")},
    {C::CommonDecoder, 0x50004000, 0x50004FFF, 0, at(C::Ap2SecencMhuS, "pvbus_s_rec")},
    {C::CommonDecoder, 0x50006000, 0x50006FFF, 0, at(C::Ap2SecencMhuNs, "pvbus_s_rec")},
    same(C::CommonDecoder, 0x80000000, 0xDFFFFFFF, own<&C::fc13_pvbus>()),
};

constexpr int Cores = int(Host::CoreCount);
constexpr int Lines = int(Host::RouterLines);

// Interrupts, clocks, counters, resets, configuration and power lines.
constexpr HostRow SignalRows[] = {
    // The interrupt controller's shared inputs and their direct sources.
    {own<&C::gic_shared_interrupts>(0), at(C::Gic, "irqs", 0), int(Host::SharedInterruptInputs)},
    {at(C::TrustedWatchdog, "WS0"), own<&C::gic_shared_interrupts>(0)},
    {at(C::GenericWatchdog, "WS1"), own<&C::gic_shared_interrupts>(1)},
    {at(C::Ap2SecencMhuS, "snd_combined_irq"), own<&C::gic_shared_interrupts>(9)},
    {own<&C::sec2ap_mhu0_intr_rec_s>(), own<&C::gic_shared_interrupts>(10)},
    {at(C::HostToExtsys0MhuS, "snd_combined_irq"), own<&C::gic_shared_interrupts>(11)},
    {own<&C::extsys0_to_host_mhu0_intr_rec_s>(), own<&C::gic_shared_interrupts>(12)},
    {at(C::Uart0, "intr"), own<&C::gic_shared_interrupts>(19)},
    {at(C::Uart1, "intr"), own<&C::gic_shared_interrupts>(20)},
    {own<&C::extsys_wd_reset>(0), own<&C::gic_shared_interrupts>(23)},
    {at(C::GenericWatchdog, "WS0"), own<&C::gic_shared_interrupts>(32)},
    {at(C::Ap2SecencMhuNs, "snd_combined_irq"), own<&C::gic_shared_interrupts>(44)},
    {own<&C::sec2ap_mhu1_intr_rec_s>(), own<&C::gic_shared_interrupts>(45)},
    {at(C::HostToExtsys0MhuNs, "snd_combined_irq"), own<&C::gic_shared_interrupts>(46)},
    {own<&C::extsys0_to_host_mhu1_intr_rec_s>(), own<&C::gic_shared_interrupts>(47)},
    // The router's inputs and outputs.
    {at(C::Firewall, "irq_signal"), at(C::HostIntrRouter, "shared_interrupt", 0)},
    {at(C::ApRefclk, "cntpsirq", 0), at(C::HostIntrRouter, "shared_interrupt", 3), 4},
    {at(C::GenericTimer32k, "cntpsirq", 0), at(C::HostIntrRouter, "shared_interrupt", 7), 2},
    {at(C::Rtc, "intr"), at(C::HostIntrRouter, "shared_interrupt", 37)},
    {own<&C::virtio_net_intr>(), at(C::HostIntrRouter, "shared_interrupt", 60)},
    {own<&C::mci_intr>(), at(C::HostIntrRouter, "shared_interrupt", 61)},
    {own<&C::mci_2_intr>(), at(C::HostIntrRouter, "shared_interrupt", 62)},
    {own<&C::smsc_91c111_intr>(), at(C::HostIntrRouter, "shared_interrupt", 63)},
    {at(C::HostIntrRouter, "out_interrupts0", 0), own<&C::ICI0_shared_interrupts>(0), Lines},
    {at(C::HostIntrRouter, "out_interrupts1", 0), own<&C::ICI1_shared_interrupts>(0), Lines},
    {at(C::HostIntrRouter, "out_interrupts2", 0), own<&C::ICI2_shared_interrupts>(0), Lines},
    {at(C::HostIntrRouter, "tamper_interrupt"), own<&C::tamper_interrupt>()},
    // Interface 1 of the router feeds sixteen of the controller's inputs.
    {own<&C::ICI1_shared_interrupts>(0), own<&C::gic_shared_interrupts>(4)},
    {own<&C::ICI1_shared_interrupts>(1), own<&C::gic_shared_interrupts>(6)},
    {own<&C::ICI1_shared_interrupts>(2), own<&C::gic_shared_interrupts>(5)},
    {own<&C::ICI1_shared_interrupts>(3), own<&C::gic_shared_interrupts>(2)},
    {own<&C::ICI1_shared_interrupts>(4), own<&C::gic_shared_interrupts>(33), 3},
    {own<&C::ICI1_shared_interrupts>(7), own<&C::gic_shared_interrupts>(3)},
    {own<&C::ICI1_shared_interrupts>(8), own<&C::gic_shared_interrupts>(36)},
    {own<&C::ICI1_shared_interrupts>(9), own<&C::gic_shared_interrupts>(42), 2},
    {own<&C::ICI1_shared_interrupts>(37), own<&C::gic_shared_interrupts>(26)},
    {own<&C::ICI1_shared_interrupts>(60), own<&C::gic_shared_interrupts>(113)},
    {own<&C::ICI1_shared_interrupts>(61), own<&C::gic_shared_interrupts>(117)},
    {own<&C::ICI1_shared_interrupts>(62), own<&C::gic_shared_interrupts>(115)},
    {own<&C::ICI1_shared_interrupts>(63), own<&C::gic_shared_interrupts>(116)},
    // The cores' interrupt and timer lines.
    {at(C::Gic, "irqcpu", 0), at(C::Cluster0, "irq", 0), Cores},
    {at(C::Gic, "fiqcpu", 0), at(C::Cluster0, "fiq", 0), Cores},
    {at(C::Gic, "virqcpu", 0), at(C::Cluster0, "virq", 0), Cores},
    {at(C::Gic, "vfiqcpu", 0), at(C::Cluster0, "vfiq", 0), Cores},
    {at(C::Cluster0, "CNTPNSIRQ", 0), at(C::Gic, "cntpnsirq", 0), Cores},
    {at(C::Cluster0, "CNTPSIRQ", 0), at(C::Gic, "cntpsirq", 0), Cores},
    {at(C::Cluster0, "CNTVIRQ", 0), at(C::Gic, "cntvirq", 0), Cores},
    {at(C::Cluster0, "CNTHPIRQ", 0), at(C::Gic, "cnthpirq", 0), Cores},
    {at(C::ExclusiveMonitor, "excl_cleared"), own<&C::cluster0_event>()},
    {own<&C::cluster0_event>(), at(C::Cluster0, "event")},
    // The message handling units' interrupts towards the other subsystems.
    {at(C::Ap2SecencMhuS, "mhu_combined_irq"), own<&C::ap2sec_mhu0_intr_rec_m>()},
    {at(C::Ap2SecencMhuNs, "mhu_combined_irq"), own<&C::ap2sec_mhu1_intr_rec_m>()},
    {at(C::HostToExtsys0MhuS, "mhu_combined_irq"), own<&C::host_to_extsys0_mhu0_intr_rec_m>()},
    {at(C::HostToExtsys0MhuNs, "mhu_combined_irq"), own<&C::host_to_extsys0_mhu1_intr_rec_m>()},
    // The clock tree and what steers and observes it.
    {own<&C::master_clock_in>(), at(C::Clock32Mhz, "clk_in")},
    {at(C::Clock32Mhz, "clk_out"), at(C::UartClkCtrl, "xClk_in")},
    {own<&C::REFCLK>(), at(C::RefCounter, "clk_in")},
    {own<&C::REFCLK>(), at(C::C0ClkCtrl, "refClk_in")},
    {own<&C::REFCLK>(), at(C::UartClkCtrl, "refClk_in")},
    {own<&C::SYSPLLCLK_IN>(), at(C::C0ClkCtrl, "sysClk_in")},
    {own<&C::CPUPLLCLK_IN>(), at(C::C0ClkCtrl, "xClk_in")},
    {own<&C::S32KCLK>(), at(C::Counter32k, "clk_in")},
    {own<&C::S32KCLK>(), at(C::Rtc, "clock")},
    {at(C::C0ClkCtrl, "clk_out"), at(C::Cluster0, "clk_in")},
    {at(C::C0ClkCtrl, "clk_out"), at(C::C0ClockWatcher, "clk_in")},
    {at(C::UartClkCtrl, "clk_out"), at(C::Uart0, "clk_in_ref")},
    {at(C::UartClkCtrl, "clk_out"), at(C::Uart1, "clk_in_ref")},
    {at(C::HostSysCtrlRegs, "hostcpu_clksel"), at(C::C0ClkCtrl, "clkSel")},
    {at(C::HostSysCtrlRegs, "hostcpu_clkdiv0"), at(C::C0ClkCtrl, "clkDivSys")},
    {at(C::HostSysCtrlRegs, "hostcpu_clkdiv1"), at(C::C0ClkCtrl, "clkDivExt")},
    {at(C::HostSysCtrlRegs, "hostcpu_clken"), at(C::C0ClkCtrl, "clkEnable")},
    {at(C::HostSysCtrlRegs, "uart_clksel"), at(C::UartClkCtrl, "clkSel")},
    {at(C::HostSysCtrlRegs, "uart_clkdiv"), at(C::UartClkCtrl, "clkDivSys")},
    {at(C::HostSysCtrlRegs, "uart_clken"), at(C::UartClkCtrl, "clkEnable")},
    {at(C::C0ClockWatcher, "freq_changed"), own<&C::cluster_freq>(0)},
    {at(C::Cluster0, "ticks", 0), own<&C::cluster0_ticks>(0), Cores},
    // The system counters.
    {at(C::RefCounter, "cntvalueb"), at(C::TrustedWatchdog, "cntvalueb")},
    {at(C::RefCounter, "cntvalueb"), at(C::ApRefclk, "cntvalueb")},
    {at(C::RefCounter, "cntvalueb"), at(C::GenericWatchdog, "cntvalueb")},
    {at(C::RefCounter, "cntvalueb"), at(C::Cluster0, "cntvalueb")},
    {at(C::Counter32k, "cntvalueb"), at(C::GenericTimer32k, "cntvalueb")},
    // The reset network.
    {own<&C::host_peripherals_reset>(), own<&C::host_mhu_reset>()},
    {own<&C::host_peripherals_reset>(), at(C::Gic, "reset_signal")},
    {own<&C::host_peripherals_reset>(), at(C::Bir, "poreset")},
    {own<&C::host_peripherals_reset>(), at(C::Firewall, "reset_signal")},
    {own<&C::host_peripherals_reset>(), at(C::HostIntrRouter, "reset_signal")},
    {own<&C::host_peripherals_reset>(), at(C::RefCounter, "counter_reset")},
    {own<&C::host_mhu_reset>(), at(C::Ap2SecencMhuS, "reset_snd")},
    {own<&C::host_mhu_reset>(), at(C::Ap2SecencMhuNs, "reset_snd")},
    {own<&C::host_mhu_reset>(), at(C::HostToExtsys0MhuS, "reset_snd")},
    {own<&C::host_mhu_reset>(), at(C::HostToExtsys0MhuNs, "reset_snd")},
    {own<&C::host_mhu_reset>(), at(C::HostToExtsys0MhuS, "reset_rec")},
    {own<&C::host_mhu_reset>(), at(C::HostToExtsys0MhuNs, "reset_rec")},
    {own<&C::se_mhu_reset>(), at(C::Ap2SecencMhuS, "reset_rec")},
    {own<&C::se_mhu_reset>(), at(C::Ap2SecencMhuNs, "reset_rec")},
    {own<&C::cluster0_core_reset>(0), at(C::Cluster0, "reset", 0), Cores},
    {own<&C::cluster0_core_reset>(0), at(C::Cluster0, "cpuporeset", 0), Cores},
    {at(C::HostSysCtrlRegs, "cpu_wakeup", 0), own<&C::cluster0_core_reset>(0), Cores},
    {own<&C::cluster0_presetdbg>(), at(C::Cluster0, "presetdbg")},
    {own<&C::cluster0_l2reset>(), at(C::Cluster0, "l2reset")},
    {own<&C::reset_requested>(), at(C::HostSysCtrlRegs, "sysresetreq")},
    {at(C::TrustedWatchdog, "WS1"), at(C::ResetOrGate, "input", 0)},
    {at(C::ResetOrGate, "output"), at(C::TrustedWatchdog, "reset_in")},
    {at(C::ResetOrGate, "output"), at(C::GenericWatchdog, "reset_in")},
    {at(C::ResetOrGate, "output"), own<&C::systop_reset_out>()},
    {at(C::HostSysCtrlRegs, "extsys_reset_req", 0), own<&C::extsys_reset_req>(0), int(Host::ExternalSystemSlots)},
    {at(C::HostSysCtrlRegs, "extsys_cpuwait", 0), own<&C::extsys_cpuwait>(0), int(Host::ExternalSystemSlots)},
    // Configuration and lock lines of the host system control registers.
    {at(C::HostSysCtrlRegs, "cryptodisable"), at(C::Cluster0, "cryptodisable", 0)},
    {at(C::HostSysCtrlRegs, "cryptodisable"), at(C::Cluster0, "cryptodisable", 1)},
    {at(C::HostSysCtrlRegs, "cryptodisable"), at(C::Cluster0, "cryptodisable", 2)},
    {at(C::HostSysCtrlRegs, "cryptodisable"), at(C::Cluster0, "cryptodisable", 3)},
    {at(C::HostSysCtrlRegs, "cfgend", 0), at(C::Cluster0, "cfgend", 0), Cores},
    {at(C::HostSysCtrlRegs, "vinithi", 0), at(C::Cluster0, "vinithi", 0), Cores},
    {at(C::HostSysCtrlRegs, "aa64naa32", 0), at(C::Cluster0, "aa64naa32", 0), Cores},
    {at(C::HostSysCtrlRegs, "rvbaraddr", 0), at(C::Cluster0, "rvbaraddr", 0), Cores},
    {at(C::HostSysCtrlRegs, "cfgte", 0), at(C::Cluster0, "cfgte", 0), Cores},
    {at(C::HostSysCtrlRegs, "cp15sdisable", 0), at(C::Cluster0, "cp15sdisable", 0), Cores},
    {at(C::HostSysCtrlRegs, "cfgsdisable"), at(C::Gic, "cfgsdisable")},
    {at(C::HostSysCtrlRegs, "interruptrouterlock"), at(C::HostIntrRouter, "lockdown")},
    {at(C::HostSysCtrlRegs, "firewall_lock"), at(C::Firewall, "lockdown")},
    // The power policy units.
    {at(C::ClustopPpu, "irq"), at(C::HostSysCtrlRegs, "host_ppu_intr_input", 0)},
    {at(C::Core0Ppu, "irq"), at(C::HostSysCtrlRegs, "host_ppu_intr_input", 1)},
    {at(C::Core1Ppu, "irq"), at(C::HostSysCtrlRegs, "host_ppu_intr_input", 2)},
    {at(C::Core2Ppu, "irq"), at(C::HostSysCtrlRegs, "host_ppu_intr_input", 3)},
    {at(C::Core3Ppu, "irq"), at(C::HostSysCtrlRegs, "host_ppu_intr_input", 4)},
    {at(C::ClustopPpu, "irq"), at(C::PPUIntrOrGate, "input", 0)},
    {at(C::Core0Ppu, "irq"), at(C::PPUIntrOrGate, "input", 1)},
    {at(C::Core1Ppu, "irq"), at(C::PPUIntrOrGate, "input", 2)},
    {at(C::Core2Ppu, "irq"), at(C::PPUIntrOrGate, "input", 3)},
    {at(C::Core3Ppu, "irq"), at(C::PPUIntrOrGate, "input", 4)},
    {at(C::ClustopPpu, "devpactive"), at(C::PpuPchannelListener, "dev_pchannel_s")},
    {at(C::Core0Ppu, "devpactive"), at(C::PpuPchannelListener, "dev_pchannel_s")},
    {at(C::Core1Ppu, "devpactive"), at(C::PpuPchannelListener, "dev_pchannel_s")},
    {at(C::Core2Ppu, "devpactive"), at(C::PpuPchannelListener, "dev_pchannel_s")},
    {at(C::Core3Ppu, "devpactive"), at(C::PpuPchannelListener, "dev_pchannel_s")},
    // Tamper and serial lines.
    {at(C::Firewall, "irq_signal_tamper"), own<&C::fc_tamper_interrupt>()},
    {at(C::Uart0, "serial_out"), at(C::HostTerminal0, "serial")},
    {at(C::Uart1, "serial_out"), at(C::HostTerminal1, "serial")},
};

}  // namespace

fab::Port& Component__Orvex_Host::portAt(const WiringEnd& end, int offset)
{
    const int element = end.element < 0 ? -1 : end.element + offset;
    if (end.own)
        return end.own(*this, element);
    return element < 0 ? childPort(end.child, end.port) : childPort(end.child, end.port, element);
}

void Component__Orvex_Host::add_abstractports__()
{
    for (const PublishedPort& published : PublishedPorts) {
        if (published.elements < 0) {
            fab::Port& port = published.port(*this, -1);
            published.master ? publishMasterPort(published.name, port) : publishSlavePort(published.name, port);
            continue;
        }
        for (int index = 0; index < published.elements; ++index) {
            fab::Port& port = published.port(*this, index);
            published.master ? publishMasterPortIndex(published.name, port, index)
                             : publishSlavePortIndex(published.name, port, index);
        }
    }
}

void Component__Orvex_Host::wire_connectionmap__()
{
    for (const Table<HostRow>& rows : {Table<HostRow>(BusRows), Table<HostRow>(SignalRows)})
        for (const HostRow& row : rows)
            for (int offset = 0; offset < row.count; ++offset)
                portAt(row.from, offset).connectTo(portAt(row.to, offset), fab::EdgeLabelPtr());
    for (const HostWindow& window : Windows)
        mapRange(window.decoder, window.start, window.end, window.outStart,
                 window.outStart + (window.end - window.start), portAt(window.target, 0));
}

}  // namespace IoT_Halvane_2400_NMS
