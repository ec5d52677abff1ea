#include "Components/interrupt_router/Interrupt_Router.h"

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <vector>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/PublishPortArray.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/PortBinding.h"

namespace Interrupt_Router_NS {

using namespace IoT_Halvane_2400_NMS;

namespace {

// The router's messages, verbatim; some are followed by a number and a line end.
namespace text {
constexpr const char* LdCtrlReserved =
    "Read error: ld_ctrl.reg_data is reserved when LDE.1 or LDE.2 is not implemented\n";
constexpr const char* InfoRaz =
    "Read error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_info[shd_int_sel.reg_data].reg_data fields are RAZ/WI\n";
constexpr const char* CfgReadRaz =
    "Read error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_cfg[shd_int_sel.reg_data].reg_data fields are RAZ/WI\n";
constexpr const char* LCtrlReadRaz =
    "Read error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_lctrl[shd_int_sel.reg_data].reg_data fields are "
    "RAZ/WI\n";
constexpr const char* TamperUnavailable = "Register not available when LDE_LVL is zero\n";
constexpr const char* TamperReadMaster = "Read error: int_rtr_tmp_st.reg_data cannot be accessed by master with ID:\n";
constexpr const char* TamperWriteMaster =
    "Write error: int_rtr_tmp_st.reg_data cannot be accessed by master with ID:\n";
constexpr const char* InvalidRead = "Read access error: Invalid address 0x";
constexpr const char* InvalidWrite = "Write access error: Invalid address 0x";
constexpr const char* LockdownUnavailable = " Lockdown Interface not available for LDE_LVL other than 1 and 2\n";
constexpr const char* LdCtrlLocked =
    "Write error:ld_ctrl.reg_data.LOCK is not updateable when lockdown state is Partial/Full\n";
constexpr const char* CfgWriteRaz =
    "Write error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_cfg[shd_int_sel.reg_data].reg_data fields are RAZ/WI\n";
constexpr const char* CfgFull =
    "Write error: shd_int_cfg[shd_int_sel.reg_data].reg_data cannot be updated when lockdown state is Full\n";
constexpr const char* CfgLocked =
    "Write error: shd_int_cfg[shd_int_sel.reg_data].reg_data cannot be updated when "
    "shd_int_lctrl[shd_int_sel.reg_data].reg_data.LOCK is set\n";
constexpr const char* LCtrlWriteRaz =
    "Write error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_lctrl[shd_int_sel.reg_data].reg_data fields are "
    "RAZ/WI\n";
constexpr const char* LCtrlUnavailable =
    " Shared Interrupt Lockdown Interface not available for LDE_LVL other than two\n";
constexpr const char* LCtrlFull =
    " Cannot update shd_int_lctrl[shd_int_sel.reg_data].reg_data.LOCK when lockdown state is Full\n";
constexpr const char* LCtrlPartial =
    " Cannot unlock shd_int_lctrl[shd_int_sel.reg_data].reg_data.LOCK when lockdown state is Partial\n";
constexpr const char* ArraySize =
    "Write error: Array size can be max upto the NUM_INTERRUPTS\nThe content of the array is undefined\n";
constexpr const char* DiagnosticsPrefix = "Interrupt_Router::setOutInterrupts(): ";
}  // namespace text

constexpr uint32_t Partial = 2;
constexpr uint32_t Full = 3;
constexpr uint32_t LockBit = 1u << 2;
constexpr uint32_t InterruptLock = 0x80000000u;
constexpr uint32_t TamperValid = 0x80000000u;
constexpr uint32_t TamperOverflow = 0x40000000u;
constexpr uint32_t LargestListEntry = 0xFFFF;

constexpr uint32_t Shared = Interrupt_Router::MaxSharedInterrupts;

// Identification: part number 0x0B7 of a designer without a code, revision 0.
constexpr uint32_t Pid0 = 0xB7;
constexpr uint32_t Pid1 = 0x00;
constexpr uint32_t Pid2 = 0x08;
constexpr uint32_t Pid4 = 0x00;

const vadedi::VESKParameterInfo_t Parameters[] = {
    {1, "rw_access", vadedi::VESK_PARAM_INT,
     "Stream ID of master with Read Write access to the tamper status register", 0, 0, 32, 0, ""},
    {2, "ro_access", vadedi::VESK_PARAM_INT, "Stream ID of master with Read Only access", 0, 0, 32, 0, ""},
    {3, "num_shd_int", vadedi::VESK_PARAM_INT, "Number of shared interrupts supported", 0, 0, 0x10000, 1, ""},
    {4, "num_ici", vadedi::VESK_PARAM_INT, "Number of Interrupt Controllers Interrupt interface", 0, 2, 16, 3, ""},
    {5, "ici_dst", vadedi::VESK_PARAM_STRING,
     "Interrupt Controller Destination, one value per shared interrupt.\n"
     "    Each value lies between 0 and 2^16-1; bit k set in the value at index n\n"
     "    means shared interrupt n may be routed to interrupt controller interface k",
     0, 0, 0, 0, "3,3,3,7,7,7,7,7,7,6,6,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
    {6, "ici_en", vadedi::VESK_PARAM_STRING,
     "Interrupt Controller Enable, one value per shared interrupt.\n"
     "    Each value lies between 0 and 2^16-1; bit k set in the value at index n\n"
     "    means shared interrupt n is routed to interrupt controller interface k",
     0, 0, 0, 0, "1,1,1,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
    {7, "lde_lvl", vadedi::VESK_PARAM_INT,
     "Lockdown Extension Level.\n"
     "    0, 1 and 2: LDE.0, LDE.1 and LDE.2 are implemented; other values are reserved",
     0, 0, 2, 2, ""},
    {8, "diagnostics", vadedi::VESK_PARAM_INT, "Diagnostics to indicate debug level", 0, 0, 4, 0, ""},
};
constexpr uint32_t ParameterCount = sizeof Parameters / sizeof Parameters[0];

const vadedi::VESKTargetInfo_t Target(0, "Interrupt_Router", "", "2.0.34", "Interrupt_Router Controller IP",
                                      "SystemIP", ParameterCount, false, 0, "", 0, "", false);

fab::TargetInfo targetInfo()
{
    return fab::componentTargetInfo(Target, Parameters);
}

const vadedi::VESKParameterInfo_t& parameterInfo(const char* name)
{
    for (const vadedi::VESKParameterInfo_t& info : Parameters)
        if (std::string(name) == info.name)
            return info;
    return Parameters[0];
}

// The router's debug target: its registers, parameters and checkpoint.
class RouterDebugTarget : public pl::VESKInterface
{
public:
    RouterDebugTarget(const std::string& name, fab::SimulationContext* context) : pl::VESKInterface(name, context)
    {
        vadedi::AssignString(features.targetName, Target.targetName, sizeof features.targetName);
        vadedi::AssignString(features.targetVersion, Target.version, sizeof features.targetVersion);
    }
};

std::string hexOf(uint64_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

const char* stateText(fab::Signal::State state)
{
    return state == fab::Signal::Set ? "Set" : "Clear";
}

// Unsigned decimal or "0x" hexadecimal numbers, each optionally followed by one ",";
// reading stops at the first character that starts no number.
std::vector<uint64_t> numbersOf(const std::string& list)
{
    std::vector<uint64_t> numbers;
    const char* at = list.c_str();
    for (;;) {
        while (*at == ' ' || *at == '\t')
            ++at;
        if (!std::isdigit(static_cast<unsigned char>(*at)))
            break;
        const bool hex = at[0] == '0' && (at[1] == 'x' || at[1] == 'X') &&
                         std::isxdigit(static_cast<unsigned char>(at[2]));
        char* end = nullptr;
        numbers.push_back(std::strtoull(hex ? at + 2 : at, &end, hex ? 16 : 10));
        at = end;
        if (*at == ',')
            ++at;
    }
    return numbers;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The register map

Table<RegisterRow> Interrupt_Router::registerTable()
{
    using R = Interrupt_Router;
    const RegisterHook invalid = hook<&R::onInvalidAddress>();
    static const RegisterRow rows[] = {
        readWrite(INT_RTR_CTRL_OFFSET, "INT_RTR_CTRL", 1, 0x1).writeHook(hook<&R::onCtrlWrite>()),
        readWrite(LD_CTRL_OFFSET, "LD_CTRL", 0, 0x3)
            .readHook(hook<&R::onLdCtrlRead>())
            .writeHook(hook<&R::updateLDCtrl>()),
        readOnly(SHD_INT_INFO_OFFSET, "SHD_INT_INFO", 15)
            .array(Shared, SHD_INT_SEL_OFFSET, 0xFFFF)
            .readHook(hook<&R::onSelectedRead>()),
        readWrite(SHD_INT_CFG_OFFSET, "SHD_INT_CFG", 15)
            .array(Shared, SHD_INT_SEL_OFFSET, 0xFFFF)
            .readHook(hook<&R::onSelectedRead>())
            .writeHook(hook<&R::updateShdIntCfg>()),
        readWrite(SHD_INT_LCTRL_OFFSET, "SHD_INT_LCTRL", 0, InterruptLock)
            .array(Shared, SHD_INT_SEL_OFFSET, 0xFFFF)
            .readHook(hook<&R::onSelectedRead>())
            .writeHook(hook<&R::updateShdIntLCtrl>()),
        readWrite(SHD_INT_SEL_OFFSET, "SHD_INT_SEL", 0, 0xFFFF),
        writeOneToClear(INT_RTR_TMP_ST_OFFSET, "INT_RTR_TMP_ST", 0, TamperValid | TamperOverflow)
            .readHook(hook<&R::onTamperRead>())
            .writeHook(hook<&R::updateTamperIntReg>()),
        readOnly(INT_RTR_CAP_OFFSET, "INT_RTR_CAP", 0),
        readOnly(INT_RTR_CFG_OFFSET, "INT_RTR_CFG", 0),
        readOnly(PID4_OFFSET, "PID4", Pid4).writeHook(invalid),
        readOnly(PID5_OFFSET, "PID5", 0).writeHook(invalid),
        readOnly(PID6_OFFSET, "PID6", 0).writeHook(invalid),
        readOnly(PID7_OFFSET, "PID7", 0).writeHook(invalid),
        readOnly(PID0_OFFSET, "PID0", Pid0).writeHook(invalid),
        readOnly(PID1_OFFSET, "PID1", Pid1).writeHook(invalid),
        readOnly(PID2_OFFSET, "PID2", Pid2).writeHook(invalid),
        readOnly(PID3_OFFSET, "PID3", 0).writeHook(invalid),
        readOnly(CID0_OFFSET, "CID0", 0x0D).writeHook(invalid),
        readOnly(CID1_OFFSET, "CID1", 0xF0).writeHook(invalid),
        readOnly(CID2_OFFSET, "CID2", 0x05).writeHook(invalid),
        readOnly(CID3_OFFSET, "CID3", 0xB1).writeHook(invalid),
    };
    return rows;
}

// ---------------------------------------------------------------------------------------
// Construction

Interrupt_Router::Interrupt_Router(const std::string& name, fab::SimulationContext* context,
                                   const fab::Params& params)
    : fab::Component(name, context),
      settings(readParameters(params)),
      registers(registerTable(), this, RegisterBank::onlyWidth(4))
{
    addPorts();
    busSlave = PVBusSlave_Create(subcompHierName("pvbusslave"), context, 0x10000, pv::ACCESS_64_BITS);
    add(busSlave);
    pvbus_s.connectTo(busSlave->getBusPort(), fab::EdgeLabelPtr());
    busSlave->getDevice().connectTo(device, fab::EdgeLabelPtr());
    registers.bindDevice(device);
    registers.setUnmappedHook(hook<&Interrupt_Router::onInvalidAddress>());
    addRegisters();
    addDebugTarget(params);
    driveTamperInterrupt(false);
}

Interrupt_Router::~Interrupt_Router()
{
    removeVESK("");
}

uint32_t Interrupt_Router::clampedParameter(const fab::Params& params, const char* name, uint32_t fallback,
                                            uint32_t min, uint32_t max)
{
    const unsigned long value = params.getWithDefault<unsigned long>(name, fallback);
    if (value >= min && value <= max)
        return uint32_t(value);
    const uint32_t used = value < min ? min : max;
    std::ostringstream text;
    text << name << " is " << value << ", outside " << min << " to " << max << "; using " << used << "\n";
    warn(text.str());
    return used;
}

Interrupt_Router::Settings Interrupt_Router::readParameters(const fab::Params& params)
{
    auto integer = [&](const char* name, uint32_t fallback, uint32_t max) {
        const vadedi::VESKParameterInfo_t& info = parameterInfo(name);
        return clampedParameter(params, name, fallback, uint32_t(info.minValue), max);
    };
    Settings read;
    read.rwAccess = integer("rw_access", 0, 32);
    read.roAccess = integer("ro_access", 0, 32);
    // The router holds no more slots than these, whatever the published range.
    read.numShdInt = integer("num_shd_int", 2, MaxSharedInterrupts);
    read.numIci = integer("num_ici", 2, MaxInterfaces);
    read.iciDst = params.getWithDefault<std::string>("ici_dst", "");
    read.iciEn = params.getWithDefault<std::string>("ici_en", "");
    read.ldeLvl = integer("lde_lvl", 2, 2);
    read.diagnostics = integer("diagnostics", 0, 4);
    return read;
}

void Interrupt_Router::addRegisters()
{
    registers.setResetValue(INT_RTR_CAP_OFFSET, settings.ldeLvl);
    // An empty router has no last interrupt: its field shows none rather than reaching
    // into the interface count.
    registers.setResetValue(INT_RTR_CFG_OFFSET,
                            ((settings.numShdInt - 1) & 0xFFFF) | ((settings.numIci - 1) << 16));
    for (const uint32_t offset : {SHD_INT_INFO_OFFSET, SHD_INT_CFG_OFFSET, SHD_INT_LCTRL_OFFSET})
        registers.setElementCount(offset, settings.numShdInt);
    registers.reset();
}

void Interrupt_Router::addPorts()
{
    using fab::memberBinding;
    reset_signal.setValue.addBinding(memberBinding(this, &Interrupt_Router::reset));
    lockdown.setValue.addBinding(memberBinding(this, &Interrupt_Router::setLockStatus));
    for (uint32_t index = 0; index < settings.numShdInt; ++index)
        shared_interrupt[index].setValue.bind_vector_behaviour(index, this, &Interrupt_Router::setOutInterrupts);

    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("reset_signal", reset_signal);
    publishMasterPort("tamper_interrupt", tamper_interrupt);
    publishSlavePort("lockdown", lockdown);
    fab::publishPortArray(*this, "shared_interrupt", shared_interrupt);
    for (uint32_t interface = 0; interface < MaxInterfaces; ++interface)
        fab::publishPortArray(*this, "out_interrupts" + std::to_string(interface), out_interrupts[interface]);
}

void Interrupt_Router::addDebugTarget(const fab::Params& params)
{
    debugTarget = std::make_unique<RouterDebugTarget>(getName(), simulationContext);
    registers.declareDebugRegisters(*debugTarget, "Interrupt_Router");
    const fab::TargetInfo info = targetInfo();
    debugTarget->addParameters(&info, params);
    checkpoint = std::make_unique<RegisterBankCheckpoint>(debugTarget.get(), registers, "root",
                                                          [this](cp::SerializationInterface* s) { serializeTamperLine(s); });
    checkpoint->set_output_driver([this] { driveTamperInterrupt(tamperDriven); });
    if (auto* registry = dynamic_cast<vadedi::CAInterfaceRegistryIF*>(
            debugTarget->ObtainInterface(vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr)))
        registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(),
                                    checkpoint.get());
    addVESK("", debugTarget.get());
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
}

// ---------------------------------------------------------------------------------------
// Signals

void Interrupt_Router::setOutInterrupts(uint32_t index, fab::Signal::State state)
{
    if (index >= settings.numShdInt)
        return;
    const uint32_t route =
        uint32_t(registers.value(SHD_INT_INFO_OFFSET, index) & registers.value(SHD_INT_CFG_OFFSET, index));
    for (uint32_t interface = 0; interface < settings.numIci; ++interface) {
        if (settings.diagnostics > 3)
            fab::MessageStream(STDOUT_FILENO)
                << text::DiagnosticsPrefix << "ICI: " << interface << ", Interrupt Num: " << index
                << ", Interrupt Route: 0x" << hexOf(route) << ", Signal State: " << stateText(state) << "\n";
        if ((route >> interface & 1) && index < OutputsPerInterface)
            out_interrupts[interface][index].setValue(state);
    }
}

void Interrupt_Router::setLockStatus(fab::Signal::State state)
{
    const uint64_t value = registers.value(LD_CTRL_OFFSET);
    registers.setValue(LD_CTRL_OFFSET, state == fab::Signal::Set ? value | LockBit : value & ~uint64_t(LockBit));
}

void Interrupt_Router::reset(fab::Signal::State state)
{
    if (state != fab::Signal::Set)
        return;
    driveTamperInterrupt(false);
    registers.reset();
    parseInputString(settings.iciDst, SHD_INT_INFO_OFFSET, "ici_dst");
    parseInputString(settings.iciEn, SHD_INT_CFG_OFFSET, "ici_en");
}

void Interrupt_Router::parseInputString(const std::string& list, uint32_t arrayOffset, const char* parameter)
{
    const std::vector<uint64_t> numbers = numbersOf(list);
    if (numbers.size() > MaxSharedInterrupts) {
        warn(text::ArraySize);
        return;
    }
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        if (numbers[index] > LargestListEntry) {
            warn(std::string(parameter) + ": entry " + std::to_string(index) + " is 0x" + hexOf(numbers[index]) +
                 ", above 0x" + hexOf(LargestListEntry) + "; the list is not loaded\n");
            return;
        }
    }
    for (std::size_t index = 0; index < numbers.size(); ++index)
        registers.setValue(arrayOffset, numbers[index], uint32_t(index));
}

// ---------------------------------------------------------------------------------------
// Violations

void Interrupt_Router::driveTamperInterrupt(bool set)
{
    tamperDriven = set;
    tamper_interrupt.setValue(set ? fab::Signal::Set : fab::Signal::Clear);
}

void Interrupt_Router::serializeTamperLine(cp::SerializationInterface* s)
{
    bool driven = tamperDriven;
    if (s->has_field("tamper_interrupt"))
        s->field("tamper_interrupt", driven);
    else  // a record written before the level was kept: the line follows its violation
        driven = registers.value(INT_RTR_TMP_ST_OFFSET) & TamperValid;
    // Driven once every record is back.
    if (!s->serializing())
        tamperDriven = driven;
}

void Interrupt_Router::processTamperState(uint32_t offset)
{
    const uint32_t status = uint32_t(registers.value(INT_RTR_TMP_ST_OFFSET));
    registers.setValue(INT_RTR_TMP_ST_OFFSET,
                       status & TamperValid ? status | TamperOverflow : TamperValid | (offset << 2));
    driveTamperInterrupt(true);
}

void Interrupt_Router::violation(RegisterAccess& access)
{
    processTamperState(access.offset);
    access.store = false;
    if (access.write && (registers.value(INT_RTR_CTRL_OFFSET) & 1))
        access.refused = true;
}

// ---------------------------------------------------------------------------------------
// Register hooks

void Interrupt_Router::onCtrlWrite(RegisterAccess& access)
{
    if (ldeLevel() != 0 && lockdownState() == Partial)
        violation(access);
}

void Interrupt_Router::onLdCtrlRead(RegisterAccess& access)
{
    if (ldeLevel() != 0)
        return;
    warn(text::LdCtrlReserved);
    access.value = 0;
}

void Interrupt_Router::updateLDCtrl(RegisterAccess& access)
{
    const uint32_t level = ldeLevel();
    if (level != 1 && level != 2) {
        warn(text::LockdownUnavailable);
        access.store = false;
        return;
    }
    if (lockdownState() >= Partial && (access.current & LockBit)) {
        warn(text::LdCtrlLocked);
        violation(access);
        return;
    }
    const uint64_t state = access.written & 3;
    // State 1 does not exist; the lock bit reads 0 until the input changes again.
    access.value = state == 1 ? 0 : state;
}

void Interrupt_Router::onSelectedRead(RegisterAccess& access)
{
    if (access.offset == SHD_INT_LCTRL_OFFSET && ldeLevel() != 2) {
        access.value = 0;
        return;
    }
    if (access.elementInRange)
        return;
    warn(access.offset == SHD_INT_INFO_OFFSET  ? text::InfoRaz
         : access.offset == SHD_INT_CFG_OFFSET ? text::CfgReadRaz
                                               : text::LCtrlReadRaz);
    access.value = 0;
}

void Interrupt_Router::updateShdIntCfg(RegisterAccess& access)
{
    if (!access.elementInRange) {
        warn(text::CfgWriteRaz);
        access.store = false;
        return;
    }
    const uint64_t possible = registers.value(SHD_INT_INFO_OFFSET, access.element);
    access.value = access.written & possible;
    if (ldeLevel() == 0)
        return;
    if (lockdownState() == Full) {
        warn(text::CfgFull);
        violation(access);
    } else if (registers.value(SHD_INT_LCTRL_OFFSET, access.element) & InterruptLock) {
        warn(text::CfgLocked);
        violation(access);
    }
}

void Interrupt_Router::updateShdIntLCtrl(RegisterAccess& access)
{
    if (!access.elementInRange) {
        warn(text::LCtrlWriteRaz);
        access.store = false;
    } else if (ldeLevel() != 2) {
        warn(text::LCtrlUnavailable);
        access.store = false;
    } else if (lockdownState() == Full) {
        warn(text::LCtrlFull);
        violation(access);
    } else if (lockdownState() == Partial && (access.current & InterruptLock)) {
        warn(text::LCtrlPartial);
        violation(access);
    }
}

void Interrupt_Router::onTamperRead(RegisterAccess& access)
{
    if (ldeLevel() == 0) {
        warn(text::TamperUnavailable);
        access.value = 0;
    } else if (authorised(access)) {
        access.value = access.current & TamperValid ? access.current : 0;
    } else {
        warn(text::TamperReadMaster + std::to_string(access.masterId >> 16) + "\n");
        processTamperState(INT_RTR_TMP_ST_OFFSET);
        access.value = 0;
    }
}

void Interrupt_Router::updateTamperIntReg(RegisterAccess& access)
{
    if (!authorised(access)) {
        warn(text::TamperWriteMaster + std::to_string(access.masterId >> 16) + "\n");
        violation(access);
    } else if (ldeLevel() == 0) {
        access.store = false;
    } else if (access.written & (TamperValid | TamperOverflow)) {
        driveTamperInterrupt(false);
    }
}

void Interrupt_Router::onInvalidAddress(RegisterAccess& access)
{
    warn((access.write ? text::InvalidWrite : text::InvalidRead) + hexOf(access.offset) + "\n");
}

// ---------------------------------------------------------------------------------------
// Factory

Interrupt_Router_Factory::Interrupt_Router_Factory() : fab::PLComponentFactory(targetInfo()) {}

fab::ComponentBase* Interrupt_Router_Factory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                         const fab::Params& params)
{
    return new Interrupt_Router(name, context, params);
}

}  // namespace Interrupt_Router_NS

Interrupt_Router_NS::Interrupt_Router_Factory* Interrupt_Router_GetFactory()
{
    return new Interrupt_Router_NS::Interrupt_Router_Factory;
}
