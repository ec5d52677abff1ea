#pragma once

// Component__Orvex_Boot_InstructionRegs: sixteen boot instruction words in one 4 KiB
// window. Every master may read them; BIR[0] to BIR[3] take one write each per reset, from
// the master whose stream ID is RW_ACCESS only. "poreset" re-arms the four without
// clearing them; the control-port reset also clears every word.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_Boot_InstructionRegs
    : public RegisterWindowComponent<Component__Orvex_Boot_InstructionRegs, Component__Orvex_Boot_InstructionRegs_VESK>
{
public:
    static constexpr unsigned WordCount = 16;
    static constexpr unsigned WriteOnceCount = 4;

    Component__Orvex_Boot_InstructionRegs(const char* name, fab::SimulationContext* context,
                                          const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    pv::Tx_Result abstract_port__device__read(pv::ReadTransaction tx);
    pv::Tx_Result abstract_port__device__debugRead(pv::ReadTransaction tx);
    void abstract_port__poreset__setValue(fab::Signal::State state);

    // The debugger writes as the master that may write.
    int debug_write(unsigned id, const uint64_t* value, bool sideEffects) override;
    // The control-port reset: every word cleared, then the write-once words re-armed.
    void reset(int level) override;

    Signal_63 poreset;

protected:
    void add_abstractports__() override;

private:
    pv::Tx_Result busRead(pv::ReadTransaction& tx, RegisterOrigin origin);
    // The children's reset, then the write-once words re-armed; the words keep their values.
    void rearm(int level);
    void onWrite(RegisterAccess& access);
    void onReserved(RegisterAccess& access);
    // A write from another master than RW_ACCESS's, refused.
    bool refusedMaster(RegisterAccess& access);
    void refuse(RegisterAccess& access, const char* text);

    uint32_t diagnostics = 0;
    uint32_t readAccess = 0;
    uint32_t writeAccess = 0;
    bool writable[WriteOnceCount] = {};
};
HALVANE_GENERATED_FACTORY(Orvex_Boot_InstructionRegs)

using ParameterFilter_pvbusslave_of_PVBusSlave_to_Orvex_Boot_InstructionRegs = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
