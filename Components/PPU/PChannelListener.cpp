#include "Components/PPU/PChannelListener.h"

#include <sstream>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace PChannelListener_Component {

namespace {

constexpr const char* ListenerName = "PChannelListener";

const vadedi::VESKParameterInfo_t ListenerParameters[] = {
    {0, "diagnostics", vadedi::VESK_PARAM_INT, "Diagnostics.", 0, 0, 4, 0, ""},
};

const vadedi::VESKTargetInfo_t ListenerTarget(0, ListenerName, "", "unreleased",
                                              "Provides a dummy PChannel device to accept all request", "Peripheral",
                                              1, false, 0, "", 0, "", false);

}  // namespace

PChannelListener_VESK::PChannelListener_VESK(fab::SimulationContext* context) : pl::VESKInterface(ListenerName, context)
{
}

void PChannelListener_VESK::setFeatureName(const std::string& name)
{
    vadedi::AssignString(features.targetName, name.c_str(), sizeof features.targetName);
}

PChannelListener::PChannelListener(const std::string& name, fab::SimulationContext* context,
                                   const fab::Params& params)
    : fab::Component(name, context)
{
    debugObject = std::make_unique<PChannelListener_VESK>(context);
    addVESK("", debugObject->ObtainInterface("vadedi.VESK2", 0, nullptr));
    debugObject->setFeatureName(ListenerName);
    params.get("diagnostics", diagnostics);
    publishSlavePort("dev_pchannel_s", dev_pchannel_s);
    dev_pchannel_s.prequest.addBinding(fab::memberBinding(this, &PChannelListener::handle_pchannel_prequest));
    getControlPort().init.addBinding(fab::memberBinding(this, &PChannelListener::init));
    getControlPort().reset.addBinding(fab::memberBinding(this, &PChannelListener::reset));
}

// The debug object goes only after its registration is withdrawn.
PChannelListener::~PChannelListener()
{
    removeVESK("");
}

fab::PChannel::presp_t PChannelListener::handle_pchannel_prequest(unsigned int pstate)
{
    const uint32_t old = current;
    current = pstate;
    if (diagnostics != 0) {
        const char* mode = fab::pchannel::power_mode_name(pstate);
        std::ostringstream text;
        text << getHierarchicalName() << ": Got PREQ with PSTATE: 0x" << std::hex << pstate << ": "
             << (mode ? mode : "<unknown>") << " - Executing Static transition\n";
        message(text.str(), 1);
    }
    staticTrace.fireEvent(old, pstate);
    return fab::PChannel::Accept;
}

void PChannelListener::init()
{
    current = fab::pchannel::OFF;
    auto* trace = static_cast<fab::ComponentTrace*>(debugObject->ObtainInterface(
        fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
    staticTrace.init();
    trace->RegisterTraceSource(&staticTrace);
    dynamicTrace.init();
    trace->RegisterTraceSource(&dynamicTrace);
}

void PChannelListener::reset(int)
{
    current = fab::pchannel::OFF;
}

PChannelListenerFactory::PChannelListenerFactory()
    : fab::PLComponentFactory(fab::componentTargetInfo(ListenerTarget, ListenerParameters))
{
}

fab::ComponentBase* PChannelListenerFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                         const fab::Params& params)
{
    return new PChannelListener(name, context, params);
}

}  // namespace PChannelListener_Component

PChannelListener_Component::PChannelListenerFactory* PchannelListener_GetFactory()
{
    return new PChannelListener_Component::PChannelListenerFactory;
}
