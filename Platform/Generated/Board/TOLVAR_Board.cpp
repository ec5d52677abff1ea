#include "Platform/Generated/Board/TOLVAR_Board.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "Components/networking/Backends/HostBridge.h"
#include "Components/networking/SMSC/SMSC.h"
#include "Components/networking/Virtio/VirtioFactory.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Storage/FlashLoader.h"
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"
#include "Platform/Generated/Storage/KEMBO_KMI.h"
#include "Platform/Generated/Storage/MMC.h"
#include "Platform/Generated/Storage/MORAQ_MCI.h"
#include "Platform/Generated/Storage/PS2Keyboard.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "Platform/Generated/Peripherals/Watchdogs.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The children in child order.
enum BoardChild : std::size_t
{
    BoardDecoder,
    BoardFlash0,
    BoardFlashLoader0,
    BoardFlash0Mapper,
    BoardSeFlash,
    BoardSeFlashLoader,
    BoardSeFlashMapper,
    BoardSram,
    BoardSramMapper,
    BoardDram,
    BoardClock,
    BoardClock32k,
    BoardClock1MHz,
    BoardClock32MHz,
    BoardClock100Hz,
    BoardClock50Hz,
    BoardClock24MHz,
    BoardClockRef,
    BoardWendalWatchdog,
    BoardPs2Keyboard,
    BoardKmi,
    BoardMci,
    BoardMmc,
    BoardMci2,
    BoardMmc2,
    BoardSmsc,
    BoardHostBridge,
    BoardVirtioNet,
};

constexpr int BoardInfoSeverity = 1;
constexpr int BoardErrorSeverity = -1;
// The board's own diagnostic messages show above this level.
constexpr int32_t BoardDiagnosticsQuiet = 3;

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t KiB = uint64_t(1) << 10;

// The SE flash sizes (KiB) the board accepts.
constexpr uint32_t SupportedSeFlashSizes[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192};
constexpr uint32_t DefaultSeFlashSize = 64;
// The memory sizes (MiB) the board's windows can have.
constexpr uint32_t SupportedXnvmSizes[] = {4, 8, 16, 32, 64};
constexpr uint32_t SupportedCvmSizes[] = {4, 8, 16, 32};

// The device sizes the board fixes, equal to their windows.
constexpr unsigned long Flash0Size = 0x4000000;
constexpr unsigned long SeFlashSize = 0x800000;
constexpr unsigned long SramSize = 0x2000000;
constexpr unsigned long DramSize = 0x80000000;

// ---------------------------------------------------------------------------------------
// The parameter filters: what the board sets itself is hidden from the published list.

constexpr ParameterRecord FlashSizeRecord = intParameter(0x1000000F, "size", "Memory Size", 0x40000, 0x100000000,
                                                         0x40000, "0x40000");
constexpr ParameterRecord FlashStatusLogicRecord = boolParameter(
    0x1000000E, "enable_read_status_logic",
    "Enables logic to handle the status register reads as per the '3 Volt Intel StrataFlash Memory' specification",
    false, "false");
constexpr ParameterRecord BoardFlashFilter[] = {
    setByParent(FlashStatusLogicRecord),
    setByParent(FlashSizeRecord),
};

constexpr ParameterRecord BoardRamFilter[] = {
    setByParent(intParameter(0x1000000F, "size", "Memory Size", FullRangeMin, FullRangeMax, 0x100000000,
                             "0x100000000")),
};

constexpr ParameterRecord DividerMulRecord = intParameter(
    0x10000010, "mul", "Clock Rate Multiplier. This parameter is not exposed via VESK and can only be set in Morvic",
    FullRangeMin, FullRangeMax, 1, "1");
constexpr ParameterRecord DividerDivRecord = intParameter(
    0x10000011, "div", "Clock Rate Divider. This parameter is not exposed via VESK and can only be set in Morvic",
    FullRangeMin, FullRangeMax, 1, "1");
constexpr ParameterRecord BoardDividerFilter[] = {
    setByParent(DividerMulRecord),
};
constexpr ParameterRecord BoardClockRefFilter[] = {
    setByParent(DividerDivRecord),
    passedOnByParent(DividerMulRecord),
};

// ---------------------------------------------------------------------------------------
// The values the board fixes.

template <unsigned long Size>
void fixFlash(const GeneratedComponentBase&, fab::Params& flash)
{
    fab::Params::ParamRef(flash, "size") = Size;
    fab::Params::ParamRef(flash, "enable_read_status_logic") = true;
}

template <unsigned long Size>
void fixRamSize(const GeneratedComponentBase&, fab::Params& ram)
{
    fab::Params::ParamRef(ram, "size") = Size;
}

template <unsigned long Multiplier>
void fixMultiplier(const GeneratedComponentBase&, fab::Params& divider)
{
    fab::Params::ParamRef(divider, "mul") = Multiplier;
}

fab::ComponentFactory* boardDecoderFactory()
{
    return PVBusDecoder_GetFactory();
}

fab::ComponentFactory* boardVirtioNetFactory()
{
    return VirtioNetMMIO_GetFactory();
}

fab::ComponentFactory* boardMapperFactory()
{
    return PVBusMapper_GetFactory();
}

fab::ComponentFactory* boardFlashLoaderFactory()
{
    return FlashLoader_GetFactory();
}

fab::ComponentFactory* boardEthernetFactory()
{
    return SMSC_91C111_GetFactory();
}

template <std::size_t N>
bool isOneOf(int32_t size, const uint32_t (&supported)[N])
{
    return std::find(std::begin(supported), std::end(supported), uint32_t(size)) != std::end(supported) && size >= 0;
}

bool seFlashSizeSupported(int32_t size)
{
    return isOneOf(size, SupportedSeFlashSizes);
}

// Why a memory window of `size` MiB cannot be built, or empty when it can.
template <std::size_t N>
std::string unsupportedSize(const std::string& parameter, int32_t size, const uint32_t (&supported)[N])
{
    if (isOneOf(size, supported))
        return "";
    std::string sizes;
    for (uint32_t value : supported)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(value);
    return parameter + "=" + std::to_string(size) + ": not a supported size; the supported sizes (MB) are " + sizes +
           ".";
}

}  // namespace

using ParameterFilter_flash0_of_IntelStrataFlashJ3_to_TOLVAR_Board = TableParameterFilter<BoardFlashFilter>;
using ParameterFilter_se_flash_of_IntelStrataFlashJ3_to_TOLVAR_Board = TableParameterFilter<BoardFlashFilter>;
using ParameterFilter_sram_of_RAMDevice_to_TOLVAR_Board = TableParameterFilter<BoardRamFilter>;
using ParameterFilter_dram_of_RAMDevice_to_TOLVAR_Board = TableParameterFilter<BoardRamFilter>;
using ParameterFilter_clock32k_of_ClockDivider_to_TOLVAR_Board = TableParameterFilter<BoardDividerFilter>;
using ParameterFilter_clock1MHz_of_ClockDivider_to_TOLVAR_Board = TableParameterFilter<BoardDividerFilter>;
using ParameterFilter_clock32MHz_of_ClockDivider_to_TOLVAR_Board = TableParameterFilter<BoardDividerFilter>;
using ParameterFilter_clock100Hz_of_ClockDivider_to_TOLVAR_Board = TableParameterFilter<BoardDividerFilter>;
using ParameterFilter_clock50Hz_of_ClockDivider_to_TOLVAR_Board = TableParameterFilter<BoardDividerFilter>;
using ParameterFilter_clock24MHz_of_ClockDivider_to_TOLVAR_Board = TableParameterFilter<BoardDividerFilter>;
using ParameterFilter_clockRef_of_ClockDivider_to_TOLVAR_Board = TableParameterFilter<BoardClockRefFilter>;

// ---------------------------------------------------------------------------------------
// Tables

const GeneratedDescription& Component__TOLVAR_Board::describe()
{
    using C = Component__TOLVAR_Board;
    static const PropertyTable properties = makePropertyTable(
        {"TOLVAR_Board", "System", "Components available on board for IoT model", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&C::ref_clk_frequency>(intParameter(0x1000000A, "ref_clk_frequency",
                                                      "Reference clock frequency in Hz: default 50MHz", 25000000,
                                                      1000000000, 50000000, "50000000")),
        parameter<&C::xnvm_size>(intParameter(0x1000000B, "xnvm_size",
                                              "Onchip Non-volatile memory Size (MB): 4, 8, 16, 32, 64 supported", 4,
                                              64, 8, "8")),
        parameter<&C::cvm_size>(intParameter(0x1000000C, "cvm_size",
                                             "Onchip Volatile Memory Size (MB): 4, 8, 16, 32 supported", 4, 32, 32,
                                             "32")),
        parameter<&C::se_flash_size>(intParameter(0x1000000D, "se_flash_size",
                                                  "SE Flash Size (KB): 64, 128, 512, 1024, 2048, 4096, 8192", 64, 8192,
                                                  64, "64")),
    };
    static const GeneratedChild children[] = {
        {"busdecoder", boardDecoderFactory},
        {"flash0", IntelStrataFlashJ3_GetFactory,
         makeFilter<ParameterFilter_flash0_of_IntelStrataFlashJ3_to_TOLVAR_Board>, fixFlash<Flash0Size>},
        {"flashloader0", boardFlashLoaderFactory},
        {"flash0_busmapper", boardMapperFactory},
        {"se_flash", IntelStrataFlashJ3_GetFactory,
         makeFilter<ParameterFilter_se_flash_of_IntelStrataFlashJ3_to_TOLVAR_Board>, fixFlash<SeFlashSize>},
        {"se_flashloader", boardFlashLoaderFactory},
        {"se_flash_busmapper", boardMapperFactory},
        {"sram", RAMDevice_GetFactory, makeFilter<ParameterFilter_sram_of_RAMDevice_to_TOLVAR_Board>,
         fixRamSize<SramSize>},
        {"sram_busmapper", boardMapperFactory},
        {"dram", RAMDevice_GetFactory, makeFilter<ParameterFilter_dram_of_RAMDevice_to_TOLVAR_Board>,
         fixRamSize<DramSize>},
        {"clock", fab::MasterClock_GetFactory},
        {"clock32k", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clock32k_of_ClockDivider_to_TOLVAR_Board>, fixMultiplier<32768>},
        {"clock1MHz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clock1MHz_of_ClockDivider_to_TOLVAR_Board>, fixMultiplier<1000000>},
        {"clock32MHz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clock32MHz_of_ClockDivider_to_TOLVAR_Board>, fixMultiplier<32000000>},
        {"clock100Hz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clock100Hz_of_ClockDivider_to_TOLVAR_Board>, fixMultiplier<100>},
        {"clock50Hz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clock50Hz_of_ClockDivider_to_TOLVAR_Board>, fixMultiplier<50>},
        {"clock24MHz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clock24MHz_of_ClockDivider_to_TOLVAR_Board>, fixMultiplier<24000000>},
        {"clockRef", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clockRef_of_ClockDivider_to_TOLVAR_Board>, fixedBy<&C::fixClockRef>()},
        {"wendal_watchdog", WENDAL_Watchdog_GetFactory},
        {"ps2keyboard", PS2Keyboard_GetFactory},
        {"kembo_kmi0", KEMBO_KMI_GetFactory},
        {"msd_config", MORAQ_MCI_GetFactory},
        {"msd_mmc", MMC_GetFactory},
        {"msd_config_2", MORAQ_MCI_GetFactory},
        {"msd_mmc_2", MMC_GetFactory},
        {"smsc_91c111", boardEthernetFactory},
        {"hostbridge", HostBridge_GetFactory},
        {"virtio_net", boardVirtioNetFactory},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

Table<WiringRow> Component__TOLVAR_Board::wiringRows()
{
    using C = Component__TOLVAR_Board;
    static const WiringRow rows[] = {
        // The clock tree: a 1 Hz master clock and the dividers that multiply it.
        {childEnd(BoardClock, "clk_out"), ownEnd<&C::master_clock>()},
        {childEnd(BoardClock, "clk_out"), childEnd(BoardClock32k, "clk_in")},
        {childEnd(BoardClock, "clk_out"), childEnd(BoardClock1MHz, "clk_in")},
        {childEnd(BoardClock, "clk_out"), childEnd(BoardClock32MHz, "clk_in")},
        {childEnd(BoardClock, "clk_out"), childEnd(BoardClock100Hz, "clk_in")},
        {childEnd(BoardClock, "clk_out"), childEnd(BoardClock50Hz, "clk_in")},
        {childEnd(BoardClock, "clk_out"), childEnd(BoardClockRef, "clk_in")},
        {childEnd(BoardClock, "clk_out"), childEnd(BoardClock24MHz, "clk_in")},
        {childEnd(BoardClock32k, "clk_out"), ownEnd<&C::S32KCLK>()},
        {childEnd(BoardClockRef, "clk_out"), ownEnd<&C::REFCLK>()},
        {childEnd(BoardClock50Hz, "clk_out"), ownEnd<&C::clk50Hz>()},
        {childEnd(BoardClock1MHz, "clk_out"), childEnd(BoardWendalWatchdog, "clk_in")},
        {childEnd(BoardClock24MHz, "clk_out"), childEnd(BoardMmc, "clk_in")},
        {childEnd(BoardClock24MHz, "clk_out"), childEnd(BoardMmc2, "clk_in")},
        // The watchdog's reset request leaves the board; the platform's reset comes back in.
        {childEnd(BoardWendalWatchdog, "reset_out"), ownEnd<&C::watchdog_reset_out>()},
        {ownEnd<&C::reset_in>(), childEnd(BoardWendalWatchdog, "reset_in")},
        // The memory map.
        {ownEnd<&C::pvbus_s>(), childEnd(BoardDecoder, "pvbus_s")},
        {windowOf(BoardDecoder, 0x08000000, 0x0BFFFFFF), childEnd(BoardFlash0Mapper, "pvbus_s")},
        {childEnd(BoardFlash0Mapper, "pvbus_m", 0), childEnd(BoardFlash0, "pvbus")},
        {childEnd(BoardFlash0Mapper, "control"), ownEnd<&C::xnvm_size_control>()},
        {childEnd(BoardFlashLoader0, "flash_device0"), childEnd(BoardFlash0, "flashloader")},
        {windowOf(BoardDecoder, 0x60010000, 0x6080FFFF), childEnd(BoardSeFlashMapper, "pvbus_s")},
        {childEnd(BoardSeFlashMapper, "pvbus_m", 0), childEnd(BoardSeFlash, "pvbus")},
        {childEnd(BoardSeFlashMapper, "control"), ownEnd<&C::se_flash_size_control>()},
        {childEnd(BoardSeFlashLoader, "flash_device0"), childEnd(BoardSeFlash, "flashloader")},
        {windowOf(BoardDecoder, 0x02000000, 0x03FFFFFF), childEnd(BoardSramMapper, "pvbus_s")},
        {childEnd(BoardSramMapper, "pvbus_m", 0), childEnd(BoardSram, "pvbus")},
        {childEnd(BoardSramMapper, "control"), ownEnd<&C::cvm_size_control>()},
        {windowOf(BoardDecoder, 0x80000000, 0xFFFFFFFF), childEnd(BoardDram, "pvbus")},
        // The card slots; both interrupt lines of an interface drive one board output.
        {windowOf(BoardDecoder, 0x40300000, 0x4030FFFF), childEnd(BoardMci, "pvbus")},
        {childEnd(BoardMci, "mmc_m"), childEnd(BoardMmc, "mmc")},
        {childEnd(BoardMmc, "card_present"), ownEnd<&C::mmc_presence_out>()},
        {childEnd(BoardMci, "MCIINTR", 0), ownEnd<&C::mci_intr>()},
        {childEnd(BoardMci, "MCIINTR", 1), ownEnd<&C::mci_intr>()},
        {windowOf(BoardDecoder, 0x50000000, 0x500FFFFF), childEnd(BoardMci2, "pvbus")},
        {childEnd(BoardMci2, "mmc_m"), childEnd(BoardMmc2, "mmc")},
        {childEnd(BoardMmc2, "card_present"), ownEnd<&C::mmc_2_presence_out>()},
        {childEnd(BoardMci2, "MCIINTR", 0), ownEnd<&C::mci_2_intr>()},
        {childEnd(BoardMci2, "MCIINTR", 1), ownEnd<&C::mci_2_intr>()},
        // The virtio network card: its registers in the map, its queues and buffers reached
        // through the same map.
        {windowOf(BoardDecoder, 0x40400000, 0x404FFFFF), childEnd(BoardVirtioNet, "pvbus")},
        {childEnd(BoardVirtioNet, "virtio_m"), childEnd(BoardDecoder, "pvbus_s")},
        {childEnd(BoardVirtioNet, "intr"), ownEnd<&C::virtio_net_intr>()},
        // The keyboard path.
        {childEnd(BoardClock32MHz, "clk_out"), childEnd(BoardPs2Keyboard, "clk_in")},
        {childEnd(BoardPs2Keyboard, "ps2"), childEnd(BoardKmi, "ps2device")},
        {ownEnd<&C::keyboard>(), childEnd(BoardPs2Keyboard, "keyboard")},
        // The Ethernet controller.
        {windowOf(BoardDecoder, 0x40100000, 0x401FFFFF), childEnd(BoardSmsc, "pvbus")},
        {childEnd(BoardSmsc, "intr"), ownEnd<&C::smsc_91c111_intr>()},
        {childEnd(BoardClock32MHz, "clk_out"), childEnd(BoardSmsc, "clock")},
        // Its link and state channel end at the host bridge.
        {childEnd(BoardSmsc, "eth"), childEnd(BoardHostBridge, "eth")},
        {childEnd(BoardSmsc, "state"), childEnd(BoardHostBridge, "state")},
    };
    return rows;
}

// ---------------------------------------------------------------------------------------
// Construction

Component__TOLVAR_Board::Component__TOLVAR_Board(const char* name, fab::SimulationContext* context,
                                                 const fab::Params& params)
    : WiredComponent(name, context, params)
{
    using C = Component__TOLVAR_Board;
    xnvm_size_control.remap.addBinding(fab::memberBinding(this, &C::abstract_port__xnvm_size_control__remap));
    cvm_size_control.remap.addBinding(fab::memberBinding(this, &C::abstract_port__cvm_size_control__remap));
    se_flash_size_control.remap.addBinding(
        fab::memberBinding(this, &C::abstract_port__se_flash_size_control__remap));
    mmc_presence_out.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__mmc_presence_out__setValue));
    mmc_2_presence_out.setValue.addBinding(
        fab::memberBinding(this, &C::abstract_port__mmc_2_presence_out__setValue));
}

void Component__TOLVAR_Board::fixClockRef(fab::Params& divider) const
{
    fab::Params::ParamRef(divider, "mul") = static_cast<unsigned long>(ref_clk_frequency);
    fab::Params::ParamRef(divider, "div") = 1ul;
}

void Component__TOLVAR_Board::add_abstractports__()
{
    publishMasterPort("master_clock", master_clock);
    publishMasterPort("S32KCLK", S32KCLK);
    publishMasterPort("REFCLK", REFCLK);
    publishMasterPort("C0INCLK_OUT", C0INCLK_OUT);
    publishMasterPort("clk50Hz", clk50Hz);
    publishMasterPort("watchdog_reset_out", watchdog_reset_out);
    publishSlavePort("reset_in", reset_in);
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("keyboard", keyboard);
    publishMasterPort("smsc_91c111_intr", smsc_91c111_intr);
    publishMasterPort("mci_intr", mci_intr);
    publishMasterPort("virtio_net_intr", virtio_net_intr);
    publishMasterPort("mci_2_intr", mci_2_intr);
}

void Component__TOLVAR_Board::wire_connectionmap__()
{
    connectRows(wiringRows());
}

// ---------------------------------------------------------------------------------------
// Behaviour


void Component__TOLVAR_Board::init()
{
    // A window of a size the board does not offer ends the run before it starts.
    for (const std::string& refusal : {unsupportedSize(getInstancePath() + ".xnvm_size", xnvm_size, SupportedXnvmSizes),
                                       unsupportedSize(getInstancePath() + ".cvm_size", cvm_size, SupportedCvmSizes)})
        if (!refusal.empty())
            message(refusal, -2);
    if (seFlashSizeSupported(se_flash_size)) {
        effective_se_flash_size = uint32_t(se_flash_size);
    } else {
        effective_se_flash_size = DefaultSeFlashSize;
        message(getInstancePath() + ": Unsupported SE Flash size " + std::to_string(se_flash_size) +
                    "KB. Defaulting to 64KB.\n",
                BoardInfoSeverity);
    }
    GeneratedComponentBase::init();
}

unsigned Component__TOLVAR_Board::abstract_port__xnvm_size_control__remap(pv::RemapRequest& request)
{
    return request.address < uint64_t(uint32_t(xnvm_size)) * MiB ? 0 : AbortOutput;
}

unsigned Component__TOLVAR_Board::abstract_port__cvm_size_control__remap(pv::RemapRequest& request)
{
    return request.address < uint64_t(uint32_t(cvm_size)) * MiB ? 0 : AbortOutput;
}

unsigned Component__TOLVAR_Board::abstract_port__se_flash_size_control__remap(pv::RemapRequest& request)
{
    if (request.address < uint64_t(effective_se_flash_size) * KiB)
        return 0;
    if (diagnostics > BoardDiagnosticsQuiet)
        message(getInstancePath() + ": Address out of range: Flash size set to " +
                    std::to_string(effective_se_flash_size) + "\n",
                BoardErrorSeverity);
    return AbortOutput;
}

void Component__TOLVAR_Board::reportPresence(const char* slot, fab::Signal::State state)
{
    if (diagnostics > BoardDiagnosticsQuiet)
        message(getInstancePath() + ": " + slot + " set to " + (state == fab::Signal::Set ? "1" : "0") + "\n",
                BoardInfoSeverity);
}

void Component__TOLVAR_Board::abstract_port__mmc_presence_out__setValue(fab::Signal::State state)
{
    reportPresence("mmc_present", state);
}

void Component__TOLVAR_Board::abstract_port__mmc_2_presence_out__setValue(fab::Signal::State state)
{
    reportPresence("mmc_2_present", state);
}

}  // namespace IoT_Halvane_2400_NMS
