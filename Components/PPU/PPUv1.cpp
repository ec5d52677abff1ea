/*
 * Runs a device's power mode from the written policy, the device's PACTIVE word and a wake
 * request. A policy write or an unlock goes through doPPUTransition; a PACTIVE or wake change goes
 * through handle_pactive, which moves at once under dynamic control or resumes a pending static
 * move. Both paths put the question to the device in impl_ppu_trans, and on acceptance store the
 * mode in PPU_PWSR, drive the control outputs and record events for irq. They share
 * effectivePactive and the dynamic, pending and lock flags. The support tables must be formed
 * before a policy is judged.
 */
#include "Components/PPU/PPUv1.h"

#include <algorithm>

#include "Components/PPU/PPUParameters.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace PPUv1NS {

using fab::pchannel::DBG_RECOV;
using fab::pchannel::MEM_RET;
using fab::pchannel::MEM_RET_EMU;
using fab::pchannel::OFF;
using fab::pchannel::OFF_EMU;
using fab::pchannel::ON;
using fab::pchannel::WARM_RST;

namespace {

const vadedi::VESKTargetInfo_t UnitTarget(0, "PPUv1", "", "unreleased",
                                          "Vantor Power Policy Unit (PPU) architectural model", "Peripheral",
                                          ParameterCount, false, 0, "", 0, "", false);

// The bits the reset sequence ORs into the masks.
constexpr uint32_t ImrResetMask = 0x3A;
// 0x1E covers bits 1 to 4 of the additional events below, so reset masks dynamic accept, dynamic
// deny, static power and static operating, but does not itself mask the unsupported request at bit
// 0. In the same way 0x3A covers bits 1, 3, 4 and 5 of the PPU_ISR events.
constexpr uint32_t AimrResetMask = 0x1E;
// PPU_ISR: the summary of PPU_AISR, and the edge event of power-mode input 8.
constexpr uint32_t IsrSummaryBit = 1u << 7;
constexpr uint32_t IsrInput8EdgeBit = 1u << 16;
// Bit numbers, not masks. These belong to PPU_AISR and go to recordAdditionalEvent; the Isr
// numbers after them belong to PPU_ISR and go to recordEvent. The values overlap, so the wrong
// function would record a different event.
constexpr unsigned AisrUnsupported = 0, AisrDynamicAccept = 1, AisrDynamicDeny = 2, AisrStaticPower = 3,
                   AisrStaticOperating = 4;
constexpr unsigned IsrStaticPolicy = 0, IsrStaticAccept = 1, IsrStaticDeny = 2, IsrEmulatedExitAccept = 3,
                   IsrEmulatedExitDeny = 4, IsrLocked = 5;

// The bits of a policy write that PPU_PWPR can hold.
constexpr uint32_t PolicyBits = 0x010F110F;
// PACTIVE bit m: the device is active in power mode m; bits 23:16 its operating modes.
constexpr unsigned PowerInputs = 10, OperatingInputs = 8, OperatingActivityShift = 16;
constexpr uint32_t WakeActive = 1u << ON, OffActive = 1u << OFF;
constexpr uint32_t DeviceRequestEnables = 0xFF;
constexpr unsigned DeviceActiveEnableShift = 8;
constexpr uint32_t PtcrWarmResetRequest = 1u << 0, PtcrDebugRecoveryPoReset = 1u << 1;
// Bits 9:1 of PACTIVE keep their places in PPU_DISR. Bit 0, the one for OFF, is not shown there.
constexpr uint32_t DisrPowerStatus = 0x3FE;
// An edge on power input n is recorded at PPU_ISR bit 8 + n and one on operating input n at bit 24
// + n. Ten power inputs fill bits 8 to 17 and eight operating inputs bits 24 to 31, so the two
// ranges never meet.
constexpr unsigned DisrOperatingShift = 24, IsrPowerEdgeShift = 8, IsrOperatingEdgeShift = 24;

// The device control outputs' levels by power mode (true: Set), in the order they are
// driven: clock enable, emulation clock enable, power-on reset, warm reset, retention
// reset, isolation, emulation isolation. The resets and isolations are active low.
constexpr unsigned DeviceOutputCount = 7, PoResetColumn = 2;
constexpr bool S = true, C = false;
constexpr bool DeviceOutputLevels[DBG_RECOV + 1][DeviceOutputCount] = {
    {C, C, C, C, C, C, C},  // OFF
    {C, S, S, C, C, C, S},  // OFF_EMU
    {C, C, C, C, C, C, C},  // MEM_RET
    {C, S, S, C, C, C, S},  // MEM_RET_EMU
    {C, C, S, C, S, C, C},  // LOGIC_RET
    {C, C, S, C, S, C, C},  // FULL_RET
    {S, S, S, S, S, S, S},  // MEM_OFF
    {S, S, S, S, S, S, S},  // FUNC_RET
    {S, S, S, S, S, S, S},  // ON
    {S, S, S, C, C, S, S},  // WARM_RST
    {S, S, S, C, C, S, S},  // DBG_RECOV (power-on reset asserted when PPU_PTCR bit 1 asks)
};

// True for a move between ON and WARM_RST in either direction. impl_ppu_trans applies a stricter
// rule to these before it asks the device.
bool directWarmReset(unsigned cur, unsigned t)
{
    return (cur == WARM_RST && t == ON) || (cur == ON && t == WARM_RST);
}

// Gives the position of the highest set bit: 0x14 gives 4. Zero gives 0, the same as the value 1,
// so the caller has to rule out zero first.
unsigned highestBit(uint32_t value)
{
    unsigned bit = 0;
    while (value >>= 1)
        ++bit;
    return bit;
}

// True for the step from an emulated mode to its real counterpart, OFF_EMU to OFF or MEM_RET_EMU
// to MEM_RET. The OFF lock neither stops such a step nor takes hold because of it, and it has
// interrupt events of its own.
bool emulatedExit(unsigned cur, unsigned t)
{
    return (cur == OFF_EMU && t == OFF) || (cur == MEM_RET_EMU && t == MEM_RET);
}

// Sets the whole register from inside the model. The write handlers rely on this not passing
// through writeValue, which would call them again without end.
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

// Changes just the listed bits and keeps the others: {8, true} sets 0x100, and {10, false} clears
// 0x400 even if it was set before. That makes it fit to run again at each reset.
template <class Reg, std::size_t N>
void formBits(Reg& reg, const FormedBit (&bits)[N])
{
    uint32_t value = reg.getValue();
    for (const FormedBit& formed : bits)
        value = (value & ~(1u << formed.bit)) | (uint32_t(formed.set) << formed.bit);
    storeWord(reg, value);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the constructor and the
// factories can hold references to the same object.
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

// The order must match the PPURegisters table, because addPPURegisters pairs the two by index.
// Swapping two entries here would put each register at the other's offset.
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

// The written value is not stored here. The parent judges it first, so an unsupported policy
// leaves the register as it was. This and the four handlers below need registerParent to have run
// before the first write.
template <LayoutId Layout>
void PPUv1Registers<Layout>::PPU_PWPR_Reg::writeValue(uint32_t value)
{
    this->parent->doPWPRWrite(value);
}

template <LayoutId Layout>
void PPUv1Registers<Layout>::PPU_UNLK_Reg::writeValue(uint32_t value)
{
    this->parent->doUNLKWrite(value);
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
    : PPUBaseNS::PowerPolicyUnitBase(name, context, params),
      regs(params),
      delayedWakeRequest(subcompHierName("delayed wake request"), context),
      hwstatUpdate(subcompHierName("notify ppuhwstat update"), context)
{
    // The parameters come first because init_ppu_idr_regs uses num_opmode_cfg, op_active_cfg and
    // lock_support. The registers are added before completeRegisterMap closes the map.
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
    devpactive.pactive.addBinding(fab::memberBinding(this, &PPUv1::handle_pactive_p_channel));
    // The retry of a wake and the report of the power mode run from these callbacks, not inside
    // the call that asks for them, so they see the state left when that work has ended.
    delayedWakeRequest.async_callback.signal.addBinding(
        fab::memberBinding(this, &PPUv1::initiate_delayed_wake_request));
    hwstatUpdate.async_callback.signal.addBinding(fab::memberBinding(this, &PPUv1::set_ppuhwstat));
}

template <class Layout>
void PPUv1<Layout>::addPPURegisters()
{
    const std::array<KitsNS::RegisterBase*, RegisterCount> registers = regs.all();
    for (unsigned index = 0; index < RegisterCount; ++index)
        addRegisterToMap(PPURegisters[index].offset, registers[index]);
    // Only the registers whose writes have side effects need the parent pointer, which their
    // writeValue follows without a check.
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
        // Naming comes before registration, so the trace interface is handed a source that already
        // has its name and fields.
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
    // Logic retention counts only when device_channels is 0; otherwise both of its support entries
    // are false, whatever logic_ret says.
    const bool pChannel = device_channels == 0;
    const bool logicRet = pChannel && logic_ret != 0;
    const bool logicRetDynamic = pChannel && logic_ret == 2;
    // Both tables are indexed by power mode number, OFF first and DBG_RECOV last. For the optional
    // modes a parameter of 0 means no support, any other value static support, and 2 dynamic
    // support as well: full_ret = 1 allows a static FULL_RET policy but never a dynamic move
    // there.
    staticSupport = {true,           off_emu != 0,  mem_ret != 0,  mem_ret_emu != 0, logicRet,     full_ret != 0,
                     mem_off != 0,   func_ret != 0, true,          true,             dbg_recov != 0};
    dynamicSupport = {dynamic_off,   off_emu == 2,  mem_ret == 2,  mem_ret_emu == 2, logicRetDynamic, full_ret == 2,
                      mem_off == 2,  func_ret == 2, dynamic_on,    dynamic_warm_reset, dbg_recov == 2};

    // The identification registers are formed from the same parameters as the tables, so what
    // software reads agrees with what policySupported accepts. resetRegisterValues calls this
    // again.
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

// Reads the identification register and not the parameter, so the answer holds only once
// init_ppu_idr_regs has run.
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
    // Only the Set level acts. Releasing the input does nothing here.
    if (state == fab::Signal::Set)
        reset(0);
}

// Brings the unit to OFF first, with the outputs at their OFF levels, even when it is to start in
// ON. The start in ON is then an ordinary transition driven by the policy already placed in
// PPU_PWPR, so the device is asked and may refuse. The flags are cleared before that, or an old
// pending move or lock would bear on it.
template <class Layout>
void PPUv1<Layout>::doPPUReset()
{
    smpEnabled = true;
    pendingFlag = false;
    dynamicPowerFlag = default_pwr_dyn_en;
    dynamicOperatingFlag = default_op_dyn_en;
    previousLockStatus = false;
    offLockEnabled = false;
    resetRegisterValues();
    // Differs from both OFF and ON, so the first status update after reset reports either of them
    // and does not drop it as unchanged.
    lastReportedStatus = OFF_EMU;
    delayedWakePending = false;
    powerdown.setValue(default_power_state_on ? fab::Signal::Clear : fab::Signal::Set);
    regs.PPU_PWSR.template set<PWR_POLICY>(OFF);
    update_device_control_signal();
    if (default_power_state_on)
        doPPUTransition();
}

template <class Layout>
void PPUv1<Layout>::resetRegisterValues()
{
    auto& pwpr = regs.PPU_PWPR;
    pwpr.template set<PWR_POLICY>(default_power_state_on ? ON : OFF);
    pwpr.template set<PWR_DYN_EN>(default_pwr_dyn_en);
    pwpr.template set<OP_POLICY>(default_op_policy);
    pwpr.template set<OP_DYN_EN>(default_op_dyn_en);
    // The reset bits are ORed in, so mask bits that are already set stay set.
    storeWord(regs.PPU_IMR, regs.PPU_IMR.getValue() | ImrResetMask);
    storeWord(regs.PPU_AIMR, regs.PPU_AIMR.getValue() | AimrResetMask);
    auto& pwsr = regs.PPU_PWSR;
    pwsr.template set<PWR_POLICY>(OFF);
    pwsr.template set<PWR_DYN_EN>(default_pwr_dyn_en);
    pwsr.template set<OP_DYN_EN>(default_op_dyn_en);
    // Forms the identification registers and support tables anew, which the transition at the end
    // of doPPUReset depends on.
    init_ppu_idr_regs();
    // The status registers read 0 again, so the interrupt goes with them.
    irq.setValue(fab::Signal::Clear);
}

// ---------------------------------------------------------------------------------------
// Policy, transitions and the OFF lock

template <class Layout>
bool PPUv1<Layout>::policySupported(uint32_t value) const
{
    // Splits the written word without storing it. For example 0x00030108 asks for power mode 8
    // (ON) with the dynamic bit set and operating policy 3. It passes if ON is supported
    // dynamically and, where operating modes exist, num_opmode_cfg is at least 3.
    const unsigned policy = value & 0xF;
    const bool dynamic = (value >> 8) & 1u;
    if (dynamic ? !dynamicallySupported(policy) : !staticallySupported(policy))
        return false;
    // Judged on what the layout can hold: without an operating policy field, none is asked.
    const unsigned operatingPolicy = ((value & Layout::implemented(PWPR)) >> 16) & 0xF;
    return !opmodeEnabled() || operatingPolicy <= num_opmode_cfg;
}

template <class Layout>
void PPUv1<Layout>::doPWPRWrite(uint32_t value)
{
    // The check comes before any store, so a refused write changes neither the policy nor the
    // flags. It is traced, and the additional event is recorded unless it is masked.
    if (!policySupported(value)) {
        transitionStatus.fireEvent(TRANS_UNSUPPORTED);
        raise_irq(set_irq_for_unsupported_request());
        return;
    }
    auto& pwpr = regs.PPU_PWPR;
    storeWord(pwpr, value & PolicyBits);
    // Without operating modes the field must read 0, since doPPUTransition takes its static
    // operating target from it.
    if (!opmodeEnabled())
        pwpr.template set<OP_POLICY>(0);
    const unsigned policy = pwpr.template get<PWR_POLICY>();
    const bool dynamic = pwpr.template get<PWR_DYN_EN>() != 0;
    // While a static move is pending the control flags stay as they were, apart from the case
    // below. A dynamic bit written in that time stays in PPU_PWPR and is picked up by
    // acceptTransition once the pending move has gone through.
    if (!pendingFlag) {
        applyPolicyFlags(dynamic);
    } else if (dynamic && !dynamicPowerFlag && currentMode() > policy && heldBack(currentMode(), policy)) {
        // A switch to dynamic control while the device still holds the static move.
        pendingFlag = false;
        applyPolicyFlags(true);
    }
    // Runs with the new policy and flags in place. The status update, the wake check and the trace
    // come after it because they report the mode it reached.
    doPPUTransition();
    requestHwstatUpdate();
    coreWakeCheck();
    traceKeyRegisters("doPWPRWrite(chk passed)");
}

// Copies the control part of the stored policy into the flags the transition code reads and into
// PPU_PWSR, where software sees it. The lock is enabled or disabled on each call, so a policy
// written without the lock bit also releases a lock that is holding.
template <class Layout>
void PPUv1<Layout>::applyPolicyFlags(bool dynamic)
{
    const auto& pwpr = regs.PPU_PWPR;
    auto& pwsr = regs.PPU_PWSR;
    dynamicPowerFlag = dynamic;
    pwsr.template set<PWR_DYN_EN>(dynamic);
    // Taken from the stored policy, so a layout without the bit never sets the flag.
    dynamicOperatingFlag = pwpr.template get<OP_DYN_EN>() != 0;
    pwsr.template set<OP_DYN_EN>(dynamicOperatingFlag);
    // The lock comes only with dynamic power transitions.
    if (lock_support && dynamic && pwpr.template get<LOCK_EN>() != 0)
        enableLock();
    else
        disableLock();
}

// Searches from the highest mode down for an active PACTIVE bit above the policy whose mode is
// dynamically supported, and falls back to the policy, which is thus a floor. With policy OFF and
// PACTIVE 0x120, bits 8 and 5, the result is ON if that is dynamic, else FULL_RET if that is, else
// OFF.
template <class Layout>
unsigned int PPUv1<Layout>::dynamicTarget(unsigned int policy, uint32_t pactive) const
{
    for (unsigned mode = DBG_RECOV; mode > policy; --mode)
        if (((pactive >> mode) & 1u) && dynamicallySupported(mode))
            return mode;
    return policy;
}

// Tells whether device activity stands against a static move down from cur to t. A PACTIVE bit
// counts only if its enable, eight bits higher in PPU_PWCR, is set too. Going from ON to OFF,
// PACTIVE bit 8 holds the move when PPU_PWCR bit 16 is set. DBG_RECOV is number 10, beyond the ten
// inputs, so it never holds.
template <class Layout>
bool PPUv1<Layout>::heldBack(unsigned int cur, unsigned int t) const
{
    const uint32_t enables = regs.PPU_PWCR.getValue() >> DeviceActiveEnableShift;
    auto holds = [&](unsigned mode) {
        return mode < PowerInputs && ((effectivePactive >> mode) & 1u) && ((enables >> mode) & 1u);
    };
    for (unsigned mode = DBG_RECOV; mode > cur; --mode)
        if (staticallySupported(mode) && holds(mode))
            return true;
    // Activity at cur, or at a mode between cur and t, would be lost by the move. Activity at t
    // itself is satisfied by it and does not count.
    for (unsigned mode = cur; mode > t; --mode)
        if (holds(mode))
            return true;
    return false;
}

// Chooses the power and operating targets from the policy and the control flags, then settles them
// with the device. It can end early in three ways: pending because the device is active, blocked
// by the lock, or ignored because the unit is already in OFF.
template <class Layout>
void PPUv1<Layout>::doPPUTransition()
{
    auto& pwsr = regs.PPU_PWSR;
    const unsigned cur = currentMode(), curop = pwsr.template get<OP_POLICY>();
    const unsigned policy = regs.PPU_PWPR.template get<PWR_POLICY>();
    const unsigned operatingPolicy = regs.PPU_PWPR.template get<OP_POLICY>();
    transitionStatus.fireEvent(TRANS_START);
    unsigned t = dynamicPowerFlag ? dynamicTarget(policy, effectivePactive) : policy;
    // Only a static move to a lower mode can be held back. It is not dropped: pendingFlag makes
    // the next handle_pactive call start this method again, which checks the activity afresh.
    if (!dynamicPowerFlag && cur > t && heldBack(cur, t)) {
        transitionStatus.fireEvent(TRANS_PEND);
        pendingFlag = true;
        return;
    }
    const unsigned o = dynamicOperatingFlag ? calculate_dyn_op_policy() : operatingPolicy;
    if (lockActive() && !emulatedExit(cur, t)) {
        // The power mode is held; an operating-mode change alone may proceed.
        t = cur;
        // With the power mode held and the operating mode unchanged nothing is left to do, so the
        // request counts as blocked.
        if (o == curop) {
            raise_irq(set_irq_for_blocked_request());
            return;
        }
    }
    // From OFF to OFF the device is not asked. The operating mode is just noted in the status, and
    // no interrupt is recorded.
    if (t == OFF && cur == OFF) {
        pwsr.template set<OP_POLICY>(o);
        transitionStatus.fireEvent(TRANS_IGNORED);
        return;
    }
    if (impl_ppu_trans(t, o) == fab::PChannel::Accept)
        acceptTransition(cur, curop, t, o);
    else
        refuseTransition(cur, curop, t, o);
}

// Stores the new modes first, because the outputs are driven from PPU_PWSR. The old modes come in
// as arguments, since by now the register no longer holds them and both the lock and the
// interrupts depend on where the move began.
template <class Layout>
void PPUv1<Layout>::acceptTransition(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o)
{
    auto& pwsr = regs.PPU_PWSR;
    pwsr.template set<PWR_POLICY>(t);
    pwsr.template set<OP_POLICY>(o);
    update_device_control_signal();
    activateLockAfter(cur, t);
    // Recorded before dynamicPowerFlag can change below, so a move made under static control is
    // reported as a static one.
    const bool recorded = set_irq_for_trans_accept(cur, curop, t, o);
    transitionStatus.fireEvent(TRANS_ACCEPT);
    // A dynamic request that arrived while a static move was pending takes effect here.
    if (!pendingFlag && !dynamicPowerFlag && regs.PPU_PWPR.template get<PWR_DYN_EN>() != 0) {
        dynamicPowerFlag = true;
        pwsr.template set<PWR_DYN_EN>(1);
    }
    // The interrupt goes out last, when status, outputs and flags already show the finished move.
    raise_irq(recorded);
}

template <class Layout>
void PPUv1<Layout>::refuseTransition(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o)
{
    // The static parts of the policy show the refusal by reading the status again.
    auto& pwpr = regs.PPU_PWPR;
    // Only a static part is written back. Under dynamic control the policy is a floor that stays
    // valid after a refusal.
    if (!dynamicPowerFlag)
        pwpr.template set<PWR_POLICY>(cur);
    if (!dynamicOperatingFlag)
        pwpr.template set<OP_POLICY>(curop);
    // After a one-time unlock the unit may still sit in one of the four lowest modes because the
    // device refused to leave. The lock, still enabled, takes hold again.
    if (!emulatedExit(cur, t) && offLockEnabled && cur <= MEM_RET_EMU)
        activateLock();
    const bool recorded = set_irq_for_trans_deny(cur, curop, t, o);
    transitionStatus.fireEvent(TRANS_DENY);
    raise_irq(recorded);
}

// Puts a move to the device and returns its answer. No register changes here, so the caller must
// store the modes on Accept.
template <class Layout>
unsigned int PPUv1<Layout>::impl_ppu_trans(unsigned int t, unsigned int o)
{
    const unsigned cur = currentMode(), curop = regs.PPU_PWSR.template get<OP_POLICY>();
    // Nothing to change, so the move counts as accepted and the device hears nothing.
    if (t == cur && o == curop)
        return fab::PChannel::Accept;
    const bool requestsEnabled = (regs.PPU_PWCR.getValue() & DeviceRequestEnables) != 0;
    // A static move from ON to OFF with no request enable set is accepted without asking, while
    // OFF to ON is asked even then because it goes up. Moves between ON and WARM_RST need both a
    // request enable and PPU_PTCR bit 0, and dynamic control does not replace them.
    const bool ask = directWarmReset(cur, t)
                         ? requestsEnabled && (regs.PPU_PTCR.getValue() & PtcrWarmResetRequest)
                         : dynamicPowerFlag || requestsEnabled || t > cur;
    if (!ask)
        return fab::PChannel::Accept;
    // The power mode goes in bits 3:0 and the operating mode in bits 7:4: ON with operating mode 2
    // is sent as 0x28.
    const unsigned pstate = (t | (o << 4)) & 0xFF;
    pactivePortStatus.fireEvent(SEND_SIG, pstate);
    return devpactive.prequest(pstate);
}

// Enabling and holding are separate: offLockEnabled says the lock may take hold, LOCK_EN in
// PPU_PWSR says that it has. A unit already in OFF to MEM_RET_EMU, modes 0 to 3, is locked at
// once.
template <class Layout>
void PPUv1<Layout>::enableLock()
{
    offLockEnabled = true;
    lockStatus.fireEvent(LOCK_ENABLE);
    if (currentMode() <= MEM_RET_EMU)
        activateLock();
}

template <class Layout>
void PPUv1<Layout>::disableLock()
{
    previousLockStatus = lockActive();
    offLockEnabled = false;
    regs.PPU_PWSR.template set<LOCK_EN>(0);
    lockStatus.fireEvent(LOCK_DISABLE);
}

template <class Layout>
void PPUv1<Layout>::activateLock()
{
    // Keeps the state from before this change. If the lock was already holding,
    // set_irq_for_blocked_request stays silent, so the same lock is not reported again.
    previousLockStatus = lockActive();
    regs.PPU_PWSR.template set<LOCK_EN>(1);
    lockStatus.fireEvent(LOCK_ACTIVE);
}

// Takes hold on reaching one of the four lowest modes, but not on the step from an emulated mode
// to its real one, which leaves the lock as it is.
template <class Layout>
void PPUv1<Layout>::activateLockAfter(unsigned int cur, unsigned int reached)
{
    if (offLockEnabled && reached <= MEM_RET_EMU && !emulatedExit(cur, reached))
        activateLock();
}

template <class Layout>
void PPUv1<Layout>::doUNLKWrite(uint32_t value)
{
    storeWord(regs.PPU_UNLK, value);
    // Judged on the value as stored. If that is zero the write has no effect on the lock.
    if (regs.PPU_UNLK.getValue() == 0)
        return;
    // Released once: the lock stays enabled and takes hold again at the next entry.
    previousLockStatus = lockActive();
    regs.PPU_PWSR.template set<LOCK_EN>(0);
    // A move that the lock blocked can go ahead now, as the policy is still in PPU_PWPR. LOCK_EN
    // has to be cleared first, or the same request would be blocked again.
    doPPUTransition();
    lockStatus.fireEvent(LOCK_DISABLE_ONETIME);
    requestHwstatUpdate();
    coreWakeCheck();
}

// ---------------------------------------------------------------------------------------
// Wake requests and the deferred status

template <class Layout>
uint32_t PPUv1<Layout>::withWakeVector(uint32_t pactive) const
{
    // Adds the wake bit to the PACTIVE word, except in a core unit that has already left OFF and
    // OFF_EMU. There the device's own word decides, so a wake request that stays set does not keep
    // the core in ON.
    return is_core_ppu && !inOffOrOffEmu() ? pactive : pactive | wakeVector;
}

template <class Layout>
void PPUv1<Layout>::doWakerequest(fab::Signal::State state)
{
    // Only a change of level counts. A repeated Set would otherwise feed PACTIVE through the
    // transition logic once more.
    if (wakerequestLevel == state)
        return;
    wakerequestLevel = state;
    if (state == fab::Signal::Set) {
        receiveWakerequest.fireEvent("Set");
        pactivePortStatus.fireEvent(RECEIVE_WAKEUP_SIG, 1u);
        wakeVector = WakeActive;
        handle_pactive(withWakeVector(devicePactive));
    } else {
        receiveWakerequest.fireEvent("CLR");
        // Bit 0 replaces the wake bit. dynamicTarget looks only at modes above the policy, so this
        // bit never raises the target, and the unit can fall back to what the device and the
        // policy ask for.
        wakeVector = OffActive;
        handle_pactive(devicePactive | OffActive);
    }
    requestHwstatUpdate();
    coreWakeCheck();
    if (state == fab::Signal::Set && currentMode() != ON)
        traceWakeRequestFailed();
}

// Schedules another try when a core unit is still off although a wake request stands, for example
// because the device refused. delayedWakePending allows one outstanding try at a time.
template <class Layout>
void PPUv1<Layout>::coreWakeCheck()
{
    if (!is_core_ppu || !(wakeVector & WakeActive) || delayedWakePending || !inOffOrOffEmu())
        return;
    delayedWakePending = true;
    delayedWakeRequest.signal();
}

// Feeds the wake through handle_pactive again. If the unit has not left OFF or OFF_EMU after that,
// the failure is traced and no further try is scheduled from here.
template <class Layout>
void PPUv1<Layout>::initiate_delayed_wake_request()
{
    if (is_core_ppu && inOffOrOffEmu())
        handle_pactive(wakeVector | devicePactive);
    if (inOffOrOffEmu())
        traceWakeRequestFailed();
    else
        requestHwstatUpdate();
    // Cleared last on purpose. handle_pactive calls coreWakeCheck itself, and with the flag
    // already clear a device that keeps refusing would cause an endless chain of tries.
    delayedWakePending = false;
}

template <class Layout>
void PPUv1<Layout>::traceWakeRequestFailed()
{
    wakerequestFailed.fireEvent(regs.PPU_ISR.getValue(), regs.PPU_IESR.getValue());
}

// Reports the mode as a single set bit, so ON, mode 8, gives 0x100. The mode is read when the
// deferred update runs, so modes passed through before that are not seen, and an unchanged mode
// sends nothing.
template <class Layout>
void PPUv1<Layout>::set_ppuhwstat()
{
    const unsigned status = currentMode();
    if (status == lastReportedStatus)
        return;
    lastReportedStatus = status;
    ppuhwstat.setValue(1u << status);
}

template <class Layout>
void PPUv1<Layout>::traceKeyRegisters(const char* source)
{
    keyRegisters.fireEvent(source, regs.PPU_PWSR.getValue(), regs.PPU_PWPR.getValue(), regs.PPU_IESR.getValue(),
                           regs.PPU_ISR.getValue(), regs.PPU_DISR.getValue());
}

// ---------------------------------------------------------------------------------------
// The device side: PACTIVE, dynamic transitions, operating modes, control outputs

template <class Layout>
void PPUv1<Layout>::handle_pactive_p_channel(unsigned int value)
{
    // The device's own word is kept apart from the wake bit, so a later wake request or its
    // release can be combined with it afresh.
    devicePactive = value;
    handle_pactive(withWakeVector(value));
    requestHwstatUpdate();
    coreWakeCheck();
}

// Takes a new PACTIVE word, with any wake bit already merged in. Under dynamic power control it
// moves straight to the new target; else it resumes a pending static move; else it follows the
// operating activity alone. Interrupts from a dynamic move and from input edges are gathered and
// raised together at the end.
template <class Layout>
void PPUv1<Layout>::handle_pactive(unsigned int value)
{
    pactivePortStatus.fireEvent(RECEIVE_SIG, value);
    recordDeviceInterfaceStatus(value);
    const uint32_t old = effectivePactive;
    // Stored before any target is worked out, because calculate_dyn_op_policy and heldBack read
    // the member and not the argument. The old word is kept for the edge detection further down.
    effectivePactive = value;
    const unsigned cur = currentMode();
    bool raise = false;
    if (dynamicPowerFlag) {
        const unsigned t = dynamicTarget(regs.PPU_PWPR.template get<PWR_POLICY>(), value);
        const unsigned o =
            dynamicOperatingFlag ? calculate_dyn_op_policy() : regs.PPU_PWSR.template get<OP_POLICY>();
        if (!lockActive() || emulatedExit(cur, t))
            raise = do_dynamic_transition(t, o);
    } else if (pendingFlag) {
        // The resumed move raises its own interrupts.
        transitionStatus.fireEvent(TRANS_RESUME);
        // Cleared before the call, since doPPUTransition sets it again if the device still holds
        // the move, and acceptTransition switches to dynamic control only when it is clear.
        pendingFlag = false;
        doPPUTransition();
    } else if (dynamicOperatingFlag) {
        const unsigned o = calculate_dyn_op_policy();
        if (!lockActive())
            raise = do_dynamic_transition(cur, o);
    }
    // Edges are recorded even when the lock stopped the move, as they describe the inputs and not
    // the transition.
    raise |= recordInputEdges(old, value);
    raise_irq(raise);
    coreWakeCheck();
    requestHwstatUpdate();
    traceKeyRegisters("handle_pactive");
}

template <class Layout>
void PPUv1<Layout>::recordDeviceInterfaceStatus(uint32_t pactive)
{
    // Moves the operating activity from bits 23:16 up to bits 31:24. PACTIVE 0x00020100 gives
    // 0x02000100: power input 8 stays in place and operating input 1 lands on bit 25.
    const uint32_t operating = (pactive >> OperatingActivityShift) & 0xFF;
    storeWord(regs.PPU_DISR, (pactive & DisrPowerStatus) | (operating << DisrOperatingShift));
}

// Compares the old and new words and records the selected edges in PPU_ISR. PPU_IMR is not
// consulted here: the selection fields in PPU_IESR and PPU_OPSR decide alone. Returns whether an
// interrupt is due.
template <class Layout>
bool PPUv1<Layout>::recordInputEdges(uint32_t old, uint32_t pactive)
{
    uint32_t edges = 0;
    auto detect = [&](uint32_t selection, unsigned inputs, unsigned inputShift, unsigned isrShift) {
        for (unsigned input = 0; input < inputs; ++input) {
            const uint32_t now = (pactive >> (inputShift + input)) & 1u, before = (old >> (inputShift + input)) & 1u;
            // 1: rising, 2: falling, as the edge selection's two bits.
            const uint32_t edge = now | (before << 1);
            // Each input has two selection bits, and 3 selects both edges. If input 8 rises, edge
            // is 1; with PPU_IESR bits 17:16 at 1 or 3 this sets PPU_ISR bit 8 + 8 = 16.
            if (now != before && ((selection >> (2 * input)) & edge))
                edges |= 1u << (isrShift + input);
        }
    };
    detect(regs.PPU_IESR.getValue(), PowerInputs, 0, IsrPowerEdgeShift);
    detect(regs.PPU_OPSR.getValue(), OperatingInputs, OperatingActivityShift, IsrOperatingEdgeShift);
    if (edges == 0)
        return false;
    storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() | edges);
    return true;
}

// The counterpart of doPPUTransition for moves the device's activity calls for. It leaves PPU_PWPR
// alone on a refusal, and it returns whether an interrupt is due instead of raising it, so the
// caller can add the edge events. The caller has already checked the lock.
template <class Layout>
bool PPUv1<Layout>::do_dynamic_transition(unsigned int t, unsigned int o)
{
    transitionStatus.fireEvent(TRANS_START);
    const unsigned cur = currentMode();
    if (impl_ppu_trans(t, o) != fab::PChannel::Accept) {
        const bool raise = set_irq_for_dynamic_transition(false, cur, t);
        // A refused way out of a low mode lets an enabled lock take hold again, as in
        // refuseTransition.
        if (!emulatedExit(cur, t) && offLockEnabled && cur <= MEM_RET_EMU)
            activateLock();
        transitionStatus.fireEvent(TRANS_DENY);
        return raise;
    }
    auto& pwsr = regs.PPU_PWSR;
    pwsr.template set<PWR_POLICY>(t);
    pwsr.template set<OP_POLICY>(o);
    update_device_control_signal();
    const bool raise = set_irq_for_dynamic_transition(true, cur, t);
    activateLockAfter(cur, t);
    transitionStatus.fireEvent(TRANS_ACCEPT);
    return raise;
}

// Works out the operating mode from bits 23:16 of effectivePactive, which must be up to date.
// Activity 0x04 gives mode 3 in the ladder model, as its highest bit is 2, and mode 4 in the
// independent model. With no activity the result is the operating policy.
template <class Layout>
unsigned int PPUv1<Layout>::calculate_dyn_op_policy()
{
    if (!opmodeEnabled()) {
        message(getName() + " : tried changing opmode when opmode is disabled (NUM_OPMODE=0)\n", 0);
        return 0;
    }
    const uint32_t activity = (effectivePactive >> OperatingActivityShift) & 0xFF;
    unsigned wanted = 0;
    if (regs.PPU_IDR1.template get<OP_ACTIVE>())
        wanted = activity & 0xF;  // the independent model names the mode
    else if (activity != 0)
        wanted = highestBit(activity) + 1;  // the ladder model: each bit one rung up
    // The operating policy is a floor.
    return std::max<unsigned>(regs.PPU_PWPR.template get<OP_POLICY>(), wanted);
}

template <class Layout>
void PPUv1<Layout>::update_device_control_signal()
{
    // Drives the outputs for the mode in PPU_PWSR, so that register has to be written first. The
    // check keeps a larger number from indexing past the table.
    const unsigned mode = currentMode();
    if (mode > DBG_RECOV)
        return;
    // The order must be that of the table's columns, with warm reset before retention reset. A
    // swap would drive one reset with the other's levels.
    fab::Signal* const outputs[DeviceOutputCount] = {&dev_clk_en_out,      &dev_emu_clk_en_out, &dev_poresetn_out,
                                                     &dev_warm_resetn_out, &dev_ret_resetn_out, &dev_isolaten_out,
                                                     &dev_emu_isolaten_out};
    for (unsigned column = 0; column < DeviceOutputCount; ++column) {
        bool level = DeviceOutputLevels[mode][column];
        // The table holds the power-on reset released in DBG_RECOV; PPU_PTCR bit 1 turns that into
        // the asserted, low level.
        if (mode == DBG_RECOV && column == PoResetColumn && (regs.PPU_PTCR.getValue() & PtcrDebugRecoveryPoReset))
            level = C;
        outputs[column]->setValue(level ? fab::Signal::Set : fab::Signal::Clear);
    }
}

// ---------------------------------------------------------------------------------------
// Interrupts

template <class Layout>
bool PPUv1<Layout>::recordEvent(unsigned bit)
{
    // A set mask bit means the event is not recorded at all, so unmasking it later does not bring
    // it back. The result tells the caller whether irq is due.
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
    // Both registers are written: the event itself in PPU_AISR and the summary bit in PPU_ISR,
    // which tells software to look further. Only PPU_AIMR masks this path.
    storeWord(regs.PPU_AISR, regs.PPU_AISR.getValue() | (1u << bit));
    storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() | IsrSummaryBit);
    return true;
}

// Decides whether a dynamic move also records the locked event. It must have ended at the policy's
// own mode. With RevD_support the lock must take hold through this move as well; without it,
// reaching the policy is enough.
template <class Layout>
bool PPUv1<Layout>::lockedEventApplies(unsigned int cur, unsigned int t) const
{
    const bool atPolicy = t == regs.PPU_PWPR.template get<PWR_POLICY>();
    const bool lockTakesHold = offLockEnabled && t <= MEM_RET_EMU && !emulatedExit(cur, t);
    return dynamicPowerFlag && atPolicy && (lockTakesHold || !RevD_support);
}

// Records the events of an accepted move, judging the power and operating parts separately, since
// one can be static and the other dynamic. Returns true if at least one event was not masked.
template <class Layout>
bool PPUv1<Layout>::set_irq_for_trans_accept(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o)
{
    // Only entering OFF or reaching ON changes this output. A move to a mode in between leaves it
    // at its last level.
    if (t == OFF && cur != OFF)
        powerdown.setValue(fab::Signal::Set);
    else if (t == ON && cur != ON)
        powerdown.setValue(fab::Signal::Clear);
    // This step has its own event, and none of the events below is recorded with it.
    if (emulatedExit(cur, t))
        return recordEvent(IsrEmulatedExitAccept);

    const bool powerChange = t != cur, operatingChange = o != curop;
    const bool staticPower = powerChange && !dynamicPowerFlag, dynamicPower = powerChange && dynamicPowerFlag;
    const bool staticOp = operatingChange && !dynamicOperatingFlag;
    const bool dynamicOp = operatingChange && dynamicOperatingFlag;
    const bool powerAtPolicy = staticPower && t == regs.PPU_PWPR.template get<PWR_POLICY>();
    const bool opAtPolicy = staticOp && o == regs.PPU_PWPR.template get<OP_POLICY>();
    bool recorded = false;
    // If both parts reach their policy the shared event is recorded once, while the additional
    // events below tell the two apart. The result is gathered with |=, which runs each call; a
    // short-circuiting || would skip later events after the first one recorded.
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
        if (lockedEventApplies(cur, t))
            recorded |= recordEvent(IsrLocked);
    }
    return recorded;
}

template <class Layout>
bool PPUv1<Layout>::set_irq_for_trans_deny(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o)
{
    if (emulatedExit(cur, t))
        return recordEvent(IsrEmulatedExitDeny);
    // The same split as for an accepted move. A change of both parts with static power and dynamic
    // operating control records the static refusal events and the dynamic one.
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

// Serves the moves started by handle_pactive, where a refusal has one event and an acceptance may
// add the locked event. It needs only the power modes, old and new.
template <class Layout>
bool PPUv1<Layout>::set_irq_for_dynamic_transition(bool accepted, unsigned int cur, unsigned int t)
{
    if (!accepted)
        return recordAdditionalEvent(AisrDynamicDeny);
    bool recorded = recordAdditionalEvent(AisrDynamicAccept);
    if (lockedEventApplies(cur, t))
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
    // Silent if the lock was already holding before its last change, which keeps one lasting lock
    // from being reported over and over.
    return !previousLockStatus && recordEvent(IsrLocked);
}

// Only ever sets the output. Lowering it is left to clearIrqWhenQuiet and to reset, so a move that
// records nothing cannot hide an earlier interrupt.
template <class Layout>
void PPUv1<Layout>::raise_irq(bool recorded)
{
    if (recorded)
        irq.setValue(fab::Signal::Set);
}

// Lowers irq only when both status registers read 0, so clearing one event leaves the line set
// while another is still waiting.
template <class Layout>
void PPUv1<Layout>::clearIrqWhenQuiet()
{
    if (regs.PPU_ISR.getValue() == 0 && regs.PPU_AISR.getValue() == 0)
        irq.setValue(fab::Signal::Clear);
}

// Writing 1 clears a bit and writing 0 keeps it: with 0x85 in the register, a write of 0x04 leaves
// 0x81, and irq stays set.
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
    // The summary bit goes with the last additional event. It stays while another one is left.
    if (regs.PPU_AISR.getValue() == 0)
        storeWord(regs.PPU_ISR, regs.PPU_ISR.getValue() & ~IsrSummaryBit);
    clearIrqWhenQuiet();
}

template <class Layout>
void PPUv1<Layout>::writeIESR(uint32_t value)
{
    storeWord(regs.PPU_IESR, value);
    // Once the edge selection for input 8 is zero, its recorded event at PPU_ISR bit 16 is
    // withdrawn too, and irq falls if nothing else is waiting.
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

// Each call makes a new unit with its own registers. Nothing here keeps the pointer, so its
// lifetime is up to the caller.
template <class Layout>
fab::ComponentBase* PPUv1ComponentFactory<Layout>::instantiate(const std::string& name,
                                                               fab::SimulationContext* context,
                                                               const fab::Params& params)
{
    return new PPUv1<Layout>(name, context, params);
}

// The template members are defined in this source, so each layout has to be instantiated here for
// other sources to link against it. A new layout needs a line below and a factory function at the
// end.
#define PPU_DEFINE_LAYOUT(LAYOUT)                                                \
    template class PPUv1Registers<LAYOUT>;                                       \
    template class PPUv1<PPUv1Registers<LAYOUT>>;                                \
    template class PPUv1ComponentFactory<PPUv1Registers<LAYOUT>>;
PPU_DEFINE_LAYOUT(BaseLayout)
PPU_DEFINE_LAYOUT(LuskorCoreLayout)
PPU_DEFINE_LAYOUT(LuskorClusterLayout)
PPU_DEFINE_LAYOUT(PirrelCoreLayout)
PPU_DEFINE_LAYOUT(PirrelClusterLayout)
#undef PPU_DEFINE_LAYOUT

}  // namespace PPUv1NS

// Returns a new factory on each call and keeps no reference to it. The functions below differ only
// in the register layout, and with it in which policy bits a unit can hold.
fab::ComponentFactory* PPUv1_GetFactory()
{
    return new PPUv1NS::PPUv1ComponentFactory<PPUv1NS::PPUv1BaseRegisters>;
}

fab::ComponentFactory* PPUv1LuskorCore_GetFactory()
{
    return new PPUv1NS::PPUv1ComponentFactory<PPUv1NS::PPUv1LuskorCoreRegisters>;
}

fab::ComponentFactory* PPUv1LuskorCluster_GetFactory()
{
    return new PPUv1NS::PPUv1ComponentFactory<PPUv1NS::PPUv1LuskorClusterRegisters>;
}

fab::ComponentFactory* PPUv1PirrelCore_GetFactory()
{
    return new PPUv1NS::PPUv1ComponentFactory<PPUv1NS::PPUv1PirrelCoreRegisters>;
}

fab::ComponentFactory* PPUv1PirrelCluster_GetFactory()
{
    return new PPUv1NS::PPUv1ComponentFactory<PPUv1NS::PPUv1PirrelClusterRegisters>;
}
