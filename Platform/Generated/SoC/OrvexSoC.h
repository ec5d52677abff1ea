#pragma once

// Component__Orvex_SoC: the chip's on-chip peripheral block on the host's expansion bus.
// Its decoder serves the serial-communication-control and I/O register blocks and two
// stub RAMs itself and hands every other 32-bit address on to the board unchanged; the
// reserved region's warning memory lies under the board's window, so it is never reached.
// "soc_reset_in" resets the two register blocks.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_SoC : public WiredComponent<Component__Orvex_SoC, Component__Orvex_SoC_VESK>
{
public:
    using WiredComponent::WiredComponent;
    static const GeneratedDescription& describe();

    void reset(int level) override;

    PVBus_63 pvbus_m;
    PVBus_63 pvbus_s;
    Signal_63 soc_reset_in;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    uint32_t diagnostics = 0;
};
HALVANE_GENERATED_FACTORY(Orvex_SoC)

}  // namespace IoT_Halvane_2400_NMS
