#include "Framework/Bus/Routing/PVBusMapper.h"

#include <iomanip>

#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Connectors/VectoredDelegate.h"
#include "Framework/Scheduling/PortBinding.h"

namespace pv {

namespace {

constexpr unsigned long WHOLE_SPACE = ~0ul;

const char* const DVM_FROM_UPSTREAM = "handling_of_dvm_messages_from_upstream";
const char* const DVM_FROM_DOWNSTREAM = "handling_of_dvm_messages_from_downstream";
const char* const UPSTREAM_SNOOPS = "handling_of_upstream_snoop_requests";
const char* const UPSTREAM_BUS_MAP_CHANGED = "handling_of_upstream_busmapchanged";

uint32_t flowMode(const std::string& value)
{
    if (value == "forward")
        return PVBusMapperBase::MODE_FORWARD;
    if (value == "terminate")
        return PVBusMapperBase::MODE_TERMINATE;
    if (value == "handle")
        return PVBusMapperBase::MODE_HANDLE;
    return PVBusMapperBase::MODE_UNKNOWN;
}

uint32_t busMapChangedMode(const std::string& value)
{
    if (value == "forward")
        return PVBusMapperBase::MODE_FORWARD;
    if (value == "use_remapdecisiongroup")
        return PVBusMapperBase::MODE_TERMINATE;
    return PVBusMapperBase::MODE_UNKNOWN;
}

const char* flowModeName(uint32_t mode, const char* other)
{
    switch (mode) {
    case PVBusMapperBase::MODE_UNKNOWN: return "error";
    case PVBusMapperBase::MODE_FORWARD: return "forward";
    case PVBusMapperBase::MODE_TERMINATE: return "terminate";
    case PVBusMapperBase::MODE_HANDLE: return "handle";
    default: return other;
    }
}

const char* busMapChangedModeName(uint32_t mode)
{
    switch (mode) {
    case PVBusMapperBase::MODE_UNKNOWN: return "error";
    case PVBusMapperBase::MODE_FORWARD: return "forward";
    case PVBusMapperBase::MODE_TERMINATE: return "use_remapdecisiongroup";
    default: return "ERROR";
    }
}

// The parameter's value as given, empty when absent; its mode code.
struct FlowParameter
{
    std::string value;
    uint32_t mode = PVBusMapperBase::MODE_FORWARD;

    FlowParameter(const fab::Params& params, const char* name)
    {
        if (params.get<std::string>(name, value))
            mode = flowMode(value);
    }
    bool bad(bool singleInput) const
    {
        return mode == PVBusMapperBase::MODE_UNKNOWN || (!singleInput && mode == PVBusMapperBase::MODE_FORWARD);
    }
};

void unknownValue(std::string& text, const char* name, const std::string& value)
{
    text += std::string("Parameter '") + name + "' is an unknown value '" + value + "'\n";
}

using BusMapChangedBinding = fab::VectoredDelegate<void(unsigned long, unsigned long)>;
using ReadAccessBinding = fab::VectoredDelegate<Tx_Result(DownstreamRequest<AccessRead>*)>;
using WriteAccessBinding = fab::VectoredDelegate<Tx_Result(DownstreamRequest<AccessWrite>*)>;

}  // namespace

template <>
void forwardPVBusBehaviors<Bus, Bus>(Bus& from, Bus& to, unsigned mask)
{
    struct Pair
    {
        unsigned bit;
        fab::DirectedConnectorBase& from;
        fab::DirectedConnectorBase& to;
    } pairs[] = {
        {PVBUS_READ, from.read, to.read},
        {PVBUS_WRITE, from.write, to.write},
        {PVBUS_DEBUG_READ, from.debugRead, to.debugRead},
        {PVBUS_DEBUG_WRITE, from.debugWrite, to.debugWrite},
        {PVBUS_BUS_MAP_CHANGED, from.busMapChanged, to.busMapChanged},
        {PVBUS_DISCOVER_DOWNSTREAM_DVM, from.discoverDownstreamChildDVMNodes, to.discoverDownstreamChildDVMNodes},
        {PVBUS_DISCOVER_UPSTREAM_DVM, from.discoverUpstreamParentDVMNodes, to.discoverUpstreamParentDVMNodes},
        {PVBUS_ACE_SNOOP, from.aceSnoopRequest, to.aceSnoopRequest},
        {PVBUS_DEBUG_ACE_SNOOP, from.debugACESnoopRequest, to.debugACESnoopRequest},
        {PVBUS_DO_READ_ACCESS, from.doReadAccess, to.doReadAccess},
        {PVBUS_DO_WRITE_ACCESS, from.doWriteAccess, to.doWriteAccess},
    };
    for (Pair& pair : pairs) {
        if (mask & pair.bit)
            pair.from.connectTo(&pair.to);
    }
}

// ---- Trace sources ----

void PVBusMapperBase::bus_active_during_reset_t::init()
{
    nameIfUnnamed("ArchMsg.Error.BusActiveDuringReset",
                  "Transactions recieved at the bus slave port whilst reset was asserted");
}

void PVBusMapperBase::bus_deadlock_trace_t::init()
{
    nameIfUnnamed("ArchMsg.Warning.BusDeadlockDetected", "A potential bus deadlock has been detected");
    describe_fields("INTERMEDIARY_RESET", "Bus mapper intermediary reset", "INTERCONNECT_RESET",
                    "Downstream bus interconnect reset", "SLAVE_RESET", "Downstream bus slave reset");
}

// ---- Construction ----

PVBusMapperBase::PVBusMapperBase(const std::string& name, fab::SimulationContext* context,
                                 const fab::Params& params, unsigned inputCount, unsigned outputCount)
    : fab::Component(name, context),
      inputCount_(inputCount),
      outputCount_(outputCount),
      inputs_(new Bus[inputCount]),
      outputs_(new Bus[outputCount]),
      adapters_(new PVBus0to2[inputCount])
{
    for (unsigned i = 0; i < inputCount_; ++i)
        adapters_[i].init(inputs_[i], getName(), this);
    publishPorts();
    bindBehaviours();
    readModes(params);
    connectFlows();
    if (context)
        registerTraceSources(context);
}

PVBusMapperBase::~PVBusMapperBase()
{
    // Handlers still entered outlive the mapper: each drops its routes now, while the
    // output buses they start at still exist, and never reaches the mapper again.
    releaseHandlers();
    if (traceStub_)
        traceStub_.reset();
}

void PVBusMapperBase::publishPorts()
{
    const auto publishSet = [this](const char* name, Bus* ports, unsigned count) {
        if (count == 1) {
            publishPeerPort(name, ports[0]);
            return;
        }
        for (unsigned i = 0; i < count; ++i)
            publishPeerPortIndex(name, ports[i], i);
    };
    publishSet("pvbus_s", inputs_.get(), inputCount_);
    publishSet("pvbus_m", outputs_.get(), outputCount_);
    publishPeerPort("control", control_);
    publishPeerPort("reset", reset_);
}

void PVBusMapperBase::bindBehaviours()
{
    for (unsigned i = 0; i < inputCount_; ++i) {
        inputs_[i].doReadAccess.addIndexedBinding(new ReadAccessBinding(i, this, &PVBusMapperBase::doReadAccess));
        inputs_[i].doWriteAccess.addIndexedBinding(new WriteAccessBinding(i, this, &PVBusMapperBase::doWriteAccess));
    }
    control_.allBusMapChanging.addBinding(fab::memberBinding(this, &PVBusMapperBase::allBusMapChanging));
    control_.sendAllBusMapChangingToUpstreamPort.addBinding(
        fab::memberBinding(this, &PVBusMapperBase::sendAllBusMapChangingToUpstreamPort));
    control_.reset.addBinding(fab::memberBinding(this, &PVBusMapperBase::handleResetControl));
    reset_.setValue.addBinding(fab::memberBinding(this, &PVBusMapperBase::handleResetSignal));
    getControlPort().reset.addBinding(fab::memberBinding(this, &PVBusMapperBase::resetSimulation));
    control_.printDVMNodes.addBinding(fab::memberBinding(this, &PVBusMapperBase::print));
    control_.injectSnoopRequest.addBinding(fab::memberBinding(this, &PVBusMapperBase::injectSnoopRequest));
    control_.injectSnoopRequestOnUpstreamPort.addBinding(
        fab::memberBinding(this, &PVBusMapperBase::injectSnoopRequestOnUpstreamPort));
}

void PVBusMapperBase::readModes(const fab::Params& params)
{
    const bool singleInput = inputCount_ == 1;
    const FlowParameter fromUpstream(params, DVM_FROM_UPSTREAM);
    const FlowParameter fromDownstream(params, DVM_FROM_DOWNSTREAM);
    const FlowParameter snoops(params, UPSTREAM_SNOOPS);
    const std::string busMapChanged = params.getWithDefault<std::string>(UPSTREAM_BUS_MAP_CHANGED, "forward");
    dvmFromUpstreamMode_ = fromUpstream.mode;
    dvmFromDownstreamMode_ = fromDownstream.mode;
    snoopMode_ = snoops.mode;
    busMapChangedMode_ = pv::busMapChangedMode(busMapChanged);

    std::string text;
    if (fromUpstream.bad(singleInput))
        unknownValue(text, DVM_FROM_UPSTREAM, fromUpstream.value);
    if (fromDownstream.bad(singleInput))
        unknownValue(text, DVM_FROM_DOWNSTREAM, fromDownstream.value);
    if (fromUpstream.bad(singleInput) || fromDownstream.bad(singleInput)) {
        text += "Allowed values are:-\n"
                "    'terminate' -- terminate all DVM messages in the specified direction\n"
                "    'handle'    -- call the handleUpstreamDVMMessage/handleDownstreamDVMMessage behaviours\n"
                "                   on the PVBusMapper control port.\n";
        if (singleInput)
            text += "    'forward'   -- forward all DVM messages in the specified direction across the PVBusMapper\n";
    }
    if (snoops.bad(singleInput)) {
        unknownValue(text, UPSTREAM_SNOOPS, snoops.value);
        text += "Allowed values are:-\n"
                "    'terminate' -- terminate all snoop requests\n";
        if (singleInput)
            text += "    'forward'   -- forward all snoop requests\n";
    }
    if (busMapChangedMode_ == MODE_UNKNOWN) {
        unknownValue(text, UPSTREAM_BUS_MAP_CHANGED, busMapChanged);
        text += "Allowed values are:-\n"
                "    'forward'                  -- forward all busmapchanged events upstream\n"
                "    'use_remapdecisiongroup'   -- breaks the recursion in propagating busmapchanged events "
                "upstream in rare\n"
                "                                  topologies with loops and uses a remapdecisiongroup to safely "
                "propagate the\n"
                "                                  event upstream.\n";
    }
    if (!text.empty())
        message(text, -2);
}

void PVBusMapperBase::connectFlows()
{
    // Forwarding passes the flows between input 0 and every output as if the mapper were
    // not there. A mapper with several inputs rejects "forward", but wires it all the same
    // from input 0.
    unsigned mask = 0;
    if (snoopMode_ == MODE_FORWARD)
        mask |= PVBUS_ACE_SNOOP | PVBUS_DEBUG_ACE_SNOOP;
    for (unsigned j = 0; j < outputCount_; ++j)
        forwardPVBusBehaviors(inputs_[0], outputs_[j], mask);
    // DVM discovery walks, and snoops under "handle", go through the mapper's code.
    connectDVMFlows();
    if (busMapChangedMode_ != MODE_UNKNOWN) {
        for (unsigned j = 0; j < outputCount_; ++j)
            outputs_[j].busMapChanged.addIndexedBinding(
                new BusMapChangedBinding(j, this, &PVBusMapperBase::handleBusMapChanged));
    }
}

void PVBusMapperBase::registerTraceSources(fab::SimulationContext* context)
{
    traceStub_ = std::make_unique<pl::VESKTraceStub>(context, "PVBusMapper", getName(), this);
    addVESK("", traceStub_->ObtainInterface(vadedi::VESK::IFNAME(), 0, nullptr));
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    auto* trace =
        dynamic_cast<fab::ComponentTrace*>(traceStub_->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    busDeadlockTrace_.init();
    busActiveDuringReset_.init();
    if (trace) {
        trace->RegisterTraceSource(&busDeadlockTrace_);
        trace->RegisterTraceSource(&busActiveDuringReset_);
    }
}

// ---- Reset ----

void PVBusMapperBase::handleResetSignal(fab::Signal::State state)
{
    resetBusInterfaces(state == fab::Signal::Set);
}

void PVBusMapperBase::resetBusInterfaces(bool asserted)
{
    if (!resetSeen_ && accessSeen_)
        message(getHierarchicalName() +
                    " - Initial reset is after bus transactions have been observed at the slave port.\n",
                -2);
    // Only the edge into reset revokes anything.
    if (asserted && !resetAsserted_) {
        decisionGroup_.resetAll();
        ChannelHandlerBase::Observer::handleResetBusInterfaces();
    }
    resetAsserted_ = asserted;
    resetSeen_ = true;
}

void PVBusMapperBase::handleResetControl()
{
    resetBusInterfaces(true);
    resetAsserted_ = false;
}

void PVBusMapperBase::resetSimulation(int)
{
    resetDVM();
}

// ---- Bus-map changes ----

void PVBusMapperBase::sendUpstream(unsigned long base, unsigned long size)
{
    for (unsigned i = 0; i < inputCount_; ++i) {
        if (!inputs_[i].busMapChanged.empty())
            inputs_[i].busMapChanged(base, size);
    }
}

void PVBusMapperBase::handleBusMapChanged(unsigned, unsigned long base, unsigned long size)
{
    ChannelHandlerBase::Observer::handleBusMapChanged(base, size);
    if (busMapChangedMode_ == MODE_TERMINATE) {
        decisionGroup_.revokeAll();
    } else if (addressRemapSeen_) {
        // A routed page may have been moved anywhere: the whole space changed.
        sendUpstream(0, WHOLE_SPACE);
    } else {
        sendUpstream(base, size);
    }
    addressRemapSeen_ = false;
}

void PVBusMapperBase::allBusMapChanging()
{
    ChannelHandlerBase::Observer::handleBusMapChanged(0, WHOLE_SPACE);
    if (busMapChangedMode_ == MODE_TERMINATE)
        decisionGroup_.revokeAll();
    else
        sendUpstream(0, WHOLE_SPACE);
    addressRemapSeen_ = false;
}

void PVBusMapperBase::sendAllBusMapChangingToUpstreamPort(unsigned inputPort)
{
    if (inputPort < inputCount_ && !inputs_[inputPort].busMapChanged.empty())
        inputs_[inputPort].busMapChanged(0, WHOLE_SPACE);
}

// ---- Snoops from the controller ----

void PVBusMapperBase::injectSnoopRequest(ACE::SnoopRequest* request, bool debug)
{
    injectSnoopRequestOnUpstreamPort(0, request, debug);
}

void PVBusMapperBase::injectSnoopRequestOnUpstreamPort(unsigned inputPort, ACE::SnoopRequest* request, bool debug)
{
    if (inputPort >= inputCount_) {
        errorStream << getHierarchicalName() << ": a snoop request for input " << inputPort << " (there are "
                    << inputCount_ << ") is dropped";
        errorStream.flush();
        return;
    }
    Bus& input = inputs_[inputPort];
    if (debug)
        input.debugACESnoopRequest(request);
    else
        input.aceSnoopRequest(request);
}

// ---- Diagnostics ----

void PVBusMapperBase::notifyBusDeadlock(bool masterReset, bool interconnectReset, bool slaveReset)
{
    busDeadlockTrace_.fire(masterReset, interconnectReset, slaveReset);
}

const std::string& PVBusMapperBase::getInstanceName() const
{
    if (instanceName_.empty())
        instanceName_ = getHierarchicalName();
    return instanceName_;
}

void PVBusMapperBase::print(std::ostream& out, const std::string& indent) const
{
    auto& control = const_cast<PVBusMapperControl&>(control_);
    out << getHierarchicalName() << ": dvm_from_upstream:" << flowModeName(dvmFromUpstreamMode_, "error")
        << " dvm_from_downstream:" << flowModeName(dvmFromDownstreamMode_, "error")
        << " upstream_snoop_handling:" << flowModeName(snoopMode_, "ERROR")
        << " upstream_busmapchanged_handling:" << busMapChangedModeName(busMapChangedMode_);
    if (!control.handleUpstreamDVMMessageFromDownstream.empty())
        out << " handleUpstreamDVMMessage:implemented";
    if (!control.handleDownstreamDVMMessageFromUpstream.empty())
        out << " handleDownstreamDVMMessage:implemented";
    const std::string inner = indent + "    ";
    out << "\n" << indent << "Upstream nodes:-\n";
    upstreamNodes_.print(out, inner);
    out << "\n" << indent << "Downstream nodes:-\n";
    downstreamNodes_.print(out, inner);
}

}  // namespace pv

pv::PVBusMapperFactory* PVBusMapper_GetFactory()
{
    return new pv::PVBusMapperFactory;
}

pv::PVBusMapper128Factory* PVBusMapper128_GetFactory()
{
    return new pv::PVBusMapper128Factory;
}

pv::PVBusMapper256Factory* PVBusMapper256_GetFactory()
{
    return new pv::PVBusMapper256Factory;
}

pv::PVBusModifierFactory* PVBusModifier_GetFactory()
{
    return new pv::PVBusModifierFactory;
}

pv::PVBusModifierx2Factory* PVBusModifierx2_GetFactory()
{
    return new pv::PVBusModifierx2Factory;
}

pv::PVBusMapper3to5Factory* PVBusMapper3to5_GetFactory()
{
    return new pv::PVBusMapper3to5Factory;
}

pv::PVBusCrossBarVornFactory<256, 257>* PVBusCrossBar256x257_GetFactory()
{
    return new pv::PVBusCrossBarVornFactory<256, 257>;
}

pv::PVBusCrossBarVornFactory<256, 383>* PVBusCrossBar256x383_GetFactory()
{
    return new pv::PVBusCrossBarVornFactory<256, 383>;
}

pv::PVBusCrossBarVornFactory<260, 517>* PVBusCrossBar260x517_GetFactory()
{
    return new pv::PVBusCrossBarVornFactory<260, 517>;
}
