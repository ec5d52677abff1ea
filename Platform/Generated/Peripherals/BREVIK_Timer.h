#pragma once

// Component__BREVIK_Timer: the 32-bit down-counting timer of the microcontroller
// subsystems. It keeps no counting state of its own: its four registers are views of the
// operations of its counter module child ("counter"), which counts the clock passed through
// "clk_div" and drives "irq_out". The window is served by "busslave", whose size the timer
// fixes at 4 KiB.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/Peripherals/CounterModule.h"
#include "Platform/Generated/PeripheralRegisterBank.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__BREVIK_Timer : public GeneratedComponent<Component__BREVIK_Timer, Component__BREVIK_Timer_VESK>
{
public:
    Component__BREVIK_Timer(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void reset(int level) override;
    int debug_read(unsigned id, uint64_t* value, bool) override { return bank.debugRead(id, value); }
    int debug_write(unsigned id, const uint64_t* value, bool) override { return bank.debugWrite(id, value); }

    uint32_t registerRead(uint32_t offset) { return static_cast<uint32_t>(bank.readRegister(offset, 0)); }
    void registerWrite(uint32_t offset, uint32_t value) { bank.writeRegister(offset, value, 0); }
    Component__CounterModule& counter() const;

    Signal_63 irq_out;
    ClockSignal_63 clock;
    PVBus_63 pvbus;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    static Table<RegisterRow> registerRows();
    uint32_t readControl();
    void writeControl(uint32_t value);
    uint32_t readValue() { return counter().getValueRegister(); }
    uint32_t readReload() { return counter().getLoadRegister(); }
    void writeLoad(uint32_t value) { counter().setLoadRegister(value); }
    uint32_t readStatus() { return counter().getRawIntStatus(); }
    void writeInterruptClear(uint32_t value);

    PeripheralRegisterBank bank;
    PVDevice_63 device;
};
HALVANE_GENERATED_FACTORY(BREVIK_Timer)

using ParameterFilter_busslave_of_PVBusSlave_to_BREVIK_Timer = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
