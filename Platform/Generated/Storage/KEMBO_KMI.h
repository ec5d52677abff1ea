#pragma once

// Component__KEMBO_KMI: the PS/2 host interface of the board. Software works a 4 KiB
// register block (its register bank) behind the bus slave child; the PS/2 device on
// "ps2device" is told the state of the clock and data lines and exchanges whole bytes
// with the interface, paced by the device's own timer. The serial waveform takes no
// simulated time. "intr" is the level of (raw interrupt status AND enable mask).

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Storage/PS2Protocol.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/PS2Data_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterBank.h"

namespace IoT_Halvane_2400_NMS {

class Component__KEMBO_KMI : public GeneratedComponent<Component__KEMBO_KMI, Component__KEMBO_KMI_VESK>
{
public:
    enum Offset : uint32_t
    {
        KMICR = 0x000,
        KMISTAT = 0x004,
        KMIDATA = 0x008,
        KMICLKDIV = 0x00C,
        KMIIR = 0x010,
    };

    Component__KEMBO_KMI(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();
    static Table<RegisterRow> registerRows();

    void init() override;
    void reset(int level) override;
    // A debug read of KMIDATA shows the receive byte without consuming it; every other
    // debug access is the bus access of that register.
    int debug_read(unsigned id, uint64_t* value, bool sideEffects) override;
    int debug_write(unsigned id, const uint64_t* value, bool sideEffects) override;

    // The device's behaviours on "ps2device".
    unsigned char getData();
    void putData(unsigned char byte);

    PVBus_63 pvbus;
    Signal_63 intr;
    ClockSignal_63 clock;
    PS2Data_63 ps2device;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    // Register hooks.
    void controlWrite(RegisterAccess& access);
    void statusRead(RegisterAccess& access);
    void dataRead(RegisterAccess& access);
    void dataWrite(RegisterAccess& access);
    void clockDivisorRead(RegisterAccess& access);
    void interruptStatusRead(RegisterAccess& access);

    uint8_t control() const { return uint8_t(bank.value(KMICR)); }
    uint8_t status() const { return uint8_t(bank.value(KMISTAT)); }
    void setStatus(uint8_t value) { bank.setValue(KMISTAT, value); }
    void reportLines(ps2clockdata_state state);
    void rebuildEnableMask();
    void updateInterrupt();
    void updateClock();

    RegisterBank bank;
    uint8_t receiveByte = 0;
    uint8_t rawInterrupts = 0;
    uint8_t enableMask = 0;
    bool interruptLevel = false;

    PVDevice_63 device;
    ClockRateControl_63 rate;
};
HALVANE_GENERATED_FACTORY(KEMBO_KMI)

}  // namespace IoT_Halvane_2400_NMS
