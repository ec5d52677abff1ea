/*
 * Assembles a secure enclave model from child components, mostly by static tables instead of code.
 * describe() lists the enclave's parameters and its children with their filters and fixing
 * functions, and wiringRows() lists how child ports connect to each other and to the enclave's own
 * ports. The enum of child positions ties both tables together, so its order must follow the child
 * list. The fix functions write the values a child gets from the enclave, some constant and some
 * computed from the enclave's own parameters. At run time the code here mainly sequences resets:
 * the power-on reset and the core's own request meet in an OR gate, whose output drives the direct
 * reset handler at the end.
 */
#include "Platform/Generated/SecureEnclave/OrvexSE.h"

#include <string>

#include "Components/PPU/PChannelListener.h"
#include "Components/PPU/PPUv1.h"
#include "Components/Vaultrix520/gen_Vaultrix520.h"
#include "Components/Visualisation/TelnetTerminal.h"
#include "Components/firewall/Firewall.h"
#include "Components/mhu/MHUv2.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Coherency/PVBusExclusiveMonitor.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Peripherals/BREVIK_Timer.h"
#include "Platform/Generated/Storage/FlashLoader.h"
#include "Platform/Generated/Common/FrequencyProbe.h"
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"
#include "Platform/Generated/Common/Labeller.h"
#include "Platform/Generated/MessageUnitPartNumber.h"
#include "Platform/Generated/SecureEnclave/NVM_OTP.h"
#include "Platform/Generated/SecureEnclave/OrvexSEChassisCtrlRegs.h"
#include "Platform/Generated/SecureEnclave/OrvexSEInterruptCollator.h"
#include "Platform/Generated/SecureEnclave/OrvexSESystemCtrlRegs.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "Platform/Generated/Common/SwitchedClockControl.h"
#include "Platform/Generated/Peripherals/Watchdogs.h"
#include "Platform/Generated/Common/WideOrGate.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The children in child order: construction, every lifecycle call and the debug map.
enum EnclaveChild : std::size_t
{
    // The value is the position of the matching row in children[] in describe(): SeClkCtrl is 0
    // for "ClkCtrl", SeCpu is 1 for "cpu", and SeExclusiveMonitorToSeRom is 35 for the last row.
    // Nothing here checks that the two lists agree, so a child added in the middle must go into
    // both at the same place; otherwise the wiring rows and the childAs lookups after it reach the
    // wrong child.
    SeClkCtrl,
    SeCpu,
    SeCpuLabeller,
    SeClk32Mhz,
    SeClk25khz,
    SeAhbDecoder,
    SeMhuBusDecoder,
    SeSysCtrlRegs,
    SeChassisCtrlRegs,
    SeSecencTerminal,
    SeUart0,
    SeTrustedBootRom,
    SeTrustedBootRomLoader,
    SeTrustedSram,
    SeS32kWatchdog,
    SeWatchdog,
    SeWdResetOrGate,
    SeTimer0,
    SeTimer1,
    SeClockWatcher,
    SeResetOrGate,
    SePpu,
    SePpuPchannelListener,
    SeSecenc2apMhuS,
    SeSecenc2apMhuNs,
    SeSeToExtsys0MhuS,
    SeSeToExtsys0MhuNs,
    SeFirewall,
    SeInterruptCollator,
    SeVaultrix,
    SeVx520Labeller,
    SeCryptoDecoder,
    SeNvm,
    SeExclusiveMonitorToFc1,
    SeExclusiveMonitorToSeRam,
    SeExclusiveMonitorToSeRom,
};

// Factories whose own result type is a subclass, seen as the frame takes them.
template <auto GetFactory>
fab::ComponentFactory* enclaveFactory()
{
    // The subclass pointer converts to the base pointer in this return. A pointer to a function
    // with another return type would not convert by itself, so the child table needs this wrapper
    // with the exact signature. The factory is a template argument, which gives a separate plain
    // function for each factory.
    return GetFactory();
}

// 16KB. The default config of 1 gives 0x4000 << 1 = 0x8000, and the enclave's highest config, 3,
// gives 0x20000, which exactly fills the window 0x00000000-0x0001FFFF that both decoders route to
// the boot ROM.
constexpr uint64_t BootRomUnit = 0x4000;  // shifted left by BootROM_config
// 8KB. The highest config, 7, gives 0x2000 << 7 = 0x100000, exactly the 1MB window
// 0x30000000-0x300FFFFF in the wiring rows. A larger config would need wider windows in both
// decoders.
constexpr uint64_t SramUnit = 0x2000;     // shifted left by trustedSRAM_config
// In bytes. It equals what the accelerator's default OTP_ADDR_WIDTH_DEF of 11 covers by that
// parameter's own text (0xb=8192B), so a change here should be weighed together with that width.
constexpr unsigned long NvmSize = 8192;
// The firewall component that lies on the enclave's way out.
constexpr int OutboundFirewallComponent = 1;

// ---------------------------------------------------------------------------------------
// The parameter filters: what the enclave sets is hidden from its published list; the
// core's VTOR and the crypto accelerator's OTP address width are re-described.

constexpr ParameterRecord EnclaveCpuFilter[] = {
    setByParent(intParameter(0x100000B0, "NUM_MPU_REGION", "Number of MPU regions", 0, 8, 0, "0x0")),
    boolParameter(0x100000B1, "VTOR", "", true, "true"),
    setByParent(boolParameter(0x10000029, "WIC", "Include support for WIC-mode deep sleep", true, "true")),
};

// Shared by both labellers, the one behind the core and the one behind the crypto accelerator;
// fixLabel supplies the value for both.
constexpr ParameterRecord EnclaveLabellerFilter[] = {
    setByParent(intParameter(0x1000002A, "label", "The label to apply to all transactions flowing through the labeller",
                             0, 65535, 0, "0")),
};

// Shared by the two clock dividers. The defaults of 1 and 1 are replaced by fixDivider, which is
// instantiated with a different multiplier for each.
constexpr ParameterRecord EnclaveDividerFilter[] = {
    setByParent(intParameter(
        0x10000010, "mul", "Clock Rate Multiplier. This parameter is not exposed via VESK and can only be set in Morvic",
        FullRangeMin, FullRangeMax, 1, "1")),
    setByParent(intParameter(
        0x10000011, "div", "Clock Rate Divider. This parameter is not exposed via VESK and can only be set in Morvic",
        FullRangeMin, FullRangeMax, 1, "1")),
};

// Used by the enclave's own parameter and by the record of the control registers child, so the two
// texts cannot drift apart.
constexpr const char* SramConfigDescription =
    "Trusted SRAM size (0=8KB 1=16KB, 2=32KB, 3=64KB, 4=128KB, 5=256KB, 6=512KB, 7=1024KB )";
// Shared in the same way between the enclave's parameter and the chassis registers' record.
constexpr const char* CpuwaitWriteEnableDescription = "HOST_SYS_RST_CTRL CPU WAIT field write enable";

// These two carry the same ids and names as parameters of the enclave itself, and fixSysCtrlRegs
// copies the values across. The child declares 0 to 4 for BootROM_config while the enclave
// declares 0 to 3, so the enclave's range is the narrower one.
constexpr ParameterRecord EnclaveSysCtrlFilter[] = {
    passedOnByParent(intParameter(0x100000AD, "BootROM_config",
                                  "Trusted Boot ROM size (0=16KB, 1=32KB, 2=64KB,  3=128KB, 4=256KB)", 0, 4, 1, "1")),
    passedOnByParent(intParameter(0x1000003E, "trustedSRAM_config", SramConfigDescription, 0, 7, 4, "4")),
};

// Follows the same pattern: the enclave publishes a parameter with this id and name, and
// fixChassisCtrlRegs hands its value down.
constexpr ParameterRecord EnclaveChassisFilter[] = {
    passedOnByParent(boolParameter(0x100000AF, "HOST_CPUWAIT_WEN", CpuwaitWriteEnableDescription, true, "true")),
};

constexpr ParameterRecord EnclaveUartFilter[] = {
    setByParent(textParameter(0x1000002B, "revision", "Revision to simulate", "r1p4")),
};

constexpr ParameterRecord EnclaveBootRomFilter[] = {
    setByParent(intParameter(0x1000000F, "size", "Memory Size", 0x40000, 0x100000000, 0x40000, "0x40000")),
};

// The 4GB default does not take effect in the enclave, because fixSram always writes a size
// computed from trustedSRAM_config.
constexpr ParameterRecord EnclaveSramFilter[] = {
    setByParent(intParameter(0x1000000F, "size", "Memory Size", FullRangeMin, FullRangeMax, 0x100000000,
                             "0x100000000")),
};

// This has the same id and name as the enclave's own diagnostics parameter but is not fed from it:
// fixClockWatcher derives the value from monitor_clocks.
constexpr ParameterRecord EnclaveClockWatcherFilter[] = {
    setByParent(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
};

constexpr const char* RetentionModes = " (0: not supported, 1: static mode only, 2: both dynamic & static mode)";

// Every record here has a matching assignment in fixPpu. Keep the two in step: a hidden parameter
// without an assignment would stay at the child's default with no sign of it among the enclave's
// published parameters.
constexpr ParameterRecord EnclavePpuFilter[] = {
    setByParent(boolParameter(0x1000008C, "default_pwr_dyn_en",
                              "Whether to enable dynamic power mode transition by default", false, "false")),
    setByParent(intParameter(0x1000008D, "device_channels", "Number of device channels (0: P-Channel, 1-8: Q-Channels)",
                             0, 8, 0, "0")),
    setByParent(boolParameter(0x1000008E, "dynamic_off", "Dynamic Off", false, "false")),
    setByParent(boolParameter(0x1000008F, "dynamic_on", "Dynamic On", false, "false")),
    setByParent(boolParameter(0x10000090, "dynamic_warm_reset", "Dynamic Warm Reset", false, "false")),
    setByParent(intParameter(0x10000091, "full_ret",
                             "Full Retention (0: not supported, 1: static mode only, 2: both dynamic & static mode)", 0,
                             2, 0, "0")),
    setByParent(intParameter(0x10000092, "func_ret",
                             "Functional Retention (0: not supported, 1: static only, 2: both dynamic & static mode)",
                             0, 2, 0, "0")),
    setByParent(intParameter(0x10000093, "logic_ret",
                             "Logic Retention (0: not supported, 1: static mode only, 2: both dynamic & static mode)",
                             0, 2, 0, "0")),
    setByParent(intParameter(0x10000094, "mem_off",
                             "Memory Off (0: not supported, 1: static mode only, 2: both dynamic & static mode)", 0, 2,
                             0, "0")),
    setByParent(intParameter(0x10000095, "mem_ret",
                             "Memory Retention (0: not supported, 1: static mode only, 2: both dynamic & static mode)",
                             0, 2, 0, "0")),
    setByParent(intParameter(0x10000096, "num_opmode_cfg", "Number of operating modes", 0, 15, 0, "0")),
    setByParent(textParameter(0x1000002B, "revision", "Revision", "r1p1")),
    setByParent(boolParameter(0x10000097, "use_active_signal", "Use device-active signal", false, "false")),
};

// Used by all four message units. fixMhu assigns all three values, and only the channel count
// differs between the pair toward the host and the pair toward the external system.
constexpr ParameterRecord EnclaveMhuFilter[] = {
    setByParent(intParameter(0x1000003A, "NUM_CH", "Number of device channels", 1, 124, 1, "1")),
    setByParent(intParameter(0x1000003B, "minor_revision", "MHUv2 minor revision", 0, 1, 0, "0")),
    setByParent(intParameter(0x1000003C, "product_id", "MHU part number", 0, 4095, 0, "0")),
};

// A firewall list parameter's default: one value per firewall component.
#define ENCLAVE_TIMES4(value) value "," value "," value "," value
// Eight groups of four make 32 values, joined by commas into one string when adjacent literals are
// concatenated, so the argument must itself be a string literal. The count goes with the NUM_FC
// default of 31: a list holds NUM_FC + 1 values, just as fixFirewall gives two values for a NUM_FC
// of 1.
#define ENCLAVE_TIMES32(value)                                                                                       \
    ENCLAVE_TIMES4(value) "," ENCLAVE_TIMES4(value) "," ENCLAVE_TIMES4(value) "," ENCLAVE_TIMES4(value)          \
        "," ENCLAVE_TIMES4(value) "," ENCLAVE_TIMES4(value) "," ENCLAVE_TIMES4(value) "," ENCLAVE_TIMES4(value)

// The name doubles as the description. The default is a comma-separated text, which is why
// fixFirewall assigns these parameters as strings and not as numbers.
constexpr ParameterRecord firewallList(uint32_t id, const char* name, const char* defaultText)
{
    return setByParent(textParameter(id, name, name, defaultText));
}

// The lower bound is fixed at 0. The default is given twice, as a number and as text such as 31
// and "31", and nothing derives one from the other, so both have to be changed together.
constexpr ParameterRecord firewallLevel(uint32_t id, const char* name, int64_t maxValue, int64_t defaultValue,
                                        const char* defaultText)
{
    return setByParent(intParameter(id, name, name, 0, maxValue, defaultValue, defaultText));
}

// BYPASS_IF_ST is the one record passed on from a parameter of the enclave, where it goes by
// another name, SECENC_FW_BYPASS. The others are constants of the enclave, and fixFirewall assigns
// each of them.
constexpr ParameterRecord EnclaveFirewallFilter[] = {
    passedOnByParent(boolParameter(0x1000007C, "BYPASS_IF_ST", "BYPASS_IF_ST", true, "true")),
    firewallList(0x100000B2, "INST_SPT", ENCLAVE_TIMES32("0x1")),
    firewallLevel(0x1000007E, "LDE_LVL", 2, 0, "0"),
    firewallList(0x100000B3, "MA_SPT", ENCLAVE_TIMES32("0x1")),
    firewallList(0x1000007F, "ME_LVL", ENCLAVE_TIMES32("0x0")),
    firewallList(0x10000080, "MNRS", ENCLAVE_TIMES32("0x3")),
    firewallList(0x10000081, "MST_ID_WIDTH", ENCLAVE_TIMES32("0x1F")),
    firewallList(0x10000082, "MXRS", ENCLAVE_TIMES32("0x0C")),
    firewallLevel(0x10000083, "NUM_FC", 31, 31, "31"),
    firewallList(0x10000084, "NUM_MPE", ENCLAVE_TIMES32("0x3")),
    firewallList(0x10000085, "NUM_RGN", ENCLAVE_TIMES32("255")),
    firewallList(0x10000086, "PE_LVL", ENCLAVE_TIMES32("0x0")),
    firewallList(0x100000B4, "PRIV_SPT", ENCLAVE_TIMES32("0x1")),
    firewallList(0x100000B5, "PROT_SIZE", ENCLAVE_TIMES32("0x20")),
    firewallList(0x10000087, "RSE_LVL", ENCLAVE_TIMES32("0x0")),
    firewallLevel(0x10000088, "SE_LVL", 2, 1, "1"),
    firewallList(0x100000B6, "SH_SPT", ENCLAVE_TIMES32("0x1")),
    firewallList(0x10000089, "SINGLE_MST", ENCLAVE_TIMES32("0x0")),
    firewallLevel(0x1000008A, "SRE_LVL", 1, 0, "0"),
    firewallList(0x1000008B, "TE_LVL", ENCLAVE_TIMES32("0x0")),
};

#undef ENCLAVE_TIMES32
#undef ENCLAVE_TIMES4

// The record is not wrapped in setByParent and the child has no fixing function, so the width
// stays open to the user. Each step doubles the size: width n covers 2^(n+2) bytes, so 6 gives 256
// and 11 gives 8192. A width below 11 covers only part of the memory wired to pvbus_nvm.
constexpr ParameterRecord EnclaveVaultrixFilter[] = {
    intParameter(0x100000B7, "OTP_ADDR_WIDTH_DEF",
                 "Define OTP address width (0x6=256B, 0x7=512B, 0x8=1024B, 0x9=2048B, 0xa=4096B, 0xb=8192B)", 6, 11, 11,
                 "0xb"),
};

// Only the geometry, the fill and the one-time-programmable switch are taken over by the enclave.
// The image file settings, such as raw_image, are neither listed here nor assigned in fixNvm.
constexpr ParameterRecord EnclaveNvmFilter[] = {
    setByParent(intParameter(
        0x10000012, "fill1",
        "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 pattern",
        FullRangeMin, FullRangeMax, 0xdfdfdfcf, "0xdfdfdfcf")),
    setByParent(intParameter(
        0x10000013, "fill2",
        "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 pattern",
        FullRangeMin, FullRangeMax, 0xcfdfdfdf, "0xcfdfdfdf")),
    setByParent(boolParameter(0x100000B8, "otp_enabled", "Enable One-Time Programmable. Default: false", false,
                              "false")),
    setByParent(intParameter(0x1000000F, "size", "Memory Size", FullRangeMin, FullRangeMax, 8192, "0x2000")),
};

// ---------------------------------------------------------------------------------------
// The values the enclave fixes that do not depend on its own parameters.

void fixCpu(const GeneratedComponentBase&, fab::Params& cpu)
{
    // The top of the filter's range of 0 to 8; without this the default of 0 would leave the core
    // with no MPU regions. VTOR is in the filter too, but it is not assigned here because the
    // enclave only re-describes it.
    fab::Params::ParamRef(cpu, "NUM_MPU_REGION") = 8;
    // Overrides a default of true, so the core runs without WIC-mode deep sleep.
    fab::Params::ParamRef(cpu, "WIC") = false;
}

void fixLabel(const GeneratedComponentBase&, fab::Params& labeller)
{
    // Both labellers get the same label, so further along the bus the label alone does not tell a
    // transaction of the core from one of the crypto accelerator.
    fab::Params::ParamRef(labeller, "label") = 0;
}

// The multiplier is a template argument because the child table takes a plain function per row,
// with no place for an extra value: the rows use fixDivider<32000000> and fixDivider<25000>.
template <unsigned long Multiplier>
void fixDivider(const GeneratedComponentBase&, fab::Params& divider)
{
    // With div at 1 the output is master_clock times Multiplier, so the rates the children are
    // named after, 32 MHz and 25 kHz, come out only when master_clock runs at 1 Hz.
    fab::Params::ParamRef(divider, "mul") = Multiplier;
    fab::Params::ParamRef(divider, "div") = 1ul;
}

void fixUart(const GeneratedComponentBase&, fab::Params& uart)
{
    // Replaces the r1p4 default declared in the filter.
    fab::Params::ParamRef(uart, "revision") = "r1p5";
}

void fixPpu(const GeneratedComponentBase&, fab::Params& ppu)
{
    // By the filter's text, 0 selects the P-Channel and 1 to 8 count Q-Channels. This has to agree
    // with the wiring, where the unit's devpactive port goes to the P-Channel listener.
    fab::Params::ParamRef(ppu, "device_channels") = 0;
    // The default is false. Together with dynamic_off and dynamic_on below, this makes dynamic
    // power mode transitions available and enabled from the start.
    fab::Params::ParamRef(ppu, "default_pwr_dyn_en") = true;
    // 2 means both dynamic and static mode. Memory retention is the only retention mode left
    // supported; logic, full and functional retention are all set to 0 below.
    fab::Params::ParamRef(ppu, "mem_ret") = 2;
    fab::Params::ParamRef(ppu, "logic_ret") = 0;
    fab::Params::ParamRef(ppu, "full_ret") = 0;
    fab::Params::ParamRef(ppu, "mem_off") = 0;
    fab::Params::ParamRef(ppu, "func_ret") = 0;
    fab::Params::ParamRef(ppu, "dynamic_off") = true;
    fab::Params::ParamRef(ppu, "dynamic_on") = true;
    fab::Params::ParamRef(ppu, "dynamic_warm_reset") = false;
    fab::Params::ParamRef(ppu, "use_active_signal") = false;
    fab::Params::ParamRef(ppu, "num_opmode_cfg") = 0;
    fab::Params::ParamRef(ppu, "revision") = "r1p1";
}

// Channels is 32 for the two units toward the host and 4 for the two toward the external system,
// both within the filter's range of 1 to 124. The units of a pair use the same count.
template <unsigned Channels>
void fixMhu(const GeneratedComponentBase&, fab::Params& mhu)
{
    fab::Params::ParamRef(mhu, "NUM_CH") = Channels;
    // Selects the higher of the two allowed minor revisions; the default is 0.
    fab::Params::ParamRef(mhu, "minor_revision") = 1;
    // One constant from a shared header, so the four units here report the same part number. The
    // filter allows 0 to 4095, that is, 12 bits.
    fab::Params::ParamRef(mhu, "product_id") = MessageUnitPartNumber;
}

void fixNvm(const GeneratedComponentBase&, fab::Params& nvm)
{
    // The memory class turns a size that is not positive into 0 bytes, and then no address counts
    // as inside it, so this must stay above zero for the accelerator to have any memory.
    fab::Params::ParamRef(nvm, "size") = NvmSize;
    // Both halves of the alternating pattern are zeroed, so a memory or image that starts out
    // filled holds zero bytes instead of the 0xdfdfdfcf, 0xcfdfdfdf default. An image that already
    // has contents is loaded and not refilled.
    fab::Params::ParamRef(nvm, "fill1") = 0;
    fab::Params::ParamRef(nvm, "fill2") = 0;
    // With this off, a bus write can clear bits as well as set them. Turning it on would protect a
    // window at the start of the memory, where a bit once set could no longer be cleared over the
    // bus.
    fab::Params::ParamRef(nvm, "otp_enabled") = false;
}

}  // namespace

using ParameterFilter_cpu_of_VANTORPellixM2PlusCT_to_Orvex_SE = TableParameterFilter<EnclaveCpuFilter>;
using ParameterFilter_cpu_labeller_of_Labeller_to_Orvex_SE = TableParameterFilter<EnclaveLabellerFilter>;
using ParameterFilter_clk32Mhz_of_ClockDivider_to_Orvex_SE = TableParameterFilter<EnclaveDividerFilter>;
using ParameterFilter_clk25khz_of_ClockDivider_to_Orvex_SE = TableParameterFilter<EnclaveDividerFilter>;
using ParameterFilter_SysCtrlRegs_of_Orvex_SE_System_CtrlRegs_to_Orvex_SE = TableParameterFilter<EnclaveSysCtrlFilter>;
using ParameterFilter_ChassisCtrlRegs_of_Orvex_SE_Chassis_CtrlRegs_to_Orvex_SE =
    TableParameterFilter<EnclaveChassisFilter>;
using ParameterFilter_uart0_of_XELTO_Uart_to_Orvex_SE = TableParameterFilter<EnclaveUartFilter>;
using ParameterFilter_trustedBootROM_of_IntelStrataFlashJ3_to_Orvex_SE = TableParameterFilter<EnclaveBootRomFilter>;
using ParameterFilter_trustedSRAM_of_RAMDevice_to_Orvex_SE = TableParameterFilter<EnclaveSramFilter>;
using ParameterFilter_clockWatcher_of_FrequencyProbe_to_Orvex_SE = TableParameterFilter<EnclaveClockWatcherFilter>;
using ParameterFilter_ppu_of_PPUv1_to_Orvex_SE = TableParameterFilter<EnclavePpuFilter>;
using ParameterFilter_secenc2ap_mhu_s_of_MessageHandlingUnitV2_to_Orvex_SE = TableParameterFilter<EnclaveMhuFilter>;
using ParameterFilter_secenc2ap_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_SE = TableParameterFilter<EnclaveMhuFilter>;
using ParameterFilter_se_to_extsys0_mhu_s_of_MessageHandlingUnitV2_to_Orvex_SE = TableParameterFilter<EnclaveMhuFilter>;
using ParameterFilter_se_to_extsys0_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_SE =
    TableParameterFilter<EnclaveMhuFilter>;
using ParameterFilter_firewall_of_Firewall_to_Orvex_SE = TableParameterFilter<EnclaveFirewallFilter>;
using ParameterFilter_vaultrix_of_Vaultrix520_to_Orvex_SE = TableParameterFilter<EnclaveVaultrixFilter>;
using ParameterFilter_vx520_labeller_of_Labeller_to_Orvex_SE = TableParameterFilter<EnclaveLabellerFilter>;
using ParameterFilter_nvm_of_NVM_OTP_to_Orvex_SE = TableParameterFilter<EnclaveNvmFilter>;

// ---------------------------------------------------------------------------------------
// Tables

const GeneratedDescription& Component__Orvex_SE::describe()
{
    using C = Component__Orvex_SE;
    // Static because the description below keeps the pointer from properties.data(); a local table
    // would be gone once this function returned.
    static const PropertyTable properties = makePropertyTable({"Orvex_SE", "", "", "1.0"});
    // Each row ties a published parameter to the member that receives its value. The members must
    // hold their values before the children are configured, since the fixing functions read them.
    // Parameters passed to a child under the same name share its id, as BootROM_config does with
    // 0x100000AD in both places.
    static const GeneratedParameter parameters[] = {
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&C::BootROM_config>(intParameter(0x100000AD, "BootROM_config",
                                                   "Trusted Boot ROM size (0=16KB, 1=32KB, 2=64KB,  3=128KB)", 0, 3,
                                                   1, "1")),
        parameter<&C::trustedSRAM_config>(
            intParameter(0x1000003E, "trustedSRAM_config", SramConfigDescription, 0, 7, 4, "4")),
        parameter<&C::monitor_clocks>(
            boolParameter(0x10000028, "monitor_clocks", "Monitor clock changes", false, "false")),
        parameter<&C::SECENC_FW_BYPASS>(boolParameter(0x100000AE, "SECENC_FW_BYPASS",
                                                      "Secure Enclave Firewall Bypass interface", true, "true")),
        parameter<&C::HOST_CPUWAIT_WEN>(
            boolParameter(0x100000AF, "HOST_CPUWAIT_WEN", CpuwaitWriteEnableDescription, true, "true")),
    };
    // A row holds the child's name, its factory and, where needed, a filter and a fixing function.
    // Plain functions such as fixCpu set constants, while fixedBy wraps members that read the
    // enclave's own parameters. A row with neither leaves the child's parameters as the child
    // defines them. The position of each row must match its EnclaveChild value.
    static const GeneratedChild children[] = {
        {"ClkCtrl", SwitchedClockControl_GetFactory},
        {"cpu", VANTORPellixM2PlusCT_GetFactory, makeFilter<ParameterFilter_cpu_of_VANTORPellixM2PlusCT_to_Orvex_SE>,
         fixCpu},
        {"cpu_labeller", Labeller_GetFactory, makeFilter<ParameterFilter_cpu_labeller_of_Labeller_to_Orvex_SE>,
         fixLabel},
        {"clk32Mhz", fab::ClockDivider_GetFactory, makeFilter<ParameterFilter_clk32Mhz_of_ClockDivider_to_Orvex_SE>,
         fixDivider<32000000>},
        {"clk25khz", fab::ClockDivider_GetFactory, makeFilter<ParameterFilter_clk25khz_of_ClockDivider_to_Orvex_SE>,
         fixDivider<25000>},
        {"ahbdecoder", enclaveFactory<PVBusDecoder_GetFactory>},
        {"mhubus_decoder", enclaveFactory<PVBusDecoder_GetFactory>},
        {"SysCtrlRegs", Orvex_SE_System_CtrlRegs_GetFactory,
         makeFilter<ParameterFilter_SysCtrlRegs_of_Orvex_SE_System_CtrlRegs_to_Orvex_SE>,
         fixedBy<&C::fixSysCtrlRegs>()},
        {"ChassisCtrlRegs", Orvex_SE_Chassis_CtrlRegs_GetFactory,
         makeFilter<ParameterFilter_ChassisCtrlRegs_of_Orvex_SE_Chassis_CtrlRegs_to_Orvex_SE>,
         fixedBy<&C::fixChassisCtrlRegs>()},
        {"secenc_terminal", TelnetTerminal_GetFactory},
        {"uart0", XELTO_Uart_GetFactory, makeFilter<ParameterFilter_uart0_of_XELTO_Uart_to_Orvex_SE>, fixUart},
        {"trustedBootROM", IntelStrataFlashJ3_GetFactory,
         makeFilter<ParameterFilter_trustedBootROM_of_IntelStrataFlashJ3_to_Orvex_SE>, fixedBy<&C::fixBootRom>()},
        {"trustedBootROMloader", enclaveFactory<FlashLoader_GetFactory>},
        {"trustedSRAM", RAMDevice_GetFactory, makeFilter<ParameterFilter_trustedSRAM_of_RAMDevice_to_Orvex_SE>,
         fixedBy<&C::fixSram>()},
        {"s32k_watchdog", BREVIK_Watchdog_GetFactory},
        {"watchdog", BREVIK_Watchdog_GetFactory},
        {"wdresetOrGate", WideOrGate_GetFactory},
        {"timer0", BREVIK_Timer_GetFactory},
        {"timer1", BREVIK_Timer_GetFactory},
        {"clockWatcher", FrequencyProbe_GetFactory,
         makeFilter<ParameterFilter_clockWatcher_of_FrequencyProbe_to_Orvex_SE>, fixedBy<&C::fixClockWatcher>()},
        {"resetOrGate", WideOrGate_GetFactory},
        {"ppu", PPUv1_GetFactory, makeFilter<ParameterFilter_ppu_of_PPUv1_to_Orvex_SE>, fixPpu},
        {"ppu_pchannel_listener", enclaveFactory<PchannelListener_GetFactory>},
        {"secenc2ap_mhu_s", enclaveFactory<MessageHandlingUnitV2_GetFactory>,
         makeFilter<ParameterFilter_secenc2ap_mhu_s_of_MessageHandlingUnitV2_to_Orvex_SE>, fixMhu<32>},
        {"secenc2ap_mhu_ns", enclaveFactory<MessageHandlingUnitV2_GetFactory>,
         makeFilter<ParameterFilter_secenc2ap_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_SE>, fixMhu<32>},
        {"se_to_extsys0_mhu_s", enclaveFactory<MessageHandlingUnitV2_GetFactory>,
         makeFilter<ParameterFilter_se_to_extsys0_mhu_s_of_MessageHandlingUnitV2_to_Orvex_SE>, fixMhu<4>},
        {"se_to_extsys0_mhu_ns", enclaveFactory<MessageHandlingUnitV2_GetFactory>,
         makeFilter<ParameterFilter_se_to_extsys0_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_SE>, fixMhu<4>},
        {"firewall", enclaveFactory<Firewall_GetFactory>, makeFilter<ParameterFilter_firewall_of_Firewall_to_Orvex_SE>,
         fixedBy<&C::fixFirewall>()},
        {"interrupt_collator", Orvex_SE_Interrupt_Collator_GetFactory},
        {"vaultrix", Vaultrix520_GetFactory, makeFilter<ParameterFilter_vaultrix_of_Vaultrix520_to_Orvex_SE>},
        {"vx520_labeller", Labeller_GetFactory, makeFilter<ParameterFilter_vx520_labeller_of_Labeller_to_Orvex_SE>,
         fixLabel},
        {"crypto_decoder", enclaveFactory<PVBusDecoder_GetFactory>},
        {"nvm", NVM_OTP_GetFactory, makeFilter<ParameterFilter_nvm_of_NVM_OTP_to_Orvex_SE>, fixNvm},
        {"exclusive_monitor_to_fc1", enclaveFactory<PVBusExclusiveMonitor_GetFactory>},
        {"exclusive_monitor_to_SE_RAM", enclaveFactory<PVBusExclusiveMonitor_GetFactory>},
        {"exclusive_monitor_to_SE_ROM", enclaveFactory<PVBusExclusiveMonitor_GetFactory>},
    };
    // Refers to the static tables above, so it is built after them. All of them are initialised
    // once, on the first call, and the returned reference stays valid for the rest of the run.
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

// The core's traffic goes through its labeller to the AHB decoder, the accelerator's through its
// own labeller to the crypto decoder. Both decoders send the boot ROM, SRAM and outbound ranges to
// the same three exclusive monitors. That sharing matters: a monitor can only end one master's
// exclusive reservation on a write by the other if it sees both, so neither master should be wired
// past it. Outbound traffic goes on through firewall component 1 to se_to_host_access_pvbus_m.
Table<WiringRow> Component__Orvex_SE::wiringRows()
{
    using C = Component__Orvex_SE;
    static const WiringRow rows[] = {
        // Clocks into the clock control and the dividers; the core's I/O port loops back.
        {ownEnd<&C::master_clock>(), childEnd(SeClk32Mhz, "clk_in")},
        {ownEnd<&C::master_clock>(), childEnd(SeClk25khz, "clk_in")},
        {ownEnd<&C::refclk_in>(), childEnd(SeClkCtrl, "refClk_in")},
        {ownEnd<&C::sysclk_in>(), childEnd(SeClkCtrl, "sysClk_in")},
        {childEnd(SeChassisCtrlRegs, "secenc_clkdiv"), childEnd(SeClkCtrl, "clkDivSys")},
        {childEnd(SeChassisCtrlRegs, "secenc_clksel"), childEnd(SeClkCtrl, "clkSel")},
        {childEnd(SeChassisCtrlRegs, "secenc_clken"), childEnd(SeClkCtrl, "clkEnable")},
        {childEnd(SeCpu, "io_port_out"), childEnd(SeCpu, "io_port_in")},
        // The enclave reset: the core's request or the power-on reset.
        {childEnd(SeCpu, "sysresetreq"), childEnd(SeResetOrGate, "input", 0)},
        {ownEnd<&C::poreset>(), childEnd(SeResetOrGate, "input", 1)},
        {childEnd(SeResetOrGate, "output"), ownEnd<&C::directreset>()},
        // The core.
        {childEnd(SeClkCtrl, "clk_out"), childEnd(SeCpu, "clk_in")},
        {ownEnd<&C::clk32k_in>(), childEnd(SeCpu, "stclk")},
        {ownEnd<&C::cpu_stcalib>(), childEnd(SeCpu, "stcalib")},
        {ownEnd<&C::cpu_intisr_tieoff>(1), childEnd(SeCpu, "intisr", 1), 2},
        {ownEnd<&C::cpu_intisr_tieoff>(4), childEnd(SeCpu, "intisr", 4)},
        {ownEnd<&C::cpu_intisr_tieoff>(9), childEnd(SeCpu, "intisr", 9), 2},
        {ownEnd<&C::cpu_intisr_tieoff>(13), childEnd(SeCpu, "intisr", 13), 3},
        {childEnd(SeCpu, "ticks"), ownEnd<&C::ticks>()},
        {ownEnd<&C::cpu_sysreset>(), childEnd(SeCpu, "sysreset")},
        {ownEnd<&C::cpu_poreset>(), childEnd(SeCpu, "poreset")},
        {childEnd(SeCpu, "sysresetreq"), childEnd(SeSysCtrlRegs, "secenc_reset")},
        // SoC reset requests leave the enclave through one gate.
        {childEnd(SeSysCtrlRegs, "secenc_reset_out"), childEnd(SeWdResetOrGate, "input", 0)},
        {childEnd(SeChassisCtrlRegs, "soc_reset_out"), childEnd(SeWdResetOrGate, "input", 1)},
        {childEnd(SeWdResetOrGate, "output"), ownEnd<&C::soc_reset_out>()},
        {childEnd(SeCpu, "pvbus_m"), childEnd(SeCpuLabeller, "pvbus_s")},
        {childEnd(SeCpuLabeller, "pvbus_m"), childEnd(SeAhbDecoder, "pvbus_s")},
        // The chassis registers: host wait and reset, and the interrupt collection.
        {childEnd(SeChassisCtrlRegs, "host_cpuwait"), ownEnd<&C::host_cpuwait>()},
        {childEnd(SeChassisCtrlRegs, "host_reset_req"), ownEnd<&C::host_reset_req>()},
        {ownEnd<&C::ext_interrupts>(0), childEnd(SeChassisCtrlRegs, "secenc_chs_intisr_input", 0), ExternalInterrupts},
        {childEnd(SeChassisCtrlRegs, "secenc_chs_intisr_out", 0), childEnd(SeInterruptCollator, "input", 0),
         ExternalInterrupts},
        {childEnd(SeInterruptCollator, "output"), childEnd(SeCpu, "intisr", 0)},
        {ownEnd<&C::fc_tamper_interrupt>(), childEnd(SeCpu, "intisr", 7)},
        {ownEnd<&C::tamper_interrupt>(), childEnd(SeCpu, "intisr", 8)},
        {childEnd(SeFirewall, "irq_signal"), childEnd(SeCpu, "intisr", 12)},
        // The peripherals' reset and the message units' resets.
        {ownEnd<&C::peripherals_reset>(), childEnd(SeWatchdog, "reset_in")},
        {ownEnd<&C::peripherals_reset>(), childEnd(SeS32kWatchdog, "reset_in")},
        {ownEnd<&C::peripherals_reset>(), childEnd(SeFirewall, "reset_signal")},
        {ownEnd<&C::peripherals_reset>(), ownEnd<&C::se_mhu_reset>()},
        {ownEnd<&C::se_mhu_reset>(), childEnd(SeSecenc2apMhuS, "reset_snd")},
        {ownEnd<&C::se_mhu_reset>(), childEnd(SeSecenc2apMhuNs, "reset_snd")},
        {ownEnd<&C::se_mhu_reset>(), childEnd(SeSeToExtsys0MhuS, "reset_snd")},
        {ownEnd<&C::se_mhu_reset>(), childEnd(SeSeToExtsys0MhuNs, "reset_snd")},
        {ownEnd<&C::host_mhu_reset>(), childEnd(SeSecenc2apMhuS, "reset_rec")},
        {ownEnd<&C::host_mhu_reset>(), childEnd(SeSecenc2apMhuNs, "reset_rec")},
        {ownEnd<&C::extsys_mhu_reset>(0), childEnd(SeSeToExtsys0MhuS, "reset_rec")},
        {ownEnd<&C::extsys_mhu_reset>(0), childEnd(SeSeToExtsys0MhuNs, "reset_rec")},
        // The message units toward the host: sender frames, and the way out to the host.
        {windowOf(SeAhbDecoder, 0x50003000, 0x50003FFF), childEnd(SeSecenc2apMhuS, "pvbus_s_snd")},
        {windowOf(SeAhbDecoder, 0x50005000, 0x50005FFF), childEnd(SeSecenc2apMhuNs, "pvbus_s_snd")},
        {passThroughWindowOf(SeAhbDecoder, 0x50004000, 0x50004FFF), ownEnd<&C::se_to_host_pvbus_m>()},
        {passThroughWindowOf(SeAhbDecoder, 0x50006000, 0x50006FFF), ownEnd<&C::se_to_host_pvbus_m>()},
        {ownEnd<&C::host_to_se_pvbus_s>(), childEnd(SeMhuBusDecoder, "pvbus_s")},
        {windowOf(SeMhuBusDecoder, 0x1B810000, 0x1B81FFFF), childEnd(SeSecenc2apMhuS, "pvbus_s_rec")},
        {windowOf(SeMhuBusDecoder, 0x1B830000, 0x1B83FFFF), childEnd(SeSecenc2apMhuNs, "pvbus_s_rec")},
        {childEnd(SeSecenc2apMhuS, "mhu_combined_irq"), ownEnd<&C::sec2ap_mhu0_intr_rec_m>()},
        {childEnd(SeSecenc2apMhuNs, "mhu_combined_irq"), ownEnd<&C::sec2ap_mhu1_intr_rec_m>()},
        {childEnd(SeSecenc2apMhuS, "snd_combined_irq"), childEnd(SeCpu, "intisr", 21)},
        {childEnd(SeSecenc2apMhuNs, "snd_combined_irq"), childEnd(SeCpu, "intisr", 26)},
        {ownEnd<&C::ap2sec_mhu0_intr_rec_s>(), childEnd(SeCpu, "intisr", 23)},
        {ownEnd<&C::ap2sec_mhu1_intr_rec_s>(), childEnd(SeCpu, "intisr", 28)},
        // The message units toward the external system.
        {windowOf(SeAhbDecoder, 0x50010000, 0x50010FFF), childEnd(SeSeToExtsys0MhuS, "pvbus_s_snd")},
        {windowOf(SeAhbDecoder, 0x50012000, 0x50012FFF), childEnd(SeSeToExtsys0MhuNs, "pvbus_s_snd")},
        {passThroughWindowOf(SeAhbDecoder, 0x50011000, 0x50011FFF), ownEnd<&C::se_to_extsys_pvbus_m>()},
        {passThroughWindowOf(SeAhbDecoder, 0x50013000, 0x50013FFF), ownEnd<&C::se_to_extsys_pvbus_m>()},
        {ownEnd<&C::extsys_to_se_pvbus_s>(), childEnd(SeMhuBusDecoder, "pvbus_s")},
        {windowOf(SeMhuBusDecoder, 0x40140000, 0x40140FFF), childEnd(SeSeToExtsys0MhuS, "pvbus_s_rec")},
        {windowOf(SeMhuBusDecoder, 0x40160000, 0x40160FFF), childEnd(SeSeToExtsys0MhuNs, "pvbus_s_rec")},
        {ownEnd<&C::extsys0_to_se_mhu0_intr_rec_s>(), childEnd(SeChassisCtrlRegs, "secenc_chs_intisr_input", 65)},
        {ownEnd<&C::extsys0_to_se_mhu1_intr_rec_s>(), childEnd(SeChassisCtrlRegs, "secenc_chs_intisr_input", 67)},
        {childEnd(SeSeToExtsys0MhuS, "mhu_combined_irq"), ownEnd<&C::se_to_extsys0_mhu0_intr_rec_m>()},
        {childEnd(SeSeToExtsys0MhuNs, "mhu_combined_irq"), ownEnd<&C::se_to_extsys0_mhu1_intr_rec_m>()},
        {childEnd(SeSeToExtsys0MhuS, "snd_combined_irq"), childEnd(SeChassisCtrlRegs, "secenc_chs_intisr_input", 64)},
        {childEnd(SeSeToExtsys0MhuNs, "snd_combined_irq"), childEnd(SeChassisCtrlRegs, "secenc_chs_intisr_input", 66)},
        // Firewall programming, and the way out through monitor and firewall component 1.
        {windowOf(SeAhbDecoder, 0x50200000, 0x503FFFFF), childEnd(SeFirewall, "pvbus_program_iface")},
        {passThroughWindowOf(SeAhbDecoder, 0x60000000, 0xDFFFFFFF), ownEnd<&C::cpu_to_fc1_pvbus>()},
        {ownEnd<&C::cpu_to_fc1_pvbus>(), childEnd(SeExclusiveMonitorToFc1, "pvbus_s")},
        {childEnd(SeClkCtrl, "clk_out"), childEnd(SeVaultrix, "core_clk")},
        // The crypto accelerator: its registers, its memory and its own bus.
        {ownEnd<&C::peripherals_reset>(), childEnd(SeVaultrix, "sys_rst_n")},
        {childEnd(SeVaultrix, "pvbus_nvm"), childEnd(SeNvm, "pvbus")},
        {windowOf(SeAhbDecoder, 0x2F000000, 0x2F003FFF), childEnd(SeVaultrix, "pvbus_s")},
        {childEnd(SeVaultrix, "pvbus_m"), childEnd(SeVx520Labeller, "pvbus_s")},
        {childEnd(SeVx520Labeller, "pvbus_m"), childEnd(SeCryptoDecoder, "pvbus_s")},
        {passThroughWindowOf(SeCryptoDecoder, 0x60000000, 0xDFFFFFFF), ownEnd<&C::crypto_to_fc1_pvbus>()},
        {ownEnd<&C::crypto_to_fc1_pvbus>(), childEnd(SeExclusiveMonitorToFc1, "pvbus_s")},
        {windowOf(SeCryptoDecoder, 0x30000000, 0x300FFFFF), childEnd(SeExclusiveMonitorToSeRam, "pvbus_s")},
        {windowOf(SeCryptoDecoder, 0x00000000, 0x0001FFFF), childEnd(SeExclusiveMonitorToSeRom, "pvbus_s")},
        {childEnd(SeVaultrix, "irq"), childEnd(SeCpu, "intisr", 3)},
        {ownEnd<&C::cpu_intisr4_clear>(), childEnd(SeCpu, "intisr", 4)},
        {childEnd(SeExclusiveMonitorToFc1, "pvbus_m"),
         childEnd(SeFirewall, "pvbus_component_s", OutboundFirewallComponent)},
        {childEnd(SeFirewall, "pvbus_component_m", OutboundFirewallComponent),
         ownEnd<&C::se_to_host_access_pvbus_m>()},
        // The UART and its terminal; the boot ROM and its loader.
        {childEnd(SeClk32Mhz, "clk_out"), childEnd(SeUart0, "clk_in_ref")},
        {windowOf(SeAhbDecoder, 0x50090000, 0x50090FFF), childEnd(SeUart0, "pvbus")},
        {childEnd(SeUart0, "intr"), childEnd(SeCpu, "intisr", 11)},
        {childEnd(SeUart0, "serial_out"), childEnd(SeSecencTerminal, "serial")},
        {windowOf(SeAhbDecoder, 0x00000000, 0x0001FFFF), childEnd(SeExclusiveMonitorToSeRom, "pvbus_s")},
        {childEnd(SeExclusiveMonitorToSeRom, "pvbus_m"), childEnd(SeTrustedBootRom, "pvbus")},
        {childEnd(SeTrustedBootRomLoader, "flash_device0"), childEnd(SeTrustedBootRom, "flashloader")},
        // The SRAM, the control registers and the watchdogs.
        {windowOf(SeAhbDecoder, 0x30000000, 0x300FFFFF), childEnd(SeExclusiveMonitorToSeRam, "pvbus_s")},
        {childEnd(SeExclusiveMonitorToSeRam, "pvbus_m"), childEnd(SeTrustedSram, "pvbus")},
        {windowOf(SeAhbDecoder, 0x50080000, 0x50080FFF), childEnd(SeSysCtrlRegs, "pvbus_s")},
        {windowOf(SeAhbDecoder, 0x5008E000, 0x5008EFFF), childEnd(SeChassisCtrlRegs, "pvbus_s")},
        {ownEnd<&C::clk32k_in>(), childEnd(SeS32kWatchdog, "clk_in")},
        {windowOf(SeAhbDecoder, 0x5008F000, 0x5008FFFF), childEnd(SeS32kWatchdog, "pvbus_s")},
        {childEnd(SeS32kWatchdog, "irq_out"), childEnd(SeCpu, "intnmi")},
        {childEnd(SeS32kWatchdog, "reset_out"), childEnd(SeChassisCtrlRegs, "soc_watchdog_reset")},
        {ownEnd<&C::refclk_in>(), childEnd(SeWatchdog, "clk_in")},
        {windowOf(SeAhbDecoder, 0x50081000, 0x50081FFF), childEnd(SeWatchdog, "pvbus_s")},
        {childEnd(SeWatchdog, "irq_out"), childEnd(SeCpu, "intisr", 3)},
        {childEnd(SeWatchdog, "reset_out"), childEnd(SeSysCtrlRegs, "secenc_watchdog_reset")},
        // The timers, the power policy unit and the clock probe.
        {ownEnd<&C::refclk_in>(), childEnd(SeTimer0, "clock")},
        {windowOf(SeAhbDecoder, 0x50000000, 0x50000FFF), childEnd(SeTimer0, "pvbus")},
        {childEnd(SeTimer0, "irq_out"), childEnd(SeCpu, "intisr", 5)},
        {ownEnd<&C::refclk_in>(), childEnd(SeTimer1, "clock")},
        {windowOf(SeAhbDecoder, 0x50001000, 0x50001FFF), childEnd(SeTimer1, "pvbus")},
        {childEnd(SeTimer1, "irq_out"), childEnd(SeCpu, "intisr", 6)},
        {windowOf(SeAhbDecoder, 0x5008D000, 0x5008DFFF), childEnd(SePpu, "pvbus_s")},
        {childEnd(SePpu, "devpactive"), childEnd(SePpuPchannelListener, "dev_pchannel_s")},
        {childEnd(SeClkCtrl, "clk_out"), childEnd(SeClockWatcher, "clk_in")},
        {childEnd(SeClockWatcher, "freq_changed"), ownEnd<&C::se_freq>()},
    };
    // The array is static, so a table that only points at the rows stays usable after the return.
    // The rows name children by index and ports by text, so the compiler does not notice a
    // misspelt port name or a child index that has shifted.
    return rows;
}

// ---------------------------------------------------------------------------------------
// Construction

Component__Orvex_SE::Component__Orvex_SE(const char* name, fab::SimulationContext* context, const fab::Params& params)
    : WiredComponent(name, context, params)
{
    // Connects the internal directreset port to its handler, which makes this the end of the reset
    // path: the core's sysresetreq on gate input 0 or poreset on input 1 raises the OR gate, and
    // its output arrives here. The port is not published, so it is reached through the enclave's
    // own wiring.
    directreset.setValue.addBinding(fab::memberBinding(this, &Component__Orvex_SE::abstract_port__directreset__setValue));
}

void Component__Orvex_SE::fixSysCtrlRegs(fab::Params& regs) const
{
    // The registers get the raw config codes, while fixBootRom and fixSram turn the same codes
    // into byte sizes. Taking both from the same members keeps the register block and the actual
    // memories in agreement.
    fab::Params::ParamRef(regs, "BootROM_config") = BootROM_config;
    fab::Params::ParamRef(regs, "trustedSRAM_config") = trustedSRAM_config;
}

void Component__Orvex_SE::fixChassisCtrlRegs(fab::Params& regs) const
{
    // Passed down unchanged under the same name.
    fab::Params::ParamRef(regs, "HOST_CPUWAIT_WEN") = HOST_CPUWAIT_WEN;
}

void Component__Orvex_SE::fixBootRom(fab::Params& flash) const
{
    // The shift is done in 64 bits because BootRomUnit is a uint64_t. The enclave's declared range
    // of 0 to 3 keeps the shift count small; a negative count would be undefined behaviour.
    fab::Params::ParamRef(flash, "size") = static_cast<unsigned long long>(BootRomUnit << BootROM_config);
}

void Component__Orvex_SE::fixSram(fab::Params& ram) const
{
    // With the default config of 4 this gives 0x2000 << 4 = 0x20000, or 128KB, as the parameter's
    // description says.
    fab::Params::ParamRef(ram, "size") = static_cast<unsigned long long>(SramUnit << trustedSRAM_config);
}

void Component__Orvex_SE::fixClockWatcher(fab::Params& probe) const
{
    // A yes/no choice becomes level 0 or 1 of the probe's 0 to 4. Raising the enclave's own
    // diagnostics therefore does not make the probe more talkative.
    fab::Params::ParamRef(probe, "diagnostics") = monitor_clocks ? 1 : 0;
}

void Component__Orvex_SE::fixFirewall(fab::Params& firewall) const
{
    // Each text holds one value per firewall component, first component 0 and then component 1,
    // the one on the way out. NUM_RGN "0x2,0x7", for example, gives component 0 two regions and
    // component 1 seven.
    static const std::pair<const char*, const char*> lists[] = {
        {"PE_LVL", "0x1,0x2"},      {"ME_LVL", "0x0,0x2"},     {"TE_LVL", "0x0,0x2"},
        {"RSE_LVL", "0x1,0x0"},     {"NUM_RGN", "0x2,0x7"},    {"MNRS", "0x7,0x7"},
        {"MXRS", "0x15,0x20"},      {"NUM_MPE", "0x0,0x0"},    {"SINGLE_MST", "0x1,0x1"},
        {"MA_SPT", "0x0,0x1"},      {"SH_SPT", "0x0,0x0"},     {"INST_SPT", "0x1,0x1"},
        {"PRIV_SPT", "0x1,0x1"},    {"MST_ID_WIDTH", "0x0,0x0"}, {"PROT_SIZE", "0x15,0x20"},
    };
    // Goes with the two-value lists above. Raising it to 2 would call for a third value in each of
    // them.
    fab::Params::ParamRef(firewall, "NUM_FC") = 1;
    fab::Params::ParamRef(firewall, "LDE_LVL") = 0;
    fab::Params::ParamRef(firewall, "SE_LVL") = 1;
    fab::Params::ParamRef(firewall, "SRE_LVL") = 0;
    // The values are assigned as text, in the form the filter declares for these parameters; the
    // four plain levels above are numbers.
    for (const auto& list : lists)
        fab::Params::ParamRef(firewall, list.first) = list.second;
    // The one firewall setting the user controls through the enclave; the name changes on the way
    // down from SECENC_FW_BYPASS.
    fab::Params::ParamRef(firewall, "BYPASS_IF_ST") = SECENC_FW_BYPASS;
}

void Component__Orvex_SE::add_abstractports__()
{
    // Slave ports take signals in and master ports send them out, as seen from the enclave. Ports
    // used only between children, such as directreset, peripherals_reset and cpu_to_fc1_pvbus, are
    // left out here and appear only in the wiring rows.
    publishSlavePort("master_clock", master_clock);
    publishSlavePort("clk32k_in", clk32k_in);
    publishSlavePort("refclk_in", refclk_in);
    publishSlavePort("sysclk_in", sysclk_in);
    publishMasterPort("se_freq", se_freq);
    publishMasterPort("ticks", ticks);
    publishSlavePort("poreset", poreset);
    publishMasterPort("soc_reset_out", soc_reset_out);
    publishMasterPort("host_cpuwait", host_cpuwait);
    publishMasterPort("host_reset_req", host_reset_req);
    // Driven from inside, by peripherals_reset through a wiring row and by reset() directly. The
    // same port resets the sending side of the four message units, so the outside sees the reset
    // those units see.
    publishMasterPort("se_mhu_reset", se_mhu_reset);
    publishSlavePort("host_mhu_reset", host_mhu_reset);
    // The elements share one name and are told apart by their index, which must match the array
    // position used in the wiring rows.
    for (unsigned index = 0; index < ExtsysMhuResets; ++index)
        publishSlavePortIndex("extsys_mhu_reset", extsys_mhu_reset[index], index);
    // The bound is the same ExternalInterrupts that the wiring rows use as their repeat count.
    // Each line goes through the chassis registers to the interrupt collator, whose single output
    // is the core's interrupt 0.
    for (unsigned index = 0; index < ExternalInterrupts; ++index)
        publishSlavePortIndex("ext_interrupts", ext_interrupts[index], index);
    publishSlavePort("fc_tamper_interrupt", fc_tamper_interrupt);
    publishSlavePort("tamper_interrupt", tamper_interrupt);
    publishMasterPort("sec2ap_mhu0_intr_rec_m", sec2ap_mhu0_intr_rec_m);
    publishMasterPort("sec2ap_mhu1_intr_rec_m", sec2ap_mhu1_intr_rec_m);
    publishSlavePort("ap2sec_mhu0_intr_rec_s", ap2sec_mhu0_intr_rec_s);
    publishSlavePort("ap2sec_mhu1_intr_rec_s", ap2sec_mhu1_intr_rec_s);
    publishMasterPort("se_to_extsys0_mhu0_intr_rec_m", se_to_extsys0_mhu0_intr_rec_m);
    publishMasterPort("se_to_extsys0_mhu1_intr_rec_m", se_to_extsys0_mhu1_intr_rec_m);
    publishSlavePort("extsys0_to_se_mhu0_intr_rec_s", extsys0_to_se_mhu0_intr_rec_s);
    publishSlavePort("extsys0_to_se_mhu1_intr_rec_s", extsys0_to_se_mhu1_intr_rec_s);
    // Carries the range 0x60000000-0xDFFFFFFF of the core and the accelerator after the exclusive
    // monitor and firewall component 1. se_to_host_pvbus_m below is a separate way out that
    // carries just two 4KB message unit windows straight from the AHB decoder.
    publishMasterPort("se_to_host_access_pvbus_m", se_to_host_access_pvbus_m);
    publishMasterPort("se_to_host_pvbus_m", se_to_host_pvbus_m);
    // This port and extsys_to_se_pvbus_s both end at the message unit decoder, which tells them
    // apart by address alone: the host's receiver frames lie at 0x1B810000 and 0x1B830000, the
    // external system's at 0x40140000 and 0x40160000.
    publishSlavePort("host_to_se_pvbus_s", host_to_se_pvbus_s);
    publishMasterPort("se_to_extsys_pvbus_m", se_to_extsys_pvbus_m);
    publishSlavePort("extsys_to_se_pvbus_s", extsys_to_se_pvbus_s);
}

void Component__Orvex_SE::wire_connectionmap__()
{
    // A new connection is added as a row in wiringRows(), not as code here. The children must
    // already exist, because the rows look them up by index.
    connectRows(wiringRows());
}

// ---------------------------------------------------------------------------------------
// Lifecycle and resets

void Component__Orvex_SE::init()
{
    // Runs first so that the core is initialised before the calibration value is sent to it over
    // cpu_stcalib.
    GeneratedComponentBase::init();
    // Sent once per init; reset() does not send it again.
    cpu_stcalib.setValue(CoreCalibration);
}

void Component__Orvex_SE::reset(int level)
{
    // Clear releases the core's reset lines. The lines and the clock choice are put into their
    // resting state before the children reset, so that no child starts from a level left over from
    // the previous run.
    holdCore(fab::Signal::Clear);
    se_mhu_reset.setValue(fab::Signal::Clear);
    selectFirstClock();
    // Drives the core's interrupt 4 inactive through its own wiring row.
    cpu_intisr4_clear.setValue(fab::Signal::Clear);
    // Comes last, once the inputs above are settled, and passes on the level it was given;
    // applyDirectReset calls the same base reset with 0.
    GeneratedComponentBase::reset(level);
}

void Component__Orvex_SE::holdCore(fab::Signal::State state)
{
    // Set holds the core and Clear lets it go. The order is the same for both, so on release
    // poreset falls first and the core is still under sysreset until the next line.
    cpu_poreset.setValue(state);
    cpu_sysreset.setValue(state);
}

void Component__Orvex_SE::selectFirstClock()
{
    // Calls the clock control's port directly instead of going through the chassis registers,
    // which drive the same port by a wiring row. Input 0 therefore stays selected only until those
    // registers next send a selection.
    childAs<Component__SwitchedClockControl>(SeClkCtrl)->clkSel.setValue(0);
}

void Component__Orvex_SE::abstract_port__directreset__setValue(fab::Signal::State state)
{
    // Applying a reset can change this very line: resetting the core may drop the sysresetreq that
    // raised it, and the OR gate then calls back in here before the first call has finished. Such
    // a nested call only records the level and returns, so one reset sequence never runs inside
    // another.
    if (handlingDirectReset) {
        // There is a single slot, so several nested changes leave just the last one.
        pendingDirectReset = state;
        directResetPending = true;
        return;
    }
    // Must be set before the reset is applied, as the nested calls arrive during applyDirectReset.
    handlingDirectReset = true;
    applyDirectReset(state);
    // Latest wins: a level that arrived meanwhile is applied unless the line is back at
    // the one just handled.
    while (directResetPending) {
        // Cleared before the level is applied, because applying it may record another one;
        // clearing it afterwards would lose that change.
        directResetPending = false;
        // Suppose Set is being applied. If Clear arrives meanwhile, it differs and is applied
        // next. If Clear and then Set arrive, the slot holds Set again, so nothing is repeated and
        // the short Clear is dropped.
        if (pendingDirectReset == state)
            continue;
        // state has to follow the level being applied, since the next round compares against it.
        state = pendingDirectReset;
        applyDirectReset(state);
    }
    // Lowered only when nothing is pending. Any new early exit from this function must lower it
    // too, or later calls would just record their level and never apply it.
    handlingDirectReset = false;
}

void Component__Orvex_SE::applyDirectReset(fab::Signal::State state)
{
    const char* level = state == fab::Signal::Set ? "Set" : "Clear";
    // With diagnostics declared as 0 to 4, only level 4 shows the enter and leave lines, while any
    // nonzero level shows the individual steps.
    if (diagnostics > 3)
        trace(std::string("::directreset(") + level + ") enter");
    auto* chassis = childAs<Component__Orvex_SE_Chassis_CtrlRegs>(SeChassisCtrlRegs);
    if (state == fab::Signal::Set) {
        // Calls the base reset and not the enclave's own reset(), which would also release
        // se_mhu_reset and the core lines at this point. The core is among the children being
        // reset, which is how a request it raised itself can end in a nested call of the handler.
        GeneratedComponentBase::reset(0);
        // The chassis registers' reset input has no wiring row, so it is driven by this call. It
        // comes after the base reset and stays asserted until the line goes to Clear.
        chassis->abstract_port__reset_in__setValue(fab::Signal::Set);
        secenc_peripherals_reset(fab::Signal::Set);
        // Puts the clock back on input 0 before the core is pulsed below, so the core restarts on
        // the first clock.
        selectFirstClock();
        if (diagnostics != 0)
            trace("::directreset: pulsing PellixM2Plus sysreset & poreset");
        // The core gets a pulse, not a level: it is released by the next line while the reset line
        // is still Set, whereas the chassis registers and the peripherals stay in reset until
        // Clear arrives.
        holdCore(fab::Signal::Set);
        holdCore(fab::Signal::Clear);
    } else {
        // Releases the chassis registers first, then the peripherals, then the core, so the blocks
        // around the core are out of reset before its lines are cleared.
        chassis->abstract_port__reset_in__setValue(fab::Signal::Clear);
        secenc_peripherals_reset(fab::Signal::Clear);
        if (diagnostics != 0)
            trace("::directreset: clearing PellixM2Plus sysreset & poreset");
        // After a Set the pulse has already cleared these lines, so this repeats the level; it
        // matters when a Clear comes without a Set before it.
        holdCore(fab::Signal::Clear);
    }
    if (diagnostics > 3)
        trace("::directreset() leave");
}

void Component__Orvex_SE::secenc_peripherals_reset(fab::Signal::State state)
{
    if (diagnostics != 0)
        trace(std::string("::secenc_peripherals_reset(") + (state == fab::Signal::Set ? "Set" : "Clear") + ") enter");
    // Through the wiring rows this one line reaches both watchdogs, the firewall, the crypto
    // accelerator and se_mhu_reset, which passes it to the sending side of the four message units.
    // The timers and the UART are not on it; they are reset through the base reset in
    // applyDirectReset.
    peripherals_reset.setValue(state);
}

}  // namespace IoT_Halvane_2400_NMS
