#include "Components/PPU/PPUBase.h"

#include <cstring>

#include "Components/PPU/PPUParameters.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"

namespace PPUBaseNS {

using namespace IoT_Halvane_2400_NMS;

namespace {

// The unit's bus window.
constexpr unsigned long WindowSize = 0x10000;
constexpr const char* AccessedAddress = "Address of the accessed register.";

vadedi::VESKRegAccessAttribute_t attributeOf(KitsNS::register_semantic_t semantic)
{
    switch (semantic) {
    case KitsNS::READ_ONLY:
        return vadedi::VESK_REG_READ_ONLY;
    case KitsNS::WRITE_ONLY:
        return vadedi::VESK_REG_WRITE_ONLY;
    default:
        return vadedi::VESK_REG_READ_WRITE;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Trace sources

void TraceRegRead::init()
{
    nameIfUnnamed("PPU_RegRead", "DISPLAY PPU Register Offset: %{REG_OFFSET} Value: %{VALUE} RegName: %{REG_NAME}.");
    describe_fields("REG_OFFSET", "The address of the register read.", "VALUE", "Read Value from the register.",
                    "REG_NAME", "The name of the register read.");
}

void TraceRegWrite::init()
{
    nameIfUnnamed("PPU_RegWrite", "DISPLAY PPU Register Offset: %{REG_OFFSET} Updated: From value %{VALUE} To value "
                                  "%{UPDATED_VALUE} RegName: %{REG_NAME}.");
    describe_fields("REG_OFFSET", "The address of the register updated.", "VALUE", "Old Value in the register.",
                    "UPDATED_VALUE", "New Value in the register.", "REG_NAME", "The name of the register updated.");
}

void TraceWriteToReadOnlyRegister::init()
{
    nameIfUnnamed("PPU_WriteToReadOnlyRegister",
                  "DISPLAY PPU Register Write to address: %{ADDR} FAILED as the register is read-only.");
    describe_fields("ADDR", AccessedAddress);
}

void TraceReadToWriteOnlyRegister::init()
{
    nameIfUnnamed("PPU_ReadToWriteOnlyRegister",
                  "DISPLAY PPU Register Read to address: %{ADDR} FAILED as the register is write-only.");
    describe_fields("ADDR", AccessedAddress);
}

void TraceAccessToUnimplementedRegister::init()
{
    nameIfUnnamed("PPU_AccessToUnimplementedRegister",
                  "DISPLAY PPU Register %{READ:(WRITE|READ)} to address: %{ADDR} FAILED as the register is "
                  "unimplemented.");
    describe_fields("READ", "Transaction type is read or write.", "ADDR", AccessedAddress);
}

// ---------------------------------------------------------------------------------------
// Debug view

PPUBase_VESK::PPUBase_VESK(PowerPolicyUnitBase* unit, fab::SimulationContext* context)
    : pl::VESKInterface("PPUBase", context), unit(unit)
{
}

vadedi::VESKReturn_t PPUBase_VESK::readReg(unsigned int id, unsigned char* out, bool)
{
    const uint32_t value = unit->registerRead(id);
    std::memcpy(out, &value, sizeof value);
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t PPUBase_VESK::writeReg(unsigned int id, const unsigned char* in, bool)
{
    uint32_t value = 0;
    std::memcpy(&value, in, sizeof value);
    unit->registerWrite(id, value, true);
    return vadedi::VESK_STATUS_OK;
}

void PPUBase_VESK::init()
{
    startGroup("Default", fastdelegate::MakeDelegate(this, &PPUBase_VESK::readReg),
               fastdelegate::MakeDelegate(this, &PPUBase_VESK::writeReg), false);
    for (const auto& entry : unit->registers()) {
        const KitsNS::RegisterBase& reg = *entry.second;
        addReg(reg.getName(), uint32_t(entry.first), 32, reg.getDescription(), attributeOf(reg.getSemantic()), false,
               vadedi::VESK_REGTYPE_HEX, -1);
    }
}

void PPUBase_VESK::setFeatureName(const std::string& name)
{
    vadedi::AssignString(features.targetName, name.c_str(), sizeof features.targetName);
}

// ---------------------------------------------------------------------------------------
// The unit

PowerPolicyUnitBase::PowerPolicyUnitBase(const std::string& name, fab::SimulationContext* context,
                                         const fab::Params& params)
    : fab::ComponentWithSchedulerAccess(name, context)
{
    readParameters(params);
    createBusSlave(context, params);
    publishPorts();
    debugView = std::make_unique<PPUBase_VESK>(this, context);
    addVESK("", debugView->ObtainInterface("vadedi.VESK2", 0, nullptr));
    bindBehaviours();
    registerTraceSources();
}

PowerPolicyUnitBase::~PowerPolicyUnitBase()
{
    removeVESK("");
    debugView.reset();
    registerMap.clear();
}

void PowerPolicyUnitBase::readParameters(const fab::Params& params)
{
    using PPUv1NS::boolParameter;
    device_channels = PPUv1NS::unsignedParameter(*this, params, "device_channels");
    default_power_state_on = boolParameter(params, "default_power_state_on");
    func_ret = PPUv1NS::unsignedParameter(*this, params, "func_ret");
    mem_off = PPUv1NS::unsignedParameter(*this, params, "mem_off");
    full_ret = PPUv1NS::unsignedParameter(*this, params, "full_ret");
    mem_ret = PPUv1NS::unsignedParameter(*this, params, "mem_ret");
    off_emu = PPUv1NS::unsignedParameter(*this, params, "off_emu");
    dbg_recov = PPUv1NS::unsignedParameter(*this, params, "dbg_recov");
    mem_ret_emu = PPUv1NS::unsignedParameter(*this, params, "mem_ret_emu");
    dynamic_off = boolParameter(params, "dynamic_off");
    dynamic_on = boolParameter(params, "dynamic_on");
    logic_ret = PPUv1NS::unsignedParameter(*this, params, "logic_ret");
    dynamic_warm_reset = boolParameter(params, "dynamic_warm_reset");
    use_active_signal = boolParameter(params, "use_active_signal");
    revision = PPUv1NS::textParameter(params, "revision");
}

void PowerPolicyUnitBase::createBusSlave(fab::SimulationContext* context, const fab::Params& params)
{
    fab::Params slaveParams = params.getParamsFor("busslave");
    slaveParams.set("size", WindowSize);
    pv::BusSlaveFactory* factory = PVBusSlave_GetFactory();
    auto* slave = static_cast<pv::BusSlave*>(factory->instantiate(subcompHierName("busslave"), context, slaveParams));
    factory->dereference();
    add(slave);
    pvbus_s.connectTo(slave->getBusPort(), fab::EdgeLabelPtr());
    slave->getDevice().connectTo(device, fab::EdgeLabelPtr());
}

void PowerPolicyUnitBase::publishPorts()
{
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("standbywfi", standbywfi);
    publishSlavePort("smpen", smpen);
    publishSlavePort("wakerequest", wakerequest);
    publishMasterPort("irq", irq);
    publishMasterPort("powerdown", powerdown);
    publishMasterPort("ppuhwstat", ppuhwstat);
}

void PowerPolicyUnitBase::bindBehaviours()
{
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    getControlPort().reset.addBinding(fab::memberBinding(this, &PowerPolicyUnitBase::reset));
    standbywfi.setValue.addBinding(fab::memberBinding(this, &PowerPolicyUnitBase::handleStandbywfi));
    smpen.setValue.addBinding(fab::memberBinding(this, &PowerPolicyUnitBase::handleSMP));
    wakerequest.setValue.addBinding(fab::memberBinding(this, &PowerPolicyUnitBase::handleWakerequest));
}

fab::ComponentTrace* PowerPolicyUnitBase::traceInterface() const
{
    return static_cast<fab::ComponentTrace*>(debugView->ObtainInterface(
        fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
}

void PowerPolicyUnitBase::registerTraceSources()
{
    fab::ComponentTrace* trace = traceInterface();
    auto registerSource = [trace](auto& source) {
        source.init();
        trace->RegisterTraceSource(&source);
    };
    registerSource(traceRegRead);
    registerSource(traceRegWrite);
    registerSource(traceWriteToReadOnly);
    registerSource(traceReadToWriteOnly);
    registerSource(traceAccessToUnimplemented);
}

void PowerPolicyUnitBase::addRegisterToMap(unsigned long offset, KitsNS::RegisterBase* reg)
{
    registerMap.emplace(offset, reg);
}

void PowerPolicyUnitBase::completeRegisterMap()
{
    rows.reserve(registerMap.size());
    cells.reserve(registerMap.size());
    for (const auto& entry : registerMap) {
        const KitsNS::RegisterBase& reg = *entry.second;
        rows.push_back(readWrite(uint32_t(entry.first), reg.getName().c_str(), 0)
                           .readHook(hook<&PowerPolicyUnitBase::onRead>())
                           .writeHook(hook<&PowerPolicyUnitBase::onWrite>())
                           .describe(reg.getDescription().c_str()));
        cells.emplace_back(entry.second);
    }
    bank = std::make_unique<RegisterBank>(Table<RegisterRow>(rows.data(), rows.size()), this,
                                          RegisterBank::onlyWidth(4));
    for (std::size_t index = 0; index < rows.size(); ++index)
        bank->setCell(rows[index].offset, &cells[index]);
    bank->setUnmappedHook(hook<&PowerPolicyUnitBase::onUnmapped>());
    bank->bindDevice(device);
    // The registers reach the debug view when a debugger first looks at them.
    debugView->declareRegistersWhenNeeded(fastdelegate::MakeDelegate(debugView.get(), &PPUBase_VESK::init));
}

unsigned int PowerPolicyUnitBase::registerRead(unsigned long offset)
{
    return uint32_t(bank->readRegister(uint32_t(offset), 0));
}

void PowerPolicyUnitBase::registerWrite(unsigned long offset, unsigned int value, bool)
{
    bank->writeRegister(uint32_t(offset), value, 0);
}

void PowerPolicyUnitBase::reset(int)
{
    const RegisterMap snapshot = registerMap;
    for (const auto& entry : snapshot)
        entry.second->reset();
    doPPUReset();
}

// ---------------------------------------------------------------------------------------
// Accesses. The bank has answered accesses of another width, or unaligned, with an abort
// and nothing else.

KitsNS::RegisterBase& PowerPolicyUnitBase::registerOf(const RegisterAccess& access) const
{
    return *cells[std::size_t(access.row - rows.data())].reg;
}

void PowerPolicyUnitBase::onRead(RegisterAccess& access)
{
    const KitsNS::RegisterBase& reg = registerOf(access);
    if (reg.getSemantic() == KitsNS::WRITE_ONLY) {
        access.value = 0;
        traceReadToWriteOnly.fireEvent(uint64_t(access.offset));
        return;
    }
    traceRegRead.fireEvent(uint64_t(access.offset), uint32_t(access.value), reg.getName().c_str());
}

void PowerPolicyUnitBase::onWrite(RegisterAccess& access)
{
    access.store = false;
    KitsNS::RegisterBase& reg = registerOf(access);
    if (reg.getSemantic() == KitsNS::READ_ONLY) {
        traceWriteToReadOnly.fireEvent(uint64_t(access.offset));
        return;
    }
    const uint32_t old = reg.getValue();
    reg.writeValue(uint32_t(access.written));
    traceRegWrite.fireEvent(uint64_t(access.offset), old, reg.getValue(), reg.getName().c_str());
}

void PowerPolicyUnitBase::onUnmapped(RegisterAccess& access)
{
    traceAccessToUnimplemented.fireEvent(!access.write, uint64_t(access.offset));
}

}  // namespace PPUBaseNS
