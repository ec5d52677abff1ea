#pragma once

// The bus mapper: a component with NIn input and NOut output bus ports that routes every
// access to an output its controller chooses, or ends it itself. It takes no decision of
// its own: for each access whose route is not cached yet it asks its controller through
// "control" (remap), applies the answer to the access's channel (narrowed to the 4 KiB
// page, moved where the controller says, with the ACE request transform the attributes
// call for) and sends the access on; when the answer names a transaction intermediary
// it makes a channel handler the channel's end point. Decisions are remembered in
// channels, never in the mapper, and revoked by tearing channels down: on resets, on
// bus-map changes from below, through the mapper's decision group.
//
// Components build a mapper as a child and bind its control port. The non-template
// PVBusMapperBase holds all of it; PVBusMapper<NIn, NOut> only fixes the port counts.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Bus/Routing/BusNode.h"
#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Coherency/DVMMapperNodes.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Transactions/PVBus0to2.h"
#include "Framework/Bus/Routing/RemapDecisionGroup.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Scheduling/PVBusMapperControl.h"
#include "Framework/Scheduling/Signal.h"

namespace fab {
class Params;
}

namespace pl {
class VESKTraceStub;
}

namespace pv {

class SingleValueSlaveConfig;

// ACE operation maps that a mapper installs on a channel; entry i serves operation i:
// low six bits the operation to use, top two bits the mask for the route bits.
namespace priv_ACERequestTransform {
extern const uint8_t map_MakeInvalid_to_CleanInvalid[24];
extern const uint8_t map_to_io_coherent[24];
extern const uint8_t map_sh_to_nsh_pass_cmo[24];
}  // namespace priv_ACERequestTransform

// Behaviour bits of forwardPVBusBehaviors.
enum PVBusBehaviorBit : unsigned
{
    PVBUS_READ = 0x1,
    PVBUS_WRITE = 0x2,
    PVBUS_DEBUG_READ = 0x4,
    PVBUS_DEBUG_WRITE = 0x8,
    PVBUS_BUS_MAP_CHANGED = 0x80,
    PVBUS_DISCOVER_DOWNSTREAM_DVM = 0x100,
    PVBUS_DISCOVER_UPSTREAM_DVM = 0x200,
    PVBUS_ACE_SNOOP = 0x400,
    PVBUS_DEBUG_ACE_SNOOP = 0x800,
    PVBUS_DO_READ_ACCESS = 0x1000,
    PVBUS_DO_WRITE_ACCESS = 0x2000
};

// Connects `from`'s connector of each behaviour in `mask` to `to`'s, so that the
// behaviour passes between the peers of the two ports.
template <typename From, typename To>
void forwardPVBusBehaviors(From& from, To& to, unsigned mask);
template <>
void forwardPVBusBehaviors<Bus, Bus>(Bus& from, Bus& to, unsigned mask);

class PVBusMapperBase : public fab::Component, public DVMNode, public ChannelHandlerBase::Observer
{
public:
    // How a flow crosses the mapper: the codes of the four parameters.
    enum Mode : uint32_t
    {
        MODE_UNKNOWN = 0,
        MODE_FORWARD = 1,
        MODE_TERMINATE = 2,  // for bus-map changes: use_remapdecisiongroup
        MODE_HANDLE = 3
    };

    // "ArchMsg.Error.BusActiveDuringReset": an access arrived while reset was held.
    class bus_active_during_reset_t : public trace_source_t<void()>
    {
    public:
        void init() override;
    };
    // "ArchMsg.Warning.BusDeadlockDetected": which ends of a route through the mapper's
    // channel handlers were reset while an access travelled.
    class bus_deadlock_trace_t : public trace_source_t<void(bool, bool, bool)>
    {
    public:
        void init() override;
    };

    ~PVBusMapperBase() override;

    unsigned getInputCount() const { return inputCount_; }
    unsigned getOutputCount() const { return outputCount_; }
    Bus& getInputPort(unsigned i) { return inputs_[i]; }
    Bus& getOutputPort(unsigned i) { return outputs_[i]; }
    PVBusMapperControl& getControl() { return control_; }
    fab::Signal& getResetPort() { return reset_; }

    // The access path (bound with the input's number).
    Tx_Result doReadAccess(unsigned inputPort, DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(unsigned inputPort, DownstreamRequest<AccessWrite>* request);

    // Reset.
    void handleResetSignal(fab::Signal::State state);
    void resetBusInterfaces(bool asserted);
    void handleResetControl();
    void resetSimulation(int level);
    // As a DVM node: what discovery walks find at the mapper, and the messages that
    // reach it, handed to the controller (DVMMapper.cpp).
    using DVMNode::makeThunk;
    DVM::details::Thunk* makeThunk(DVM::id_t id) override;
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor, DVM::id_t id) override;
    void discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* visitor, DVM::id_t id) override;
    DVM::error_response_t handleUpstreamDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message) override;
    DVM::error_response_t handleDownstreamDVMMessage(DVMNode* from, DVM::id_t id, DVM::Message* message) override;
    // Rediscovers the DVM neighbours through every port; ends the process when a
    // "handle" setting has no controller behaviour to hand messages to.
    void resetDVM() override;

    // Bus-map changes.
    void handleBusMapChanged(unsigned outputPort, unsigned long base, unsigned long size);
    void allBusMapChanging();
    void sendAllBusMapChangingToUpstreamPort(unsigned inputPort);

    // Snoops the controller sends upstream as if they came from below; a port that is
    // no input is reported and the request dropped.
    void injectSnoopRequest(ACE::SnoopRequest* request, bool debug);
    void injectSnoopRequestOnUpstreamPort(unsigned inputPort, ACE::SnoopRequest* request, bool debug);

    // Diagnostics.
    void notifyBusDeadlock(bool masterReset, bool interconnectReset, bool slaveReset) override;
    void print(std::ostream& out, const std::string& indent) const override;
    const std::string& getInstanceName() const override;

    uint32_t getDVMFromUpstreamMode() const { return dvmFromUpstreamMode_; }
    uint32_t getDVMFromDownstreamMode() const { return dvmFromDownstreamMode_; }
    uint32_t getSnoopMode() const { return snoopMode_; }
    uint32_t getBusMapChangedMode() const { return busMapChangedMode_; }
    bool isResetAsserted() const { return resetAsserted_; }
    bool wasResetSeen() const { return resetSeen_; }
    bool wasAccessSeen() const { return accessSeen_; }
    bool wasAddressRemapSeen() const { return addressRemapSeen_; }
    RemapDecisionGroup& getDecisionGroup() { return decisionGroup_; }
    MapperBusNode& getBusNode() { return busNode_; }
    // Null without a simulation context.
    pl::VESKTraceStub* getTraceStub() const { return traceStub_.get(); }

protected:
    PVBusMapperBase(const std::string& name, fab::SimulationContext* context, const fab::Params& params,
                    unsigned inputCount, unsigned outputCount);

private:
    // The neighbours a DVM discovery walk found through one side of the mapper; empty
    // and uninitialised until the first reset.
    using dvm_node_collection_t = DVMNodeCollection;

    void publishPorts();
    void bindBehaviours();
    void readModes(const fab::Params& params);
    void connectFlows();
    void registerTraceSources(fab::SimulationContext* context);
    void reportUnknownOutput(uint32_t choice);
    Bus& busFor(uint32_t choice);
    template <typename A>
    Tx_Result commonAccess(unsigned inputPort, DownstreamRequest<A>* request);
    template <typename A>
    Tx_Result refuseKeptSoleTransaction(Channel<A>& channel);
    void sendUpstream(unsigned long base, unsigned long size);
    // DVM and snoop routing (DVMMapper.cpp).
    void connectDVMFlows();
    void forwardDownstreamWalk(DVM::DownstreamVisitor* visitor);
    void forwardUpstreamWalk(unsigned outputPort, DVM::UpstreamVisitor* visitor);
    void checkDVMControl();
    bool getDVMNodesCanSendTo(std::vector<DVMNodeRecord>& upstream, std::vector<DVMNodeRecord>& downstream);
    DVM::error_response_t sendDVMMessage(const DVMNodeRecord& record, DVM::Message* message);
    void* getMyArcIdentifier();
    void handleSnoop(ACE::SnoopRequest* request);
    void handleDebugSnoop(ACE::SnoopRequest* request);

    MapperBusNode busNode_;
    const unsigned inputCount_;
    const unsigned outputCount_;
    std::unique_ptr<Bus[]> inputs_;
    std::unique_ptr<Bus[]> outputs_;
    // Serve the transaction-level behaviours of each input.
    std::unique_ptr<PVBus0to2[]> adapters_;
    PVBusMapperControl control_;
    fab::Signal reset_;
    RemapDecisionGroup decisionGroup_;
    // Where the accesses that the controller aborts or ignores end: a bus to a value
    // slave, made at the first such access, as most mappers never see one.
    struct EndPoint
    {
        std::unique_ptr<Bus> slave;
        Bus bus;  // destroyed before its slave
    };
    Bus& endBus(std::unique_ptr<EndPoint>& end, const SingleValueSlaveConfig& config);
    Bus& abortBus();
    std::unique_ptr<EndPoint> abortEnd_;
    std::unique_ptr<EndPoint> ignoreEnd_;
    bool addressRemapSeen_ = false;
    uint32_t dvmFromUpstreamMode_ = MODE_FORWARD;
    uint32_t dvmFromDownstreamMode_ = MODE_FORWARD;
    mutable std::string instanceName_;
    dvm_node_collection_t upstreamNodes_{this, true};
    dvm_node_collection_t downstreamNodes_{this, false};
    std::vector<std::unique_ptr<DVM::details::Thunk>> thunks_;
    ForwardedWalks downstreamWalks_;
    ForwardedWalks upstreamWalks_;
    uint32_t snoopMode_ = MODE_FORWARD;
    uint32_t busMapChangedMode_ = MODE_FORWARD;
    bool resetAsserted_ = false;
    bus_deadlock_trace_t busDeadlockTrace_;
    bus_active_during_reset_t busActiveDuringReset_;
    std::unique_ptr<pl::VESKTraceStub> traceStub_;
    bool accessSeen_ = false;
    bool resetSeen_ = false;
};

template <unsigned NIn, unsigned NOut>
class PVBusMapper : public PVBusMapperBase
{
public:
    static_assert(NIn > 0 && NOut > 0, "a mapper has at least one input and one output");

    PVBusMapper(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
        : PVBusMapperBase(name, context, params, NIn, NOut)
    {
    }
};

// The factory of one mapper variant: no published targets or parameters.
template <unsigned NIn, unsigned NOut>
class PVBusMapperFactoryOf : public fab::BasicComponentFactory
{
public:
    void reference() { ++referenceCount_; }
    void dereference() override
    {
        if (--referenceCount_ == 0)
            delete this;
    }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override
    {
        return new PVBusMapper<NIn, NOut>(name, context, params);
    }

private:
    int32_t referenceCount_ = 1;
};

using PVBusMapperFactory = PVBusMapperFactoryOf<1, 64>;
using PVBusMapper128Factory = PVBusMapperFactoryOf<1, 128>;
using PVBusMapper256Factory = PVBusMapperFactoryOf<1, 256>;
using PVBusModifierFactory = PVBusMapperFactoryOf<1, 1>;
using PVBusModifierx2Factory = PVBusMapperFactoryOf<1, 2>;
using PVBusMapper3to5Factory = PVBusMapperFactoryOf<3, 5>;
template <unsigned NIn, unsigned NOut>
using PVBusCrossBarVornFactory = PVBusMapperFactoryOf<NIn, NOut>;

}  // namespace pv

pv::PVBusMapperFactory* PVBusMapper_GetFactory();
pv::PVBusMapper128Factory* PVBusMapper128_GetFactory();
pv::PVBusMapper256Factory* PVBusMapper256_GetFactory();
pv::PVBusModifierFactory* PVBusModifier_GetFactory();
pv::PVBusModifierx2Factory* PVBusModifierx2_GetFactory();
pv::PVBusMapper3to5Factory* PVBusMapper3to5_GetFactory();
pv::PVBusCrossBarVornFactory<256, 257>* PVBusCrossBar256x257_GetFactory();
pv::PVBusCrossBarVornFactory<256, 383>* PVBusCrossBar256x383_GetFactory();
pv::PVBusCrossBarVornFactory<260, 517>* PVBusCrossBar260x517_GetFactory();
