#pragma once

// The four-core cluster "VANTOR_Pellix-A48x4": cores "cpu0" to "cpu3" on one bus port
// "pvbus_m0", each with its own reset, interrupt, configuration, timer and instruction
// count lines published as port arrays of the cluster.

#include <memory>
#include <vector>

#include "Framework/Components/Core/FABComponent.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/CounterInterface_63.h"
#include "Support/vantorctmodel/Core.h"

namespace fab {
class Params;
}

namespace vantorct {

class Cluster : public fab::Component
{
public:
    static constexpr unsigned CoreCount = 4;

    Cluster(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~Cluster() override;

    Core& core(unsigned index) { return *cores[index]; }

    pv::Bus pvbus_m0{0u};
    IoT_Halvane_2400_NMS::ClockSignal_63 clk_in;
    IoT_Halvane_2400_NMS::CounterInterface_63 cntvalueb;

private:
    // A port array of the cluster, element i joined to the port `name` of core i.
    template <class PortClass>
    void forward(const std::string& name, bool outward);
    void publishIgnoredInput(const std::string& name);
    void counterEnabled(bool) {}
    void counterUpdate() {}
    void ignoreLine(fab::Signal::State) {}
    void onL2Reset(fab::Signal::State state);
    void collectDebugTargets(fab::VESKMap& map, const std::string& prefix) { populateVESKMap(map, prefix); }

    std::vector<Core*> cores;  // children
    std::vector<std::unique_ptr<fab::Port>> ports;
};

}  // namespace vantorct
