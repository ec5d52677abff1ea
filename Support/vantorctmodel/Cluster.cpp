#include "Support/vantorctmodel/Cluster.h"

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_64_63.h"

namespace vantorct {

namespace {

using IoT_Halvane_2400_NMS::Signal_63;

uint64_t parameter(const fab::Params& params, const std::string& name, uint64_t fallback)
{
    unsigned long value = fallback;
    fab::Params::ConstParamRef(params, name).get_value(value);
    return value;
}

}  // namespace

Cluster::Cluster(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context)
{
    const uint64_t clusterId = parameter(params, "CLUSTER_ID", 0) & 0xFF;
    for (unsigned i = 0; i < CoreCount; ++i) {
        const std::string coreName = "cpu" + std::to_string(i);
        CoreConfig config;
        config.typeName = "VANTOR_Pellix-A48";
        config.profile = ArchProfile::A64;
        config.masterId = uint32_t(clusterId << 8 | i);
        config.resetAddress = parameter(params.getParamsFor(coreName), "RVBARADDR", 0);
        config.busPortName.clear();
        config.clusterMember = true;
        config.clusterId = uint32_t(clusterId);
        config.coreNumber = i;
        Core* core = new Core(subcompHierName(coreName), context, config);
        add(core);
        cores.push_back(core);
        core->bus >> pvbus_m0;
        clk_in >> core->clk_in;
    }
    getControlPort().populateVESKMap.addBinding(fab::memberBinding(this, &Cluster::collectDebugTargets));
    publishMasterPort("pvbus_m0", pvbus_m0);
    publishSlavePort("clk_in", clk_in);
    cntvalueb.setEnabled.addBinding(fab::memberBinding(this, &Cluster::counterEnabled));
    cntvalueb.signalUpdate.addBinding(fab::memberBinding(this, &Cluster::counterUpdate));
    cntvalueb.eventUpdate.addBinding(fab::memberBinding(this, &Cluster::counterUpdate));
    publishSlavePort("cntvalueb", cntvalueb);
    for (const char* name : {"event", "presetdbg"})
        publishIgnoredInput(name);
    auto l2reset = std::make_unique<Signal_63>();
    l2reset->setValue.addBinding(fab::memberBinding(this, &Cluster::onL2Reset));
    publishSlavePort("l2reset", *l2reset);
    ports.push_back(std::move(l2reset));

    for (const char* name : {"reset", "cpuporeset", "irq", "fiq", "virq", "vfiq", "cryptodisable", "cfgend", "vinithi",
                             "aa64naa32", "cfgte", "cp15sdisable"})
        forward<Signal_63>(name, false);
    for (const char* name : {"CNTPNSIRQ", "CNTPSIRQ", "CNTVIRQ", "CNTHPIRQ"})
        forward<Signal_63>(name, true);
    forward<IoT_Halvane_2400_NMS::Value_64_63>("rvbaraddr", false);
    forward<IoT_Halvane_2400_NMS::InstructionCount_63>("ticks", true);
}

Cluster::~Cluster() = default;

template <class PortClass>
void Cluster::forward(const std::string& name, bool outward)
{
    for (unsigned i = 0; i < CoreCount; ++i) {
        auto port = std::make_unique<PortClass>();
        fab::Port& inner = cores[i]->findPort(name);
        if (outward) {
            inner >> *port;
            publishMasterPortIndex(name, *port, i);
        } else {
            *port >> inner;
            publishSlavePortIndex(name, *port, i);
        }
        ports.push_back(std::move(port));
    }
}

// The cluster's reset holds all its cores, whatever their own reset lines say.
void Cluster::onL2Reset(fab::Signal::State state)
{
    for (Core* core : cores)
        core->setResetLine(Core::ClusterResetLine, state);
}

void Cluster::publishIgnoredInput(const std::string& name)
{
    auto port = std::make_unique<Signal_63>();
    port->setValue.addBinding(fab::memberBinding(this, &Cluster::ignoreLine));
    publishSlavePort(name, *port);
    ports.push_back(std::move(port));
}

}  // namespace vantorct
