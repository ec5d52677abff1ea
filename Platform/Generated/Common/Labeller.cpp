/*
 * Rewrites the upper half of the master id of bus accesses on their way through a child bus
 * modifier. The constructor binds the remap handler to the control port, and wire_connectionmap__
 * places the child between the two bus ports, so the child's remap requests arrive at that
 * handler. The label is read afresh at each request.
 */
#include "Platform/Generated/Common/Labeller.h"

#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Position of the modifier in the children table of describe(); childPort finds the child by it,
// so the two must agree.
constexpr std::size_t Modifier = 0;

fab::ComponentFactory* modifierFactory()
{
    return PVBusModifier_GetFactory();
}

}  // namespace

Component__Labeller::Component__Labeller(const char* name, fab::SimulationContext* context,
                                         const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    control.remap.addBinding(fab::memberBinding(this, &Component__Labeller::abstract_port__control__remap));
}

const GeneratedDescription& Component__Labeller::describe()
{
    static const PropertyTable properties = makePropertyTable({"Labeller", "Bus", "", ReleaseVersionText});
    static const GeneratedParameter parameters[] = {
        parameter<&Component__Labeller::label>(
            intParameter(0x1000002A, "label", "The label to apply to all transactions flowing through the labeller",
                         0, 0xFFFF, 0, "0")),
    };
    static const GeneratedChild children[] = {{"pvbusmodifier", modifierFactory}};
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__Labeller::add_abstractports__()
{
    publishSlavePort("pvbus_s", pvbus_s);
    publishMasterPort("pvbus_m", pvbus_m);
}

void Component__Labeller::wire_connectionmap__()
{
    pvbus_s.connectTo(childPort(Modifier, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(Modifier, "control").connectTo(control, fab::EdgeLabelPtr());
    childPort(Modifier, "pvbus_m").connectTo(pvbus_m, fab::EdgeLabelPtr());
}

unsigned Component__Labeller::abstract_port__control__remap(pv::RemapRequest& request)
{
    // Replaces bits 31:16 and keeps 15:0: label 0x0010 and master id 0x00050003 give 0x00100003. A
    // request without attributes goes on unlabelled.
    if (request.attributes)
        request.attributes->masterID = (uint32_t(label) << 16) | (request.attributes->masterID & 0xFFFFu);
    return 0;
}

}  // namespace IoT_Halvane_2400_NMS
