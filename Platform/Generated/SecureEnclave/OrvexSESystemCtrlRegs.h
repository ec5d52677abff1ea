#pragma once

// Component__Orvex_SE_System_CtrlRegs: the secure enclave's system control registers in
// one 4 KiB window: the reset syndrome, reset mask, power control, four general-purpose
// words, the clock divider word and the build configuration. The processor's reset
// request and the enclave watchdog's reset share one level; a change of it to Set resets
// the block, records the cause and raises "secenc_reset_out".

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_SE_System_CtrlRegs
    : public RegisterWindowComponent<Component__Orvex_SE_System_CtrlRegs, Component__Orvex_SE_System_CtrlRegs_VESK>
{
public:
    Component__Orvex_SE_System_CtrlRegs(const char* name, fab::SimulationContext* context,
                                        const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    pv::Tx_Result abstract_port__device__write(pv::WriteTransaction tx);
    // A register write, or for a read-only register its warning.
    int debug_write(unsigned id, const uint64_t* value, bool sideEffects) override;

    void abstract_port__secenc_reset__setValue(fab::Signal::State state);
    void abstract_port__secenc_watchdog_reset__setValue(fab::Signal::State state);

    void init() override;
    // The control-port reset: every register to its reset value, then the block reset.
    void reset(int level) override;

    Signal_63 secenc_reset;
    Signal_63 secenc_watchdog_reset;
    Signal_63 secenc_reset_out;

protected:
    void add_abstractports__() override;

private:
    void blockReset(int level);
    void handle_reset_signal(fab::Signal::State state, uint32_t cause);

    void onBuildConfigRead(RegisterAccess& access);
    void onClockDivider(RegisterAccess& access);
    void onInvalid(RegisterAccess& access);

    uint32_t diagnostics = 0;
    uint32_t bootRomConfig = 1;
    uint32_t trustedSramConfig = 4;
    // Shared by both reset inputs.
    fab::Signal::State resetLevel = fab::Signal::Clear;
};
HALVANE_GENERATED_FACTORY(Orvex_SE_System_CtrlRegs)

using ParameterFilter_pvbusslave_of_PVBusSlave_to_Orvex_SE_System_CtrlRegs = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
