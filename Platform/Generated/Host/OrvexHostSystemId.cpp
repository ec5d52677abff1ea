#include "Platform/Generated/Host/OrvexHostSystemId.h"

#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum IdOffset : uint32_t
{
    BSYS_CFG0 = 0x000,
    BSYS_CFG1 = 0x004,
    BSYS_CFG2 = 0x008,
    BSYS_CFG3 = 0x00C,
    SOC_ID = 0x040,
    IIDR = 0xFC8,
};

constexpr PeripheralIdentity IdBlock = platformBlock(0x8B1);
// The chip's part number, in SOC_ID.
constexpr uint32_t ChipPartNumber = 0x8B0;

}  // namespace

Component__Orvex_Host_System_Id::Component__Orvex_Host_System_Id(const char* name, fab::SimulationContext* context,
                                                                 const fab::Params& params)
    : RegisterWindowComponent(name, context, params, this, RegisterBank::onlyWidth(4))
{
    using Self = Component__Orvex_Host_System_Id;
    bank.setUnmappedHook(hook<&Self::onReservedRead>());
    // A debugger's bus access is a bus access.
    device.read.addBinding(fab::memberBinding(this, &Self::abstract_port__device__read));
    device.debugRead.addBinding(fab::memberBinding(this, &Self::abstract_port__device__read));
    device.write.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
    device.debugWrite.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
}

Table<RegisterRow> Component__Orvex_Host_System_Id::registerRows()
{
    using Self = Component__Orvex_Host_System_Id;
    constexpr RegisterHook configuration = hook<&Self::onConfigurationRead>();
    constexpr RegisterHook reserved = hook<&Self::onReservedRead>();
    // In the order of the debug register table.
    static const RegisterRow rows[] = {
        readOnly(BSYS_CFG0, "BSYS_CFG[0]", 0).refusedToDebugger().readHook(configuration),
        readOnly(BSYS_CFG1, "BSYS_CFG[1]", 0).refusedToDebugger().readHook(configuration),
        readOnly(BSYS_CFG2, "BSYS_CFG[2]", 0).refusedToDebugger().readHook(configuration),
        readOnly(BSYS_CFG3, "BSYS_CFG[3]", 0).refusedToDebugger(),
        readOnly(SOC_ID, "SOC_ID", 0).refusedToDebugger().readHook(configuration),
        readOnly(IIDR, "IIDR", 0).refusedToDebugger().readHook(configuration),
        identificationRow(IdBlock, PID0, "PID0"),
        identificationRow(IdBlock, PID1, "PID1"),
        identificationRow(IdBlock, PID2, "PID2"),
        identificationRow(IdBlock, PID3, "PID3"),
        identificationRow(IdBlock, PID4, "PID4"),
        identificationRow(IdBlock, PID5, "PID5").readHook(reserved),
        identificationRow(IdBlock, PID6, "PID6").readHook(reserved),
        identificationRow(IdBlock, PID7, "PID7").readHook(reserved),
        identificationRow(IdBlock, CID0, "CID0"),
        identificationRow(IdBlock, CID1, "CID1"),
        identificationRow(IdBlock, CID2, "CID2"),
        identificationRow(IdBlock, CID3, "CID3"),
    };
    return rows;
}

const GeneratedDescription& Component__Orvex_Host_System_Id::describe()
{
    using Self = Component__Orvex_Host_System_Id;
    static const PropertyTable properties =
        makePropertyTable({"Orvex_Host_System_Id", "Peripheral", "Orvex Host System ID Register", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::numHostCpu>(
            intParameter(0x1000009B, "NUM_HOST_CPU", "Number of CPUs in Host System", 1, 4, 4, "0x4")),
        parameter<&Self::numExtsys>(
            intParameter(0x10000069, "NUM_EXTSYS", "Number of External System Implemented", 0, 4, 1, "1")),
        parameter<&Self::extsysZorval>(boolParameter(
            0x1000009C, "EXTSYS_VANTOR_QV", " External Systems implemented with Vantor Zorval", true, "true")),
        parameter<&Self::ocvmEnable>(
            intParameter(0x1000009D, "OCVM_EN", "Indicates if the OCVM interface is supported", 0, 1, 1, "0x1")),
        parameter<&Self::numExpansionMasters>(
            intParameter(0x1000009E, "NUM_EXP_MST", "Number of Expansion Master interfaces", 1, 4, 2, "0x2")),
        parameter<&Self::numExpansionSlaves>(
            intParameter(0x1000009F, "NUM_EXP_SLV", "Number of Expansion Slave interfaces", 1, 4, 2, "0x2")),
        parameter<&Self::variant>(intParameter(0x100000A0, "VARIANT", "Major revision of SOC", 0, 15, 0, "0x0")),
        parameter<&Self::revision>(intParameter(0x100000A1, "REVISION", "Minor revision of SOC", 0, 15, 0, "0x0")),
    };
    static const auto registers = debugRegistersOf<18>(registerRows());
    static const GeneratedDescription description{properties.data(), parameters, RegisterWindowChildren, registers,
                                                  TraceReset};
    return description;
}

void Component__Orvex_Host_System_Id::add_abstractports__()
{
    publishSlavePort("pvbus_s", pvbus_s);
}

pv::Tx_Result Component__Orvex_Host_System_Id::abstract_port__device__read(pv::ReadTransaction tx)
{
    const uint32_t size = tx.getAccessByteWidth();
    if (!tx.isAligned()) {
        if (diagnostics >= 1)
            warn(": unaligned read - aborting\n");
        return pv::Tx_Result::UNDEFINED;
    }
    if (size != 4) {
        if (diagnostics >= 2)
            warn(": ignoring read of unsupported size access\n");
        return pv::Tx_Result::UNDEFINED;
    }
    return bank.read(tx);
}

pv::Tx_Result Component__Orvex_Host_System_Id::abstract_port__device__write(pv::WriteTransaction)
{
    return pv::Tx_Result::OK;
}

uint32_t Component__Orvex_Host_System_Id::get_bsys_cfg1() const
{
    if (numExtsys < 1 || numExtsys > 4)
        return 0;
    const uint32_t field = extsysZorval ? 0x3 : 0x2;
    uint32_t value = 0;
    for (unsigned system = 0; system < numExtsys; ++system)
        value |= field << (4 * system);
    return value;
}

void Component__Orvex_Host_System_Id::onConfigurationRead(RegisterAccess& access)
{
    switch (access.offset) {
    case BSYS_CFG0:
        access.value = numHostCpu & 0xFu;
        break;
    case BSYS_CFG1:
        access.value = get_bsys_cfg1();
        break;
    case BSYS_CFG2:
        access.value = (uint32_t(ocvmEnable & 1u) << 24) | (uint32_t(numExpansionMasters & 0xFu) << 20) |
                       (uint32_t(numExpansionSlaves & 0xFu) << 16);
        break;
    case SOC_ID:
        access.value = (ChipPartNumber << 20) | (uint32_t(variant & 0xFu) << 16) | (uint32_t(revision & 0xFu) << 12) |
                       implementerCode(IdBlock);
        break;
    case IIDR:
        access.value = (uint32_t(IdBlock.partNumber) << 20) | (uint32_t(IdBlock.revision) << 12) |
                       implementerCode(IdBlock);
        break;
    default:
        break;
    }
}

void Component__Orvex_Host_System_Id::onReservedRead(RegisterAccess& access)
{
    // Writes never reach the bank.
    access.value = 0;
    warnAt(": Read access error : Reserved space at 0x", access.offset);
}

}  // namespace IoT_Halvane_2400_NMS
