/*
 * Most registers here are plain storage in the bank, but CFG_REG6 also drives "cpuwait_out". Bus
 * writes to it and resets both go through updateCpuWait(), which compares the new bit with the
 * stored one to decide whether to drive the output. The two identification words are built from
 * parameters in resetRegisters(), so they hold their values only once init() or a reset has run.
 */
#include "Platform/Generated/SoC/OrvexSCCRegs.h"

#include "Platform/Generated/DriveWhenConnected.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum SccOffset : uint32_t
{
    CFG_REG0 = 0x000,
    CFG_REG1 = 0x004,
    CFG_REG2 = 0x008,
    SccReserved = 0x00C,
    CFG_REG4 = 0x010,
    CFG_REG5 = 0x014,
    CFG_REG6 = 0x018,
    CFG_REG7 = 0x01C,
    SYS_CFGDATA_RTN = 0x0A0,
    SYS_CFGDATA_OUT = 0x0A4,
    SCC_AID = 0xFF8,
    SCC_ID = 0xFFC,
};

// Counts the leading rows of registerRows(), which has twelve; the reserved word stays hidden from
// the debugger because it is the last.
constexpr uint32_t SccDebugRegisters = 11;
constexpr uint32_t ConfigRegister4 = 2;
constexpr uint32_t ConfigRegister5Reset = 32000000;
// SCC_AID bits 31:24 and 23:20.
constexpr uint32_t SccAidHigh = 2;
constexpr uint32_t SccAidRevision = 1;

}  // namespace

Component__Orvex_SCCRegs::Component__Orvex_SCCRegs(const char* name, fab::SimulationContext* context,
                                                   const fab::Params& params)
    : OrvexSocRegisterBlock(name, context, params, this)
{
}

Table<RegisterRow> Component__Orvex_SCCRegs::registerRows()
{
    using Self = Component__Orvex_SCCRegs;
    constexpr RegisterHook invalid = &invalidWrite;
    // The debugger's registers first, in its order; the silent reserved word last.
    static const RegisterRow rows[] = {
        readOnly(CFG_REG0, "CFG_REG0", 0),
        readWrite(CFG_REG1, "CFG_REG1", 0),
        readWrite(CFG_REG2, "CFG_REG2", 0, 0x1),
        readOnly(CFG_REG4, "CFG_REG4", ConfigRegister4).refusedToDebugger(),
        readWrite(CFG_REG5, "CFG_REG5", ConfigRegister5Reset),
        readWrite(CFG_REG6, "CFG_REG6", 0, 0x1).writeHook(hook<&Self::onCpuWaitWrite>()),
        readWrite(CFG_REG7, "CFG_REG7", 0, 0x1),
        readOnly(SYS_CFGDATA_RTN, "SYS_CFGDATA_RTN", 0).writeHook(invalid),
        readOnly(SYS_CFGDATA_OUT, "SYS_CFGDATA_OUT", 0).writeHook(invalid),
        readOnly(SCC_AID, "SCC_AID", 0).writeHook(invalid).refusedToDebugger(),
        readOnly(SCC_ID, "SCC_ID", 0).writeHook(invalid).refusedToDebugger(),
        readOnly(SccReserved, "reserved", 0),
    };
    return rows;
}

const GeneratedDescription& Component__Orvex_SCCRegs::describe()
{
    using Self = Component__Orvex_SCCRegs;
    static const PropertyTable properties = makePropertyTable(
        {"Orvex_SCCRegs", "Peripheral", "Orvex SMM Serial Communication Control(SCC) Registers", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::cpuwait>(boolParameter(0x100000C1, "cpuwait", "Whether to hold SE PM2+ CPU in reset at boot",
                                                false, "false")),
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::applicationNote>(
            intParameter(0x100000C2, "SCC_ID.AN", "SCC_ID[15:4], Primary part number i.e. Application Note number", 0,
                         4095, SccApplicationNote, "2400")),
        parameter<&Self::ipArchitecture>(intParameter(0x100000C3, "IP_ARCH", "IP Architecture", 0, 8, 4, "0x4")),
        parameter<&Self::configRegisterCount>(
            intParameter(0x100000C4, "CFGREGNUM", "Number of SCC Config Registers", 0, 21, 8, "0x8")),
    };
    static const auto registers =
        debugRegistersOf<SccDebugRegisters>(registerRows(), DebugWriteRefusal::ThroughDebugWrite);
    static const GeneratedDescription description{properties.data(), parameters, RegisterWindowChildren, registers,
                                                  TraceReset};
    return description;
}

void Component__Orvex_SCCRegs::add_abstractports__()
{
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("scc_reset_in", resetInput);
    publishMasterPort("cpuwait_out", cpuwait_out);
}

void Component__Orvex_SCCRegs::onCpuWaitWrite(RegisterAccess& access)
{
    // updateCpuWait() stores the bit itself after comparing it with the old one, so the bank is
    // told not to store the written word.
    access.store = false;
    updateCpuWait(uint32_t(access.written & 1));
}

// The output follows changes of the bit only, and is driven before the bit is stored.
void Component__Orvex_SCCRegs::updateCpuWait(uint32_t bit)
{
    // Writing 1 over 1 drives nothing. A receiver that reads CFG_REG6 while being driven still
    // finds the old bit.
    if (bit != bank.value(CFG_REG6))
        driveWhenConnected(cpuwait_out, bit ? fab::Signal::Set : fab::Signal::Clear);
    bank.setValue(CFG_REG6, bit);
}

void Component__Orvex_SCCRegs::resetRegisters()
{
    for (const uint32_t offset : {CFG_REG1, CFG_REG2, CFG_REG5, CFG_REG4})
        bank.resetRegister(offset);
    // The value comes from the parameter, not from the row's reset value of 0. If software has
    // cleared the bit and the parameter is true, a reset drives the output Set again.
    updateCpuWait(cpuwait ? 1 : 0);
    for (const uint32_t offset : {CFG_REG7, SYS_CFGDATA_RTN, SYS_CFGDATA_OUT})
        bank.resetRegister(offset);
    // With the default count of 8 this gives 0x02100008. The count's upper limit of 21 keeps it
    // well below bit 20.
    bank.setValue(SCC_AID, (SccAidHigh << 24) | (SccAidRevision << 20) | configRegisterCount);
    // Application note 2400 is 0x960 and lands in bits 15:4; with architecture 4 the low 24 bits
    // are 0x049600. The mask keeps the note out of the architecture field.
    bank.setValue(SCC_ID, (SccDesignerCode << 24) | (uint32_t(ipArchitecture) << 16) | ((applicationNote & 0xFFF) << 4));
}

void Component__Orvex_SCCRegs::init()
{
    GeneratedComponentBase::init();
    resetRegisters();
}

// The control port's reset: every register word cleared without driving the output,
// then the block's reset.
void Component__Orvex_SCCRegs::reset(int level)
{
    // Bypasses updateCpuWait(), so CFG_REG6 becomes 0 silently. With the cpuwait parameter true,
    // the block reset then sees a change from 0 to 1 and drives Set even if the bit was 1 before.
    for (const RegisterRow& row : registerRows())
        bank.setValue(row.offset, 0);
    blockReset(level);
}

// Called without the clearing in reset(), this compares against the bit software last left, so an
// unchanged CFG_REG6 causes no drive.
void Component__Orvex_SCCRegs::blockReset(int level)
{
    GeneratedComponentBase::reset(level);
    resetRegisters();
}

}  // namespace IoT_Halvane_2400_NMS
