#include "Quenta/Facets/QuentaInstanceStep.h"

#include <map>

#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstanceStep> stepFunctions[] = {
    {"step_setup", &QuentaInstanceStep::impl_step_setup},
    {"step_getRemainingSteps", &QuentaInstanceStep::impl_step_getRemainingSteps},
    {"step_getStepCounterValue", &QuentaInstanceStep::impl_step_getStepCounterValue},
    {"step_syncStep", &QuentaInstanceStep::impl_step_syncStep},
    {"step_syncStepSetup", &QuentaInstanceStep::impl_step_syncStepSetup},
};

#define STEP_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"
#define STEP_STEPS_ARG "steps:{type:'NumberU64', description:'Number of steps.', optional:true, defval:1}"
#define STEP_UNIT_ARG                                                                                              \
    "unit:{type:'String', description:'The unit of steps: instruction (one executed instruction, the default, "  \
    "supported by typically all core models) or cycle (one cycle, not supported by all core models).', "         \
    "optional:true, defval:'instruction'}"

}  // namespace

// The description texts of the facet's functions, found through the shared lookup.
const std::map<std::string, std::string>& quentaStepFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"step_setup",
         "{description:'Makes the instance stop simulation time after steps steps the next time simulationTime_run is "
         "called, by overwriting its remaining-steps counter; 0 cancels a stepping operation in progress. The client "
         "must then run simulation time to perform the steps.',"
         "args:{" STEP_INSTID_ARG "," STEP_STEPS_ARG "," STEP_UNIT_ARG "},"
         "errors:['E_unknown_instance_id','E_unit_not_supported'],"
         "retval:{type:'Null'}}"},
        {"step_getRemainingSteps",
         "{description:'Returns the remaining-steps counter of the instance; zero means it is not stepping in this "
         "unit.',"
         "args:{" STEP_INSTID_ARG "," STEP_UNIT_ARG "},"
         "errors:['E_unknown_instance_id','E_unit_not_supported'],"
         "retval:{type:'NumberU64', description:'The remaining steps in the unit.'}}"},
        {"step_getStepCounterValue",
         "{description:'Returns the step counter of the instance (instruction count or cycle count): 64 bits, always "
         "increasing, silently wrapping, with an unknown offset; only differences of two readings mean anything.',"
         "args:{" STEP_INSTID_ARG "," STEP_UNIT_ARG "},"
         "errors:['E_unknown_instance_id','E_unit_not_supported'],"
         "retval:{type:'NumberU64', description:'The step counter in the unit.'}}"},
        {"step_syncStep",
         "{description:'Executes steps steps and answers when they are complete. Simulation time must be stopped when "
         "it is called, otherwise E_stepping_blocked. Must not be called from the simulation thread: functions called "
         "there must return before simulation time can progress, so waiting there for the answer deadlocks. The result "
         "holds the events recorded in the event buffer set with step_syncStepSetup during the step.',"
         "args:{" STEP_INSTID_ARG "," STEP_STEPS_ARG "," STEP_UNIT_ARG "},"
         "errors:['E_unknown_instance_id','E_unit_not_supported','E_stepping_blocked'],"
         "retval:{type:'SyncStepResult', description:'events: the event records of the event buffer, left out when "
         "there are none.'}}"},
        {"step_syncStepSetup",
         "{description:'Sets the parameters of later step_syncStep calls, above all the event buffer whose contents "
         "every step_syncStep returns. May be called again at any time between steps. Without it no events are "
         "recorded or returned.',"
         "args:{" STEP_INSTID_ARG ","
         "evBufId:{type:'NumberU64', description:'The event buffer whose events step_syncStep returns; none when "
         "absent.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_event_buffer'],"
         "retval:{type:'SyncStepSetupResult', description:'An empty object.'}}"},
    };
    return table;
}

QuentaInstanceStep::QuentaInstanceStep(QuentaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceStep::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, stepFunctions, "QuentaInstanceStep");
}

void QuentaInstanceStep::answer(QuentaReceivedRequest& request)
{
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

std::string QuentaInstanceStep::unitOf(QuentaReceivedRequest& request)
{
    std::string unit = "instruction";
    request.getOptionalArg("unit", unit);
    if (unit != "instruction" && unit != "cycle")
        throw QuentaErrorExceptionString(E_unit_not_supported, "The unit must be one of \"instruction\" or \"cycle\"",
                                         "");
    return unit;
}

void QuentaInstanceStep::setRemainingSteps(QuentaReceivedRequest& request)
{
    uint64_t steps = 1;
    request.getOptionalArg("steps", steps);
    const QuentaErrorCode code = setRemaining_(steps, unitOf(request));
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to set the remaining step count", "");
}

void QuentaInstanceStep::impl_step_setup(QuentaReceivedRequest& request)
{
    setRemainingSteps(request);
    request.generateOkNullResponse();
    answer(request);
}

void QuentaInstanceStep::answerValue(QuentaReceivedRequest& request, const StepValueGetDelegate& get,
                                     const char* failureMessage)
{
    uint64_t value = 0;
    const QuentaErrorCode code = get(value, unitOf(request));
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, failureMessage, "");
    request.startOkResponse().persist(value);
    answer(request);
}

void QuentaInstanceStep::impl_step_getRemainingSteps(QuentaReceivedRequest& request)
{
    answerValue(request, getRemaining_, "Failed to get the remaining step count");
}

void QuentaInstanceStep::impl_step_getStepCounterValue(QuentaReceivedRequest& request)
{
    answerValue(request, getCount_, "Failed to get the step count");
}

void QuentaInstanceStep::impl_step_syncStepSetup(QuentaReceivedRequest& request)
{
    syncStepEvBufId_ = QUENTA_UINT64_MAX;
    request.getOptionalArg("evBufId", syncStepEvBufId_);
    const QuentaInstanceEvent* events = instance_->getEventHandler();
    if (syncStepEvBufId_ != QUENTA_UINT64_MAX && !(events && events->isValidEvBufId(syncStepEvBufId_)))
        throw QuentaErrorExceptionString(E_unknown_event_buffer_id, "Unknown event buffer id (in step_syncStepSetup())",
                                         "");
    { QuentaU64JsonWriter::Object empty(&request.startOkResponse()); }
    answer(request);
}

void QuentaInstanceStep::impl_step_syncStep(QuentaReceivedRequest& request)
{
    setRemainingSteps(request);
    if (instance_->simulationTimeIsRunning())
        throw QuentaErrorExceptionString(E_stepping_blocked,
                                         "Cannot synchronously single step when simulation time is running.", "");
    instance_->setPendingSyncStepResponse(request.getRequestId(), syncStepEvBufId_);
    QuentaRequest run;
    run.initRequest(std::string("simulationTime_run"), 1);
    try {
        instance_->getRequestManager().callAndPerhapsWaitForResponse(run, true);
    } catch (const QuentaErrorException& failure) {
        // One answer per request: this one, not another at the next stop.
        instance_->setPendingSyncStepResponse(QUENTA_UINT64_MAX, 0);
        throw QuentaErrorExceptionString(failure.getErrorCode(), failure.getMessage(), "");
    }
    // The instance answers when simulation time next stops.
}

}  // namespace r0main
}  // namespace quenta
