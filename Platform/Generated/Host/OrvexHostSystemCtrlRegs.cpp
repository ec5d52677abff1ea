#include "Platform/Generated/Host/OrvexHostSystemCtrlRegs.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "Framework/Components/Core/PublishPortArray.h"
#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum CtrlOffset : uint32_t
{
    CLUS_CFG = 0x000,
    HOST_RST_SYN = 0x200,
    HOST_CPU_BOOT_MSK = 0x300,
    HOST_CPU_CLUS_PWR_REQ = 0x304,
    HOST_CPU_WAKEUP = 0x308,
    BSYS_PWR_REQ = 0x400,
    BSYS_PWR_ST = 0x404,
    HOST_SYS_LCTRL_ST = 0x500,
    HOST_SYS_LCTRL_SET = 0x504,
    HOST_SYS_LCTRL_CLR = 0x508,
    HOSTCPUCLK_CTRL = 0x800,
    HOSTCPUCLK_DIV0 = 0x804,
    HOSTCPUCLK_DIV1 = 0x808,
    GICCLK_CTRL = 0x810,
    GICCLK_DIV0 = 0x814,
    ACLK_CTRL = 0x820,
    ACLK_DIV0 = 0x824,
    CTRLCLK_CTRL = 0x830,
    CTRLCLK_DIV0 = 0x834,
    DBGCLK_CTRL = 0x840,
    DBGCLK_DIV0 = 0x844,
    HOSTUARTCLK_CTRL = 0x850,
    HOSTUARTCLK_DIV0 = 0x854,
    REFCLK_CTRL = 0x860,
    CLKFORCE_ST = 0xA00,
    CLKFORCE_SET = 0xA04,
    CLKFORCE_CLR = 0xA08,
    PLL_ST = 0xA10,
    HOST_PPU_INT_ST = 0xB00,
};

constexpr uint32_t peConfig(unsigned core)
{
    return 0x010 + 0x10 * core;
}
constexpr uint32_t peResetAddressLow(unsigned core)
{
    return 0x014 + 0x10 * core;
}
constexpr uint32_t peResetAddressHigh(unsigned core)
{
    return 0x018 + 0x10 * core;
}
constexpr uint32_t extsysControl(unsigned system)
{
    return 0x310 + 8 * system;
}
constexpr uint32_t extsysStatus(unsigned system)
{
    return 0x314 + 8 * system;
}
constexpr unsigned coreOf(uint32_t offset)
{
    return (offset - 0x010) / 0x10;
}
constexpr unsigned systemOf(uint32_t offset)
{
    return (offset - 0x310) / 8;
}

constexpr PeripheralIdentity ControlBlock = platformBlock(0x8B2);
constexpr uint32_t HostLock = 1u << 7;
constexpr uint32_t ClearLock = 1u << 31;
constexpr uint32_t ClockForceBits = 0x5E;

// The registers the register reset gives their reset values, besides the per-core ones.
constexpr uint32_t RegisterResetOffsets[] = {
    CLUS_CFG,         HOST_CPU_BOOT_MSK, HOST_CPU_CLUS_PWR_REQ, HOST_CPU_WAKEUP, HOST_SYS_LCTRL_ST,
    HOSTCPUCLK_CTRL,  GICCLK_CTRL,       ACLK_CTRL,             CTRLCLK_CTRL,    DBGCLK_CTRL,
    HOSTUARTCLK_CTRL, REFCLK_CTRL,       CLKFORCE_ST,
};

fab::Signal::State levelOf(bool set)
{
    return set ? fab::Signal::Set : fab::Signal::Clear;
}

const char* stateName(fab::Signal::State state)
{
    return state == fab::Signal::Set ? "Set" : "Clear";
}

// Drives a line only when something is connected to it.
void drive(Signal_63& line, bool set)
{
    if (!line.setValue.activeBehaviourEmpty())
        line.setValue(levelOf(set));
}

void drive(Value_63& line, uint32_t value)
{
    if (!line.setValue.activeBehaviourEmpty())
        line.setValue(value);
}

void divide(ClockRateControl_63& divider, uint32_t divisor)
{
    if (!divider.set.activeBehaviourEmpty())
        divider.set(1, divisor);
}

}  // namespace

Component__Orvex_Host_System_CtrlRegs::Component__Orvex_Host_System_CtrlRegs(const char* name,
                                                                             fab::SimulationContext* context,
                                                                             const fab::Params& params)
    : RegisterWindowComponent(name, context, params, this, RegisterBank::onlyWidth(4))
{
    using Self = Component__Orvex_Host_System_CtrlRegs;
    bank.setUnmappedHook(hook<&Self::onInvalid>());
    // A debugger's bus access is a bus access.
    device.read.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.debugRead.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.write.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    device.debugWrite.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    poreset.setValue.addBinding(fab::memberBinding(this, &Self::abstract_port__poreset__setValue));
    sysresetreq.setValue.addBinding(fab::memberBinding(this, &Self::abstract_port__sysresetreq__setValue));
    for (uint32_t index = 0; index < PowerPolicyUnitCount; ++index)
        host_ppu_intr_input[index].setValue.bind_vector_behaviour(index, this,
                                                                   &Self::abstract_port__host_ppu_intr_input__setValue);
}

Table<RegisterRow> Component__Orvex_Host_System_CtrlRegs::registerRows()
{
    using Self = Component__Orvex_Host_System_CtrlRegs;
    constexpr RegisterHook config = hook<&Self::onStaticConfig>();
    constexpr RegisterHook address = hook<&Self::onResetAddress>();
    constexpr RegisterHook extsysRead = hook<&Self::onExternalSystemRead>();
    constexpr RegisterHook extsysControlWrite = hook<&Self::onExternalSystemControl>();
    constexpr RegisterHook clock = hook<&Self::onClock>();
    constexpr RegisterHook invalid = hook<&Self::onInvalid>();
    auto peCfg = [](unsigned core, const char* name) {
        return readWrite(peConfig(core), name, 0, 0xF).writeHook(config);
    };
    auto peLow = [](unsigned core, const char* name) {
        return readWrite(peResetAddressLow(core), name, 0, 0xFFFFFFFC).writeHook(address);
    };
    auto peHigh = [](unsigned core, const char* name) {
        return readWrite(peResetAddressHigh(core), name, 0, 0xFFF).writeHook(address).refusedToDebugger();
    };
    auto extCtrl = [=](unsigned system, const char* name) {
        return readWrite(extsysControl(system), name, 0, 0x3).readHook(extsysRead).writeHook(extsysControlWrite);
    };
    auto extSt = [=](unsigned system, const char* name) {
        return readOnly(extsysStatus(system), name, 0).readHook(extsysRead).refusedToDebugger();
    };
    auto clockRow = [](uint32_t offset, const char* name, uint32_t reset) {
        return readWrite(offset, name, reset).writeHook(clock);
    };
    auto status = [](uint32_t offset, const char* name) { return readOnly(offset, name, 0).refusedToDebugger(); };
    auto identification = [](IdentificationOffset offset, const char* name) {
        return identificationRow(ControlBlock, offset, name).writeHook(invalid);
    };
    auto undecoded = [](IdentificationOffset offset, const char* name) {
        return identificationRow(ControlBlock, offset, name).readHook(invalid).writeHook(invalid);
    };
    // In offset order, as the debugger lists them.
    static const RegisterRow rows[] = {
        readWrite(CLUS_CFG, "CLUS_CFG", 0, 0x1).writeHook(hook<&Self::onClusterConfig>()),
        peCfg(0, "PE0_CFG"), peLow(0, "PE0_RVBARADDR_LW"), peHigh(0, "PE0_RVBARADDR_UP"),
        peCfg(1, "PE1_CFG"), peLow(1, "PE1_RVBARADDR_LW"), peHigh(1, "PE1_RVBARADDR_UP"),
        peCfg(2, "PE2_CFG"), peLow(2, "PE2_RVBARADDR_LW"), peHigh(2, "PE2_RVBARADDR_UP"),
        peCfg(3, "PE3_CFG"), peLow(3, "PE3_RVBARADDR_LW"), peHigh(3, "PE3_RVBARADDR_UP"),
        status(HOST_RST_SYN, "HOST_RST_SYN"),
        writeOneToSet(HOST_CPU_BOOT_MSK, "HOST_CPU_BOOT_MSK", 1, 0xF).writeHook(hook<&Self::onBootMask>()),
        writeOneToSet(HOST_CPU_CLUS_PWR_REQ, "HOST_CPU_CLUS_PWR_REQ", 0, 0x3),
        writeOneToSet(HOST_CPU_WAKEUP, "HOST_CPU_WAKEUP", 0, 0xF).writeHook(hook<&Self::onWakeup>()),
        extCtrl(0, "EXT_SYS0_RST_CTRL"), extSt(0, "EXT_SYS0_RST_ST"),
        extCtrl(1, "EXT_SYS1_RST_CTRL"), extSt(1, "EXT_SYS1_RST_ST"),
        extCtrl(2, "EXT_SYS2_RST_CTRL"), extSt(2, "EXT_SYS2_RST_ST"),
        extCtrl(3, "EXT_SYS3_RST_CTRL"), extSt(3, "EXT_SYS3_RST_ST"),
        writeOneToSet(BSYS_PWR_REQ, "BSYS_PWR_REQ", 0, 0x3F).writeHook(hook<&Self::onPowerRequest>()),
        status(BSYS_PWR_ST, "BSYS_PWR_ST").writeHook(invalid),
        status(HOST_SYS_LCTRL_ST, "HOST_SYS_LCTRL_ST"),
        writeOnly(HOST_SYS_LCTRL_SET, "HOST_SYS_LCTRL_SET").writeHook(hook<&Self::onLockSet>()),
        writeOnly(HOST_SYS_LCTRL_CLR, "HOST_SYS_LCTRL_CLR").writeHook(hook<&Self::onLockClear>()),
        clockRow(HOSTCPUCLK_CTRL, "HOSTCPUCLK_CTRL", 1),
        clockRow(HOSTCPUCLK_DIV0, "HOSTCPUCLK_DIV0", 0),
        clockRow(HOSTCPUCLK_DIV1, "HOSTCPUCLK_DIV1", 0),
        clockRow(GICCLK_CTRL, "GICCLK_CTRL", 1),
        clockRow(GICCLK_DIV0, "GICCLK_DIV0", 0),
        clockRow(ACLK_CTRL, "ACLK_CTRL", 1),
        clockRow(ACLK_DIV0, "ACLK_DIV0", 0),
        clockRow(CTRLCLK_CTRL, "CTRLCLK_CTRL", 1),
        clockRow(CTRLCLK_DIV0, "CTRLCLK_DIV0", 0),
        clockRow(DBGCLK_CTRL, "DBGCLK_CTRL", 1),
        clockRow(DBGCLK_DIV0, "DBGCLK_DIV0", 0),
        clockRow(HOSTUARTCLK_CTRL, "HOSTUARTCLK_CTRL", 1),
        clockRow(HOSTUARTCLK_DIV0, "HOSTUARTCLK_DIV0", 0),
        writeOneToSet(REFCLK_CTRL, "REFCLK_CTRL", 0x101, 0xFF000000),
        status(CLKFORCE_ST, "CLKFORCE_ST"),
        writeOnly(CLKFORCE_SET, "CLKFORCE_SET").writeHook(hook<&Self::onClockForce>()),
        writeOnly(CLKFORCE_CLR, "CLKFORCE_CLR").writeHook(hook<&Self::onClockForce>()),
        status(PLL_ST, "PLL_ST"),
        status(HOST_PPU_INT_ST, "HOST_PPU_INT_ST"),
        identification(PID4, "PID4"), undecoded(PID5, "PID5"), undecoded(PID6, "PID6"), undecoded(PID7, "PID7"),
        identification(PID0, "PID0"), identification(PID1, "PID1"), identification(PID2, "PID2"),
        identification(PID3, "PID3"),
        identification(CID0, "CID0"), identification(CID1, "CID1"), identification(CID2, "CID2"),
        identification(CID3, "CID3"),
    };
    return rows;
}

const GeneratedDescription& Component__Orvex_Host_System_CtrlRegs::describe()
{
    using Self = Component__Orvex_Host_System_CtrlRegs;
    static const PropertyTable properties = makePropertyTable(
        {"Orvex_Host_System_CtrlRegs", "Peripheral", "Orvex Host Base System Control Registers", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::hostCpuType>(intParameter(0x10000066, "HOST_CPU_TYPE",
                                                   "Type of Host CPU: 0 - PA4, 1 - PA61, 2 - PA48, 3 - PA86.", 0, 3,
                                                   1, "1")),
        parameter<&Self::numCores>(intParameter(0x10000067, "num_cores", "Number of cores in cluster", 1, 4, 4, "4")),
        parameter<&Self::numExtsys>(
            intParameter(0x10000068, "num_extsys", "Number of External Systems", 0, 4, 0, "0")),
        parameter<&Self::cpuwaitWriteEnable>(boolParameter(
            0x10000040, "EXT_SYS0_CPUWAIT_WEN", "EXT_SYS0_RST_CTRL CPU WAIT field write enable", true, "true")),
    };
    static const auto registers = debugRegistersOf<61>(registerRows(), DebugWriteRefusal::ThroughDebugWrite);
    static const GeneratedDescription description{properties.data(), parameters, RegisterWindowChildren, registers};
    return description;
}

void Component__Orvex_Host_System_CtrlRegs::add_abstractports__()
{
    fab::publishPortArray(*this, "host_ppu_intr_input", host_ppu_intr_input);
    publishSlavePort("sysresetreq", sysresetreq);
    publishSlavePort("poreset", poreset);
    fab::publishPortArray(*this, "cfgend", cfgend);
    fab::publishPortArray(*this, "cfgte", cfgte);
    fab::publishPortArray(*this, "vinithi", vinithi);
    fab::publishPortArray(*this, "aa64naa32", aa64naa32);
    publishMasterPort("cryptodisable", cryptodisable);
    fab::publishPortArray(*this, "cp15sdisable", cp15sdisable);
    fab::publishPortArray(*this, "rvbaraddr", rvbaraddr);
    publishMasterPort("cfgsdisable", cfgsdisable);
    publishSlavePort("pvbus_s", pvbus_s);
    publishMasterPort("interruptrouterlock", interruptrouterlock);
    publishMasterPort("firewall_lock", firewall_lock);
    publishMasterPort("hostcpu_clksel", hostcpu_clksel);
    publishMasterPort("hostcpu_clken", hostcpu_clken);
    publishMasterPort("hostcpu_clkdiv0", hostcpu_clkdiv0);
    publishMasterPort("hostcpu_clkdiv1", hostcpu_clkdiv1);
    fab::publishPortArray(*this, "extsys_reset_req", extsys_reset_req);
    fab::publishPortArray(*this, "extsys_cpuwait", extsys_cpuwait);
    fab::publishPortArray(*this, "cpu_wakeup", cpu_wakeup);
    publishMasterPort("uart_clksel", uart_clksel);
    publishMasterPort("uart_clkdiv", uart_clkdiv);
    publishMasterPort("uart_clken", uart_clken);
}

// ---------------------------------------------------------------------------------------
// Register access

pv::Tx_Result Component__Orvex_Host_System_CtrlRegs::abstract_port__device__write(pv::WriteTransaction tx)
{
    if (!bank.acceptsShape(tx.address, tx.getAccessByteWidth()))
        return pv::Tx_Result::ABORT;
    registerWrite(uint32_t(tx.address), tx.getData<uint32_t>(), RegisterOrigin::Bus);
    return pv::Tx_Result::OK;
}

void Component__Orvex_Host_System_CtrlRegs::registerWrite(uint32_t offset, uint32_t value, RegisterOrigin origin)
{
    if (tracing())
        message(InfoSeverity, "%s: write of 0x%x to 0x%x\n", getInstancePath().c_str(), value, offset);
    bank.writeRegister(offset, value, 0, origin);
}

int Component__Orvex_Host_System_CtrlRegs::debug_write(unsigned id, const uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    const RegisterRow* row = bank.rowAt(id);
    if (row && row->debugWrite == RegisterDebugWrite::Refused)
        message(WarningSeverity, "%sWrite access error: Read only register - 0x%x\n", getInstancePath().c_str(), id);
    else
        registerWrite(id, uint32_t(*value), RegisterOrigin::Debugger);
    return vadedi::VESK_STATUS_OK;
}

void Component__Orvex_Host_System_CtrlRegs::onInvalid(RegisterAccess& access)
{
    access.value = 0;
    access.store = false;
    warnAt(access.write ? ": Write access error: Invalid address 0x" : ": Read access error: Invalid address 0x",
           access.offset);
}

bool Component__Orvex_Host_System_CtrlRegs::hostLocked() const
{
    return (bank.value(HOST_SYS_LCTRL_ST) & HostLock) != 0;
}

void Component__Orvex_Host_System_CtrlRegs::traceLine(const std::string& text) const
{
    if (tracing())
        trace(text);
}

void Component__Orvex_Host_System_CtrlRegs::inform(const std::string& text)
{
    message(text, InfoSeverity);
}

// ---------------------------------------------------------------------------------------
// Resets

void Component__Orvex_Host_System_CtrlRegs::init()
{
    resetLevel = fab::Signal::Clear;
    GeneratedComponentBase::init();
}

void Component__Orvex_Host_System_CtrlRegs::reset(int level)
{
    // No reset touches the configuration of cores beyond num_cores.
    uint64_t kept[CoreCount][3] = {};
    for (unsigned core = numCores; core < CoreCount; ++core) {
        kept[core][0] = bank.value(peConfig(core));
        kept[core][1] = bank.value(peResetAddressLow(core));
        kept[core][2] = bank.value(peResetAddressHigh(core));
    }
    bank.reset();
    for (unsigned core = numCores; core < CoreCount; ++core) {
        bank.setValue(peConfig(core), kept[core][0]);
        bank.setValue(peResetAddressLow(core), kept[core][1]);
        bank.setValue(peResetAddressHigh(core), kept[core][2]);
    }
    registerReset(level);
}

void Component__Orvex_Host_System_CtrlRegs::registerReset(int level)
{
    GeneratedComponentBase::reset(level);
    for (const uint32_t offset : RegisterResetOffsets)
        bank.resetRegister(offset);
    for (unsigned core = 0; core < numCores; ++core) {
        bank.resetRegister(peConfig(core));
        updateRvbar(core, 0, 0);
        drive(vinithi[core], false);
        drive(cfgte[core], false);
        drive(cfgend[core], false);
        if (drivesResetAddresses())
            drive(aa64naa32[core], false);
        drive(cp15sdisable[core], false);
    }
    drive(cryptodisable, false);
    drive(cfgsdisable, false);
    drive(interruptrouterlock, false);
    drive(firewall_lock, false);
    for (unsigned system = numExtsys; system-- > 0;)
        es_reset(system);
}

void Component__Orvex_Host_System_CtrlRegs::abstract_port__poreset__setValue(fab::Signal::State state)
{
    handle_reset_signal(state, 0x1, "poreset");
}

void Component__Orvex_Host_System_CtrlRegs::abstract_port__sysresetreq__setValue(fab::Signal::State state)
{
    handle_reset_signal(state, 0x8, "sysresetreq");
    traceLine("::sysresetreq() leave");
}

void Component__Orvex_Host_System_CtrlRegs::handle_reset_signal(fab::Signal::State state, uint32_t syndromeBit,
                                                                const char* input)
{
    traceLine(std::string("::") + input + "(" + stateName(state) + ") enter");
    if (state == resetLevel)
        return;
    resetLevel = state;
    if (state != fab::Signal::Set)
        return;
    registerReset(0);
    bank.setValue(HOST_RST_SYN, bank.value(HOST_RST_SYN) | syndromeBit);
}

// ---------------------------------------------------------------------------------------
// External systems

void Component__Orvex_Host_System_CtrlRegs::es_reset(unsigned system)
{
    traceLine("::es_reset() enter");
    // Without the CPU WAIT write enable no write could release a wait set here, while
    // the register would read 0: the wait is released instead.
    drive(extsys_cpuwait[system], cpuwaitWriteEnable);
    bank.setValue(extsysControl(system), 1);
    es_reset_handler(system, 1);
    traceLine("::es_reset() leave");
}

void Component__Orvex_Host_System_CtrlRegs::es_reset_handler(unsigned system, uint32_t value)
{
    traceLine("::es_reset_handler() enter");
    char text[48];
    std::snprintf(text, sizeof text, "EXT_SYS%u_RST_CTRL set to 0x%x", system, value);
    traceLine(text);
    const uint32_t control = extsysControl(system);
    const bool waiting = (bank.value(control) & 1) != 0;
    bank.setValue(control, value & (waiting && cpuwaitWriteEnable ? 3 : 2));
    if (value & 2) {
        if (!extsys_reset_req[system].setValue.activeBehaviourEmpty()) {
            drive(extsys_reset_req[system], true);
            if (cpuwaitWriteEnable)
                drive(extsys_cpuwait[system], true);
            bank.setValue(control, 1);
            bank.setValue(extsysStatus(system), 4);
            return;
        }
        bank.setValue(extsysStatus(system), 6);
    } else {
        drive(extsys_reset_req[system], false);
        bank.setValue(extsysStatus(system), 0);
    }
    if (cpuwaitWriteEnable && !(value & 1))
        drive(extsys_cpuwait[system], false);
    traceLine("::es_reset_handler() leave");
}

void Component__Orvex_Host_System_CtrlRegs::onExternalSystemRead(RegisterAccess& access)
{
    if (systemOf(access.offset) >= numExtsys)
        access.value = 0;
}

void Component__Orvex_Host_System_CtrlRegs::onExternalSystemControl(RegisterAccess& access)
{
    // The handler stores what the register becomes.
    access.store = false;
    const unsigned system = systemOf(access.offset);
    if (system < numExtsys)
        es_reset_handler(system, uint32_t(access.written));
}

// ---------------------------------------------------------------------------------------
// Cores and cluster

void Component__Orvex_Host_System_CtrlRegs::onWakeup(RegisterAccess& access)
{
    wakeup_host_cpu(uint32_t(access.value & ~access.current));
}

// Every core whose bit is newly set is woken, the highest first: a core left out here
// could not be woken again before the next register reset.
void Component__Orvex_Host_System_CtrlRegs::wakeup_host_cpu(uint32_t newlySet)
{
    for (unsigned core = CoreCount; core-- > 0;) {
        if (!(newlySet & (1u << core)))
            continue;
        traceLine("Turning on CPU-" + std::to_string(core) + "...");
        drive(cpu_wakeup[core], false);
    }
}

void Component__Orvex_Host_System_CtrlRegs::onBootMask(RegisterAccess& access)
{
    if (hostLocked())
        access.store = false;
}

void Component__Orvex_Host_System_CtrlRegs::onClusterConfig(RegisterAccess& access)
{
    access.store = false;
    if (hostLocked()) {
        inform("HOST_LOCK is set, cannot write to CLUS_CFG register\n");
        return;
    }
    if (hostCpuType == 0) {
        inform("CLUS_CFG not implemented for all HOST_CPU_TYPE\n");
        return;
    }
    bank.setValue(CLUS_CFG, access.value);
    drive(cryptodisable, (access.value & 1) != 0);
}

void Component__Orvex_Host_System_CtrlRegs::onStaticConfig(RegisterAccess& access)
{
    access.store = false;
    const unsigned core = coreOf(access.offset);
    if (hostLocked()) {
        inform("HOST_LOCK is set, cannot write to PE_CFG" + std::to_string(core) + "registers\n");
        return;
    }
    updateStaticConfig(core, uint32_t(access.value));
}

void Component__Orvex_Host_System_CtrlRegs::updateStaticConfig(unsigned core, uint32_t value)
{
    bank.setValue(peConfig(core), value & 0xF);
    if (drivesResetAddresses())
        drive(aa64naa32[core], (value & 0x8) != 0);
    drive(vinithi[core], (value & 0x4) != 0);
    drive(cfgte[core], (value & 0x2) != 0);
    drive(cfgend[core], (value & 0x1) != 0);
}

void Component__Orvex_Host_System_CtrlRegs::onResetAddress(RegisterAccess& access)
{
    access.store = false;
    const unsigned core = coreOf(access.offset);
    if (access.offset == peResetAddressLow(core))
        updateRvbar(core, uint32_t(access.value), uint32_t(bank.value(peResetAddressHigh(core))));
    else
        updateRvbar(core, uint32_t(bank.value(peResetAddressLow(core))), uint32_t(access.value));
}

void Component__Orvex_Host_System_CtrlRegs::updateRvbar(unsigned core, uint32_t low, uint32_t high)
{
    bank.setValue(peResetAddressLow(core), low & 0xFFFFFFFC);
    bank.setValue(peResetAddressHigh(core), high & 0xFFF);
    Value_64_63& output = rvbaraddr[core];
    if (drivesResetAddresses() && !output.setValue.activeBehaviourEmpty()) {
        output.setValue((bank.value(peResetAddressHigh(core)) << 32) | bank.value(peResetAddressLow(core)));
        return;
    }
    inform("PE_RVBAR_LW not implemented for HOST_CPU_TYPE=" + std::to_string(hostCpuType) + "\n");
}

// ---------------------------------------------------------------------------------------
// Locks, power and interrupt status

void Component__Orvex_Host_System_CtrlRegs::onLockSet(RegisterAccess& access)
{
    access.store = false;
    const uint32_t lock = uint32_t(bank.value(HOST_SYS_LCTRL_ST) | (access.written & 0x800000FF));
    bank.setValue(HOST_SYS_LCTRL_ST, lock);
    updateLockCtrl(lock);
}

void Component__Orvex_Host_System_CtrlRegs::onLockClear(RegisterAccess& access)
{
    access.store = false;
    const uint32_t current = uint32_t(bank.value(HOST_SYS_LCTRL_ST));
    if (current & ClearLock)
        return;
    const uint32_t lock = current & ~uint32_t(access.written) & 0xFF;
    bank.setValue(HOST_SYS_LCTRL_ST, lock);
    updateLockCtrl(lock);
}

// The cores' cp15sdisable lines follow their bits on every update, so clearing the bits
// releases them.
void Component__Orvex_Host_System_CtrlRegs::updateLockCtrl(uint32_t lock)
{
    drive(cfgsdisable, (lock & 0x40) != 0);
    for (unsigned core = 0; core < CoreCount; ++core)
        drive(cp15sdisable[core], (lock & (0x4u << core)) != 0);
    drive(interruptrouterlock, (lock & 0x2) != 0);
    drive(firewall_lock, (lock & 0x1) != 0);
}

void Component__Orvex_Host_System_CtrlRegs::onPowerRequest(RegisterAccess& access)
{
    bank.setValue(BSYS_PWR_ST, bank.value(BSYS_PWR_ST) | (access.value & 0x3C));
}

void Component__Orvex_Host_System_CtrlRegs::abstract_port__host_ppu_intr_input__setValue(uint32_t index,
                                                                                         fab::Signal::State state)
{
    traceLine("::host_ppu_intr_input[" + std::to_string(index) + "](" + stateName(state) + ") enter");
    if (index >= PowerPolicyUnitCount)
        return;
    const uint64_t bit = uint64_t(1) << (index + 3);
    const uint64_t current = bank.value(HOST_PPU_INT_ST);
    bank.setValue(HOST_PPU_INT_ST, state == fab::Signal::Set ? current | bit : current & ~bit);
}

// ---------------------------------------------------------------------------------------
// Clocks

void Component__Orvex_Host_System_CtrlRegs::onClock(RegisterAccess& access)
{
    const char* name = access.row->name;
    const uint32_t value = uint32_t(access.written);
    switch (access.offset) {
    case HOSTCPUCLK_CTRL:
        access.value = updateHostCpuClkCtrl(name, value);
        break;
    case HOSTCPUCLK_DIV0:
    case HOSTCPUCLK_DIV1:
        access.value = updateHostCpuClkDiv(name, value);
        break;
    case HOSTUARTCLK_CTRL:
        access.value = updateHostUartClkCtrl(value);
        break;
    case GICCLK_CTRL:
    case ACLK_CTRL:
    case CTRLCLK_CTRL:
    case DBGCLK_CTRL:
        access.value = updateClkCtrl(name, value);
        break;
    default:
        access.value = updateClkDiv(name, value);
        break;
    }
}

std::string Component__Orvex_Host_System_CtrlRegs::clockHeader(const char* name, uint32_t value) const
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", value);
    return getInstancePath() + ": " + name + " set to 0x" + hex + " (";
}

uint32_t Component__Orvex_Host_System_CtrlRegs::updateHostCpuClkCtrl(const char* name, uint32_t value)
{
    const uint32_t select = value & 7;
    if (select == 0) {
        drive(hostcpu_clken, false);
    } else {
        drive(hostcpu_clken, true);
        drive(hostcpu_clksel, select >> 1);
    }
    if (diagnostics >= 1)
        inform(clockHeader(name, value) + "new clkselect: " + std::to_string(select) + ")" +
               (select == 0 ? std::string("Gated") : "clksel: " + std::to_string(select)) + ")\n");
    return select == 0 ? 0 : select | (select << 8);
}

uint32_t Component__Orvex_Host_System_CtrlRegs::updateHostCpuClkDiv(const char* name, uint32_t value)
{
    const uint32_t divider = value & 0x1F;
    if (diagnostics >= 1)
        inform(clockHeader(name, value) + " divider: " + std::to_string(divider + 1) + ")\n");
    // The divider of the source selected now takes the value, whichever register it came through.
    switch ((bank.value(HOSTCPUCLK_CTRL) >> 8) & 0x7) {
    case 2:
        divide(hostcpu_clkdiv0, divider + 1);
        break;
    case 4:
        divide(hostcpu_clkdiv1, divider + 1);
        break;
    default:
        break;
    }
    return divider | (divider << 16);
}

uint32_t Component__Orvex_Host_System_CtrlRegs::updateClkCtrl(const char* name, uint32_t value)
{
    const uint32_t select = value & 0xFF;
    if (diagnostics >= 1) {
        const std::string first = clockHeader(name, value) + "new clkselect: " + std::to_string(select) + ")\n";
        inform(first);
        inform(first + (select != 0 ? "clkselect: " + std::to_string(select) : std::string("Gated")) +
               "delay: " + std::to_string(value >> 24) + ")\n");
    }
    return (value & 0xFF0000FF) | (select << 8);
}

uint32_t Component__Orvex_Host_System_CtrlRegs::updateClkDiv(const char* name, uint32_t value)
{
    const uint32_t divider = value & 0x1F;
    if (diagnostics >= 1)
        inform(clockHeader(name, value) + " divider: " + std::to_string(divider + 1) + ")\n");
    return divider | (divider << 16);
}

uint32_t Component__Orvex_Host_System_CtrlRegs::updateHostUartClkCtrl(uint32_t value)
{
    const uint32_t select = value & 0xFF;
    if (select == 0) {
        drive(uart_clken, false);
        return 0;
    }
    drive(uart_clken, true);
    drive(uart_clksel, select >> 1);
    return select | (select << 8);
}

void Component__Orvex_Host_System_CtrlRegs::onClockForce(RegisterAccess& access)
{
    access.store = false;
    const uint64_t bits = access.written & ClockForceBits;
    const uint64_t current = bank.value(CLKFORCE_ST);
    bank.setValue(CLKFORCE_ST, access.offset == CLKFORCE_SET ? current | bits : current & ~bits);
}

}  // namespace IoT_Halvane_2400_NMS
