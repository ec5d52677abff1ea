/*
 * Bus reads go straight to the register bank, while bus writes pass a width check here first; the
 * rows of registerRows() then decide what is stored and which hook runs. Both reset inputs end in
 * handle_reset_signal(), each with its own cause bit. It resets part of the block, adds the cause
 * to SE_RST_SYN and raises the output, in that order. Causes therefore add up over such resets
 * until reset(), the wider one, returns the whole bank to its reset values.
 */
#include "Platform/Generated/SecureEnclave/OrvexSESystemCtrlRegs.h"

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/DriveWhenConnected.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum SystemCtrlOffset : uint32_t
{
    SE_RST_SYN = 0x000,
    SE_RST_MSK = 0x004,
    SE_PWR_CTRL = 0x008,
    SE_GP0 = 0x014,
    SE_GP1 = 0x018,
    SE_GP2 = 0x01C,
    SE_GP3 = 0x020,
    SE_CLK_DIV = 0x030,
    SE_BLD_CFG = 0x0F8,
};

constexpr PeripheralIdentity SystemCtrlBlock = platformBlock(0x8C1);
// Cause bits are ORed into SE_RST_SYN, so each needs a bit of its own.
constexpr uint32_t ProcessorResetCause = 0x1;
constexpr uint32_t WatchdogResetCause = 0x2;

}  // namespace

Component__Orvex_SE_System_CtrlRegs::Component__Orvex_SE_System_CtrlRegs(const char* name,
                                                                         fab::SimulationContext* context,
                                                                         const fab::Params& params)
    : RegisterWindowComponent(name, context, params, this, RegisterBank::widthsUpTo(4))
{
    using Self = Component__Orvex_SE_System_CtrlRegs;
    bank.setUnmappedHook(hook<&Self::onInvalid>());
    // A debug bus access is a bus access.
    device.read.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.debugRead.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    // Writes go through this class and not directly to the bank, because the bank is set up for
    // widths up to 4 while a write must be exactly 4 bytes wide.
    device.write.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    device.debugWrite.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    secenc_reset.setValue.addBinding(fab::memberBinding(this, &Self::abstract_port__secenc_reset__setValue));
    secenc_watchdog_reset.setValue.addBinding(
        fab::memberBinding(this, &Self::abstract_port__secenc_watchdog_reset__setValue));
}

Table<RegisterRow> Component__Orvex_SE_System_CtrlRegs::registerRows()
{
    using Self = Component__Orvex_SE_System_CtrlRegs;
    constexpr RegisterHook invalid = hook<&Self::onInvalid>();
    // A write to an identification word ends in onInvalid(), just as an unmapped address does: it
    // warns and stores nothing.
    auto identification = [](IdentificationOffset offset, const char* name) {
        return identificationRow(SystemCtrlBlock, offset, name).writeHook(invalid);
    };
    // offset, name, read, bus write (debug write as bus unless refused), reset; in the
    // debugger's order.
    static const RegisterRow rows[] = {
        readOnly(SE_RST_SYN, "SE_RST_SYN", 0),
        readWrite(SE_RST_MSK, "SE_RST_MSK", 0, 0x4),
        readWrite(SE_PWR_CTRL, "SE_PWR_CTRL", 0, 0x1),
        readWrite(SE_GP0, "SE_GP0", 0),
        readWrite(SE_GP1, "SE_GP1", 0),
        readWrite(SE_GP2, "SE_GP2", 0),
        readWrite(SE_GP3, "SE_GP3", 0),
        readWrite(SE_CLK_DIV, "SE_CLK_DIV", 1).writeHook(hook<&Self::onClockDivider>()),
        readOnly(SE_BLD_CFG, "SE_BLD_CFG", 0).readHook(hook<&Self::onBuildConfigRead>()).refusedToDebugger(),
        identification(PID4, "PID4"),
        identification(PID0, "PID0"),
        identification(PID1, "PID1"),
        identification(PID2, "PID2"),
        identification(PID3, "PID3"),
        identification(CID0, "CID0"),
        identification(CID1, "CID1"),
        identification(CID2, "CID2"),
        identification(CID3, "CID3"),
    };
    return rows;
}

const GeneratedDescription& Component__Orvex_SE_System_CtrlRegs::describe()
{
    using Self = Component__Orvex_SE_System_CtrlRegs;
    static const PropertyTable properties = makePropertyTable(
        {"Orvex_SE_System_CtrlRegs", "Peripheral", "Orvex Secure Enclave System Control Registers", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::bootRomConfig>(intParameter(
            0x100000AD, "BootROM_config", "Trusted Boot ROM size (0=16KB, 1=32KB, 2=64KB,  3=128KB, 4=256KB)", 0, 4,
            1, "1")),
        parameter<&Self::trustedSramConfig>(intParameter(
            0x1000003E, "trustedSRAM_config",
            "Trusted SRAM size (0=8KB 1=16KB, 2=32KB, 3=64KB, 4=128KB, 5=256KB, 6=512KB, 7=1024KB )", 0, 7, 4, "4")),
    };
    // The count matches the 18 rows of registerRows(); a row added for the debugger needs it
    // raised.
    static const auto registers = debugRegistersOf<18>(registerRows(), DebugWriteRefusal::ThroughDebugWrite);
    static const GeneratedDescription description{properties.data(), parameters, RegisterWindowChildren, registers};
    return description;
}

void Component__Orvex_SE_System_CtrlRegs::add_abstractports__()
{
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("secenc_reset", secenc_reset);
    publishSlavePort("secenc_watchdog_reset", secenc_watchdog_reset);
    publishMasterPort("secenc_reset_out", secenc_reset_out);
}

// ---------------------------------------------------------------------------------------
// Register access

pv::Tx_Result Component__Orvex_SE_System_CtrlRegs::abstract_port__device__write(pv::WriteTransaction tx)
{
    // A 2-byte write to 0x004 aborts and changes nothing; an aligned 4-byte write there goes on to
    // the bank.
    if (tx.getAccessByteWidth() != 4 || !tx.isAligned())
        return pv::Tx_Result::ABORT;
    bank.writeRegister(uint32_t(tx.address), tx.getData<uint32_t>(), 0, RegisterOrigin::Bus);
    // The bus sees OK even when the offset is unmapped or read-only; the warning from onInvalid()
    // is then the sole sign.
    return pv::Tx_Result::OK;
}

// The id is used as the register's offset, and only the low 32 bits of the value are written. A
// refused register, such as SE_BLD_CFG, gives a warning but still returns OK; a null value is the
// one case reported as an error.
int Component__Orvex_SE_System_CtrlRegs::debug_write(unsigned id, const uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    const RegisterRow* row = bank.rowAt(id);
    if (row && row->debugWrite == RegisterDebugWrite::Refused)
        warnAt("Write access error: Read only register - 0x", id);
    else
        bank.writeRegister(id, uint32_t(*value), 0, RegisterOrigin::Debugger);
    return vadedi::VESK_STATUS_OK;
}

void Component__Orvex_SE_System_CtrlRegs::onInvalid(RegisterAccess& access)
{
    // Zero is what a read of an unmapped offset returns. Clearing the store flag matters for
    // writes to the identification words, which would otherwise be open to change.
    access.value = 0;
    access.store = false;
    warnAt(access.write ? ": Write access error: Invalid address 0x" : ": Read access error: Invalid address 0x",
           access.offset);
}

void Component__Orvex_SE_System_CtrlRegs::onBuildConfigRead(RegisterAccess& access)
{
    // Boot ROM size in KiB in bits 15:0, SRAM size in KiB in bits 31:16.
    access.value = (0x10u << bootRomConfig) | (0x80000u << trustedSramConfig);
}

// The low five bits are kept and repeated in bits 20:16, so writing 0x25 gives 5 in both places,
// 0x00050005.
void Component__Orvex_SE_System_CtrlRegs::onClockDivider(RegisterAccess& access)
{
    const uint64_t divider = access.written & 0x1F;
    access.value = divider | (divider << 16);
}

// ---------------------------------------------------------------------------------------
// Resets

void Component__Orvex_SE_System_CtrlRegs::init()
{
    // Starting from Clear makes the first Set after init count as a change, whichever input it
    // comes from.
    resetLevel = fab::Signal::Clear;
    driveWhenConnected(secenc_reset_out, fab::Signal::Clear);
    GeneratedComponentBase::init();
}

void Component__Orvex_SE_System_CtrlRegs::reset(int level)
{
    bank.reset();
    // Neither reset touches resetLevel, so an input held Set across this call must go Clear before
    // a Set counts again.
    blockReset(level);
}

// Keeps the syndrome, the mask and the general-purpose words.
void Component__Orvex_SE_System_CtrlRegs::blockReset(int level)
{
    // The parameter's range is 0 to 4, so only the highest setting traces.
    const bool tracing = diagnostics > 3;
    if (tracing) {
        trace("::reset() enter");
        trace("::reset() about to trigger composition.reset()");
    }
    GeneratedComponentBase::reset(level);
    bank.resetRegister(SE_PWR_CTRL);
    bank.resetRegister(SE_CLK_DIV);
    // In handle_reset_signal() this comes just before the Set, so every new request shows the
    // receiver a Clear and then a Set, even if the output was still Set from the last one.
    driveWhenConnected(secenc_reset_out, fab::Signal::Clear);
    if (tracing)
        trace("::reset() leave");
}

void Component__Orvex_SE_System_CtrlRegs::abstract_port__secenc_reset__setValue(fab::Signal::State state)
{
    handle_reset_signal(state, ProcessorResetCause);
}

void Component__Orvex_SE_System_CtrlRegs::abstract_port__secenc_watchdog_reset__setValue(fab::Signal::State state)
{
    handle_reset_signal(state, WatchdogResetCause);
}

// One level for both inputs: a Set on one while the other is Set is no new request.
void Component__Orvex_SE_System_CtrlRegs::handle_reset_signal(fab::Signal::State state, uint32_t cause)
{
    // If the processor input goes Set and the watchdog input follows while the level is still Set,
    // the second returns here and its cause is not recorded. A Clear from either input re-arms
    // both.
    if (state == resetLevel)
        return;
    // Stored before the reset runs, so a Set that comes back in from within the calls below is
    // seen as no change and cannot start a second reset.
    resetLevel = state;
    if (state != fab::Signal::Set)
        return;
    // Must run before the output is raised, since blockReset() drives it Clear.
    blockReset(0);
    // With 0x1 already recorded, a watchdog reset leaves 0x3.
    bank.setValue(SE_RST_SYN, bank.value(SE_RST_SYN) | cause);
    driveWhenConnected(secenc_reset_out, fab::Signal::Set);
}

}  // namespace IoT_Halvane_2400_NMS
