#include "Platform/Generated/SecureEnclave/OrvexSEChassisCtrlRegs.h"

#include <string>

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/DriveWhenConnected.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum ChassisOffset : uint32_t
{
    HOST_SYS_RST_CTRL = 0x000,
    HOST_SYS_RST_ST = 0x004,
    SOC_RST_CTRL = 0x008,
    SOC_RST_SYN = 0x00C,
    SEC_ENC_INT_COL_ST0 = 0x010,
    SEC_ENC_INT_COL_ST1 = 0x014,
    SEC_ENC_INT_COL_ST2 = 0x018,
    SEC_ENC_INT_COL_ST3 = 0x01C,
    SEC_ENC_INT_COL_MSK0 = 0x020,
    SEC_ENC_INT_COL_MSK1 = 0x024,
    SEC_ENC_INT_COL_MSK2 = 0x028,
    SEC_ENC_INT_COL_MSK3 = 0x02C,
    CHASSIS_BSYS_PWR_REQ = 0x400,
    CHASSIS_BSYS_PWR_ST = 0x404,
    SECENCCLK_CTRL = 0x800,
    SECENCCLK_DIV = 0x804,
    CHASSIS_CLKFORCE_ST = 0xA00,
    CHASSIS_CLKFORCE_SET = 0xA04,
    CHASSIS_CLKFORCE_CLR = 0xA08,
    SEC_ENC_PLL_ST = 0xA10,
};

constexpr PeripheralIdentity ChassisBlock = platformBlock(0x8C0);
constexpr uint32_t CpuWait = 0x1;
constexpr uint32_t HostResetRequest = 0x2;
constexpr uint32_t SocResetRequest = 0x2;
constexpr uint32_t SocResetBySoftware = 0x1;
constexpr uint32_t SocResetByWatchdog = 0x8;

constexpr uint32_t statusOf(unsigned group)
{
    return SEC_ENC_INT_COL_ST0 + 4 * group;
}
constexpr uint32_t maskOf(unsigned group)
{
    return SEC_ENC_INT_COL_MSK0 + 4 * group;
}

fab::Signal::State chassisLevel(bool set)
{
    return set ? fab::Signal::Set : fab::Signal::Clear;
}

}  // namespace

Component__Orvex_SE_Chassis_CtrlRegs::Component__Orvex_SE_Chassis_CtrlRegs(const char* name,
                                                                           fab::SimulationContext* context,
                                                                           const fab::Params& params)
    : RegisterWindowComponent(name, context, params, this, RegisterBank::widthsUpTo(4))
{
    using Self = Component__Orvex_SE_Chassis_CtrlRegs;
    bank.setUnmappedHook(hook<&Self::onInvalid>());
    // A debug bus access is a bus access.
    device.read.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.debugRead.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.write.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    device.debugWrite.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    reset_in.setValue.addBinding(fab::memberBinding(this, &Self::abstract_port__reset_in__setValue));
    soc_watchdog_reset.setValue.addBinding(fab::memberBinding(this, &Self::abstract_port__soc_watchdog_reset__setValue));
    for (uint32_t index = 0; index < InterruptCount; ++index)
        secenc_chs_intisr_input[index].setValue.bind_vector_behaviour(
            index, this, &Self::abstract_port__secenc_chs_intisr_input__setValue);
}

Table<RegisterRow> Component__Orvex_SE_Chassis_CtrlRegs::registerRows()
{
    using Self = Component__Orvex_SE_Chassis_CtrlRegs;
    constexpr RegisterHook invalid = hook<&Self::onInvalid>();
    constexpr RegisterHook mask = hook<&Self::onMask>();
    constexpr RegisterHook clock = hook<&Self::onClock>();
    constexpr RegisterHook clockForce = hook<&Self::onClockForce>();
    // Read-only: the bus write is ignored or warns; the debugger's write is refused.
    auto ignored = [](uint32_t offset, const char* name) { return readOnly(offset, name, 0).refusedToDebugger(); };
    auto invalidWrite = [](uint32_t offset, const char* name) {
        return readOnly(offset, name, 0).writeHook(invalid).refusedToDebugger();
    };
    auto identification = [](IdentificationOffset offset, const char* name) {
        return identificationRow(ChassisBlock, offset, name).writeHook(invalid);
    };
    // offset, name, read, bus write (debug write as bus unless refused), reset; in the
    // debugger's order. The resets that keep a word are the block's own (blockReset).
    static const RegisterRow rows[] = {
        readWrite(HOST_SYS_RST_CTRL, "HOST_SYS_RST_CTRL", CpuWait).writeHook(hook<&Self::onHostResetControl>()),
        invalidWrite(HOST_SYS_RST_ST, "HOST_SYS_RST_ST"),
        readWrite(SOC_RST_CTRL, "SOC_RST_CTRL", 0).writeHook(hook<&Self::onSocResetControl>()),
        ignored(SOC_RST_SYN, "SOC_RST_SYN"),
        readOnly(SEC_ENC_INT_COL_ST0, "SEC_ENC_INT_COL_ST0", 0),
        readOnly(SEC_ENC_INT_COL_ST1, "SEC_ENC_INT_COL_ST1", 0),
        invalidWrite(SEC_ENC_INT_COL_ST2, "SEC_ENC_INT_COL_ST2"),
        invalidWrite(SEC_ENC_INT_COL_ST3, "SEC_ENC_INT_COL_ST3"),
        readWrite(SEC_ENC_INT_COL_MSK0, "SEC_ENC_INT_COL_MSK0", 0).writeHook(mask),
        readWrite(SEC_ENC_INT_COL_MSK1, "SEC_ENC_INT_COL_MSK1", 0).writeHook(mask),
        readWrite(SEC_ENC_INT_COL_MSK2, "SEC_ENC_INT_COL_MSK2", 0).writeHook(mask),
        readOnly(SEC_ENC_INT_COL_MSK3, "SEC_ENC_INT_COL_MSK3", 0),
        readWrite(CHASSIS_BSYS_PWR_REQ, "BSYS_PWR_REQ", 0, 0x3F).writeHook(hook<&Self::onPowerRequest>()),
        invalidWrite(CHASSIS_BSYS_PWR_ST, "BSYS_PWR_ST"),
        readWrite(SECENCCLK_CTRL, "SECENCCLK_CTRL", 0x00000101).writeHook(clock),
        readWrite(SECENCCLK_DIV, "SECENCCLK_DIV", 0x00010001).writeHook(clock),
        ignored(CHASSIS_CLKFORCE_ST, "CLKFORCE_ST"),
        writeOnly(CHASSIS_CLKFORCE_SET, "CLKFORCE_SET").writeHook(clockForce),
        writeOnly(CHASSIS_CLKFORCE_CLR, "CLKFORCE_CLR").writeHook(clockForce),
        invalidWrite(SEC_ENC_PLL_ST, "SEC_ENC_PLL_ST"),
        identification(PID4, "PID4"), identification(PID5, "PID5"), identification(PID6, "PID6"),
        identification(PID7, "PID7"), identification(PID0, "PID0"), identification(PID1, "PID1"),
        identification(PID2, "PID2"), identification(PID3, "PID3"), identification(CID0, "CID0"),
        identification(CID1, "CID1"), identification(CID2, "CID2"), identification(CID3, "CID3"),
    };
    return rows;
}

const GeneratedDescription& Component__Orvex_SE_Chassis_CtrlRegs::describe()
{
    using Self = Component__Orvex_SE_Chassis_CtrlRegs;
    static const PropertyTable properties = makePropertyTable(
        {"Orvex_SE_Chassis_CtrlRegs", "Peripheral", "Orvex Secure Enclave Chassis Control Registers", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::cpuwaitWriteEnable>(boolParameter(
            0x100000AF, "HOST_CPUWAIT_WEN", "HOST_SYS_RST_CTRL CPU WAIT field write enable", true, "true")),
    };
    // The debugger's refused writes get the generated components' own read-only warning.
    static const auto registers = debugRegistersOf<32>(registerRows(), DebugWriteRefusal::NoEffect);
    static const GeneratedDescription description{properties.data(), parameters, RegisterWindowChildren, registers};
    return description;
}

void Component__Orvex_SE_Chassis_CtrlRegs::add_abstractports__()
{
    publishSlavePort("reset_in", reset_in);
    for (unsigned index = 0; index < InterruptCount; ++index)
        publishSlavePortIndex("secenc_chs_intisr_input", secenc_chs_intisr_input[index], index);
    publishSlavePort("soc_watchdog_reset", soc_watchdog_reset);
    publishSlavePort("pvbus_s", pvbus_s);
    publishMasterPort("secenc_clksel", secenc_clksel);
    publishMasterPort("secenc_clken", secenc_clken);
    publishMasterPort("secenc_clkdiv", secenc_clkdiv);
    for (unsigned index = 0; index < InterruptCount; ++index)
        publishMasterPortIndex("secenc_chs_intisr_out", secenc_chs_intisr_out[index], index);
    publishMasterPort("host_reset_req", host_reset_req);
    publishMasterPort("host_cpuwait", host_cpuwait);
    publishMasterPort("soc_reset_out", soc_reset_out);
}

void Component__Orvex_SE_Chassis_CtrlRegs::traceLine(const std::string& text) const
{
    if (tracing())
        trace(text);
}

// ---------------------------------------------------------------------------------------
// Register access

pv::Tx_Result Component__Orvex_SE_Chassis_CtrlRegs::abstract_port__device__write(pv::WriteTransaction tx)
{
    if (tx.getAccessByteWidth() != 4 || !tx.isAligned())
        return pv::Tx_Result::ABORT;
    bank.writeRegister(uint32_t(tx.address), tx.getData<uint32_t>(), 0, RegisterOrigin::Bus);
    return pv::Tx_Result::OK;
}

void Component__Orvex_SE_Chassis_CtrlRegs::onInvalid(RegisterAccess& access)
{
    access.value = 0;
    access.store = false;
    warnAt(access.write ? ": Write access error: Invalid address 0x" : ": Read access error: Invalid address 0x",
           access.offset);
}

void Component__Orvex_SE_Chassis_CtrlRegs::onPowerRequest(RegisterAccess& access)
{
    bank.setValue(CHASSIS_BSYS_PWR_ST, bank.value(CHASSIS_BSYS_PWR_ST) | (access.value & 0x3C));
}

void Component__Orvex_SE_Chassis_CtrlRegs::onClockForce(RegisterAccess& access)
{
    access.store = false;
    if (!(access.written & 1))
        return;
    const uint64_t current = bank.value(CHASSIS_CLKFORCE_ST);
    bank.setValue(CHASSIS_CLKFORCE_ST, access.offset == CHASSIS_CLKFORCE_SET ? current | 1 : current & ~uint64_t(1));
}

// ---------------------------------------------------------------------------------------
// The host's reset and CPU wait

void Component__Orvex_SE_Chassis_CtrlRegs::onHostResetControl(RegisterAccess& access)
{
    // The handler stores what the register becomes.
    access.store = false;
    host_reset_handler(uint32_t(access.written));
}

void Component__Orvex_SE_Chassis_CtrlRegs::host_reset_handler(uint32_t value)
{
    traceLine("::host_reset_handler() enter");
    char text[48];
    std::snprintf(text, sizeof text, "HOST_SYS_RST_CTRL set to 0x%x", value);
    traceLine(text);
    // A write can clear CPU WAIT but never set it.
    const bool waiting = (bank.value(HOST_SYS_RST_CTRL) & CpuWait) != 0 && cpuwaitWriteEnable;
    bank.setValue(HOST_SYS_RST_CTRL, value & (waiting ? CpuWait | HostResetRequest : HostResetRequest));
    if (value & HostResetRequest) {
        const bool peer = isConnected(host_reset_req);
        driveWhenConnected(host_reset_req, fab::Signal::Set);
        bank.setValue(HOST_SYS_RST_ST, peer ? 4 : 6);
    } else {
        driveWhenConnected(host_reset_req, fab::Signal::Clear);
        bank.setValue(HOST_SYS_RST_ST, 0);
    }
    if (cpuwaitWriteEnable && !(value & CpuWait))
        driveWhenConnected(host_cpuwait, fab::Signal::Clear);
    traceLine("::host_reset_handler() leave");
}

void Component__Orvex_SE_Chassis_CtrlRegs::host_reset()
{
    traceLine("::host_reset() enter");
    // Without the write enable no write could release a wait set here, while CPU WAIT
    // would read 0: the host is released instead.
    driveWhenConnected(host_cpuwait, chassisLevel(cpuwaitWriteEnable));
    bank.setValue(HOST_SYS_RST_CTRL, CpuWait);
    host_reset_handler(CpuWait);
    traceLine("::host_reset() leave");
}

// ---------------------------------------------------------------------------------------
// The SoC reset

void Component__Orvex_SE_Chassis_CtrlRegs::onSocResetControl(RegisterAccess& access)
{
    access.value &= SocResetRequest;
    if ((access.value & SocResetRequest) && socResetLevel == fab::Signal::Clear) {
        socResetLevel = fab::Signal::Set;
        bank.setValue(SOC_RST_SYN, bank.value(SOC_RST_SYN) | SocResetBySoftware);
        driveWhenConnected(soc_reset_out, fab::Signal::Set);
    }
}

void Component__Orvex_SE_Chassis_CtrlRegs::abstract_port__soc_watchdog_reset__setValue(fab::Signal::State state)
{
    handleSocReset(state, SocResetByWatchdog);
}

// Only a reset of the block releases the request.
void Component__Orvex_SE_Chassis_CtrlRegs::handleSocReset(fab::Signal::State level, uint32_t syndromeBit)
{
    if (level == socResetLevel)
        return;
    socResetLevel = level;
    if (level != fab::Signal::Set)
        return;
    bank.setValue(SOC_RST_SYN, bank.value(SOC_RST_SYN) | syndromeBit);
    driveWhenConnected(soc_reset_out, fab::Signal::Set);
}

// ---------------------------------------------------------------------------------------
// Interrupts

void Component__Orvex_SE_Chassis_CtrlRegs::abstract_port__secenc_chs_intisr_input__setValue(uint32_t index,
                                                                                            fab::Signal::State state)
{
    traceLine("::secenc_chs_intisr_input[" + std::to_string(index) + "](" + levelName(state) + ") enter");
    if (index >= InterruptCount)
        return;
    const bool set = state == fab::Signal::Set;
    // Inputs without status and mask registers pass unmasked.
    bool masked = false;
    if (index < RegisteredInterrupts) {
        const unsigned group = index / 32;
        const uint64_t bit = uint64_t(1) << (index % 32);
        const uint64_t status = bank.value(statusOf(group));
        bank.setValue(statusOf(group), set ? status | bit : status & ~bit);
        masked = (bank.value(maskOf(group)) & bit) != 0;
    }
    driveWhenConnected(secenc_chs_intisr_out[index], chassisLevel(set && !masked));
}

void Component__Orvex_SE_Chassis_CtrlRegs::onMask(RegisterAccess& access)
{
    const unsigned group = (access.offset - SEC_ENC_INT_COL_MSK0) / 4;
    const uint64_t status = bank.value(statusOf(group));
    for (unsigned bit = 0; bit < 32; ++bit) {
        Signal_63& output = secenc_chs_intisr_out[32 * group + bit];
        if (access.value & (uint64_t(1) << bit))
            driveWhenConnected(output, fab::Signal::Clear);
        else if (status & (uint64_t(1) << bit))
            driveWhenConnected(output, fab::Signal::Set);
    }
}

// ---------------------------------------------------------------------------------------
// Clocks

void Component__Orvex_SE_Chassis_CtrlRegs::onClock(RegisterAccess& access)
{
    const uint32_t value = uint32_t(access.written);
    access.value = access.offset == SECENCCLK_CTRL ? updateClkCtrl(value) : updateClkDiv(value);
}

uint32_t Component__Orvex_SE_Chassis_CtrlRegs::updateClkCtrl(uint32_t value)
{
    const uint32_t clksel = value & 0x3;
    if (clksel == 0) {
        driveWhenConnected(secenc_clken, fab::Signal::Clear);
    } else {
        driveWhenConnected(secenc_clken, fab::Signal::Set);
        driveWhenConnected(secenc_clksel, clksel >> 1);
    }
    if (diagnostics != 0) {
        const std::string source = clksel == 0 ? std::string("Gated") : "clksel: " + std::to_string(clksel);
        message(InfoSeverity, "%s: SECENCCLK_CTRL set to 0x%x (%s, delay: %u)\n", getInstancePath().c_str(), value,
                source.c_str(), value >> 24);
    }
    return (value & 0xFF000000) | (clksel << 8) | clksel;
}

uint32_t Component__Orvex_SE_Chassis_CtrlRegs::updateClkDiv(uint32_t value)
{
    const uint32_t divider = (value & 0x1F) + 1;
    divideWhenConnected(secenc_clkdiv, 1, divider);
    if (diagnostics != 0)
        message(InfoSeverity, "%s: SECENCCLK_DIV set to 0x%x (divider: %x)\n", getInstancePath().c_str(), value,
                divider);
    return ((value & 0x1F) << 16) | (value & 0x1F);
}

// ---------------------------------------------------------------------------------------
// Resets

void Component__Orvex_SE_Chassis_CtrlRegs::init()
{
    socResetLevel = fab::Signal::Clear;
    GeneratedComponentBase::init();
}

void Component__Orvex_SE_Chassis_CtrlRegs::reset(int level)
{
    bank.reset();
    blockReset(level);
}

// Keeps the syndrome, the interrupt status and the power registers.
void Component__Orvex_SE_Chassis_CtrlRegs::blockReset(int level)
{
    traceLine("::reset() enter");
    traceLine("::reset() about to trigger composition.reset()");
    socResetLevel = fab::Signal::Clear;
    GeneratedComponentBase::reset(level);
    bank.setValue(SECENCCLK_CTRL, updateClkCtrl(1));
    bank.setValue(SECENCCLK_DIV, updateClkDiv(1));
    // The masks are cleared without driving the interrupt outputs again.
    for (const uint32_t offset : {SOC_RST_CTRL, SEC_ENC_INT_COL_ST3, SEC_ENC_INT_COL_MSK0, SEC_ENC_INT_COL_MSK1,
                                  SEC_ENC_INT_COL_MSK2, SEC_ENC_INT_COL_MSK3})
        bank.setValue(offset, 0);
    driveWhenConnected(soc_reset_out, fab::Signal::Clear);
    host_reset();
    bank.setValue(CHASSIS_CLKFORCE_ST, 0);
    traceLine("::reset() leave");
}

void Component__Orvex_SE_Chassis_CtrlRegs::abstract_port__reset_in__setValue(fab::Signal::State state)
{
    traceLine(std::string("::reset_in(") + levelName(state) + ") enter");
    if (state == fab::Signal::Set && resetInLevel == fab::Signal::Clear)
        blockReset(0);
    resetInLevel = state;
}

}  // namespace IoT_Halvane_2400_NMS
