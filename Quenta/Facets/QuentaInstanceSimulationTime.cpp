#include "Quenta/Facets/QuentaInstanceSimulationTime.h"

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Facets/QuentaFacetFunctions.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"
#include "Quenta/QuentaCppAdapter.h"

namespace quenta {
namespace r0main {

namespace {

#define SIMULATION_TIME_ARGS                                                                                        \
    "args:{instId:{type:'NumberU64', description:'Clients should omit it or pass 0: this is a global function.', " \
    "optional:true}},errors:[],"

const QuentaFunctionRow<QuentaInstanceSimulationTime> simulationTimeFunctions[] = {
    {"simulationTime_run", &QuentaInstanceSimulationTime::impl_simulationTime_run,
     "{description:'Requests that simulation time resumes progressing soon. If it is already running the call is "
     "silently ignored.'," SIMULATION_TIME_ARGS "retval:{type:'Null'}}"},
    {"simulationTime_stop", &QuentaInstanceSimulationTime::impl_simulationTime_stop,
     "{description:'Requests that simulation time stops progressing soon. If it is already stopped the call is "
     "silently ignored.'," SIMULATION_TIME_ARGS "retval:{type:'Null'}}"},
    {"simulationTime_get", &QuentaInstanceSimulationTime::impl_simulationTime_get,
     "{description:'Returns the current simulation time in ticks, the tick resolution and whether simulation "
     "time runs or is stopped.'," SIMULATION_TIME_ARGS
     "retval:{type:'SimulationTimeObject', description:'ticks, tickHz and running.'}}"},
    {"simulationTime_notifyStateChanged", &QuentaInstanceSimulationTime::impl_simulationTime_notifyStateChanged,
     "{description:'Notifies client instances that the state of an instance changed: values of resources, "
     "memory, tables or disassembly, not meta information such as resource names.'," SIMULATION_TIME_ARGS
     "retval:{type:'Null'}}"},
};

#undef SIMULATION_TIME_ARGS

struct TimeEventField
{
    const char* name;
    const char* type;
    uint64_t size;
    const char* description;
};

const TimeEventField timeEventFields[] = {
    {"TICKS", "uint", 8, "Current simulation time in ticks. One tick is 1/TICK_HZ seconds long."},
    {"TICK_HZ", "uint", 8, "Time resolution of the TICKS value in Hz."},
    {"RUNNING", "bool", 1, "True if the simulation is now running, else False (stopped)."},
    {"REASON", "uint", 8, "Reason why simulation time stopped. Optional: Only present when stopped (RUNNING=False)."},
    {"INST_ID", "uint", 8, "The instance id which originally caused the simulation time event. Optional."},
};

const size_t reasonField = 3;

const std::pair<uint64_t, const char*> stopReasons[] = {
    {QuentaInstanceSimulationTime::REASON_UNKNOWN, "UNKNOWN"},
    {QuentaInstanceSimulationTime::REASON_STOP, "STOP"},
    {QuentaInstanceSimulationTime::REASON_BREAKPOINT, "BREAKPOINT"},
    {QuentaInstanceSimulationTime::REASON_EVENT_COUNTER_OVERFLOW, "EVENT_COUNTER_OVERFLOW"},
    {QuentaInstanceSimulationTime::REASON_STEPPING_COMPLETED, "STEPPING_COMPLETED"},
    {QuentaInstanceSimulationTime::REASON_REACHED_DEBUGGABLE_STATE, "REACHED_DEBUGGABLE_STATE"},
    {QuentaInstanceSimulationTime::REASON_EVENT, "EVENT"},
    {QuentaInstanceSimulationTime::REASON_STATE_CHANGED, "STATE_CHANGED"},
};

const char* const simulationTimeEventName = "QUENTA_SIMULATION_TIME_EVENT";

}  // namespace

QuentaInstanceSimulationTime::QuentaInstanceSimulationTime(QuentaInstance* instance, QuentaInstanceEvent* eventFacet)
{
    if (instance)
        attachTo(instance);
    if (eventFacet)
        setEventHandler(eventFacet);
    stateChanged_ = [this] { notifySimulationTimeEvent(REASON_STATE_CHANGED); };
}

// The registry's own destructor disables the streams still in it.
QuentaInstanceSimulationTime::~QuentaInstanceSimulationTime() = default;

void QuentaInstanceSimulationTime::attachTo(QuentaInstance* instance)
{
    if (instance_)
        throw QuentaInternalError("SimulationTime add-on already attached to QuentaInstance");
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, simulationTimeFunctions, "QuentaInstanceSimulationTime");
    for (const auto& function : simulationTimeFunctions)
        askGlobalInstanceFor(*instance, "instance_registerProxyFunction", function.name);
}

void QuentaInstanceSimulationTime::setEventHandler(QuentaInstanceEvent* eventFacet)
{
    if (registry_)
        throw QuentaInternalError("SimulationTime event handler is already set");
    QuentaInstanceEvent::EventSourceInfoAndDelegate& source =
        eventFacet->addEventSource(simulationTimeEventName, false);
    source.description = "This event is emitted whenever the simulation time starts or stops progressing.";
    for (const TimeEventField& field : timeEventFields)
        source.addField(field.name, field.type, field.size, field.description);
    for (const auto& reason : stopReasons)
        source.fields[reasonField].addEnumElement(reason.first, reason.second, "");
    source.createEsDelegate =
        QuentaEventStreamCreateDelegate::bind(this, &QuentaInstanceSimulationTime::createEventStream);
    registry_.reset(new QuentaEventRegistry);
}

void QuentaInstanceSimulationTime::registerSimTimeEventsOnGlobalInstance()
{
    if (!instance_)
        throw QuentaInternalError("SimulationTime object is not attached to an Quenta instance. Call attachTo "
                                  "function before calling this function.");
    if (!registry_)
        throw QuentaInternalError("SimulationTime event handler is not set. Call setEventHandler function before "
                                  "calling this function");
    askGlobalInstanceFor(*instance_, "event_registerProxyEventSource", simulationTimeEventName);
}

QuentaErrorCode QuentaInstanceSimulationTime::createEventStream(EventStream*& stream, const EventSourceInfo&,
                                                                const std::vector<std::string>&)
{
    stream = new QuentaEventStream(registry_.get());
    return E_ok;
}

void QuentaInstanceSimulationTime::notifySimulationTimeEvent(uint64_t reason)
{
    if (!registry_)
        throw QuentaInternalError("Event handler not set on SimulationTime add-on");
    if (registry_->empty())
        return;
    uint64_t ticks = 0, tickHz = 0;
    bool running = false;
    get_(ticks, tickHz, running);
    // A change of state while time runs is no news: the next stop tells it.
    if (reason == REASON_STATE_CHANGED && running)
        return;
    registry_->emitEventBegin(ticks, QUENTA_UINT64_MAX);
    registry_->writeField("TICKS", ticks);
    registry_->writeField("TICK_HZ", tickHz);
    registry_->writeField("RUNNING", running);
    if (reason != 0 && !running)
        registry_->writeField("REASON", reason);
    registry_->emitEventEnd();
}

void QuentaInstanceSimulationTime::impl_simulationTime_run(QuentaReceivedRequest& request)
{
    answerOwnersCode(*instance_, request, run_(), "Failed to run simulation time");
}

void QuentaInstanceSimulationTime::impl_simulationTime_stop(QuentaReceivedRequest& request)
{
    answerOwnersCode(*instance_, request, stop_(), "Failed to stop simulation time");
}

void QuentaInstanceSimulationTime::impl_simulationTime_get(QuentaReceivedRequest& request)
{
    SimulationTimeObject time;
    const QuentaErrorCode code = get_(time.ticks, time.tickHz, time.running);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to get simulation time", "");
    PersistPSH<QuentaU64JsonWriter, SimulationTimeObject>::persist(request.startOkResponse(), time);
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstanceSimulationTime::impl_simulationTime_notifyStateChanged(QuentaReceivedRequest& request)
{
    stateChanged_();
    answerOwnersCode(*instance_, request, E_ok, "");
}

}  // namespace r0main
}  // namespace quenta
