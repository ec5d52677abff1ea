/*
 * Assembles the host system from a table of child components and steers their resets. For each
 * child that the host configures, one table holds the values it fixes and a matching filter hides
 * those parameters from the user; values that depend on the host's own parameters are added by the
 * fix functions. describe() joins factories, filters and fixing functions into one row per child.
 * At run time the signal handlers at the end turn the CPU wait, reset requests and power-on reset
 * into the cluster and peripheral reset lines, with cpuwait_state remembered between calls. A
 * parameter name has to agree between its value table, its filter and the child itself.
 */
#include "Platform/Generated/Host/OrvexHost.h"

#include "Components/PPU/PChannelListener.h"
#include "Components/PPU/PPUv1.h"
#include "Components/Visualisation/TelnetTerminal.h"
#include "Components/counter/MemoryMappedCounterModule.h"
#include "Components/firewall/Firewall.h"
#include "Components/interrupt_router/Interrupt_Router.h"
#include "Components/mhu/MHUv2.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Coherency/PVBusExclusiveMonitor.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Common/FrequencyProbe.h"
#include "Platform/Generated/Host/GICAdaptor.h"
#include "Platform/Generated/Common/Labeller.h"
#include "Platform/Generated/Host/MemoryMappedGenericTimer.h"
#include "Platform/Generated/Host/MemoryMappedGenericWatchdog.h"
#include "Platform/Generated/Host/OrvexBootInstructionRegs.h"
#include "Platform/Generated/Host/OrvexHostSystemCtrlRegs.h"
#include "Platform/Generated/Host/OrvexHostSystemId.h"
#include "Platform/Generated/Peripherals/RIVNA_RTC.h"
#include "Platform/Generated/Common/SwitchedClockControl.h"
#include "Platform/Generated/Common/WideOrGate.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// ---------------------------------------------------------------------------------------
// The values the host fixes, as tables

struct HostFixedValue
{
    // Tells assignFixed which of the two value members counts and as which type the parameter is
    // assigned.
    enum Kind : uint8_t
    {
        Number,
        Flag,
        Text,
    };
    const char* name;
    Kind kind;
    uint64_t number;  // a number, or a flag as 0 or 1
    // Null unless the kind is Text; a Text entry in turn has number 0. The string isn't copied
    // here, so it has to be a literal or live as long as the table.
    const char* text;
};

// These three builders keep kind and value in step, so a table entry can't carry a text under a
// number's kind.
constexpr HostFixedValue fixedNumber(const char* name, uint64_t value)
{
    return {name, HostFixedValue::Number, value, nullptr};
}
constexpr HostFixedValue fixedFlag(const char* name, bool value)
{
    return {name, HostFixedValue::Flag, value ? 1u : 0u, nullptr};
}
constexpr HostFixedValue fixedText(const char* name, const char* value)
{
    return {name, HostFixedValue::Text, 0, value};
}

// Writes one entry into the child's parameters under its name. The assigned C++ type follows the
// kind, since a parameter set from a bool, a number and a string are three different assignments.
void assignFixed(fab::Params& params, const HostFixedValue& value)
{
    fab::Params::ParamRef ref(params, value.name);
    switch (value.kind) {
    case HostFixedValue::Number:
        // The cast gives one fixed type on every platform, as uint64_t is unsigned long on some
        // and unsigned long long on others.
        ref = static_cast<unsigned long long>(value.number);
        break;
    case HostFixedValue::Flag:
        // The comparison makes this a bool assignment; the stored 0 or 1 would otherwise be
        // assigned as a number.
        ref = value.number != 0;
        break;
    case HostFixedValue::Text:
        ref = value.text;
        break;
    }
}

// The array size is deduced, so a table can grow without a count to maintain. Entries are assigned
// in table order.
template <std::size_t N>
void assignAllFixed(fab::Params& params, const HostFixedValue (&values)[N])
{
    for (const HostFixedValue& value : values)
        assignFixed(params, value);
}

// The table is a template argument, so each table gives a function of its own with the signature
// the children table expects, and no state has to be passed. The component argument is ignored: a
// child whose values depend on the host's parameters needs a member function and fixedBy instead.
template <const auto& Values>
void fixFromHostTable(const GeneratedComponentBase&, fab::Params& params)
{
    assignAllFixed(params, Values);
}

// The part number every host message handling unit reports, and the counter's
// identification values (the two frames differ in PIDR0-3 only).
constexpr uint64_t HostMhuPartNumber = 0x5E1;
// Shared by the control and the read frame, as is the 4567 value below; the two peripheral IDs
// between them differ in their lowest byte, 0xCA against 0xCB.
constexpr uint64_t HostCounterComponentId = 0x0DF005B1;
constexpr uint64_t HostCounterControlPeripheralId = 0x000BB0CA;
constexpr uint64_t HostCounterReadPeripheralId = 0x000BB0CB;
constexpr uint64_t HostCounterPeripheralId4567 = 0x00000004;

// The part of cluster0's configuration that never varies; fixCluster0 adds the two cache settings.
// CLUSTER_ID 0 is the cluster that the interrupt controller's interfaces below name, so a change
// here has to be made there too.
constexpr HostFixedValue HostCluster0Values[] = {
    fixedNumber("cpu0.RVBARADDR", 0),
    fixedNumber("cpu1.RVBARADDR", 0),
    fixedNumber("cpu2.RVBARADDR", 0),
    fixedNumber("cpu3.RVBARADDR", 0),
    fixedNumber("CLUSTER_ID", 0),
    fixedFlag("GICDISABLE", false),
};
constexpr HostFixedValue HostCluster0LabelValues[] = {fixedNumber("label", 1)};
// Ties interface n to core n of cluster 0 and to in/out port n: interface 2 gets core_id 2 and
// port 2. A further core would need its own group of entries here and in HostGicFilter, along with
// a higher NUM_CPUS. The number of shared interrupts comes from the host class, so that the
// controller and the host's inputs can't drift apart.
constexpr HostFixedValue HostGicValues[] = {
    fixedNumber("NUM_SPIS", Component__Orvex_Host::SharedInterruptInputs),
    fixedNumber("NUM_CPUS", 4),
    fixedNumber("interface0.core_id", 0),
    fixedNumber("interface0.inout_port_number_to_use", 0),
    fixedNumber("interface1.cluster_id", 0),
    fixedNumber("interface1.core_id", 1),
    fixedNumber("interface1.inout_port_number_to_use", 1),
    fixedNumber("interface2.cluster_id", 0),
    fixedNumber("interface2.core_id", 2),
    fixedNumber("interface2.inout_port_number_to_use", 2),
    fixedNumber("interface3.cluster_id", 0),
    fixedNumber("interface3.core_id", 3),
    fixedNumber("interface3.inout_port_number_to_use", 3),
};
// num_cores has to match the four cores of cluster0, the NUM_CPUS of the interrupt controller and
// the four core power units. The EXT_SYS0_CPUWAIT_WEN value is added in fixHostSysCtrlRegs.
constexpr HostFixedValue HostSysCtrlRegsValues[] = {
    fixedNumber("HOST_CPU_TYPE", 2),
    fixedNumber("num_cores", 4),
    fixedNumber("num_extsys", 1),
};
// The same count of external systems as num_extsys above; the two registers blocks would otherwise
// disagree on it.
constexpr HostFixedValue HostSysIdValues[] = {fixedNumber("NUM_EXTSYS", 1)};
// Used for both ap_refclk and GenericTimer32k, so a change reaches the two timers alike.
constexpr HostFixedValue HostTwoTimerFramesValues[] = {fixedNumber("num_timers", 2), fixedText("frame_security", "NS")};
// The factor is applied to whatever clock is connected: a 1 Hz input with a divisor of 1 gives 32
// MHz.
constexpr HostFixedValue HostClock32MhzValues[] = {fixedNumber("mul", 32000000)};
// The two watchdogs are the same component; this flag and the one in the next table are what the
// host sets differently between them.
constexpr HostFixedValue HostNonSecureWatchdogValues[] = {fixedFlag("NONSECURE", true)};
constexpr HostFixedValue HostSecureWatchdogValues[] = {fixedFlag("NONSECURE", false)};
// Makes stream 0 the writer of the boot words. Since the stream is the master ID shifted right by
// 16, IDs up to 0xFFFF may write, while 0x00010000 is stream 1 and is refused.
constexpr HostFixedValue HostBirValues[] = {fixedNumber("RW_ACCESS", 0)};
// For the two ap2secenc units. They differ from the host_to_extsys0 pair in their channel count,
// 32 against 4; revision and part number are common to all four.
constexpr HostFixedValue HostEnclaveMhuValues[] = {
    fixedNumber("NUM_CH", 32),
    fixedNumber("minor_revision", 1),
    fixedNumber("product_id", HostMhuPartNumber),
};
constexpr HostFixedValue HostExtsysMhuValues[] = {
    fixedNumber("NUM_CH", 4),
    fixedNumber("minor_revision", 1),
    fixedNumber("product_id", HostMhuPartNumber),
};
// Values for refcounter, whose name suffixes _C and _R separate the control and the read frame.
// All ten keys appear in HostRefCounterFilter as well.
constexpr HostFixedValue HostRefCounterValues[] = {
    fixedNumber("cntcidr0123_C", HostCounterComponentId),
    fixedNumber("cntpidr0123_C", HostCounterControlPeripheralId),
    fixedNumber("cntpidr4567_C", HostCounterPeripheralId4567),
    fixedNumber("cntcidr0123_R", HostCounterComponentId),
    fixedNumber("cntpidr0123_R", HostCounterReadPeripheralId),
    fixedNumber("cntpidr4567_R", HostCounterPeripheralId4567),
    fixedFlag("readonly_is_WI", true),
    fixedNumber("base_frequency", 100000000),
    fixedFlag("use_real_time", false),
    fixedNumber("non_arch_start_at_default", 1),
};
// Fixes just the rate and the start setting; the counter's other parameters stay open to the user.
// 32768 is 2 to the power of 15, so at that many counts a second bit 15 changes once a second.
constexpr HostFixedValue HostCounter32kValues[] = {
    fixedNumber("base_frequency", 32768),
    fixedNumber("non_arch_start_at_default", 1),
};
// The two lists are single strings, assigned as they stand. Nothing here checks their entries or
// their length against num_ici.
constexpr HostFixedValue HostRouterValues[] = {
    fixedText("ici_dst", "0x3,0x3,0x3,0x7,0x7,0x7,0x7,0x7,0x7,0x6,0x6,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"),
    fixedText("ici_en", "0x1,0x1,0x2,0x2,0x2,0x2,0x2,0x2,0x2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"),
    fixedNumber("num_ici", 3),
    fixedNumber("num_shd_int", 96),
};
// The list parameters are again plain strings that are handed over unchecked, so an edit to one
// has to keep the entry positions in line with the other lists. fixFirewall assigns this table
// first, then the bypass flag, then the configuration file.
constexpr HostFixedValue HostFirewallValues[] = {
    fixedNumber("NUM_FC", 14),
    fixedNumber("LDE_LVL", 2),
    fixedNumber("SRE_LVL", 1),
    fixedNumber("SE_LVL", 1),
    fixedText("PE_LVL", "0x1,0x1,0x1,0x1,0x2,0x2,0x0,0x2,0x2,0x2,0x2,0x2,0x2,0x2,0x2"),
    fixedText("ME_LVL", "0x0,0x0,0x0,0x0,0x0,0x0,0x2,0x2,0x2,0x2,0x2,0x0,0x0,0x0,0x2"),
    fixedText("TE_LVL", "0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x2,0x2,0x2,0x2,0x0,0x0,0x0,0x2"),
    fixedText("RSE_LVL", "0x1,0x0,0x0,0x0,0x1,0x1,0x0,0x1,0x1,0x1,0x1,0x1,0x1,0x1,0x1"),
    fixedText("NUM_RGN", "0x2,0x15,0x0,0x27,0x1F,0x1F,0x0,0x7,0x7,0x7,0x7,0x1F,0x1F,0x1F,0x7"),
    fixedText("MNRS", "0x7,0x7,0x7,0x7,0x7,0x3,0x0,0x7,0x7,0x7,0x7,0x3,0x3,0x7,0x7"),
    fixedText("MXRS", "0x15,0x1D,0x1D,0x17,0x1B,0x19,0x20,0x20,0x20,0x20,0x20,0x1D,0x1D,0x1F,0x20"),
    fixedText("NUM_MPE", "0x0,0x0,0x0,0x0,0x3,0x3,0x0,0x0,0x0,0x3,0x3,0x3,0x3,0x3,0x1"),
    fixedText("SINGLE_MST", "0x0,0x0,0x0,0x0,0x0,0x0,0x1,0x1,0x1,0x0,0x0,0x0,0x0,0x0,0x0"),
    fixedText("MST_ID_WIDTH", "0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7"),
};
// After BYPASS_IF_ST, which the container's HOST_FW_BYPASS gives.
constexpr HostFixedValue HostFirewallConfigFile[] = {fixedText("CONFIG_FILE", "Halvane_640_FW.json")};
// For clustop_ppu. Compared with the core table below, the cluster has settings for mem_ret,
// mem_off and func_ret where the cores have 0, and no dynamic warm reset.
constexpr HostFixedValue HostClusterPpuValues[] = {
    fixedNumber("device_channels", 0),
    fixedFlag("default_pwr_dyn_en", true),
    fixedNumber("mem_ret", 2),
    fixedNumber("logic_ret", 0),
    fixedNumber("full_ret", 0),
    fixedNumber("mem_off", 1),
    fixedNumber("func_ret", 2),
    fixedFlag("dynamic_off", true),
    fixedFlag("dynamic_on", true),
    fixedFlag("dynamic_warm_reset", false),
    fixedFlag("use_active_signal", false),
    fixedNumber("num_opmode_cfg", 0),
    fixedText("revision", "r1p1"),
};
// One table for all four core power units, which keeps them identical. Here full_ret is 2 and the
// other retention settings are 0, and is_core_ppu is set, a key that the cluster's table leaves
// out.
constexpr HostFixedValue HostCorePpuValues[] = {
    fixedFlag("is_core_ppu", true),
    fixedNumber("device_channels", 0),
    fixedFlag("default_pwr_dyn_en", true),
    fixedNumber("mem_ret", 0),
    fixedNumber("logic_ret", 0),
    fixedNumber("full_ret", 2),
    fixedNumber("mem_off", 0),
    fixedNumber("func_ret", 0),
    fixedFlag("dynamic_off", true),
    fixedFlag("dynamic_on", true),
    fixedFlag("dynamic_warm_reset", true),
    fixedFlag("use_active_signal", false),
    fixedNumber("num_opmode_cfg", 0),
    fixedText("revision", "r1p1"),
};

// ---------------------------------------------------------------------------------------
// The filters: what the host fixes is hidden, and cluster0's semihosting areas get the
// host's defaults.

constexpr ParameterRecord hidesInt(uint32_t id, const char* key)
{
    // The closing false is what hides the parameter. The default of 0 in the record isn't what the
    // child runs with: NUM_CPUS is hidden with 0 here, while HostGicValues sets it to 4.
    return {id, key, vadedi::VESK_PARAM_INT, "", FullRangeMin, FullRangeMax, 0, "", false};
}
constexpr ParameterRecord hidesFlag(uint32_t id, const char* key)
{
    // As for numbers, but typed as a flag and with "false" as the default text.
    return {id, key, vadedi::VESK_PARAM_BOOL, "", FullRangeMin, FullRangeMax, 0, "false", false};
}
constexpr ParameterRecord hidesText(uint32_t id, const char* key)
{
    // For text parameters, the lists of the router and the firewall among them; the default text
    // is empty and the value comes from the fixed table.
    return {id, key, vadedi::VESK_PARAM_STRING, "", FullRangeMin, FullRangeMax, 0, "", false};
}

// Core n's heap lies 4 MiB above core n-1's; limit, stack limit and stack base follow it.
constexpr ParameterRecord hostSemihostingArea(uint32_t id, const char* key, int64_t value, const char* defaultText)
{
    // Unlike the hides functions this leaves the parameter open to the user and replaces its
    // default. The range is that of a 32-bit address. The value is given twice, as number and as
    // text, and the two must be changed together.
    return intParameter(id, key, "", 0, 0xFFFFFFFF, value, defaultText);
}

// Each core's areas are laid out in steps of 1 MiB: heap base, heap limit, stack limit, stack
// base. Core 2 starts 2 * 0x400000 above 0x80080000, so its heap runs from 0x80880000 to
// 0x80980000 and its stack lies between 0x80A80000 and 0x80B80000. The stack base is the higher
// address, as the stack grows down. The cache settings at the end are hidden because fixCluster0
// derives them from the host's cache_state_modelled.
constexpr ParameterRecord HostCluster0Filter[] = {
    hidesInt(0x90000041, "CLUSTER_ID"),
    hidesFlag(0x90000042, "GICDISABLE"),
    hidesInt(0x90000043, "cpu0.RVBARADDR"),
    hostSemihostingArea(0x10000044, "cpu0.semihosting-heap_base", 0x80080000, "0x80080000"),
    hostSemihostingArea(0x10000045, "cpu0.semihosting-heap_limit", 0x80180000, "0x80180000"),
    hostSemihostingArea(0x10000046, "cpu0.semihosting-stack_base", 0x80380000, "0x80380000"),
    hostSemihostingArea(0x10000047, "cpu0.semihosting-stack_limit", 0x80280000, "0x80280000"),
    hidesInt(0x90000048, "cpu1.RVBARADDR"),
    hostSemihostingArea(0x10000049, "cpu1.semihosting-heap_base", 0x80480000, "0x80480000"),
    hostSemihostingArea(0x1000004A, "cpu1.semihosting-heap_limit", 0x80580000, "0x80580000"),
    hostSemihostingArea(0x1000004B, "cpu1.semihosting-stack_base", 0x80780000, "0x80780000"),
    hostSemihostingArea(0x1000004C, "cpu1.semihosting-stack_limit", 0x80680000, "0x80680000"),
    hidesInt(0x9000004D, "cpu2.RVBARADDR"),
    hostSemihostingArea(0x1000004E, "cpu2.semihosting-heap_base", 0x80880000, "0x80880000"),
    hostSemihostingArea(0x1000004F, "cpu2.semihosting-heap_limit", 0x80980000, "0x80980000"),
    hostSemihostingArea(0x10000050, "cpu2.semihosting-stack_base", 0x80B80000, "0x80b80000"),
    hostSemihostingArea(0x10000051, "cpu2.semihosting-stack_limit", 0x80A80000, "0x80a80000"),
    hidesInt(0x90000052, "cpu3.RVBARADDR"),
    hostSemihostingArea(0x10000053, "cpu3.semihosting-heap_base", 0x80C80000, "0x80c80000"),
    hostSemihostingArea(0x10000054, "cpu3.semihosting-heap_limit", 0x80D80000, "0x80d80000"),
    hostSemihostingArea(0x10000055, "cpu3.semihosting-stack_base", 0x80F80000, "0x80f80000"),
    hostSemihostingArea(0x10000056, "cpu3.semihosting-stack_limit", 0x80E80000, "0x80e80000"),
    hidesFlag(0x50000057, "dcache-state_modelled"),
    hidesFlag(0x50000058, "icache-state_modelled"),
};
constexpr ParameterRecord HostCluster0LabelFilter[] = {hidesInt(0x9000002A, "label")};
// Has one entry for each one in HostGicValues. A value that is fixed there but not listed here
// would remain visible to the user.
constexpr ParameterRecord HostGicFilter[] = {
    hidesInt(0x90000059, "NUM_CPUS"),
    hidesInt(0x9000005A, "NUM_SPIS"),
    hidesInt(0x9000005B, "interface0.core_id"),
    hidesInt(0x9000005C, "interface0.inout_port_number_to_use"),
    hidesInt(0x9000005D, "interface1.cluster_id"),
    hidesInt(0x9000005E, "interface1.core_id"),
    hidesInt(0x9000005F, "interface1.inout_port_number_to_use"),
    hidesInt(0x90000060, "interface2.cluster_id"),
    hidesInt(0x90000061, "interface2.core_id"),
    hidesInt(0x90000062, "interface2.inout_port_number_to_use"),
    hidesInt(0x90000063, "interface3.cluster_id"),
    hidesInt(0x90000064, "interface3.core_id"),
    hidesInt(0x90000065, "interface3.inout_port_number_to_use"),
};
// The first entry is hidden because the host offers a parameter of the same name itself and passes
// it on in fixHostSysCtrlRegs.
constexpr ParameterRecord HostSysCtrlRegsFilter[] = {
    hidesFlag(0x50000040, "EXT_SYS0_CPUWAIT_WEN"),
    hidesInt(0x90000066, "HOST_CPU_TYPE"),
    hidesInt(0x90000067, "num_cores"),
    hidesInt(0x90000068, "num_extsys"),
};
constexpr ParameterRecord HostSysIdFilter[] = {hidesInt(0x90000069, "NUM_EXTSYS")};
// Shared by the two timers, like their value table.
constexpr ParameterRecord HostTimerFilter[] = {
    hidesText(0x9000006A, "frame_security"),
    hidesInt(0x9000006B, "num_timers"),
};
// The probe's level isn't set by the user directly: the host's monitor_clocks decides it in
// fixClockWatcher.
constexpr ParameterRecord HostClockWatcherFilter[] = {hidesInt(0x90000000, "diagnostics")};
constexpr ParameterRecord HostClock32MhzFilter[] = {hidesInt(0x90000010, "mul")};
constexpr ParameterRecord HostWatchdogFilter[] = {hidesFlag(0x9000006C, "NONSECURE")};
// Hides the writer's stream ID, so that a user can't move the right to write the boot words to
// another master.
constexpr ParameterRecord HostBirFilter[] = {hidesInt(0x9000006D, "RW_ACCESS")};
// Serves all four message handling units, as both of their value tables fix the same three keys.
constexpr ParameterRecord HostMhuFilter[] = {
    hidesInt(0x9000003A, "NUM_CH"),
    hidesInt(0x9000003B, "minor_revision"),
    hidesInt(0x9000003C, "product_id"),
};
constexpr ParameterRecord HostRefCounterFilter[] = {
    hidesInt(0x9000006E, "base_frequency"),
    hidesInt(0x9000006F, "cntcidr0123_C"),
    hidesInt(0x90000070, "cntcidr0123_R"),
    hidesInt(0x90000071, "cntpidr0123_C"),
    hidesInt(0x90000072, "cntpidr0123_R"),
    hidesInt(0x90000073, "cntpidr4567_C"),
    hidesInt(0x90000074, "cntpidr4567_R"),
    hidesFlag(0x90000075, "non_arch_start_at_default"),
    hidesFlag(0x90000076, "readonly_is_WI"),
    hidesFlag(0x90000077, "use_real_time"),
};
// A key that occurs in HostRefCounterFilter too has the same id in both tables.
constexpr ParameterRecord HostCounter32kFilter[] = {
    hidesInt(0x9000006E, "base_frequency"),
    hidesFlag(0x90000075, "non_arch_start_at_default"),
};
constexpr ParameterRecord HostRouterFilter[] = {
    hidesText(0x90000078, "ici_dst"),
    hidesText(0x90000079, "ici_en"),
    hidesInt(0x9000007A, "num_ici"),
    hidesInt(0x9000007B, "num_shd_int"),
};
// Covers HostFirewallValues and also the two keys that fixFirewall assigns from elsewhere,
// BYPASS_IF_ST and CONFIG_FILE.
constexpr ParameterRecord HostFirewallFilter[] = {
    hidesFlag(0x5000007C, "BYPASS_IF_ST"),
    hidesText(0x9000007D, "CONFIG_FILE"),
    hidesInt(0x9000007E, "LDE_LVL"),
    hidesText(0x9000007F, "ME_LVL"),
    hidesText(0x90000080, "MNRS"),
    hidesText(0x90000081, "MST_ID_WIDTH"),
    hidesText(0x90000082, "MXRS"),
    hidesInt(0x90000083, "NUM_FC"),
    hidesText(0x90000084, "NUM_MPE"),
    hidesText(0x90000085, "NUM_RGN"),
    hidesText(0x90000086, "PE_LVL"),
    hidesText(0x90000087, "RSE_LVL"),
    hidesInt(0x90000088, "SE_LVL"),
    hidesText(0x90000089, "SINGLE_MST"),
    hidesInt(0x9000008A, "SRE_LVL"),
    hidesText(0x9000008B, "TE_LVL"),
};
// The entries common to both kinds of power unit, written as a macro because an array can't be
// spliced into another array's initializer. It ends without a comma, which lets the core filter
// append its own entry, and it is undefined again right after its two uses.
#define HOST_PPU_ENTRIES                                                                              \
    hidesFlag(0x9000008C, "default_pwr_dyn_en"), hidesInt(0x9000008D, "device_channels"),             \
        hidesFlag(0x9000008E, "dynamic_off"), hidesFlag(0x9000008F, "dynamic_on"),                    \
        hidesFlag(0x90000090, "dynamic_warm_reset"), hidesInt(0x90000091, "full_ret"),                \
        hidesInt(0x90000092, "func_ret"), hidesInt(0x90000093, "logic_ret"), hidesInt(0x90000094, "mem_off"), \
        hidesInt(0x90000095, "mem_ret"), hidesInt(0x90000096, "num_opmode_cfg"),                      \
        hidesText(0x9000002B, "revision"), hidesFlag(0x90000097, "use_active_signal")
constexpr ParameterRecord HostClusterPpuFilter[] = {HOST_PPU_ENTRIES};
// is_core_ppu is added because just the core value table fixes it.
constexpr ParameterRecord HostCorePpuFilter[] = {HOST_PPU_ENTRIES, hidesFlag(0x90000098, "is_core_ppu")};
#undef HOST_PPU_ENTRIES

// ---------------------------------------------------------------------------------------
// Factories of the children that are not generated here, as the children table takes
// them. One function per type, so that one factory serves all children of that type.

fab::ComponentFactory* hostDecoderFactory()
{
    // Used by four rows of the children table: busdecoder, common_decoder, fc2_decoder and
    // fc1_decoder.
    return PVBusDecoder_GetFactory();
}
fab::ComponentFactory* hostExclusiveMonitorFactory()
{
    return PVBusExclusiveMonitor_GetFactory();
}
fab::ComponentFactory* hostMhuFactory()
{
    // Used by the four message handling units, which get their differences from their value
    // tables.
    return MessageHandlingUnitV2_GetFactory();
}
fab::ComponentFactory* hostCounterFactory()
{
    // Used by refcounter and Counter32k.
    return MemoryMappedCounterModule_GetFactory();
}
fab::ComponentFactory* hostRouterFactory()
{
    return Interrupt_Router_GetFactory();
}
fab::ComponentFactory* hostFirewallFactory()
{
    return Firewall_GetFactory();
}
fab::ComponentFactory* hostPchannelListenerFactory()
{
    return PchannelListener_GetFactory();
}

}  // namespace

using ParameterFilter_cluster0_of_VANTORPellixA48x4CT_to_Orvex_Host = TableParameterFilter<HostCluster0Filter>;
using ParameterFilter_cluster0_label_of_Labeller_to_Orvex_Host = TableParameterFilter<HostCluster0LabelFilter>;
using ParameterFilter_gic_of_GIC_287_to_Orvex_Host = TableParameterFilter<HostGicFilter>;
using ParameterFilter_HostSysCtrlRegs_of_Orvex_Host_System_CtrlRegs_to_Orvex_Host =
    TableParameterFilter<HostSysCtrlRegsFilter>;
using ParameterFilter_HostSysId_of_Orvex_Host_System_Id_to_Orvex_Host = TableParameterFilter<HostSysIdFilter>;
using ParameterFilter_ap_refclk_of_MemoryMappedGenericTimer_to_Orvex_Host = TableParameterFilter<HostTimerFilter>;
using ParameterFilter_c0_clockWatcher_of_FrequencyProbe_to_Orvex_Host = TableParameterFilter<HostClockWatcherFilter>;
using ParameterFilter_clock32Mhz_of_ClockDivider_to_Orvex_Host = TableParameterFilter<HostClock32MhzFilter>;
using ParameterFilter_generic_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host =
    TableParameterFilter<HostWatchdogFilter>;
using ParameterFilter_trusted_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host =
    TableParameterFilter<HostWatchdogFilter>;
using ParameterFilter_bir_of_Orvex_Boot_InstructionRegs_to_Orvex_Host = TableParameterFilter<HostBirFilter>;
using ParameterFilter_ap2secenc_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host = TableParameterFilter<HostMhuFilter>;
using ParameterFilter_ap2secenc_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host = TableParameterFilter<HostMhuFilter>;
using ParameterFilter_host_to_extsys0_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host =
    TableParameterFilter<HostMhuFilter>;
using ParameterFilter_host_to_extsys0_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host =
    TableParameterFilter<HostMhuFilter>;
using ParameterFilter_refcounter_of_MemoryMappedCounterModule_to_Orvex_Host =
    TableParameterFilter<HostRefCounterFilter>;
using ParameterFilter_Counter32k_of_MemoryMappedCounterModule_to_Orvex_Host =
    TableParameterFilter<HostCounter32kFilter>;
using ParameterFilter_GenericTimer32k_of_MemoryMappedGenericTimer_to_Orvex_Host = TableParameterFilter<HostTimerFilter>;
using ParameterFilter_HostIntrRouter_of_Interrupt_Router_to_Orvex_Host = TableParameterFilter<HostRouterFilter>;
using ParameterFilter_firewall_of_Firewall_to_Orvex_Host = TableParameterFilter<HostFirewallFilter>;
using ParameterFilter_clustop_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<HostClusterPpuFilter>;
using ParameterFilter_core0_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<HostCorePpuFilter>;
using ParameterFilter_core1_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<HostCorePpuFilter>;
using ParameterFilter_core2_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<HostCorePpuFilter>;
using ParameterFilter_core3_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<HostCorePpuFilter>;

// ---------------------------------------------------------------------------------------
// Tables

const GeneratedDescription& Component__Orvex_Host::describe()
{
    using C = Component__Orvex_Host;
    // The tables in this function are static: they are built on the first call, and the
    // description returned to every caller points into them.
    static const PropertyTable properties =
        makePropertyTable({"Orvex_Host", "System", "Orvex Host System (4x4)", "unreleased"});
    // Each row binds a host parameter to the member that receives its value. The fix functions
    // read some of these members to configure children, for instance HOST_FW_BYPASS for the
    // firewall.
    static const GeneratedParameter parameters[] = {
        parameter<&C::cache_state_modelled>(
            boolParameter(0x1000003D, "cache_state_modelled", "Model the cache state.", false, "false")),
        parameter<&C::monitor_clocks>(
            boolParameter(0x10000028, "monitor_clocks", "Monitor clock changes", false, "false")),
        parameter<&C::trustedSRAM_config>(intParameter(0x1000003E, "trustedSRAM_config",
                                                       "Trusted SRAM size (0=128KB, 1=256KB, 2=512KB)", 0, 2, 1,
                                                       "1")),
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&C::HOST_FW_BYPASS>(
            boolParameter(0x1000003F, "HOST_FW_BYPASS", "Host System Firewall Bypass interface", true, "true")),
        parameter<&C::EXT_SYS0_CPUWAIT_WEN>(boolParameter(
            0x10000040, "EXT_SYS0_CPUWAIT_WEN", "EXT_SYS0_RST_CTRL CPU WAIT field write enable", true, "true")),
    };
    // A row gives the child's name, its factory, the filter for its parameters and the function
    // that fixes them. Rows that stop after the factory have neither filter nor fixed values, so
    // these children keep their own parameters and defaults. fixFromHostTable serves children with
    // constant values; fixedBy binds a host member function for the four whose values depend on
    // host parameters: cluster0, HostSysCtrlRegs, c0_clockWatcher and firewall.
    static const GeneratedChild children[] = {
        {"cluster0", VANTORPellixA48x4CT_GetFactory,
         makeFilter<ParameterFilter_cluster0_of_VANTORPellixA48x4CT_to_Orvex_Host>, fixedBy<&C::fixCluster0>()},
        {"cluster0_label", Labeller_GetFactory, makeFilter<ParameterFilter_cluster0_label_of_Labeller_to_Orvex_Host>,
         fixFromHostTable<HostCluster0LabelValues>},
        {"gic", GIC_287_GetFactory, makeFilter<ParameterFilter_gic_of_GIC_287_to_Orvex_Host>,
         fixFromHostTable<HostGicValues>},
        {"gic_adaptor", GIC_adaptor_GetFactory},
        {"HostSysCtrlRegs", Orvex_Host_System_CtrlRegs_GetFactory,
         makeFilter<ParameterFilter_HostSysCtrlRegs_of_Orvex_Host_System_CtrlRegs_to_Orvex_Host>,
         fixedBy<&C::fixHostSysCtrlRegs>()},
        {"HostSysId", Orvex_Host_System_Id_GetFactory,
         makeFilter<ParameterFilter_HostSysId_of_Orvex_Host_System_Id_to_Orvex_Host>,
         fixFromHostTable<HostSysIdValues>},
        {"c0ClkCtrl", SwitchedClockControl_GetFactory},
        {"uartClkCtrl", SwitchedClockControl_GetFactory},
        {"ap_refclk", MemoryMappedGenericTimer_GetFactory,
         makeFilter<ParameterFilter_ap_refclk_of_MemoryMappedGenericTimer_to_Orvex_Host>,
         fixFromHostTable<HostTwoTimerFramesValues>},
        {"c0_clockWatcher", FrequencyProbe_GetFactory,
         makeFilter<ParameterFilter_c0_clockWatcher_of_FrequencyProbe_to_Orvex_Host>, fixedBy<&C::fixClockWatcher>()},
        {"clock32Mhz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clock32Mhz_of_ClockDivider_to_Orvex_Host>,
         fixFromHostTable<HostClock32MhzValues>},
        {"generic_watchdog", MemoryMappedGenericWatchdog_GetFactory,
         makeFilter<ParameterFilter_generic_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host>,
         fixFromHostTable<HostNonSecureWatchdogValues>},
        {"trusted_watchdog", MemoryMappedGenericWatchdog_GetFactory,
         makeFilter<ParameterFilter_trusted_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host>,
         fixFromHostTable<HostSecureWatchdogValues>},
        {"resetOrGate", WideOrGate_GetFactory},
        {"PPUIntrOrGate", WideOrGate_GetFactory},
        {"rtc", RIVNA_RTC_GetFactory},
        {"uart0", XELTO_Uart_GetFactory},
        {"uart1", XELTO_Uart_GetFactory},
        {"host_terminal_0", TelnetTerminal_GetFactory},
        {"host_terminal_1", TelnetTerminal_GetFactory},
        {"bir", Orvex_Boot_InstructionRegs_GetFactory,
         makeFilter<ParameterFilter_bir_of_Orvex_Boot_InstructionRegs_to_Orvex_Host>, fixFromHostTable<HostBirValues>},
        {"busdecoder", hostDecoderFactory},
        {"common_decoder", hostDecoderFactory},
        {"exclusive_monitor", hostExclusiveMonitorFactory},
        {"ap2secenc_mhu_s", hostMhuFactory,
         makeFilter<ParameterFilter_ap2secenc_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFromHostTable<HostEnclaveMhuValues>},
        {"ap2secenc_mhu_ns", hostMhuFactory,
         makeFilter<ParameterFilter_ap2secenc_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFromHostTable<HostEnclaveMhuValues>},
        {"host_to_extsys0_mhu_s", hostMhuFactory,
         makeFilter<ParameterFilter_host_to_extsys0_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFromHostTable<HostExtsysMhuValues>},
        {"host_to_extsys0_mhu_ns", hostMhuFactory,
         makeFilter<ParameterFilter_host_to_extsys0_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFromHostTable<HostExtsysMhuValues>},
        {"refcounter", hostCounterFactory,
         makeFilter<ParameterFilter_refcounter_of_MemoryMappedCounterModule_to_Orvex_Host>,
         fixFromHostTable<HostRefCounterValues>},
        {"Counter32k", hostCounterFactory,
         makeFilter<ParameterFilter_Counter32k_of_MemoryMappedCounterModule_to_Orvex_Host>,
         fixFromHostTable<HostCounter32kValues>},
        {"GenericTimer32k", MemoryMappedGenericTimer_GetFactory,
         makeFilter<ParameterFilter_GenericTimer32k_of_MemoryMappedGenericTimer_to_Orvex_Host>,
         fixFromHostTable<HostTwoTimerFramesValues>},
        {"HostIntrRouter", hostRouterFactory,
         makeFilter<ParameterFilter_HostIntrRouter_of_Interrupt_Router_to_Orvex_Host>,
         fixFromHostTable<HostRouterValues>},
        {"firewall", hostFirewallFactory, makeFilter<ParameterFilter_firewall_of_Firewall_to_Orvex_Host>,
         fixedBy<&C::fixFirewall>()},
        {"clustop_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_clustop_ppu_of_PPUv1_to_Orvex_Host>,
         fixFromHostTable<HostClusterPpuValues>},
        {"core0_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core0_ppu_of_PPUv1_to_Orvex_Host>,
         fixFromHostTable<HostCorePpuValues>},
        {"core1_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core1_ppu_of_PPUv1_to_Orvex_Host>,
         fixFromHostTable<HostCorePpuValues>},
        {"core2_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core2_ppu_of_PPUv1_to_Orvex_Host>,
         fixFromHostTable<HostCorePpuValues>},
        {"core3_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core3_ppu_of_PPUv1_to_Orvex_Host>,
         fixFromHostTable<HostCorePpuValues>},
        {"ppu_pchannel_listener", hostPchannelListenerFactory},
        {"fc2_decoder", hostDecoderFactory},
        {"fc1_decoder", hostDecoderFactory},
    };
    // Catches a row added or dropped without a change to ChildCount. It compares the number of
    // rows and not their order, so two swapped rows would compile.
    static_assert(sizeof children / sizeof children[0] == ChildCount, "one row per child");
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

// Constant values first, then the two cache settings, which follow a single host parameter so that
// instruction and data cache are modelled alike.
void Component__Orvex_Host::fixCluster0(fab::Params& cluster) const
{
    assignAllFixed(cluster, HostCluster0Values);
    fab::Params::ParamRef(cluster, "icache-state_modelled") = cache_state_modelled;
    fab::Params::ParamRef(cluster, "dcache-state_modelled") = cache_state_modelled;
}

// Passes the host's own write-enable choice to the register block under the same name.
void Component__Orvex_Host::fixHostSysCtrlRegs(fab::Params& registers) const
{
    assignAllFixed(registers, HostSysCtrlRegsValues);
    fab::Params::ParamRef(registers, "EXT_SYS0_CPUWAIT_WEN") = EXT_SYS0_CPUWAIT_WEN;
}

void Component__Orvex_Host::fixClockWatcher(fab::Params& probe) const
{
    // Turns the flag into a diagnostics level: 1 when clocks are to be monitored, 0 to keep the
    // probe quiet.
    fab::Params::ParamRef(probe, "diagnostics") = monitor_clocks ? 1 : 0;
}

void Component__Orvex_Host::fixFirewall(fab::Params& firewall) const
{
    // The sequence of the three steps is deliberate: the configuration file has to be assigned
    // after the bypass flag, which is why it has a table of its own and isn't part of the first
    // one.
    assignAllFixed(firewall, HostFirewallValues);
    fab::Params::ParamRef(firewall, "BYPASS_IF_ST") = HOST_FW_BYPASS;
    assignAllFixed(firewall, HostFirewallConfigFile);
}

// ---------------------------------------------------------------------------------------
// Reset and CPU-wait control

Component__Orvex_Host::Component__Orvex_Host(const char* name, fab::SimulationContext* context,
                                             const fab::Params& params)
    : WiredComponent(name, context, params)
{
    using C = Component__Orvex_Host;
    // Connects the three incoming signals to their handlers. Once bound, any sender that sets one
    // of them runs the handler within its own call.
    cpuwait.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__cpuwait__setValue));
    reset_requested.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__reset_requested__setValue));
    poreset.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__poreset__setValue));
}

void Component__Orvex_Host::init()
{
    GeneratedComponentBase::init();
    // The host starts out with the CPU wait in force. Until cpuwait is first driven to Clear, a
    // reset request therefore reaches the peripherals but leaves the cluster's lines alone.
    cpuwait_state = fab::Signal::Set;
}

void Component__Orvex_Host::traceEnter(const char* operation, fab::Signal::State state) const
{
    // The text is put together inside the condition, so with diagnostics at 0 a signal change
    // costs no string work. A cpuwait change to Set is traced as "::cpuwait(Set) enter".
    if (diagnostics != 0)
        trace(std::string("::") + operation + "(" + (state == fab::Signal::Set ? "Set" : "Clear") + ") enter");
}

// Set puts the whole cluster into reset. Clear lets go of the debug and L2 resets but not of the
// cores, as drive_cluster_reset describes.
void Component__Orvex_Host::abstract_port__cpuwait__setValue(fab::Signal::State state)
{
    traceEnter("cpuwait", state);
    drive_cluster_reset(state);
    // Stored after the lines are driven: a receiver calling back sees the previous state.
    cpuwait_state = state;
}

// The peripherals follow the request in both directions, whereas the cluster is never released
// from here. With the wait cleared, a request going to Set and back to Clear drives the
// peripherals Set and Clear, and the cluster Set both times.
void Component__Orvex_Host::abstract_port__reset_requested__setValue(fab::Signal::State state)
{
    traceEnter("reset_requested", state);
    drive_host_peripherals_reset(state);
    // Without the CPU wait, any change of the request puts the cluster into reset; the
    // request also clears the wake-up register, which lets the cores go again.
    if (cpuwait_state == fab::Signal::Clear)
        drive_cluster_reset(fab::Signal::Set);
}

// Power-on reset goes to the system control registers by a direct call on the child and to the
// peripherals by their common line. The cluster's lines aren't driven here, and cpuwait_state
// keeps its value.
void Component__Orvex_Host::abstract_port__poreset__setValue(fab::Signal::State state)
{
    traceEnter("poreset", state);
    // Done before the peripherals' line changes, so the control registers have already dealt with
    // the new state when the peripherals see theirs.
    childAs<Component__Orvex_Host_System_CtrlRegs>(HostSysCtrlRegs)->abstract_port__poreset__setValue(state);
    drive_host_peripherals_reset(state);
}

// The single place that drives the peripherals' line for both the reset request and the power-on
// reset, so both appear in the trace under the same name. The two sources aren't combined: the
// latest call decides the level.
void Component__Orvex_Host::drive_host_peripherals_reset(fab::Signal::State state)
{
    traceEnter("drive_host_peripherals_reset", state);
    host_peripherals_reset.setValue(state);
}

// Set reaches the core lines first, then debug and L2. Clear skips the cores: after a Set followed
// by a Clear, debug and L2 are released while each core line still holds Set.
void Component__Orvex_Host::drive_cluster_reset(fab::Signal::State state)
{
    // Only the wake-up register releases a core.
    if (state == fab::Signal::Set)
        for (Signal_63& core : cluster0_core_reset)
            core.setValue(fab::Signal::Set);
    // These two follow the state both ways, so the cluster's shared logic can be out of reset
    // while its cores still wait.
    cluster0_presetdbg.setValue(state);
    cluster0_l2reset.setValue(state);
}

}  // namespace IoT_Halvane_2400_NMS
