// The host's ports, connections and decoder windows, as tables.

#include "Platform/Generated/Host/OrvexHost.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

namespace {

using Host = Component__Orvex_Host;

// A 64 KiB window of fc2_decoder onto offset 0 of its target.
constexpr PortEnd peripheralFrame(uint64_t start)
{
    // The end address is inclusive, hence 0xFFFF and not 0x10000: peripheralFrame(0x1A510000)
    // spans 0x1A510000 to 0x1A51FFFF, and the next frame can start at 0x1A520000 without sharing a
    // byte with it. The start is a full bus address, because the busdecoder window in front of
    // this decoder is a pass-through one. A frame also has to lie inside that window, 0x1A000000
    // to 0x1A60FFFF, for the cluster to reach it; the last one, at 0x1A600000, ends exactly on its
    // upper bound.
    return windowOf(Host::Fc2Decoder, start, start + 0xFFFF);
}

// One row of the table that add_abstractports__ walks. A row is a compile-time constant shared by
// all instances of the host, so it can't hold the address of a port; it holds a function that
// finds the port once a particular component is passed in. That function type is the same for each
// row, which lets ports of different member types and arrays of ports sit in one table.
struct HostPublishedPort
{
    // The name handed to the publish call. The elements of an array share this one name and are
    // told apart by their index. It is separate text from the member pointer in the same row, so
    // renaming a member leaves the published name as it was until the string is changed too.
    const char* name;
    // Chooses the publish call: true for publishMasterPort or publishMasterPortIndex, false for
    // the slave pair. The flag is set by the helper that builds the row and isn't derived from the
    // member, so picking the wrong helper publishes the port in the wrong direction.
    bool master;
    // The port, or with an index its array element.
    fab::Port* (*port)(GeneratedComponentBase&, int element);
    // A count of 1 is not the same as -1: cluster_freq has 1 and is published as an array whose
    // sole element is index 0, while poreset has -1 and is published without an index. A count of
    // 0 would publish nothing, since the element loop would not run.
    int elements;  // -1: a single port
};

// The member pointer is a template argument and not a function argument, so each port gets its own
// instance of ownPort with the port built in. The address of that instance is a constant
// expression, which keeps the whole table constexpr. It also means that a misspelled member fails
// to compile, whereas a misspelled name string does not.
template <auto Member>
constexpr HostPublishedPort publishedSlave(const char* name, int elements = -1)
{
    // The values are matched to the fields of HostPublishedPort by position, so a field added or
    // moved there has to be followed here and in publishedMaster. The false marks the slave
    // direction.
    return {name, false, &generated_detail::ownPort<Member>, elements};
}

// Counterpart of publishedSlave for ports through which the host drives its surroundings. The
// count is left out for a single port and given for an array, as in cluster0_ticks with
// Host::CoreCount, where indices 0 to CoreCount - 1 are published.
template <auto Member>
constexpr HostPublishedPort publishedMaster(const char* name, int elements = -1)
{
    // The true is what sends the row to the master publish calls; name, accessor and count are
    // handled just as for a slave.
    return {name, true, &generated_detail::ownPort<Member>, elements};
}

// The ports listed here are the ones visible outside the host. Junctions such as fc1_pvbus,
// gic_shared_interrupts and cluster0_core_reset have no row and serve the internal wiring alone.
// Some published ports are junctions as well: host_mhu_reset is driven by host_peripherals_reset,
// resets the message units and is also seen outside. A count must not exceed the number of
// elements in the member array, because each index below it is passed to the accessor. Rows are
// published from top to bottom.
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
constexpr WiringRow HostBusRows[] = {
    {childEnd(Host::Cluster0, "pvbus_m0"), childEnd(Host::Cluster0Label, "pvbus_s")},
    {childEnd(Host::Cluster0Label, "pvbus_m"), childEnd(Host::ExclusiveMonitor, "pvbus_s")},
    {childEnd(Host::ExclusiveMonitor, "pvbus_m"), childEnd(Host::Firewall, "pvbus_component_s", 6)},
    {childEnd(Host::Firewall, "pvbus_component_m", 6), childEnd(Host::BusDecoder, "pvbus_s")},
    {ownEnd<&Host::se_to_host_access_pvbus_s>(), childEnd(Host::BusDecoder, "pvbus_s")},
    {ownEnd<&Host::se_to_host_pvbus_s>(), childEnd(Host::CommonDecoder, "pvbus_s")},
    {ownEnd<&Host::extsys_to_host_pvbus_s>(0), childEnd(Host::Firewall, "pvbus_component_s", 9)},
    {childEnd(Host::Firewall, "pvbus_component_m", 9), childEnd(Host::CommonDecoder, "pvbus_s")},
    {ownEnd<&Host::fc1_pvbus>(), childEnd(Host::Firewall, "pvbus_component_s", 1)},
    {childEnd(Host::Firewall, "pvbus_component_m", 1), childEnd(Host::Fc1Decoder, "pvbus_s")},
    {ownEnd<&Host::fc3_pvbus>(), childEnd(Host::Firewall, "pvbus_component_s", 3)},
    {childEnd(Host::Firewall, "pvbus_component_m", 3), childEnd(Host::Fc2Decoder, "pvbus_s")},
    {ownEnd<&Host::fc4_pvbus>(), childEnd(Host::Firewall, "pvbus_component_s", 4)},
    {ownEnd<&Host::fc5_pvbus>(), childEnd(Host::Firewall, "pvbus_component_s", 5)},
    {ownEnd<&Host::fc11_pvbus>(), childEnd(Host::Firewall, "pvbus_component_s", 11)},
    {ownEnd<&Host::fc12_pvbus>(), childEnd(Host::Firewall, "pvbus_component_s", 12)},
    {ownEnd<&Host::fc13_pvbus>(), childEnd(Host::Firewall, "pvbus_component_s", 13)},
    {childEnd(Host::Firewall, "pvbus_component_m", 4), ownEnd<&Host::ext_pvbus_m>()},
    {childEnd(Host::Firewall, "pvbus_component_m", 5), ownEnd<&Host::ext_pvbus_m>()},
    {childEnd(Host::Firewall, "pvbus_component_m", 11), ownEnd<&Host::ext_pvbus_m>()},
    {childEnd(Host::Firewall, "pvbus_component_m", 12), ownEnd<&Host::ext_pvbus_m>()},
    {childEnd(Host::Firewall, "pvbus_component_m", 13), ownEnd<&Host::ext_pvbus_m>()},
    {childEnd(Host::GicAdaptor, "pvbus_out"), childEnd(Host::Gic, "pvbus_s")},
};

// Decoding takes two steps. A cluster access to 0x1A510000 matches the busdecoder window starting
// at 0x1A000000, leaves through fc3_pvbus, crosses firewall component 3 by way of HostBusRows and
// arrives at fc2_decoder, whose frame leads to Uart0. The first step has to pass the address
// through unchanged, as the second compares full addresses again; a plain window would hand over
// an offset that matches no frame. Bounds are inclusive, and windows of one decoder don't overlap.
// A new second-level window needs a first-level window that covers it, or the cluster can't reach
// it.
constexpr WiringRow HostWindows[] = {
    // busdecoder: what the cluster and the enclave's access port see.
    {passThroughWindowOf(Host::BusDecoder, 0x00000000, 0x00000FFF), childEnd(Host::Bir, "pvbus_s")},
    {passThroughWindowOf(Host::BusDecoder, 0x02000000, 0x03FFFFFF), ownEnd<&Host::fc5_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x08000000, 0x0BFFFFFF), ownEnd<&Host::fc4_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x1A000000, 0x1A60FFFF), ownEnd<&Host::fc3_pvbus>()},
    {windowOf(Host::BusDecoder, 0x1A800000, 0x1A9FFFFF), childEnd(Host::Firewall, "pvbus_program_iface")},
    {passThroughWindowOf(Host::BusDecoder, 0x1B000000, 0x1B03FFFF), ownEnd<&Host::fc1_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x1B800000, 0x1B83FFFF), ownEnd<&Host::fc1_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x1BC00000, 0x1BC4FFFF), ownEnd<&Host::fc1_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x1C000000, 0x1CFFFFFF), ownEnd<&Host::fc1_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x40000000, 0x5FFFFFFF), ownEnd<&Host::fc11_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x60000000, 0x7FFFFFFF), ownEnd<&Host::fc12_pvbus>()},
    {passThroughWindowOf(Host::BusDecoder, 0x80000000, 0xFFFFFFFF), ownEnd<&Host::fc13_pvbus>()},
    // fc2_decoder, behind firewall component 3: the host's own peripherals.
    {peripheralFrame(0x1A000000), childEnd(Host::HostSysId, "pvbus_s")},
    {peripheralFrame(0x1A010000), childEnd(Host::HostSysCtrlRegs, "pvbus_s")},
    {peripheralFrame(0x1A200000), childEnd(Host::RefCounter, "pvbus_control_s")},
    {peripheralFrame(0x1A210000), childEnd(Host::RefCounter, "pvbus_read_s")},
    {peripheralFrame(0x1A220000), childEnd(Host::ApRefclk, "pvbus_ctlbase_s")},
    {peripheralFrame(0x1A230000), childEnd(Host::ApRefclk, "pvbus_base_s", 0)},
    {peripheralFrame(0x1A240000), childEnd(Host::ApRefclk, "pvbus_base_s", 1)},
    {peripheralFrame(0x1A250000), childEnd(Host::ApRefclk, "pvbus_base_s", 2)},
    {peripheralFrame(0x1A260000), childEnd(Host::ApRefclk, "pvbus_base_s", 3)},
    {peripheralFrame(0x1A300000), childEnd(Host::GenericWatchdog, "ctl_pvbus_s")},
    {peripheralFrame(0x1A310000), childEnd(Host::GenericWatchdog, "ref_pvbus_s")},
    {peripheralFrame(0x1A320000), childEnd(Host::TrustedWatchdog, "ctl_pvbus_s")},
    {peripheralFrame(0x1A330000), childEnd(Host::TrustedWatchdog, "ref_pvbus_s")},
    {peripheralFrame(0x1A400000), childEnd(Host::Counter32k, "pvbus_control_s")},
    {peripheralFrame(0x1A410000), childEnd(Host::Counter32k, "pvbus_read_s")},
    {peripheralFrame(0x1A420000), childEnd(Host::GenericTimer32k, "pvbus_ctlbase_s")},
    {peripheralFrame(0x1A430000), childEnd(Host::GenericTimer32k, "pvbus_base_s", 0)},
    {peripheralFrame(0x1A440000), childEnd(Host::GenericTimer32k, "pvbus_base_s", 1)},
    {peripheralFrame(0x1A500000), childEnd(Host::HostIntrRouter, "pvbus_s")},
    {peripheralFrame(0x1A510000), childEnd(Host::Uart0, "pvbus")},
    {peripheralFrame(0x1A520000), childEnd(Host::Uart1, "pvbus")},
    {peripheralFrame(0x1A600000), childEnd(Host::Rtc, "pvbus")},
    // fc1_decoder, behind firewall component 1: message units, the other subsystems'
    // message frames, the power policy units and the interrupt controller.
    {windowOf(Host::Fc1Decoder, 0x1B000000, 0x1B00FFFF), childEnd(Host::HostToExtsys0MhuS, "pvbus_s_snd")},
    {passThroughWindowOf(Host::Fc1Decoder, 0x1B010000, 0x1B01FFFF), ownEnd<&Host::host_to_extsys_pvbus_m>(0)},
    {windowOf(Host::Fc1Decoder, 0x1B020000, 0x1B02FFFF), childEnd(Host::HostToExtsys0MhuNs, "pvbus_s_snd")},
    {passThroughWindowOf(Host::Fc1Decoder, 0x1B030000, 0x1B03FFFF), ownEnd<&Host::host_to_extsys_pvbus_m>(0)},
    {windowOf(Host::Fc1Decoder, 0x1B800000, 0x1B80FFFF), childEnd(Host::Ap2SecencMhuS, "pvbus_s_snd")},
    {passThroughWindowOf(Host::Fc1Decoder, 0x1B810000, 0x1B81FFFF), ownEnd<&Host::host_to_se_pvbus_m>()},
    {windowOf(Host::Fc1Decoder, 0x1B820000, 0x1B82FFFF), childEnd(Host::Ap2SecencMhuNs, "pvbus_s_snd")},
    {passThroughWindowOf(Host::Fc1Decoder, 0x1B830000, 0x1B83FFFF), ownEnd<&Host::host_to_se_pvbus_m>()},
    {windowOf(Host::Fc1Decoder, 0x1BC00000, 0x1BC0FFFF), childEnd(Host::ClustopPpu, "pvbus_s")},
    {windowOf(Host::Fc1Decoder, 0x1BC10000, 0x1BC1FFFF), childEnd(Host::Core0Ppu, "pvbus_s")},
    {windowOf(Host::Fc1Decoder, 0x1BC20000, 0x1BC2FFFF), childEnd(Host::Core1Ppu, "pvbus_s")},
    {windowOf(Host::Fc1Decoder, 0x1BC30000, 0x1BC3FFFF), childEnd(Host::Core2Ppu, "pvbus_s")},
    {windowOf(Host::Fc1Decoder, 0x1BC40000, 0x1BC4FFFF), childEnd(Host::Core3Ppu, "pvbus_s")},
    {windowOf(Host::Fc1Decoder, 0x1C000000, 0x1CFFFFFF), childEnd(Host::GicAdaptor, "pvbus_in")},
    // common_decoder: the enclave's and external system 0's way in.
    {passThroughWindowOf(Host::CommonDecoder, 0x02000000, 0x03FFFFFF), ownEnd<&Host::fc5_pvbus>()},
    {windowOf(Host::CommonDecoder, 0x40100000, 0x40100FFF), childEnd(Host::HostToExtsys0MhuS, "pvbus_s_rec")},
    {windowOf(Host::CommonDecoder, 0x40120000, 0x40120FFF), childEnd(Host::HostToExtsys0MhuNs, "pvbus_s_rec")},
    {windowOf(Host::CommonDecoder, 0x50004000, 0x50004FFF), childEnd(Host::Ap2SecencMhuS, "pvbus_s_rec")},
    {windowOf(Host::CommonDecoder, 0x50006000, 0x50006FFF), childEnd(Host::Ap2SecencMhuNs, "pvbus_s_rec")},
    {passThroughWindowOf(Host::CommonDecoder, 0x80000000, 0xDFFFFFFF), ownEnd<&Host::fc13_pvbus>()},
};

// Used as the third value of a wiring row, which joins that many consecutive elements, counting up
// from the given index at both ends: the row from ICI1_shared_interrupts 4 to
// gic_shared_interrupts 33 with count 3 joins 4 to 33, 5 to 34 and 6 to 35. Not all per-core
// wiring follows this constant. The power policy units are wired by one row per core, and
// cryptodisable is a single source fanned out to elements 0 to 3, which a counted row can't
// express. Those rows need editing by hand if the number of cores changes.
constexpr std::size_t HostCores = Host::CoreCount;
// Length of the three rows that carry the router's outputs to the ICI ports, line n to element n.
// The rows below them pick ICI1 elements up to 63, so the count has to be at least 64 for those to
// have a source. As an example, the Rtc enters the router at input 37, and element 37 of interface
// 1 goes on to controller input 26. Interface 1 is published with its own constant,
// Interface1Lines, so the two should be looked at together when either changes.
constexpr std::size_t RouterLineCount = Host::RouterLines;
// Length of the rows for extsys_reset_req and extsys_cpuwait, which cover each external system
// slot. The bus, message unit and watchdog reset rows name external system 0 explicitly, so a
// larger slot count extends the reset and wait lines but adds no bus path or interrupt for the new
// slot.
constexpr std::size_t ExternalSystems = Host::ExternalSystemSlots;

// Interrupts, clocks, counters, resets, configuration and power lines.
constexpr WiringRow HostSignalRows[] = {
    // The interrupt controller's shared inputs and their direct sources.
    {ownEnd<&Host::gic_shared_interrupts>(0), childEnd(Host::Gic, "irqs", 0), Host::SharedInterruptInputs},
    {childEnd(Host::TrustedWatchdog, "WS0"), ownEnd<&Host::gic_shared_interrupts>(0)},
    {childEnd(Host::GenericWatchdog, "WS1"), ownEnd<&Host::gic_shared_interrupts>(1)},
    {childEnd(Host::Ap2SecencMhuS, "snd_combined_irq"), ownEnd<&Host::gic_shared_interrupts>(9)},
    {ownEnd<&Host::sec2ap_mhu0_intr_rec_s>(), ownEnd<&Host::gic_shared_interrupts>(10)},
    {childEnd(Host::HostToExtsys0MhuS, "snd_combined_irq"), ownEnd<&Host::gic_shared_interrupts>(11)},
    {ownEnd<&Host::extsys0_to_host_mhu0_intr_rec_s>(), ownEnd<&Host::gic_shared_interrupts>(12)},
    {childEnd(Host::Uart0, "intr"), ownEnd<&Host::gic_shared_interrupts>(19)},
    {childEnd(Host::Uart1, "intr"), ownEnd<&Host::gic_shared_interrupts>(20)},
    {ownEnd<&Host::extsys_wd_reset>(0), ownEnd<&Host::gic_shared_interrupts>(23)},
    {childEnd(Host::GenericWatchdog, "WS0"), ownEnd<&Host::gic_shared_interrupts>(32)},
    {childEnd(Host::Ap2SecencMhuNs, "snd_combined_irq"), ownEnd<&Host::gic_shared_interrupts>(44)},
    {ownEnd<&Host::sec2ap_mhu1_intr_rec_s>(), ownEnd<&Host::gic_shared_interrupts>(45)},
    {childEnd(Host::HostToExtsys0MhuNs, "snd_combined_irq"), ownEnd<&Host::gic_shared_interrupts>(46)},
    {ownEnd<&Host::extsys0_to_host_mhu1_intr_rec_s>(), ownEnd<&Host::gic_shared_interrupts>(47)},
    // The router's inputs and outputs.
    {childEnd(Host::Firewall, "irq_signal"), childEnd(Host::HostIntrRouter, "shared_interrupt", 0)},
    {childEnd(Host::ApRefclk, "cntpsirq", 0), childEnd(Host::HostIntrRouter, "shared_interrupt", 3), 4},
    {childEnd(Host::GenericTimer32k, "cntpsirq", 0), childEnd(Host::HostIntrRouter, "shared_interrupt", 7), 2},
    {childEnd(Host::Rtc, "intr"), childEnd(Host::HostIntrRouter, "shared_interrupt", 37)},
    {ownEnd<&Host::virtio_net_intr>(), childEnd(Host::HostIntrRouter, "shared_interrupt", 60)},
    {ownEnd<&Host::mci_intr>(), childEnd(Host::HostIntrRouter, "shared_interrupt", 61)},
    {ownEnd<&Host::mci_2_intr>(), childEnd(Host::HostIntrRouter, "shared_interrupt", 62)},
    {ownEnd<&Host::smsc_91c111_intr>(), childEnd(Host::HostIntrRouter, "shared_interrupt", 63)},
    {childEnd(Host::HostIntrRouter, "out_interrupts0", 0), ownEnd<&Host::ICI0_shared_interrupts>(0), RouterLineCount},
    {childEnd(Host::HostIntrRouter, "out_interrupts1", 0), ownEnd<&Host::ICI1_shared_interrupts>(0), RouterLineCount},
    {childEnd(Host::HostIntrRouter, "out_interrupts2", 0), ownEnd<&Host::ICI2_shared_interrupts>(0), RouterLineCount},
    {childEnd(Host::HostIntrRouter, "tamper_interrupt"), ownEnd<&Host::tamper_interrupt>()},
    // Interface 1 of the router feeds sixteen of the controller's inputs.
    {ownEnd<&Host::ICI1_shared_interrupts>(0), ownEnd<&Host::gic_shared_interrupts>(4)},
    {ownEnd<&Host::ICI1_shared_interrupts>(1), ownEnd<&Host::gic_shared_interrupts>(6)},
    {ownEnd<&Host::ICI1_shared_interrupts>(2), ownEnd<&Host::gic_shared_interrupts>(5)},
    {ownEnd<&Host::ICI1_shared_interrupts>(3), ownEnd<&Host::gic_shared_interrupts>(2)},
    {ownEnd<&Host::ICI1_shared_interrupts>(4), ownEnd<&Host::gic_shared_interrupts>(33), 3},
    {ownEnd<&Host::ICI1_shared_interrupts>(7), ownEnd<&Host::gic_shared_interrupts>(3)},
    {ownEnd<&Host::ICI1_shared_interrupts>(8), ownEnd<&Host::gic_shared_interrupts>(36)},
    {ownEnd<&Host::ICI1_shared_interrupts>(9), ownEnd<&Host::gic_shared_interrupts>(42), 2},
    {ownEnd<&Host::ICI1_shared_interrupts>(37), ownEnd<&Host::gic_shared_interrupts>(26)},
    {ownEnd<&Host::ICI1_shared_interrupts>(60), ownEnd<&Host::gic_shared_interrupts>(113)},
    {ownEnd<&Host::ICI1_shared_interrupts>(61), ownEnd<&Host::gic_shared_interrupts>(117)},
    {ownEnd<&Host::ICI1_shared_interrupts>(62), ownEnd<&Host::gic_shared_interrupts>(115)},
    {ownEnd<&Host::ICI1_shared_interrupts>(63), ownEnd<&Host::gic_shared_interrupts>(116)},
    // The cores' interrupt and timer lines.
    {childEnd(Host::Gic, "irqcpu", 0), childEnd(Host::Cluster0, "irq", 0), HostCores},
    {childEnd(Host::Gic, "fiqcpu", 0), childEnd(Host::Cluster0, "fiq", 0), HostCores},
    {childEnd(Host::Gic, "virqcpu", 0), childEnd(Host::Cluster0, "virq", 0), HostCores},
    {childEnd(Host::Gic, "vfiqcpu", 0), childEnd(Host::Cluster0, "vfiq", 0), HostCores},
    {childEnd(Host::Cluster0, "CNTPNSIRQ", 0), childEnd(Host::Gic, "cntpnsirq", 0), HostCores},
    {childEnd(Host::Cluster0, "CNTPSIRQ", 0), childEnd(Host::Gic, "cntpsirq", 0), HostCores},
    {childEnd(Host::Cluster0, "CNTVIRQ", 0), childEnd(Host::Gic, "cntvirq", 0), HostCores},
    {childEnd(Host::Cluster0, "CNTHPIRQ", 0), childEnd(Host::Gic, "cnthpirq", 0), HostCores},
    {childEnd(Host::ExclusiveMonitor, "excl_cleared"), ownEnd<&Host::cluster0_event>()},
    {ownEnd<&Host::cluster0_event>(), childEnd(Host::Cluster0, "event")},
    // The message handling units' interrupts towards the other subsystems.
    {childEnd(Host::Ap2SecencMhuS, "mhu_combined_irq"), ownEnd<&Host::ap2sec_mhu0_intr_rec_m>()},
    {childEnd(Host::Ap2SecencMhuNs, "mhu_combined_irq"), ownEnd<&Host::ap2sec_mhu1_intr_rec_m>()},
    {childEnd(Host::HostToExtsys0MhuS, "mhu_combined_irq"), ownEnd<&Host::host_to_extsys0_mhu0_intr_rec_m>()},
    {childEnd(Host::HostToExtsys0MhuNs, "mhu_combined_irq"), ownEnd<&Host::host_to_extsys0_mhu1_intr_rec_m>()},
    // The clock tree and what steers and observes it.
    {ownEnd<&Host::master_clock_in>(), childEnd(Host::Clock32Mhz, "clk_in")},
    {childEnd(Host::Clock32Mhz, "clk_out"), childEnd(Host::UartClkCtrl, "xClk_in")},
    {ownEnd<&Host::REFCLK>(), childEnd(Host::RefCounter, "clk_in")},
    {ownEnd<&Host::REFCLK>(), childEnd(Host::C0ClkCtrl, "refClk_in")},
    {ownEnd<&Host::REFCLK>(), childEnd(Host::UartClkCtrl, "refClk_in")},
    {ownEnd<&Host::SYSPLLCLK_IN>(), childEnd(Host::C0ClkCtrl, "sysClk_in")},
    {ownEnd<&Host::CPUPLLCLK_IN>(), childEnd(Host::C0ClkCtrl, "xClk_in")},
    {ownEnd<&Host::S32KCLK>(), childEnd(Host::Counter32k, "clk_in")},
    {ownEnd<&Host::S32KCLK>(), childEnd(Host::Rtc, "clock")},
    {childEnd(Host::C0ClkCtrl, "clk_out"), childEnd(Host::Cluster0, "clk_in")},
    {childEnd(Host::C0ClkCtrl, "clk_out"), childEnd(Host::C0ClockWatcher, "clk_in")},
    {childEnd(Host::UartClkCtrl, "clk_out"), childEnd(Host::Uart0, "clk_in_ref")},
    {childEnd(Host::UartClkCtrl, "clk_out"), childEnd(Host::Uart1, "clk_in_ref")},
    {childEnd(Host::HostSysCtrlRegs, "hostcpu_clksel"), childEnd(Host::C0ClkCtrl, "clkSel")},
    {childEnd(Host::HostSysCtrlRegs, "hostcpu_clkdiv0"), childEnd(Host::C0ClkCtrl, "clkDivSys")},
    {childEnd(Host::HostSysCtrlRegs, "hostcpu_clkdiv1"), childEnd(Host::C0ClkCtrl, "clkDivExt")},
    {childEnd(Host::HostSysCtrlRegs, "hostcpu_clken"), childEnd(Host::C0ClkCtrl, "clkEnable")},
    {childEnd(Host::HostSysCtrlRegs, "uart_clksel"), childEnd(Host::UartClkCtrl, "clkSel")},
    {childEnd(Host::HostSysCtrlRegs, "uart_clkdiv"), childEnd(Host::UartClkCtrl, "clkDivSys")},
    {childEnd(Host::HostSysCtrlRegs, "uart_clken"), childEnd(Host::UartClkCtrl, "clkEnable")},
    {childEnd(Host::C0ClockWatcher, "freq_changed"), ownEnd<&Host::cluster_freq>(0)},
    {childEnd(Host::Cluster0, "ticks", 0), ownEnd<&Host::cluster0_ticks>(0), HostCores},
    // The system counters.
    {childEnd(Host::RefCounter, "cntvalueb"), childEnd(Host::TrustedWatchdog, "cntvalueb")},
    {childEnd(Host::RefCounter, "cntvalueb"), childEnd(Host::ApRefclk, "cntvalueb")},
    {childEnd(Host::RefCounter, "cntvalueb"), childEnd(Host::GenericWatchdog, "cntvalueb")},
    {childEnd(Host::RefCounter, "cntvalueb"), childEnd(Host::Cluster0, "cntvalueb")},
    {childEnd(Host::Counter32k, "cntvalueb"), childEnd(Host::GenericTimer32k, "cntvalueb")},
    // The reset network.
    {ownEnd<&Host::host_peripherals_reset>(), ownEnd<&Host::host_mhu_reset>()},
    {ownEnd<&Host::host_peripherals_reset>(), childEnd(Host::Gic, "reset_signal")},
    {ownEnd<&Host::host_peripherals_reset>(), childEnd(Host::Bir, "poreset")},
    {ownEnd<&Host::host_peripherals_reset>(), childEnd(Host::Firewall, "reset_signal")},
    {ownEnd<&Host::host_peripherals_reset>(), childEnd(Host::HostIntrRouter, "reset_signal")},
    {ownEnd<&Host::host_peripherals_reset>(), childEnd(Host::RefCounter, "counter_reset")},
    {ownEnd<&Host::host_mhu_reset>(), childEnd(Host::Ap2SecencMhuS, "reset_snd")},
    {ownEnd<&Host::host_mhu_reset>(), childEnd(Host::Ap2SecencMhuNs, "reset_snd")},
    {ownEnd<&Host::host_mhu_reset>(), childEnd(Host::HostToExtsys0MhuS, "reset_snd")},
    {ownEnd<&Host::host_mhu_reset>(), childEnd(Host::HostToExtsys0MhuNs, "reset_snd")},
    {ownEnd<&Host::host_mhu_reset>(), childEnd(Host::HostToExtsys0MhuS, "reset_rec")},
    {ownEnd<&Host::host_mhu_reset>(), childEnd(Host::HostToExtsys0MhuNs, "reset_rec")},
    {ownEnd<&Host::se_mhu_reset>(), childEnd(Host::Ap2SecencMhuS, "reset_rec")},
    {ownEnd<&Host::se_mhu_reset>(), childEnd(Host::Ap2SecencMhuNs, "reset_rec")},
    {ownEnd<&Host::cluster0_core_reset>(0), childEnd(Host::Cluster0, "reset", 0), HostCores},
    {ownEnd<&Host::cluster0_core_reset>(0), childEnd(Host::Cluster0, "cpuporeset", 0), HostCores},
    {childEnd(Host::HostSysCtrlRegs, "cpu_wakeup", 0), ownEnd<&Host::cluster0_core_reset>(0), HostCores},
    {ownEnd<&Host::cluster0_presetdbg>(), childEnd(Host::Cluster0, "presetdbg")},
    {ownEnd<&Host::cluster0_l2reset>(), childEnd(Host::Cluster0, "l2reset")},
    {ownEnd<&Host::reset_requested>(), childEnd(Host::HostSysCtrlRegs, "sysresetreq")},
    {childEnd(Host::TrustedWatchdog, "WS1"), childEnd(Host::ResetOrGate, "input", 0)},
    {childEnd(Host::ResetOrGate, "output"), childEnd(Host::TrustedWatchdog, "reset_in")},
    {childEnd(Host::ResetOrGate, "output"), childEnd(Host::GenericWatchdog, "reset_in")},
    {childEnd(Host::ResetOrGate, "output"), ownEnd<&Host::systop_reset_out>()},
    {childEnd(Host::HostSysCtrlRegs, "extsys_reset_req", 0), ownEnd<&Host::extsys_reset_req>(0), ExternalSystems},
    {childEnd(Host::HostSysCtrlRegs, "extsys_cpuwait", 0), ownEnd<&Host::extsys_cpuwait>(0), ExternalSystems},
    // Configuration and lock lines of the host system control registers.
    {childEnd(Host::HostSysCtrlRegs, "cryptodisable"), childEnd(Host::Cluster0, "cryptodisable", 0)},
    {childEnd(Host::HostSysCtrlRegs, "cryptodisable"), childEnd(Host::Cluster0, "cryptodisable", 1)},
    {childEnd(Host::HostSysCtrlRegs, "cryptodisable"), childEnd(Host::Cluster0, "cryptodisable", 2)},
    {childEnd(Host::HostSysCtrlRegs, "cryptodisable"), childEnd(Host::Cluster0, "cryptodisable", 3)},
    {childEnd(Host::HostSysCtrlRegs, "cfgend", 0), childEnd(Host::Cluster0, "cfgend", 0), HostCores},
    {childEnd(Host::HostSysCtrlRegs, "vinithi", 0), childEnd(Host::Cluster0, "vinithi", 0), HostCores},
    {childEnd(Host::HostSysCtrlRegs, "aa64naa32", 0), childEnd(Host::Cluster0, "aa64naa32", 0), HostCores},
    {childEnd(Host::HostSysCtrlRegs, "rvbaraddr", 0), childEnd(Host::Cluster0, "rvbaraddr", 0), HostCores},
    {childEnd(Host::HostSysCtrlRegs, "cfgte", 0), childEnd(Host::Cluster0, "cfgte", 0), HostCores},
    {childEnd(Host::HostSysCtrlRegs, "cp15sdisable", 0), childEnd(Host::Cluster0, "cp15sdisable", 0), HostCores},
    {childEnd(Host::HostSysCtrlRegs, "cfgsdisable"), childEnd(Host::Gic, "cfgsdisable")},
    {childEnd(Host::HostSysCtrlRegs, "interruptrouterlock"), childEnd(Host::HostIntrRouter, "lockdown")},
    {childEnd(Host::HostSysCtrlRegs, "firewall_lock"), childEnd(Host::Firewall, "lockdown")},
    // The power policy units.
    {childEnd(Host::ClustopPpu, "irq"), childEnd(Host::HostSysCtrlRegs, "host_ppu_intr_input", 0)},
    {childEnd(Host::Core0Ppu, "irq"), childEnd(Host::HostSysCtrlRegs, "host_ppu_intr_input", 1)},
    {childEnd(Host::Core1Ppu, "irq"), childEnd(Host::HostSysCtrlRegs, "host_ppu_intr_input", 2)},
    {childEnd(Host::Core2Ppu, "irq"), childEnd(Host::HostSysCtrlRegs, "host_ppu_intr_input", 3)},
    {childEnd(Host::Core3Ppu, "irq"), childEnd(Host::HostSysCtrlRegs, "host_ppu_intr_input", 4)},
    {childEnd(Host::ClustopPpu, "irq"), childEnd(Host::PPUIntrOrGate, "input", 0)},
    {childEnd(Host::Core0Ppu, "irq"), childEnd(Host::PPUIntrOrGate, "input", 1)},
    {childEnd(Host::Core1Ppu, "irq"), childEnd(Host::PPUIntrOrGate, "input", 2)},
    {childEnd(Host::Core2Ppu, "irq"), childEnd(Host::PPUIntrOrGate, "input", 3)},
    {childEnd(Host::Core3Ppu, "irq"), childEnd(Host::PPUIntrOrGate, "input", 4)},
    {childEnd(Host::ClustopPpu, "devpactive"), childEnd(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childEnd(Host::Core0Ppu, "devpactive"), childEnd(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childEnd(Host::Core1Ppu, "devpactive"), childEnd(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childEnd(Host::Core2Ppu, "devpactive"), childEnd(Host::PpuPchannelListener, "dev_pchannel_s")},
    {childEnd(Host::Core3Ppu, "devpactive"), childEnd(Host::PpuPchannelListener, "dev_pchannel_s")},
    // Tamper and serial lines.
    {childEnd(Host::Firewall, "irq_signal_tamper"), ownEnd<&Host::fc_tamper_interrupt>()},
    {childEnd(Host::Uart0, "serial_out"), childEnd(Host::HostTerminal0, "serial")},
    {childEnd(Host::Uart1, "serial_out"), childEnd(Host::HostTerminal1, "serial")},
};

}  // namespace

// Publishes the ports of HostPublishedPorts for this instance. Each row's accessor is called with
// *this, so the constant table yields the ports of the host being set up, and a port is added or
// removed by editing the table and not this code.
void Component__Orvex_Host::add_abstractports__()
{
    // Table order is publish order, and the elements of an array are published together in
    // ascending index before the next row is taken.
    for (const HostPublishedPort& published : HostPublishedPorts) {
        // The sign separates the two kinds of port. Testing for less than zero, and not for less
        // than or equal to one, keeps a one-element array such as cluster_freq on the indexed
        // path.
        if (published.elements < 0) {
            // The -1 tells the accessor that the member itself is wanted and not an element of it.
            // The result is dereferenced at once, so a row without a count must name a member that
            // is a single port.
            fab::Port& port = *published.port(*this, -1);
            // The conditional serves as a statement: one of the two calls runs, chosen by the
            // row's direction, and its result is not used. Both calls have to keep compatible
            // return types for this to compile.
            published.master ? publishMasterPort(published.name, port) : publishSlavePort(published.name, port);
            // Ends the single-port case. With a count of -1 the loop below would run zero times
            // anyway, so this makes the split explicit and does not prevent a second publication.
            continue;
        }
        // Indices run from 0 to elements - 1. For host_to_extsys_pvbus_m that is one pass for each
        // external system slot, including slots for which the wiring tables have no bus row.
        for (int index = 0; index < published.elements; ++index) {
            // The accessor is asked again for each index because the elements are separate ports,
            // each published by reference to itself.
            fab::Port& port = *published.port(*this, index);
            // The published index equals the index in the member array. The wiring relies on the
            // same numbering: element n of extsys_reset_req is driven by element n of the control
            // registers' output, so outside users find slot n under index n.
            published.master ? publishMasterPortIndex(published.name, port, index)
                             : publishSlavePortIndex(published.name, port, index);
        }
    }
}

// Joins the host's children and own ports by applying the three tables. Own ports are named by
// member pointer and checked by the compiler, while child ports are named by strings that have to
// match the names the child publishes. A port may appear in several rows: ext_pvbus_m collects the
// outputs of firewall components 4, 5, 11, 12 and 13, and host_peripherals_reset fans out to six
// targets.
void Component__Orvex_Host::wire_connectionmap__()
{
    // Joins the masters, the firewall components and the inputs of the decoders. The fc ports are
    // the seams to the next table: a row here takes fc1_pvbus into firewall component 1 and on to
    // fc1_decoder, while the windows decide which addresses enter fc1_pvbus. Neither table gives a
    // complete path alone.
    connectRows(HostBusRows);
    // Adds the address ranges behind each decoder. The message units show why two decoders are
    // involved: their sender frames sit behind fc1_decoder for the cluster, and their receiver
    // frames behind common_decoder for the other subsystems.
    connectRows(HostWindows);
    // Adds the lines that carry no bus traffic. Some form chains through own ports: cpu_wakeup n
    // drives cluster0_core_reset n, which in turn drives both reset and cpuporeset of core n.
    // Another is a loop: WS1 of the trusted watchdog enters ResetOrGate, whose output resets both
    // watchdogs, the source included, and leaves the host as systop_reset_out.
    connectRows(HostSignalRows);
}

}  // namespace IoT_Halvane_2400_NMS
