/*
 * One table of six registers defines the block: registerRows() gives each its offset, reset value
 * and write rules, and describe() hands the same rows to the debugger. Both init() and
 * blockReset() load the bank with the reset values after the framework's own step, so the test
 * patterns can be read without a reset having happened first.
 */
#include "Platform/Generated/SoC/OrvexIORegs.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum IORegsOffset : uint32_t
{
    FPGAIO_BUTTON = 0x08,
    FPGAIO_SWITCH = 0x28,
    FPGAIO_GP_REG1 = 0x50,
    FPGAIO_GP_REG2 = 0x54,
    FPGAIO_GP_REG3 = 0x58,
    FPGAIO_GP_REG4 = 0x5C,
};

// Equals the number of rows in registerRows(), all of which the debugger sees; change both
// together.
constexpr uint32_t IORegsDebugRegisters = 6;

}  // namespace

Component__Orvex_IORegs::Component__Orvex_IORegs(const char* name, fab::SimulationContext* context,
                                                 const fab::Params& params)
    : OrvexSocRegisterBlock(name, context, params, this)
{
}

Table<RegisterRow> Component__Orvex_IORegs::registerRows()
{
    // Attached to the two pattern words, so that a bus write to them is handled as an invalid one.
    constexpr RegisterHook invalid = &invalidWrite;
    // In the debugger's order. The switches are writable from the bus only; the patterns
    // from neither.
    static const RegisterRow rows[] = {
        readWrite(FPGAIO_BUTTON, "FPGAIO_BUTTON", 0, 0x3),
        readWrite(FPGAIO_SWITCH, "FPGAIO_SWITCH", 0, 0xFF).refusedToDebugger(),
        readWrite(FPGAIO_GP_REG1, "FPGAIO_GP_REG1", 0xFFFFFFFF),
        readWrite(FPGAIO_GP_REG2, "FPGAIO_GP_REG2", 0xFFFFFFFF),
        readOnly(FPGAIO_GP_REG3, "FPGAIO_GP_REG3", 0xF00FF00F).writeHook(invalid).refusedToDebugger(),
        readOnly(FPGAIO_GP_REG4, "FPGAIO_GP_REG4", 0xABBA1234).writeHook(invalid).refusedToDebugger(),
    };
    return rows;
}

const GeneratedDescription& Component__Orvex_IORegs::describe()
{
    using Self = Component__Orvex_IORegs;
    static const PropertyTable properties = makePropertyTable(
        {"Orvex_IORegs", "Peripheral", "Orvex SMM System Control and I/O Registers", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    static const auto registers =
        debugRegistersOf<IORegsDebugRegisters>(registerRows(), DebugWriteRefusal::ThroughDebugWrite);
    static const GeneratedDescription description{properties.data(), parameters, RegisterWindowChildren, registers,
                                                  TraceReset};
    return description;
}

void Component__Orvex_IORegs::add_abstractports__()
{
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("io_reset_in", resetInput);
}

void Component__Orvex_IORegs::init()
{
    GeneratedComponentBase::init();
    bank.reset();
}

void Component__Orvex_IORegs::reset(int level)
{
    // Nothing has to be cleared beforehand, because blockReset() already returns the whole bank to
    // its reset values.
    blockReset(level);
}

void Component__Orvex_IORegs::blockReset(int level)
{
    GeneratedComponentBase::reset(level);
    // Whatever software wrote is lost here: buttons and switches go back to 0 and the first two
    // general-purpose words to 0xFFFFFFFF.
    bank.reset();
}

}  // namespace IoT_Halvane_2400_NMS
