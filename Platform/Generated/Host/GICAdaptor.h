#pragma once

// Component__GIC_adaptor: presents the interrupt controller's 4 KiB pages 1 to 7 in nine
// 64 KiB frames. A decoder holds the translation table; every other offset below 0x90000
// is reserved and aborts in a responder with "Access to reserved region of
// emulated-GICv3 memory map"; offsets from 0x90000 up abort in the decoder, silently.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBus_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__GIC_adaptor : public GeneratedComponent<Component__GIC_adaptor, Component__GIC_adaptor_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe();

    PVBus_63 pvbus_in;
    PVBus_63 pvbus_out;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    uint32_t diagnostics = 0;
};
HALVANE_GENERATED_FACTORY(GIC_adaptor)

}  // namespace IoT_Halvane_2400_NMS
