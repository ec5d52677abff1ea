#include "Platform/Generated/OrvexHost.h"

#include "Components/PPU/PChannelListener.h"
#include "Components/PPU/PPUv1.h"
#include "Components/Visualisation/TelnetTerminal.h"
#include "Components/counter/MemoryMappedCounterModule.h"
#include "Components/firewall/Firewall.h"
#include "Components/interrupt_router/Interrupt_Router.h"
#include "Components/mhu/MHUv2.h"
#include "Framework/Bus/PVBusDecoder.h"
#include "Framework/Bus/PVBusExclusiveMonitor.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/FrequencyProbe.h"
#include "Platform/Generated/GICAdaptor.h"
#include "Platform/Generated/Labeller.h"
#include "Platform/Generated/MemoryMappedGenericTimer.h"
#include "Platform/Generated/MemoryMappedGenericWatchdog.h"
#include "Platform/Generated/OrvexBootInstructionRegs.h"
#include "Platform/Generated/OrvexHostSystemCtrlRegs.h"
#include "Platform/Generated/OrvexHostSystemId.h"
#include "Platform/Generated/RIVNA_RTC.h"
#include "Platform/Generated/SwitchedClockControl.h"
#include "Platform/Generated/WideOrGate.h"
#include "Platform/Generated/XELTO_Uart.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// ---------------------------------------------------------------------------------------
// The values the host fixes, as tables

struct FixedValue
{
    enum Kind : uint8_t
    {
        Number,
        Flag,
        Text,
    };
    const char* name;
    Kind kind;
    uint64_t number;
    const char* text;
};

constexpr FixedValue number(const char* name, uint64_t value)
{
    return {name, FixedValue::Number, value, nullptr};
}
constexpr FixedValue flag(const char* name, bool value)
{
    return {name, FixedValue::Flag, value ? 1u : 0u, nullptr};
}
constexpr FixedValue text(const char* name, const char* value)
{
    return {name, FixedValue::Text, 0, value};
}

void assign(fab::Params& params, const FixedValue& value)
{
    fab::Params::ParamRef ref(params, value.name);
    switch (value.kind) {
    case FixedValue::Number:
        ref = static_cast<unsigned long long>(value.number);
        break;
    case FixedValue::Flag:
        ref = value.number != 0;
        break;
    case FixedValue::Text:
        ref = value.text;
        break;
    }
}

template <std::size_t N>
void assignAll(fab::Params& params, const FixedValue (&values)[N])
{
    for (const FixedValue& value : values)
        assign(params, value);
}

template <const auto& Values>
void fixFrom(const GeneratedComponentBase&, fab::Params& params)
{
    assignAll(params, Values);
}

// The part number every host message handling unit reports, and the counter's
// identification values (the two frames differ in PIDR0-3 only).
constexpr uint64_t MhuPartNumber = 0x5E1;
constexpr uint64_t CounterComponentId = 0x0DF005B1;
constexpr uint64_t CounterControlPeripheralId = 0x000BB0CA;
constexpr uint64_t CounterReadPeripheralId = 0x000BB0CB;
constexpr uint64_t CounterPeripheralId4567 = 0x00000004;

constexpr FixedValue Cluster0Values[] = {
    number("cpu0.RVBARADDR", 0), number("cpu1.RVBARADDR", 0), number("cpu2.RVBARADDR", 0),
    number("cpu3.RVBARADDR", 0), number("CLUSTER_ID", 0),      flag("GICDISABLE", false),
};
constexpr FixedValue Cluster0LabelValues[] = {number("label", 1)};
constexpr FixedValue GicValues[] = {
    number("NUM_SPIS", Component__Orvex_Host::SharedInterruptInputs),
    number("NUM_CPUS", 4),
    number("interface0.core_id", 0),
    number("interface0.inout_port_number_to_use", 0),
    number("interface1.cluster_id", 0),
    number("interface1.core_id", 1),
    number("interface1.inout_port_number_to_use", 1),
    number("interface2.cluster_id", 0),
    number("interface2.core_id", 2),
    number("interface2.inout_port_number_to_use", 2),
    number("interface3.cluster_id", 0),
    number("interface3.core_id", 3),
    number("interface3.inout_port_number_to_use", 3),
};
constexpr FixedValue HostSysCtrlRegsValues[] = {number("HOST_CPU_TYPE", 2), number("num_cores", 4),
                                                number("num_extsys", 1)};
constexpr FixedValue HostSysIdValues[] = {number("NUM_EXTSYS", 1)};
constexpr FixedValue TwoTimerFramesValues[] = {number("num_timers", 2), text("frame_security", "NS")};
constexpr FixedValue Clock32MhzValues[] = {number("mul", 32000000)};
constexpr FixedValue NonSecureWatchdogValues[] = {flag("NONSECURE", true)};
constexpr FixedValue SecureWatchdogValues[] = {flag("NONSECURE", false)};
constexpr FixedValue BirValues[] = {number("RW_ACCESS", 0)};
constexpr FixedValue EnclaveMhuValues[] = {number("NUM_CH", 32), number("minor_revision", 1),
                                           number("product_id", MhuPartNumber)};
constexpr FixedValue ExtsysMhuValues[] = {number("NUM_CH", 4), number("minor_revision", 1),
                                          number("product_id", MhuPartNumber)};
constexpr FixedValue RefCounterValues[] = {
    number("cntcidr0123_C", CounterComponentId),      number("cntpidr0123_C", CounterControlPeripheralId),
    number("cntpidr4567_C", CounterPeripheralId4567), number("cntcidr0123_R", CounterComponentId),
    number("cntpidr0123_R", CounterReadPeripheralId), number("cntpidr4567_R", CounterPeripheralId4567),
    flag("readonly_is_WI", true),                     number("base_frequency", 100000000),
    flag("use_real_time", false),                     number("non_arch_start_at_default", 1),
};
constexpr FixedValue Counter32kValues[] = {number("base_frequency", 32768), number("non_arch_start_at_default", 1)};
constexpr FixedValue RouterValues[] = {
    text("ici_dst", "0x3,0x3,0x3,0x7,0x7,0x7,0x7,0x7,0x7,0x6,0x6,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"),
    text("ici_en", "0x1,0x1,0x2,0x2,0x2,0x2,0x2,0x2,0x2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"),
    number("num_ici", 3),
    number("num_shd_int", 96),
};
constexpr FixedValue FirewallValues[] = {
    number("NUM_FC", 14),
    number("LDE_LVL", 2),
    number("SRE_LVL", 1),
    number("SE_LVL", 1),
    text("PE_LVL", "0x1,0x1,0x1,0x1,0x2,0x2,0x0,0x2,0x2,0x2,0x2,0x2,0x2,0x2,0x2"),
    text("ME_LVL", "0x0,0x0,0x0,0x0,0x0,0x0,0x2,0x2,0x2,0x2,0x2,0x0,0x0,0x0,0x2"),
    text("TE_LVL", "0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x2,0x2,0x2,0x2,0x0,0x0,0x0,0x2"),
    text("RSE_LVL", "0x1,0x0,0x0,0x0,0x1,0x1,0x0,0x1,0x1,0x1,0x1,0x1,0x1,0x1,0x1"),
    text("NUM_RGN", "0x2,0x15,0x0,0x27,0x1F,0x1F,0x0,0x7,0x7,0x7,0x7,0x1F,0x1F,0x1F,0x7"),
    text("MNRS", "0x7,0x7,0x7,0x7,0x7,0x3,0x0,0x7,0x7,0x7,0x7,0x3,0x3,0x7,0x7"),
    text("MXRS", "0x15,0x1D,0x1D,0x17,0x1B,0x19,0x20,0x20,0x20,0x20,0x20,0x1D,0x1D,0x1F,0x20"),
    text("NUM_MPE", "0x0,0x0,0x0,0x0,0x3,0x3,0x0,0x0,0x0,0x3,0x3,0x3,0x3,0x3,0x1"),
    text("SINGLE_MST", "0x0,0x0,0x0,0x0,0x0,0x0,0x1,0x1,0x1,0x0,0x0,0x0,0x0,0x0,0x0"),
    text("MST_ID_WIDTH", "0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7,0x7"),
};
// After BYPASS_IF_ST, which the container's HOST_FW_BYPASS gives.
constexpr FixedValue FirewallConfigFile[] = {text("CONFIG_FILE", "Halvane_640_FW.json")};
constexpr FixedValue ClusterPpuValues[] = {
    number("device_channels", 0), flag("default_pwr_dyn_en", true), number("mem_ret", 2),
    number("logic_ret", 0),       number("full_ret", 0),            number("mem_off", 1),
    number("func_ret", 2),        flag("dynamic_off", true),        flag("dynamic_on", true),
    flag("dynamic_warm_reset", false), flag("use_active_signal", false), number("num_opmode_cfg", 0),
    text("revision", "r1p1"),
};
constexpr FixedValue CorePpuValues[] = {
    flag("is_core_ppu", true),    number("device_channels", 0), flag("default_pwr_dyn_en", true),
    number("mem_ret", 0),         number("logic_ret", 0),       number("full_ret", 2),
    number("mem_off", 0),         number("func_ret", 0),        flag("dynamic_off", true),
    flag("dynamic_on", true),     flag("dynamic_warm_reset", true), flag("use_active_signal", false),
    number("num_opmode_cfg", 0),  text("revision", "r1p1"),
};

// ---------------------------------------------------------------------------------------
// The filters: what the host fixes is hidden, and cluster0's semihosting areas get the
// host's defaults.

constexpr ParameterRecord hiddenInt(uint32_t id, const char* key)
{
    return {id, key, vadedi::VESK_PARAM_INT, "", FullRangeMin, FullRangeMax, 0, "", false};
}
constexpr ParameterRecord hiddenFlag(uint32_t id, const char* key)
{
    return {id, key, vadedi::VESK_PARAM_BOOL, "", FullRangeMin, FullRangeMax, 0, "false", false};
}
constexpr ParameterRecord hiddenText(uint32_t id, const char* key)
{
    return {id, key, vadedi::VESK_PARAM_STRING, "", FullRangeMin, FullRangeMax, 0, "", false};
}

// Core n's heap lies 4 MiB above core n-1's; limit, stack limit and stack base follow it.
constexpr ParameterRecord semihosting(uint32_t id, const char* key, int64_t value, const char* text)
{
    return intParameter(id, key, "", 0, 0xFFFFFFFF, value, text);
}

constexpr ParameterRecord Cluster0Filter[] = {
    hiddenInt(0x90000041, "CLUSTER_ID"),
    hiddenFlag(0x90000042, "GICDISABLE"),
    hiddenInt(0x90000043, "cpu0.RVBARADDR"),
    semihosting(0x10000044, "cpu0.semihosting-heap_base", 0x80080000, "0x80080000"),
    semihosting(0x10000045, "cpu0.semihosting-heap_limit", 0x80180000, "0x80180000"),
    semihosting(0x10000046, "cpu0.semihosting-stack_base", 0x80380000, "0x80380000"),
    semihosting(0x10000047, "cpu0.semihosting-stack_limit", 0x80280000, "0x80280000"),
    hiddenInt(0x90000048, "cpu1.RVBARADDR"),
    semihosting(0x10000049, "cpu1.semihosting-heap_base", 0x80480000, "0x80480000"),
    semihosting(0x1000004A, "cpu1.semihosting-heap_limit", 0x80580000, "0x80580000"),
    semihosting(0x1000004B, "cpu1.semihosting-stack_base", 0x80780000, "0x80780000"),
    semihosting(0x1000004C, "cpu1.semihosting-stack_limit", 0x80680000, "0x80680000"),
    hiddenInt(0x9000004D, "cpu2.RVBARADDR"),
    semihosting(0x1000004E, "cpu2.semihosting-heap_base", 0x80880000, "0x80880000"),
    semihosting(0x1000004F, "cpu2.semihosting-heap_limit", 0x80980000, "0x80980000"),
    semihosting(0x10000050, "cpu2.semihosting-stack_base", 0x80B80000, "0x80b80000"),
    semihosting(0x10000051, "cpu2.semihosting-stack_limit", 0x80A80000, "0x80a80000"),
    hiddenInt(0x90000052, "cpu3.RVBARADDR"),
    semihosting(0x10000053, "cpu3.semihosting-heap_base", 0x80C80000, "0x80c80000"),
    semihosting(0x10000054, "cpu3.semihosting-heap_limit", 0x80D80000, "0x80d80000"),
    semihosting(0x10000055, "cpu3.semihosting-stack_base", 0x80F80000, "0x80f80000"),
    semihosting(0x10000056, "cpu3.semihosting-stack_limit", 0x80E80000, "0x80e80000"),
    hiddenFlag(0x50000057, "dcache-state_modelled"),
    hiddenFlag(0x50000058, "icache-state_modelled"),
};
constexpr ParameterRecord Cluster0LabelFilter[] = {hiddenInt(0x9000002A, "label")};
constexpr ParameterRecord GicFilter[] = {
    hiddenInt(0x90000059, "NUM_CPUS"),
    hiddenInt(0x9000005A, "NUM_SPIS"),
    hiddenInt(0x9000005B, "interface0.core_id"),
    hiddenInt(0x9000005C, "interface0.inout_port_number_to_use"),
    hiddenInt(0x9000005D, "interface1.cluster_id"),
    hiddenInt(0x9000005E, "interface1.core_id"),
    hiddenInt(0x9000005F, "interface1.inout_port_number_to_use"),
    hiddenInt(0x90000060, "interface2.cluster_id"),
    hiddenInt(0x90000061, "interface2.core_id"),
    hiddenInt(0x90000062, "interface2.inout_port_number_to_use"),
    hiddenInt(0x90000063, "interface3.cluster_id"),
    hiddenInt(0x90000064, "interface3.core_id"),
    hiddenInt(0x90000065, "interface3.inout_port_number_to_use"),
};
constexpr ParameterRecord HostSysCtrlRegsFilter[] = {
    hiddenFlag(0x50000040, "EXT_SYS0_CPUWAIT_WEN"),
    hiddenInt(0x90000066, "HOST_CPU_TYPE"),
    hiddenInt(0x90000067, "num_cores"),
    hiddenInt(0x90000068, "num_extsys"),
};
constexpr ParameterRecord HostSysIdFilter[] = {hiddenInt(0x90000069, "NUM_EXTSYS")};
constexpr ParameterRecord TimerFilter[] = {hiddenText(0x9000006A, "frame_security"),
                                           hiddenInt(0x9000006B, "num_timers")};
constexpr ParameterRecord ClockWatcherFilter[] = {hiddenInt(0x90000000, "diagnostics")};
constexpr ParameterRecord Clock32MhzFilter[] = {hiddenInt(0x90000010, "mul")};
constexpr ParameterRecord WatchdogFilter[] = {hiddenFlag(0x9000006C, "NONSECURE")};
constexpr ParameterRecord BirFilter[] = {hiddenInt(0x9000006D, "RW_ACCESS")};
constexpr ParameterRecord MhuFilter[] = {hiddenInt(0x9000003A, "NUM_CH"), hiddenInt(0x9000003B, "minor_revision"),
                                         hiddenInt(0x9000003C, "product_id")};
constexpr ParameterRecord RefCounterFilter[] = {
    hiddenInt(0x9000006E, "base_frequency"), hiddenInt(0x9000006F, "cntcidr0123_C"),
    hiddenInt(0x90000070, "cntcidr0123_R"),  hiddenInt(0x90000071, "cntpidr0123_C"),
    hiddenInt(0x90000072, "cntpidr0123_R"),  hiddenInt(0x90000073, "cntpidr4567_C"),
    hiddenInt(0x90000074, "cntpidr4567_R"),  hiddenFlag(0x90000075, "non_arch_start_at_default"),
    hiddenFlag(0x90000076, "readonly_is_WI"), hiddenFlag(0x90000077, "use_real_time"),
};
constexpr ParameterRecord Counter32kFilter[] = {hiddenInt(0x9000006E, "base_frequency"),
                                                hiddenFlag(0x90000075, "non_arch_start_at_default")};
constexpr ParameterRecord RouterFilter[] = {hiddenText(0x90000078, "ici_dst"), hiddenText(0x90000079, "ici_en"),
                                            hiddenInt(0x9000007A, "num_ici"), hiddenInt(0x9000007B, "num_shd_int")};
constexpr ParameterRecord FirewallFilter[] = {
    hiddenFlag(0x5000007C, "BYPASS_IF_ST"), hiddenText(0x9000007D, "CONFIG_FILE"), hiddenInt(0x9000007E, "LDE_LVL"),
    hiddenText(0x9000007F, "ME_LVL"),       hiddenText(0x90000080, "MNRS"),        hiddenText(0x90000081, "MST_ID_WIDTH"),
    hiddenText(0x90000082, "MXRS"),         hiddenInt(0x90000083, "NUM_FC"),       hiddenText(0x90000084, "NUM_MPE"),
    hiddenText(0x90000085, "NUM_RGN"),      hiddenText(0x90000086, "PE_LVL"),      hiddenText(0x90000087, "RSE_LVL"),
    hiddenInt(0x90000088, "SE_LVL"),        hiddenText(0x90000089, "SINGLE_MST"),  hiddenInt(0x9000008A, "SRE_LVL"),
    hiddenText(0x9000008B, "TE_LVL"),
};
#define HOST_PPU_ENTRIES                                                                                         \
    hiddenFlag(0x9000008C, "default_pwr_dyn_en"), hiddenInt(0x9000008D, "device_channels"),                      \
        hiddenFlag(0x9000008E, "dynamic_off"), hiddenFlag(0x9000008F, "dynamic_on"),                             \
        hiddenFlag(0x90000090, "dynamic_warm_reset"), hiddenInt(0x90000091, "full_ret"),                         \
        hiddenInt(0x90000092, "func_ret"), hiddenInt(0x90000093, "logic_ret"), hiddenInt(0x90000094, "mem_off"), \
        hiddenInt(0x90000095, "mem_ret"), hiddenInt(0x90000096, "num_opmode_cfg"),                               \
        hiddenText(0x9000002B, "revision"), hiddenFlag(0x90000097, "use_active_signal")
constexpr ParameterRecord ClusterPpuFilter[] = {HOST_PPU_ENTRIES};
constexpr ParameterRecord CorePpuFilter[] = {HOST_PPU_ENTRIES, hiddenFlag(0x90000098, "is_core_ppu")};
#undef HOST_PPU_ENTRIES

// ---------------------------------------------------------------------------------------
// Factories of the children that are not generated here, as the children table takes
// them. One function per type, so that one factory serves all children of that type.

fab::ComponentFactory* hostDecoderFactory()
{
    return PVBusDecoder_GetFactory();
}
fab::ComponentFactory* hostExclusiveMonitorFactory()
{
    return PVBusExclusiveMonitor_GetFactory();
}
fab::ComponentFactory* hostMhuFactory()
{
    return MessageHandlingUnitV2_GetFactory();
}
fab::ComponentFactory* hostCounterFactory()
{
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

using ParameterFilter_cluster0_of_VANTORPellixA48x4CT_to_Orvex_Host = TableParameterFilter<Cluster0Filter>;
using ParameterFilter_cluster0_label_of_Labeller_to_Orvex_Host = TableParameterFilter<Cluster0LabelFilter>;
using ParameterFilter_gic_of_GIC_287_to_Orvex_Host = TableParameterFilter<GicFilter>;
using ParameterFilter_HostSysCtrlRegs_of_Orvex_Host_System_CtrlRegs_to_Orvex_Host =
    TableParameterFilter<HostSysCtrlRegsFilter>;
using ParameterFilter_HostSysId_of_Orvex_Host_System_Id_to_Orvex_Host = TableParameterFilter<HostSysIdFilter>;
using ParameterFilter_ap_refclk_of_MemoryMappedGenericTimer_to_Orvex_Host = TableParameterFilter<TimerFilter>;
using ParameterFilter_c0_clockWatcher_of_FrequencyProbe_to_Orvex_Host = TableParameterFilter<ClockWatcherFilter>;
using ParameterFilter_clock32Mhz_of_ClockDivider_to_Orvex_Host = TableParameterFilter<Clock32MhzFilter>;
using ParameterFilter_generic_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host =
    TableParameterFilter<WatchdogFilter>;
using ParameterFilter_trusted_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host =
    TableParameterFilter<WatchdogFilter>;
using ParameterFilter_bir_of_Orvex_Boot_InstructionRegs_to_Orvex_Host = TableParameterFilter<BirFilter>;
using ParameterFilter_ap2secenc_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host = TableParameterFilter<MhuFilter>;
using ParameterFilter_ap2secenc_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host = TableParameterFilter<MhuFilter>;
using ParameterFilter_host_to_extsys0_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host = TableParameterFilter<MhuFilter>;
using ParameterFilter_host_to_extsys0_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host =
    TableParameterFilter<MhuFilter>;
using ParameterFilter_refcounter_of_MemoryMappedCounterModule_to_Orvex_Host = TableParameterFilter<RefCounterFilter>;
using ParameterFilter_Counter32k_of_MemoryMappedCounterModule_to_Orvex_Host = TableParameterFilter<Counter32kFilter>;
using ParameterFilter_GenericTimer32k_of_MemoryMappedGenericTimer_to_Orvex_Host = TableParameterFilter<TimerFilter>;
using ParameterFilter_HostIntrRouter_of_Interrupt_Router_to_Orvex_Host = TableParameterFilter<RouterFilter>;
using ParameterFilter_firewall_of_Firewall_to_Orvex_Host = TableParameterFilter<FirewallFilter>;
using ParameterFilter_clustop_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<ClusterPpuFilter>;
using ParameterFilter_core0_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<CorePpuFilter>;
using ParameterFilter_core1_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<CorePpuFilter>;
using ParameterFilter_core2_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<CorePpuFilter>;
using ParameterFilter_core3_ppu_of_PPUv1_to_Orvex_Host = TableParameterFilter<CorePpuFilter>;

// ---------------------------------------------------------------------------------------
// Tables

const GeneratedDescription& Component__Orvex_Host::describe()
{
    using C = Component__Orvex_Host;
    static const PropertyTable properties =
        makePropertyTable({"Orvex_Host", "System", "Orvex Host System (4x4)", "unreleased"});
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
    static const GeneratedChild children[] = {
        {"cluster0", VANTORPellixA48x4CT_GetFactory,
         makeFilter<ParameterFilter_cluster0_of_VANTORPellixA48x4CT_to_Orvex_Host>, fixedBy<&C::fixCluster0>()},
        {"cluster0_label", Labeller_GetFactory, makeFilter<ParameterFilter_cluster0_label_of_Labeller_to_Orvex_Host>,
         fixFrom<Cluster0LabelValues>},
        {"gic", GIC_287_GetFactory, makeFilter<ParameterFilter_gic_of_GIC_287_to_Orvex_Host>, fixFrom<GicValues>},
        {"gic_adaptor", GIC_adaptor_GetFactory},
        {"HostSysCtrlRegs", Orvex_Host_System_CtrlRegs_GetFactory,
         makeFilter<ParameterFilter_HostSysCtrlRegs_of_Orvex_Host_System_CtrlRegs_to_Orvex_Host>,
         fixedBy<&C::fixHostSysCtrlRegs>()},
        {"HostSysId", Orvex_Host_System_Id_GetFactory,
         makeFilter<ParameterFilter_HostSysId_of_Orvex_Host_System_Id_to_Orvex_Host>, fixFrom<HostSysIdValues>},
        {"c0ClkCtrl", SwitchedClockControl_GetFactory},
        {"uartClkCtrl", SwitchedClockControl_GetFactory},
        {"ap_refclk", MemoryMappedGenericTimer_GetFactory,
         makeFilter<ParameterFilter_ap_refclk_of_MemoryMappedGenericTimer_to_Orvex_Host>,
         fixFrom<TwoTimerFramesValues>},
        {"c0_clockWatcher", FrequencyProbe_GetFactory,
         makeFilter<ParameterFilter_c0_clockWatcher_of_FrequencyProbe_to_Orvex_Host>, fixedBy<&C::fixClockWatcher>()},
        {"clock32Mhz", fab::ClockDivider_GetFactory, makeFilter<ParameterFilter_clock32Mhz_of_ClockDivider_to_Orvex_Host>,
         fixFrom<Clock32MhzValues>},
        {"generic_watchdog", MemoryMappedGenericWatchdog_GetFactory,
         makeFilter<ParameterFilter_generic_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host>,
         fixFrom<NonSecureWatchdogValues>},
        {"trusted_watchdog", MemoryMappedGenericWatchdog_GetFactory,
         makeFilter<ParameterFilter_trusted_watchdog_of_MemoryMappedGenericWatchdog_to_Orvex_Host>,
         fixFrom<SecureWatchdogValues>},
        {"resetOrGate", WideOrGate_GetFactory},
        {"PPUIntrOrGate", WideOrGate_GetFactory},
        {"rtc", RIVNA_RTC_GetFactory},
        {"uart0", XELTO_Uart_GetFactory},
        {"uart1", XELTO_Uart_GetFactory},
        {"host_terminal_0", TelnetTerminal_GetFactory},
        {"host_terminal_1", TelnetTerminal_GetFactory},
        {"bir", Orvex_Boot_InstructionRegs_GetFactory,
         makeFilter<ParameterFilter_bir_of_Orvex_Boot_InstructionRegs_to_Orvex_Host>, fixFrom<BirValues>},
        {"busdecoder", hostDecoderFactory},
        {"common_decoder", hostDecoderFactory},
        {"exclusive_monitor", hostExclusiveMonitorFactory},
        {"ap2secenc_mhu_s", hostMhuFactory,
         makeFilter<ParameterFilter_ap2secenc_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFrom<EnclaveMhuValues>},
        {"ap2secenc_mhu_ns", hostMhuFactory,
         makeFilter<ParameterFilter_ap2secenc_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFrom<EnclaveMhuValues>},
        {"host_to_extsys0_mhu_s", hostMhuFactory,
         makeFilter<ParameterFilter_host_to_extsys0_mhu_s_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFrom<ExtsysMhuValues>},
        {"host_to_extsys0_mhu_ns", hostMhuFactory,
         makeFilter<ParameterFilter_host_to_extsys0_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_Host>,
         fixFrom<ExtsysMhuValues>},
        {"refcounter", hostCounterFactory,
         makeFilter<ParameterFilter_refcounter_of_MemoryMappedCounterModule_to_Orvex_Host>,
         fixFrom<RefCounterValues>},
        {"Counter32k", hostCounterFactory,
         makeFilter<ParameterFilter_Counter32k_of_MemoryMappedCounterModule_to_Orvex_Host>,
         fixFrom<Counter32kValues>},
        {"GenericTimer32k", MemoryMappedGenericTimer_GetFactory,
         makeFilter<ParameterFilter_GenericTimer32k_of_MemoryMappedGenericTimer_to_Orvex_Host>,
         fixFrom<TwoTimerFramesValues>},
        {"HostIntrRouter", hostRouterFactory,
         makeFilter<ParameterFilter_HostIntrRouter_of_Interrupt_Router_to_Orvex_Host>, fixFrom<RouterValues>},
        {"firewall", hostFirewallFactory, makeFilter<ParameterFilter_firewall_of_Firewall_to_Orvex_Host>,
         fixedBy<&C::fixFirewall>()},
        {"clustop_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_clustop_ppu_of_PPUv1_to_Orvex_Host>,
         fixFrom<ClusterPpuValues>},
        {"core0_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core0_ppu_of_PPUv1_to_Orvex_Host>,
         fixFrom<CorePpuValues>},
        {"core1_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core1_ppu_of_PPUv1_to_Orvex_Host>,
         fixFrom<CorePpuValues>},
        {"core2_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core2_ppu_of_PPUv1_to_Orvex_Host>,
         fixFrom<CorePpuValues>},
        {"core3_ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_core3_ppu_of_PPUv1_to_Orvex_Host>,
         fixFrom<CorePpuValues>},
        {"ppu_pchannel_listener", hostPchannelListenerFactory},
        {"fc2_decoder", hostDecoderFactory},
        {"fc1_decoder", hostDecoderFactory},
    };
    static_assert(sizeof children / sizeof children[0] == ChildCount, "one row per child");
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__Orvex_Host::fixCluster0(fab::Params& cluster) const
{
    assignAll(cluster, Cluster0Values);
    fab::Params::ParamRef(cluster, "icache-state_modelled") = cache_state_modelled;
    fab::Params::ParamRef(cluster, "dcache-state_modelled") = cache_state_modelled;
}

void Component__Orvex_Host::fixHostSysCtrlRegs(fab::Params& registers) const
{
    assignAll(registers, HostSysCtrlRegsValues);
    fab::Params::ParamRef(registers, "EXT_SYS0_CPUWAIT_WEN") = EXT_SYS0_CPUWAIT_WEN;
}

void Component__Orvex_Host::fixClockWatcher(fab::Params& probe) const
{
    fab::Params::ParamRef(probe, "diagnostics") = monitor_clocks ? 1 : 0;
}

void Component__Orvex_Host::fixFirewall(fab::Params& firewall) const
{
    assignAll(firewall, FirewallValues);
    fab::Params::ParamRef(firewall, "BYPASS_IF_ST") = HOST_FW_BYPASS;
    assignAll(firewall, FirewallConfigFile);
}

// ---------------------------------------------------------------------------------------
// Reset and CPU-wait control

Component__Orvex_Host::Component__Orvex_Host(const char* name, fab::SimulationContext* context,
                                             const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    using C = Component__Orvex_Host;
    cpuwait.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__cpuwait__setValue));
    reset_requested.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__reset_requested__setValue));
    poreset.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__poreset__setValue));
}

void Component__Orvex_Host::init()
{
    GeneratedComponentBase::init();
    cpuwait_state = fab::Signal::Set;
}

void Component__Orvex_Host::traceEnter(const char* operation, fab::Signal::State state) const
{
    if (diagnostics != 0)
        trace(std::string("::") + operation + "(" + (state == fab::Signal::Set ? "Set" : "Clear") + ") enter");
}

void Component__Orvex_Host::abstract_port__cpuwait__setValue(fab::Signal::State state)
{
    traceEnter("cpuwait", state);
    drive_cluster_reset(state);
    // Stored after the lines are driven: a receiver calling back sees the previous state.
    cpuwait_state = state;
}

void Component__Orvex_Host::abstract_port__reset_requested__setValue(fab::Signal::State state)
{
    traceEnter("reset_requested", state);
    drive_host_peripherals_reset(state);
    // Without the CPU wait, any change of the request puts the cluster into reset; the
    // request also clears the wake-up register, which lets the cores go again.
    if (cpuwait_state == fab::Signal::Clear)
        drive_cluster_reset(fab::Signal::Set);
}

void Component__Orvex_Host::abstract_port__poreset__setValue(fab::Signal::State state)
{
    traceEnter("poreset", state);
    childAs<Component__Orvex_Host_System_CtrlRegs>(HostSysCtrlRegs)->abstract_port__poreset__setValue(state);
    drive_host_peripherals_reset(state);
}

void Component__Orvex_Host::drive_host_peripherals_reset(fab::Signal::State state)
{
    traceEnter("drive_host_peripherals_reset", state);
    host_peripherals_reset.setValue(state);
}

void Component__Orvex_Host::drive_cluster_reset(fab::Signal::State state)
{
    // Only the wake-up register releases a core.
    if (state == fab::Signal::Set)
        for (Signal_63& core : cluster0_core_reset)
            core.setValue(fab::Signal::Set);
    cluster0_presetdbg.setValue(state);
    cluster0_l2reset.setValue(state);
}

}  // namespace IoT_Halvane_2400_NMS
