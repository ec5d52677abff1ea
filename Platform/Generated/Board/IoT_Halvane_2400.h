#pragma once

// Component__IoT_Halvane_2400: the root of the platform, which the runtime instantiates
// through IoT_Halvane_2400_GetFactory. It holds the host subsystem, the secure enclave,
// the external system with its harness, the SoC registers, the board, the reset OR gate,
// whose output resets the board, the SoC registers, the host and the enclave, and the
// visualisation window "vis_dashboard", whose parameters it fixes for this platform; the
// window's power-on reset button comes in on "vis_poreset_in" and goes on to the gate's
// first input, the enclave's SoC reset request to its third.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

class Component__Visualisation_sdl2;

class Component__IoT_Halvane_2400
    : public WiredComponent<Component__IoT_Halvane_2400, Component__IoT_Halvane_2400_VESK>
{
public:
    Component__IoT_Halvane_2400(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    // The power-on reset button.
    void abstract_port__vis_poreset_in__setValue(fab::Signal::State state);
    // The values the top sets for its window.
    void fixVisDashboard(fab::Params& childParams) const;
    Component__Visualisation_sdl2* visDashboard() const;
    // The top's connections, in the order its construction makes them; child ends count
    // children in child order, reached with child(index).
    static Table<WiringRow> wiring();
    using WiredComponentBase::child;

    Signal_63 vis_poreset_in;
    Signal_63 vis_poreset_out;

protected:
    void wire_connectionmap__() override;

private:
    int32_t diagnostics = 0;
    bool disable_visualisation = false;
};

using IoT_Halvane_2400_ComponentFactoryClass = GeneratedFactory<Component__IoT_Halvane_2400>;
// The platform's factory; the runtime finds it by this name.
fab::ComponentFactory* IoT_Halvane_2400_GetFactory();

}  // namespace IoT_Halvane_2400_NMS
