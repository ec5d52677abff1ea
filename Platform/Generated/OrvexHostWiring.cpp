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
fab::Port& hostOwnPort(Host& host, int element)
{
    auto& field = host.*Member;
    if constexpr (std::is_array<std::remove_reference_t<decltype(field)>>::value)
        return field[element];
    else
        return field;
}

template <auto Member>
constexpr HostEnd ownOf(int element = -1)
{
    return {&hostOwnPort<Member>, 0, nullptr, element};
}

constexpr HostEnd childOf(Host::Child child, const char* port, int element = -1)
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
constexpr HostWindow sameAddresses(Host::Child decoder, uint64_t start, uint64_t end, HostEnd target)
{
    return {decoder, start, end, start, target};
}

// A 64 KiB window of fc2_decoder onto offset 0 of its target.
constexpr HostWindow peripheralFrame(uint64_t start, HostEnd target)
{
    return {Host::Fc2Decoder, start, start + 0xFFFF, 0, target};
}

struct HostPublishedPort
{
    const char* name;
    bool master;
    fab::Port& (*port)(Host&, int element);
    int elements;  // -1: a single port
};

template <auto Member>
constexpr HostPublishedPort publishedSlave(const char* name, int elements = -1)
{
    return {name, false, &hostOwnPort<Member>, elements};
}

template <auto Member>
constexpr HostPublishedPort publishedMaster(const char* name, int elements = -1)
{
    return {name, true, &hostOwnPort<Member>, elements};
}


constexpr HostPublishedPort HostPublishedPorts[] = {
    publishedSlave<&Host::cpuwait>("cpuwait"),
    publishedSlave<&Host::reset_requested>("reset_requested"),
    publishedSlave<&Host::poreset>("poreset"),
    publishedSlave<&Host::master_clock_in>("master_clock_in"),
    publishedSlave<&Host::REFCLK>("REFCLK"),
    publishedSlave<&Host::S32KCLK>("S32KCLK"),
    publishedSlave<&Host::SYSPLLCLK_IN>("SYSPLLCLK_IN"),
    publishedSlave<&Host::CPUPLLCLK_IN>("CPUPLLCLK_IN"),
    publishedMaster<&Host::cluster0_ticks>("cluster0_ticks", Host::CoreCount),
    publishedMaster<&Host::cluster_freq>("cluster_freq", 1),
    publishedMaster<&Host::systop_reset_out>("systop_reset_out"),
    publishedMaster<&Host::extsys_cpuwait>("extsys_cpuwait", Host::ExternalSystemSlots),
    publishedMaster<&Host::host_mhu_reset>("host_mhu_reset"),
    publishedMaster<&Host::extsys_reset_req>("extsys_reset_req", Host::ExternalSystemSlots),
    publishedSlave<&Host::se_mhu_reset>("se_mhu_reset"),
    publishedMaster<&Host::fc_tamper_interrupt>("fc_tamper_interrupt"),
    publishedMaster<&Host::tamper_interrupt>("tamper_interrupt"),
    publishedSlave<&Host::smsc_91c111_intr>("smsc_91c111_intr"),
    publishedSlave<&Host::virtio_net_intr>("virtio_net_intr"),
    publishedSlave<&Host::mci_intr>("mci_intr"),
    publishedSlave<&Host::mci_2_intr>("mci_2_intr"),
    publishedMaster<&Host::ICI0_shared_interrupts>("ICI0_shared_interrupts", Host::RouterLines),
    publishedMaster<&Host::ICI1_shared_interrupts>("ICI1_shared_interrupts", Host::Interface1Lines),
    publishedMaster<&Host::ICI2_shared_interrupts>("ICI2_shared_interrupts", Host::RouterLines),
    publishedMaster<&Host::ap2sec_mhu0_intr_rec_m>("ap2sec_mhu0_intr_rec_m"),
    publishedMaster<&Host::ap2sec_mhu1_intr_rec_m>("ap2sec_mhu1_intr_rec_m"),
    publishedSlave<&Host::sec2ap_mhu0_intr_rec_s>("sec2ap_mhu0_intr_rec_s"),
    publishedSlave<&Host::sec2ap_mhu1_intr_rec_s>("sec2ap_mhu1_intr_rec_s"),
    publishedMaster<&Host::host_to_extsys0_mhu0_intr_rec_m>("host_to_extsys0_mhu0_intr_rec_m"),
    publishedMaster<&Host::host_to_extsys0_mhu1_intr_rec_m>("host_to_extsys0_mhu1_intr_rec_m"),
    publishedSlave<&Host::extsys0_to_host_mhu0_intr_rec_s>("extsys0_to_host_mhu0_intr_rec_s"),
    publishedSlave<&Host::extsys0_to_host_mhu1_intr_rec_s>("extsys0_to_host_mhu1_intr_rec_s"),
    publishedSlave<&Host::extsys_wd_reset>("extsys_wd_reset", Host::ExternalSystemSlots),
    publishedMaster<&Host::host_to_se_pvbus_m>("host_to_se_pvbus_m"),
    publishedSlave<&Host::se_to_host_pvbus_s>("se_to_host_pvbus_s"),
    publishedSlave<&Host::se_to_host_access_pvbus_s>("se_to_host_access_pvbus_s"),
    publishedMaster<&Host::host_to_extsys_pvbus_m>("host_to_extsys_pvbus_m", Host::ExternalSystemSlots),
    publishedSlave<&Host::extsys_to_host_pvbus_s>("extsys_to_host_pvbus_s", Host::ExternalSystemSlots),
    publishedMaster<&Host::ext_pvbus_m>("ext_pvbus_m"),
};

// The bus fabric: the four masters, and the firewall components behind the junctions.
constexpr HostRow HostBusRows[] = {
    {childOf(Host::Cluster0, "pvbus_m0"), childOf(Host::Cluster0Label, "pvbus_s")},
    {childOf(Host::Cluster0Label, "pvbus_m"), childOf(Host::ExclusiveMonitor, "pvbus_s")},
    {childOf(Host::ExclusiveMonitor, "pvbus_m"), childOf(Host::Firewall, "pvbus_component_s", 6)},
    {childOf(Host::Firewall, "pvbus_component_m", 6), childOf(Host::BusDecoder, "pvbus_s")},
    {ownOf<&Host::se_to_host_access_pvbus_s>(), childOf(Host::BusDecoder, "pvbus_s")},
    {ownOf<&Host::se_to_host_pvbus_s>(), childOf(Host::CommonDecoder, "pvbus_s")},
    {ownOf<&Host::extsys_to_host_pvbus_s>(0), childOf(Host::Firewall, "pvbus_component_s", 9)},
    {childOf(Host::Firewall, "pvbus_component_m", 9), childOf(Host::CommonDecoder, "pvbus_s")},
    {ownOf<&Host::fc1_pvbus>(), childOf(Host::Firewall, "pvbus_component_s", 1)},
    {childOf(Host::Firewall, "pvbus_component_m", 1), childOf(Host::Fc1Decoder, "pvbus_s")},
    {ownOf<&Host::fc3_pvbus>(), childOf(Host::Firewall, "pvbus_component_s", 3)},
    {childOf(Host::Firewall, "pvbus_component_m", 3), childOf(Host::Fc2Decoder, "pvbus_s")},
    {ownOf<&Host::fc4_pvbus>(), childOf(Host::Firewall, "pvbus_component_s", 4)},
    {ownOf<&Host::fc5_pvbus>(), childOf(Host::Firewall, "pvbus_component_s", 5)},
    {ownOf<&Host::fc11_pvbus>(), childOf(Host::Firewall, "pvbus_component_s", 11)},
    {ownOf<&Host::fc12_pvbus>(), childOf(Host::Firewall, "pvbus_component_s", 12)},
    {ownOf<&Host::fc13_pvbus>(), childOf(Host::Firewall, "pvbus_component_s", 13)},
    {childOf(Host::Firewall, "pvbus_component_m", 4), ownOf<&Host::ext_pvbus_m>()},
    {childOf(Host::Firewall, "pvbus_component_m", 5), ownOf<&Host::ext_pvbus_m>()},
    {childOf(Host::Firewall, "pvbus_component_m", 11), ownOf<&Host::ext_pvbus_m>()},
    {childOf(Host::Firewall, "pvbus_component_m", 12), ownOf<&Host::ext_pvbus_m>()},
    {childOf(Host::Firewall, "pvbus_component_m", 13), ownOf<&Host::ext_pvbus_m>()},
    {childOf(Host::GicAdaptor, "pvbus_out"), childOf(Host::Gic, "pvbus_s")},
};

constexpr HostWindow HostWindows[] = {
    // busdecoder: what the cluster and the enclave's access port see.
    sameAddresses(Host::BusDecoder, 0x00000000, 0x00000FFF, childOf(Host::Bir, "pvbus_s")),
    sameAddresses(Host::BusDecoder, 0x02000000, 0x03FFFFFF, ownOf<&Host::fc5_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x08000000, 0x0BFFFFFF, ownOf<&Host::fc4_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x1A000000, 0x1A60FFFF, ownOf<&Host::fc3_pvbus>()),
    {Host::BusDecoder, 0x1A800000, 0x1A9FFFFF, 0, childOf(Host::Firewall, "pvbus_program_iface")},
    sameAddresses(Host::BusDecoder, 0x1B000000, 0x1B03FFFF, ownOf<&Host::fc1_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x1B800000, 0x1B83FFFF, ownOf<&Host::fc1_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x1BC00000, 0x1BC4FFFF, ownOf<&Host::fc1_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x1C000000, 0x1CFFFFFF, ownOf<&Host::fc1_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x40000000, 0x5FFFFFFF, ownOf<&Host::fc11_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x60000000, 0x7FFFFFFF, ownOf<&Host::fc12_pvbus>()),
    sameAddresses(Host::BusDecoder, 0x80000000, 0xFFFFFFFF, ownOf<&Host::fc13_pvbus>()),
    // fc2_decoder, behind firewall component 3: the host's own peripherals.
    peripheralFrame(0x1A000000, childOf(Host::HostSysId, "pvbus_s")),
    peripheralFrame(0x1A010000, childOf(Host::HostSysCtrlRegs, "pvbus_s")),
    peripheralFrame(0x1A200000, childOf(Host::RefCounter, "pvbus_control_s")),
    peripheralFrame(0x1A210000, childOf(Host::RefCounter, "pvbus_read_s")),
    peripheralFrame(0x1A220000, childOf(Host::ApRefclk, "pvbus_ctlbase_s")),
    peripheralFrame(0x1A230000, childOf(Host::ApRefclk, "pvbus_base_s", 0)),
    peripheralFrame(0x1A240000, childOf(Host::ApRefclk, "pvbus_base_s", 1)),
    peripheralFrame(0x1A250000, childOf(Host::ApRefclk, "pvbus_base_s", 2)),
    peripheralFrame(0x1A260000, childOf(Host::ApRefclk, "pvbus_base_s", 3)),
    peripheralFrame(0x1A300000, childOf(Host::GenericWatchdog, "ctl_pvbus_s")),
    peripheralFrame(0x1A310000, childOf(Host::GenericWatchdog, "ref_pvbus_s")),
    peripheralFrame(0x1A320000, childOf(Host::TrustedWatchdog, "ctl_pvbus_s")),
    peripheralFrame(0x1A330000, childOf(Host::TrustedWatchdog, "ref_pvbus_s")),
    peripheralFrame(0x1A400000, childOf(Host::Counter32k, "pvbus_control_s")),
    peripheralFrame(0x1A410000, childOf(Host::Counter32k, "pvbus_read_s")),
    peripheralFrame(0x1A420000, childOf(Host::GenericTimer32k, "pvbus_ctlbase_s")),
    peripheralFrame(0x1A430000, childOf(Host::GenericTimer32k, "pvbus_base_s", 0)),
    peripheralFrame(0x1A440000, childOf(Host::GenericTimer32k, "pvbus_base_s", 1)),
    peripheralFrame(0x1A500000, childOf(Host::HostIntrRouter, "pvbus_s")),
    peripheralFrame(0x1A510000, childOf(Host::Uart0, "pvbus")),
    peripheralFrame(0x1A520000, childOf(Host::Uart1, "pvbus")),
    peripheralFrame(0x1A600000, childOf(Host::Rtc, "pvbus")),
    // fc1_decoder, behind firewall component 1: message units, the other subsystems'
    // message frames, the power policy units and the interrupt controller.
    {Host::Fc1Decoder, 0x1B000000, 0x1B00FFFF, 0, childOf(Host::HostToExtsys0MhuS, "pvbus_s_snd")},
    sameAddresses(Host::Fc1Decoder, 0x1B010000, 0x1B01FFFF, ownOf<&Host::host_to_extsys_pvbus_m>(0)),
    {Host::Fc1Decoder, 0x1B020000, 0x1B02FFFF, 0, childOf(Host::HostToExtsys0MhuNs, "pvbus_s_snd")},
    sameAddresses(Host::Fc1Decoder, 0x1B030000, 0x1B03FFFF, ownOf<&Host::host_to_extsys_pvbus_m>(0)),
    {Host::Fc1Decoder, 0x1B800000, 0x1B80FFFF, 0, childOf(Host::Ap2SecencMhuS, "pvbus_s_snd")},
    sameAddresses(Host::Fc1Decoder, 0x1B810000, 0x1B81FFFF, ownOf<&Host::host_to_se_pvbus_m>()),
    {Host::Fc1Decoder, 0x1B820000, 0x1B82FFFF, 0, childOf(Host::Ap2SecencMhuNs, "pvbus_s_snd")},
    sameAddresses(Host::Fc1Decoder, 0x1B830000, 0x1B83FFFF, ownOf<&Host::host_to_se_pvbus_m>()),
    {Host::Fc1Decoder, 0x1BC00000, 0x1BC0FFFF, 0, childOf(Host::ClustopPpu, "pvbus_s")},
    {Host::Fc1Decoder, 0x1BC10000, 0x1BC1FFFF, 0, childOf(Host::Core0Ppu, "pvbus_s")},
    {Host::Fc1Decoder, 0x1BC20000, 0x1BC2FFFF, 0, childOf(Host::Core1Ppu, "pvbus_s")},
    {Host::Fc1Decoder, 0x1BC30000, 0x1BC3FFFF, 0, childOf(Host::Core2Ppu, "pvbus_s")},
    {Host::Fc1Decoder, 0x1BC40000, 0x1BC4FFFF, 0, childOf(Host::Core3Ppu, "pvbus_s")},
    {Host::Fc1Decoder, 0x1C000000, 0x1CFFFFFF, 0, childOf(Host::GicAdaptor, "pvbus_in")},
    // common_decoder: the enclave's and external system 0's way in.
    sameAddresses(Host::CommonDecoder, 0x02000000, 0x03FFFFFF, ownOf<&Host::fc5_pvbus>()),
    {Host::CommonDecoder, 0x40100000, 0x40100FFF, 0, childOf(Host::HostToExtsys0MhuS, "pvbus_s_rec")},
    {Host::CommonDecoder, 0x40120000, 0x40120FFF, 0, childOf(Host::HostToExtsys0MhuNs, "pvbus_s_rec")},
    {Host::CommonDecoder, 0x50004000, 0x50004FFF, 0, childOf(Host::Ap2SecencMhuS, "pvbus_s_rec")},
    {Host::CommonDecoder, 0x50006000, 0x50006FFF, 0, childOf(Host::Ap2SecencMhuNs, "pvbus_s_rec")},
    sameAddresses(Host::CommonDecoder, 0x80000000, 0xDFFFFFFF, ownOf<&Host::fc13_pvbus>()),
};

constexpr int HostCores = int(Host::CoreCount);
constexpr int RouterLineCount = int(Host::RouterLines);
constexpr int ExternalSystems = int(Host::ExternalSystemSlots);

// Interrupts, clocks, counters, resets, configuration and power lines.
constexpr HostRow HostSignalRows[] = {
    // The interrupt controller's shared inputs and their direct sources.
    {ownOf<&Host::gic_shared_interrupts>(0), childOf(Host::Gic, "irqs", 0), int(Host::SharedInterruptInputs)},
    {childOf(Host::TrustedWatchdog, "WS0"), ownOf<&Host::gic_shared_interrupts>(0)},
    {childOf(Host::GenericWatchdog, "WS1"), ownOf<&Host::gic_shared_interrupts>(1)},
    {childOf(Host::Ap2SecencMhuS, "snd_combined_irq"), ownOf<&Host::gic_shared_interrupts>(9)},
    {ownOf<&Host::sec2ap_mhu0_intr_rec_s>(), ownOf<&Host::gic_shared_interrupts>(10)},
    {childOf(Host::HostToExtsys0MhuS, "snd_combined_irq"), ownOf<&Host::gic_shared_interrupts>(11)},
    {ownOf<&Host::extsys0_to_host_mhu0_intr_rec_s>(), ownOf<&Host::gic_shared_interrupts>(12)},
    {childOf(Host::Uart0, "intr"), ownOf<&Host::gic_shared_interrupts>(19)},
    {childOf(Host::Uart1, "intr"), ownOf<&Host::gic_shared_interrupts>(20)},
    {ownOf<&Host::extsys_wd_reset>(0), ownOf<&Host::gic_shared_interrupts>(23)},
    {childOf(Host::GenericWatchdog, "WS0"), ownOf<&Host::gic_shared_interrupts>(32)},
    {childOf(Host::Ap2SecencMhuNs, "snd_combined_irq"), ownOf<&Host::gic_shared_interrupts>(44)},
    {ownOf<&Host::sec2ap_mhu1_intr_rec_s>(), ownOf<&Host::gic_shared_interrupts>(45)},
    {childOf(Host::HostToExtsys0MhuNs, "snd_combined_irq"), ownOf<&Host::gic_shared_interrupts>(46)},
    {ownOf<&Host::extsys0_to_host_mhu1_intr_rec_s>(), ownOf<&Host::gic_shared_interrupts>(47)},
    // The router's inputs and outputs.
    {childOf(Host::Firewall, "irq_signal"), childOf(Host::HostIntrRouter, "shared_interrupt", 0)},
    {childOf(Host::ApRefclk, "cntpsirq", 0), childOf(Host::HostIntrRouter, "shared_interrupt", 3), 4},
    {childOf(Host::GenericTimer32k, "cntpsirq", 0), childOf(Host::HostIntrRouter, "shared_interrupt", 7), 2},
    {childOf(Host::Rtc, "intr"), childOf(Host::HostIntrRouter, "shared_interrupt", 37)},
    {ownOf<&Host::virtio_net_intr>(), childOf(Host::HostIntrRouter, "shared_interrupt", 60)},
    {ownOf<&Host::mci_intr>(), childOf(Host::HostIntrRouter, "shared_interrupt", 61)},
    {ownOf<&Host::mci_2_intr>(), childOf(Host::HostIntrRouter, "shared_interrupt", 62)},
    {ownOf<&Host::smsc_91c111_intr>(), childOf(Host::HostIntrRouter, "shared_interrupt", 63)},
    {childOf(Host::HostIntrRouter, "out_interrupts0", 0), ownOf<&Host::ICI0_shared_interrupts>(0), RouterLineCount},
    {childOf(Host::HostIntrRouter, "out_interrupts1", 0), ownOf<&Host::ICI1_shared_interrupts>(0), RouterLineCount},
    {childOf(Host::HostIntrRouter, "out_interrupts2", 0), ownOf<&Host::ICI2_shared_interrupts>(0), RouterLineCount},
    {childOf(Host::HostIntrRouter, "tamper_interrupt"), ownOf<&Host::tamper_interrupt>()},
    // Interface 1 of the router feeds sixteen of the controller's inputs.
    {ownOf<&Host::ICI1_shared_interrupts>(0), ownOf<&Host::gic_shared_interrupts>(4)},
    {ownOf<&Host::ICI1_shared_interrupts>(1), ownOf<&Host::gic_shared_interrupts>(6)},
    {ownOf<&Host::ICI1_shared_interrupts>(2), ownOf<&Host::gic_shared_interrupts>(5)},
    {ownOf<&Host::ICI1_shared_interrupts>(3), ownOf<&Host::gic_shared_interrupts>(2)},
    {ownOf<&Host::ICI1_shared_interrupts>(4), ownOf<&Host::gic_shared_interrupts>(33), 3},
    {ownOf<&Host::ICI1_shared_interrupts>(7), ownOf<&Host::gic_shared_interrupts>(3)},
    {ownOf<&Host::ICI1_shared_interrupts>(8), ownOf<&Host::gic_shared_interrupts>(36)},
    {ownOf<&Host::ICI1_shared_interrupts>(9), ownOf<&Host::gic_shared_interrupts>(42), 2},
    {ownOf<&Host::ICI1_shared_interrupts>(37), ownOf<&Host::gic_shared_interrupts>(26)},
    {ownOf<&Host::ICI1_shared_interrupts>(60), ownOf<&Host::gic_shared_interrupts>(113)},
    {ownOf<&Host::ICI1_shared_interrupts>(61), ownOf<&Host::gic_shared_interrupts>(117)},
    {ownOf<&Host::ICI1_shared_interrupts>(62), ownOf<&Host::gic_shared_interrupts>(115)},
    {ownOf<&Host::ICI1_shared_interrupts>(63), ownOf<&Host::gic_shared_interrupts>(116)},
    // The cores' interrupt and timer lines.
    {childOf(Host::Gic, "irqcpu", 0), childOf(Host::Cluster0, "irq", 0), HostCores},
    {childOf(Host::Gic, "fiqcpu", 0), childOf(Host::Cluster0, "fiq", 0), HostCores},
    {childOf(Host::Gic, "virqcpu", 0), childOf(Host::Cluster0, "virq", 0), HostCores},
    {childOf(Host::Gic, "vfiqcpu", 0), childOf(Host::Cluster0, "vfiq", 0), HostCores},
    {childOf(Host::Cluster0, "CNTPNSIRQ", 0), childOf(Host::Gic, "cntpnsirq", 0), HostCores},
    {childOf(Host::Cluster0, "CNTPSIRQ", 0), childOf(Host::Gic, "cntpsirq", 0), HostCores},
    {childOf(Host::Cluster0, "CNTVIRQ", 0), childOf(Host::Gic, "cntvirq", 0), HostCores},
    {childOf(Host::Cluster0, "CNTHPIRQ", 0), childOf(Host::Gic, "cnthpirq", 0), HostCores},
    {childOf(Host::ExclusiveMonitor, "excl_cleared"), ownOf<&Host::cluster0_event>()},
    {ownOf<&Host::cluster0_event>(), childOf(Host::Cluster0, "event")},
    // The message handling units' interrupts towards the other subsystems.
    {childOf(Host::Ap2SecencMhuS, "mhu_combined_irq"), ownOf<&Host::ap2sec_mhu0_intr_rec_m>()},
    {childOf(Host::Ap2SecencMhuNs, "mhu_combined_irq"), ownOf<&Host::ap2sec_mhu1_intr_rec_m>()},
    {childOf(Host::HostToExtsys0MhuS, "mhu_combined_irq"), ownOf<&Host::host_to_extsys0_mhu0_intr_rec_m>()},
    {childOf(Host::HostToExtsys0MhuNs, "mhu_combined_irq"), ownOf<&Host::host_to_extsys0_mhu1_intr_rec_m>()},
    // The clock tree and what steers and observes it.
    {ownOf<&Host::master_clock_in>(), childOf(Host::Clock32Mhz, "clk_in")},
    {childOf(Host::Clock32Mhz, "clk_out"), childOf(Host::UartClkCtrl, "xClk_in")},
    {ownOf<&Host::REFCLK>(), childOf(Host::RefCounter, "clk_in")},
    {ownOf<&Host::REFCLK>(), childOf(Host::C0ClkCtrl, "refClk_in")},
    {ownOf<&Host::REFCLK>(), childOf(Host::UartClkCtrl, "refClk_in")},
    {ownOf<&Host::SYSPLLCLK_IN>(), childOf(Host::C0ClkCtrl, "sysClk_in")},
    {ownOf<&Host::CPUPLLCLK_IN>(), childOf(Host::C0ClkCtrl, "xClk_in")},
    {ownOf<&Host::S32KCLK>(), childOf(Host::Counter32k, "clk_in")},
    {ownOf<&Host::S32KCLK>(), childOf(Host::Rtc, "clock")},
    {childOf(Host::C0ClkCtrl, "clk_out"), childOf(Host::Cluster0, "clk_in")},
    {childOf(Host::C0ClkCtrl, "clk_out"), childOf(Host::C0ClockWatcher, "clk_in")},
    {childOf(Host::UartClkCtrl, "clk_out"), childOf(Host::Uart0, "clk_in_ref")},
    {childOf(Host::UartClkCtrl, "clk_out"), childOf(Host::Uart1, "clk_in_ref")},
    {childOf(Host::HostSysCtrlRegs, "hostcpu_clksel"), childOf(Host::C0ClkCtrl, "clkSel")},
    {childOf(Host::HostSysCtrlRegs, "hostcpu_clkdiv0"), childOf(Host::C0ClkCtrl, "clkDivSys")},
    {childOf(Host::HostSysCtrlRegs, "hostcpu_clkdiv1"), childOf(Host::C0ClkCtrl, "clkDivExt")},
    {childOf(Host::HostSysCtrlRegs, "hostcpu_clken"), childOf(Host::C0ClkCtrl, "clkEnable")},
    {childOf(Host::HostSysCtrlRegs, "uart_clksel"), childOf(Host::UartClkCtrl, "clkSel")},
    {childOf(Host::HostSysCtrlRegs, "uart_clkdiv"), childOf(Host::UartClkCtrl, "clkDivSys")},
    {childOf(Host::HostSysCtrlRegs, "uart_clken"), childOf(Host::UartClkCtrl, "clkEnable")},
    {childOf(Host::C0ClockWatcher, "freq_changed"), ownOf<&Host::cluster_freq>(0)},
    {childOf(Host::Cluster0, "ticks", 0), ownOf<&Host::cluster0_ticks>(0), HostCores},
    // The system counters.
    {childOf(Host::RefCounter, "cntvalueb"), childOf(Host::TrustedWatchdog, "cntvalueb")},
    {childOf(Host::RefCounter, "cntvalueb"), childOf(Host::ApRefclk, "cntvalueb")},
    {childOf(Host::RefCounter, "cntvalueb"), childOf(Host::GenericWatchdog, "cntvalueb")},
    {childOf(Host::RefCounter, "cntvalueb"), childOf(Host::Cluster0, "cntvalueb")},
    {childOf(Host::Counter32k, "cntvalueb"), childOf(Host::GenericTimer32k, "cntvalueb")},
    // The reset network.
    {ownOf<&Host::host_peripherals_reset>(), ownOf<&Host::host_mhu_reset>()},
    {ownOf<&Host::host_peripherals_reset>(), childOf(Host::Gic, "reset_signal")},
    {ownOf<&Host::host_peripherals_reset>(), childOf(Host::Bir, "poreset")},
    {ownOf<&Host::host_peripherals_reset>(), childOf(Host::Firewall, "reset_signal")},
    {ownOf<&Host::host_peripherals_reset>(), childOf(Host::HostIntrRouter, "reset_signal")},
    {ownOf<&Host::host_peripherals_reset>(), childOf(Host::RefCounter, "counter_reset")},
    {ownOf<&Host::host_mhu_reset>(), childOf(Host::Ap2SecencMhuS, "reset_snd")},
    {ownOf<&Host::host_mhu_reset>(), childOf(Host::Ap2SecencMhuNs, "reset_snd")},
    {ownOf<&Host::host_mhu_reset>(), childOf(Host::HostToExtsys0MhuS, "reset_snd")},
    {ownOf<&Host::host_mhu_reset>(), childOf(Host::HostToExtsys0MhuNs, "reset_snd")},
    {ownOf<&Host::host_mhu_reset>(), childOf(Host::HostToExtsys0MhuS, "reset_rec")},
    {ownOf<&Host::host_mhu_reset>(), childOf(Host::HostToExtsys0MhuNs, "reset_rec")},
    {ownOf<&Host::se_mhu_reset>(), childOf(Host::Ap2SecencMhuS, "reset_rec")},
    {ownOf<&Host::se_mhu_reset>(), childOf(Host::Ap2SecencMhuNs, "reset_rec")},
    {ownOf<&Host::cluster0_core_reset>(0), childOf(Host::Cluster0, "reset", 0), HostCores},
    {ownOf<&Host::cluster0_core_reset>(0), childOf(Host::Cluster0, "cpuporeset", 0), HostCores},
    {childOf(Host::HostSysCtrlRegs, "cpu_wakeup", 0), ownOf<&Host::cluster0_core_reset>(0), HostCores},
    {ownOf<&Host::cluster0_presetdbg>(), childOf(Host::Cluster0, "presetdbg")},
    {ownOf<&Host::cluster0_l2reset>(), childOf(Host::Cluster0, "l2reset")},
    {ownOf<&Host::reset_requested>(), childOf(Host::HostSysCtrlRegs, "sysresetreq")},
    {childOf(Host::TrustedWatchdog, "WS1"), childOf(Host::ResetOrGate, "input", 0)},
    {childOf(Host::ResetOrGate, "output"), childOf(Host::TrustedWatchdog, "reset_in")},
    {childOf(Host::ResetOrGate, "output"), childOf(Host::GenericWatchdog, "reset_in")},
    {childOf(Host::ResetOrGate, "output"), ownOf<&Host::systop_reset_out>()},
    {childOf(Host::HostSysCtrlRegs, "extsys_reset_req", 0), ownOf<&Host::extsys_reset_req>(0), ExternalSystems},
    {childOf(Host::HostSysCtrlRegs, "extsys_cpuwait", 0), ownOf<&Host::extsys_cpuwait>(0), ExternalSystems},
    // Configuration and lock lines of the host system control registers.
    {childOf(Host::HostSysCtrlRegs, "cryptodisable"), childOf(Host::Cluster0, "cryptodisable", 0)},
    {childOf(Host::HostSysCtrlRegs, "cryptodisable"), childOf(Host::Cluster0, "cryptodisable", 1)},
    {childOf(Host::HostSysCtrlRegs, "cryptodisable"), childOf(Host::Cluster0, "cryptodisable", 2)},
    {childOf(Host::HostSysCtrlRegs, "cryptodisable"), childOf(Host::Cluster0, "cryptodisable", 3)},
    {childOf(Host::HostSysCtrlRegs, "cfgend", 0), childOf(Host::Cluster0, "cfgend", 0), HostCores},
    {childOf(Host::HostSysCtrlRegs, "vinithi", 0), childOf(Host::Cluster0, "vinithi", 0), HostCores},
    {childOf(Host::HostSysCtrlRegs, "aa64naa32", 0), childOf(Host::Cluster0, "aa64naa32", 0), HostCores},
    {childOf(Host::HostSysCtrlRegs, "rvbaraddr", 0), childOf(Host::Cluster0, "rvbaraddr", 0), HostCores},
    {childOf(Host::HostSysCtrlRegs, "cfgte", 0), childOf(Host::Cluster0, "cfgte", 0), HostCores},
    {childOf(Host::HostSysCtrlRegs, "cp15sdisable", 0), childOf(Host::Cluster0, "cp15sdisable", 0), HostCores},
    {childOf(Host::HostSysCtrlRegs, "cfgsdisable"), childOf(Host::Gic, "cfgsdisable")},
    {childOf(Host::HostSysCtrlRegs, "interruptrouterlock"), childOf(Host::HostIntrRouter, "lockdown")},
    {childOf(Host::HostSysCtrlRegs, "firewall_lock"), childOf(Host::Firewall, "lockdown")},
    // The power policy units.
    {childOf(Host::ClustopPpu, "irq"), childOf(Host::HostSysCtrlRegs, "host_ppu_intr_input", 0)},
    {childOf(Host::Core0Ppu, "irq"), childOf(Host::HostSysCtrlRegs, "host_ppu_intr_input", 1)},
    {childOf(Host::Core1Ppu, "irq"), childOf(Host::HostSysCtrlRegs, "host_ppu_intr_input", 2)},
    {childOf(Host::Core2Ppu, "irq"), childOf(Host::HostSysCtrlRegs, "host_ppu_intr_input", 3)},
    {childOf(Host::Core3Ppu, "irq"), childOf(Host::HostSysCtrlRegs, "host_ppu_intr_input", 4)},
    {childOf(Host::ClustopPpu, "irq"), childOf(Host::PPUIntrOrGate, "input", 0)},
    {childOf(Host::Core0Ppu, "irq"), childOf(Host::PPUIntrOrGate, "input", 1)},
    {childOf(Host::Core1Ppu, "irq"), childOf(Host::PPUIntrOrGate, "input", 2)},
    {childOf(Host::Core2Ppu, "irq"), childOf(Host::PPUIntrOrGate, "input", 3)},
    {childOf(Host::Core3Ppu, "irq"), childOf(Host::PPUIntrOrGate, "input", 4)},
    {childOf(Host::ClustopPpu, "devpactive"), childOf(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childOf(Host::Core0Ppu, "devpactive"), childOf(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childOf(Host::Core1Ppu, "devpactive"), childOf(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childOf(Host::Core2Ppu, "devpactive"), childOf(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childOf(Host::Core3Ppu, "devpactive"), childOf(Host::PpuPchannelListener, "dev_pchannel_s")},
    // Tamper and serial lines.
    {childOf(Host::Firewall, "irq_signal_tamper"), ownOf<&Host::fc_tamper_interrupt>()},
    {childOf(Host::Uart0, "serial_out"), childOf(Host::HostTerminal0, "serial")},
    {childOf(Host::Uart1, "serial_out"), childOf(Host::HostTerminal1, "serial")},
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
    for (const HostPublishedPort& published : HostPublishedPorts) {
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
    for (const Table<HostRow>& rows : {Table<HostRow>(HostBusRows), Table<HostRow>(HostSignalRows)})
        for (const HostRow& row : rows)
            for (int offset = 0; offset < row.count; ++offset)
                portAt(row.from, offset).connectTo(portAt(row.to, offset), fab::EdgeLabelPtr());
    for (const HostWindow& window : HostWindows)
        mapRange(window.decoder, window.start, window.end, window.outStart,
                 window.outStart + (window.end - window.start), portAt(window.target, 0));
}

}  // namespace IoT_Halvane_2400_NMS
