#include "Components/PPU/PPUv1.h"

#include "Components/PPU/PPUParameters.h"
#include "Framework/Components/FABComponentTrace.h"
#include "Framework/Components/FABParams.h"
#include "Framework/Components/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace PPUv1NS {

using fab::pchannel::MEM_RET;
using fab::pchannel::MEM_RET_EMU;
using fab::pchannel::OFF;
using fab::pchannel::OFF_EMU;
using fab::pchannel::ON;

namespace {

const vadedi::VESKTargetInfo_t UnitTarget(0, "PPUv1", "", "unreleased",
                                          "Vantor Power Policy Unit (PPU) architectural model", "Peripheral",
                                          ParameterCount, false, 0, "", 0, "", false);

// The bits the reset sequence ORs into the masks.
constexpr uint32_t ImrResetMask = 0x3A;
constexpr uint32_t AimrResetMask = 0x1E;
// PPU_ISR: the summary of PPU_AISR, and the edge event of power-mode input 8.
constexpr uint32_t IsrSummaryBit = 1u << 7;
constexpr uint32_t IsrInput8EdgeBit = 1u << 16;
constexpr unsigned AisrUnsupported = 0, AisrDynamicAccept = 1, AisrDynamicDeny = 2, AisrStaticPower = 3,
                   AisrStaticOperating = 4;
constexpr unsigned IsrStaticPolicy = 0, IsrStaticAccept = 1, IsrStaticDeny = 2, IsrEmulatedExitAccept = 3,
                   IsrEmulatedExitDeny = 4, IsrLocked = 5;

bool emulatedExit(unsigned cur, unsigned t)
{
    return (cur == OFF_EMU && t == OFF) || (cur == MEM_RET_EMU && t == MEM_RET);
}

template <class Reg>
void storeWord(Reg& reg, uint32_t value)
{
    reg.template set<WORD>(value);
}

// One formed bit of an identification register.
struct FormedBit
{
    unsigned bit;
    bool set;
};

template <class Reg, std::size_t N>
void formBits(Reg& reg, const FormedBit (&bits)[N])
{
    uint32_t value = reg.getValue();
    for (const FormedBit& formed : bits)
        value = (value & ~(1u << formed.bit)) | (uint32_t(formed.set) << formed.bit);
    storeWord(reg, value);
}

}  // namespace

const fab::TargetInfo& targetInfo()
{
    static const fab::TargetInfo info = fab::componentTargetInfo(UnitTarget, Parameters);
    return info;
}

// ---------------------------------------------------------------------------------------
// Registers

template <LayoutId Layout>
PPUv1Registers<Layout>::PPUv1Registers(const fab::Params& params)
    : PPU_PWPR(params), PPU_PMER(params), PPU_PWSR(params), PPU_DISR(params), PPU_MISR(params), PPU_STSR(params),
      PPU_UNLK(params), PPU_PWCR(params), PPU_PTCR(params), PPU_IMR(params), PPU_AIMR(params), PPU_ISR(params),
      PPU_AISR(params), PPU_IESR(params), PPU_OPSR(params), PPU_FUNRR(params), PPU_FULRR(params), PPU_MEMRR(params),
      PPU_EDTR0(params), PPU_EDTR1(params), PPU_DCDR0(params), PPU_DCDR1(params), PPU_IDR0(params), PPU_IDR1(params),
      PPU_IIDR(params), PPU_AIDR(params)
{
}

template <LayoutId Layout>
std::array<KitsNS::RegisterBase*, RegisterCount> PPUv1Registers<Layout>::all()
{
    return {&PPU_PWPR,   &PPU_PMER,   &PPU_PWSR,   &PPU_DISR,   &PPU_MISR,   &PPU_STSR,   &PPU_UNLK,
            &PPU_PWCR,   &PPU_PTCR,   &PPU_IMR,    &PPU_AIMR,   &PPU_ISR,    &PPU_AISR,   &PPU_IESR,
            &PPU_OPSR,   &PPU_FUNRR,  &PPU_FULRR,  &PPU_MEMRR,  &PPU_EDTR0,  &PPU_EDTR1,  &PPU_DCDR0,
            &PPU_DCDR1,  &PPU_IDR0,   &PPU_IDR1,   &PPU_IIDR,   &PPU_AIDR,   &PPU_PIDR_4, &PPU_PIDR_5,
            &PPU_PIDR_6, &PPU_PIDR_7, &PPU_PIDR_0, &PPU_PIDR_1, &PPU_PIDR_2, &PPU_PIDR_3, &PPU_CIDR_0,
            &PPU_CIDR_1, &PPU_CIDR_2, &PPU_CIDR_3};
}

template <LayoutId Layout>
void PPUv1Registers<Layout>::PPU_ISR_Reg::writeValue(uint32_t value)
{
    this->parent->writeISR(value);
}

template <LayoutId Layout>
void PPUv1Registers<Layout>::PPU_AISR_Reg::writeValue(uint32_t value)
{
    this->parent->writeAISR(value);
}

template <LayoutId Layout>
void PPUv1Registers<Layout>::PPU_IESR_Reg::writeValue(uint32_t value)
{
    this->parent->writeIESR(value);
}

// ---------------------------------------------------------------------------------------
// Construction

template <class Layout>
PPUv1<Layout>::PPUv1(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : PPUBaseNS::PowerPolicyUnitBase(name, context, params), regs(params)
{
    readParameters(params);
    publishPorts();
    bindBehaviours();
    addPPURegisters();
    init_ppu_idr_regs();
    debugTarget().setFeatureName("PPUv1");
    completeRegisterMap();
    debugTarget().addParameters(&targetInfo(), params);
    registerTraceSources();
    unpublishPort("smpen");
    unpublishPort("standbywfi");
}

template <class Layout>
PPUv1<Layout>::~PPUv1() = default;

template <class Layout>
void PPUv1<Layout>::readParameters(const fab::Params& params)
{
    default_op_dyn_en = boolParameter(params, "default_op_dyn_en");
    default_pwr_dyn_en = boolParameter(params, "default_pwr_dyn_en");
    default_op_policy = unsignedParameter(*this, params, "default_op_policy");
    op_active_cfg = unsignedParameter(*this, params, "op_active_cfg");
    num_opmode_cfg = unsignedParameter(*this, params, "num_opmode_cfg");
    lock_support = boolParameter(params, "lock_support");
    RevD_support = boolParameter(params, "RevD_support");
    is_core_ppu = boolParameter(params, "is_core_ppu");
}

template <class Layout>
void PPUv1<Layout>::publishPorts()
{
    publishMasterPort("devpactive", devpactive);
    publishSlavePort("reset_in", reset_in);
    publishMasterPort("dev_clk_en_out", dev_clk_en_out);
    publishMasterPort("dev_emu_clk_en_out", dev_emu_clk_en_out);
    publishMasterPort("dev_poresetn_out", dev_poresetn_out);
    publishMasterPort("dev_ret_resetn_out", dev_ret_resetn_out);
    publishMasterPort("dev_warm_resetn_out", dev_warm_resetn_out);
    publishMasterPort("dev_isolaten_out", dev_isolaten_out);
    publishMasterPort("dev_emu_isolaten_out", dev_emu_isolaten_out);
}

template <class Layout>
void PPUv1<Layout>::bindBehaviours()
{
    getControlPort().init.addBinding(fab::memberBinding(this, &PPUv1::init));
    getControlPort().terminate.addBinding(fab::memberBinding(this, &PPUv1::sim_terminate));
    reset_in.setValue.addBinding(fab::memberBinding(this, &PPUv1::handleResetIn));
}

template <class Layout>
void PPUv1<Layout>::addPPURegisters()
{
    const std::array<KitsNS::RegisterBase*, RegisterCount> registers = regs.all();
    for (unsigned index = 0; index < RegisterCount; ++index)
        addRegisterToMap(PPURegisters[index].offset, registers[index]);
    regs.PPU_PWPR.registerParent(this);
    regs.PPU_UNLK.registerParent(this);
    regs.PPU_ISR.registerParent(this);
    regs.PPU_AISR.registerParent(this);
    regs.PPU_IESR.registerParent(this);
}

template <class Layout>
void PPUv1<Layout>::registerTraceSources()
{
    fab::ComponentTrace* trace = traceInterface();
    auto registerSource = [trace](auto& source) {
        source.init();
        trace->RegisterTraceSource(&source);
    };
    registerSource(transitionStatus);
    registerSource(lockStatus);
    registerSource(pactivePortStatus);
    registerSource(wakerequestFailed);
    registerSource(keyRegisters);
    registerSource(receiveWakerequest);
}

template <class Layout>
void PPUv1<Layout>::init_ppu_idr_regs()
{
    const bool pChannel = device_channels == 0;
    const bool logicRet = pChannel && logic_ret != 0;
    const bool logicRetDynamic = pChannel && logic_ret == 2;
    staticSupport = {true,           off_emu != 0,  mem_ret != 0,  mem_ret_emu != 0, logicRet,     full_ret != 0,
                     mem_off != 0,   func_ret != 0, true,          true,             dbg_recov != 0};
    dynamicSupport = {dynamic_off,   off_emu == 2,  mem_ret == 2,  mem_ret_emu == 2, logicRetDynamic, full_ret == 2,
                      mem_off == 2,  func_ret == 2, dynamic_on,    dynamic_warm_reset, dbg_recov == 2};

    auto& idr0 = regs.PPU_IDR0;
    idr0.template set<DEVCHAN>(device_channels);
    idr0.template set<NUM_OPMODE>(num_opmode_cfg);
    const FormedBit idr0Bits[] = {
        {8, true},          {10, mem_ret != 0},  {12, logicRet},           {13, mem_off != 0},
        {14, full_ret != 0}, {15, func_ret != 0}, {16, true},               {17, true},
        {20, dynamic_off},  {22, mem_ret == 2},  {24, logicRetDynamic},    {25, mem_off == 2},
        {26, full_ret == 2}, {27, func_ret == 2}, {28, dynamic_on},         {29, dynamic_warm_reset},
    };
    formBits(idr0, idr0Bits);
    auto& idr1 = regs.PPU_IDR1;
    idr1.template set<OFF_LOCK_SUPPORT>(lock_support);
    idr1.template set<OP_ACTIVE>(op_active_cfg != 0);
}

template <class Layout>
bool PPUv1<Layout>::opmodeEnabled() const
{
    return regs.PPU_IDR0.template get<NUM_OPMODE>() != 0;
}

// ---------------------------------------------------------------------------------------
// Reset and inputs

template <class Layout>
void PPUv1<Layout>::handleResetIn(fab::Signal::State state)
{
    if (state == fab::Signal::Set)
        reset(0);
}

template <class Layout>
void PPUv1<Layout>::doPPUReset()
{
    resetRegisterValues();
}

template <class Layout>
void PPUv1<Layout>::resetRegisterValues()
{
    auto& pwpr = regs.PPU_PWPR;
    pwpr.template set<PWR_POLICY>(default_power_state_on ? ON : OFF);
    pwpr.template set<PWR_DYN_EN>(default_pwr_dyn_en);
    pwpr.template set<OP_POLICY>(default_op_policy);
    pwpr.template set<OP_DYN_EN>(default_op_dyn_en);
    storeWord(regs.PPU_IMR, regs.PPU_IMR.getValue() | ImrResetMask);
    storeWord(regs.PPU_AIMR, regs.PPU_AIMR.getValue() | AimrResetMask);
    auto& pwsr = regs.PPU_PWSR;
    pwsr.template set<PWR_POLICY>(OFF);
    pwsr.template set<PWR_DYN_EN>(default_pwr_dyn_en);
    pwsr.template set<OP_DYN_EN>(default_op_dyn_en);
    init_ppu_idr_regs();
    // The status registers read 0 again, so the interrupt goes with them.
    irq.setValue(fab::Signal::Clear);
}

template <class Layout>
void PPUv1<Layout>::doWakerequest(fab::Signal::State state)
{
    if (state == wakerequestLevel)
        return;
    wakerequestLevel = state;
    receiveWakerequest.fireEvent(state == fab::Signal::Set ? "Set" : "CLR");
    if (state == fab::Signal::Set)
        pactivePortStatus.fireEvent(RECEIVE_WAKEUP_SIG, 1u);
}

// ---------------------------------------------------------------------------------------
// Interrupts

template <class Layout>
bool PPUv1<Layout>::recordEvent(unsigned bit)
{
    if ((regs.PPU_IMR.getValue() >> bit) & 1u)
        return false;
    storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() | (1u << bit));
    return true;
}

template <class Layout>
bool PPUv1<Layout>::recordAdditionalEvent(unsigned bit)
{
    if ((regs.PPU_AIMR.getValue() >> bit) & 1u)
        return false;
    storeWord(regs.PPU_AISR, regs.PPU_AISR.getValue() | (1u << bit));
    storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() | IsrSummaryBit);
    return true;
}

template <class Layout>
bool PPUv1<Layout>::lockedEventApplies(unsigned int t) const
{
    const bool atPolicy = t == regs.PPU_PWPR.template get<PWR_POLICY>();
    return dynamicPowerFlag && atPolicy && ((offLockEnabled && t <= MEM_RET_EMU) || !RevD_support);
}

template <class Layout>
bool PPUv1<Layout>::set_irq_for_trans_accept(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o)
{
    if (t == OFF && cur != OFF)
        powerdown.setValue(fab::Signal::Set);
    else if (t == ON && cur != ON)
        powerdown.setValue(fab::Signal::Clear);
    if (emulatedExit(cur, t))
        return recordEvent(IsrEmulatedExitAccept);

    const bool powerChange = t != cur, operatingChange = o != curop;
    const bool staticPower = powerChange && !dynamicPowerFlag, dynamicPower = powerChange && dynamicPowerFlag;
    const bool staticOp = operatingChange && !dynamicOperatingFlag;
    const bool dynamicOp = operatingChange && dynamicOperatingFlag;
    const bool powerAtPolicy = staticPower && t == regs.PPU_PWPR.template get<PWR_POLICY>();
    const bool opAtPolicy = staticOp && o == regs.PPU_PWPR.template get<OP_POLICY>();
    bool recorded = false;
    if (powerAtPolicy || opAtPolicy)
        recorded |= recordEvent(IsrStaticPolicy);
    if (powerAtPolicy)
        recorded |= recordAdditionalEvent(AisrStaticPower);
    if (opAtPolicy)
        recorded |= recordAdditionalEvent(AisrStaticOperating);
    if (staticPower || staticOp)
        recorded |= recordEvent(IsrStaticAccept);
    if (dynamicPower || dynamicOp) {
        recorded |= recordAdditionalEvent(AisrDynamicAccept);
        if (lockedEventApplies(t))
            recorded |= recordEvent(IsrLocked);
    }
    return recorded;
}

template <class Layout>
bool PPUv1<Layout>::set_irq_for_trans_deny(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o)
{
    if (emulatedExit(cur, t))
        return recordEvent(IsrEmulatedExitDeny);
    const bool powerChange = t != cur, operatingChange = o != curop;
    const bool staticPower = powerChange && !dynamicPowerFlag, dynamicPower = powerChange && dynamicPowerFlag;
    const bool staticOp = operatingChange && !dynamicOperatingFlag;
    const bool dynamicOp = operatingChange && dynamicOperatingFlag;
    bool recorded = false;
    if (staticPower || staticOp)
        recorded |= recordEvent(IsrStaticPolicy);
    if (staticPower)
        recorded |= recordAdditionalEvent(AisrStaticPower);
    if (staticOp)
        recorded |= recordAdditionalEvent(AisrStaticOperating);
    if (staticPower || staticOp)
        recorded |= recordEvent(IsrStaticDeny);
    if (dynamicPower || dynamicOp)
        recorded |= recordAdditionalEvent(AisrDynamicDeny);
    return recorded;
}

template <class Layout>
bool PPUv1<Layout>::set_irq_for_dynamic_transition(bool accepted, unsigned int t)
{
    if (!accepted)
        return recordAdditionalEvent(AisrDynamicDeny);
    bool recorded = recordAdditionalEvent(AisrDynamicAccept);
    if (lockedEventApplies(t))
        recorded |= recordEvent(IsrLocked);
    return recorded;
}

template <class Layout>
bool PPUv1<Layout>::set_irq_for_unsupported_request()
{
    return recordAdditionalEvent(AisrUnsupported);
}

template <class Layout>
bool PPUv1<Layout>::set_irq_for_blocked_request()
{
    return !previousLockStatus && recordEvent(IsrLocked);
}

template <class Layout>
void PPUv1<Layout>::raise_irq(bool recorded)
{
    if (recorded)
        irq.setValue(fab::Signal::Set);
}

template <class Layout>
void PPUv1<Layout>::clearIrqWhenQuiet()
{
    if (regs.PPU_ISR.getValue() == 0 && regs.PPU_AISR.getValue() == 0)
        irq.setValue(fab::Signal::Clear);
}

template <class Layout>
void PPUv1<Layout>::writeISR(uint32_t value)
{
    storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() & ~value);
    clearIrqWhenQuiet();
}

template <class Layout>
void PPUv1<Layout>::writeAISR(uint32_t value)
{
    storeWord(regs.PPU_AISR, regs.PPU_AISR.getValue() & ~value);
    if (regs.PPU_AISR.getValue() == 0)
        storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() & ~IsrSummaryBit);
    clearIrqWhenQuiet();
}

template <class Layout>
void PPUv1<Layout>::writeIESR(uint32_t value)
{
    storeWord(regs.PPU_IESR, value);
    if (regs.PPU_IESR.template get<DEVACTIVE08_EDGE>() != 0)
        return;
    storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() & ~IsrInput8EdgeBit);
    clearIrqWhenQuiet();
}

// ---------------------------------------------------------------------------------------
// Factory

template <class Layout>
PPUv1ComponentFactory<Layout>::PPUv1ComponentFactory() : fab::PLComponentFactory(targetInfo())
{
}

template <class Layout>
fab::ComponentBase* PPUv1ComponentFactory<Layout>::instantiate(const std::string& name,
                                                               fab::SimulationContext* context,
                                                               const fab::Params& params)
{
    return new PPUv1<Layout>(name, context, params);
}

template class PPUv1Registers<BaseLayout>;
template class PPUv1<PPUv1BaseRegisters>;
template class PPUv1ComponentFactory<PPUv1BaseRegisters>;

}  // namespace PPUv1NS

fab::ComponentFactory* PPUv1_GetFactory()
{
    return new PPUv1NS::PPUv1ComponentFactory<PPUv1NS::PPUv1BaseRegisters>;
}
