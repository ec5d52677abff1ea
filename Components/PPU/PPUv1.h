#pragma once

// A power policy unit over one register layout: its 38 registers built from the register
// table, its identification formed from its parameters, its ports and trace sources, its
// reset, the power-mode state machine that turns software's policy into transitions put
// to the device over the `devpactive` P-Channel, the reaction to the device's PACTIVE
// input, the device control outputs, and the interrupt rules that record the events of a
// transition in PPU_ISR and PPU_AISR and raise `irq`. Every transition completes inside
// the call that starts it; only the `ppuhwstat` update and a core unit's delayed wake
// request run later, as callbacks of two asynchronous signals.
//
// One logic serves every layout: it reads and stores registers only through the layout's
// definitions, so a bit that a layout lacks is never stored and reads 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Components/PPU/PPUBase.h"
#include "Components/PPU/PPURegisterTable.h"
#include "Components/PPU/PPUTraces.h"
#include "Components/PPU/PowerModes.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Scheduling/AsyncSignal.h"
#include "Framework/Scheduling/PChannel.h"

namespace PPUv1NS {

template <class Layout>
class PPUv1;

// A register of the table: named, described, reset and given its semantic by its row.
template <unsigned Index, class Register>
class TableRegister : public Register
{
public:
    explicit TableRegister(const fab::Params& params)
        : Register(resetValueOf(PPURegisters[Index], params), PPURegisters[Index].semantic, PPURegisters[Index].name,
                   "")
    {
    }
};

// An identification byte: its value is its reset value, and no write changes it.
template <unsigned Index>
class FixedRegister : public KitsNS::RegisterMasked
{
public:
    FixedRegister()
        : KitsNS::RegisterMasked(PPURegisters[Index].resetValue, 0, KitsNS::READ_ONLY, PPURegisters[Index].name, "")
    {
    }
};

// The registers of one layout, as members in table order.
template <LayoutId Layout>
class PPUv1Registers
{
public:
    using Unit = PPUv1<PPUv1Registers<Layout>>;
    // The bits register `index` implements in this layout.
    static constexpr uint32_t implemented(unsigned index) { return PPURegisters[index].masks[Layout]; }
    template <unsigned Index>
    using Field = TableRegister<Index, KitsNS::RegisterField<DefinitionOf<Index, Layout>>>;
    template <unsigned Index>
    using WithCallback = TableRegister<Index, KitsNS::RegisterFieldWithCallback<Unit, DefinitionOf<Index, Layout>>>;

    // The policy request and the OFF-lock release act through the power-mode logic.
    class PPU_PWPR_Reg : public WithCallback<PWPR>
    {
    public:
        using WithCallback<PWPR>::WithCallback;
        void writeValue(uint32_t value) override;
    };
    class PPU_UNLK_Reg : public WithCallback<UNLK>
    {
    public:
        using WithCallback<UNLK>::WithCallback;
        void writeValue(uint32_t value) override;
    };
    class PPU_PWCR_Reg : public WithCallback<PWCR>
    {
    public:
        using WithCallback<PWCR>::WithCallback;
    };
    // Write one to clear, then the interrupt follows.
    class PPU_ISR_Reg : public WithCallback<ISR>
    {
    public:
        using WithCallback<ISR>::WithCallback;
        void writeValue(uint32_t value) override;
    };
    class PPU_AISR_Reg : public WithCallback<AISR>
    {
    public:
        using WithCallback<AISR>::WithCallback;
        void writeValue(uint32_t value) override;
    };
    class PPU_IESR_Reg : public WithCallback<IESR>
    {
    public:
        using WithCallback<IESR>::WithCallback;
        void writeValue(uint32_t value) override;
    };
    class PPU_OPSR_Reg : public WithCallback<OPSR>
    {
    public:
        using WithCallback<OPSR>::WithCallback;
    };

    explicit PPUv1Registers(const fab::Params& params);

    // Every register, by table index.
    std::array<KitsNS::RegisterBase*, RegisterCount> all();

    PPU_PWPR_Reg PPU_PWPR;
    Field<PMER> PPU_PMER;
    Field<PWSR> PPU_PWSR;
    Field<DISR> PPU_DISR;
    Field<MISR> PPU_MISR;
    Field<STSR> PPU_STSR;
    PPU_UNLK_Reg PPU_UNLK;
    PPU_PWCR_Reg PPU_PWCR;
    Field<PTCR> PPU_PTCR;
    Field<IMR> PPU_IMR;
    Field<AIMR> PPU_AIMR;
    PPU_ISR_Reg PPU_ISR;
    PPU_AISR_Reg PPU_AISR;
    PPU_IESR_Reg PPU_IESR;
    PPU_OPSR_Reg PPU_OPSR;
    Field<FUNRR> PPU_FUNRR;
    Field<FULRR> PPU_FULRR;
    Field<MEMRR> PPU_MEMRR;
    Field<EDTR0> PPU_EDTR0;
    Field<EDTR1> PPU_EDTR1;
    Field<DCDR0> PPU_DCDR0;
    Field<DCDR1> PPU_DCDR1;
    Field<IDR0> PPU_IDR0;
    Field<IDR1> PPU_IDR1;
    Field<IIDR> PPU_IIDR;
    Field<AIDR> PPU_AIDR;
    FixedRegister<PIDR_4> PPU_PIDR_4;
    FixedRegister<PIDR_5> PPU_PIDR_5;
    FixedRegister<PIDR_6> PPU_PIDR_6;
    FixedRegister<PIDR_7> PPU_PIDR_7;
    FixedRegister<PIDR_0> PPU_PIDR_0;
    FixedRegister<PIDR_1> PPU_PIDR_1;
    FixedRegister<PIDR_2> PPU_PIDR_2;
    FixedRegister<PIDR_3> PPU_PIDR_3;
    FixedRegister<CIDR_0> PPU_CIDR_0;
    FixedRegister<CIDR_1> PPU_CIDR_1;
    FixedRegister<CIDR_2> PPU_CIDR_2;
    FixedRegister<CIDR_3> PPU_CIDR_3;
};

using PPUv1BaseRegisters = PPUv1Registers<BaseLayout>;
using PPUv1LuskorCoreRegisters = PPUv1Registers<LuskorCoreLayout>;
using PPUv1LuskorClusterRegisters = PPUv1Registers<LuskorClusterLayout>;
using PPUv1PirrelCoreRegisters = PPUv1Registers<PirrelCoreLayout>;
using PPUv1PirrelClusterRegisters = PPUv1Registers<PirrelClusterLayout>;

template <class Layout>
class PPUv1 : public PPUBaseNS::PowerPolicyUnitBase
{
public:
    PPUv1(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~PPUv1() override;

    void doWakerequest(fab::Signal::State state) override;
    void doStandbywfi(fab::Signal::State) override {}
    void doPPUReset() override;
    bool opmodeEnabled() const override;

    void addPPURegisters();
    // Fills the support tables and forms PPU_IDR0 and PPU_IDR1 from the parameters.
    void init_ppu_idr_regs();
    void init() {}
    void sim_terminate() {}
    void handleResetIn(fab::Signal::State state);

    // Software's policy, a write of PPU_PWPR, and the one-time OFF-lock release, a write
    // of PPU_UNLK.
    void doPWPRWrite(uint32_t value);
    void doUNLKWrite(uint32_t value);
    // One attempt to move towards the policy.
    void doPPUTransition();
    // Puts the move to power mode `t` and operating mode `o` to the device when the rules
    // ask for it: 0 when accepted (or accepted without asking), else the device's refusal.
    unsigned int impl_ppu_trans(unsigned int t, unsigned int o);
    void initiate_delayed_wake_request();
    void set_ppuhwstat();

    // The device's new PACTIVE value, and the handler that the wake requests share.
    void handle_pactive_p_channel(unsigned int value);
    void handle_pactive(unsigned int value);
    // A move started by a PACTIVE change; true when `irq` must be Set.
    bool do_dynamic_transition(unsigned int t, unsigned int o);
    unsigned int calculate_dyn_op_policy();
    void update_device_control_signal();

    // The events of a transition from power mode `cur` and operating mode `curop` to `t`
    // and `o`, each true when it recorded an event; the caller then Sets `irq`
    // (raise_irq). The accept events drive `powerdown` first.
    bool set_irq_for_trans_accept(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o);
    bool set_irq_for_trans_deny(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o);
    // A dynamic transition from power mode `cur` to `t`, accepted or refused by the device.
    bool set_irq_for_dynamic_transition(bool accepted, unsigned int cur, unsigned int t);
    // A policy request for a mode the unit does not support.
    bool set_irq_for_unsupported_request();
    // A request that the active OFF lock blocks with nothing to do.
    bool set_irq_for_blocked_request();
    void raise_irq(bool recorded);

    // The write behaviour of the three status registers.
    void writeISR(uint32_t value);
    void writeAISR(uint32_t value);
    void writeIESR(uint32_t value);

    bool staticallySupported(unsigned int mode) const { return mode < ModeCount && staticSupport[mode]; }
    bool dynamicallySupported(unsigned int mode) const { return mode < ModeCount && dynamicSupport[mode]; }
    Layout& registerSet() { return regs; }

protected:
    static constexpr unsigned ModeCount = fab::pchannel::power_mode_enum_t_last;

    // Sets a bit of PPU_ISR [5:0] unless PPU_IMR masks it.
    bool recordEvent(unsigned bit);
    // Sets a bit of PPU_AISR (where the layout has it) and the summary PPU_ISR bit 7,
    // unless PPU_AIMR masks it.
    bool recordAdditionalEvent(unsigned bit);
    // The locked event of a transition into the power policy while dynamic transitions
    // are in effect.
    bool lockedEventApplies(unsigned int cur, unsigned int t) const;
    // Clears `irq` once both status registers read 0.
    void clearIrqWhenQuiet();
    void resetRegisterValues();

    unsigned int currentMode() const { return regs.PPU_PWSR.template get<PWR_POLICY>(); }
    bool inOffOrOffEmu() const { return currentMode() <= fab::pchannel::OFF_EMU; }
    bool lockActive() const { return regs.PPU_PWSR.template get<LOCK_EN>() != 0; }
    bool policySupported(uint32_t value) const;
    void applyPolicyFlags(bool dynamic);
    // The highest dynamically supported mode above `policy` in which `pactive` shows the
    // device active, else `policy`.
    unsigned int dynamicTarget(unsigned int policy, uint32_t pactive) const;
    // Whether device activity holds a static move from `cur` down to `t` back.
    bool heldBack(unsigned int cur, unsigned int t) const;
    void acceptTransition(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o);
    void refuseTransition(unsigned int cur, unsigned int curop, unsigned int t, unsigned int o);
    void enableLock();
    void disableLock();
    void activateLock();
    // The lock takes hold after a move into a mode up to MEM_RET_EMU, not after an
    // emulated-mode exit.
    void activateLockAfter(unsigned int cur, unsigned int reached);
    // A core unit's wake request waits while the unit is above OFF_EMU.
    uint32_t withWakeVector(uint32_t pactive) const;
    void requestHwstatUpdate() { hwstatUpdate.signal(); }
    void coreWakeCheck();
    void recordDeviceInterfaceStatus(uint32_t pactive);
    bool recordInputEdges(uint32_t old, uint32_t pactive);
    void traceKeyRegisters(const char* source);
    void traceWakeRequestFailed();

    Layout regs;

    fab::PChannel devpactive;
    fab::Signal reset_in;
    fab::Signal dev_clk_en_out;
    fab::Signal dev_emu_clk_en_out;
    fab::Signal dev_poresetn_out;
    fab::Signal dev_ret_resetn_out;
    fab::Signal dev_warm_resetn_out;
    fab::Signal dev_isolaten_out;
    fab::Signal dev_emu_isolaten_out;

    trace_ppu_transition_status_t transitionStatus;
    trace_ppu_offlock_status_t lockStatus;
    trace_ppu_pactive_port_status_t pactivePortStatus;
    trace_ppu_wake_request_fail_t wakerequestFailed;
    trace_ppu_key_registers_when_pwr_state_change_t keyRegisters;
    trace_ppu_wakerequest_t receiveWakerequest;

    bool default_op_dyn_en = false;
    bool default_pwr_dyn_en = false;
    uint32_t default_op_policy = 0;
    uint32_t op_active_cfg = 0;
    uint32_t num_opmode_cfg = 0;
    bool lock_support = true;
    bool RevD_support = true;
    bool is_core_ppu = false;

    std::array<bool, ModeCount> staticSupport{};
    std::array<bool, ModeCount> dynamicSupport{};

    // State of the power-mode logic that the interrupt rules read.
    bool dynamicOperatingFlag = false;
    bool offLockEnabled = false;
    bool previousLockStatus = false;
    // Unset until the first level arrives, which is always acted upon.
    std::optional<fab::Signal::State> wakerequestLevel;
    uint32_t effectivePactive = 1;
    uint32_t devicePactive = 1;
    // 0x100 (ON active) while `wakerequest` is Set, 1 (OFF active) while it is Clear.
    uint32_t wakeVector = 1;
    bool delayedWakePending = false;
    unsigned int lastReportedStatus = 1;

    fab::AsyncSignal delayedWakeRequest;
    fab::AsyncSignal hwstatUpdate;

private:
    void readParameters(const fab::Params& params);
    void publishPorts();
    void bindBehaviours();
    void registerTraceSources();
};

template <class Layout>
class PPUv1ComponentFactory : public fab::PLComponentFactory
{
public:
    PPUv1ComponentFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

// The factory's published target record, built once.
const fab::TargetInfo& targetInfo();

// The generated definition names of every layout.
#define PPU_DEFINITION(REG, INDEX, LAYOUT)                                        \
    namespace REG##_t_tmpl_namespace {                                           \
    using REG##_t_with_accessors = DefinitionOf<INDEX, LAYOUT>;                  \
    }
#define PPU_LAYOUT_DEFINITIONS(LAYOUT)                                           \
    PPU_DEFINITION(PPU_PWPR, PWPR, LAYOUT) \
    PPU_DEFINITION(PPU_PMER, PMER, LAYOUT) \
    PPU_DEFINITION(PPU_PWSR, PWSR, LAYOUT) \
    PPU_DEFINITION(PPU_DISR, DISR, LAYOUT) \
    PPU_DEFINITION(PPU_MISR, MISR, LAYOUT) \
    PPU_DEFINITION(PPU_STSR, STSR, LAYOUT) \
    PPU_DEFINITION(PPU_UNLK, UNLK, LAYOUT) \
    PPU_DEFINITION(PPU_PWCR, PWCR, LAYOUT) \
    PPU_DEFINITION(PPU_PTCR, PTCR, LAYOUT) \
    PPU_DEFINITION(PPU_IMR, IMR, LAYOUT) \
    PPU_DEFINITION(PPU_AIMR, AIMR, LAYOUT) \
    PPU_DEFINITION(PPU_ISR, ISR, LAYOUT) \
    PPU_DEFINITION(PPU_AISR, AISR, LAYOUT) \
    PPU_DEFINITION(PPU_IESR, IESR, LAYOUT) \
    PPU_DEFINITION(PPU_OPSR, OPSR, LAYOUT) \
    PPU_DEFINITION(PPU_FUNRR, FUNRR, LAYOUT) \
    PPU_DEFINITION(PPU_FULRR, FULRR, LAYOUT) \
    PPU_DEFINITION(PPU_MEMRR, MEMRR, LAYOUT) \
    PPU_DEFINITION(PPU_EDTR0, EDTR0, LAYOUT) \
    PPU_DEFINITION(PPU_EDTR1, EDTR1, LAYOUT) \
    PPU_DEFINITION(PPU_DCDR0, DCDR0, LAYOUT) \
    PPU_DEFINITION(PPU_DCDR1, DCDR1, LAYOUT) \
    PPU_DEFINITION(PPU_IDR0, IDR0, LAYOUT) \
    PPU_DEFINITION(PPU_IDR1, IDR1, LAYOUT) \
    PPU_DEFINITION(PPU_IIDR, IIDR, LAYOUT) \
    PPU_DEFINITION(PPU_AIDR, AIDR, LAYOUT)
namespace PPUv1BaseRegisterDefinitions {
PPU_LAYOUT_DEFINITIONS(BaseLayout)
}
namespace PPUv1LuskorCoreRegisterDefinitions {
PPU_LAYOUT_DEFINITIONS(LuskorCoreLayout)
}
namespace PPUv1LuskorClusterRegisterDefinitions {
PPU_LAYOUT_DEFINITIONS(LuskorClusterLayout)
}
namespace PPUv1PirrelCoreRegisterDefinitions {
PPU_LAYOUT_DEFINITIONS(PirrelCoreLayout)
}
namespace PPUv1PirrelClusterRegisterDefinitions {
PPU_LAYOUT_DEFINITIONS(PirrelClusterLayout)
}
#undef PPU_LAYOUT_DEFINITIONS
#undef PPU_DEFINITION

#define PPU_DECLARE_LAYOUT(REGISTERS)                                            \
    extern template class PPUv1<REGISTERS>;                                      \
    extern template class PPUv1ComponentFactory<REGISTERS>;
PPU_DECLARE_LAYOUT(PPUv1BaseRegisters)
PPU_DECLARE_LAYOUT(PPUv1LuskorCoreRegisters)
PPU_DECLARE_LAYOUT(PPUv1LuskorClusterRegisters)
PPU_DECLARE_LAYOUT(PPUv1PirrelCoreRegisters)
PPU_DECLARE_LAYOUT(PPUv1PirrelClusterRegisters)
#undef PPU_DECLARE_LAYOUT

}  // namespace PPUv1NS

// New factories with one reference, the caller's. All publish the target "PPUv1"; the
// factory alone decides the unit's register layout.
fab::ComponentFactory* PPUv1_GetFactory();
fab::ComponentFactory* PPUv1LuskorCore_GetFactory();
fab::ComponentFactory* PPUv1LuskorCluster_GetFactory();
fab::ComponentFactory* PPUv1PirrelCore_GetFactory();
fab::ComponentFactory* PPUv1PirrelCluster_GetFactory();
