/*
 * Models a UART as a register bank that dispatches into member functions, two FIFOs, and a byte
 * step that moves at most one character in each direction. The steps come from a clock divider and
 * timer, and with untimed_fifos also directly from accesses to the data register. Received
 * characters come from the input file or the serial port; sent ones go to the serial port and the
 * output file. Both paths update the flags, the raw interrupts in irq and the RTS state, from
 * which the output lines are driven. init() has to run before reset(), because it creates the
 * FIFOs that a reset clears.
 */
#include "Platform/Generated/Peripherals/XELTO_Uart.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Framework/Base/Files/ListingFile.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Common/ClockTimerThread.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Codes passed to message(); warnings and notices pass 0 instead.
constexpr int UartError = -1;
constexpr int UartFatal = -2;

// Positions in the children table of describe(), by which wire_connectionmap__() finds the child
// ports; both orders must stay the same.
enum UartChild : std::size_t
{
    Busslave,
    ClkDivider,
    Timer
};

enum UartOffset : uint32_t
{
    UARTDR = 0x000,
    UARTRSR = 0x004,
    UARTFR = 0x018,
    UARTIBRD = 0x024,
    UARTFBRD = 0x028,
    UARTLCR_H = 0x02C,
    UARTCR = 0x030,
    UARTIFLS = 0x034,
    UARTIMSC = 0x038,
    UARTRIS = 0x03C,
    UARTMIS = 0x040,
    UARTICR = 0x044,
    UARTPeriphID2 = 0xFE8,
};

// Fields of UARTFR.
constexpr uint16_t FrClearToSend = 1u << 0;
// Two flags copied together from the peer's signal bits 2 and 3, one place lower.
constexpr uint16_t FrModemStatus = 3u << 1;
constexpr uint16_t FrBusy = 1u << 3;
constexpr uint16_t FrRxEmpty = 1u << 4;
constexpr uint16_t FrTxFull = 1u << 5;
constexpr uint16_t FrRxFull = 1u << 6;
constexpr uint16_t FrTxEmpty = 1u << 7;
// Fields of UARTIMSC, UARTRIS, UARTMIS and UARTICR.
constexpr uint32_t IntClearToSend = 1u << 1;
constexpr uint32_t IntReceive = 1u << 4;
constexpr uint32_t IntTransmit = 1u << 5;
constexpr uint32_t IntReceiveTimeout = 1u << 6;
constexpr uint32_t IntOverrun = 1u << 10;
// Fields of UARTCR.
constexpr uint16_t CrEnable = 1u << 0;
constexpr uint16_t CrTxEnable = 1u << 8;
constexpr uint16_t CrRxEnable = 1u << 9;
constexpr uint16_t CrRtsEnable = 1u << 14;
// Serial signal bits.
constexpr uint8_t SignalClearToSend = 1u << 1;
constexpr uint8_t SignalRequestToSend = 1u << 5;
// A received value without a character.
constexpr uint16_t NoCharacter = 0x1000;
// Merged into a stored character above its eight data bits, so a read of UARTDR shows it: 0x41
// stored after a loss reads as 0x841.
constexpr uint16_t OverrunMark = 0x800;

// The identification bytes: the part and its designer, and the revision in PeriphID[2].
constexpr uint8_t PeriphId2Early = 0x18;  // r1p3, r1p4
constexpr uint8_t PeriphId2Late = 0x28;   // r1p5 and later
constexpr uint8_t PeriphId2Sbsa = 0x38;

// Works on a copy and returns it, so that an entry can be marked in the middle of the parameter
// table.
constexpr ParameterRecord runTime(ParameterRecord record)
{
    record.runTime = true;
    return record;
}

// The default of 0, a window of 2^64, is replaced by fixBusslave().
constexpr ParameterRecord BusslaveFilterEntries[] = {
    setByParent(intParameter(0x1000000F, "size", "Addressable range of device (0 means 2^64)", FullRangeMin,
                             FullRangeMax, 0, "0")),
};

fab::ComponentFactory* busSlaveFactory()
{
    return PVBusSlave_GetFactory();
}

// The registers whose reads give 0 and whose writes are ignored in sbsa mode.
bool sbsaGated(uint32_t offset, bool write)
{
    switch (offset) {
    case UARTIBRD:
    case UARTFBRD:
    case UARTLCR_H:
    case UARTCR:
    case UARTIFLS: return true;
    // UARTMIS is a read-only row, so only its read needs the gate. UARTRIS and UARTIMSC stay
    // readable in sbsa mode.
    case UARTMIS: return !write;
    default: return false;
    }
}

}  // namespace

using ParameterFilter_busslave_of_PVBusSlave_to_XELTO_Uart = TableParameterFilter<BusslaveFilterEntries>;

// ---------------------------------------------------------------------------------------
// Tables

Table<RegisterRow> Component__XELTO_Uart::registerTable()
{
    using Self = Component__XELTO_Uart;
    // The rows with live state share one read and one write hook, which switch on the offset. A
    // row added with these hooks also needs a case there; without one, a read keeps the bank's
    // value and a write is dropped.
    constexpr RegisterHook onRead = hook<&Self::readRegister>();
    constexpr RegisterHook onWrite = hook<&Self::writeRegister>();
    constexpr const char* PeriphIdText = "Peripheral Identification Registers";
    constexpr const char* CellIdText = "Tenvik Identification Registers";
    // The identification rows have no hook and answer with the constant given here, except
    // UARTPeriphID[2], whose value init() replaces to suit the revision.
    static const RegisterRow rows[] = {
        readWrite(UARTDR, "UARTDR", 0).readHook(onRead).writeHook(onWrite).describe("Data read or written"),
        readWrite(UARTRSR, "UARTRSR", 0)
            .readHook(onRead)
            .writeHook(onWrite)
            .describe("Receive status(RO)/Error clear(WO)"),
        readOnly(UARTFR, "UARTFR", 0).readHook(onRead).describe("Flag(RO)"),
        readWrite(UARTIBRD, "UARTIBRD", 0).readHook(onRead).writeHook(onWrite).describe("Integer baud rate divisor"),
        readWrite(UARTFBRD, "UARTFBRD", 0)
            .readHook(onRead)
            .writeHook(onWrite)
            .describe("Fractional baud rate divisor"),
        readWrite(UARTLCR_H, "UARTLCR_H", 0).readHook(onRead).writeHook(onWrite).describe("Line control, high byte"),
        readWrite(UARTCR, "UARTCR", 0).readHook(onRead).writeHook(onWrite).describe("Control"),
        readWrite(UARTIFLS, "UARTIFLS", 0)
            .readHook(onRead)
            .writeHook(onWrite)
            .describe("Interrupt FIFO level select"),
        readWrite(UARTIMSC, "UARTIMSC", 0).readHook(onRead).writeHook(onWrite).describe("Interrupt mask set/clear"),
        readOnly(UARTRIS, "UARTRIS", 0).readHook(onRead).describe("Raw interrupt status(RO)"),
        readOnly(UARTMIS, "UARTMIS", 0).readHook(onRead).describe("Masked interrupt status(RO)"),
        writeOnly(UARTICR, "UARTICR").writeHook(onWrite).describe("Interrupt clear(WO)"),
        readOnly(0xFE0, "UARTPeriphID[0]", 0x45).width(8).describe(PeriphIdText),
        readOnly(0xFE4, "UARTPeriphID[1]", 0x17).width(8).describe(PeriphIdText),
        readOnly(UARTPeriphID2, "UARTPeriphID[2]", PeriphId2Early).width(8).describe(PeriphIdText),
        readOnly(0xFEC, "UARTPeriphID[3]", 0x00).width(8).describe(PeriphIdText),
        readOnly(0xFF0, "UARTCellID[0]", 0x58).width(8).describe(CellIdText),
        readOnly(0xFF4, "UARTCellID[1]", 0x45).width(8).describe(CellIdText),
        readOnly(0xFF8, "UARTCellID[2]", 0x4C).width(8).describe(CellIdText),
        readOnly(0xFFC, "UARTCellID[3]", 0x54).width(8).describe(CellIdText),
    };
    static_assert(sizeof rows / sizeof rows[0] == sizeof(Self::debugSlots) / sizeof(uint32_t),
                  "one debug slot per register");
    return rows;
}

template <std::size_t Index>
uint32_t* Component__XELTO_Uart::debugSlot(GeneratedComponentBase& component)
{
    // One instantiation per row gives a plain function pointer that needs no index argument. The
    // downcast holds because this class's own description is what carries these pointers.
    return &static_cast<Component__XELTO_Uart&>(component).debugSlots[Index];
}

template <std::size_t... Index>
std::array<GeneratedRegister, sizeof...(Index)> Component__XELTO_Uart::debugRegisters(std::index_sequence<Index...>)
{
    const Table<RegisterRow> rows = registerTable();
    // Expands to one entry per row in table order, so slot N belongs to row N. Reordering the rows
    // moves the slots with them.
    return {{{rows[Index].name, rows[Index].offset, &debugSlot<Index>, 0, true}...}};
}

const GeneratedDescription& Component__XELTO_Uart::describe()
{
    using Self = Component__XELTO_Uart;
    static const fab::FabrionComponent::property_value_pair_t overrides[] = {
        {"hwversion", "r1p4", 0},
        {"has_vesk", "1", 0},
        {"expose_extern_sub_component_vesk", "1", 0},
        {"has_implicit_clk_in", "1", 0},
        {"default_view", "auto", 0},
        {"modelquality", "rel", 0},
        {nullptr, nullptr, 0},
    };
    static const PropertyTable properties = makePropertyTable(
        {"XELTO_Uart", "SystemIP", "VANTOR Tenvik UART(XELTO)", ReleaseVersionText, "XELTO_Uart.pdf", overrides});
    // runTime() marks three entries: shutdown_tag, halt and enable_dc4. Others, such as revision
    // and baud_rate, feed state that init() or deviceReset() computes, so a later change would not
    // reach that state until the next of these calls.
    static const GeneratedParameter parameters[] = {
        parameter<&Self::clock_rate>(intParameter(0x1000002C, "clock_rate", "Clock rate for XELTO.", FullRangeMin,
                                                  FullRangeMax, 14745600, "14745600")),
        parameter<&Self::baud_rate>(
            intParameter(0x1000002D, "baud_rate", "Baud rate.", FullRangeMin, FullRangeMax, 38400, "38400")),
        parameter<&Self::uart_enable>(boolParameter(0x1000002E, "uart_enable",
                                                    "Enable uart when the system starts up. (clock_rate and "
                                                    "baud_rate are only valid when this option is enabled.)",
                                                    false, "false")),
        parameter<&Self::untimed_fifos>(
            boolParameter(0x1000002F, "untimed_fifos",
                          "Ignore the clock rate and transmit/receive serial data immediately", true, "true")),
        parameter<&Self::out_file>(textParameter(
            0x10000030, "out_file",
            "Output file to hold data written by the UART (use '-' to send all output to stdout)", "")),
        parameter<&Self::in_file>(
            textParameter(0x10000031, "in_file", "Input file for data to be read by the UART", "")),
        parameter<&Self::unbuffered_output>(
            boolParameter(0x10000032, "unbuffered_output", "Unbuffered output", false, "false")),
        parameter<&Self::in_file_escape_sequence>(
            textParameter(0x10000033, "in_file_escape_sequence", "Input file escape sequence", "##")),
        parameter<&Self::shutdown_on_eot>(
            boolParameter(0x10000034, "shutdown_on_eot",
                          "Shutdown simulation when a EOT (ASCII 4) char is transmitted (useful for regression "
                          "tests when semihosting is not available)",
                          false, "false")),
        parameter<&Self::shutdown_tag>(runTime(textParameter(
            0x10000035, "shutdown_tag", "Shutdown simulation when a string is transmitted", ""))),
        parameter<&Self::halt>(runTime(boolParameter(
            0x10000036, "halt", "Halt instead of shutdown for shutdown_on_eot and shutdown_tag", false, "false"))),
        parameter<&Self::enable_dc4>(runTime(boolParameter(
            0x10000037, "enable_dc4",
            "Enable DC4 commands (try echo -e \"help\\024\" in a Linux shell in a serial console)", true,
            "true"))),
        parameter<&Self::revision>(textParameter(0x1000002B, "revision", "Revision to simulate", "r1p4")),
        parameter<&Self::flow_ctrl_mask_en>(
            boolParameter(0x10000038, "flow_ctrl_mask_en",
                          "Enable hardware flow control workaround which forcefully disables CTSen and RTSen bits "
                          "in UARTCR register",
                          false, "false")),
        parameter<&Self::toggle_zivo>(textParameter(
            0x10000039, "toggle_zivo",
            "Start/stop token for any ToggleZIVO source. Argument uses the JSON format:\n"
            "[{ \"start\": \"START-TOKEN\", \"stop\": \"STOP-TOKEN\" }]\n"
            "where 'START-TOKEN/END-TOKEN' are the corresponding start/stop tokens for toggling the trace plugins. "
            "Note that '\\n' will be ignored if at start or end of the token. \n"
            "For additional information, use 'help' as the value of this parameter.",
            "")),
    };
    static const GeneratedChild children[] = {
        {"busslave", busSlaveFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_XELTO_Uart>,
         fixedBy<&Self::fixBusslave>()},
        {"clk_divider", fab::ClockDivider_GetFactory},
        {"timer", ClockTimerThread_GetFactory},
    };
    static const auto registers =
        debugRegisters(std::make_index_sequence<sizeof(Self::debugSlots) / sizeof(uint32_t)>());
    static const GeneratedDescription description{properties.data(), parameters, children, registers};
    return description;
}

void Component__XELTO_Uart::fixBusslave(fab::Params& busslave) const
{
    // 4 KB, enough for the last identification register at 0xFFC.
    fab::Params::ParamRef(busslave, "size") = 0x1000ul;
}

// ---------------------------------------------------------------------------------------
// Construction and lifecycle

Component__XELTO_Uart::Component__XELTO_Uart(const char* name, fab::SimulationContext* context,
                                             const fab::Params& params)
    : GeneratedComponent(name, context, params), bank(registerTable(), this, RegisterBank::widthsUpTo(4))
{
    bank.setWritesWholeAtOffset(true);
    using Self = Component__XELTO_Uart;
    // The device port is bound directly to the bank, which calls readRegister() and
    // writeRegister() through the row hooks.
    device.read.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.write.addBinding(fab::memberBinding(&bank, &RegisterBank::write));
    device.debugRead.addBinding(fab::memberBinding(&bank, &RegisterBank::debugRead));
    device.debugWrite.addBinding(fab::memberBinding(&bank, &RegisterBank::debugWrite));
    timerCallback.signal.addBinding(fab::memberBinding(this, &Self::timerSignal));
}

Component__XELTO_Uart::~Component__XELTO_Uart()
{
    // Covers an object destroyed without terminate(). After terminate(), outFile is already empty
    // and there is nothing left to flush or warn about.
    closeFiles();
}

void Component__XELTO_Uart::add_abstractports__()
{
    publishSlavePort("pvbus", pvbus);
    publishMasterPort("serial_out", serial_out);
    publishSlavePort("clk_in_ref", clk_in_ref);
    publishMasterPort("intr", intr);
}

void Component__XELTO_Uart::wire_connectionmap__()
{
    // The reference clock is divided down to the bit rate, the timer counts those ticks, and its
    // callback runs one byte step. rateControl and timerControl below run the other way, from the
    // UART to these two children.
    clk_in_ref >> childPort(ClkDivider, "clk_in");
    childPort(ClkDivider, "clk_out") >> childPort(Timer, "clk_in");
    childPort(Timer, "timer_callback") >> timerCallback;
    pvbus >> childPort(Busslave, "pvbus_s");
    childPort(Busslave, "device") >> device;
    rateControl >> childPort(ClkDivider, "rate");
    timerControl >> childPort(Timer, "timer_control");
}

void Component__XELTO_Uart::init()
{
    // Files still open from before are closed ahead of claimOutFile(), which gives up the old
    // claim.
    closeFiles();
    dc4OutputMode = 9;
    inFileState = InFileState::AtLineStart;
    sbsa = false;
    const bool known = revision == "r1p3" || revision == "r1p4" || revision == "r1p5" || revision == "sbsa";
    if (!known)
        message(UartFatal, "%s: revision '%s' not supported. Revision must be one of %s\n",
                getInstancePath().c_str(), revision.c_str(), "r1p3, r1p4, r1p5 or sbsa");
    std::string dumpregs;
    dumpregsEnabled = fab::get_env_as_string("KV_UART_DC4_DUMPREGS", dumpregs, true) && string2bool(dumpregs);
    initTraceSources();
    registerCheckpoint();
    claimOutFile();
    // The revision decides the FIFO depth and the identification byte. deviceReset() computes the
    // trigger levels from the depth, so this has to be settled before the first reset.
    if (revision == "r1p3" || revision == "r1p4") {
        fifoDepth = 16;
        periphId2 = PeriphId2Early;
    } else {
        fifoDepth = 32;
        sbsa = revision == "sbsa";
        periphId2 = sbsa ? PeriphId2Sbsa : PeriphId2Late;
    }
    // Set in this instance's bank, because the row table is static and shared by all UARTs,
    // whatever their revision.
    bank.setResetValue(UARTPeriphID2, periphId2);
    // Created at full depth; deviceReset() limits both to one entry, and enableFifo() opens them
    // up again.
    in.reset(new FIFO<unsigned int>(fifoDepth));
    out.reset(new FIFO<unsigned int>(fifoDepth));
    GeneratedComponentBase::init();
}

void Component__XELTO_Uart::reset(int level)
{
    GeneratedComponentBase::reset(level);
    deviceReset();
    // Every reset closes and reopens the files, so input looked ahead before the reset is not
    // delivered after it.
    openFiles();
    configureTraceToggle();
    resetTextState();
}

void Component__XELTO_Uart::disconnect()
{
    // The timer is stopped while its port is still bound; calls through these ports are made only
    // after a test that they are not empty.
    if (!timerControl.cancel.empty())
        timerControl.cancel();
    GeneratedComponentBase::disconnect();
}

void Component__XELTO_Uart::terminate()
{
    // Closed before the claim is released, so that no other output can claim the file while this
    // one still has text to write.
    closeFiles();
    outFileClaim.release();
    releaseCheckpoint();
    GeneratedComponentBase::terminate();
}

// Claimed as the platform is built, so that an output that writes the same file only at
// the end (a dump, a listing) meets the UART's claim, or the UART its. The run is ended
// at the reset, where it ends before it simulates anything.
void Component__XELTO_Uart::claimOutFile()
{
    // Lets init() run again without meeting the claim of its own earlier run.
    outFileClaim.release();
    if (out_file.empty() || out_file == "-")
        return;
    const std::string held = outFileClaim.claim(out_file, getHierarchicalName());
    if (!held.empty())
        refuseOutFile(held);
}

void Component__XELTO_Uart::openFiles()
{
    closeFiles();
    // Waits for the file's reader, and what it did not take, are told as the UART's warnings.
    const fab::ReaderWait readerNotice = [this](const std::string& text) {
        message(0, "%s: %s\n", getName().c_str(), text.c_str());
    };
    // A dash wraps standard output, an empty name or a refused claim opens nothing, and any other
    // name is opened as a file. Only an opened file gets a RunOutput.
    if (out_file == "-") {
        outFile.reset(new fab::CheckedFile(STDOUT_FILENO, out_file));
    } else if (!out_file.empty() && !outFileClaim.refused()) {
        // A file held by another output refuses the claim and so ends the run below. Any other
        // failure is reported, and the UART runs on without an output file.
        const fab::OutputStream opened = fab::openOutputStream(out_file, getHierarchicalName(), readerNotice);
        if (opened.stream) {
            outFile.reset(new fab::CheckedFile(opened.stream, out_file, fab::CheckedFile::Adopted{}));
            // The callback captures nothing; the UART travels as the void pointer and is cast back
            // to the type it was passed as.
            outFileOutput.reset(new fab::RunOutput(
                *outFile, opened.written,
                [](void* uart, fab::CheckedFile&) { return static_cast<Component__XELTO_Uart*>(uart)->flushOutFile(); },
                this));
        } else if (opened.held)
            refuseOutFile(opened.failure);
        else
            message(UartError, "%s: could not open output file <%s> for writing: %s\n", getName().c_str(),
                    out_file.c_str(), opened.failure.c_str());
    }
    // Two outputs on one file would overwrite each other's text: the run does not start.
    if (outFileClaim.refused())
        simShutdown();
    // A FIFO's wait for a writer is the UART's warning; the run goes on meanwhile.
    const fab::WriterWait writerNotice = [this](const std::string& text) {
        message(0, "%s: %s\n", getName().c_str(), text.c_str());
    };
    if (!in_file.empty() && !inFile.open(in_file, writerNotice)) {
        // Copied first, because the calls that build the message could change errno.
        const std::string cause = std::strerror(errno);
        message(UartError, "%s: could not open input file <%s> for reading: %s\n", getName().c_str(),
                in_file.c_str(), cause.c_str());
    }
}

// Reached from init() through claimOutFile() and from openFiles(). It only reports and marks the
// claim; openFiles() then sees the mark and shuts the simulation down.
void Component__XELTO_Uart::refuseOutFile(const std::string& failure)
{
    message(UartError, "%s: could not open output file <%s> for writing: %s\n", getName().c_str(), out_file.c_str(),
            failure.c_str());
    outFileClaim.refuse(failure);
}

void Component__XELTO_Uart::closeFiles()
{
    // The RunOutput refers to the file object, so it has to go before outFile does.
    outFileOutput.reset();
    // A file that failed earlier has been reported already. For the others, close() is the last
    // point at which text that could not be written is noticed.
    if (outFile && !outFile->failed() && !outFile->close())
        warnOutFileFailed();
    outFile.reset();
    inFile.close();
    inFileLookahead.clear();
    lookaheadPosition = 0;
}

void Component__XELTO_Uart::writeOutFile(const char* bytes, size_t size, bool flush)
{
    // Once the file has failed, later output is dropped here, so the warning is not repeated for
    // each character.
    if (!outFile || outFile->failed())
        return;
    if (!outFile->write(bytes, size) || (flush && !outFile->flush()))
        warnOutFileFailed();
}

int Component__XELTO_Uart::flushOutFile()
{
    // No bytes, only the flush. As the callback of the RunOutput this relies on outFile being set,
    // which the order in closeFiles() ensures.
    writeOutFile(nullptr, 0, true);
    return outFile->error();
}

void Component__XELTO_Uart::warnOutFileFailed()
{
    message(0, "%s: cannot write output file <%s>: %s; nothing more is written to it\n", getName().c_str(),
            out_file.c_str(), outFile->cause().c_str());
}

void Component__XELTO_Uart::configureTraceToggle()
{
    // Stays false on the paths for help, an empty parameter and errors; only a text without errors
    // that leaves the toggle enabled turns it on.
    traceToggleActive = false;
    const std::string name = getHierarchicalName();
    if (toggle_zivo == "help") {
        // Asked for, like --help: a listing, printed whatever quiet hides, and the run's
        // failure where standard output does not take it all.
        const std::string help = name + "\n" + traceToggle.help() + "\n\n" + "Shutting simulation down as parameter " +
                                 name + ".toggle_zivo == help\n\n";
        fab::endListingWhenItsReaderGoes();
        const std::string failure = fab::writeListingToStandardOutput(help);
        if (!failure.empty())
            message(UartError, "%s: toggle_zivo: cannot write the help to standard output: %s\n", getName().c_str(),
                    failure.c_str());
        simShutdown();
        return;
    }
    if (toggle_zivo.empty())
        return;
    // Stays null without a simulation context or a global interface, and is handed on as null.
    fab::ComponentRegistry* registry = nullptr;
    if (vadedi::CAInterface* global = simulationContext ? simulationContext->getGlobalInterface() : nullptr)
        registry = static_cast<fab::ComponentRegistry*>(
            global->ObtainInterface(fab::ComponentRegistry::IFNAME(), fab::ComponentRegistry::IFREVISION(), nullptr));
    // The first text holds notices and the second holds errors. Notices alone leave the toggle
    // usable, while an error makes the parameter ignored.
    const std::pair<std::string, std::string> problems = traceToggle.initGuessFormat(toggle_zivo, registry);
    if (!problems.first.empty())
        message(name + ".toggle_zivo:\n" + problems.first, 0);
    if (!problems.second.empty())
        message(name + ".toggle_zivo:\n" + problems.second + "\n\n" + "While errors exist the parameter " + name +
                    ".toggle_zivo will be ignored.",
                UartError);
    traceToggleActive = problems.second.empty() && traceToggle.isEnabled();
}

// ---------------------------------------------------------------------------------------
// Registers

void Component__XELTO_Uart::readRegister(RegisterAccess& access)
{
    // In this mode deviceReset() fixes the divisor, line and control settings, and software
    // neither sees nor changes them.
    if (sbsa && sbsaGated(access.offset, false)) {
        access.value = 0;
        return;
    }
    switch (access.offset) {
    case UARTDR: access.value = getUARTDR(); break;
    case UARTRSR: access.value = getUARTRSR(); break;
    case UARTFR: access.value = getUARTFR(); break;
    case UARTIBRD: access.value = getUARTIBRD(); break;
    case UARTFBRD: access.value = getUARTFBRD(); break;
    case UARTLCR_H: access.value = getUARTLCR_H(); break;
    case UARTCR: access.value = getUARTCR(); break;
    case UARTIFLS: access.value = getUARTIFLS(); break;
    case UARTIMSC: access.value = getUARTIMSC(); break;
    case UARTRIS: access.value = getUARTRIS(); break;
    case UARTMIS: access.value = getUARTMIS(); break;
    default: break;
    }
}

void Component__XELTO_Uart::writeRegister(RegisterAccess& access)
{
    // The state lives in the device's members; the bank only dispatches.
    access.store = false;
    if (sbsa && sbsaGated(access.offset, true))
        return;
    const uint32_t value = uint32_t(access.written);
    switch (access.offset) {
    case UARTDR: putUARTDR(value); break;
    // One offset serves two purposes: a read gives the receive status, a write clears the errors.
    case UARTRSR: putUARTECR(value); break;
    case UARTIBRD: putUARTIBRD(value); break;
    case UARTFBRD: putUARTFBRD(value); break;
    case UARTLCR_H: putUARTLCR_H(value); break;
    case UARTCR: putUARTCR(value); break;
    case UARTIFLS: putUARTIFLS(value); break;
    case UARTIMSC: putUARTIMSC(value); break;
    case UARTICR: putUARTICR(value); break;
    default: break;
    }
}

uint32_t Component__XELTO_Uart::registerRead(uint32_t offset)
{
    return uint32_t(bank.readRegister(offset, 0, RegisterOrigin::Debugger));
}

void Component__XELTO_Uart::registerWrite(uint32_t offset, uint32_t value)
{
    bank.writeRegister(offset, value, 0, RegisterOrigin::Debugger);
}

uint32_t Component__XELTO_Uart::debugRead(uint32_t offset)
{
    // Peeks at the head of the FIFO. getUARTDR() would pop the character, change flags and
    // interrupts and, in untimed mode, run a byte step.
    if (offset == UARTDR)
        return in->empty() ? 0 : in->head() & 0xFFFF;
    return registerRead(offset);
}

uint32_t Component__XELTO_Uart::getUARTDR()
{
    uint32_t value = 0;
    // An empty FIFO reads as 0 and leaves rsr with the status of the last character that was
    // popped.
    if (!in->empty()) {
        value = in->pop();
        rsr = uint16_t(value);
        fr &= ~FrRxFull;
        if (in->empty()) {
            fr |= FrRxEmpty;
            irq &= ~IntReceiveTimeout;
            update_interrupts();
        }
        // With a level of 8, the receive interrupt is raised when the eighth character arrives and
        // dropped when a read leaves seven. Under RTS flow control the same point lets the peer
        // send again.
        if (!fifo_enabled || in->entries() < rx_intlevel) {
            irq &= ~IntReceive;
            update_interrupts();
            if (cr & CrRtsEnable)
                set_rts(true);
        }
    }
    last_dr = value;
    // Fetches the next character now that the read has made room, instead of waiting for the
    // timer. A read of an empty FIFO takes this step too, so polling UARTDR keeps input moving.
    if (untimed_fifos && enabled)
        byteClockStep();
    return value & 0xFFFF;
}

void Component__XELTO_Uart::putUARTDR(uint32_t value)
{
    last_dr = value;
    // A character written to a full FIFO is lost; the trace event, with true as its last argument,
    // reports it.
    if (out->full()) {
        character_out_event(uint8_t(value), true);
    } else {
        out->push(value);
        fr = uint16_t((fr & ~FrTxEmpty) | FrBusy);
        // The order counts in untimed mode: the request is dropped here, and byteClockStep() below
        // raises it again once a character has left. The other way round, the new request would be
        // lost.
        if (!fifo_enabled || out->entries() > tx_intlevel) {
            irq &= ~IntTransmit;
            update_interrupts();
        }
        if (out->full())
            fr |= FrTxFull;
        character_out_event(uint8_t(value), false);
    }
    if (untimed_fifos && enabled)
        byteClockStep();
}

void Component__XELTO_Uart::putUARTECR(uint32_t)
{
    rsr = 0;
    // Lets the next lost character raise IntOverrun again. fifo_overrun is kept, so the next
    // character stored still carries its mark.
    overrun = 0;
}

void Component__XELTO_Uart::putUARTIBRD(uint32_t value)
{
    ibrd = uint16_t(value);
    update_clock();
}

void Component__XELTO_Uart::putUARTFBRD(uint32_t value)
{
    // Eight bits are kept, of which driveBaudRate() uses the low six.
    fbrd = uint8_t(value);
    update_clock();
}

void Component__XELTO_Uart::putUARTLCR_H(uint32_t value)
{
    lcr_h = uint8_t(value);
    // 0x70 decodes as 8-bit words (3 in bits 6:5), one stop bit (bit 3 clear) and FIFOs on (bit
    // 4).
    word_len = uint8_t(5 + ((value >> 5) & 3));
    stop_bits = uint8_t(1 + ((value >> 3) & 1));
    update_clock();
    enableFifo((value & 0x10) != 0);
}

void Component__XELTO_Uart::enableFifo(bool enable)
{
    // Writing the same setting again keeps the queued characters. On a change both FIFOs are
    // emptied before the limit moves, so a limit of 1 never meets a longer queue.
    if (enable != fifo_enabled) {
        flush();
        in->setLimit(enable ? fifoDepth : 1);
        out->setLimit(enable ? fifoDepth : 1);
    }
    fifo_enabled = enable;
}

void Component__XELTO_Uart::putUARTCR(uint32_t value)
{
    // The mask takes off bits 14 and 15: 0xC301 becomes 0x0301, so CrRtsEnable can't get into cr
    // by this route.
    cr = uint16_t(flow_ctrl_mask_en ? value & 0x3FFF : value & 0xFFFF);
    tx_enable = (cr & CrTxEnable) != 0;
    rx_enable = (cr & CrRxEnable) != 0;
    const bool enable = (cr & CrEnable) != 0;
    // Only a change of the enable bit touches the timer; a rewrite with the bit still set leaves
    // the current byte time running. The comparison needs the old enabled, which is assigned
    // afterwards.
    if (!enabled && enable && !timerControl.set.empty())
        timerControl.set(byte_ticks());
    else if (enabled && !enable && !timerControl.cancel.empty())
        timerControl.cancel();
    enabled = enable;
    set_rts((cr & CrRtsEnable) == 0);
}

void Component__XELTO_Uart::putUARTIFLS(uint32_t value)
{
    ifls = uint16_t(value);
    // Bits 5:3 select the receive level and bits 2:0 the transmit level. 0x12 gives index 2 for
    // both, half the FIFO, or 8 of 16. Interrupts already raised are not reconsidered; the new
    // levels count from the next character on.
    rx_intlevel = triggerLevels[(value >> 3) & 7];
    tx_intlevel = triggerLevels[value & 7];
}

void Component__XELTO_Uart::putUARTIMSC(uint32_t value)
{
    // The mask does not affect irq, so an event recorded while masked drives the line as soon as
    // its bit is enabled here.
    irq_mask = value;
    update_interrupts();
}

void Component__XELTO_Uart::putUARTICR(uint32_t value)
{
    // Each 1 bit clears its raw interrupt. The FIFO levels are not examined again, so a cleared
    // bit comes back only when a later step raises it.
    irq &= ~value;
    update_interrupts();
}

void Component__XELTO_Uart::flush()
{
    in->clear();
    out->clear();
    fr = uint16_t((fr & ~(FrBusy | FrTxFull | FrRxFull)) | FrRxEmpty | FrTxEmpty);
    set_rts(true);
    // The receive requests go together with the characters that caused them; transmit,
    // clear-to-send and overrun requests stay.
    irq &= ~(IntReceive | IntReceiveTimeout);
    update_interrupts();
}

// ---------------------------------------------------------------------------------------
// Clock, interrupt and flow control

void Component__XELTO_Uart::update_clock()
{
    // A zero divisor gives no baud rate: the byte timer stops, and the divider keeps its last
    // setting.
    if (ibrd == 0) {
        if (!timerControl.cancel.empty())
            timerControl.cancel();
        return;
    }
    driveBaudRate();
    // Starts a whole new byte time, so changing the divisor or the line control restarts a byte
    // that is under way.
    if (enabled && !timerControl.set.empty())
        timerControl.set(byte_ticks());
}

void Component__XELTO_Uart::driveBaudRate()
{
    // The divisor is put together in 64ths and multiplied by the 16 clocks per bit. With IBRD 24
    // and FBRD 0 the ratio is 64 to 24576, or 1 to 384, which turns 14745600 Hz into 38400 ticks a
    // second, one per bit.
    if (!rateControl.set.empty())
        rateControl.set(64, (uint32_t(ibrd) * 64 + (fbrd & 0x3Fu)) * 16);
}

void Component__XELTO_Uart::update_interrupts()
{
    // Drives the port only when the level changes, so it can follow every edit of irq or irq_mask
    // without repeating a value.
    if (((irq & irq_mask) != 0) != interruptLevel)
        driveInterrupt();
}

// Drives the line whether or not the level changed, which driveRestoredOutputs() needs: after a
// restore, interruptLevel may already match while the line has not been driven.
void Component__XELTO_Uart::driveInterrupt()
{
    interruptLevel = (irq & irq_mask) != 0;
    if (!intr.setValue.empty())
        intr.setValue(interruptLevel ? fab::Signal::Set : fab::Signal::Clear);
}

void Component__XELTO_Uart::driveRestoredOutputs()
{
    // The divider as the restored IBRD and FBRD set it; the byte timer keeps the ticks it
    // had left, so it is not set again. A divisor of 0 left the divider as it was.
    if (ibrd != 0)
        driveBaudRate();
    driveInterrupt();
    set_rts(rts);
}

uint8_t Component__XELTO_Uart::peerSignals()
{
    // A UART left unconnected sees clear to send, so its output drains and is dropped.
    return serial_out.signalsGet.empty() ? SignalClearToSend : serial_out.signalsGet();
}

void Component__XELTO_Uart::set_rts(bool flag)
{
    // Read first, so that the other signal bits go back unchanged and only bit 5 moves. The rts
    // member also decides whether byteClockStep() receives at all.
    const uint8_t signals = peerSignals();
    rts = flag;
    if (!serial_out.signalsSet.empty())
        serial_out.signalsSet(uint8_t(flag ? signals | SignalRequestToSend : signals & ~SignalRequestToSend));
}

// ---------------------------------------------------------------------------------------
// Byte clock

unsigned Component__XELTO_Uart::timerSignal()
{
    // Counts timer callbacks only. The extra steps of untimed mode do not advance it, so several
    // characterIn events can carry the same tick.
    ++ticks;
    return handleByteClockSignal();
}

uint32_t Component__XELTO_Uart::handleByteClockSignal()
{
    // A disabled UART returns 0 instead of a new interval; otherwise the result is the number of
    // ticks to the next byte step.
    if (!enabled)
        return 0;
    byteClockStep();
    return byte_ticks();
}

void Component__XELTO_Uart::byteClockStep()
{
    const uint8_t signals = peerSignals();
    // Signal bits 2 and 3 land in flag bits 1 and 2: 0x0C becomes 0x06. The clear-to-send flag is
    // left out, because transmitStep() compares its old value to detect a change.
    fr = uint16_t((fr & ~FrModemStatus) | ((signals >> 1) & FrModemStatus));
    // With RTS low nothing is taken from the file or the port, so the characters wait at their
    // source.
    if (rx_enable && rts)
        receiveStep(signals);
    if (tx_enable && !out->empty())
        transmitStep(signals);
}

void Component__XELTO_Uart::receiveStep(uint8_t)
{
    uint16_t value = NoCharacter;
    // The input file goes first, but only with the FIFOs on and room left, so its text is never
    // lost to an overrun. In all other cases the serial port is asked.
    if (fifo_enabled && !in->full() && inFileHasData())
        value = computeInFile();
    else if (!serial_out.dataReceive.empty())
        value = serial_out.dataReceive();
    // No character came while others wait unread: the timeout interrupt tells software about a
    // remainder too short to reach the trigger level.
    if (value & NoCharacter) {
        if (!in->empty()) {
            irq |= IntReceiveTimeout;
            update_interrupts();
        }
        return;
    }
    const uint8_t character = uint8_t(value);
    // The new character is lost and the queued ones stay. The mark waits in fifo_overrun for the
    // next character stored, while IntOverrun is raised once and not again until a write to
    // UARTRSR or a reset clears overrun.
    if (in->full()) {
        characterIn.fireEvent(ticks, character, true);
        fifo_overrun = OverrunMark;
        if (overrun == 0) {
            overrun = OverrunMark;
            irq |= IntOverrun;
            update_interrupts();
        }
    } else {
        characterIn.fireEvent(ticks, character, false);
        in->push(value | fifo_overrun);
        fr &= ~FrRxEmpty;
        fifo_overrun = 0;
        // Equality makes this a crossing: after software clears the interrupt, characters beyond
        // the level do not raise it again until the FIFO has dropped below the level and filled up
        // once more.
        if (!fifo_enabled || in->entries() == rx_intlevel) {
            irq |= IntReceive;
            update_interrupts();
            if (cr & CrRtsEnable)
                set_rts(false);
        }
        if (in->full())
            fr |= FrRxFull;
    }
    // Reports every character at once, so that a single one below the trigger level does not have
    // to wait for an idle step.
    if (untimed_fifos) {
        irq |= IntReceiveTimeout;
        update_interrupts();
    }
}

void Component__XELTO_Uart::transmitStep(uint8_t signals)
{
    // Without clear to send the character stays in the FIFO. The interrupt marks the change, so
    // the first blocked step raises it and the following ones do not.
    if (!(signals & SignalClearToSend)) {
        if (fr & FrClearToSend) {
            fr &= ~FrClearToSend;
            irq |= IntClearToSend;
            update_interrupts();
        }
        return;
    }
    const uint8_t character = uint8_t(out->head());
    if (!serial_out.dataTransmit.empty())
        serial_out.dataTransmit(character);
    // A zero byte appears in the file as five visible characters; the serial port has received the
    // byte itself.
    if (character == 0)
        writeOutFile("<NUL>", 5, unbuffered_output);
    else
        writeOutFile(reinterpret_cast<const char*>(&character), 1, unbuffered_output);
    shutdownTest(character);
    checkPrompt(character);
    out->pop();
    fr &= ~FrTxFull;
    if (!(fr & FrClearToSend)) {
        fr |= FrClearToSend;
        irq |= IntClearToSend;
        update_interrupts();
    }
    if (out->empty())
        fr = uint16_t((fr & ~FrBusy) | FrTxEmpty);
    // With a level of 8, draining from 9 to 8 raises the request, the counterpart of putUARTDR(),
    // which drops it above 8. Untimed mode raises it after every character sent.
    if (!fifo_enabled || out->entries() == tx_intlevel || untimed_fifos) {
        irq |= IntTransmit;
        update_interrupts();
    }
}

// ---------------------------------------------------------------------------------------
// Reset

void Component__XELTO_Uart::deviceReset()
{
    const uint32_t d = fifoDepth;
    // A depth of 16 gives 2, 4, 8, 12 and 14, a depth of 32 twice as much. The last value is
    // repeated so that every 3-bit index in UARTIFLS finds an entry.
    const uint32_t levels[8] = {d / 8, d / 4, d / 2, 3 * d / 4, 7 * d / 8, 7 * d / 8, 7 * d / 8, 7 * d / 8};
    std::copy(levels, levels + 8, triggerLevels);
    bank.reset();
    lcr_h = 0;
    irq = 0;
    irq_mask = 0;
    // 0x80, 0x10 and 0x01: both FIFOs empty and clear to send.
    fr = 0x91;
    in->clear();
    out->clear();
    // In sbsa mode writes to UARTCR and the divisor registers are ignored, so the UART has to come
    // out of reset already running.
    const bool preEnabled = uart_enable || sbsa;
    ifls = 0x12;
    rsr = 0;
    word_len = 8;
    stop_bits = 1;
    rx_intlevel = tx_intlevel = d / 2;
    in->setLimit(1);
    out->setLimit(1);
    fifo_enabled = false;
    tx_enable = rx_enable = true;
    if (preEnabled) {
        ibrd = fbrd = 0;
        // A baud rate of 0 skips the division and leaves the divisor at 0, with which
        // update_clock() stops the byte timer.
        if (baud_rate != 0) {
            const uint32_t q = clock_rate / (16 * baud_rate);
            const uint32_t rem = clock_rate - q * 16 * baud_rate;
            // Twice the fraction in 64ths, so that its lowest bit can round the half up. For
            // 24000000 Hz and 57600 baud, q is 26, rem 38400 and x 5, which gives FBRD 2 + 1 = 3.
            const uint32_t x = (8 * rem) / baud_rate;
            ibrd = uint16_t(q);
            fbrd = uint8_t((x / 2) + (x & 1));
        }
        // The enable bits of the UART, the transmitter and the receiver; the other branch leaves
        // the UART bit clear.
        cr = 0x301;
        enabled = true;
        if (sbsa) {
            flush();
            enableFifo(true);
            // Agrees with the state set above: 8-bit words, one stop bit and FIFOs on. It is
            // assigned directly, as a register write would be ignored in this mode.
            lcr_h = 0x70;
        }
    } else {
        ibrd = fbrd = 0;
        cr = 0x300;
        enabled = false;
    }
    overrun = fifo_overrun = 0;
    interruptLevel = false;
    rts = true;
    update_interrupts();
    // Comes last because it uses the divisor and the enable chosen above. With a divisor it sets
    // the divider and, if enabled, starts the byte timer; with 0 it cancels a timer left running
    // from before the reset.
    update_clock();
}

}  // namespace IoT_Halvane_2400_NMS
