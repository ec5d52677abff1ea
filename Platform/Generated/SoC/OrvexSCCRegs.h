#pragma once

// Component__Orvex_SCCRegs: the SoC's serial-communication-control registers in one
// 4 KiB window: configuration words, two identification words composed from the
// parameters at every init and reset, and the CPU-wait bit, whose every change drives
// "cpuwait_out" (before the bit is stored). Reset by the control port (which first clears
// every register, the CPU-wait bit included, without driving the output) and by
// "scc_reset_in".

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/SoC/OrvexSocRegisterBlock.h"

namespace IoT_Halvane_2400_NMS {

// The identification of the modelled platform in SCC_ID: the designer code (bits 31:24)
// and the default of its application-note number (bits 15:4).
constexpr uint32_t SccDesignerCode = PlatformDesigner;
constexpr uint32_t SccApplicationNote = 2400;

class Component__Orvex_SCCRegs
    : public OrvexSocRegisterBlock<Component__Orvex_SCCRegs, Component__Orvex_SCCRegs_VESK>
{
public:
    Component__Orvex_SCCRegs(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;

    Signal_63 cpuwait_out;

protected:
    void add_abstractports__() override;
    void blockReset(int level) override;

private:
    void onCpuWaitWrite(RegisterAccess& access);
    void updateCpuWait(uint32_t bit);
    void resetRegisters();

    bool cpuwait = false;
    uint32_t diagnostics = 0;
    uint32_t applicationNote = SccApplicationNote;
    uint8_t ipArchitecture = 4;
    uint16_t configRegisterCount = 8;
};
HALVANE_GENERATED_FACTORY(Orvex_SCCRegs)

using ParameterFilter_pvbusslave_of_PVBusSlave_to_Orvex_SCCRegs = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
