#pragma once

// The device at the far end of power policy units' P-Channels: it accepts every power
// request at once, prints it when "diagnostics" is non-zero and traces the transition
// from the previous request's PSTATE (of whichever unit sent it) to the new one. It
// never reports device activity back.

#include <cstdint>
#include <memory>
#include <string>

#include "Components/PPU/PowerModes.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/PChannel.h"

namespace fab {
class Params;
}

namespace PChannelListener_Component {

// The listener's debug target: no registers, no parameters of its own.
class PChannelListener_VESK : public pl::VESKInterface
{
public:
    explicit PChannelListener_VESK(fab::SimulationContext* context);
    // Keeps at most 1023 characters.
    void setFeatureName(const std::string& name);
};

class PChannelListener : public fab::Component
{
public:
    PChannelListener(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~PChannelListener() override;

    fab::PChannel::presp_t handle_pchannel_prequest(unsigned int pstate);
    void init();
    void reset(int level);

    pl::VESKInterface* getDebugView() const { return debugObject.get(); }
    uint32_t currentPstate() const { return current; }

private:
    std::unique_ptr<PChannelListener_VESK> debugObject;
    fab::pchannel::static_pchannel_power_trace_t staticTrace;
    fab::pchannel::dynamic_pchannel_power_trace_t dynamicTrace;
    uint32_t current = fab::pchannel::OFF;
    uint32_t diagnostics = 0;
    fab::PChannel dev_pchannel_s;
};

class PChannelListenerFactory : public fab::PLComponentFactory
{
public:
    PChannelListenerFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

}  // namespace PChannelListener_Component

// A new factory with one reference, the caller's.
PChannelListener_Component::PChannelListenerFactory* PchannelListener_GetFactory();
