// The phase half of the simulation facet: one event source per phase of the
// simulation's life, and the gate that holds simulation_waitForInstantiation until the
// first reset has completed.

#include "Quenta/Facets/QuentaInstanceSimulation.h"

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Facets/QuentaFacetFunctions.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta {
namespace r0main {

namespace {

struct PhaseText
{
    const char* name;
    const char* description;
};

// By phase; the last row is the count, which is no phase.
const PhaseText phaseTexts[QUENTA_SIM_PHASE_NUM + 1] = {
    {"QUENTA_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE",
     "Emitted just after all plugins have been loaded at simulator startup. This is the first point in time where "
     "plugins can discover other plugin instances. Plugins can still be loaded and unloaded dynamically later. This "
     "is emitted only once, after the initial plugin loading."},
    {"QUENTA_SIM_PHASE_INSTANTIATE_ENTER",
     "Emitted just before QUENTA_SIM_PHASE_INSTANTIATE. No component instances exist yet."},
    {"QUENTA_SIM_PHASE_INSTANTIATE",
     "Part of the system instantiation phase, in which the component instances are created. Other components may "
     "or may not have been instantiated yet. Plugins can use this to instantiate themselves at the same point in "
     "time as components."},
    {"QUENTA_SIM_PHASE_INSTANTIATE_LEAVE",
     "Emitted just after all component instances have been instantiated. They are usually connected but not yet "
     "initialized."},
    {"QUENTA_SIM_PHASE_INIT_ENTER",
     "Emitted just before QUENTA_SIM_PHASE_INIT, before init() of all components. Connections are established, "
     "other components are not yet initialized."},
    {"QUENTA_SIM_PHASE_INIT",
     "Part of the init() phase of all components, in which a component typically initializes itself. Other "
     "components may or may not be initialized."},
    {"QUENTA_SIM_PHASE_INIT_LEAVE",
     "Emitted just after init() of all components. This is the earliest point in time where all event sources of "
     "all components can be discovered."},
    {"QUENTA_SIM_PHASE_BEFORE_END_OF_ELABORATION",
     "Emitted just after QUENTA_SIM_PHASE_INIT_LEAVE. In SystemC contexts it is always called in "
     "before_end_of_elaboration(); it is also called in non-SystemC contexts."},
    {"QUENTA_SIM_PHASE_END_OF_ELABORATION",
     "Emitted just after QUENTA_SIM_PHASE_BEFORE_END_OF_ELABORATION. In SystemC contexts it is always called in "
     "end_of_elaboration(); it is also called in non-SystemC contexts."},
    {"QUENTA_SIM_PHASE_INITIAL_RESET_ENTER", "Emitted just before QUENTA_SIM_PHASE_INITIAL_RESET."},
    {"QUENTA_SIM_PHASE_INITIAL_RESET",
     "Part of the very first reset() phase of components, called just once after init()."},
    {"QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE", "Emitted just after QUENTA_SIM_PHASE_INITIAL_RESET."},
    {"QUENTA_SIM_PHASE_START_OF_SIMULATION",
     "Emitted just after QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE. In SystemC contexts it is always called in "
     "start_of_simulation(); it is also called in non-SystemC contexts."},
    {"QUENTA_SIM_PHASE_RESET_ENTER", "Emitted just before QUENTA_SIM_PHASE_RESET."},
    {"QUENTA_SIM_PHASE_RESET",
     "Part of the reset() phase of components, for every simulation reset (not hardware reset) except the very "
     "first one, which is QUENTA_SIM_PHASE_INITIAL_RESET. To get the semantics of component reset() both must be "
     "combined."},
    {"QUENTA_SIM_PHASE_RESET_LEAVE", "Emitted just after QUENTA_SIM_PHASE_RESET."},
    {"QUENTA_SIM_PHASE_END_OF_SIMULATION",
     "Emitted just before QUENTA_SIM_PHASE_TERMINATE_ENTER. In SystemC contexts it is always called in "
     "end_of_simulation(); it is also called in non-SystemC contexts."},
    {"QUENTA_SIM_PHASE_TERMINATE_ENTER",
     "Emitted just before QUENTA_SIM_PHASE_TERMINATE. This is the last chance to access components before their "
     "terminate() phase, and generally the last chance to access components in a safe way."},
    {"QUENTA_SIM_PHASE_TERMINATE", "Part of the terminate() phase of components."},
    {"QUENTA_SIM_PHASE_TERMINATE_LEAVE",
     "Emitted just after QUENTA_SIM_PHASE_TERMINATE. Components may already have freed their resources, so it is "
     "not safe to access other components from this callback."},
    {"QUENTA_SIM_PHASE_NUM", "This is the total number of simulation phases."},
};

const char* const invalidPhase = "Invalid simulation phase";

}  // namespace

const char* QuentaInstanceSimulation::getSimulationPhaseName(uint32_t phase)
{
    return phase <= QUENTA_SIM_PHASE_NUM ? phaseTexts[phase].name : invalidPhase;
}

const char* QuentaInstanceSimulation::getSimulationPhaseDescription(uint32_t phase)
{
    return phase <= QUENTA_SIM_PHASE_NUM ? phaseTexts[phase].description : invalidPhase;
}

void QuentaInstanceSimulation::setEventHandler(QuentaInstanceEvent* eventFacet)
{
    if (phaseRegistries_[0])
        throw QuentaInternalError("Simulation event handler is already set");
    const auto create = QuentaEventStreamCreateDelegate::bind(this, &QuentaInstanceSimulation::createEventStream);
    for (uint32_t phase = 0; phase < QUENTA_SIM_PHASE_NUM; ++phase) {
        QuentaInstanceEvent::EventSourceInfoAndDelegate& source =
            eventFacet->addEventSource(getSimulationPhaseName(phase), false);
        source.description = getSimulationPhaseDescription(phase);
        source.createEsDelegate = create;
        phaseRegistries_[phase].reset(new QuentaEventRegistry);
        phaseOfSource_[source.evSrcId] = QuentaSimulationPhase(phase);
    }
}

void QuentaInstanceSimulation::registerSimEventsOnGlobalInstance()
{
    if (!instance_)
        throw QuentaInternalError("QuentaInstanceSimulation object is not attached to an Quenta instance. Call "
                                  "attachTo function before calling this function.");
    if (!phaseRegistries_[0])
        throw QuentaInternalError("Simulation event handler is not set. Call setEventHandler function before "
                                  "calling this function");
    for (uint32_t phase = 0; phase < QUENTA_SIM_PHASE_NUM; ++phase)
        askGlobalInstanceFor(*instance_, "event_registerProxyEventSource", getSimulationPhaseName(phase));
}

QuentaErrorCode QuentaInstanceSimulation::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                                            const std::vector<std::string>&)
{
    const auto found = phaseOfSource_.find(source.evSrcId);
    if (found == phaseOfSource_.end())
        return E_unknown_event_source_id;
    stream = new QuentaEventStream(phaseRegistries_[found->second].get());
    return E_ok;
}

void QuentaInstanceSimulation::notifySimPhase(uint64_t ticks, QuentaSimulationPhase phase)
{
    if (phase >= QUENTA_SIM_PHASE_NUM)
        throw QuentaInternalError(invalidPhase);
    QuentaEventRegistry* registry = phaseRegistries_[phase].get();
    if (!registry)
        throw QuentaInternalError("QuentaInstanceSimulation has not been set up to emit events.");
    if (!registry->empty()) {
        registry->emitEventBegin(ticks, QUENTA_UINT64_MAX);
        registry->emitEventEnd();
    }
    if (phase == QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE)
        openInstantiationGate();
}

void QuentaInstanceSimulation::openInstantiationGate()
{
    std::list<uint64_t> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        instantiated_ = true;
        waiting.swap(waiting_);
    }
    for (const uint64_t requestId : waiting) {
        QuentaU64JsonWriter writer;
        {
            QuentaU64JsonWriter::Response response(&writer, requestId >> 32);
            writer[1] = requestId;
            response.makeConsistent();
        }
        instance_->getSendingInterface()->quentaHandleMessage(writer.getStart());
    }
}

void QuentaInstanceSimulation::impl_simulation_waitForInstantiation(QuentaReceivedRequest& request)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!instantiated_) {
            // A notification expects no answer and so joins no list.
            if (!request.isNotification())
                waiting_.push_back(request.getRequestId());
            return;
        }
    }
    answerOwnersCode(*instance_, request, E_ok, "");
}

}  // namespace r0main
}  // namespace quenta
