/*
 * Connects the crypto core to the simulation framework: buses, signal lines, parameters, trace
 * sources and a debug target. The constructor creates the core, hands it the parameters, then
 * joins the ports to member functions and the core's callbacks to the outgoing ports. Incoming
 * register accesses are checked for shape, passed to the core's bus functions and then to its
 * register map, and traced; the core's own transfers and line changes come back through the
 * callbacks. One flag read during construction turns bus accesses and line changes into no-ops.
 * The factory at the end publishes the target and its parameter defaults.
 */
#include "Components/Vaultrix520/gen_Vaultrix520.h"

#include <cstring>
#include <utility>

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Core/DependentParameterGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/SecretParameters.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/TraceBypass.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace {

constexpr const char* EnabledTargetName = "Vaultrix520";
constexpr const char* DisabledTargetName = "Vaultrix520_IS_DISABLE";

const char* targetNameOf(bool disabled)
{
    return disabled ? DisabledTargetName : EnabledTargetName;
}

// The crypto unit's target as the engine registers it: a disabled unit is named in the
// engine's registry as its debug target names itself. The engine asks once a platform's
// parameters are known, with the target as the platform published it, whose record is a
// copy of the unit's own (a parent factory's, or this object's): never a constant table.
class TargetNaming : public fab::DependentParameterGenerator
{
public:
    // The published target is copied first, then its two pointers are turned to this object's own
    // record and to this object as generator. Later renames therefore leave the published record
    // alone. Because of those pointers the object must stay where it is for as long as the target
    // is in use: a copy would still point into the first object.
    explicit TargetNaming(const fab::TargetInfo& published) : record(*published.targetInfo), target(published)
    {
        target.targetInfo = &record;
        target.dependentParameterGenerator = this;
    }

    const fab::TargetInfo& targetInfo() const { return target; }

    std::vector<vadedi::VESKParameterInfo_t> generateParameterInfos(std::ostream&, const fab::Params&,
                                                                    const fab::Params&) override
    {
        return {};
    }
    // The flag is looked up under the instance's path: an instance named "soc.crypto" is asked for
    // "soc.crypto.DISABLE_DEVICE", one without a name for plain "DISABLE_DEVICE". A flag that is
    // not given stays false and selects the enabled name.
    bool updateTargetInfo(const fab::TargetInfo& named, const fab::Params& params) override
    {
        const std::string prefix = named.instanceName.empty() ? std::string() : named.instanceName + ".";
        bool disabled = false;
        params.get(prefix + "DISABLE_DEVICE", disabled);
        // Casting const away is defined only because the record behind the pointer is an ordinary
        // writable object; with a constant table there, the write below would be undefined
        // behaviour.
        auto* copy = const_cast<vadedi::VESKTargetInfo_t*>(named.targetInfo);
        vadedi::AssignString(copy->targetName, targetNameOf(disabled), sizeof copy->targetName);
        return true;
    }

private:
    vadedi::VESKTargetInfo_t record;
    fab::TargetInfo target;
};

using Sources = Vaultrix520::Vaultrix520TraceSources;
using Field = Sources::FieldText;

// The trace sources' texts, word for word.
constexpr Field RegisterReadFields[] = {
    {"STATUS", "status of register access, true : OK, false : ignore"},
    {"OFFSET", "Register access offset"},
    {"NSECURE", "True when the access is not a secure access"},
    {"PRIVILEGED", "True when the access is privileged access"},
    {"DATA", "The data returned by the component"},
    {"REGSTRING", "The text description of the register value"},
};
// The calls to fireEvent pass their values in this same order: status, offset, non-secure,
// privileged, data, updated value, text. An entry moved here without its argument would put values
// under the wrong names.
constexpr Field RegisterWriteFields[] = {
    {"STATUS", "Register of register access"},
    {"OFFSET", "Register access offset"},
    {"NSECURE", "True when the access is not a secure access"},
    {"PRIVILEGED", "True when the access is privileged access"},
    {"DATA", "The data written to the register"},
    {"UPDATED", "Updated value of register"},
    {"REGSTRING", "The text description of the register value"},
};
constexpr Field RunLogFields[] = {{"TYPE", "Error or Warning Message."}, {"MSG", "Run log message."}};
// Shared by the four bus sources, whose events pass status, direction, address and size in this
// order.
constexpr Field BusFields[] = {
    {"STATUS", "Memory access status"}, {"IS_READ", "Read access request"}, {"ADDR", "Address"}, {"SIZE", "SIZE"}};
constexpr Field LineFields[] = {{"STATUS", "True : Signal Set, Clear : Signal Clear"}};
constexpr Field DcuEnFields[] = {{"INDEX", "Bit-number"}, {"STATUS", "True : Signal Set, Clear : Signal Clear"}};
constexpr Field LcsFields[] = {{"DATA", "Data value"}};

const Sources::SourceText RegisterReadText = {
    "RegisterRead",
    "Register read. %{NSECURE:(S|NS)} register read of %{NAME} at %{OFFSET}, returns %{DATA} is "
    "%{STATUS:(OK|IGNORE)}",
    RegisterReadFields};
const Sources::SourceText RegisterWriteText = {
    "RegisterWrite",
    "Register write. %{NSECURE:(S|NS)} register write of %{NAME} at %{DATA} to %{OFFSET} updated value %{UPDATED} "
    "is %{STATUS:(OK|IGNORE)}",
    RegisterWriteFields};
const Sources::SourceText RunLogText = {"RunLog", "Run Log. %{TYPE:(Error|Warning)} : %{MSG}", RunLogFields};
const Sources::SourceText PvbusSText = {
    "TraceInterfacePVBUS_S", "Interface trace for PVBus Slave(Device) PVBUS_S %{STATUS:(OK|Fail)}", BusFields};
const Sources::SourceText PvbusCodeText = {
    "TraceInterfacePVBUS_CODE", "Interface trace for PVBus Slave(Device) PVBUS_CODE %{STATUS:(OK|Fail)}", BusFields};
const Sources::SourceText PvbusMText = {
    "TraceInterfacePVBUS_M", "Interface trace for PVBus master PVBUS_M %{STATUS:(OK|Fail)}", BusFields};
const Sources::SourceText PvbusNvmText = {
    "TraceInterfacePVBUS_NVM", "Interface trace for PVBus master PVBUS_NVM %{STATUS:(OK|Fail)}", BusFields};
const Sources::SourceText IrqText = {
    "TraceInterfaceIRQ", "Interface trace for Signal IRQ %{STATUS:(SET|CLEAR)}", LineFields};
const Sources::SourceText IsIdleText = {
    "TraceInterfaceIS_IDLE", "Interface trace for Signal IS_IDLE %{STATUS:(SET|CLEAR)}", LineFields};
// The clock event carries no fields, hence the null table.
const Sources::SourceText CoreClkText = {"TraceInterfaceCORE_CLK", "Interface trace for CORE_CLK", nullptr};
const Sources::SourceText SysRstNText = {
    "TraceInterfaceSYS_RST_N", "Interface trace for Signal SYS_RST_N %{STATUS:(SET|CLEAR)}", LineFields};
const Sources::SourceText PoResetNText = {
    "TraceInterfacePO_RESET_N", "Interface trace for Signal PO_RESET_N %{STATUS:(SET|CLEAR)}", LineFields};
const Sources::SourceText DcuEnText = {
    "TraceInterfaceDCU_EN", "Interface trace for Signal DCU_EN %{INDEX} %{STATUS:(SET|CLEAR)}", DcuEnFields};
const Sources::SourceText LcsText = {"TraceInterfaceLCS", "Interface trace for Value LCS %{DATA}", LcsFields};

constexpr const char* DefaultGroup = "Default";
// Turns into -1 at its one use, where it is cast to int32_t.
constexpr uint32_t NoDwarfIndex = 0xFFFFFFFF;

// Copying avoids any demand on the alignment of the bytes, which may come from a bus payload or a
// debugger's buffer. The word is in the host's byte order.
uint32_t wordAt(const uint8_t* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace

// These constructors tie each source to its text and do no more. The sources are initialised and
// offered to the trace component in Vaultrix520::init, which a disabled unit leaves at once.
Sources::registerRead_t::registerRead_t() : register_read(RegisterReadText) {}
Sources::registerWrite_t::registerWrite_t() : register_write(RegisterWriteText) {}
Sources::runlog_t::runlog_t() : described(RunLogText) {}
Sources::interface_pvbus_s_t::interface_pvbus_s_t() : bus(PvbusSText) {}
Sources::interface_pvbus_code_t::interface_pvbus_code_t() : bus(PvbusCodeText) {}
Sources::interface_pvbus_m_t::interface_pvbus_m_t() : bus(PvbusMText) {}
Sources::interface_pvbus_nvm_t::interface_pvbus_nvm_t() : bus(PvbusNvmText) {}
Sources::interface_irq_t::interface_irq_t() : line(IrqText) {}
Sources::interface_is_idle_t::interface_is_idle_t() : line(IsIdleText) {}
Sources::interface_core_clk_t::interface_core_clk_t() : described(CoreClkText) {}
Sources::interface_sys_rst_n_t::interface_sys_rst_n_t() : line(SysRstNText) {}
Sources::interface_po_reset_n_t::interface_po_reset_n_t() : line(PoResetNText) {}
Sources::interface_dcu_en_t::interface_dcu_en_t() : described(DcuEnText) {}
Sources::interface_lcs_t::interface_lcs_t() : described(LcsText) {}

// ---------------------------------------------------------------------------------------
// Debug target

Vaultrix520::Vaultrix520VESK::Vaultrix520VESK(Vaultrix520* owner, fab::SimulationContext* context)
    : pl::VESKInterface("Vaultrix520", context), owner(owner)
{
    // The limit passed is the size of the destination, so the field has to remain an array: for a
    // pointer, sizeof would give the pointer's size.
    vadedi::AssignString(features.targetVersion, pl::VESKTraceStub::releaseVersion().c_str(),
                         sizeof features.targetVersion);
}

// Called after the parameters are read, because the debug target is constructed before the
// component knows whether it is disabled.
void Vaultrix520::Vaultrix520VESK::setTargetName(bool disabled)
{
    vadedi::AssignString(features.targetName, targetNameOf(disabled), sizeof features.targetName);
}

// Reads as a secure, privileged access, so the register's access rules never refuse it, and peeks
// when the debugger wants no side effects. The buffer's present word goes in as the starting
// value: an id outside the register map leaves it alone, and the same word is then stored back. A
// disabled unit reports success without touching the buffer.
vadedi::VESKReturn_t Vaultrix520::Vaultrix520VESK::readReg(unsigned int id, unsigned char* data, bool doSideEffects)
{
    if (owner->disable_device)
        return vadedi::VESK_STATUS_OK;
    uint32_t value = wordAt(data);
    owner->registerRead(id, value, true, true, !doSideEffects);
    std::memcpy(data, &value, sizeof value);
    return vadedi::VESK_STATUS_OK;
}

// The id is the register's offset, and the write goes in as secure and privileged. It enters at
// the register step and so skips core->pvbus_s_write, which a bus write calls first. On a disabled
// unit the write is dropped and still reported as done.
vadedi::VESKReturn_t Vaultrix520::Vaultrix520VESK::writeReg(unsigned int id, const unsigned char* data, bool)
{
    if (!owner->disable_device)
        owner->pvbus_s_registerWrite(id, wordAt(data), true, true, true);
    return vadedi::VESK_STATUS_OK;
}

// ---------------------------------------------------------------------------------------
// Construction

Vaultrix520::Vaultrix520(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context), vesk(this, context)
{
    // The core has to exist before readParameters, which calls its setters, and before the
    // callbacks below are stored in it.
    core.reset(GetVaultrix520Core());
    readParameters(params);
    vesk.setTargetName(disable_device);

    using fab::memberBinding;
    // The template argument tells normal accesses (false) from debug ones (true). The order is
    // read, write, debug read, debug write, as addSlave expects.
    pvbus_s_bus_slave = addSlave("pvbus_s", "pvbus_s_bus_slave", pvbus_s, pvbus_s_device, params,
             memberBinding(this, &Vaultrix520::pvbus_s_read<false>), memberBinding(this, &Vaultrix520::pvbus_s_write<false>),
             memberBinding(this, &Vaultrix520::pvbus_s_read<true>), memberBinding(this, &Vaultrix520::pvbus_s_write<true>));
    pvbus_code_bus_slave = addSlave("pvbus_code", "pvbus_code_bus_slave", pvbus_code, pvbus_code_device, params,
             memberBinding(this, &Vaultrix520::pvbus_code_read<false>),
             memberBinding(this, &Vaultrix520::pvbus_code_write<false>),
             memberBinding(this, &Vaultrix520::pvbus_code_read<true>),
             memberBinding(this, &Vaultrix520::pvbus_code_write<true>));
    pvbus_m_generator = addMaster("pvbus_m", "pvbus_m_bus_master", pvbus_m, params, pvbus_m_bus_master);
    // The lambda captures this and uses the generator made just above, so the core may call it
    // only while the component is alive. The other callbacks set in this constructor have the same
    // limit.
    core->pvbus_m_callback = [this](bool is_read, uint64_t address, uint8_t* data, uint32_t length) {
        return pvbus_m_access(is_read, address, data, length);
    };
    pvbus_nvm_generator = addMaster("pvbus_nvm", "pvbus_nvm_bus_master", pvbus_nvm, params, pvbus_nvm_bus_master);
    core->pvbus_nvm_callback = [this](bool is_read, uint64_t address, uint8_t* data, uint32_t length) {
        return pvbus_nvm_access(is_read, address, data, length);
    };

    publishMasterPort("irq", irq);
    core->irq_callback = [this](bool level) { irq_access(level); };
    publishMasterPort("is_idle", is_idle);
    core->is_idle_callback = [this](bool level) { is_idle_access(level); };
    publishSlavePort("core_clk", core_clk);
    publishSlavePort("sys_rst_n", sys_rst_n);
    sys_rst_n.setValue.addBinding(memberBinding(this, &Vaultrix520::sys_rst_n_setValue));
    publishSlavePort("po_reset_n", po_reset_n);
    po_reset_n.setValue.addBinding(memberBinding(this, &Vaultrix520::po_reset_n_setValue));
    for (unsigned line = 0; line < DcuLines; ++line)
        publishMasterPortIndex("dcu_en", dcu_en[line], line);
    core->dcu_en_callback = [this](uint32_t line, bool level) { dcu_en_access(line, level); };
    publishMasterPort("lcs", lcs);
    core->lcs_callback = [this](uint32_t value) { lcs_access(value); };

    getControlPort().init.addBinding(memberBinding(this, &Vaultrix520::init));
    getControlPort().reset.addBinding(memberBinding(this, &Vaultrix520::reset));
    addVESK("", vesk.ObtainInterface("vadedi.VESK2", 0, nullptr));
    // The cast makes the object's type match the class that declares the bound method.
    getControlPort().populateVESKMap.addBinding(
        memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    // Whatever the core logs before this point, for instance while its setters run, does not reach
    // the run log source.
    core->runlog_callback = [this](bool is_error, const char* text) { trace_runlog(is_error, text); };
}

// The core goes first, while the ports, generators and trace sources its callbacks use still
// exist. Left to the automatic destruction of members, that order would depend on how they are
// declared.
Vaultrix520::~Vaultrix520()
{
    core.reset();
    removeVESK("");
}

namespace {

// The parameters' defaults, published by the target and taken when a parameter is not given.
const char* const AllDebugEnabled = "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
const char* const SecureDebugDefault = "0x0";
// Bits 4 and 7 set.
const char* const SdeSyncDefault = "0x90";
// A published test value, not a device secret: each device's own comes with its parameters.
const char* const KrtlDefault = "0x2B7E151628AED2A6ABF7158809CF4F3C";
// The lower 64 bits are set and the upper 64 are clear.
const char* const IcvRestrictionDefault = "0x0000000000000000ffffffffffffffff";
// The width counts addresses of 32-bit words: 6 gives 2^6 = 64 words, the 256 bytes named in the
// parameter's description. It is also the lower bound of the published range.
constexpr uint32_t OtpAddrWidthDefault = 6;

}  // namespace

// Each helper keeps a copy of the value in the component and passes that same copy to the core, so
// the two sides agree. The names and fallbacks here have to match what targetData publishes; the
// text defaults and the OTP width share constants for that, while the zero defaults are written
// out in both places.
void Vaultrix520::readParameters(const fab::Params& params)
{
    auto text = [&](const char* name, const char* fallback, std::string& copy,
                    void (Vaultrix520_core::*setter)(std::string)) {
        // The fallback is stored first because params.get leaves the copy as it is when the
        // parameter is not given.
        copy = fallback;
        params.get(name, copy);
        (core.get()->*setter)(copy);
    };
    // Takes no fallback, unlike the other two helpers: a flag that is not given keeps the value
    // the member already has.
    auto flag = [&](const char* name, bool& copy, void (Vaultrix520_core::*setter)(bool)) {
        params.get(name, copy);
        (core.get()->*setter)(copy);
    };
    auto number = [&](const char* name, uint32_t fallback, uint32_t& copy,
                      void (Vaultrix520_core::*setter)(uint32_t)) {
        unsigned int value = fallback;
        params.get(name, value);
        copy = value;
        (core.get()->*setter)(copy);
    };
    using C = Vaultrix520_core;
    text("DEFAULT_DCU_VAL_LCS_CM", AllDebugEnabled, default_dcu_val_lcs_cm, &C::set_default_dcu_val_lcs_cm);
    text("DEFAULT_DCU_VAL_LCS_DM", AllDebugEnabled, default_dcu_val_lcs_dm, &C::set_default_dcu_val_lcs_dm);
    text("DEFAULT_DCU_VAL_LCS_RMA", AllDebugEnabled, default_dcu_val_lcs_rma, &C::set_default_dcu_val_lcs_rma);
    text("DEFAULT_DCU_VAL_LCS_SECURE", SecureDebugDefault, default_dcu_val_lcs_secure, &C::set_default_dcu_val_lcs_secure);
    text("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_CM", AllDebugEnabled, dcu_permanent_disable_mask_val_lcs_cm,
         &C::set_dcu_permanent_disable_mask_val_lcs_cm);
    text("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_DM", AllDebugEnabled, dcu_permanent_disable_mask_val_lcs_dm,
         &C::set_dcu_permanent_disable_mask_val_lcs_dm);
    text("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_RMA", AllDebugEnabled, dcu_permanent_disable_mask_val_lcs_rma,
         &C::set_dcu_permanent_disable_mask_val_lcs_rma);
    text("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_SECURE", AllDebugEnabled, dcu_permanent_disable_mask_val_lcs_secure,
         &C::set_dcu_permanent_disable_mask_val_lcs_secure);
    text("DCU_BITS_IN_SDE_SYNC", SdeSyncDefault, dcu_bits_in_sde_sync, &C::set_dcu_bits_in_sde_sync);
    flag("DISABLE_DEVICE", disable_device, &C::set_disable_device);
    // A seed of 0, which the parameter's description ties to the current time, is handed on as 0;
    // nothing here replaces it.
    number("RNG_SEED", 0, rng_seed, &C::set_rng_seed);
    number("OTP_READ_MODIFY_WRITE", 0, otp_read_modify_write, &C::set_otp_read_modify_write);
    text("KRTL_VAL", KrtlDefault, krtl_val, &C::set_krtl_val);
    text("ICV_DCU_RESTRICTION_MASK", IcvRestrictionDefault, icv_dcu_restriction_mask, &C::set_icv_dcu_restriction_mask);
    flag("REMOVE_GHASH_ENGINE", remove_ghash_engine, &C::set_remove_ghash_engine);
    flag("USER_OTP_FILTERING_DISABLE", user_otp_filtering_disable, &C::set_user_otp_filtering_disable);
    number("OTP_ADDR_WIDTH_DEF", OtpAddrWidthDefault, otp_addr_width_def, &C::set_otp_addr_width_def);
}

// Builds the child that receives accesses for one bus port and links the chain an access follows:
// the component's port, the child's pvbus_s, the child's device port, then the device whose four
// delegates call the given handlers. The child is added to the component and also returned.
fab::ComponentBase* Vaultrix520::addSlave(const char* port, const char* child, pv::Bus& bus, pv::Device& device,
                           const fab::Params& params, fastdelegate::DelegateMemento read,
                           fastdelegate::DelegateMemento write, fastdelegate::DelegateMemento debugRead,
                           fastdelegate::DelegateMemento debugWrite)
{
    publishSlavePort(port, bus);
    pv::BusSlaveFactory* factory = PVBusSlave_GetFactory();
    fab::ComponentBase* slave = factory->instantiate(subcompHierName(child), simulationContext, params);
    // The factory is needed for this one child only, so it is let go as soon as the child exists.
    factory->dereference();
    add(slave);
    bus.connectTo(slave->findPort("pvbus_s"), fab::EdgeLabelPtr());
    slave->findPort("device").connectTo(device, fab::EdgeLabelPtr());
    device.read.addBinding(read);
    device.write.addBinding(write);
    device.debugRead.addBinding(debugRead);
    device.debugWrite.addBinding(debugWrite);
    return slave;
}

// The outgoing counterpart of addSlave: the child's pvbus_m feeds the component's port. The child
// comes back through the reference argument, and the result is the generator that transfer later
// uses to issue beats.
pv::TransactionGenerator* Vaultrix520::addMaster(const char* port, const char* child, pv::Bus& bus,
                                                 const fab::Params& params, fab::ComponentBase*& master)
{
    publishMasterPort(port, bus);
    pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
    master = factory->instantiate(subcompHierName(child), simulationContext, params);
    factory->dereference();
    add(master);
    master->findPort("pvbus_m").connectTo(bus, fab::EdgeLabelPtr());
    // This local port serves only to ask the child for its generator and is gone when the function
    // returns.
    pv::TransactionMasterControl control;
    control.connectTo(master->findPort("control"), fab::EdgeLabelPtr());
    return control.createTransactionGenerator();
}

// Runs from the control port, after construction. A disabled unit stops at the first test, so it
// declares no registers to the debugger and registers no trace source.
void Vaultrix520::init()
{
    if (disable_device)
        return;
    // The registers reach the debug target when a debugger first looks at them.
    vesk.declareRegistersWhenNeeded(fastdelegate::MakeDelegate(this, &Vaultrix520::declareDebugRegisters));
    auto* trace = static_cast<fab::ComponentTrace*>(
        vesk.ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
    // A source has to be listed here to be initialised and registered; adding the member alone is
    // not enough.
    fab::EventSourceBase* const sources[] = {&registerReadSource, &registerWriteSource, &runlogSource,
                                             &pvbusSSource,       &pvbusCodeSource,     &pvbusMSource,
                                             &pvbusNvmSource,     &irqSource,           &isIdleSource,
                                             &coreClkSource,      &sysRstNSource,       &poResetNSource,
                                             &dcuEnSource,        &lcsSource};
    for (fab::EventSourceBase* source : sources) {
        // Initialisation does not depend on a trace component being found, only the registration
        // does. The cast is to a reference, so a listed source that does not derive from base
        // throws std::bad_cast here.
        dynamic_cast<trace_source_details::base&>(*source).init();
        if (trace)
            trace->RegisterTraceSource(source);
    }
    // Read once per component. When set, registerText builds its text even for a source that is
    // not active.
    bypassTracing = fab::traceEnvironmentFlag("KV_TRACE_BYPASS");
}

// The id given for each register is its key in the core's map, that is its offset. The debugger
// hands the same id back to readReg and writeReg, which use it as the offset again, so the two
// must stay equal.
void Vaultrix520::declareDebugRegisters()
{
    vesk.startGroup(DefaultGroup, fastdelegate::MakeDelegate(&vesk, &Vaultrix520VESK::readReg),
                    fastdelegate::MakeDelegate(&vesk, &Vaultrix520VESK::writeReg), false);
    for (const auto& entry : core->register_map) {
        const uint32_t id = uint32_t(entry.first);
        vesk.addReg(entry.second->getName(), id, 32, entry.second->getDescription(), vadedi::VESK_REG_READ_WRITE,
                    core->read_has_side_effects(id), vadedi::VESK_REGTYPE_HEX, int32_t(NoDwarfIndex));
    }
}

void Vaultrix520::reset(int level)
{
    if (!disable_device)
        core->reset(level);
}

// ---------------------------------------------------------------------------------------
// Register window

bool Vaultrix520::refused(const ns_Vaultrix520::IRegister& reg, bool secure, bool privileged) const
{
    // Each restriction counts on its own. A non-secure, privileged access passes where only
    // getPrivilege() is true, and is refused where getSecurity() is true.
    return (!secure && reg.getSecurity()) || (!privileged && reg.getPrivilege());
}

// Gives the text for a register event, or an empty one when the source is inactive and tracing is
// not forced, which saves formatting on each access. The pointer leads into the shared eventText
// and holds only until the next text is built, so the event has to be fired straight away.
const char* Vaultrix520::registerText(const fab::EventSourceBase& source, uint64_t offset,
                                      const ns_Vaultrix520::IRegister& reg)
{
    if (!source.isActive() && !bypassTracing)
        return "";
    // Registers the core marks as secret show their name only; printString would put the value
    // into the trace.
    if (Vaultrix520_core::is_secret_register(offset))
        eventText.assign(reg.getName()).append(":[ hidden ]");
    else
        eventText = reg.printString();
    return eventText.c_str();
}

// The last argument, the debug flag, is not used: a debug read over the bus takes the core's
// ordinary read path, and only readReg can ask for a peek.
void Vaultrix520::pvbus_s_registerRead(uint64_t offset, uint32_t& value, bool secure, bool privileged, bool)
{
    registerRead(offset, value, secure, privileged, false);
}

// An offset without a register returns without an event and leaves value alone, so callers must
// set it beforehand. A refused access also leaves value alone but is traced with a false status.
// An allowed one reads through the core, either normally or as a peek.
void Vaultrix520::registerRead(uint64_t offset, uint32_t& value, bool secure, bool privileged, bool peek)
{
    const auto found = core->register_map.find(offset);
    if (found == core->register_map.end())
        return;
    const ns_Vaultrix520::IRegister& reg = *found->second;
    const bool allowed = !refused(reg, secure, privileged);
    if (allowed)
        value = peek ? core->peek_reg_pvbus_s(uint32_t(offset)) : core->read_reg_pvbus_s(uint32_t(offset));
    // Only the trace is masked: the event shows 0, while the caller still receives the value just
    // read.
    const bool secret = Vaultrix520_core::is_secret_register(offset);
    registerReadSource.fireEvent(allowed, offset, !secure, privileged, secret ? 0u : value,
                                 registerText(registerReadSource, offset, reg));
}

// The core takes the write before the event is built, because the event reports both the data
// offered and the register's value afterwards, and the two can differ. A refused write is traced
// with a false status and the value the register already held. An unknown offset does nothing.
void Vaultrix520::pvbus_s_registerWrite(uint64_t offset, uint32_t value, bool secure, bool privileged, bool)
{
    const auto found = core->register_map.find(offset);
    if (found == core->register_map.end())
        return;
    const ns_Vaultrix520::IRegister& reg = *found->second;
    const bool allowed = !refused(reg, secure, privileged);
    if (allowed)
        core->write_reg_pvbus_s(uint32_t(offset), value);
    const bool secret = Vaultrix520_core::is_secret_register(offset);
    registerWriteSource.fireEvent(allowed, offset, !secure, privileged, secret ? 0u : value,
                                  secret ? 0u : reg.getValue(), registerText(registerWriteSource, offset, reg));
}

namespace {

// Registers are reached only by whole aligned words: a 4-byte access at 0x104 passes, one at 0x106
// does not, nor does a 2-byte access anywhere.
bool isRegisterAccess(const pv::Transaction& tx)
{
    return tx.getAccessByteWidth() == 4 && tx.getAddress() % 4 == 0;
}

using CoreWindowAccess = bool (Vaultrix520_core::*)(uint64_t address, uint8_t* data, uint32_t size, bool secure,
                                                    bool privileged, bool debug);

// An access to the code window: the whole burst, or for a debugger the one beat.
template <bool debug, class Transaction>
pv::Tx_Result codeWindowAccess(Transaction& tx, bool is_read, Sources::bus& source, Vaultrix520_core& core,
                               CoreWindowAccess access)
{
    // A normal burst of 8 beats of 4 bytes gives 32 bytes; a debug access of the same width gives
    // 4.
    const uint32_t size = debug ? tx.getAccessByteWidth() : tx.getAccessByteWidth() * tx.getBeatCount();
    const bool ok = (core.*access)(tx.getAddress(), tx.getPayload()->data, size, !tx.isNonSecure(), tx.isPrivileged(),
                                   debug);
    source.fireEvent(ok, is_read, tx.getAddress(), size);
    return ok ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
}

}  // namespace

// The word is settled in two steps. The core's bus function fills the payload first; the register
// step then starts from that word and replaces it if the offset has a register and the access is
// allowed. Otherwise the first step's word is what the reader gets. A disabled unit answers OK and
// leaves the payload untouched.
template <bool debug>
pv::Tx_Result Vaultrix520::pvbus_s_read(pv::ReadTransaction tx)
{
    if (disable_device)
        return pv::Tx_Result::OK;
    if (!isRegisterAccess(tx))
        return pv::Tx_Result::ABORT;
    const bool secure = !tx.isNonSecure();
    const bool privileged = tx.isPrivileged();
    uint8_t* data = tx.getPayload()->data;
    const bool ok = core->pvbus_s_read(tx.getAddress(), data, 4, secure, privileged, debug);
    pvbusSSource.fireEvent(ok, true, tx.getAddress(), 4u);
    uint32_t value = wordAt(data);
    pvbus_s_registerRead(tx.getAddress(), value, secure, privileged, debug);
    // Tested only now so that the register event is fired in either case; on failure the
    // register's word is not copied into the payload.
    if (!ok)
        return pv::Tx_Result::ABORT;
    std::memcpy(data, &value, sizeof value);
    return pv::Tx_Result::OK;
}

// Follows the same order as the read: the core's bus function, the bus event, then the register
// write with its own event. The shape test comes first, so a misaligned or narrow access is
// aborted before it reaches the core or the trace.
template <bool debug>
pv::Tx_Result Vaultrix520::pvbus_s_write(pv::WriteTransaction tx)
{
    if (disable_device)
        return pv::Tx_Result::OK;
    if (!isRegisterAccess(tx))
        return pv::Tx_Result::ABORT;
    const bool secure = !tx.isNonSecure();
    const bool privileged = tx.isPrivileged();
    uint8_t* data = tx.getPayload()->data;
    const bool ok = core->pvbus_s_write(tx.getAddress(), data, 4 * tx.getBeatCount(), secure, privileged, debug);
    pvbusSSource.fireEvent(ok, false, tx.getAddress(), 4u);
    pvbus_s_registerWrite(tx.getAddress(), wordAt(data), secure, privileged, debug);
    return pv::Tx_Result::OK;
}

// Unlike the register window, this one sets no width or alignment rule of its own; the core's
// answer alone decides between OK and ABORT.
template <bool debug>
pv::Tx_Result Vaultrix520::pvbus_code_read(pv::ReadTransaction tx)
{
    if (disable_device)
        return pv::Tx_Result::OK;
    return codeWindowAccess<debug>(tx, true, pvbusCodeSource, *core, &Vaultrix520_core::pvbus_code_read);
}

template <bool debug>
pv::Tx_Result Vaultrix520::pvbus_code_write(pv::WriteTransaction tx)
{
    if (disable_device)
        return pv::Tx_Result::OK;
    return codeWindowAccess<debug>(tx, false, pvbusCodeSource, *core, &Vaultrix520_core::pvbus_code_write);
}

// The template bodies live in this source file, so the normal and debug forms are instantiated
// here, where other translation units that see only the declarations can link to them.
template pv::Tx_Result Vaultrix520::pvbus_s_read<false>(pv::ReadTransaction);
template pv::Tx_Result Vaultrix520::pvbus_s_read<true>(pv::ReadTransaction);
template pv::Tx_Result Vaultrix520::pvbus_s_write<false>(pv::WriteTransaction);
template pv::Tx_Result Vaultrix520::pvbus_s_write<true>(pv::WriteTransaction);
template pv::Tx_Result Vaultrix520::pvbus_code_read<false>(pv::ReadTransaction);
template pv::Tx_Result Vaultrix520::pvbus_code_read<true>(pv::ReadTransaction);
template pv::Tx_Result Vaultrix520::pvbus_code_write<false>(pv::WriteTransaction);
template pv::Tx_Result Vaultrix520::pvbus_code_write<true>(pv::WriteTransaction);

// ---------------------------------------------------------------------------------------
// Master ports

bool Vaultrix520::transfer(pv::TransactionGenerator* generator, Vaultrix520TraceSources::bus& source, bool is_read,
                           uint64_t address, uint8_t* data, uint32_t length)
{
    // Unlike an incoming access, which a disabled unit answers with OK, an outgoing one is
    // reported to the core as failed.
    if (disable_device)
        return false;
    bool ok = true;
    uint32_t width = 0;
    // Stops at the first beat that fails; beats already done are not undone. A length of 0 issues
    // no beat and still counts as success.
    for (uint32_t done = 0; ok && done < length; done += width) {
        // The width is chosen anew for each beat from the current address and the bytes left, up
        // to the 8 bytes that words can hold. Twelve bytes at 0x1004 can go as a beat of 4 and
        // then one of 8 at 0x1008.
        width = pv::widestAlignedBeat(address + done, length - done, 8);
        // Cleared for each beat, so a narrow write carries zeros, not leftovers, in the bytes it
        // does not use.
        uint32_t words[2] = {0, 0};
        const pv::AccessWidth code = pv::accessWidthFromBytes(width);
        if (is_read) {
            ok = generator->read(address + done, code, words, false, nullptr);
            // A failed beat leaves its part of the caller's buffer as it was.
            if (ok)
                std::memcpy(data + done, words, width);
        } else {
            std::memcpy(words, data + done, width);
            ok = generator->write(address + done, code, words, false, nullptr);
        }
    }
    // One event stands for the whole transfer, with the starting address and full length, however
    // many beats it took.
    source.fireEvent(ok, is_read, address, length);
    return ok;
}

bool Vaultrix520::pvbus_m_access(bool is_read, uint64_t address, uint8_t* data, uint32_t length)
{
    return transfer(pvbus_m_generator, pvbusMSource, is_read, address, data, length);
}

bool Vaultrix520::pvbus_nvm_access(bool is_read, uint64_t address, uint8_t* data, uint32_t length)
{
    return transfer(pvbus_nvm_generator, pvbusNvmSource, is_read, address, data, length);
}

// ---------------------------------------------------------------------------------------
// Lines and the run log

template <typename Source>
void Vaultrix520::driveLine(fab::Signal& port, Source& source, bool level)
{
    // A line to which nothing is bound is neither driven nor traced, so a missing event can simply
    // mean an unconnected port.
    if (disable_device || port.setValue.activeBehaviourEmpty())
        return;
    // Fired before the port is driven, so the event comes ahead of anything the receiver does in
    // response.
    source.fireEvent(level);
    port.setValue(level ? fab::Signal::Set : fab::Signal::Clear);
}

void Vaultrix520::irq_access(bool level)
{
    driveLine(irq, irqSource, level);
}

void Vaultrix520::is_idle_access(bool level)
{
    driveLine(is_idle, isIdleSource, level);
}

void Vaultrix520::dcu_en_access(uint32_t line, bool level)
{
    // The range test has to stand before the port test, which indexes the array with the same
    // number. This is driveLine's rule again, written out because the event also carries the
    // line's index.
    if (disable_device || line >= DcuLines || dcu_en[line].setValue.activeBehaviourEmpty())
        return;
    dcuEnSource.fireEvent(line, level);
    dcu_en[line].setValue(level ? fab::Signal::Set : fab::Signal::Clear);
}

void Vaultrix520::lcs_access(uint32_t value)
{
    // Carries a whole value, not a level, but keeps the same rule: no event without a bound
    // receiver.
    if (disable_device || lcs.setValue.activeBehaviourEmpty())
        return;
    lcsSource.fireEvent(value);
    lcs.setValue(value);
}

void Vaultrix520::trace_runlog(bool is_error, const char* text)
{
    // The format in RunLogText shows true as Error and false as Warning.
    runlogSource.fireEvent(is_error, text);
}

namespace {

// A reset input: traced, then handed to the core as a level.
void forwardResetLine(fab::Signal::State state, Sources::line& source, Vaultrix520_core& core,
                      void (Vaultrix520_core::*signal)(bool high))
{
    // Anything other than Set counts as low.
    const bool level = state == fab::Signal::Set;
    // Traced before the core is told, so events the core causes while handling the change appear
    // after it.
    source.fireEvent(level);
    (core.*signal)(level);
}

}  // namespace

void Vaultrix520::sys_rst_n_setValue(fab::Signal::State state)
{
    if (!disable_device)
        forwardResetLine(state, sysRstNSource, *core, &Vaultrix520_core::sys_rst_n_signal);
}

void Vaultrix520::po_reset_n_setValue(fab::Signal::State state)
{
    if (!disable_device)
        forwardResetLine(state, poResetNSource, *core, &Vaultrix520_core::po_reset_n_signal);
}

// ---------------------------------------------------------------------------------------
// Factory

void Vaultrix520ComponentFactory::bti::targetData()
{
    // Publishes the enabled name as a starting point; TargetNaming replaces it once the instance's
    // parameters are known.
    peripheral(EnabledTargetName, "Vaultrix520 Model", nullptr);
    const char* const all = AllDebugEnabled;
    // The names published from here on are those readParameters looks up, so a rename has to be
    // made in both places.
    internal_param("DEFAULT_DCU_VAL_LCS_CM", all, false,
                   "Defines the default Debug Control Unit (DCU) values to load in Chip Manufacture (CM) Lifecycle "
                   "State (LCS). By default, all debugging is enabled in CM. (128-bit hex)");
    internal_param("DEFAULT_DCU_VAL_LCS_DM", all, false,
                   "Defines the default Debug Control Unit (DCU) values to load in Device Manufacture (DM) Lifecycle "
                   "State (LCS). By default, all debugging is enabled in DM. (128-bit hex)");
    internal_param("DEFAULT_DCU_VAL_LCS_RMA", all, false,
                   "Defines the default Debug Control Unit (DCU) values to load in Return Merchandise Authorization "
                   "(RMA) Lifecycle State (LCS). By default, all debugging is enabled in RMA. (128-bit hex)");
    internal_param("DEFAULT_DCU_VAL_LCS_SECURE", SecureDebugDefault, false,
                   "Defines the default Debug Control Unit (DCU) values to load in Secure Lifecycle State (LCS). By "
                   "default, all debugging is disabled in SE. (128-bit hex)");
    internal_param("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_CM", all, false,
                   "Defines the permanent disable mask for Debug Control Unit (DCU) in Chip Manufacture (CM) "
                   "Lifecycle State (LCS). (128-bit hex)");
    internal_param("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_DM", all, false,
                   "Defines the permanent disable mask for Debug Control Unit (DCU) in Device Manufacture (DM) "
                   "Lifecycle State (LCS). (128-bit hex)");
    internal_param("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_RMA", all, false,
                   "Defines the permanent disable mask for Debug Control Unit (DCU) in Return Merchandise "
                   "Authorization (RMA) Lifecycle State (LCS). (128-bit hex)");
    internal_param("DCU_PERMANENT_DISABLE_MASK_VAL_LCS_SECURE", all, false,
                   "Defines the permanent disable mask for Debug Control Unit (DCU) in Secure Lifecycle State (LCS). "
                   "(128-bit hex)");
    internal_param("DCU_BITS_IN_SDE_SYNC", SdeSyncDefault, false,
                   "Defines the specific Debug Control Unit (DCU) bits that are used for secure debug. (128-bit hex)");
    internal_param("DISABLE_DEVICE", false, false, "Disable device and ignore all interfaces");
    internal_param("RNG_SEED", uint64_t(0), uint64_t(0xFFFFFFFF), uint64_t(0), false,
                   "Seed value for random number generator, if 0 : use current time");
    internal_param("OTP_READ_MODIFY_WRITE", uint64_t(0), uint64_t(0xFFFFFFFF), uint64_t(0), false,
                   "0: No Read modify write. 1: Data written is XOR of data in OTP and new data written. 2: Data "
                   "written simulate OTP memory behavior");
    // This name is also passed to declareSecretParameter in Vaultrix520_GetFactory, which keeps
    // the value from being printed; a rename has to include that call.
    internal_param("KRTL_VAL", KrtlDefault, false, "The Krtl value. (128-bit hex)");
    internal_param("ICV_DCU_RESTRICTION_MASK", IcvRestrictionDefault, false,
                   "The ICV DCU restriction mask parameter. (128-bit hex)");
    internal_param("REMOVE_GHASH_ENGINE", false, false, "Set True to remove the GHASH engine");
    internal_param("USER_OTP_FILTERING_DISABLE", false, false,
                   "User area in OTP can be written in all LCS, and not just in CM LCS");
    // Limits the width to 6 through 11. At the upper end, 2^11 words of 4 bytes give the 8192
    // bytes in the description.
    internal_param("OTP_ADDR_WIDTH_DEF", uint64_t(OtpAddrWidthDefault), uint64_t(11), uint64_t(OtpAddrWidthDefault), false,
                   "Define OTP address width (0x6=256B, 0x7=512B, 0x8=1024B, 0x9=2048B, 0xa=4096B, 0xb=8192B)");
}

// Dropping the last reference destroys the factory, so the caller must not use it afterwards. It
// also means that a factory has to be created with new.
void Vaultrix520ComponentFactory::dereference()
{
    if (--references == 0)
        delete this;
}

// The component takes nothing from the factory, so it can outlive it.
fab::ComponentBase* Vaultrix520ComponentFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                             const fab::Params& params)
{
    return new Vaultrix520(name, context, params);
}

// Gives each caller a new factory, while the target description and its naming object are made on
// the first call and shared by later ones.
fab::ComponentFactory* Vaultrix520_GetFactory()
{
    // Held by pointer and never deleted, so the published target, which refers to the naming
    // object and its record, remains valid until the process ends.
    static Vaultrix520ComponentFactory::bti* info = new Vaultrix520ComponentFactory::bti;
    static TargetNaming* naming = new TargetNaming(*info->getTargetInfo());
    // The root key is printed nowhere, under whatever path a parent publishes it and
    // whichever name the unit has.
    for (const char* name : {EnabledTargetName, DisabledTargetName})
        fab::declareSecretParameter(name, "KRTL_VAL");
    auto* factory = new Vaultrix520ComponentFactory;
    // Nobody else holds the new factory yet, so a failed publication has to delete it here before
    // passing the exception on.
    try {
        factory->publishTarget(naming->targetInfo(), "");
    } catch (...) {
        delete factory;
        throw;
    }
    return factory;
}

// Creates the component directly, without a factory and without publishing the target or declaring
// the secret parameter.
fab::ComponentBase* Vaultrix520_ComponentFactory(const char* name, fab::SimulationContext* context,
                                                 const fab::Params& params)
{
    return new Vaultrix520(name, context, params);
}
