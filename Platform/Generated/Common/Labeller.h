#pragma once

// Component__Labeller: stamps every bus access passing from "pvbus_s" to "pvbus_m" with
// its label, which becomes bits 31:16 of the access's master id. A child bus modifier
// carries the accesses and asks the labeller through its control port how to route each.

#include <cstdint>

#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBusMapperControl_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__Labeller : public GeneratedComponent<Component__Labeller, Component__Labeller_VESK>
{
public:
    Component__Labeller(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    // Labels the access and sends it on through the modifier's only output.
    unsigned abstract_port__control__remap(pv::RemapRequest& request);

    PVBus_63 pvbus_s;
    PVBus_63 pvbus_m;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    PVBusMapperControl_63 control;
    uint16_t label = 0;
};
HALVANE_GENERATED_FACTORY(Labeller)

}  // namespace IoT_Halvane_2400_NMS
