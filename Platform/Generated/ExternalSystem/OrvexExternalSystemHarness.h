#pragma once

// Component__Orvex_External_System_Harness_0: what stands between the external
// subsystem's processor bus and the rest of the chip: the flash the external processor
// sees at 0 with its loader, and the four message handling units through which the
// external subsystem signals the host and the secure enclave. One decoder routes the
// processor's accesses (the flash, the units' sender frames, the windows passed on to the
// host and the enclave); another serves both incoming buses with the units' receiver
// frames. Everything else aborts. The harness has no behaviour of its own.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_External_System_Harness_0
    : public WiredComponent<Component__Orvex_External_System_Harness_0,
                            Component__Orvex_External_System_Harness_0_VESK>
{
public:
    using WiredComponent::WiredComponent;
    static const GeneratedDescription& describe();

    Signal_63 extsys_mhu_reset;
    Signal_63 host_mhu_reset;
    Signal_63 se_mhu_reset;
    Signal_63 extsys_harness_reset;
    Signal_63 extsys_mhu0_irq_m[2];
    Signal_63 extsys_mhu1_irq_m[2];
    Signal_63 extsys_to_host_mhu0_intr_rec_m;
    Signal_63 extsys_to_host_mhu1_intr_rec_m;
    Signal_63 extsys_to_se_mhu0_intr_rec_m;
    Signal_63 extsys_to_se_mhu1_intr_rec_m;
    PVBus_63 extsys_pvbus_s;
    PVBus_63 extsys_to_host_pvbus_m;
    PVBus_63 host_to_extsys_pvbus_s;
    PVBus_63 extsys_to_se_pvbus_m;
    PVBus_63 se_to_extsys_pvbus_s;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    uint32_t diagnostics = 0;
};
HALVANE_GENERATED_FACTORY(Orvex_External_System_Harness_0)

}  // namespace IoT_Halvane_2400_NMS
