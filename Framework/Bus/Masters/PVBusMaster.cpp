#include "Framework/Bus/Masters/PVBusMaster.h"

#include "Framework/Base/Process/Singleton.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Scheduling/PortBinding.h"

namespace pv {

namespace {

constexpr const char* DISCOVERY_MUTEX_KEY = "17BusDiscoveryMutex";

// The mutex that serialises bus discovery against the other libraries of the process
// sharing the bus map: looked up, or made and registered, once per library.
class DiscoveryMutex
{
public:
    DiscoveryMutex() : mutex_(fab::details::findOrConstruct<TxMutex>(DISCOVERY_MUTEX_KEY)) {}
    ~DiscoveryMutex()
    {
        if (fab::details::SingletonRegistry::deref(DISCOVERY_MUTEX_KEY))
            delete mutex_;
    }
    DiscoveryMutex(const DiscoveryMutex&) = delete;
    DiscoveryMutex& operator=(const DiscoveryMutex&) = delete;

    static TxMutex& get()
    {
        static DiscoveryMutex instance;
        return *instance.mutex_;
    }

private:
    TxMutex* mutex_;
};

// Both process-wide objects are set up when the library is loaded.
const bool processObjectsReady = (DiscoveryMutex::get(), BusMapSingleton::get(), true);

}  // namespace

BusMaster::BusMaster(const std::string& name, fab::SimulationContext* context) : fab::Component(name, context)
{
    // Decided before the bus port gets its parent, by the name the component was given.
    channelBusMaster_.fastRAMEnabled = FastRAM::BusMaster::attachMaster(channelBusMaster_.fastRAM, name);
    publishSlavePort("control", control_);
    publishSlavePort("reset", reset_);
    publishMasterPort("pvbus_m", pvbus_m_);
    getControlPort().reset.addBinding(fab::memberBinding(this, &BusMaster::simulationReset));
    if (!context)
        return;
    debugStub_ = std::make_unique<pl::VESKTraceStub>(context, "PVBusMaster", getName(), this);
    addVESK("", debugStub_->ObtainInterface(vadedi::VESK::IFNAME(), 0, nullptr));
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    ChannelBusMasterUncached::bus_deadlock_trace_t& trace = channelBusMaster_.busDeadlockTrace;
    trace.init();
    if (auto* componentTrace = dynamic_cast<fab::ComponentTrace*>(
            debugStub_->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr)))
        componentTrace->RegisterTraceSource(&trace);
}

BusMaster::~BusMaster() = default;

bool BusMaster::handleBusNodeRequest(BusNode::Request request, const char* text)
{
    fab::FABControlProtocol& control = getControlPort();
    switch (request) {
    case BusNode::REQUEST_DISCOVER:
        busNode_.discoverDownstream(pvbus_m_, getHierarchicalName().c_str());
        busNode_.declare(getHierarchicalName().c_str(), true);
        return true;
    case BusNode::REQUEST_EXIT_SIMULATION:
        if (control.quit.empty())
            return false;
        control.quit();
        return true;
    case BusNode::REQUEST_ERROR:
    case BusNode::REQUEST_WARNING:
        if (control.message.empty())
            return false;
        control.message(text ? text : "", request == BusNode::REQUEST_ERROR ? -1 : 0);
        return true;
    default:
        return false;
    }
}

void BusMaster::simulationReset(int)
{
    TxCriticalSection lock(DiscoveryMutex::get(), "bus discovery");
    BusNode::sendRequest(BusNode::REQUEST_RUN_DISCOVERY_ONCE, nullptr);
}

// ---------------------------------------------------------------------------------------

BusMasterImpl::BusMasterImpl(const std::string& name, fab::SimulationContext* context) : BusMaster(name, context)
{
    bindResets(plainFactory_);
    bindResets(streamingFactory_);
    bindResets(randomContextFactory_);
    control_.createTransactionGenerator.addBinding(
        fab::memberBinding(&plainFactory_, &LegacyTransactionGeneratorFactory::create));
    control_.createStreamingTransactionGenerator.addBinding(
        fab::memberBinding(&streamingFactory_, &StreamingTransactionGeneratorFactory::create));
    control_.createRandomContextTransactionGenerator.addBinding(
        fab::memberBinding(&randomContextFactory_, &RandomContextTransactionGeneratorFactory::create));
}

template <typename Factory>
void BusMasterImpl::bindResets(Factory& factory)
{
    reset_.setValue.addBinding(fab::memberBinding(&factory, &Factory::handleResetSignal));
    control_.reset.addBinding(fab::memberBinding(&factory, &Factory::resetBusInterface));
}

// ---------------------------------------------------------------------------------------

void BusMasterFactory::dereference()
{
    if (--references_ == 0)
        delete this;
}

fab::ComponentBase* BusMasterFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                  const fab::Params&)
{
    return new BusMasterImpl(name, context);
}

}  // namespace pv

pv::BusMasterFactory* PVBusMaster_GetFactory()
{
    return new pv::BusMasterFactory;
}
