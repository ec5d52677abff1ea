#pragma once

// Component__Orvex_IORegs: the SoC's I/O registers in one 4 KiB window: push buttons and
// switches (plain storage that software writes), two general-purpose words and two fixed
// test patterns. Reset by the control port and by "io_reset_in".

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/SoC/OrvexSocRegisterBlock.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_IORegs
    : public OrvexSocRegisterBlock<Component__Orvex_IORegs, Component__Orvex_IORegs_VESK>
{
public:
    Component__Orvex_IORegs(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;

protected:
    void add_abstractports__() override;
    void blockReset(int level) override;

private:
    uint32_t diagnostics = 0;
};
HALVANE_GENERATED_FACTORY(Orvex_IORegs)

using ParameterFilter_pvbusslave_of_PVBusSlave_to_Orvex_IORegs = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
